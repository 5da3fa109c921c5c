/*
 * Tests the RUROZE_MGR calls that read fuse data from key files, write certificates and fetch
 * firmware out of an archive. Each test prepares its input through the fixture, makes the call,
 * and holds the result against a second source: the signing job, the hex text a key file was made
 * from, the analyzer that reads a certificate back, or the bytes put into the archive. Settings in
 * HOST_SETTINGS steer some of these calls and outlive them, so they are set before the call and
 * erased after it. Refusals are compared by their text, which is mostly the failed condition
 * itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common_number.h"
#include "host/settings/host_settings.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/h/ruroze_zek_format.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "pgm/ruroze/ruroze.h"
#include "security/signing_fixture.h"

using ruroze_test::BYTES;
using ruroze_test::error_of;
using ruroze_test::read_file;
using ruroze_test::write_file;
using ::testing::HasSubstr;

namespace {

constexpr uint32_t CERT_PERMISSIONS = signing_permission::SIGN_CERT;

class KeysAndCertificates : public ruroze_test::SigningTest {
protected:
    // Runs also when an ASSERT has ended a test early, so the iteration count set for the key file
    // test does not reach the next test.
    void TearDown() override {
        HOST_SETTINGS::erase("ini", "ruroze_pbkdf2_iteration_count");
        SigningTest::TearDown();
    }
    // An archive with one member.
    std::string archive(const std::string& name, const std::string& member, const BYTES& bytes) const {
        std::string path = file(name);
        auto* entry = new PGM_COMMON_ZIP_FILE;
        entry->name = member;
        entry->size = static_cast<uint32_t>(bytes.size());
        // For an empty member this still yields a non-null pointer, as new of zero elements does,
        // and the copy below moves nothing. The last firmware case needs such a member.
        entry->data = new uint8_t[bytes.size()];
        std::copy(bytes.begin(), bytes.end(), entry->data);
        std::vector<PGM_COMMON_ZIP_FILE*> files = {entry};
        EXPECT_EQ(PGM_COMMON_ZIP::add_files(files, path), "");
        return path;
    }
};

TEST_F(KeysAndCertificates, FuseDataOfAChainIsItsRootDigest) {
    for (const char* curve : {"prime256v1", "secp384r1"}) {
        const std::string zky = chain(curve, CERT_PERMISSIONS, curve);
        // Neither curve gives 99, so the size check below shows that the call wrote the size.
        unsigned size = 99;
        const std::unique_ptr<unsigned char[]> fuse(RUROZE_MGR::get_zky_fuse_info(zky, size));
        ASSERT_NE(fuse, nullptr) << curve;
        // The digest follows the curve: 32 bytes for prime256v1 and 48 for secp384r1.
        EXPECT_EQ(size, std::string(curve) == "secp384r1" ? 48U : 32U);
        // Word 0 of the root digest low byte first, and so on: as the signing job stores it.
        unsigned char* expected = nullptr;
        uint32_t expected_size = 0;
        // The job hands its buffer back through a raw pointer; the unique_ptr below takes it over,
        // so that it is released by delete[] even when the comparison fails.
        RUROZE_BITSTREAM_SIGNING("", "", 0).fuse_info(zky, &expected, &expected_size);
        const std::unique_ptr<unsigned char[]> owned(expected);
        EXPECT_EQ(BYTES(fuse.get(), fuse.get() + size), BYTES(expected, expected + expected_size)) << curve;
    }
    // A file that holds no chain gives no fuse data, and no error.
    const std::string empty = file("empty.zky");
    write_file(empty, {});
    unsigned size = 7;
    EXPECT_EQ(RUROZE_MGR::get_zky_fuse_info(empty, size), nullptr);
    EXPECT_EQ(size, 0U);
    // The refusal rests on the extension in the name: this test writes no chain.txt.
    EXPECT_EQ(error_of([&] { RUROZE_MGR::get_zky_fuse_info(file("chain.txt"), size); }),
              "PGM_COMMON::match_extension(zky_file, { \".zky\" })");
}

TEST_F(KeysAndCertificates, FuseDataOfAKeyFileIsItsRootKeyAndLeavesTheFile) {
    // Set before the key file is made, so that writing and unwrapping run under the same count.
    HOST_SETTINGS::set("ini", "ruroze_pbkdf2_iteration_count", "1000");
    const std::string password = "correct horse battery";
    // 64 upper-case digits make the 32 bytes expected below; the case matters because the
    // comparison is between strings.
    const std::string root_hex = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
    const std::string zek = file("keys.zek");
    RUROZE_ENCRYPTION_KEY(zek, root_hex, password, 3, 16, 1);
    // Serves twice: to show that reading leaves the file alone, and as the source of the damaged
    // copy further down.
    const BYTES before = read_file(zek);

    unsigned size = 5;
    const std::unique_ptr<unsigned char[]> fuse(RUROZE_MGR::get_zek_fuse_info(zek, password, size));
    ASSERT_NE(fuse, nullptr);
    // Stops the test on another size, because the next line reads that many bytes from the buffer.
    ASSERT_EQ(size, 32U);
    EXPECT_EQ(PGM_COMMON::convert_byte_array_to_standard_hex_string(fuse.get(), size), root_hex);
    EXPECT_EQ(read_file(zek), before);
    // The host unwraps under the key swizzle setting as the library's reader does.
    HOST_SETTINGS::set("ini", "ruroze_key_swizzle_format", "1");
    // The second file is made and read while the setting is on. The setting is erased before
    // keys.zek is read again, as that file was made without it.
    const std::string swizzled = file("swizzled.zek");
    RUROZE_ENCRYPTION_KEY(swizzled, root_hex, password, 2, 4, 1);
    const std::unique_ptr<unsigned char[]> other(RUROZE_MGR::get_zek_fuse_info(swizzled, password, size));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(PGM_COMMON::convert_byte_array_to_standard_hex_string(other.get(), size), root_hex);
    HOST_SETTINGS::erase("ini", "ruroze_key_swizzle_format");

    // The challenge tells a wrong password; a damaged file gives nothing.
    EXPECT_EQ(RUROZE_MGR::get_zek_fuse_info(zek, "wrong horse battery", size), nullptr);
    // The size held 32 after the successful reads, so 0 shows that a failed call resets it.
    EXPECT_EQ(size, 0U);
    BYTES damaged = before;
    // Flips one bit and keeps the length. The password below is the right one, so the null result
    // comes from the damage.
    damaged[zek_format::MAGIC] ^= 1;
    write_file(zek, damaged);
    EXPECT_EQ(RUROZE_MGR::get_zek_fuse_info(zek, password, size), nullptr);
    EXPECT_EQ(size, 0U);
}

TEST_F(KeysAndCertificates, WritesCertificatesOfEachKind) {
    unsigned char uid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BYTES id(32, 0x5C);
    BYTES challenge(48, 0xC3);
    const struct {
        unsigned flag;
        const char* kind;
        bool with_ids;
    } kinds[] = {
        {0x2, "RMA", true}, {0x100, "ENGINEERING", true}, {0x10000, "UNLOCKING", true}, {0x3000000, "DEBUG", false}};
    // The same uid and challenge go into each kind. DEBUG alone is given an empty list of device
    // ids.
    for (const auto& k : kinds) {
        const std::string cert = file(std::string("out/") + k.kind + ".cert");
        std::vector<unsigned char*> ids;
        if (k.with_ids) ids.push_back(id.data());
        RUROZE_MGR::gen_cert(cert, uid, 8, k.flag, challenge.data(), ids, 32, "", true);
        const BYTES bytes = read_file(cert);
        // Fatal on a mismatch, because the analyzer below is told that it has 8192 bytes to read.
        ASSERT_EQ(bytes.size(), 8192U) << k.kind;
        EXPECT_EQ(get_dword(bytes.data() + 4), 0x80000000U) << k.kind;
        RUROZE_CERT_INFO info;
        RUROZE_BITSTREAM_ANALYZER::analyze_cert(bytes.data(), 8192, "tolven", info, true);
        // Closes the circle: the flag passed to gen_cert, such as 0x100, must come back from the
        // file as its name, ENGINEERING. The 8 uid bytes come back as 16 characters, two for each
        // byte.
        EXPECT_EQ(info.cert_name, k.kind);
        EXPECT_EQ(info.uid.size(), 16U);
    }
    const std::string refused = file("refused.cert");
    EXPECT_EQ(error_of([&] { RUROZE_MGR::gen_cert(refused, uid, 8, 0x10000, nullptr, {id.data()}, 32, "", false); }),
              "Unlocking CERT must have challenge data");
    EXPECT_THAT(error_of([&] { RUROZE_MGR::gen_cert(refused, uid, 8, 0x2, nullptr, {}, 32, "", false); }),
                HasSubstr("device_ids.size() > 0"));
    // Neither refused call may leave bytes in the file: the unlocking one lacks its challenge, the
    // RMA one its device ids.
    EXPECT_TRUE(read_file(refused).empty());
}

TEST_F(KeysAndCertificates, FirmwareComesFromTheChosenArchive) {
    const BYTES firmware = {0x10, 0x20, 0x30, 0x40, 0x50};
    const std::string zip = archive("fw.zip", "kx5/SHA_384/main.cmf", firmware);
    HOST_SETTINGS::set("config", "RUROZE_CMF_FIRMWARE_SOURCE", zip);
    unsigned size = 0;
    // Filled beforehand to show that a successful call clears the text.
    std::string error = "stale";
    // The source wins over the type.
    const std::unique_ptr<unsigned char[]> bytes(
        RUROZE_MGR::get_official_firmware("tolven", "kx5", "main.cmf", "SHA_384", size, error, "DEBUG"));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(BYTES(bytes.get(), bytes.get() + size), firmware);

    // The archive has the member under SHA_384 alone. A member that is not found is reported
    // through a null result, size 0 and the error text, whereas a bad argument, as below, is
    // raised as an error.
    EXPECT_EQ(RUROZE_MGR::get_official_firmware("tolven", "kx5", "main.cmf", "SHA_256", size, error, "PROD"), nullptr);
    EXPECT_EQ(size, 0U);
    EXPECT_NE(error, "");

    const struct {
        const char* family;
        const char* name;
        const char* sha;
        const char* type;
        const char* text;
    } refusals[] = {
        {"nofamily", "main.cmf", "SHA_384", "PROD", "RUROZE_COMMON_DEV::natural_supported_family(family)"},
        {"tolven", "main.cmf", "SHA_384", "prod",
         "PGM_COMMON::compare_strings(type, {\"PROD\", \"TEST\", \"SECURE\", \"DEBUG\"})"},
        {"tolven", "main.bin", "SHA_384", "PROD",
         "PGM_COMMON::match_extension(filename.c_str(), { \".fw\", \".cmf\" })"},
        {"tolven", "main.fw", "SHA_512", "PROD", "sha == \"SHA_256\" || sha == \"SHA_384\""},
    };
    // Each row spoils one argument and keeps the others acceptable, so the text names the check
    // that refused it. The type is case-sensitive: "prod" is turned down.
    for (const auto& r : refusals) {
        EXPECT_EQ(
            error_of([&] { RUROZE_MGR::get_official_firmware(r.family, "kx5", r.name, r.sha, size, error, r.type); }),
            r.text);
    }

    // A single byte is firmware enough.
    HOST_SETTINGS::set("config", "RUROZE_CMF_FIRMWARE_SOURCE", archive("one.zip", "kx5/SHA_384/main.cmf", {0x7E}));
    const std::unique_ptr<unsigned char[]> one(
        RUROZE_MGR::get_official_firmware("tolven", "kx5", "main.cmf", "SHA_384", size, error, "PROD"));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(size, 1U);
    EXPECT_EQ(one[0], 0x7E);

    // A member without bytes is not firmware (the archive service hands out an empty buffer for it).
    HOST_SETTINGS::set("config", "RUROZE_CMF_FIRMWARE_SOURCE", archive("empty.zip", "kx5/SHA_384/main.cmf", {}));
    EXPECT_EQ(error_of([&] {
                  RUROZE_MGR::get_official_firmware("tolven", "kx5", "main.cmf", "SHA_384", size, error, "PROD");
              }),
              "zip_file.size > 0");
    // The size was 1 after the call before, so the refusal has reset it.
    EXPECT_EQ(size, 0U);
    HOST_SETTINGS::erase("config", "RUROZE_CMF_FIRMWARE_SOURCE");
}

}  // namespace
