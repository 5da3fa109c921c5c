// What the analyser takes from an 8 KB certificate, and the certificates that it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/analysis_fixture.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "support/support.h"

using namespace ruroze_test;
using ::testing::HasSubstr;

namespace {

// A flag word of each kind.
enum CERT_FLAG : uint32_t { RMA = 0x2, ENGINEERING = 0x100, UNLOCKING = 0x10000, DEBUG = 0x3000000 };

// Block 0 sealed, and the signature descriptor (no chains) holding its digest.
void reseal(BYTES& cert) {
    block_4k::seal(cert.data());
    RUROZE_COMMON::update_signature_block(cert.data(), cert.data() + BLOCK, 0, {});
}

// An unsigned certificate of the kind `flag` with `identities` device identities (bytes k + 1).
BYTES certificate(uint32_t flag, uint32_t identities) {
    BYTES cert(2 * BLOCK, 0);
    put_dword(cert.data(), 0x97566593);
    put_dword(cert.data() + 8, 2 * BLOCK);
    std::memcpy(cert.data() + 12, "CERT", 4);
    put_dword(cert.data() + 0x20, 0x31);
    put_dword(cert.data() + 0x24, flag);
    put_dword(cert.data() + 0x28, identities);
    for (uint32_t i = 0; i < 8; ++i) cert[0x40 + i] = static_cast<unsigned char>(0xA1 + i);
    for (uint32_t k = 0; k < identities && k < 8; ++k) std::fill_n(cert.begin() + 0x100 + 32 * k, 32, k + 1);
    reseal(cert);
    return cert;
}

std::string error_of_cert(const BYTES& cert, RUROZE_CERT_INFO& info) {
    return error_of([&] {
        RUROZE_BITSTREAM_ANALYZER::analyze_cert(cert.data(), static_cast<unsigned int>(cert.size()), "tolven", info,
                                                true);
    });
}

std::string error_of_cert(const BYTES& cert) {
    RUROZE_CERT_INFO info;
    return error_of_cert(cert, info);
}

}  // namespace

class CertAnalysis : public AnalysisTest {};

TEST_F(CertAnalysis, ReadsTheFactsOfEachKind) {
    const struct {
        uint32_t flag;
        uint32_t identities;
        const char* name;
    } kinds[] = {{1, 1, "RMA"},
                 {3, 8, "RMA"},
                 {ENGINEERING, 2, "ENGINEERING"},
                 {UNLOCKING, 1, "UNLOCKING"},
                 {0x1000000, 0, "DEBUG"},
                 {0x2000000, 0, "DEBUG"},
                 {DEBUG, 0, "DEBUG"}};
    for (const auto& k : kinds) {
        RUROZE_CERT_INFO info;
        ASSERT_EQ(error_of_cert(certificate(k.flag, k.identities), info), "") << k.flag;
        EXPECT_EQ(info.cert_name, k.name);
        EXPECT_EQ(info.flag, k.flag);
        EXPECT_EQ(info.version, 0x31U);
        EXPECT_EQ(info.uid, "A1A2A3A4A5A6A7A8");
        EXPECT_FALSE(info.is_signed);
        EXPECT_FALSE(info.has_root_hash);
        ASSERT_EQ(info.device_identities.size(), k.identities) << k.flag;
        for (uint32_t i = 0; i < k.identities; ++i) {
            std::string digits;
            for (int b = 0; b < 32; ++b) digits += "0" + std::to_string(i + 1);
            EXPECT_EQ(info.device_identities[i], digits) << k.flag;
        }
    }
    // An unsigned engineering certificate has a root-key hash when any byte of its area is set.
    BYTES engineering = certificate(ENGINEERING, 1);
    engineering[0xBF] = 1;
    reseal(engineering);
    RUROZE_CERT_INFO info;
    ASSERT_EQ(error_of_cert(engineering, info), "");
    EXPECT_TRUE(info.has_root_hash);
    EXPECT_FALSE(info.is_signed);

    // The block list holds the certificate alone.
    const BYTES cert = certificate(RMA, 1);
    BLOCKS& blocks = own(BLOCKS());
    RUROZE_BITSTREAM_INFO bitstream_info;
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
    RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(cert.data(), 2 * BLOCK, "tolven", 1, blocks, bitstream_info, hash,
                                                 true, true);
    ASSERT_EQ(blocks.size(), 1U);
    EXPECT_EQ(blocks[0].type, RUROZE_CPU_BISTREAM_CERT_BLOCK);
    EXPECT_EQ(blocks[0].size, 2 * BLOCK);
    EXPECT_EQ(BYTES(blocks[0].data, blocks[0].data + blocks[0].size), cert);
    EXPECT_TRUE(bitstream_info.valid);
}

TEST_F(CertAnalysis, RefusesWhatItsKindForbids) {
    const struct {
        const char* what;
        uint32_t flag;
        uint32_t identities;
        std::function<void(BYTES&)> damage;
        const char* text;
    } cases[] = {
        {"flag 0x200", 0x200, 1, nullptr, "Flag 0x00000200 is not supported by CERT"},
        {"flag 4", 4, 1, nullptr, "Flag 0x00000004 is not supported by CERT"},
        {"debug with an identity", DEBUG, 1, nullptr, "device_id_count == 0"},
        {"RMA without identities", RMA, 0, nullptr, "device_id_count > 0 && device_id_count <= 8"},
        {"RMA with nine", RMA, 9, nullptr, "device_id_count > 0 && device_id_count <= 8"},
        {"unlocking with nine", UNLOCKING, 9, nullptr, "device_id_count > 0 && device_id_count <= 8"},
        {"RMA root-key hash", RMA, 1, [](BYTES& b) { b[0xB8] = 1; },
         "None Engineering CERT [RMA] must not have engineering root key hash set"},
        {"unlocking root-key hash", UNLOCKING, 1, [](BYTES& b) { b[0x80] = 1; },
         "None Engineering CERT [UNLOCKING] must not have engineering root key hash set"},
        {"debug root-key hash", DEBUG, 0, [](BYTES& b) { b[0x9C] = 1; },
         "None Engineering CERT [DEBUG] must not have engineering root key hash set"},
        {"RMA challenge", RMA, 1, [](BYTES& b) { b[0xFF] = 1; },
         "None Unlocking/Debug CERT must not have challenge data set"},
        {"engineering challenge", ENGINEERING, 1, [](BYTES& b) { b[0xD0] = 1; },
         "None Unlocking/Debug CERT must not have challenge data set"},
        {"unlocking challenge", UNLOCKING, 1, [](BYTES& b) { std::fill_n(b.begin() + 0xD0, 48, 0xC3); }, ""},
        {"debug challenge", DEBUG, 0, [](BYTES& b) { std::fill_n(b.begin() + 0xD0, 48, 0xC3); }, ""},
        {"between the areas", RMA, 1, [](BYTES& b) { b[0xC4] = 1; }, ""},
    };
    for (const auto& c : cases) {
        BYTES cert = certificate(c.flag, c.identities);
        if (c.damage) {
            c.damage(cert);
            reseal(cert);
        }
        EXPECT_EQ(error_of_cert(cert), c.text) << c.what;
    }
}

TEST_F(CertAnalysis, RefusesDamage) {
    const struct {
        const char* what;
        std::function<void(BYTES&)> damage;
        const char* text;
    } cases[] = {
        // The stored word is the expected value.
        {"certificate CRC", [](BYTES& b) { put_dword(b.data() + block_4k::CRC, 0x12345678); },
         "CERT Descriptor Block CRC mismatch, expect 0x12345678 but found 0x"},
        {"digest of the certificate block", [](BYTES& b) { b[BLOCK] ^= 1; }, "verify_hash() sha384 mismatch"},
        {"a second certificate",
         [](BYTES& b) {
             const BYTES first = b;
             b.insert(b.end(), first.begin(), first.end());
         },
         "(m_file_type & 8) == 0"},
        {"three blocks",
         [](BYTES& b) {
             b.resize(3 * BLOCK, 0);
             put_dword(b.data() + 8, 3 * BLOCK);
             reseal(b);
         },
         "size == (2 * _4K_SIZE_) && data != NULL"},
        {"section type", [](BYTES& b) { std::memcpy(b.data() + 12, "CERX", 4); }, "PGM_COMMON::compare_strings(name,"},
    };
    for (const auto& c : cases) {
        BYTES cert = certificate(RMA, 1);
        c.damage(cert);
        EXPECT_THAT(error_of_cert(cert), HasSubstr(c.text)) << c.what;
    }
}

// The whole mismatch text: the digest that the analyser computes (the one stored in a good certificate)
// and the one in the file, both as upper-case digits in byte order.
TEST_F(CertAnalysis, NamesBothDigestsOfAMismatch) {
    BYTES cert = certificate(RMA, 1);
    const auto digits = [&cert](unsigned char first) {
        std::string text;
        char pair[3];
        for (uint32_t i = 0; i < 48; ++i) {
            std::snprintf(pair, sizeof pair, "%02X", i == 0 ? first : cert[BLOCK + i]);
            text += pair;
        }
        return text;
    };
    const std::string computed = digits(cert[BLOCK]);
    cert[BLOCK] ^= 0xA5;
    const std::string stored = digits(cert[BLOCK]);
    EXPECT_THAT(error_of_cert(cert), ::testing::StartsWith("verify_hash() sha384 mismatch " + computed +
                                                           " [recalculate] vs " + stored + " [in file] at line "));
}

// A signed certificate; an engineering one must carry the root-key hash of its chain.
TEST_F(CertAnalysis, SignedCertificates) {
    const auto key = private_key("secp384r1");
    const auto signed_cert = [&](uint32_t flag) {
        BYTES cert = certificate(flag, 1);
        sign_block0(cert.data(), cert.data() + BLOCK, *key);
        reseal(cert);
        return cert;
    };
    RUROZE_CERT_INFO info;
    ASSERT_EQ(error_of_cert(signed_cert(RMA), info), "");
    EXPECT_TRUE(info.is_signed);
    EXPECT_FALSE(info.has_root_hash);
    EXPECT_EQ(error_of_cert(signed_cert(UNLOCKING), info), "");
    EXPECT_TRUE(info.is_signed);
    EXPECT_EQ(error_of_cert(signed_cert(ENGINEERING)), "Engineering Root Key Hash mismatch.");
}

// Called on its own, the certificate analysis checks size and magic itself.
TEST_F(CertAnalysis, ItsOwnSizeAndMagicChecks) {
    const BYTES section = main_section_bytes({});
    RUROZE_BITSTREAM_ANALYZER analyzer(section.data(), static_cast<unsigned int>(section.size()), "tolven", 1, true,
                                       false, true, true);
    BYTES cert = certificate(RMA, 1);
    put_dword(cert.data(), 0x62294895);
    EXPECT_EQ(error_of([&] { analyzer.analyze_cert_bitstream(cert.data(), 2 * BLOCK); }),
              "get_dword(data) == 0x97566593");
    RUROZE_BITSTREAM_ANALYZER fresh(section.data(), static_cast<unsigned int>(section.size()), "tolven", 1, true, false,
                                    true, true);
    EXPECT_EQ(error_of([&] { fresh.analyze_cert_bitstream(cert.data(), BLOCK); }),
              "size == (2 * _4K_SIZE_) && data != NULL");
}

TEST_F(CertAnalysis, EachStaticTakesItsOwnKindOnly) {
    const BYTES cert = certificate(RMA, 1);
    SECTION_SPEC spec;
    const BYTES section = main_section_bytes(spec);
    BYTES both = cert;
    both.insert(both.end(), section.begin(), section.end());
    // A certificate followed by a main section is a bitstream but not a certificate.
    EXPECT_EQ(error_of_cert(both), "file_type == 8");
    EXPECT_EQ(error_of_cert(section), "file_type == 8");
    RUROZE_CMF_INFO cmf;
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_cmf(cert.data(), 2 * BLOCK, "tolven", cmf, true); }),
              "file_type == 1");
    RUROZE_FIRMWARE_MFEST_INFO mfest;
    EXPECT_THAT(error_of([&] {
                    RUROZE_BITSTREAM_ANALYZER::analyze_firmware(cert.data(), 2 * BLOCK, "tolven", mfest, true, true);
                }),
                HasSubstr("There must be MFEST info at the end of the file"));
}
