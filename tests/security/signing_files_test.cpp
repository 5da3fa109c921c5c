/*
 * Exercises signing end to end: bitstreams, certificates and firmware archives are built in the
 * test's folder, signed with key chains, then read back to see which chains verify and which bytes
 * changed. The fixture supplies the common path: one helper writes sections, one runs the signing
 * job, and two judge the result, as a count of chains or as an error text. Other tests call
 * sign_descriptor on blocks in memory, which lets them fill or damage a chain table directly.
 * Tests that check printed lines switch the shared stand-alone mode on, collect the lines through
 * a sink, and switch the mode off again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/settings/host_settings.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/keys/zky_reader.h"
#include "security/signing_fixture.h"

using ruroze_test::BLOCK;
using ruroze_test::BYTES;
using ruroze_test::error_of;
using ruroze_test::key_files;
using ruroze_test::read_file;
using ruroze_test::write_file;
using ::testing::HasSubstr;

namespace {

// Where the chain table starts within a signature descriptor. A single-root row is 8 bytes, an
// entry count and then the chain's offset from the start of the descriptor, so slot 2 is read at
// CHAIN_TABLE + 16 and CHAIN_TABLE + 20.
constexpr uint32_t CHAIN_TABLE = signature_chains::TABLE;
// Together these let one chain sign each certificate kind the tests make, so no test needs a chain
// per kind.
constexpr uint32_t CERT_PERMISSIONS =
    signing_permission::SIGN_DEBUG_ENABLE | signing_permission::SIGN_CERT | signing_permission::SIGN_UNLOCK;
// The order is that of the sections in a built bitstream, so an index into the reported offsets is
// an index here too: offsets[2] is where HPS starts. Expected counts listed per section rely on
// the same order.
const char* const SECTION_NAMES[] = {"IO", "CORE", "HPS"};

// Refusals reach the tests as text: error_of gives an empty string when the call succeeds, so
// comparing with "" asserts success and comparing with a message asserts that very refusal.
class SigningFiles : public ruroze_test::SigningTest {
protected:
    // A main section of the name, sealed as the assembly seals it.
    static BYTES named_section(const char* name) {
        ruroze_test::SECTION_SPEC spec;
        spec.sha384 = true;
        BYTES bytes = ruroze_test::main_section_bytes(spec);
        // The whole type field is cleared first because the name is copied without its terminator;
        // a short name such as IO would otherwise keep the tail of the type that was there before.
        std::memset(bytes.data() + section_descriptor::TYPE, 0, section_descriptor::TYPE_SIZE);
        std::memcpy(bytes.data() + section_descriptor::TYPE, name, std::strlen(name));
        // The name lies in the descriptor block, so the check word and digest made before the
        // change no longer fit and must be renewed.
        reseal(bytes, 0);
        return bytes;
    }
    // Makes a section consistent again after its first block was edited. The chains already in the
    // signature descriptor stay as they were, which is how a test gets a block that is well formed
    // but no longer matches what was signed.
    static void reseal(BYTES& bytes, size_t section) {
        // The descriptor block is sealed first: the signature descriptor after it is updated from
        // that block, so the block must have its final bytes by then.
        block_4k::seal(bytes.data() + section);
        RUROZE_COMMON::update_signature_block(bytes.data() + section, bytes.data() + section + BLOCK, 0, {});
    }

    // A bitstream of IO, CORE and HPS sections; offsets receives where each starts.
    std::string bitstream(const std::string& name, std::vector<size_t>* offsets = nullptr) const {
        BYTES bytes;
        for (const char* section : SECTION_NAMES) {
            // The size before the section is appended is the section's start, so the first offset
            // is 0.
            if (offsets != nullptr) offsets->push_back(bytes.size());
            const BYTES part = named_section(section);
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        const std::string path = file(name);
        write_file(path, bytes);
        return path;
    }

    // Runs the analyser over a file and gives its error text. The two pointers may stay null when
    // a test wants the verdict alone.
    static std::string analysis_error(const std::string& path, unsigned char* file_type = nullptr,
                                      RUROZE_CERT_INFO* cert_info = nullptr) {
        std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
        // Declared after blocks, so it is destroyed before the vector it refers to, also when the
        // analysis fails.
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
        PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM_SHA_256;
        return error_of([&] {
            RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(path, "tolven", 1, blocks, hash, true, true, file_type,
                                                         cert_info);
        });
    }

    // The chains in slots of a signature descriptor that verify against block 0.
    static uint32_t verified_chains(const unsigned char* block0, const unsigned char* descriptor) {
        // Counts chains in the single-root table layout. A chain with a wrong signature does not
        // merely go uncounted: the reader raises "Failed to verify signature", which leaves this
        // function, so callers that expect it wrap the call in error_of.
        uint32_t count = 0;
        for (uint32_t slot = 0; slot < signature_chains::SINGLE_ROOT_SLOTS; ++slot) {
            const uint32_t entries = get_dword(descriptor + CHAIN_TABLE + 8 * slot);
            const uint32_t offset = get_dword(descriptor + CHAIN_TABLE + 8 * slot + 4);
            // A count of zero marks a free slot, whose offset points at no chain.
            if (entries == 0) continue;
            // Offsets count from the descriptor's start and the chain area ends at 0xF00, so the
            // search for the chain's end is held to the bytes left: a chain at 96 may take at most
            // 3840 - 96 = 3744.
            const uint32_t size = RUROZE_ZKY_READER::get_key_chain_size(descriptor + offset, 0xF00 - offset,
                                                                        static_cast<int32_t>(entries));
            const RUROZE_ZKY_READER reader(descriptor + offset, size, block0, false, 0);
            count += reader.check_zky() ? 1 : 0;
        }
        return count;
    }

    // The chain's last key, read from its private PEM file and matched with the chain; the test's own.
    static std::unique_ptr<RUROZE_PRIVATE_SIGNING_KEY> signer_of(RUROZE_BITSTREAM_SIGNING& job,
                                                                 const RUROZE_ZKY_READER& reader,
                                                                 const std::string& pem) {
        // The unique_ptr takes the key before it is untracked, so that the key has an owner at
        // each moment and the pointer is what deletes it.
        std::unique_ptr<RUROZE_PRIVATE_SIGNING_KEY> key(job.read_private_key_and_match_zky(reader, pem, 0));
        ruroze_untrack_object(key.get());
        return key;
    }

    // signer is the index of the key pair that ends the chain, not the one it starts from. A chain
    // begun at the default key is signed with 1, and the chain begun at key 2 is signed with 3.
    // Input and output may be the same path.
    void sign(const std::string& input, const std::string& output, const std::string& zky, int signer) const {
        RUROZE_BITSTREAM_SIGNING(output, "", 0).sign(input, zky, key_files("secp384r1", signer).private_pem);
    }
};

// Two signers sign the same file in turn, in place, so the second has to add its chain beside the
// first one's. IO is expected to carry both chains as well, although the permissions name CORE and
// HPS: the CORE permission covers IO sections.
TEST_F(SigningFiles, SignsEveryCoveredSectionOnceForEachSigner) {
    std::vector<size_t> offsets;
    const std::string rbf = bitstream("design.rbf", &offsets);
    const BYTES unsigned_bytes = read_file(rbf);
    sign(rbf, rbf, chain("secp384r1", signing_permission::SIGN_CORE | signing_permission::SIGN_HPS, "a"), 1);
    sign(rbf, rbf, chain("secp384r1", signing_permission::SIGN_CORE | signing_permission::SIGN_HPS, "b", 2), 3);

    BYTES bytes = read_file(rbf);
    ASSERT_EQ(bytes.size(), unsigned_bytes.size());
    EXPECT_EQ(analysis_error(rbf), "");
    for (size_t k = 0; k < offsets.size(); ++k) {
        const unsigned char* section = bytes.data() + offsets[k];
        EXPECT_EQ(verified_chains(section, section + BLOCK), 2U) << SECTION_NAMES[k];
        // Only the signature descriptor changed.
        EXPECT_TRUE(std::equal(section, section + BLOCK, unsigned_bytes.data() + offsets[k])) << SECTION_NAMES[k];
    }

    // A descriptor changed after signing, with its digest and check words renewed, no longer matches.
    constexpr size_t UNUSED_DESCRIPTOR_WORD = 0x800;
    // The changed word is in the HPS section's descriptor block, which the chains sign. Resealing
    // makes digest and check words agree with it again, so what fails afterwards is the chains'
    // signature and not an earlier consistency check.
    put_dword(bytes.data() + offsets[2] + UNUSED_DESCRIPTOR_WORD, 0xBAD);
    reseal(bytes, offsets[2]);
    write_file(rbf, bytes);
    EXPECT_EQ(error_of([&] { verified_chains(bytes.data() + offsets[2], bytes.data() + offsets[2] + BLOCK); }),
              "Failed to verify signature");
    EXPECT_EQ(analysis_error(rbf), "Failed to verify signature");
}

// A chain that may sign one of the three sections is enough for the job to succeed: the others are
// passed over without an error, and the analyser accepts the mixed result.
TEST_F(SigningFiles, SignsShortSectionNamesByTheirPermission) {
    std::vector<size_t> offsets;
    const std::string rbf = bitstream("hps.rbf", &offsets);
    const std::string out = file("hps-signed.rbf");
    sign(rbf, out, chain("secp384r1", signing_permission::SIGN_HPS, "hps"), 1);
    const BYTES bytes = read_file(out);
    const uint32_t expected[] = {0, 0, 1};  // IO and CORE are not HPS sections
    for (size_t k = 0; k < offsets.size(); ++k)
        EXPECT_EQ(verified_chains(bytes.data() + offsets[k], bytes.data() + offsets[k] + BLOCK), expected[k])
            << SECTION_NAMES[k];
    EXPECT_EQ(analysis_error(out), "");
}

// Most refusals here are aimed at a job whose output is its own input, the case in which a file
// opened for writing too early would lose its content.
TEST_F(SigningFiles, RefusedSigningLeavesTheInputAlone) {
    const std::string rbf = bitstream("kept.rbf");
    const BYTES before = read_file(rbf);
    // The code permission fits none of IO, CORE and HPS. Passing over one section is allowed, but
    // a job that would sign nothing at all is refused.
    const std::string zky = chain("secp384r1", signing_permission::SIGN_CODE, "code");
    EXPECT_EQ(error_of([&] { sign(rbf, rbf, zky, 1); }),
              "No main section is signed due to the specified permission in PEM does not match with any main "
              "section in the input data");
    EXPECT_EQ(read_file(rbf), before);
    EXPECT_THAT(error_of([&] { sign(rbf, file("kept.cmf"), zky, 1); }), HasSubstr("extenstion_index != 0"));
    EXPECT_THAT(error_of([&] { sign(rbf, rbf, zky, 2); }), HasSubstr("does not match"));
    EXPECT_EQ(read_file(rbf), before);
    const std::string pem = key_files("secp384r1", 1).private_pem;
    const std::string hps = chain("secp384r1", signing_permission::SIGN_HPS, "hps");
    // The folder's name ends in .rbf so that it passes as a bitstream output and the refusal comes
    // from opening it.
    const std::string folder = file("taken.rbf");
    std::filesystem::create_directory(folder);
    // A certificate named as a bitstream, and an archive whose CMF members the chain may not sign.
    const unsigned char uid[8] = {};
    // The name passes as a bitstream, so it is the content that is refused: the analyser reports
    // type 8 for a certificate, while signing under this extension takes 2 or 3.
    const std::string cert_rbf = file("cert.rbf");
    RUROZE_BITSTREAM_SIGNING(cert_rbf, "", 0).make_cert(uid, 8, 0x1000000, uid, {}, 32, false, "");
    const std::string zip = file("firmware.zip");
    write_file(zip, read_file(std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/tolven_kx5.zip"));
    const std::string out_zip = file("out.zip");
    // Each case breaks one thing and names the text that must come back. kept.bin is never
    // written, yet its case expects the refusal of the extension, so the kind of file is judged
    // before the absent input matters.
    const struct {
        const char* what;
        std::string input, output, zky, pem, text;
    } cases[] = {
        {"a certificate as a bitstream", cert_rbf, file("out.rbf"), hps, pem, "file_type == 2 || file_type == 3"},
        {"an archive past the permission", zip, out_zip, hps, pem,
         "Fail to sign " + out_zip + " due to the specified permission in PEM does not match with CMF main section"},
        {"no chain", rbf, rbf, "", pem, "!zky.empty() && !private_pem.empty()"},
        {"no chain file", rbf, rbf, file("missing.zky"), pem, "zky_reader.check_partial_zky()"},
        {"no chain file for an archive", zip, out_zip, file("missing.zky"), pem, "zky_reader.check_partial_zky()"},
        {"no key", rbf, rbf, hps, "", "!zky.empty() && !private_pem.empty()"},
        {"not a signed kind", file("kept.bin"), file("kept.bin"), hps, pem, "extenstion_index != 0"},
        {"output a folder", rbf, folder, hps, pem, "Output file " + folder + " is not good"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(error_of([&] { RUROZE_BITSTREAM_SIGNING(c.output, "", 0).sign(c.input, c.zky, c.pem); }),
                    HasSubstr(c.text))
            << c.what;
    }
    // Three of the cases above name the bitstream as its own output, so this comparison shows that
    // a missing chain or key is found before anything is written to it.
    EXPECT_EQ(read_file(rbf), before);
}

// Each certificate is analysed twice, unsigned and then signed in place, so that both states are
// known to be readable.
TEST_F(SigningFiles, MakesCertificatesOfEachKindThatPassTheAnalyser) {
    const unsigned char uid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BYTES challenge(48, 0xC5);
    BYTES id_a(32, 0xA1);
    BYTES id_b(32, 0xB2);
    const std::string zky = chain("secp384r1", CERT_PERMISSIONS, "cert");
    const struct {
        uint32_t flag;
        const char* kind;
    } kinds[] = {{0x2, "RMA"}, {0x100, "ENGINEERING"}, {0x10000, "UNLOCKING"}, {0x3000000, "DEBUG"}};
    // Both device ids and the challenge are handed over for every kind; which of them end up in
    // the certificate depends on the flag.
    for (const auto& k : kinds) {
        const std::string cert = file(std::string(k.kind) + ".cert");
        RUROZE_BITSTREAM_SIGNING(cert, "", 0)
            .make_cert(uid, 8, k.flag, challenge.data(), {id_a.data(), id_b.data()}, 32, true, "");
        const BYTES made = read_file(cert);
        // Two blocks of 4096 bytes: the descriptor block and its signature descriptor.
        ASSERT_EQ(made.size(), 8192U) << k.kind;
        unsigned char file_type = 0;
        RUROZE_CERT_INFO info;
        EXPECT_EQ(analysis_error(cert, &file_type, &info), "") << k.kind;
        EXPECT_EQ(file_type, 8U);
        EXPECT_EQ(info.cert_name, k.kind);
        // A debug certificate takes no device ids, so the two passed in are left out rather than
        // refused.
        EXPECT_EQ(info.device_identities.size(), std::string(k.kind) == "DEBUG" ? 0U : 2U) << k.kind;

        sign(cert, cert, zky, 1);
        RUROZE_CERT_INFO signed_info;
        EXPECT_EQ(analysis_error(cert, &file_type, &signed_info), "") << k.kind;
        EXPECT_TRUE(signed_info.is_signed) << k.kind;
        const BYTES bytes = read_file(cert);
        EXPECT_EQ(verified_chains(bytes.data(), bytes.data() + BLOCK), 1U) << k.kind;
    }
}

// An engineering certificate made without a family has no root digest yet; signing writes the
// digest of the signer's own root into it. The expected value comes from fuse_info on the same
// chain, so the two jobs check each other.
TEST_F(SigningFiles, EngineeringCertificatesTakeTheSignersRootDigest) {
    const unsigned char uid[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    BYTES id(32, 0x11);
    const std::string zky = chain("prime256v1", CERT_PERMISSIONS, "eng");
    const std::string cert = file("eng.cert");
    RUROZE_BITSTREAM_SIGNING(cert, "", 0).make_cert(uid, 8, 0x100, nullptr, {id.data()}, 32, false, "");
    // The mode is shared by all jobs, so it is switched back right after the signing; the warnings
    // are copied out while the sink still exists.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    std::vector<std::string> warnings;
    {
        const ruroze_test::MessageSink sink;
        RUROZE_BITSTREAM_SIGNING(cert, "", 0).sign(cert, zky, key_files("prime256v1", 1).private_pem);
        warnings = sink.warnings();
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_EQ(warnings, std::vector<std::string>{"This engineering cert is not signed by QRV, it is just for testing "
                                                 "purpose, do not use it in real environment"});
    unsigned char* fuse = nullptr;
    uint32_t size = 0;
    RUROZE_BITSTREAM_SIGNING("", "", 0).fuse_info(zky, &fuse, &size);
    // fuse_info hands over an array that the caller must delete; taking it here frees it even when
    // a later check ends the test.
    const std::unique_ptr<unsigned char[]> owned(fuse);
    const BYTES bytes = read_file(cert);
    // The digest is stored from 0x80 in the descriptor block. For this curve's chain it takes 32
    // bytes, up to 0x80 + 0x20 = 0xA0, and the next check wants zeros from there to 0xC0, so
    // nothing is left behind a digest shorter than the field.
    EXPECT_EQ(BYTES(bytes.begin() + 0x80, bytes.begin() + 0x80 + size), BYTES(fuse, fuse + size));
    EXPECT_EQ(BYTES(bytes.begin() + 0xA0, bytes.begin() + 0xC0), BYTES(32, 0));
    EXPECT_EQ(analysis_error(cert), "");

    // One made for tolven carries the engineering root-key hash already and cannot be signed.
    const std::string tolven = file("tolven.cert");
    // Here the family puts a hash of 48 bytes at 0x80 to 0xB0 when the certificate is made, so
    // there is no free field for the signer's digest and signing is refused.
    RUROZE_BITSTREAM_SIGNING(tolven, "", 0).make_cert(uid, 8, 0x100, nullptr, {id.data()}, 32, false, "tolven");
    const BYTES made = read_file(tolven);
    EXPECT_EQ(BYTES(made.begin() + 0x80, made.begin() + 0xB0), ruroze_engineering_root_key_hash());
    // Without this the comparison above could also pass with a field that was never filled.
    EXPECT_NE(ruroze_engineering_root_key_hash(), BYTES(48, 0));
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_SIGNING(tolven, "", 0).sign(tolven, zky, key_files("prime256v1", 1).private_pem);
              }),
              "Engineering CERT has been assigned with Root Hash, this cert can only be signed by QRV");
    // The refused job had the certificate as its own output and must have left it as it was.
    EXPECT_EQ(read_file(tolven), made);
}

TEST_F(SigningFiles, TakesTheEngineeringRootKeyHashFromTheHost) {
    // Read before the setting is touched, as the value to compare with later.
    const BYTES built_in = ruroze_engineering_root_key_hash();
    // The setting is text in hexadecimal, two digits to a byte: 96 digits make the 48 bytes of the
    // hash, and each pair AA becomes 0xAA.
    HOST_SETTINGS::set("config", ENGINEERING_ROOT_KEY_HASH_KEY, std::string(96, 'A'));
    EXPECT_EQ(ruroze_engineering_root_key_hash(), BYTES(48, 0xAA));
    HOST_SETTINGS::set("config", ENGINEERING_ROOT_KEY_HASH_KEY, std::string(96, '0'));
    EXPECT_EQ(ruroze_engineering_root_key_hash(), built_in);
    // The settings are shared, so a value left here would change the engineering certificates that
    // later tests make.
    HOST_SETTINGS::erase("config", ENGINEERING_ROOT_KEY_HASH_KEY);
}

// Each case is valid but for one argument, so the text shows which check refused it. Flag 0x101
// joins bits of two kinds, which no certificate may do, while bits of one kind may be combined, as
// 0x3 is elsewhere.
TEST_F(SigningFiles, RefusesCertificateInputs) {
    const unsigned char uid[8] = {};
    BYTES id(32, 0x22);
    // Nine pointers to one buffer are enough, since it is their number, one above the limit of
    // eight, that is refused.
    const std::vector<const unsigned char*> ids(9, id.data());
    const struct {
        uint32_t uid_size;
        uint32_t flag;
        std::vector<const unsigned char*> ids;
        uint32_t id_size;
        const char* family;
        const char* text;
    } cases[] = {
        {7, 1, {id.data()}, 32, "", "uid != NULL && uid_size == 8"},
        {8, 1, {id.data()}, 32, "riverstone", "PGM_COMMON::compare_strings(family, { \"\", \"tolven\" })"},
        {8, 0x101, {id.data()}, 32, "", "Flag 0x00000101 is not supported by CERT"},
        {8, 1, ids, 32, "", "device_ids.size() <= 8"},
        {8, 1, {id.data()}, 16, "", "device_id_size == 32"},
        {8, 0x10000, {id.data()}, 32, "", "Unlocking CERT must have challenge data"},
    };
    const std::string cert = file("bad.cert");
    for (const auto& c : cases) {
        EXPECT_THAT(error_of([&] {
                        RUROZE_BITSTREAM_SIGNING(cert, "", 0)
                            .make_cert(uid, c.uid_size, c.flag, nullptr, c.ids, c.id_size, false, c.family);
                    }),
                    HasSubstr(c.text));
    }
    // None of the refused jobs may have left bytes in the output they share.
    EXPECT_TRUE(read_file(cert).empty());
}

// Signs one descriptor until its table is full, checking after each call that the row and the
// chain's place follow from those before.
TEST_F(SigningFiles, FillsTheChainTableSlotBySlot) {
    const std::string zky = chain("prime256v1", signing_permission::SIGN_CORE, "slots");
    const RUROZE_ZKY_READER reader(zky, false, 0);
    RUROZE_BITSTREAM_SIGNING job("", "", 0);
    const std::unique_ptr<RUROZE_PRIVATE_SIGNING_KEY> key(
        job.read_private_key_and_match_zky(reader, key_files("prime256v1", 1).private_pem, 0));
    ruroze_untrack_object(key.get());
    BYTES block = ruroze_test::patterned_block(9);
    BYTES descriptor(BLOCK, 0);
    unsigned char* block0 = block.data();
    unsigned char* data = descriptor.data();
    const auto sign_as = [&](const char* name) {
        return job.sign_descriptor(data, name, block0, reader, *key, "", false);
    };
    // A name that the chain's permission does not cover gives false, not an error, and the
    // descriptor must stay untouched; callers use this to pass over a section.
    EXPECT_FALSE(sign_as("TEST"));
    EXPECT_FALSE(sign_as("HPS"));
    EXPECT_EQ(descriptor, BYTES(BLOCK, 0));
    // Signing appends a block-0 entry of 24 + 16 + 64 = 104 bytes to the chain that was read. With
    // a root and one public key the chain is 312 bytes, so each copy takes 416 and the four start
    // at 96, 512, 928 and 1344.
    const uint32_t chain_size = reader.get_data_size() + 24 + 16 + 64;
    for (uint32_t slot = 0; slot < 4; ++slot) {
        ASSERT_TRUE(sign_as("IO"));
        // Three entries: the root, the public key and the block-0 entry that signing adds.
        EXPECT_EQ(get_dword(data + CHAIN_TABLE + 8 * slot), 3U);
        EXPECT_EQ(get_dword(data + CHAIN_TABLE + 8 * slot + 4), signature_chains::AREA + slot * chain_size);
    }
    EXPECT_EQ(verified_chains(block0, data), 4U);
    const BYTES full = descriptor;
    // The same name gave false while there was room, so a full table is found before the
    // permission is looked at.
    EXPECT_EQ(error_of([&] { sign_as("TEST"); }), "All available chain in the section had been signed");
    EXPECT_EQ(descriptor, full);
}

// A multi-root chain table is eight first-entry offsets, each chain ending at its block-0 entry; a CMF
// descriptor keeps slots 0 and 1 for the firmware's own chains.
TEST_F(SigningFiles, FillsTheMultiRootChainTableSlotBySlot) {
    RUROZE_BITSTREAM_SIGNING job("", "", 0);
    const struct {
        const char* name;
        uint32_t permission;
        uint32_t first_slot;
        const char* full;  // the refusal once every slot that signing may take is used
    } cases[] = {{"IO", signing_permission::SIGN_CORE, 0, "All available chain in the section had been signed"},
                 {"CMF", signing_permission::SIGN_CODE, 2, "chain < MAX_CHAIN_SIZE"}};
    for (const auto& c : cases) {
        const RUROZE_ZKY_READER reader(chain("prime256v1", c.permission, c.name, 0, "riverstone"), false, 0);
        // The family given to the chain decides the table layout; if it made a single-root chain,
        // the offsets below would be read from the wrong places.
        ASSERT_TRUE(reader.get_info()->multi_root);
        const std::unique_ptr<RUROZE_PRIVATE_SIGNING_KEY> key(
            job.read_private_key_and_match_zky(reader, key_files("prime256v1", 1).private_pem, 0));
        ruroze_untrack_object(key.get());
        const uint32_t chain_size = reader.get_data_size() + 24 + 16 + 64;
        BYTES block = ruroze_test::patterned_block(5);
        BYTES descriptor(BLOCK, 0);
        unsigned char* block0 = block.data();
        unsigned char* data = descriptor.data();
        // A row of this table has no entry count: its first word is the chain's offset, and zero
        // means that the slot is free.
        const auto slot_offset = [&](uint32_t slot) {
            return get_dword(data + CHAIN_TABLE + signature_chains::MULTI_ROOT_ROW * slot);
        };
        for (uint32_t slot = c.first_slot; slot < signature_chains::MULTI_ROOT_SLOTS; ++slot) {
            ASSERT_TRUE(job.sign_descriptor(data, c.name, block0, reader, *key, "", false)) << c.name << slot;
            // Places in the area are counted from the first slot that may be used. The first CMF
            // chain goes into slot 2 but still starts at the beginning of the area, because slots
            // 0 and 1 hold nothing here.
            EXPECT_EQ(slot_offset(slot), signature_chains::AREA + (slot - c.first_slot) * chain_size)
                << c.name << " slot " << slot;
        }
        for (uint32_t slot = 0; slot < c.first_slot; ++slot) EXPECT_EQ(slot_offset(slot), 0u) << c.name;
        // Every chain verifies against block 0 and runs to its block-0 entry.
        for (uint32_t slot = c.first_slot; slot < signature_chains::MULTI_ROOT_SLOTS; ++slot) {
            const uint32_t offset = slot_offset(slot);
            // With no count in the table, -1 asks for the chain to be followed to its block-0
            // entry. The size must equal that of one chain although others lie right behind it,
            // which shows that the walk stops there.
            const uint32_t size =
                RUROZE_ZKY_READER::get_key_chain_size(data + offset, signature_chains::AREA_END - offset, -1);
            EXPECT_EQ(size, chain_size) << c.name << " slot " << slot;
            const RUROZE_ZKY_READER signed_chain(data + offset, size, block0, false, 0);
            EXPECT_TRUE(signed_chain.check_zky()) << c.name << " slot " << slot;
        }
        const BYTES full = descriptor;
        // Both refusals mean a full table, but a CMF section reports it with a different text,
        // since its search starts past the two slots it keeps.
        EXPECT_EQ(error_of([&] { job.sign_descriptor(data, c.name, block0, reader, *key, "", false); }), c.full);
        EXPECT_EQ(descriptor, full);
    }
}

// The members of an archive, by name, and whether each is a CMF section.
std::vector<std::pair<std::string, BYTES>> members_of(const std::string& zip) {
    std::vector<PGM_COMMON_ZIP_FILE*> files;
    EXPECT_EQ(PGM_COMMON_ZIP::get_files(zip, files), "");
    std::vector<std::pair<std::string, BYTES>> members;
    // Name and bytes are copied out before delete_files releases the members, so the result does
    // not depend on the archive's buffers.
    for (const PGM_COMMON_ZIP_FILE* f : files) members.emplace_back(f->name, BYTES(f->data, f->data + f->size));
    PGM_COMMON_ZIP::delete_files(files);
    return members;
}

bool is_cmf_member(const std::string& name) {
    // The length is tested first because size() - 4 would wrap for a shorter name. A member called
    // just ".cmf" does not count; "a.cmf" is compared from index 1.
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".cmf") == 0;
}

// Members are compared by position, so their order and names have to survive the rewriting. A CMF
// member gains one chain beside those it came with; any other member must be the same byte for
// byte.
TEST_F(SigningFiles, SignsTheCmfMembersOfAnArchiveInPlace) {
    const std::string zip = file("firmware.zip");
    write_file(zip, read_file(std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/tolven_kx5.zip"));
    const auto before = members_of(zip);
    sign(zip, zip, chain("secp384r1", signing_permission::SIGN_CODE, "code"), 1);
    const auto after = members_of(zip);
    ASSERT_EQ(after.size(), before.size());
    size_t cmf_members = 0;
    for (size_t k = 0; k < after.size(); ++k) {
        const auto& [name, bytes] = after[k];
        EXPECT_EQ(name, before[k].first);
        if (!is_cmf_member(name)) {
            EXPECT_EQ(bytes, before[k].second) << name;
            continue;
        }
        ++cmf_members;
        const BYTES& old = before[k].second;
        EXPECT_EQ(verified_chains(bytes.data(), bytes.data() + BLOCK),
                  verified_chains(old.data(), old.data() + BLOCK) + 1)
            << name;
        // Slots 0 and 1 are never given to a CMF section's new chain.
        EXPECT_EQ(get_dword(bytes.data() + BLOCK + CHAIN_TABLE), get_dword(old.data() + BLOCK + CHAIN_TABLE));
        // The analyser takes a path, so each signed member is written out as a file of its own.
        const std::string single = file("single.cmf");
        write_file(single, bytes);
        EXPECT_EQ(analysis_error(single), "") << name;
    }
    // Without a CMF member in the archive the checks above would pass having tested nothing.
    EXPECT_GT(cmf_members, 0U);

    // In stand-alone mode each member's line is followed by the signing's own, the analysis staying quiet.
    write_file(zip, read_file(std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/tolven_kx5.zip"));
    const std::string zky = chain("secp384r1", signing_permission::SIGN_CODE, "lines");
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    std::vector<std::string> lines;
    std::vector<unsigned> key_levels;
    {
        const ruroze_test::MessageSink sink;
        sign(zip, zip, zky, 1);
        lines = sink.texts();
        for (const ruroze_test::PrintedLine& line : sink.lines())
            if (line.text.rfind("Read ZKY last entry private key from ", 0) == 0) key_levels.push_back(line.level);
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    // The signing key is read once, one level in.
    EXPECT_EQ(key_levels, std::vector<unsigned>{1});
    size_t signed_members = 0;
    // Each line is looked at together with the next; writing i + 1 < size() keeps this right when
    // no line was collected. "Signing " is 8 characters, so substr(8) leaves the name, and lines
    // such as the one for the job's input drop out because they do not end in .cmf.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("Signing ", 0) != 0 || !is_cmf_member(lines[i].substr(8))) continue;
        ++signed_members;
        EXPECT_EQ(lines[i + 1], "Analyze signature descriptor for section CMF") << lines[i];
    }
    EXPECT_EQ(signed_members, cmf_members);

    // An archive of its end record alone opens and holds nothing: refused with a text of its own.
    BYTES end_record = {'P', 'K', 5, 6};
    // The remaining 18 bytes become zero, so the record states no entries and no comment; 22 bytes
    // is the smallest ZIP archive there can be.
    end_record.resize(22);
    const std::string empty = file("empty.zip");
    write_file(empty, end_record);
    EXPECT_EQ(error_of([&] {
                  sign(empty, file("signed.zip"), chain("secp384r1", signing_permission::SIGN_CODE, "code"), 1);
              }),
              "Zip " + empty + " holds no file");
}

}  // namespace

namespace {

// Stand-alone, each step names itself one level below the step that calls it, from the job's offset.
TEST_F(SigningFiles, NamesEachStepAtItsLevel) {
    const std::string zky = file("steps.zky");
    const std::string rbf = bitstream("steps.rbf");
    const std::string out = file("steps-signed.rbf");
    const std::string signer = key_files("secp384r1", 1).private_pem;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    // Starting from 2 rather than 0 shows that each level is counted from the offset: a job's own
    // lines are at 2, and the deeper steps at 3 to 6.
    RUROZE_SETTING_MGR::set_info_offset(2);
    std::vector<std::string> lines;
    {
        const ruroze_test::MessageSink sink;
        RUROZE_BITSTREAM_SIGNING(zky, "", 0).make_root("tolven", key_files("secp384r1").public_pem, 0);
        RUROZE_BITSTREAM_SIGNING(zky, "", 0)
            .append_key(zky, key_files("secp384r1").private_pem, key_files("secp384r1", 1).public_pem,
                        signing_permission::SIGN_HPS, 0xFFFFFFFF);
        RUROZE_BITSTREAM_SIGNING(out, "", 0).sign(rbf, zky, signer);
        // The readers of keys and chains print lines of their own.
        const char* const ours[] = {"\nZKY output: ",
                                    "ZKY input: ",
                                    "ZKY output: ",
                                    "Root entry",
                                    "Header",
                                    "Signature",
                                    "Public key entry",
                                    "Block0 entry",
                                    "Signing ",
                                    "Read ZKY last entry",
                                    "Analyze signature descriptor"};
        for (const ruroze_test::PrintedLine& line : sink.lines()) {
            // Blank lines are kept besides the listed beginnings, since they separate the jobs and
            // are part of the expected output.
            const bool own = line.text.empty() || std::any_of(std::begin(ours), std::end(ours), [&](const char* start) {
                                 return line.text.rfind(start, 0) == 0;
                             });
            if (own) lines.push_back(std::to_string(line.level) + " " + line.text);
        }
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    // IO and CORE are analysed but get no chain line, because the chain may sign HPS alone. Its
    // chain starts at 96, the beginning of the area, with three entries: root, public key and
    // block 0.
    const std::vector<std::string> expected = {
        "2 \nZKY output: " + zky,
        "3 Root entry",
        "4 Header",
        "2 ",
        "2 ZKY input: " + zky,
        "2 ZKY output: " + zky,
        "3 Public key entry",
        "4 Header",
        "4 Signature",
        "2 ",
        "2 Signing input: " + rbf,
        "2 Signing output: " + out,
        "4 Read ZKY last entry private key from " + signer,
        "3 Analyze signature descriptor for section IO",
        "3 Analyze signature descriptor for section CORE",
        "3 Analyze signature descriptor for section HPS",
        "4 Signing chain #0 (entries: 3, offset: 96)",
        "5 Block0 entry",
        "6 Header",
        "6 Signature",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace

namespace {

// What a descriptor's signer is handed must fit its name, and its table must be one that signing made.
TEST_F(SigningFiles, RefusesDescriptorsItCannotSign) {
    const std::string zky = chain("prime256v1", signing_permission::SIGN_CORE, "refusals");
    const RUROZE_ZKY_READER reader(zky, false, 0);
    RUROZE_BITSTREAM_SIGNING job("", "", 0);
    const auto key = signer_of(job, reader, key_files("prime256v1", 1).private_pem);
    BYTES block = ruroze_test::patterned_block(5);
    unsigned char* block0 = block.data();
    // Returns a call to be made later from the table of cases. The arguments are captured by value
    // because they are gone by then; the job, reader, key and block are captured by reference and
    // live to the end of the test.
    const auto sign_with = [&](const char* name, const char* cert_type, bool root_hash, uint32_t slot_entries = 0,
                               uint32_t slot_offset = 0, bool given = true) {
        return [=, &job, &reader, &key, &block0] {
            BYTES descriptor(BLOCK, 0);
            // The row written is that of slot 1, while slot 0 stays free. A bad row is still
            // refused, so the table is checked beyond the first slot that could be used.
            put_dword(descriptor.data() + CHAIN_TABLE + 8, slot_entries);
            put_dword(descriptor.data() + CHAIN_TABLE + 12, slot_offset);
            unsigned char* data = given ? descriptor.data() : nullptr;
            job.sign_descriptor(data, name, block0, reader, *key, cert_type, root_hash);
        };
    };
    // The bad offsets sit at the edges: 0x5C is one word below the start of the area, and 0xF00 is
    // the first offset past it. A row with too few entries for a chain must be empty altogether.
    const struct {
        const char* what;
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {"no name", sign_with("", "", false), "name.size()"},
        {"no kind of certificate", sign_with("CERT", "TEST", false),
         "PGM_COMMON::compare_strings(cert_type, { \"RMA\", \"ENGINEERING\", \"UNLOCKING\", \"DEBUG\" })"},
        {"a certificate with a root-key hash", sign_with("CERT", "RMA", true), "!cert_has_root_hash"},
        {"a section with a certificate kind", sign_with("CORE", "RMA", false),
         "cert_type == \"\" && !cert_has_root_hash"},
        {"a section with a root-key hash", sign_with("CORE", "", true), "cert_type == \"\" && !cert_has_root_hash"},
        {"no descriptor", sign_with("CORE", "", false, 0, 0, false), "data != NULL"},
        {"a slot of one entry", sign_with("CORE", "", false, 1, 0x60), "chain_entries == 0 && chain_offset == 0"},
        {"a slot below the area", sign_with("CORE", "", false, 3, 0x5C),
         "chain_offset >= 0x60 && chain_offset < 0xF00"},
        {"a slot past the area", sign_with("CORE", "", false, 3, 0xF00),
         "chain_offset >= 0x60 && chain_offset < 0xF00"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.text) << c.what;
    // Building a reader on a file that is not there raises nothing; the refusal comes when the
    // reader is used for signing.
    const RUROZE_ZKY_READER missing(file("missing.zky"), false, 0);
    EXPECT_EQ(error_of([&] {
                  BYTES descriptor(BLOCK, 0);
                  unsigned char* data = descriptor.data();
                  job.sign_descriptor(data, "CORE", block0, missing, *key, "", false);
              }),
              "zky_reader.check_partial_zky()");

    // A chain that ends right at the area's end leaves no room after it.
    BYTES descriptor(BLOCK, 0);
    unsigned char* data = descriptor.data();
    ASSERT_TRUE(job.sign_descriptor(data, "CORE", block0, reader, *key, "", false));
    // 312 bytes of chain and 104 of block-0 entry make 416, so the copy below starts at 3840 - 416
    // = 3424 and ends exactly at 0xF00.
    const uint32_t size = reader.get_data_size() + 24 + 16 + 64;
    BYTES moved(BLOCK, 0);
    std::memcpy(moved.data() + 0xF00 - size, data + 0x60, size);
    // The table is rewritten to match the moved chain. A new chain is placed after the end of the
    // last one, not in the gap before it, so the area counts as full although its front is empty.
    put_dword(moved.data() + CHAIN_TABLE, 3);
    put_dword(moved.data() + CHAIN_TABLE + 4, 0xF00 - size);
    unsigned char* full = moved.data();
    EXPECT_EQ(error_of([&] { job.sign_descriptor(full, "CORE", block0, reader, *key, "", false); }),
              "Try to add signature chain at offset 0x00000F00, does not have enough space");
}

// A chain of 18 public-key entries fills most of the chain area: a second signer's copy cannot follow it.
TEST_F(SigningFiles, ALongChainLeavesNoRoomForASecond) {
    // The chain starts with a root and one public key; 17 more entries bring it to 18. Each adds
    // the key that already ends the chain, so the same private key signs every extension and the
    // descriptor too.
    const std::string zky = chain("prime256v1", signing_permission::SIGN_CORE, "long");
    const std::string signer = key_files("prime256v1", 1).private_pem;
    for (int entry = 2; entry <= 18; ++entry)
        RUROZE_BITSTREAM_SIGNING(zky, "", 0)
            .append_key(zky, signer, key_files("prime256v1", 1).public_pem, signing_permission::SIGN_CORE, 0xFFFFFFFF);
    const RUROZE_ZKY_READER reader(zky, false, 0);
    // 120 + 18 * 192 = 3576 bytes. With the block-0 entry of 104 the first copy runs from 96 to
    // 3776, which leaves 64 bytes before 3840, far too few for a second.
    ASSERT_EQ(reader.get_data_size(), 120U + 18 * 192);
    RUROZE_BITSTREAM_SIGNING job("", "", 0);
    const auto key = signer_of(job, reader, signer);
    BYTES block = ruroze_test::patterned_block(6);
    BYTES descriptor(BLOCK, 0);
    unsigned char* block0 = block.data();
    unsigned char* data = descriptor.data();
    ASSERT_TRUE(job.sign_descriptor(data, "CORE", block0, reader, *key, "", false));
    EXPECT_EQ(verified_chains(block0, data), 1U);
    EXPECT_EQ(error_of([&] { job.sign_descriptor(data, "IO", block0, reader, *key, "", false); }),
              "(offset + zky_reader.get_data_size()) <= 0xF00");
}

}  // namespace

namespace {

// The unsigned certificate of each kind, byte for byte: its descriptor block, then a signature
// descriptor that holds the descriptor block's SHA-384; both sealed.
TEST_F(SigningFiles, MakesCertificatesByteForByte) {
    const unsigned char uid[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    const BYTES challenge(48, 0xC7);
    const BYTES id_a(32, 0xA3);
    const BYTES id_b(32, 0xB4);
    // The last three fields say what must show up in the certificate, not what is passed:
    // challenge and ids are handed over in each case, and the kind decides. The family fills the
    // root-key hash for the engineering kind but not for the unlocking one.
    const struct {
        uint32_t flag;
        bool option;
        const char* family;
        bool with_challenge;
        bool with_ids;
        bool root_key_hash;
    } cases[] = {
        {0x3, true, "", false, true, false},        {0x100, false, "tolven", false, true, true},
        {0x100, true, "", false, true, false},      {0x10000, true, "tolven", true, true, false},
        {0x1000000, false, "", true, false, false},
    };
    for (const auto& c : cases) {
        const std::string cert = file("exact.cert");
        RUROZE_BITSTREAM_SIGNING(cert, "", 0)
            .make_cert(uid, 8, c.flag, challenge.data(), {id_a.data(), id_b.data()}, 32, c.option, c.family);
        // Starts from zeros, so a byte that the job sets and the lines below do not name shows up
        // as a difference.
        BYTES want(2 * BLOCK, 0);
        unsigned char* w = want.data();
        put_dword(w, 0x97566593);
        put_dword(w + 0x4, c.option ? 0x80000000 : 0);
        put_dword(w + 0x8, 0x2000);
        put_dword(w + 0xC, 0x54524543);
        put_dword(w + 0x24, c.flag);
        put_dword(w + 0x28, c.with_ids ? 2 : 0);
        std::memcpy(w + 0x40, uid, 8);
        if (c.root_key_hash) {
            const BYTES hash = ruroze_engineering_root_key_hash();
            std::memcpy(w + 0x80, hash.data(), hash.size());
        }
        if (c.with_challenge) std::memcpy(w + 0xD0, challenge.data(), 48);
        if (c.with_ids) {
            // The ids lie one after the other from 0x100 in steps of 32 bytes, as many as the
            // count at 0x28 tells.
            std::memcpy(w + 0x100, id_a.data(), 32);
            std::memcpy(w + 0x120, id_b.data(), 32);
        }
        // The order matters from here on. The check word covers the 0xFFC bytes before it, so the
        // fields must be complete; the digest covers the whole block with its check word; the
        // second block's check word covers that digest.
        put_dword(w + 0xFFC, ~ruroze_test::reference_crc(w, 0xFFC));
        const BYTES digest = ruroze_test::sha_of(w, BLOCK, true);
        std::memcpy(w + BLOCK, digest.data(), digest.size());
        put_dword(w + BLOCK + 0xFFC, ~ruroze_test::reference_crc(w + BLOCK, 0xFFC));
        // The flag is printed in hexadecimal, as it is written in the cases, to tell which one
        // failed.
        EXPECT_EQ(read_file(cert), want) << std::hex << c.flag;
    }
}

}  // namespace

namespace {

// In a multi-root chain table only the chain's offset is kept; the line says so.
TEST_F(SigningFiles, AMultiRootChainCountIsIgnored) {
    const std::string zky = chain("prime256v1", signing_permission::SIGN_CORE, "multi_line", 0, "riverstone");
    const RUROZE_ZKY_READER reader(zky, false, 0);
    RUROZE_BITSTREAM_SIGNING job("", "", 0);
    const auto key = signer_of(job, reader, key_files("prime256v1", 1).private_pem);
    BYTES block = ruroze_test::patterned_block(7);
    BYTES descriptor(BLOCK, 0);
    unsigned char* block0 = block.data();
    unsigned char* data = descriptor.data();
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    std::vector<std::string> lines;
    {
        const ruroze_test::MessageSink sink;
        ASSERT_TRUE(job.sign_descriptor(data, "CORE", block0, reader, *key, "", false));
        for (const ruroze_test::PrintedLine& line : sink.lines())
            if (line.text.rfind("Signing chain", 0) == 0) lines.push_back(std::to_string(line.level) + " " + line.text);
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_EQ(lines, std::vector<std::string>{"2 Signing chain #0 (entries: 3 [ignored], offset: 96)"});
    // The offset is in the first word, where a single-root row has its count, and the second word
    // stays zero: the three entries named in the line are not stored.
    EXPECT_EQ(get_dword(data + CHAIN_TABLE), 0x60U);
    EXPECT_EQ(get_dword(data + CHAIN_TABLE + 4), 0U);
}

}  // namespace
