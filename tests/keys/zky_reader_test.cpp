/*
 * Builds signed key chains in memory, hands them to the chain reader either as a file or as bytes
 * with a block0, and checks what the reader holds, prints or refuses. The keys live in static
 * pointers shared by the tests, while each test has its own block, folder and file counter.
 * Damaged chains start as copies of good ones; helpers overwrite single words and, where needed,
 * redo the stored root hash so that a later check is the one that fails. Message tests need the
 * settings made and the sink constructed before the reader, because the constructor does the whole
 * walk. The exact failure texts expected here also fix the order in which the reader makes its
 * checks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/settings_fixture.h"
#include "keys/key_fixture.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/keys/zky_reader.h"
#include "support/support.h"

using ruroze_test::BYTES;
using ruroze_test::CHAIN_BUILDER;
using ruroze_test::error_of;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The caller must leave at least four bytes after `offset`; nothing here checks the range or grows
// the vector.
void set_word(BYTES& bytes, size_t offset, uint32_t value) {
    put_dword(bytes.data() + offset, value);
}

// The reader takes a 32-bit size, so the narrowing is made explicit in one place; the largest
// buffers used here are a few thousand bytes.
uint32_t size_of(const BYTES& bytes) {
    return static_cast<uint32_t>(bytes.size());
}

// Puts the root public key hash word of a multi-root chain right again over the first `size` bytes
// of its root key area.
void rehash_root_area(BYTES& chain, size_t size) {
    // The area starts at byte 32: a 24-byte entry header, then the hash word at 24 and the
    // selection word at 28. Those two words lie outside the hashed bytes, so changing the
    // selection never calls for a new hash. The chain must hold at least 32 + `size` bytes.
    const BYTES area(chain.begin() + 32, chain.begin() + 32 + static_cast<std::ptrdiff_t>(size));
    // Only the first four digest bytes are stored. The digest id is fixed here, whatever curves
    // the root keys are on, which suits multi-root chains; a single-root chain hashes just its X
    // and Y and is redone by hand in the rows that need it.
    set_word(chain, 24, get_dword(ruroze_test::digest_of(area, 0x30548820).data()));
}

using DAMAGE = std::function<void(BYTES&)>;

// Writes each (offset, word); a multi-root chain's hash word is then put right again over that many
// bytes of its root key area.
DAMAGE words(std::vector<std::pair<size_t, uint32_t>> changes, size_t rehashed_area = 0) {
    // The closure owns its list of changes, so a table row can keep it after the braced arguments
    // are gone. A `rehashed_area` of 0 means that the hash word stays as it was, which fits faults
    // outside the hashed bytes or found before the hash is compared.
    return [changes = std::move(changes), rehashed_area](BYTES& c) {
        for (const auto& [at, value] : changes) set_word(c, at, value);
        // The hash has to come after all the writes, since it must cover the changed words.
        if (rehashed_area != 0) rehash_root_area(c, rehashed_area);
    };
}

// Chain keys, read once: roots and signers on each curve.
class ZkyReader : public FreshSettings {
protected:
    // Runs once before the first test of the suite. release() hands ownership to the static
    // pointers, so the keys outlive the unique owners and must be deleted in TearDownTestSuite.
    // The second argument picks a further key on the same curve, giving chains a signer and a
    // successor that differ.
    static void SetUpTestSuite() {
        p384 = ruroze_test::private_key("secp384r1").release();
        p384_b = ruroze_test::private_key("secp384r1", 1).release();
        p384_c = ruroze_test::private_key("secp384r1", 2).release();
        p256 = ruroze_test::private_key("prime256v1").release();
        brainpool = ruroze_test::private_key("brainpoolP384r1").release();
        brainpool_b = ruroze_test::private_key("brainpoolP384r1", 1).release();
    }
    // Emptied as well, so that a repeated run whose set-up fails deletes no key twice.
    static void TearDownTestSuite() {
        // The loop goes over the addresses of the pointers, not their values, so that each static
        // can be reset after its key is deleted.
        for (auto** key : {&p384, &p384_b, &p384_c, &p256, &brainpool, &brainpool_b}) {
            delete *key;
            *key = nullptr;
        }
    }

    // The counter rises before use, so the first file of a test is chain1.zky and several chains
    // in one test never overwrite each other. The path stays usable only as long as the fixture's
    // folder exists.
    std::string write_chain(const BYTES& bytes) {
        const std::string path = folder.file("chain" + std::to_string(++files) + ".zky");
        ruroze_test::write_file(path, bytes);
        return path;
    }

    // A single-root chain of secp384r1 keys: root, one public key, block0.
    BYTES signed_chain() const {
        // The first argument of public_key() signs and the second is the key being added, so each
        // signer must be the key added just before. Sizes for 48-byte coordinates: root 24 + 8 +
        // 24 + 96 = 152, public key 24 + 120 + 112 = 256, block0 24 + 112 = 136, together 544
        // bytes.
        return CHAIN_BUILDER(*p384).public_key(*p384, *p384_b).block0(*p384_b, block).bytes();
    }

    // Owned by the suite, not by a test: the tests borrow these keys and must neither delete nor
    // replace them. They are null until SetUpTestSuite has run, so they may be read only inside a
    // test body.
    static RUROZE_PRIVATE_SIGNING_KEY* p384;
    static RUROZE_PRIVATE_SIGNING_KEY* p384_b;
    static RUROZE_PRIVATE_SIGNING_KEY* p384_c;
    static RUROZE_PRIVATE_SIGNING_KEY* p256;
    static RUROZE_PRIVATE_SIGNING_KEY* brainpool;
    static RUROZE_PRIVATE_SIGNING_KEY* brainpool_b;
    // Signed by the block0 entries; a reader given data must get the same bytes back, or the last
    // signature fails. It is const so that a test that needs another block has to change a copy.
    const BYTES block = ruroze_test::patterned_block(3);
    ruroze_test::TempDir folder;
    int files = 0;
};

RUROZE_PRIVATE_SIGNING_KEY* ZkyReader::p384 = nullptr;
RUROZE_PRIVATE_SIGNING_KEY* ZkyReader::p384_b = nullptr;
RUROZE_PRIVATE_SIGNING_KEY* ZkyReader::p384_c = nullptr;
RUROZE_PRIVATE_SIGNING_KEY* ZkyReader::p256 = nullptr;
RUROZE_PRIVATE_SIGNING_KEY* ZkyReader::brainpool = nullptr;
RUROZE_PRIVATE_SIGNING_KEY* ZkyReader::brainpool_b = nullptr;

// Three ways to be unusable: 0 is empty, 100 is not a multiple of 8, and 3752 is a multiple of 8
// but 8 bytes above the 3744 limit. Such files are passed over without an exception or a message.
// check_zky() is true here although nothing was read, so a true result alone does not tell a
// verified chain from an unusable file; the entry count of 0 does.
TEST_F(ZkyReader, HoldsNoKeyForFilesOfUnusableSize) {
    ruroze_test::MessageSink sink;
    for (const size_t size : {0, 100, 3752}) {
        const RUROZE_ZKY_READER reader(write_chain(BYTES(size, 0x5A)), true, 0);
        EXPECT_FALSE(reader.check_partial_zky()) << size;
        EXPECT_TRUE(reader.check_zky()) << size;
        EXPECT_EQ(reader.get_info()->entries, 0U) << size;
    }
    const RUROZE_ZKY_READER missing(folder.file("missing.zky"), true, 0);
    EXPECT_FALSE(missing.check_partial_zky());
    EXPECT_EQ(missing.get_data(), nullptr);
    EXPECT_THAT(sink.lines(), IsEmpty());
}

TEST_F(ZkyReader, ReadsRootOnlyFilesOnBothCurves) {
    // Sizes are 24 header + 8 + 24 key head + two coordinates: 56 + 96 = 152 and 56 + 64 = 120.
    // `groups` is the digest length in 4-byte words, 48 / 4 = 12 and 32 / 4 = 8.
    const struct {
        RUROZE_PRIVATE_SIGNING_KEY* root;
        size_t size, groups;
    } cases[] = {{p384, 152, 12}, {p256, 120, 8}};
    for (const auto& c : cases) {
        const BYTES chain = CHAIN_BUILDER(*c.root).bytes();
        ASSERT_EQ(chain.size(), c.size);
        const RUROZE_ZKY_READER reader(write_chain(chain), false, 0);
        ASSERT_TRUE(reader.check_partial_zky());
        // A chain without a block0 entry leaves its last key unused, so the file counts as partial
        // and not as complete.
        EXPECT_FALSE(reader.check_zky());
        const ZKY_INFO& info = *reader.get_info();
        EXPECT_EQ(info.entries, 1U);
        EXPECT_EQ(info.permission, 0xFFFFFFFFU);
        // The root adds its cancel ID to the list even when it is the unset value 0xFFFFFFFF, but
        // the text leaves unset IDs out, hence one element beside an empty string.
        EXPECT_THAT(info.cancel_ids, ElementsAre(0xFFFFFFFFU));
        EXPECT_EQ(info.cancel_id_string, "");
        EXPECT_FALSE(info.multi_root);
        EXPECT_EQ(info.curve_size, c.root->get_byte_size());
        EXPECT_EQ(reader.get_data_size(), c.size);
        EXPECT_EQ(error_of([&] { c.root->match_key(*reader.get_public_key(), 0, ""); }), "");

        // The fuse text: the digest of X||Y in little-endian words.
        const BYTES xy(c.root->get_x(), c.root->get_x() + 2 * c.root->get_byte_size());
        const BYTES sha = ruroze_test::digest_of(xy, c.root->get_hash_magic_num());
        char first[9];
        snprintf(first, sizeof first, "%08X", get_dword(sha.data()));
        // Each word takes eight digits and a blank, with no blank after the last: 12 * 9 - 1 = 107
        // characters, or 8 * 9 - 1 = 71.
        EXPECT_EQ(info.public_key_hash.size(), c.groups * 9 - 1);
        EXPECT_EQ(info.public_key_hash.substr(0, 8), first);
        EXPECT_EQ(info.root_public_key_hash, get_dword(sha.data()));
    }
}

// What reading a file says in stand-alone mode, line by line with its indentation.
TEST_F(ZkyReader, TellsWhatItReadsInStandAloneMode) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    const std::string path = write_chain(CHAIN_BUILDER(*p384).bytes());
    // The sink must stand before the reader is built, since all the lines come out of the
    // constructor.
    ruroze_test::MessageSink sink;
    const RUROZE_ZKY_READER reader(path, true, 1);
    std::vector<std::string> coordinates;
    // X and Y are 48 bytes each, so Y starts at get_x() + 48. The expected text goes through
    // BN_bn2hex, which omits leading zero bytes; a coordinate that begins with a zero byte
    // therefore gives fewer than 96 digits.
    for (const unsigned char* at : {p384->get_x(), p384->get_x() + 48}) {
        BIGNUM* number = BN_bin2bn(at, 48, nullptr);
        char* hex = BN_bn2hex(number);
        coordinates.push_back(hex);
        // BN_bn2hex returns a string that OpenSSL allocated, so it goes back through OPENSSL_free
        // once its text has been copied into the vector.
        OPENSSL_free(hex);
        BN_free(number);
    }
    std::vector<std::string> lines;
    for (const auto& line : sink.lines())
        lines.push_back(std::to_string(line.type) + " " + std::to_string(line.level) + " " + line.text);
    // Each line is type, level and text. The reader was given level 1: its first line stands
    // there, the entry one deeper, the entry's own lines at 3 and the key's details at 4.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0 1 Read ZKY " + path,
                         "0 2 Entry #0",
                         "0 3 Fuse: " + reader.get_info()->public_key_hash,
                         "0 3 Generate key ...",
                         "0 4 Curve : secp384r1",
                         "0 4 X     : " + coordinates[0],
                         "0 4 Y     : " + coordinates[1],
                     }));
}

TEST_F(ZkyReader, VerifiesDescriptorChainsAgainstBlockZero) {
    // Covers the three outcomes of a chain's end: a block0 entry with its block verifies and
    // leaves no key, a block0 entry without a block is refused, and a chain with no block0 entry
    // is read but not complete.
    const BYTES chain = signed_chain();
    ASSERT_EQ(chain.size(), 544U);
    const RUROZE_ZKY_READER reader(chain.data(), size_of(chain), block.data(), true, 5);
    EXPECT_TRUE(reader.check_zky());
    EXPECT_FALSE(reader.check_partial_zky());
    EXPECT_EQ(reader.get_public_key(), nullptr);
    EXPECT_EQ(reader.get_info()->entries, 3U);

    BYTES other_block = block;
    // One flipped bit is enough, as the block0 signature covers the block's content. The chain
    // itself is unchanged, so the public-key entry still verifies and only the last step fails.
    other_block[100] ^= 1;
    EXPECT_EQ(error_of([&] { RUROZE_ZKY_READER(chain.data(), size_of(chain), other_block.data(), false, 0); }),
              "Failed to verify signature");
    // A file chain may not end with a block0 entry.
    EXPECT_EQ(error_of([&] { RUROZE_ZKY_READER(write_chain(chain), false, 0); }), "block0 != NULL");

    // Without its block0 entry the chain leaves its last key.
    const BYTES open_chain = CHAIN_BUILDER(*p384).public_key(*p384, *p384_b).bytes();
    const RUROZE_ZKY_READER open(open_chain.data(), size_of(open_chain), nullptr, false, 0);
    EXPECT_FALSE(open.check_zky());
    // An empty error text means that match_key() accepted the key: what is left is the last one
    // added, p384_b, and not the root.
    EXPECT_EQ(error_of([&] { p384_b->match_key(*open.get_public_key(), 0, "descriptor chain"); }), "");
}

TEST_F(ZkyReader, SumsPermissionsAndCancelIds) {
    const BYTES chain = CHAIN_BUILDER(*p384)
                            .public_key(*p384, *p384_b, 0x3, 5)
                            .public_key(*p384_b, *p384_c, 0x6, 0xFFFFFFFF)
                            .public_key(*p384_c, *p384_b, 0xFFFFFFFF, 12)
                            .block0(*p384_b, block)
                            .bytes();
    const RUROZE_ZKY_READER reader(chain.data(), size_of(chain), block.data(), false, 0);
    // Permissions are combined bit by bit: 0xFFFFFFFF & 0x3 & 0x6 & 0xFFFFFFFF leaves 0x2, so a
    // later entry can take rights away but not give them back.
    EXPECT_EQ(reader.get_info()->permission, 0x2U);
    EXPECT_EQ(reader.get_info()->cancel_id_string, "5, 12");
    // The root and the three public keys add one ID each, set or not, while block0 adds none. That
    // gives four IDs for five entries, and the text names just 5 and 12.
    EXPECT_THAT(reader.get_info()->cancel_ids, ElementsAre(0xFFFFFFFFU, 5U, 0xFFFFFFFFU, 12U));
    EXPECT_EQ(reader.get_info()->entries, 5U);
}

TEST_F(ZkyReader, SelectsAmongMultipleRoots) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_test_assertion(true);
    const std::vector<const RUROZE_SIGNING_KEY*> roots = {p256, brainpool};
    // A root key takes a 24-byte head and two 32-byte coordinates on this curve, so the second
    // begins at 88. Selections count bytes from the start of the key area, not keys, although the
    // printed line gives the key's index.
    const uint32_t second = 24 + 64;  // the key-area offset of the second root key
    const struct {
        uint32_t selection;
        const RUROZE_PRIVATE_SIGNING_KEY* root;
        uint32_t selected;
        const char* line;
    } cases[] = {{0xFFFFFFFF, p256, 0, "Root selection: 0"}, {second, brainpool, second, "Root selection: 1"}};
    for (const auto& c : cases) {
        // The signer of block0 has to match the last key of the chain: the first root signs it
        // directly, while the second root first adds brainpool_b, which then signs.
        const RUROZE_PRIVATE_SIGNING_KEY& signer = c.root == p256 ? *p256 : *brainpool_b;
        CHAIN_BUILDER builder(roots, c.selection);
        if (c.root == brainpool) builder.public_key(*brainpool, *brainpool_b);
        const BYTES chain = builder.block0(signer, block).bytes();
        ruroze_test::MessageSink sink;
        const RUROZE_ZKY_READER reader(chain.data(), size_of(chain), block.data(), false, 0);
        EXPECT_TRUE(reader.check_zky());
        const ZKY_INFO& info = *reader.get_info();
        EXPECT_TRUE(info.multi_root);
        EXPECT_EQ(info.public_key_selection, c.selected);
        EXPECT_EQ(info.curve_magic_num, c.root->get_magic_num());
        EXPECT_THAT(info.multiroot_addresses, ElementsAre(0U, second));
        // The hash covers the whole key area, so its text has 12 words for either selection, even
        // when the chosen root is on the 256-bit curve.
        EXPECT_EQ(info.public_key_hash.size(), 12U * 9 - 1);
        EXPECT_THAT(sink.texts(), Contains(c.line));
        EXPECT_THAT(sink.texts(), Contains("Multi-root #1"));
    }
}

// Each row damages a good chain in one place; the reader must name the fault and read nothing
// outside the bytes.
TEST_F(ZkyReader, RefusesDamagedChains) {
    const BYTES good = signed_chain();  // root at 0, public key at 152, block0 at 408
    // Two root keys of 24 + 96 = 120 bytes make the root entry 24 + 8 + 240 = 272 bytes long, so
    // block0 starts at 272 here.
    const BYTES multi = CHAIN_BUILDER({p384, brainpool}, 0).block0(*p384, block).bytes();
    // Header words sit at +4 length, +8 data, +12 signature and +16 digest part. A key follows its
    // header at +24 with X size at +4, Y size at +8, curve at +12, permission at +16 and cancel ID
    // at +20. The signature of the public-key entry begins 24 + 120 = 144 bytes into it.
    const size_t pk = 152, b0 = 408;
    // The texts depend on the order of the checks, so many rows change several words to stay valid
    // up to the intended check. For instance, a root without data moves its 0x80 bytes to the
    // signature part, and the sum 0x18 + 0x0 + 0x80 still gives 0x98. A new row needs the same
    // care, or an earlier check will answer instead.
    const struct {
        const char* what;
        const BYTES* chain;
        DAMAGE damage;
        const char* text;
    } cases[] = {
        {"lengths do not add up", &good,
         [](BYTES& c) {
             // The parts give 0x18 + 0x58 + 0x50 = 0xC0, 8 more than the stated 0xB8. All of them
             // are multiples of 8, so no divisibility check gets in first.
             set_word(c, pk + 4, 0xB8);
             set_word(c, pk + 8, 0x58);
             set_word(c, pk + 12, 0x50);
         },
         "(0x18 + 0x58 + 0x50 + 0x0) should == 0xB8, but not"},
        {"lengths that add up only when wrapped", &good,
         [](BYTES& c) {
             set_word(c, pk + 4, 0x100);
             set_word(c, pk + 8, 0xFFFFFF80);
             set_word(c, pk + 12, 0x68);
         },
         "(0x18 + 0xFFFFFF80 + 0x68 + 0x0) should == 0x100, but not"},
        {"digest part", &good, [](BYTES& c) { set_word(c, pk + 16, 8); }, "entry_info.sha_length == 0"},
        {"odd length", &good, [](BYTES& c) { set_word(c, pk + 4, 0x102); }, "(entry_info.length % 4) == 0"},
        {"odd data part", &good,
         [](BYTES& c) {
             // The sum stays right at 0x18 + 0x7A + 0x6E = 0x100. Both parts leave a remainder of
             // 2 when divided by 4, and the text names the data part because it is checked before
             // the signature part.
             set_word(c, pk + 8, 0x7A);
             set_word(c, pk + 12, 0x6E);
         },
         "(entry_info.data_length % 4) == 0"},
        {"odd signature part", &good, [](BYTES& c) { set_word(c, pk + 12, 0x72); },
         "(entry_info.signature_length % 4) == 0"},
        {"odd digest part", &good, [](BYTES& c) { set_word(c, pk + 16, 2); }, "(entry_info.sha_length % 4) == 0"},
        {"entry length not a multiple of 8", &good,
         [](BYTES& c) {
             // 0x104 is 260, which divides by 4 but not by 8. The data part grows by 4 to 0x7C so
             // that 0x18 + 0x7C + 0x70 still adds up and only the entry length is at fault.
             set_word(c, pk + 4, 0x104);
             set_word(c, pk + 8, 0x7C);
         },
         "Invalid signature entry length 260 (offset 152)"},
        {"entry past the data", &good, [](BYTES& c) { set_word(c, b0 + 4, 0x90), set_word(c, b0 + 12, 0x78); },
         "offset <= size"},
        {"root hash select", &good, [](BYTES& c) { set_word(c, 20, 6); },
         "Single-root signing family valid root hash select is 0 - 5, but found 6"},
        {"multi-root root hash select", &multi, [](BYTES& c) { set_word(c, 20, 6); },
         "Multi-root signing family valid root hash select is 0 - 5, but found 6"},
        {"root magic", &good, [](BYTES& c) { set_word(c, 0, 0x12345678); },
         "Root Entry magic number could only be 0x89259036 or 0x36733624, but found 0x12345678"},
        {"root signed", &good, [](BYTES& c) { set_word(c, 12, 8); },
         "(0x18 + 0x80 + 0x8 + 0x0) should == 0x98, but not"},
        {"root permission", &good, [](BYTES& c) { set_word(c, 24 + 8 + 16, 1); },
         "Root key can only have permission value of 0xFFFFFFFF but found 0x00000001"},
        {"root cancel ID", &good, [](BYTES& c) { set_word(c, 24 + 8 + 20, 3); },
         "Root key can only have cancel ID of -1 but found 0x00000003"},
        {"brainpool root in a single-root chain", &good, [](BYTES& c) { set_word(c, 24 + 8 + 12, 0x38183011); },
         "Curve magic number 0x38183011 is not supported"},
        {"root hash word", &good, [](BYTES& c) { c[24] ^= 1; }, "m_info.root_public_key_hash == get_dword(sha)"},
        {"root point off the curve", &good,
         [](BYTES& c) {
             // Byte 151 is the last byte of Y. A changed Y no longer fits the curve equation for
             // the same X.
             c[24 + 8 + 24 + 95] ^= 1;
             // keep the hash word right, so that the point itself is tested
             const BYTES xy(c.begin() + 56, c.begin() + 152);
             set_word(c, 24, get_dword(ruroze_test::digest_of(xy, 0x30548820).data()));
         },
         "Invalid key"},
        {"unknown entry", &good, [](BYTES& c) { set_word(c, pk, 0x11111111); },
         "entry_info_and_length.magic_num == 0x92540917 || entry_info_and_length.magic_num == 0x15364367"},
        {"public key magic", &good, [](BYTES& c) { set_word(c, pk + 24, 0x40656643); },
         "Public key magic number 0x40656643 does not match with expected magic number 0x58700660 for multi-root 0"},
        {"public key curve", &good, [](BYTES& c) { set_word(c, pk + 24 + 12, 0x21339360); },
         "m_info.curve_magic_num == get_dword(&data[offset + 12])"},
        {"signed key changed", &good, [](BYTES& c) { c[pk + 24 + 16] ^= 1; }, "Failed to verify signature"},
        {"signature magic", &good, [](BYTES& c) { set_word(c, b0 + 24, 0); }, "get_dword(&data[offset]) == 0x74881520"},
        {"signature hash magic", &good, [](BYTES& c) { set_word(c, b0 + 24 + 12, 0x12); },
         "signature_hash_magic == 0x00113305 || signature_hash_magic == 0x30548820 || signature_hash_magic == "
         "0x46652138"},
        {"bytes after block0", &good, [](BYTES& c) { c.resize(c.size() + 8, 0); }, "!complete"},
        {"multi-root selection inside a key", &multi, [](BYTES& c) { set_word(c, 24 + 4, 8); },
         "selection != m_info.multiroot_addresses.end()"},
        {"multi-root root key on SM2", &multi,
         [](BYTES& c) {
             // Word 44 is the curve of the first root key. It lies in the hashed area, so the hash
             // is redone over both keys, 240 bytes from offset 32.
             set_word(c, 24 + 8 + 12, 0x94912983);
             const BYTES area(c.begin() + 32, c.begin() + 32 + 240);
             set_word(c, 24, get_dword(ruroze_test::digest_of(area, 0x30548820).data()));
         },
         "Curve magic number 0x94912983 is not supported"},
        {"multi-root signature sizes", &multi, [](BYTES& c) { set_word(c, 272 + 24 + 4, 48); },
         "get_dword(&data[offset + 4]) == 0"},
        {"multi-root s size", &multi, words({{272 + 24 + 8, 48}}), "get_dword(&data[offset + 8]) == 0"},
        // The root entry's own layout.
        {"root without data", &good, words({{8, 0}, {12, 0x80}}), "entry_info.data_length > 0"},
        {"root with a signature part", &good, words({{8, 0x78}, {12, 8}}), "entry_info.signature_length == 0"},
        {"root data of neither size", &good, words({{4, 0xA0}, {8, 0x88}}),
         "data_length == (8 + 24 + (2 * 32)) || data_length == (8 + 24 + (2 * 48))"},
        {"root key magic missing", &good, words({{32, 0}}), "temp != 0 && temp == m_param.public_key_magic_num"},
        {"root key magic of the other kind", &good, words({{32, 0x40656643}}),
         "temp != 0 && temp == m_param.public_key_magic_num"},
        {"single-root selection", &good, words({{28, 1}}), "m_info.public_key_selection == 0"},
        {"root X size", &good, words({{36, 32}}), "get_dword(&data[offset + 8 + 4]) == m_info.curve_size"},
        {"root Y size", &good, words({{40, 32}}), "get_dword(&data[offset + 8 + 8]) == m_info.curve_size"},
        {"256-bit root in the root data of a 384-bit one", &good,
         [](BYTES& c) {
             // Applies the three writes at once to `c`. Both coordinate sizes and the curve now
             // agree with each other, but they call for 8 + 24 + 2 * 32 = 96 data bytes while the
             // entry still has 128.
             words({{36, 32}, {40, 32}, {44, 0x21339360}})(c);
             const BYTES xy(c.begin() + 56, c.begin() + 152);
             set_word(c, 24, get_dword(ruroze_test::digest_of(xy, 0x00113305).data()));
         },
         "(8 + 24 + (2 * m_info.curve_size)) == data_length"},
        // A public-key entry and its signature.
        {"public key without data", &good, words({{pk + 8, 0}, {pk + 12, 0xE8}}), "entry_info.data_length > 0"},
        {"public key without signature", &good, words({{pk + 8, 0xE8}, {pk + 12, 0}}),
         "entry_info.signature_length > 0"},
        {"public key data of the wrong size", &good, words({{pk + 8, 0x80}, {pk + 12, 0x68}}),
         "(24 + (2 * m_info.curve_size)) == data_length"},
        {"public key X size", &good, words({{pk + 24 + 4, 32}}), "get_dword(&data[offset + 4]) == m_info.curve_size"},
        {"public key Y size", &good, words({{pk + 24 + 8, 32}}), "get_dword(&data[offset + 8]) == m_info.curve_size"},
        {"signature part of the wrong size", &good, words({{pk + 4, 0xF8}, {pk + 12, 0x68}}),
         "(16 + (2 * m_info.curve_size)) == signature_length"},
        {"r size", &good, words({{pk + 144 + 4, 32}}), "get_dword(&data[offset + 4]) == m_info.curve_size"},
        {"s size", &good, words({{pk + 144 + 8, 32}}), "get_dword(&data[offset + 8]) == m_info.curve_size"},
        {"block0 with data", &good, words({{b0 + 8, 8}, {b0 + 12, 0x68}}), "entry_info.data_length == 0"},
        {"block0 without signature", &good, words({{b0 + 4, 0x18}, {b0 + 12, 0}}), "entry_info.signature_length > 0"},
        // Entry lengths against the chain and its area in a descriptor, which ends at 0xF00.
        {"entry longer than a chain", &good, words({{pk + 4, 3752}, {pk + 12, 3752 - 24 - 0x78}}),
         "Invalid signature entry length 3752 (offset 152)"},
        {"entry as long as a chain, past the area", &good, words({{pk + 4, 3744}, {pk + 12, 3744 - 24 - 0x78}}),
         "(offset + entry_info.length) <= 0xF00"},
        {"entry that ends with the area, past the data", &good,
         words({{pk + 4, 0xF00 - pk}, {pk + 12, 0xF00 - pk - 24 - 0x78}}), "offset <= size"},
        // The root key area of a multi-root chain: two keys of 120 bytes, re-hashed after each change.
        {"multi-root root data of its head alone", &multi, words({{4, 0x20}, {8, 8}}), "root_data_size > 0"},
        {"multi-root selection past the root data", &multi, words({{28, 248}}),
         "m_info.public_key_selection == DWORD(-1) || m_info.public_key_selection < data_length"},
        {"second root key's magic", &multi, words({{152, 0x58700660}}, 240),
         "get_dword(&data[offset + 8 + root_data_size]) == m_param.public_key_magic_num"},
        {"multi-root root key on an unknown curve", &multi, words({{152 + 12, 0x12345678}}, 240),
         "Curve magic number 0x12345678 is not supported"},
        {"second root key's head cut short", &multi, words({{4, 24 + 144}, {8, 144}}, 136),
         "(8 + root_data_size) == data_length"},
        {"second root key's coordinates cut short", &multi, words({{4, 24 + 200}, {8, 200}}, 192),
         "(8 + root_data_size + (2 * curve_size)) <= data_length"},
    };
    // Set before the first reader is built, because the check at the end of the test concerns the
    // keys that these failing constructors allocate.
    RUROZE_SETTING_MGR::set_memory_track(true);
    RUROZE_SETTING_MGR::set_test_assertion(true);
    for (const auto& c : cases) {
        // Every row damages its own copy, so one row's changes cannot reach the next or the checks
        // after the loop.
        BYTES chain = *c.chain;
        c.damage(chain);
        EXPECT_EQ(error_of([&] { RUROZE_ZKY_READER(chain.data(), size_of(chain), block.data(), false, 0); }), c.text)
            << c.what;
    }
    // The highest root hash select serves either kind of chain.
    for (const BYTES* chain : {&good, &multi}) {
        BYTES selected = *chain;
        // 5 is the upper end of the accepted range and 6 is refused above. The select word belongs
        // to the entry header, outside the hashed bytes, so no hash needs redoing.
        set_word(selected, 20, 5);
        EXPECT_EQ(error_of([&] { RUROZE_ZKY_READER(selected.data(), size_of(selected), block.data(), false, 0); }), "");
    }
    // A root entry that ends past the data it is given.
    const BYTES root_only_chain = CHAIN_BUILDER(*p384).bytes();
    // The header still states 152 bytes while 144 are given. 144 is a multiple of 8, so the size
    // check passes and the entry's end is what fails.
    const BYTES cut(root_only_chain.begin(), root_only_chain.end() - 8);
    EXPECT_EQ(error_of([&] { RUROZE_ZKY_READER(cut.data(), size_of(cut), nullptr, false, 0); }), "offset <= size");
    // A header that starts fewer than 25 bytes before the end of the data.
    BYTES root_only = CHAIN_BUILDER(*p384).bytes();
    // The next header would start at 152 in 168 bytes, and 152 + 24 = 176 runs past the end. The
    // zeros are never taken for an entry, because the room for a header is checked before its
    // magic number.
    root_only.resize(root_only.size() + 16, 0);
    EXPECT_EQ(error_of([&] { RUROZE_ZKY_READER(root_only.data(), size_of(root_only), nullptr, false, 0); }),
              "(offset + 24) < size");
    EXPECT_EQ(error_of([&] { RUROZE_ZKY_READER(good.data(), 0, block.data(), false, 0); }), "data != NULL && size > 0");

    // The keys of every failed walk were released on the way out.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    ruroze_test::MessageSink sink;
    // Anything still tracked would be reported to the sink, which therefore has to be in place,
    // with stand-alone mode on, before this call.
    RUROZE_SETTING_MGR::delete_all_mem_ptr(true);
    EXPECT_THAT(sink.lines(), IsEmpty());
}

// The fuse text of a digest: its 4-byte groups as little-endian words, "%08X" each, blank-separated.
std::string fuse_text(const BYTES& digest) {
    // The digest length must be a multiple of 4, as each step reads four bytes.
    std::string text;
    for (size_t group = 0; group < digest.size(); group += 4) {
        // Room for a blank, eight digits and the closing zero.
        char word[10];
        snprintf(word, sizeof word, group == 0 ? "%08X" : " %08X", get_dword(digest.data() + group));
        text += word;
    }
    return text;
}

// Flattens the sink to "type level text", so that one comparison checks order, indentation and
// wording together.
std::vector<std::string> typed_lines(const ruroze_test::MessageSink& sink) {
    std::vector<std::string> lines;
    for (const auto& line : sink.lines())
        lines.push_back(std::to_string(line.type) + " " + std::to_string(line.level) + " " + line.text);
    return lines;
}

// A descriptor chain read quietly: at a print level the reader's entry and fuse lines, in stand-alone
// mode also the root-key walk and each signature's digest, at the data constructor's level and below.
TEST_F(ZkyReader, TellsWhatItVerifies) {
    const BYTES single = signed_chain();
    const BYTES multi = CHAIN_BUILDER({p256, p384}, 24 + 64).block0(*p384, block).bytes();
    // A single-root fuse covers X and Y alone, bytes 56 to 152. The multi-root one below covers
    // the whole key area with the key heads, here 88 + 120 = 208 bytes from offset 32.
    const std::string single_fuse =
        fuse_text(ruroze_test::digest_of(BYTES(single.begin() + 56, single.begin() + 152), 0x30548820));
    const std::string multi_fuse =
        fuse_text(ruroze_test::digest_of(BYTES(multi.begin() + 32, multi.begin() + 32 + 88 + 120), 0x30548820));
    // The offset is added to the level given to the reader: 5 + 2 puts the entry lines at 7 and
    // their contents at 8. It stays in force for all three readers of this test.
    RUROZE_SETTING_MGR::set_info_offset(2);
    RUROZE_SETTING_MGR::set_print_level(1);
    {
        // The inner block ends this sink before the next one is made, so the lines of the readers
        // do not mix.
        ruroze_test::MessageSink sink;
        const RUROZE_ZKY_READER reader(single.data(), size_of(single), block.data(), false, 5);
        EXPECT_EQ(reader.get_info()->public_key_hash, single_fuse);
        EXPECT_EQ(typed_lines(sink), (std::vector<std::string>{"0 7 Entry #0", "0 8 Fuse: " + single_fuse,
                                                               "0 7 Entry #1", "0 7 Entry #2"}));
    }
    RUROZE_SETTING_MGR::set_print_level(0);
    {
        ruroze_test::MessageSink sink;
        const RUROZE_ZKY_READER reader(single.data(), size_of(single), block.data(), false, 5);
        EXPECT_THAT(sink.lines(), IsEmpty());
    }
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    ruroze_test::MessageSink sink;
    const RUROZE_ZKY_READER reader(multi.data(), size_of(multi), block.data(), false, 5);
    EXPECT_EQ(reader.get_info()->public_key_hash, multi_fuse);
    EXPECT_EQ(
        typed_lines(sink),
        (std::vector<std::string>{"0 7 Entry #0", "0 8 Fuse: " + multi_fuse, "0 8 Multi-root #0", "0 8 Multi-root #1",
                                  "0 8 Root selection: 1", "0 7 Entry #1", "0 8 Digest with sha384"}));
}

// Every line of a printed chain stands one level inside what it belongs to: an entry's lines inside
// it, a key's curve and coordinates inside its "Generate key" line. The coordinates of keys made for
// the run are left out.
TEST_F(ZkyReader, PrintsEachKeyOneLevelInsideItsEntry) {
    const BYTES chain = CHAIN_BUILDER({p256, p384}, 24 + 64).public_key(*p384, *p384_b).block0(*p384_b, block).bytes();
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    ruroze_test::MessageSink sink;
    const RUROZE_ZKY_READER reader(chain.data(), size_of(chain), block.data(), true, 5);
    std::vector<std::string> lines;
    for (std::string line : typed_lines(sink)) {
        // Matches the five blanks that pad X and Y, not the single blank after "Curve", so curve
        // names are kept while the changing digits are cut off.
        const size_t coordinate = line.find("     : ");
        lines.push_back(coordinate == std::string::npos ? line : line.substr(0, coordinate));
    }
    // Expected lines for one key: the heading at `level`, its curve and coordinates one deeper.
    const auto key = [](const std::string& level, const char* curve) {
        const std::string detail = std::to_string(std::stoi(level) + 1);
        return std::vector<std::string>{"0 " + level + " Generate key ...", "0 " + detail + " Curve : " + curve,
                                        "0 " + detail + " X", "0 " + detail + " Y"};
    };
    // The second root appears twice: once in the walk over all the roots at level 7, and again at
    // level 6 once it has been selected, since it is then built as the chain's current key.
    const std::vector<std::vector<std::string>> parts = {
        {"0 5 Entry #0", "0 6 Fuse: " + reader.get_info()->public_key_hash, "0 6 Multi-root #0"},
        key("7", "prime256v1"),
        {"0 6 Multi-root #1"},
        key("7", "secp384r1"),
        {"0 6 Root selection: 1"},
        key("6", "secp384r1"),
        {"0 5 Entry #1"},
        key("6", "secp384r1"),
        {"0 6 Digest with sha384", "0 5 Entry #2", "0 6 Digest with sha384"},
    };
    std::vector<std::string> expected;
    for (const auto& part : parts) expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(lines, expected);
}

// The longest chain a file or a descriptor can hold: 3744 bytes, here a multi-root entry of 32 root
// keys on two curves. The cancel IDs of root keys count as the chain's.
TEST_F(ZkyReader, ReadsChainsOfTheLargestSize) {
    // 4 * 88 + 28 * 120 = 3712 bytes of keys, plus 32 in front of them, gives exactly 3744.
    std::vector<const RUROZE_SIGNING_KEY*> roots(4, p256);
    roots.insert(roots.end(), 28, p384);
    BYTES chain = CHAIN_BUILDER(roots, 0).bytes();
    ASSERT_EQ(chain.size(), 3744U);
    // The cancel ID is at +20 in a key, so these two writes reach the second root and the last
    // one. The 0 shows that zero is a real ID, unlike 0xFFFFFFFF. Multi-root keys may carry IDs,
    // whereas a single root must keep the unset value.
    set_word(chain, 32 + 88 + 20, 7);
    set_word(chain, 32 + 4 * 88 + 27 * 120 + 20, 0);
    // Must follow both writes, which changed bytes inside the hashed area.
    rehash_root_area(chain, 3744 - 32);
    const RUROZE_ZKY_READER file(write_chain(chain), false, 0);
    ASSERT_TRUE(file.check_partial_zky());
    const ZKY_INFO& info = *file.get_info();
    EXPECT_EQ(info.multiroot_addresses.size(), 32U);
    EXPECT_EQ(info.multiroot_addresses[4], 4 * 88U);
    EXPECT_EQ(info.curve_size, 32U);
    EXPECT_EQ(info.cancel_id_string, "7, 0");
    EXPECT_EQ(info.cancel_ids.size(), 32U);
    EXPECT_EQ(info.cancel_ids[1], 7U);
    EXPECT_EQ(info.cancel_ids[0], 0xFFFFFFFFU);
    const RUROZE_ZKY_READER data(chain.data(), size_of(chain), nullptr, false, 0);
    EXPECT_FALSE(data.check_zky());

    const BYTES good = signed_chain();
    BYTES longer = good;
    // The buffer really holds 3752 bytes, so both sizes below stay inside it. 3752 breaks only the
    // upper limit and 540 only the multiple-of-8 rule.
    longer.resize(3752, 0);
    for (const uint32_t size : {3752U, 540U})
        EXPECT_EQ(error_of([&] { RUROZE_ZKY_READER(longer.data(), size, block.data(), false, 0); }),
                  "data != NULL && size > 0 && size <= 3744 && (size % 8) == 0")
            << size;
}

TEST_F(ZkyReader, MultiRootPublicKeyMagic) {
    // One root passed as a list still makes a multi-root chain: the layout decides the kind, not
    // the number of keys. The public-key entry then expects 0x40656643, and the value accepted in
    // single-root chains is refused. Its key begins at 32 + 120 + 24 = 176.
    const BYTES chain = CHAIN_BUILDER({p384}, 0).public_key(*p384, *p384_b).bytes();
    BYTES damaged = chain;
    set_word(damaged, 32 + 120 + 24, 0x58700660);
    EXPECT_EQ(
        error_of([&] { RUROZE_ZKY_READER(damaged.data(), size_of(damaged), nullptr, false, 0); }),
        "Public key magic number 0x58700660 does not match with expected magic number 0x40656643 for multi-root 1");
}

TEST_F(ZkyReader, MeasuresChainsInDescriptors) {
    BYTES area = signed_chain();
    // Padded with zeros to the full descriptor area, so the measured 544 must come from walking
    // the entries and not from the size passed in.
    area.resize(0xF00, 0);
    EXPECT_EQ(RUROZE_ZKY_READER::get_key_chain_size(area.data(), size_of(area), -1), 544U);
    EXPECT_EQ(RUROZE_ZKY_READER::get_key_chain_size(area.data(), size_of(area), 3), 544U);
    BYTES two_keys = CHAIN_BUILDER(*p384).public_key(*p384, *p384_b).public_key(*p384_b, *p384_c).bytes();
    two_keys.resize(0xF00, 0);
    // A count of 3 requires the third entry to be block0. This chain has a public key there and is
    // refused, while -1 sets no count and 0 is not a valid one.
    EXPECT_EQ(error_of([&] { RUROZE_ZKY_READER::get_key_chain_size(two_keys.data(), size_of(two_keys), 3); }),
              "entry_info.magic_num == 0x15364367");
    EXPECT_EQ(error_of([&] { RUROZE_ZKY_READER::get_key_chain_size(area.data(), size_of(area), 0); }),
              "entries > 0 || entries == -1");
}

}  // namespace
