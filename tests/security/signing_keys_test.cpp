#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/keys/zky_format.h"
#include "pgm/ruroze/keys/zky_reader.h"
#include "security/signing_fixture.h"
#include "support/allocations.h"

using ruroze_test::BYTES;
using ruroze_test::error_of;
using ruroze_test::key_files;
using ruroze_test::read_file;
using ruroze_test::run_openssl;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class SigningKeys : public ruroze_test::SigningTest {};

mode_t mode_of(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

std::string text_of(const std::string& path) {
    const BYTES bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

TEST_F(SigningKeys, TakesThePassPhraseFromTheFirstLineOnly) {
    const struct {
        const char* text;
        const char* pass_phrase;  // null: none
    } cases[] = {
        {"Pass phrase: river-stone\nsecond", "river-stone"},
        {"Pass phrase: ab", "ab"},
        {"Pass phrase: crlf\r\n", "crlf\r"},
        {"Pass phrase: ", nullptr},
        {"Pass phrase:tight", nullptr},
        {"\nPass phrase: later", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const RUROZE_BITSTREAM_SIGNING job(file("out.pem"), pass_phrase_file(c.text), 0);
        if (c.pass_phrase == nullptr)
            EXPECT_EQ(job.pass_phrase(), nullptr) << c.text;
        else
            EXPECT_STREQ(job.pass_phrase(), c.pass_phrase) << c.text;
    }
    // Stand-alone, a pass phrase of fewer than four characters is taken with a warning.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    for (const char* text : {"Pass phrase: abc", "Pass phrase: abcd"}) {
        const ruroze_test::MessageSink sink;
        const RUROZE_BITSTREAM_SIGNING job(file("out.pem"), pass_phrase_file(text), 0);
        const std::vector<std::string> expected =
            std::string(text).size() == 16
                ? std::vector<
                      std::string>{"PEM pass phrase length is less than 4 characters, which might cause problem"}
                : std::vector<std::string>{};
        EXPECT_EQ(sink.warnings(), expected) << text;
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
}

TEST_F(SigningKeys, WritesKeyFilesThatOpensslReads) {
    for (const char* curve : {"prime256v1", "secp384r1", "brainpoolP384r1"}) {
        const std::string plain = file(std::string(curve) + "_plain.pem");
        const std::string locked = file(std::string(curve) + "_locked.pem");
        const std::string pub = file(std::string(curve) + "_public.pem");
        RUROZE_BITSTREAM_SIGNING(plain, "", 0).make_private_pem(curve);
        RUROZE_BITSTREAM_SIGNING(locked, pass_phrase_file("Pass phrase: kettle-42\n"), 0).make_private_pem(curve);
        RUROZE_BITSTREAM_SIGNING(pub, pass_phrase_file("Pass phrase: kettle-42\n"), 0).make_public_pem(locked);

        EXPECT_TRUE(run_openssl("ec -noout -in '" + plain + "'")) << curve;
        EXPECT_TRUE(run_openssl("ec -noout -passin pass:kettle-42 -in '" + locked + "'")) << curve;
        EXPECT_FALSE(run_openssl("ec -noout -passin pass:wrong-one -in '" + locked + "'")) << curve;
        EXPECT_TRUE(run_openssl("ec -noout -pubin -in '" + pub + "'")) << curve;
        EXPECT_THAT(text_of(plain), StartsWith("-----BEGIN EC PARAMETERS-----"));
        EXPECT_THAT(text_of(locked), HasSubstr("DEK-Info: AES-256-CBC"));
        EXPECT_EQ(mode_of(plain), 0600U);
        EXPECT_EQ(mode_of(locked), 0600U);

        const RUROZE_PRIVATE_SIGNING_KEY key(locked, "kettle-42", 0);
        const RUROZE_PUBLIC_SIGNING_KEY public_key(pub, 0);
        EXPECT_EQ(error_of([&] { key.match_key(public_key, 0, ""); }), "");
        EXPECT_EQ(key.get_byte_size(), std::string(curve) == "prime256v1" ? 32U : 48U);
    }
}

TEST_F(SigningKeys, RefusesToWriteAKeyItCannotProtect) {
    const std::string pem = file("key.pem");
    const std::string missing = file("no-such-pass.txt");
    const std::string folder_of_pass_phrase = file("pass-folder");
    std::filesystem::create_directory(folder_of_pass_phrase);
    for (const std::string& unreadable : {missing, folder_of_pass_phrase})
        EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_SIGNING(pem, unreadable, 0).make_private_pem("secp384r1"); }),
                  "Fail to read " + unreadable);
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_SIGNING(pem, "", 0).make_private_pem("SECP384R1"); }),
              "Curve SECP384R1 is not supported");
    EXPECT_TRUE(read_file(pem).empty());
    const std::string blocked = file("plain-file") + "/key.pem";
    ruroze_test::write_file(file("plain-file"), {1});
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_SIGNING(blocked, "", 0).make_private_pem("prime256v1"); }),
              "Fail to open file " + blocked + " for BIO write");
    // A folder given as the key file is refused and left as it was.
    const std::string taken = file("taken");
    std::filesystem::create_directory(taken);
    const mode_t before = mode_of(taken);
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_SIGNING(taken, "", 0).make_private_pem("prime256v1"); }),
              "Fail to open file " + taken + " for BIO write");
    EXPECT_EQ(mode_of(taken), before);
    EXPECT_EQ(
        error_of([&] { RUROZE_BITSTREAM_SIGNING(taken, "", 0).make_public_pem(key_files("prime256v1").private_pem); }),
        "Fail to open file " + taken + " for BIO write");
}

// A pass phrase and the text of a private key file leave no copy behind in memory that is given back.
TEST_F(SigningKeys, LeaveNoKeyTextInFreedMemory) {
    if (!ruroze_test::FREED_MEMORY_WATCHED) GTEST_SKIP() << "freed memory is not watched under the sanitizers";
    const std::string phrase = "a pass phrase long enough to be found";
    const std::string pass = pass_phrase_file("Pass phrase: " + phrase + "\n");
    const std::string pem = file("plain.pem");
    RUROZE_BITSTREAM_SIGNING(pem, "", 0).make_private_pem("secp384r1");
    const std::string text = text_of(pem);
    const std::string begin = "-----BEGIN EC PRIVATE KEY-----\n";
    const std::string body_line = text.substr(text.find(begin) + begin.size(), 64);
    const struct {
        const char* what;
        std::string secret;
        std::function<void()> use;
    } cases[] = {
        {"pass phrase", phrase, [&] { const RUROZE_BITSTREAM_SIGNING job(file("out.pem"), pass, 0); }},
        {"private key", body_line, [&] { const RUROZE_PRIVATE_SIGNING_KEY key(pem, nullptr, 0); }},
    };
    for (const auto& c : cases) {
        const ruroze_test::FreedMemoryWatch watch(c.secret);
        c.use();
        EXPECT_EQ(watch.blocks_holding_text(), 0u) << c.what;
    }
}

TEST_F(SigningKeys, FuseDataIsTheDigestOfTheRootKey) {
    for (const char* curve : {"prime256v1", "secp384r1"}) {
        const std::string zky = chain(curve, 0x2, curve);
        const std::string text = file(std::string(curve) + ".txt");
        unsigned char* fuse = nullptr;
        uint32_t size = 0;
        RUROZE_BITSTREAM_SIGNING(text, "", 0).fuse_info(zky, &fuse, &size);
        const std::unique_ptr<unsigned char[]> owned(fuse);

        const RUROZE_PUBLIC_SIGNING_KEY root(key_files(curve).public_pem, 0);
        const std::string xy = file("xy.bin");
        const std::string digest = file("digest.bin");
        ruroze_test::write_file(xy, BYTES(root.get_x(), root.get_x() + 2 * root.get_byte_size()));
        const char* sha = root.get_byte_size() == 32 ? "-sha256" : "-sha384";
        ASSERT_TRUE(run_openssl(std::string("dgst ") + sha + " -binary -out '" + digest + "' '" + xy + "'"));
        EXPECT_EQ(BYTES(fuse, fuse + size), read_file(digest)) << curve;

        const RUROZE_ZKY_READER reader(zky, false, 0);
        EXPECT_THAT(text_of(text), EndsWith("\nFuse: " + reader.get_info()->public_key_hash));
        EXPECT_THAT(text_of(text), HasSubstr("# ZKY input: " + zky + "\n"));
    }
    unsigned char* fuse = nullptr;
    uint32_t size = 7;
    RUROZE_BITSTREAM_SIGNING("", "", 0).fuse_info(file("missing.zky"), &fuse, &size);
    EXPECT_EQ(fuse, nullptr);
    EXPECT_EQ(size, 0U);
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_SIGNING("", "", 0).fuse_info(file("missing.zky"), &fuse, nullptr); }),
              "size");
    const std::string zky = chain("prime256v1", 2, "f");
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_SIGNING("", "", 0).fuse_info(zky, nullptr, &size); }), "size == NULL");
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_SIGNING("", "", 0).fuse_info(zky, &fuse, nullptr); }), "size != NULL");
    unsigned char given = 0;
    fuse = &given;
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_SIGNING("", "", 0).fuse_info(zky, &fuse, &size); }), "(* fuse) == NULL");
    EXPECT_EQ(fuse, &given);
    // Without a place for the data, only the text file is written; it cannot be written over a folder.
    const std::string text = file("only.txt");
    RUROZE_BITSTREAM_SIGNING(text, "", 0).fuse_info(zky, nullptr, nullptr);
    EXPECT_THAT(text_of(text),
                StartsWith("#################################################\n#\n# This is ZKY root key\n"));
    const std::string folder = file("fuse-folder");
    std::filesystem::create_directory(folder);
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_SIGNING(folder, "", 0).fuse_info(zky, nullptr, nullptr); }),
              "Fail to open " + folder + " for writing");
}

TEST_F(SigningKeys, BuildsChainsThatTheReaderAccepts) {
    const std::string zky = chain("secp384r1", 0x6, "single");
    EXPECT_EQ(read_file(zky).size(), 152U + 256U);
    const RUROZE_ZKY_READER reader(zky, false, 0);
    ASSERT_TRUE(reader.check_partial_zky());
    EXPECT_EQ(reader.get_info()->entries, 2U);
    EXPECT_EQ(reader.get_info()->permission, 0x6U);

    // Multi-root: a second root key, then a public key signed by the selected root.
    const std::string multi = file("multi.zky");
    RUROZE_BITSTREAM_SIGNING(multi, "", 0).make_root("riverstone", key_files("prime256v1").public_pem, 0);
    // Stand-alone, the new root key's file is named one level below the job's own lines.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_info_offset(2);
    std::vector<std::string> read_lines;
    {
        const ruroze_test::MessageSink sink;
        RUROZE_BITSTREAM_SIGNING(multi, "", 0).append_root(multi, key_files("prime256v1", 1).public_pem, 1);
        for (const ruroze_test::PrintedLine& line : sink.lines())
            if (line.text == "Read PEM file: " + key_files("prime256v1", 1).public_pem)
                read_lines.push_back(std::to_string(line.level));
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_EQ(read_lines, std::vector<std::string>{"3"});
    const BYTES two_roots = read_file(multi);
    ASSERT_EQ(two_roots.size(), 208U);
    EXPECT_EQ(get_dword(two_roots.data() + 28), 88U);
    RUROZE_BITSTREAM_SIGNING(multi, "", 0)
        .append_key(multi, key_files("prime256v1", 1).private_pem, key_files("prime256v1", 2).public_pem, 0x2, 63);
    const RUROZE_ZKY_READER multi_reader(multi, false, 0);
    ASSERT_TRUE(multi_reader.check_partial_zky());
    EXPECT_TRUE(multi_reader.get_info()->multi_root);
    EXPECT_EQ(multi_reader.get_info()->entries, 2U);
}

TEST_F(SigningKeys, RefusesBadChainsAndKeepsTheOldFile) {
    const std::string zky = chain("secp384r1", 0x2, "base");
    const BYTES before = read_file(zky);
    const std::string root = key_files("secp384r1").private_pem;
    const std::string signer = key_files("secp384r1", 1).private_pem;
    const std::string next = key_files("secp384r1", 2).public_pem;
    // Multi-root chains: one root key alone, and one root key with a public key after it.
    const std::string one_root = file("one_root.zky");
    RUROZE_BITSTREAM_SIGNING(one_root, "", 0).make_root("riverstone", key_files("prime256v1").public_pem, 0);
    const std::string with_key = chain("prime256v1", 0x2, "with_key", 0, "riverstone");
    const std::string second_root = key_files("prime256v1", 1).public_pem;
    const struct {
        const char* what;
        std::function<void(RUROZE_BITSTREAM_SIGNING&)> call;
        std::string text;
    } cases[] = {
        {"code sign with others", [&](auto& job) { job.append_key(zky, signer, next, 0xFFFFFFFF, 0xFFFFFFFF); },
         "The specified permission 0xFFFFFFFF is not valid, code sign bit cannot be set with other permission bits"},
        {"no permission left", [&](auto& job) { job.append_key(zky, signer, next, 1, 0xFFFFFFFF); },
         "The specified permission results chain permission value of 0. This is invalid to sign any data"},
        {"cancel ID", [&](auto& job) { job.append_key(zky, signer, next, 2, 64); },
         "Cancel ID can only be -1 or 0 - 63, but found 0x00000040"},
        {"other curve", [&](auto& job) { job.append_key(zky, signer, key_files("prime256v1").public_pem, 2, 1); },
         "New key curve prime256v1 does not match with ZKY curve secp384r1"},
        {"not the last key", [&](auto& job) { job.append_key(zky, root, next, 2, 1); }, "does not match"},
        {"single-root append_root", [&](auto& job) { job.append_root(zky, next, 0); },
         "ZKY " + zky + " must be from multi-root signing family to support append_root operation"},
        {"root key index past the keys", [&](auto& job) { job.append_root(one_root, second_root, 2); },
         "ZKY " + one_root + " must have 3 root key to support key selection of index 2, but found 1 + 1 key"},
        {"append_root after a key entry", [&](auto& job) { job.append_root(with_key, second_root, 0); },
         "ZKY " + with_key + " must have only 1 entry to support append_root operation, but found only 2 entries"},
        {"family curve", [&](auto& job) { job.make_root("tolven", key_files("brainpoolP384r1").public_pem, 0); },
         "Family tolven does not support curve brainpoolP384r1"},
        // The family is matched as written.
        {"family in capitals", [&](auto& job) { job.make_root("TOLVEN", next, 0); },
         "Family TOLVEN does not support curve secp384r1"},
        {"root hash select", [&](auto& job) { job.make_root("tolven", next, 6); },
         "Valid root hash select is 0 - 5, but found 6"},
        {"append_root to no chain", [&](auto& job) { job.append_root(file("missing.zky"), second_root, 0); },
         "zky_reader.check_partial_zky()"},
        {"append_key to no chain", [&](auto& job) { job.append_key(file("missing.zky"), signer, next, 2, 1); },
         "zky_reader.check_partial_zky()"},
    };
    for (const auto& c : cases) {
        RUROZE_BITSTREAM_SIGNING job(zky, "", 0);
        EXPECT_THAT(error_of([&] { c.call(job); }), HasSubstr(c.text)) << c.what;
        EXPECT_EQ(read_file(zky), before) << c.what;
    }
}

// A chain fills at most the 3744 bytes of a signature descriptor's chain area: a prime256v1 chain takes
// 18 public-key entries of 192 bytes after its root entry, a secp384r1 chain 14 of 256 bytes; the next
// entry runs past the area in its signature or its header. Multi-root, 41 further root keys fit.
TEST_F(SigningKeys, ChainsEndAtTheChainAreaSize) {
    const struct {
        const char* curve;
        uint32_t entries;
        uint32_t size;
        const char* text;
    } cases[] = {
        {"prime256v1", 18, 120 + 18 * 192,
         "offset >= MIN && (offset + (0x10 + 2 * private_key.get_byte_size())) <= MAX"},
        {"secp384r1", 14, 152 + 14 * 256, "offset >= MIN && (offset + 0x18) <= MAX"},
    };
    for (const auto& c : cases) {
        // The last key signs itself again and again.
        const std::string zky = chain(c.curve, 0x2, std::string("long_") + c.curve);
        const std::string signer = key_files(c.curve, 1).private_pem;
        const std::string key = key_files(c.curve, 1).public_pem;
        for (uint32_t entry = 2; entry <= c.entries; ++entry)
            RUROZE_BITSTREAM_SIGNING(zky, "", 0).append_key(zky, signer, key, 0x2, 0xFFFFFFFF);
        EXPECT_EQ(read_file(zky).size(), c.size) << c.curve;
        EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_SIGNING(zky, "", 0).append_key(zky, signer, key, 0x2, 0xFFFFFFFF); }),
                  c.text)
            << c.curve;
        EXPECT_EQ(read_file(zky).size(), c.size) << c.curve;
    }
    const std::string multi = file("many_roots.zky");
    const std::string root = key_files("prime256v1").public_pem;
    RUROZE_BITSTREAM_SIGNING(multi, "", 0).make_root("riverstone", root, 0);
    for (int added = 0; added < 41; ++added) RUROZE_BITSTREAM_SIGNING(multi, "", 0).append_root(multi, root, 0);
    EXPECT_EQ(read_file(multi).size(), 120U + 41 * 88);
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_SIGNING(multi, "", 0).append_root(multi, root, 0); }),
              "zky_size <= 3744");
}

}  // namespace

namespace {

// Stand-alone, key-fuse data and a public key file begin with an empty line and name what they read
// one level in.
TEST_F(SigningKeys, NameWhatTheyReadOneLevelIn) {
    const std::string zky = chain("prime256v1", 0x2, "named");
    const std::string private_pem = key_files("prime256v1").private_pem;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_info_offset(2);
    std::vector<std::string> lines;
    {
        const ruroze_test::MessageSink sink;
        RUROZE_BITSTREAM_SIGNING("", "", 0).fuse_info(zky, nullptr, nullptr);
        RUROZE_BITSTREAM_SIGNING(file("named_public.pem"), "", 0).make_public_pem(private_pem);
        for (const ruroze_test::PrintedLine& line : sink.lines()) {
            if (line.text.empty() || line.text.rfind("Read ZKY ", 0) == 0 || line.text.rfind("Read PEM file: ", 0) == 0)
                lines.push_back(std::to_string(line.level) + " " + line.text);
        }
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_EQ(lines, std::vector<std::string>({"2 ", "3 Read ZKY " + zky, "2 ", "3 Read PEM file: " + private_pem}));
}

}  // namespace

namespace {

BYTES words_of(std::initializer_list<uint32_t> words) {
    BYTES bytes;
    for (const uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(word >> shift));
    return bytes;
}

// A chain's root entry, byte for byte: single-root with its root digest word over X and Y, and
// multi-root with its digest word over the root key area and a root hash select of 5.
TEST_F(SigningKeys, RootEntriesByteForByte) {
    const struct {
        const char* family;
        const char* curve;
        uint32_t select;
    } cases[] = {{"tolven", "secp384r1", 0}, {"tolven", "prime256v1", 3}, {"riverstone", "brainpoolP384r1", 5}};
    for (const auto& c : cases) {
        const std::string zky = file(std::string("root_") + c.curve + ".zky");
        const std::string pem = key_files(c.curve).public_pem;
        RUROZE_BITSTREAM_SIGNING(zky, "", 0).make_root(c.family, pem, c.select);
        const RUROZE_PUBLIC_SIGNING_KEY key(pem, 0);
        const uint32_t n = key.get_byte_size();
        const bool multi = std::string(c.family) == "riverstone";
        const BYTES xy(key.get_x(), key.get_x() + 2 * n);
        BYTES want = words_of({multi ? 0x36733624U : 0x89259036U, 56 + 2 * n, 32 + 2 * n, 0, 0, c.select});
        BYTES structure = multi ? words_of({0x40656643, 0, 0xFFFFFFFF, key.get_magic_num(), 0xFFFFFFFF, 0xFFFFFFFF})
                                : words_of({0x58700660, n, n, key.get_magic_num(), 0xFFFFFFFF, 0xFFFFFFFF});
        structure.insert(structure.end(), xy.begin(), xy.end());
        const BYTES digest = multi ? ruroze_test::sha_of(structure.data(), structure.size(), true)
                                   : ruroze_test::sha_of(xy.data(), xy.size(), n == 48);
        want.insert(want.end(), digest.begin(), digest.begin() + 4);
        const BYTES selection = words_of({0});
        want.insert(want.end(), selection.begin(), selection.end());
        want.insert(want.end(), structure.begin(), structure.end());
        EXPECT_EQ(read_file(zky), want) << c.curve;

        // A public-key entry after it: header, key structure, then the signature structure's head; the
        // signature itself is checked by the reader.
        const std::string next = key_files(c.curve, 1).public_pem;
        RUROZE_BITSTREAM_SIGNING(zky, "", 0).append_key(zky, key_files(c.curve).private_pem, next, 0x6, 7);
        const RUROZE_PUBLIC_SIGNING_KEY added(next, 0);
        BYTES entry = words_of({0x92540917, 24 + 24 + 2 * n + 16 + 2 * n, 24 + 2 * n, 16 + 2 * n, 0, 0});
        const BYTES key_words = multi ? words_of({0x40656643, 0, 0, added.get_magic_num(), 0x6, 7})
                                      : words_of({0x58700660, n, n, added.get_magic_num(), 0x6, 7});
        entry.insert(entry.end(), key_words.begin(), key_words.end());
        entry.insert(entry.end(), added.get_x(), added.get_x() + 2 * n);
        const BYTES signature =
            words_of({0x74881520, multi ? 0 : n, multi ? 0 : n, n == 32 ? 0x00113305U : 0x30548820U});
        entry.insert(entry.end(), signature.begin(), signature.end());
        const BYTES chain_bytes = read_file(zky);
        ASSERT_EQ(chain_bytes.size(), want.size() + entry.size() + 2 * n) << c.curve;
        EXPECT_EQ(BYTES(chain_bytes.begin() + static_cast<std::ptrdiff_t>(want.size()),
                        chain_bytes.end() - static_cast<std::ptrdiff_t>(2 * n)),
                  entry)
            << c.curve;
        const RUROZE_ZKY_READER reader(zky, false, 0);
        EXPECT_TRUE(reader.check_partial_zky()) << c.curve;
    }
}

}  // namespace
