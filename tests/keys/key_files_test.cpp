#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "keys/crypto_fixture.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "support/allocations.h"
#include "support/support.h"

namespace {

using namespace ruroze_test;
using testing::HasSubstr;
using testing::Not;

using KeyFiles = CryptoTest;

const std::string KEY_A = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
const std::string KEY_B = "FFEEDDCCBBAA99887766554433221100FFEEDDCCBBAA99887766554433221100";
const std::string KEY_C = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

void write_text(const std::string& path, const std::string& text) {
    write_file(path, {text.begin(), text.end()});
}

std::string key_of(const std::string& spec, const std::string& extra = "section", uint32_t index = 3) {
    const RUROZE_KEY_OWNER record(RUROZE_COMMON_ENCRYPTION::get_ruroze_key(spec, extra, index));
    return to_hex(CRYPTO_BYTES(record->key, record->key + 32));
}

TEST_F(KeyFiles, LooksKeysUp) {
    const TempDir folder;
    const std::string file = folder.file("user.key");
    write_text(file, "alpha\t" + KEY_A + "\n\nalpha\t" + KEY_B + "\r\nbeta#3\t" + KEY_C + "\nbeta\t" + KEY_B +
                         "\r\ngamma\t\t" + KEY_C + "\nbroken line\n");
    const struct {
        std::string spec, key;
    } cases[] = {
        {file + ":alpha", KEY_A},      // the first line of a name
        {file + ":beta:auto", KEY_C},  // name#index
        {file + ":beta", KEY_B},       // a line that ends in CR LF
        {file + "::gamma:", KEY_C},    // empty fields are left out, in the key string and in a line
        {KEY_C, KEY_C},
    };
    for (const auto& c : cases) EXPECT_EQ(key_of(c.spec), c.key) << c.spec;

    // The record's derivation input holds the completed note and the key.
    const RUROZE_KEY_OWNER record(RUROZE_COMMON_ENCRYPTION::get_ruroze_key(KEY_C, "io", 7));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->kdf + 32)), "io #7: Key is directly from input string");
    EXPECT_EQ(to_hex(CRYPTO_BYTES(record->kdf + 84, record->kdf + 116)), KEY_C);
    EXPECT_EQ(CRYPTO_BYTES(record->kdf, record->kdf + 32), CRYPTO_BYTES(32));
}

TEST_F(KeyFiles, RefusesBadKeyStringsWithoutShowingKeys) {
    const TempDir folder;
    const std::string file = folder.file("user.key");
    write_text(file, "alpha\t" + KEY_A + "\nleaky " + KEY_B + "\ngamma\t" + KEY_C + "\n");
    const std::string empty = folder.file("empty.key");
    write_text(empty, "\n");
    const std::string unreadable = folder.file("unreadable.key");
    write_text(unreadable, "alpha\tnot a key\n");
    const struct {
        std::string spec, extra, text;
    } cases[] = {
        {file + ":gamma", "x", "Invalid key format (\"key name<tab>key string\" in key file (" + file + ") - line 2"},
        {file + ":beta:AUTO", "x", "k != NULL && size > 0"},  // case counts: taken as hexadecimal
        {"RANDOM", "x", "k != NULL && size > 0"},
        {folder.file("user.txt") + ":alpha", "x", "In key string, first info must be file with \".key\" extension"},
        {KEY_B + ":alpha", "x", "second info is key name - x #3"},  // a key before the colon is not shown
        {folder.file("none.key") + ":alpha", "x", "Failed to parse key file"},
        {empty + ":alpha", "x", "Could not locate key name alpha in key file " + empty},
        {unreadable + ":alpha", "x", "Could not locate key name alpha in key file " + unreadable},
        {file + ":alpha", "", "extra_info.size()"},
        {file + ":alpha", std::string(21, 'e'), "extra_info.size() <= 52"},
        {KEY_A, std::string(15, 'e'), "extra_info.size() <= 52"},
    };
    for (const auto& c : cases) {
        const std::string error = error_of([&] { key_of(c.spec, c.extra); });
        EXPECT_THAT(error, HasSubstr(c.text)) << c.spec;
        EXPECT_THAT(error, Not(HasSubstr(KEY_B))) << c.spec;
    }
    // Lines after the match are not looked at; 20 characters of note still fit.
    EXPECT_EQ(key_of(file + ":alpha", std::string(20, 'e')), KEY_A);
    EXPECT_EQ(key_of(KEY_A, std::string(14, 'e')), KEY_A);
}

// The text of a key file, its lines and fields, and a key given directly leave no copy behind in
// memory that is given back, also when a malformed line ends the look-up.
TEST_F(KeyFiles, LeaveNoKeyTextInFreedMemory) {
    if (!FREED_MEMORY_WATCHED) GTEST_SKIP() << "freed memory is not watched under the sanitizers";
    const TempDir folder;
    const std::string file = folder.file("user.key");
    write_text(file, "alpha\t" + KEY_A + "\nleaky " + KEY_B + "\ngamma\t" + KEY_C + "\n");
    const struct {
        std::string spec, key;
    } cases[] = {
        {file + ":alpha", KEY_A},
        {file + ":gamma", KEY_B},  // refused at the line before
        {KEY_C, KEY_C},
    };
    for (const auto& c : cases) {
        const FreedMemoryWatch watch(c.key);
        error_of([&] { const RUROZE_KEY_OWNER record(RUROZE_COMMON_ENCRYPTION::get_ruroze_key(c.spec, "x", 3)); });
        EXPECT_EQ(watch.blocks_holding_text(), 0u) << c.spec;
    }
}

TEST_F(KeyFiles, GeneratedRecordsAndDecryptionKeys) {
    const CRYPTO_BYTES base(32, 0x5A);
    const auto record_of = [&] {
        return RUROZE_KEY_OWNER(
            RUROZE_COMMON_ENCRYPTION::get_ruroze_key("ACTION", "CORE", 2, "ctx", "extra", 256, base.data(), 32));
    };
    const RUROZE_KEY_OWNER first = record_of();
    const RUROZE_KEY_OWNER second = record_of();
    // The key is the HMAC of the input: the same input and base key give the same key, with a fresh IV.
    EXPECT_EQ(0, std::memcmp(first->key, second->key, 32));
    EXPECT_NE(0, std::memcmp(first->iv, second->iv, 16));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->kdf + 0x20)), "ACTION");

    const CRYPTO_BYTES random_1 = take_tracked(RUROZE_COMMON_ENCRYPTION::get_key_for_decryption("RANDOM", "", 0), 32);
    const CRYPTO_BYTES random_2 = take_tracked(RUROZE_COMMON_ENCRYPTION::get_key_for_decryption("RANDOM", "", 0), 32);
    EXPECT_NE(random_1, random_2);
    EXPECT_EQ(to_hex(take_tracked(RUROZE_COMMON_ENCRYPTION::get_key_for_decryption(KEY_A, "", 99999), 32)), KEY_A);

    // From an encryption-key file of the fewest keys and of the most: its root key, and the file's
    // use counter stays.
    const TempDir folder;
    const std::string zek = folder.file("keys.zek");
    const std::string password = "correct horse battery";
    for (const uint32_t keys : {2U, 20U}) {
        RUROZE_ENCRYPTION_KEY(zek, "", password, keys, 4, 1);
        const CRYPTO_BYTES image = read_file(zek);
        const RUROZE_KEY_CHAIN chain =
            ruroze_adopt_chain(RUROZE_ENCRYPTION_KEY::extract_zek_info(zek, password, false, nullptr, 2000000));
        ASSERT_EQ(chain.size(), keys + 1);
        EXPECT_EQ(take_tracked(RUROZE_COMMON_ENCRYPTION::get_key_for_decryption(zek, password, 0), 32),
                  CRYPTO_BYTES(chain[0]->key, chain[0]->key + 32))
            << keys;
        EXPECT_EQ(read_file(zek), image);
    }
}

}  // namespace
