/*
 * Creates ZEK files, reads them back as key chains and checks both against independent results:
 * the openssl tool, digests worked out elsewhere and expected refusal texts. A file is made by
 * constructing a temporary RUROZE_ENCRYPTION_KEY; zek_chain then opens it and, with update set,
 * also moves the stored use counter on. Many cases write a counter or a damaged field straight
 * into the file between those two steps, to reach a state that would otherwise take many uses.
 * What passes from step to step is the file itself, in a temporary folder of the test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/fio/fio_file_system.h"
#include "keys/crypto_fixture.h"
#include "keys/zek_fixture.h"
#include "pgm/h/ruroze_zek_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "support/support.h"

namespace {

using namespace ruroze_test;
using testing::HasSubstr;

using Zek = CryptoTest;

// The digits are in upper case because the tests compare this text with the output of to_hex.
const std::string ROOT_HEX = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";

// The openssl tool's PBKDF2 of the password with the file's salt.
CRYPTO_BYTES openssl_final_password(const CRYPTO_BYTES& image) {
    const CRYPTO_BYTES salt(image.begin() + zek_format::SALT, image.begin() + zek_format::SALT + 16);
    // The iteration count must be the one the file was made with, or the derived bytes differ and
    // nothing unwraps. The single quotes keep the password, which contains spaces, one argument.
    std::string text = command_output("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:'" + ZEK_PASSWORD +
                                      "' -kdfopt hexsalt:" + to_hex(salt) +
                                      " -kdfopt iter:" + std::to_string(CryptoTest::ITERATIONS) + " PBKDF2");
    // The tool prints the bytes as digit pairs parted by colons, so everything but the hex digits
    // is dropped before decoding.
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    return from_hex(digits);
}

TEST_F(Zek, FileUnwrapsWithTheOpensslTool) {
    const TempDir folder;
    const std::string file = folder.file("keys.zek");
    // The numbers after the password are the intermediate key count, the uses per key and the step
    // of the counter. A base of 64 hex digits is taken as the root key itself, which is what lets
    // the test compare with ROOT_HEX.
    RUROZE_ENCRYPTION_KEY(file, ROOT_HEX, ZEK_PASSWORD, 3, 16, 1);
    const CRYPTO_BYTES image = read_file(file);
    // The 176 bytes are the 144 of the form without a challenge plus a 32-byte challenge.
    ASSERT_EQ(image.size(), 176u);
    EXPECT_EQ(get_dword(image.data()), zek_format::MAGIC_VALUE);
    EXPECT_EQ(get_dword(image.data() + zek_format::CHALLENGE_LENGTH), 32u);
    EXPECT_EQ(zek_counter(file), 0u);

    // Swizzle 2 (the default) reverses the wrap key; the reverse flag makes the IV big-endian.
    const CRYPTO_BYTES wrap_key = reversed(openssl_final_password(image));
    const CRYPTO_BYTES iv(image.begin() + zek_format::ROOT_IV, image.begin() + zek_format::ROOT_IV + 16);
    const std::string options = "-d -aes-256-ctr -nopad -K " + to_hex(wrap_key) + " -iv " + to_hex(reversed(iv));
    // Fields are decrypted one by one with the same options, so the key stream starts again at the
    // root IV for each. Joined into one run, they would come out wrong after the first 32 bytes.
    const auto field = [&](uint32_t offset) {
        return CRYPTO_BYTES(image.begin() + offset, image.begin() + offset + 32);
    };
    const CRYPTO_BYTES root_key = openssl_enc(options, field(zek_format::ROOT_KEY));
    EXPECT_EQ(to_hex(root_key), ROOT_HEX);
    // With a hex base the key-derivation key equals the root key, so no second constant is needed.
    EXPECT_EQ(openssl_enc(options, field(zek_format::KDK)), root_key);
    // The hashed input is 96 bytes: 32 from the salt offset on, the root key, then the
    // key-derivation key. The root key is appended twice because the two keys are equal here.
    CRYPTO_BYTES challenge_input(image.begin() + zek_format::SALT, image.begin() + zek_format::SALT + 32);
    challenge_input.insert(challenge_input.end(), root_key.begin(), root_key.end());
    challenge_input.insert(challenge_input.end(), root_key.begin(), root_key.end());
    const TempDir scratch;
    write_file(scratch.file("challenge"), challenge_input);
    // With -r the tool puts the digest first on the line, so the first 64 characters are its 32
    // bytes in hex. Decoding and encoding them again evens out the letter case before the
    // comparison.
    const std::string digest = command_output("openssl dgst -sha256 -r '" + scratch.file("challenge") + "'");
    EXPECT_EQ(to_hex(openssl_enc(options, field(zek_format::CHALLENGE))), to_hex(from_hex(digest.substr(0, 64))));

    // The chain starts from that root key, and each record carries the next key under itself.
    const RUROZE_KEY_CHAIN chain = zek_chain(file, false);
    // Three intermediate keys and the root key, with the root at index 0.
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(to_hex(CRYPTO_BYTES(chain[0]->key, chain[0]->key + 32)), ROOT_HEX);
    // The loop stops one short of the end because a record is checked against its successor. Key
    // and IV are reversed for the tool, as they were for the file's own fields.
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        const CRYPTO_BYTES next = openssl_enc(
            "-d -aes-256-ctr -nopad -K " + to_hex(reversed(CRYPTO_BYTES(chain[i]->key, chain[i]->key + 32))) + " -iv " +
                to_hex(reversed(CRYPTO_BYTES(chain[i]->iv, chain[i]->iv + 16))),
            CRYPTO_BYTES(chain[i]->kdf, chain[i]->kdf + 32));
        EXPECT_EQ(next, CRYPTO_BYTES(chain[i + 1]->key, chain[i + 1]->key + 32)) << i;
    }
    // The last key has no successor to carry, so the 116 bytes of its kdf must be zero.
    EXPECT_EQ(CRYPTO_BYTES(chain.back()->kdf, chain.back()->kdf + 116), CRYPTO_BYTES(116));
    EXPECT_EQ(read_file(file), image);  // reading without update changes nothing

    // Key 0, fetched directly by file and password, must be the same root key that heads the
    // chain.
    EXPECT_EQ(to_hex(take_tracked(RUROZE_COMMON_ENCRYPTION::get_key_for_decryption(file, ZEK_PASSWORD, 0), 32)),
              ROOT_HEX);
}

// Intermediate key k is HMAC-SHA256, keyed with the key-derivation key, of a 72-byte message: the top k
// counter fields moved down to bit 0, the label "Key" at 0x20, the context N + 1 - k at 0x40 and the
// key length 256 at 0x44. Here the openssl tool computes each one.
TEST_F(Zek, IntermediateKeysAreTheOpensslToolsHmacOfTheCounterFields) {
    const TempDir folder;
    const std::string file = folder.file("keys.zek");
    // Four fields of 4 bits make 16 counter bits: one field for each of the three intermediate
    // keys and one for the root.
    constexpr uint32_t COUNT = 3, BITS = 4, TOTAL = (COUNT + 1) * BITS;  // 16 uses a key: 4 bits a field
    RUROZE_ENCRYPTION_KEY(file, ROOT_HEX, ZEK_PASSWORD, COUNT, 1U << BITS, 1);
    const uint64_t counter = 0x1234;  // fields from the root down: 1, 2, 3, 4
    set_zek_counter(file, counter);
    const CRYPTO_BYTES image = read_file(file);
    const CRYPTO_BYTES wrap_key = reversed(openssl_final_password(image));
    const CRYPTO_BYTES iv(image.begin() + zek_format::ROOT_IV, image.begin() + zek_format::ROOT_IV + 16);
    const CRYPTO_BYTES kdk =
        openssl_enc("-d -aes-256-ctr -nopad -K " + to_hex(wrap_key) + " -iv " + to_hex(reversed(iv)),
                    CRYPTO_BYTES(image.begin() + zek_format::KDK, image.begin() + zek_format::KDK + 32));

    const RUROZE_KEY_CHAIN chain = zek_chain(file, false);
    ASSERT_EQ(chain.size(), COUNT + 1);
    const TempDir scratch;
    for (uint32_t k = 1; k <= COUNT; ++k) {
        // For k = 1, 2, 3 start is 12, 8, 4, and the message begins with 0x1, 0x12, 0x123. The
        // lowest field, 4, enters no key and shows up just in the IV of the last one. So with a
        // step of 1 the last key stays the same over 16 uses while its IV moves.
        const uint32_t start = TOTAL - k * BITS;
        CRYPTO_BYTES message(72, 0);
        put_qword(message.data(), (counter >> start) & ((1ULL << (TOTAL - start)) - 1));
        std::memcpy(message.data() + 0x20, "Key", 3);
        put_dword(message.data() + 0x40, COUNT + 1 - k);
        put_dword(message.data() + 0x44, 256);
        write_file(scratch.file("message"), message);
        const std::string mac = command_output("openssl mac -digest SHA256 -macopt hexkey:" + to_hex(kdk) + " -in '" +
                                               scratch.file("message") + "' HMAC");
        EXPECT_EQ(to_hex(CRYPTO_BYTES(chain[k]->key, chain[k]->key + 32)), to_hex(from_hex(mac.substr(0, 64))))
            << "intermediate key " << k;
        // Its IV counter is the field of the key: the root field for the root key, field N - k for key k.
        EXPECT_EQ(chain[k]->iv[8], (counter >> ((COUNT - k) * BITS)) & 0xF) << "intermediate key " << k;
    }
    EXPECT_EQ(chain[0]->iv[8], (counter >> (COUNT * BITS)) & 0xF);
}

// Expected keys from python's hmac over the 72-byte message; the refusals name the bound that broke.
TEST_F(Zek, DerivesKeysFromCounterFields) {
    const CRYPTO_BYTES key(32, 0x11);
    constexpr uint64_t COUNTER = 0xFEDCBA9876543210;
    const auto derive = [&](const unsigned char* with, uint32_t start, uint32_t end, const std::string& label,
                            uint32_t context) {
        return to_hex(take_tracked(gen_key_with_hmac(with, COUNTER, start, end, label, context, false), 32));
    };
    // Start is inclusive and end exclusive: bits 8 to 23 of the counter give 0x5432, and bits 60
    // to 63 give 0xF. The full range is a case of its own because a mask built with a shift by 64
    // would be undefined. The label of 31 characters is the longest allowed and leaves one zero
    // byte before the context at 0x40.
    const struct {
        uint32_t start, end;
        std::string label;
        uint32_t context;
        const char* key;
    } keys[] = {
        {0, 64, "Key", 5, "3DD3AE8022FD48B528B86EF6CB1E4390CE908D420CBFD109C6933AD14C2DAC3B"},
        {8, 24, "Key", 1, "133FA7B561D7D3035DE08C27635D844C246DEA5911236082C61288A1C9FB35DD"},
        {60, 64, std::string(31, 'L'), 0, "F11816D15DF24F4736737C50F48E07721B219016CC01B4E86DB853EFFCA26A31"},
    };
    for (const auto& k : keys) EXPECT_EQ(derive(key.data(), k.start, k.end, k.label, k.context), k.key) << k.start;

    // The row with 64 and 65 breaks both bounds and must name the start, so the start is checked
    // before the end. A range from 4 to 4 is refused as empty.
    const struct {
        const unsigned char* key;
        uint32_t start, end;
        std::string label;
        const char* text;
    } refused[] = {
        {nullptr, 0, 8, "Key", "key != NULL"},
        {key.data(), 0, 8, "", "data_label.size() > 0 && data_label.size() < 32"},
        {key.data(), 0, 8, std::string(32, 'L'), "data_label.size() > 0 && data_label.size() < 32"},
        {key.data(), 4, 4, "Key", "Counter start index (4) must be less than end+1 index (4)"},
        {key.data(), 64, 65, "Key", "Counter start index (64) must be less than 64 (QWORD bit size)"},
        {key.data(), 0, 65, "Key", "Counter end+1 index (65) must be less than or equal to 64 (QWORD bit size)"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(error_of([&] { derive(r.key, r.start, r.end, r.label, 0); }), r.text) << r.text;
}

TEST_F(Zek, UpdatesStepByStepAndExtends) {
    const TempDir folder;
    const std::string file = folder.file("keys.zek");
    // Two intermediate keys and the root give three fields of 2 bits, so a field counts from 0 to
    // 3.
    RUROZE_ENCRYPTION_KEY(file, "RANDOM", ZEK_PASSWORD, 2, 4, 1);
    // The counter 0x2F: fields 3, 3 and a root of 2.
    set_zek_counter(file, 0x2F);
    std::ofstream log(folder.file("log.txt"));
    // The caller gets the chain of the counter as it stood, 0x2F, while the file moves on. The
    // step gives 0x30, binary 11 00 00, whose root field is 3, so the file is extended to four
    // fields and stores 0x80, binary 10 00 00 00.
    const RUROZE_KEY_CHAIN before = zek_chain(file, true, ZEK_PASSWORD, &log);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0]->iv[8], 2);
    EXPECT_EQ(before[1]->iv[8], 3);
    EXPECT_EQ(before[2]->iv[8], 3);
    // The root counter reached 3 = M - 1: a new top field of 2 over a restarted root field.
    EXPECT_EQ(zek_counter(file), 0x80u);
    EXPECT_EQ(get_dword(read_file(file).data() + zek_format::INTERMEDIATE_KEYS), 3u);
    // Closing flushes the buffered lines; without it the log read next could be incomplete.
    log.close();
    const std::vector<unsigned char> lines = read_file(folder.file("log.txt"));
    EXPECT_EQ(std::string(lines.begin(), lines.end()),
              "ZEK file " + file + " is overused, extend the intermediate keys count (from 2 to 3)\nUpdate ZEK " +
                  file + "\n");

    // Without a log the messages are warnings, and only in stand-alone mode.
    ruroze_test::MessageSink sink;
    // This use starts at 0x80 and stores 0x81. Its fourth key comes from the extension made by the
    // use before, not from one of its own.
    const RUROZE_KEY_CHAIN extended = zek_chain(file, true);
    EXPECT_EQ(extended.size(), 4u);
    EXPECT_THAT(sink.lines(), testing::IsEmpty());

    // An extension may fill the 64 counter bits exactly: seven fields of 8 bits become eight.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    const std::string full = folder.file("full.zek");
    RUROZE_ENCRYPTION_KEY(full, "RANDOM", ZEK_PASSWORD, 6, 256, 1);
    // The root field is 0xFE and the six below it are 0xFF, so one step carries up to a root of
    // 0xFF, the M - 1 that calls for an extension. Seven fields take 56 bits and eight take 64.
    set_zek_counter(full, 0x00FEFFFFFFFFFFFF);
    // Six intermediate keys and the root come back: the chain belongs to the state before the
    // extension, while the file now counts seven intermediate keys.
    EXPECT_EQ(zek_chain(full, true).size(), 7u);
    EXPECT_EQ(get_dword(read_file(full).data() + zek_format::INTERMEDIATE_KEYS), 7u);
    // Equal lists mean that no message of another kind was reported.
    EXPECT_EQ(sink.texts(), sink.warnings());
    EXPECT_EQ(
        sink.warnings(),
        (std::vector<std::string>{"ZEK file " + full + " is overused, extend the intermediate keys count (from 6 to 7)",
                                  "Update ZEK " + full}));
    EXPECT_EQ(0, std::memcmp(extended[0]->key, before[0]->key, 32));  // the root key stays
    EXPECT_EQ(zek_counter(file), 0x81u);
}

TEST_F(Zek, RefusedWhenExhaustedAndFailuresChangeNothing) {
    const TempDir folder;
    const std::string file = folder.file("keys.zek");
    RUROZE_ENCRYPTION_KEY(file, "", ZEK_PASSWORD, 7, 256, 1);
    // 8 fields of 8 bits: the root at 254 and every lower field full, so the next use cannot extend.
    set_zek_counter(file, 0xFEFFFFFFFFFFFFFFull);
    const CRYPTO_BYTES image = read_file(file);
    // The step would give 0xFF00000000000000, and an extension would need nine fields of 8 bits,
    // 72 in all, where the counter has 64.
    EXPECT_THAT(error_of([&] { zek_chain(file, true); }),
                HasSubstr("after extension and a section key, which needs 72"));
    EXPECT_EQ(read_file(file), image);
    // Reading without update takes no step, so the exhausted file still yields its seven
    // intermediate keys and the root.
    EXPECT_EQ(zek_chain(file, false).size(), 8u);  // still readable

    // The last extension takes the count to 20; one more is refused after the over-use is told.
    for (const uint32_t keys : {19U, 20U}) {
        const std::string many = folder.file("many" + std::to_string(keys) + ".zek");
        RUROZE_ENCRYPTION_KEY(many, "", ZEK_PASSWORD, keys, 4, 1);
        // Every field full but the root's, which is at 2 = M - 2.
        set_zek_counter(many, (2ULL << (2 * keys)) | ((1ULL << (2 * keys)) - 1));
        const CRYPTO_BYTES before = read_file(many);
        // Opening the log again truncates it, so what is read back belongs to this round alone.
        std::ofstream log(folder.file("many.txt"));
        const std::string error = error_of([&] { zek_chain(many, true, ZEK_PASSWORD, &log); });
        log.close();
        const std::vector<unsigned char> told = read_file(folder.file("many.txt"));
        const std::string overused = "ZEK file " + many + " is overused, extend the intermediate keys count (from " +
                                     std::to_string(keys) + " to " + std::to_string(keys + 1) + ")\n";
        if (keys == 19) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(get_dword(read_file(many).data() + zek_format::INTERMEDIATE_KEYS), 20u);
            EXPECT_EQ(std::string(told.begin(), told.end()), overused + "Update ZEK " + many + "\n");
        } else {
            EXPECT_EQ(error,
                      "New intermediate key count is 21, which exceeds maximum count of 20. Use a new ZEK instead");
            EXPECT_EQ(read_file(many), before);
            // No "Update ZEK" line follows, as nothing was written.
            EXPECT_EQ(std::string(told.begin(), told.end()), overused);
        }
    }

    // A wrong password is caught by the challenge, whose values are not shown.
    const std::string wrong = error_of([&] { zek_chain(file, true, "wrong password!"); });
    EXPECT_EQ(wrong,
              "Fail to challenge ZEK. Decrypted challenge data is <withheld>. Expected challenge data from AES Root "
              "Key and Key Derivation Key is <withheld>.");

    // An update that cannot be written returns no chain and keeps the old file. The limit ends the
    // file in the middle of the counter, whose next value carries into its upper half: a write cut
    // there would store the counter 0.
    set_zek_counter(file, 0xFFFFFFFF);
    const CRYPTO_BYTES fresh = read_file(file);
    {
        // The step leads from 0xFFFFFFFF to 0x100000000, whose lower four bytes, the ones that fit
        // under the limit, are zero. The block confines the limit to the two calls.
        const ruroze_test::FILE_SIZE_LIMIT limit(zek_format::USE_COUNTER + 4);
        EXPECT_EQ(error_of([&] { zek_chain(file, true); }), "Cannot write file " + file + ": File too large");
        EXPECT_EQ(error_of([&] { RUROZE_ENCRYPTION_KEY(file, "", ZEK_PASSWORD, 2, 4, 1); }),
                  "Fail to open file " + file + " for writing");
    }
    // One comparison covers both failures: neither the update nor the creation over the same path
    // may change a byte.
    EXPECT_EQ(read_file(file), fresh);
}

TEST_F(Zek, RefusesBadFilesAndArguments) {
    const TempDir folder;
    const std::string file = folder.file("keys.zek");
    // The smallest setup allowed, 2 keys and 4 uses, has three fields of 2 bits, 6 counter bits in
    // all. The damage rows below rely on these numbers.
    RUROZE_ENCRYPTION_KEY(file, "", ZEK_PASSWORD, 2, 4, 1);
    const CRYPTO_BYTES good = read_file(file);
    // In the counter at 0x28, the value 0x30 is binary 11 00 00, a root field of 3 that a stored
    // file may not hold, and 0x40 sets bit 6, just past the 6 bits in use. Uses of 6 lie within 4
    // to 256 and fail for not being a power of two. A step of 4, as large as the uses, is refused
    // with the same wording as a step of 0.
    const struct {
        const char* what;
        uint32_t offset;
        uint32_t value;
        const char* text;
    } damage[] = {
        {"magic", 0x00, 1, "AES entry magic number must be 0x367336E4, but found 0x00000001"},
        {"length", 0x04, 144, "ZEK file length size (144 Bytes) does not match with real file size (176 Bytes)"},
        {"reserved", 0x14, 1, "ZEK reserve must be NULL"},
        {"step", 0x24, 4, "Step (4) should be greater than zero"},
        {"uses", 0x1C, 1, "Maximum key uses count should be at least 4 and not more than 256, the specified uses is 1"},
        {"keys", 0x20, 21, "the specified count is 21"},
        {"root", 0x28, 0x30, "Root counter overflow"},
        {"range", 0x28, 0x40, "total counter is 0x4000000000000000, exceeding the maximum bit count (6)"},
        {"info length", 0x08, 20, "ZEK info length size must be 24 Bytes, but found 20 Bytes"},
        {"key length", 0x0C, 64, "ZEK key length size must be 96 Bytes, but found 64 Bytes"},
        {"challenge length", 0x10, 0, "ZEK challenge length size (0 Bytes) does not match with calculation (32)"},
        {"key type", 0x18, 0x08602138, "AES key type magic number must be 0x08602139, but found 0x08602138"},
        {"no step", 0x24, 0, "Step (0) should be greater than zero"},
        {"uses not a power of two", 0x1C, 6, "Maximum key uses must be power of 2, but found 6"},
    };
    for (const auto& d : damage) {
        // A fresh copy of the good image keeps the damage of one row out of the next.
        CRYPTO_BYTES image = good;
        put_dword(image.data() + d.offset, d.value);
        write_file(file, image);
        EXPECT_THAT(error_of([&] { zek_chain(file, false); }), HasSubstr(d.text)) << d.what;
    }
    // The values 256 and 8 are each allowed on their own; together they need nine fields of 8
    // bits.
    CRYPTO_BYTES wide = good;
    put_dword(wide.data() + 0x1C, 256);
    put_dword(wide.data() + 0x20, 8);
    write_file(file, wide);
    EXPECT_THAT(error_of([&] { zek_chain(file, false); }),
                HasSubstr("(256) needs 8 bits per key, and there are total of 8 intermediate key and a section key, "
                          "which needs 72 bits"));

    // The form without a challenge reads to the same keys; a wrong password goes unnoticed there.
    write_file(file, good);
    const RUROZE_KEY_CHAIN keys = zek_chain(file, false);
    // Cutting off the last 32 bytes is not enough: the file length and the challenge length in the
    // header must change with them, to 144 and 0.
    CRYPTO_BYTES short_form(good.begin(), good.begin() + 144);
    put_dword(short_form.data() + 0x04, 144);
    put_dword(short_form.data() + 0x10, 0);
    write_file(file, short_form);
    EXPECT_EQ(0, std::memcmp(zek_chain(file, false)[0]->key, keys[0]->key, 32));
    EXPECT_NE(0, std::memcmp(zek_chain(file, false, "another password")[0]->key, keys[0]->key, 32));
    // Now the header announces a challenge that a file of 144 bytes does not hold.
    put_dword(short_form.data() + 0x10, 32);
    write_file(file, short_form);
    EXPECT_EQ(error_of([&] { zek_chain(file, false); }),
              "ZEK challenge length size (32 Bytes) does not match with calculation (0)");

    write_file(file, CRYPTO_BYTES(good.begin(), good.begin() + 160));
    EXPECT_EQ(error_of([&] { zek_chain(file, false); }), "ZEK file size must be 144 or 176 Bytes, but found 160 Bytes");
    // Neither this file nor the next exists. The first is refused for its extension and the
    // second, given an empty password too, for being missing, so the checks run in the order
    // extension, existence, password.
    EXPECT_EQ(error_of([&] { zek_chain(folder.file("keys.key"), false); }),
              "ZEK file " + folder.file("keys.key") + " must have \".zek\" extension");
    EXPECT_EQ(error_of([&] { zek_chain(folder.file("none.zek"), false, ""); }),
              "ZEK file " + folder.file("none.zek") + " does not exists");
    write_file(file, good);
    EXPECT_EQ(error_of([&] { zek_chain(file, false, ""); }), "Password of ZEK must be specified");
    EXPECT_EQ(error_of([&] { zek_chain(file, false, "twelve chars"); }),
              "ZEK password size must be at least 13 characters, but found 12 characters");
    // Thirteen characters is the shortest password accepted, one more than the password refused
    // above.
    const std::string shortest = folder.file("shortest.zek");
    RUROZE_ENCRYPTION_KEY(shortest, "", "thirteen char", 2, 4, 1);
    EXPECT_EQ(zek_chain(shortest, false, "thirteen char").size(), 3u);

    const std::string out = folder.file("new.zek");
    // A row breaks one rule and keeps the other arguments valid, so the refusal can be traced to
    // that rule. Eight keys and 256 uses are within their own bounds and fail just for the bits
    // they need together.
    const struct {
        uint32_t keys, uses, step;
        std::string password, output, text;
    } arguments[] = {
        {1, 4, 1, ZEK_PASSWORD, out, "the specified count is 1"},
        {2, 257, 1, ZEK_PASSWORD, out, "the specified uses is 257"},
        {2, 4, 4, ZEK_PASSWORD, out, "Step (4) should be greater than zero"},
        {2, 4, 1, "", out, "Password of ZEK must be specified"},
        {2, 4, 1, "twelve chars", out, "but found 12 characters"},
        {2, 4, 1, ZEK_PASSWORD, folder.file("new.bin"), "PGM_COMMON::match_extension(output, { \".zek\" })"},
        {2, 6, 1, ZEK_PASSWORD, out, "Maximum key uses must be power of 2, but found 6"},
        {8, 256, 1, ZEK_PASSWORD, out, "which needs 72, exceeding"},
        {2, 4, 1, ZEK_PASSWORD, folder.file("missing/new.zek"), "Fail to open file"},
    };
    for (const auto& a : arguments) {
        EXPECT_THAT(error_of([&] { RUROZE_ENCRYPTION_KEY(a.output, "", a.password, a.keys, a.uses, a.step); }),
                    HasSubstr(a.text))
            << a.text;
        // A refused creation must leave no file. Several rows share one output path, so a file
        // left by an earlier row would show up here too.
        EXPECT_FALSE(FIO_FILE_SYSTEM::exists(a.output)) << a.text;
    }

    // The exported counter size: log2 of the uses, for the counts a file may hold and no others.
    const struct {
        uint32_t uses;
        std::string answer;
    } sizes[] = {
        {4, "2"},
        {256, "8"},
        {2, "Maximum key uses count should be at least 4 and not more than 256, the specified uses is 2"},
        {512, "Maximum key uses count should be at least 4 and not more than 256, the specified uses is 512"},
        {12, "Maximum key uses must be power of 2, but found 12"},
    };
    for (const auto& c : sizes) {
        // One column of the table serves both outcomes: a refusal leaves answer empty and fills
        // error, and the comparison takes whichever applies.
        std::string answer;
        const std::string error =
            error_of([&] { answer = std::to_string(RUROZE_ENCRYPTION_KEY::get_key_counter_size(c.uses)); });
        EXPECT_EQ(error.empty() ? answer : error, c.answer) << c.uses;
    }
}

TEST_F(Zek, BaseKeyFiles) {
    const TempDir folder;
    // Makes keys.zek anew at each call and copies the root key out before the chain is released.
    const auto root_of = [&](const std::string& base) {
        const std::string file = folder.file("keys.zek");
        RUROZE_ENCRYPTION_KEY(file, base, ZEK_PASSWORD, 2, 4, 1);
        const RUROZE_KEY_CHAIN chain = zek_chain(file, false);
        return CRYPTO_BYTES(chain[0]->key, chain[0]->key + 32);
    };
    write_file(folder.file("a.bin"), CRYPTO_BYTES(32, 7));
    // From python's hashlib and hmac: the root key is the HMAC, keyed with the file's SHA-256, of the
    // derivation message labelled "ROOT" with counter and context 0; the KDK likewise with "KDK", here
    // seen through the two intermediate keys it derives at counter 0.
    RUROZE_ENCRYPTION_KEY(folder.file("keys.zek"), folder.file("a.bin"), ZEK_PASSWORD, 2, 4, 1);
    const RUROZE_KEY_CHAIN chain = zek_chain(folder.file("keys.zek"), false);
    // Index 0 is the root key, 1 and 2 are the intermediate keys. Password and salt wrap these
    // keys but do not enter them, so fixed values hold for a new file made from this base.
    const char* const expected[] = {"6AC9B7595492B95EC27245D4A9FABA57E6AA20DD896B52AE4CDC319BFD072986",
                                    "62BE4FBC1941CB7AD430498814A086B13CACA54AA913C65F01C7EED0F9F8B6D8",
                                    "525AECEB68EED831A1D76BF773187947595F045C8324249AE699FBDEE7CF92F8"};
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(to_hex(CRYPTO_BYTES(chain[k]->key, chain[k]->key + 32)), expected[k]) << k;
    write_file(folder.file("b.bin"), CRYPTO_BYTES(32, 7));
    write_file(folder.file("short.bin"), CRYPTO_BYTES(31, 7));
    write_file(folder.file("empty.bin"), {});
    // Equal contents under two names give the same root key, so the path plays no part. An empty
    // base gives a different key at each call.
    EXPECT_EQ(root_of(folder.file("a.bin")), root_of(folder.file("b.bin")));
    EXPECT_NE(root_of(""), root_of(""));
    // A base file of 32 bytes passes above and one of 31 is refused; an empty one is reported as a
    // read failure, not as too short.
    EXPECT_THAT(error_of([&] { root_of(folder.file("short.bin")); }), HasSubstr("but found 31"));
    EXPECT_THAT(error_of([&] { root_of(folder.file("empty.bin")); }), HasSubstr("Fail to read base key file"));
}

}  // namespace
