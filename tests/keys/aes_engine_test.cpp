/*
 * Checks the AES engine of RUROZE_COMMON_ENCRYPTION against references made without it: the
 * openssl tool for plain counter and ECB mode, and MODEL for counter mode with rolling keys, where
 * new keys are embedded in the stream. The run_encrypt and run_decrypt helpers call the engine
 * with the shared KEY, IV and BASE_KEY and take over its output buffer. Encryption with rolling
 * keys moves the derivation counter inside the key record, so a test that compares streams makes a
 * new record for each case. The remaining tests cover stream sizes, refused arguments, key
 * swizzles, and how key records are filled, owned and wiped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/aes.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "host/settings/host_settings.h"
#include "keys/crypto_fixture.h"
#include "support/allocations.h"
#include "support/support.h"

namespace {

using namespace ruroze_test;
using testing::HasSubstr;

using AesEngine = CryptoTest;

// The i >> 8 term keeps the bytes from repeating every 256, since 7 * 256 is 0 modulo 256; without
// it, blocks exchanged at that distance would go unnoticed. With seed 1 the bytes start 13, 20,
// 27.
CRYPTO_BYTES pattern(size_t size, unsigned seed) {
    CRYPTO_BYTES bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + seed * 13 + (i >> 8));
    return bytes;
}

// Shorter keys in the tests are the first bytes of this one.
const CRYPTO_BYTES KEY = pattern(32, 1);
// The big-endian counter block ends in ..FF FF FF FE: the fourth block carries into the upper half.
const CRYPTO_BYTES IV = from_hex("FDFFFFFFFFFFFFFF0123456789ABCDEF");
// The HMAC key from which rolling keys are derived. Encryption needs it, decryption does not.
const CRYPTO_BYTES BASE_KEY = pattern(48, 2);

// The one swizzle value is used both for the first key and for the rolled ones.
CRYPTO_BYTES run_encrypt(RUROZE_COMMON_AES_MODE mode, const CRYPTO_BYTES& data, const RUROZE_KEY* key, uint32_t ratio,
                         bool reverse, unsigned char swizzle) {
    uint32_t size = 0;
    // The call is a statement of its own because it sets size. Nested inside take_tracked(), size
    // could be read before the call had written it.
    unsigned char* out = RUROZE_COMMON_ENCRYPTION::encrypt(mode, data.data(), static_cast<uint32_t>(data.size()), key,
                                                           size, ratio, reverse, swizzle, swizzle, BASE_KEY.data(),
                                                           static_cast<uint32_t>(BASE_KEY.size()));
    return take_tracked(out, size);
}

// Decryption takes bare key bytes with their length in bits, not a record, and uses the shared IV.
// It can therefore undo only streams whose record was made with IV.
CRYPTO_BYTES run_decrypt(RUROZE_COMMON_AES_MODE mode, const CRYPTO_BYTES& data, const CRYPTO_BYTES& key, uint32_t ratio,
                         bool reverse, unsigned char swizzle) {
    uint32_t size = 0;
    unsigned char* out = RUROZE_COMMON_ENCRYPTION::decrypt(mode, data.data(), static_cast<uint32_t>(data.size()),
                                                           key.data(), static_cast<uint32_t>(key.size() * 8), IV.data(),
                                                           16, size, ratio, reverse, swizzle, swizzle);
    return take_tracked(out, size);
}

// Rolling-key counter mode made here from its definition, one block at a time with plain AES.
class MODEL {
public:
    // Key and counter change as data passes through, so one object stands for one stream from its
    // start.
    MODEL(CRYPTO_BYTES key, bool reverse) : m_key(std::move(key)), m_counter(IV), m_reverse(reverse) {}

    // Encrypts the counter and combines the result with 16 bytes of input by exclusive or, then
    // steps the counter. Data and embedded keys both pass through here and so share one run of
    // counter values.
    CRYPTO_BYTES unit(const unsigned char* in) {
        // The counter is stored with its low byte first; reversing it gives the big-endian block
        // of standard counter mode.
        CRYPTO_BYTES block = m_reverse ? reversed(m_counter) : m_counter;
        CRYPTO_BYTES stream(16);
        int length = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        // Only 16 and 32 byte keys are meant: any other length would be taken for AES-256. Rolling
        // keys exist in these two lengths only.
        EVP_EncryptInit_ex(ctx, m_key.size() == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), nullptr, m_key.data(),
                           nullptr);
        // A whole block is written out at once by the update call, so no final call is needed and
        // no padding block appears.
        EVP_EncryptUpdate(ctx, stream.data(), &length, block.data(), 16);
        EVP_CIPHER_CTX_free(ctx);
        // Adds one with the low byte first and goes on to the next byte only when this one wrapped
        // to zero. From IV the first byte runs FD, FE, FF and then 00, so the step after the third
        // block carries through bytes 1 to 7 into byte 8.
        for (int i = 0; i < 16 && ++m_counter[i] == 0; ++i) {
        }
        for (int i = 0; i < 16; ++i) stream[i] ^= in[i];
        return stream;
    }

    // The layout is ratio data blocks, then a key, and so on, with no key at the end. Four blocks
    // at ratio 2 with a 32-byte key give two data blocks, two key blocks and two data blocks. The
    // derivation input is taken by value, so the caller's copy keeps its starting counter.
    CRYPTO_BYTES encrypt(const CRYPTO_BYTES& data, uint32_t ratio, CRYPTO_BYTES kdf) {
        CRYPTO_BYTES out;
        const size_t blocks = data.size() / 16;
        for (size_t i = 1; i <= blocks; ++i) {
            append(out, unit(&data[(i - 1) * 16]));
            // Ratio 0 is tested first because it means no rolling and would divide by zero in the
            // next condition. After the last block no key is added, as there is no data left for
            // it.
            if (ratio == 0 || i % ratio != 0 || i == blocks) continue;
            // The first 32 bytes of the derivation input are a counter, low byte first. It is
            // raised before use, so the first derived key already belongs to the start value plus
            // one.
            for (int b = 0; b < 32 && ++kdf[b] == 0; ++b) {
            }
            CRYPTO_BYTES next(32);
            unsigned int length = 0;
            // The digest covers the whole derivation input, not just its counter, and its 32 bytes
            // fill next exactly.
            HMAC(EVP_sha256(), BASE_KEY.data(), static_cast<int>(BASE_KEY.size()), kdf.data(), kdf.size(), next.data(),
                 &length);
            // A 16-byte key is the first half of the digest.
            next.resize(m_key.size());
            // The new key is sealed under the old one, with the counter running on. Replacing
            // m_key before this loop would put the key into the stream in a form that the
            // decrypting side cannot open.
            for (size_t u = 0; u < next.size(); u += 16) append(out, unit(&next[u]));
            m_key = next;
        }
        return out;
    }

private:
    static void append(CRYPTO_BYTES& out, const CRYPTO_BYTES& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    }

    CRYPTO_BYTES m_key;
    // Never set back when the key changes.
    CRYPTO_BYTES m_counter;
    bool m_reverse;
};

TEST_F(AesEngine, RatioZeroIsStandardCounterModeAcrossACarry) {
    // Nine blocks, so that several still follow the carry at the fourth.
    const CRYPTO_BYTES data = pattern(16 * 9, 3);
    // Swizzle 2 reverses the whole key before the schedule is made.
    const struct {
        unsigned char swizzle;
        CRYPTO_BYTES openssl_key;
    } cases[] = {{0, KEY}, {2, reversed(KEY)}};
    for (const auto& c : cases) {
        const RUROZE_KEY_OWNER key = key_record(KEY, IV, CRYPTO_BYTES(116));
        const CRYPTO_BYTES ours = run_encrypt(RUROZE_COMMON_AES_CTR_MODE, data, key.get(), 0, true, c.swizzle);
        // The tool expects the counter block in big-endian order, so it gets the reversed IV,
        // which is what the engine forms from the stored one when reverse is true.
        const CRYPTO_BYTES theirs =
            openssl_enc("-aes-256-ctr -nopad -K " + to_hex(c.openssl_key) + " -iv " + to_hex(reversed(IV)), data);
        EXPECT_EQ(to_hex(ours), to_hex(theirs)) << int(c.swizzle);
        // Decryption is given KEY as it stands and applies the swizzle itself.
        EXPECT_EQ(to_hex(run_decrypt(RUROZE_COMMON_AES_CTR_MODE, ours, KEY, 0, true, c.swizzle)), to_hex(data));
    }
}

// Each key length in counter and ECB mode against the openssl tool; swizzle 3 exchanges the halves.
TEST_F(AesEngine, EveryKeyLengthAgreesWithTheOpensslTool) {
    const CRYPTO_BYTES data = pattern(16 * 3, 10);
    for (const size_t bytes : {16, 24, 32}) {
        const CRYPTO_BYTES key_bytes(KEY.begin(), KEY.begin() + static_cast<long>(bytes));
        // The expected key is made here by rotating by half the length, 8, 12 or 16 bytes, so the
        // engine's own swizzle is not used to check itself.
        CRYPTO_BYTES swizzled = key_bytes;
        std::rotate(swizzled.begin(), swizzled.begin() + static_cast<long>(bytes / 2), swizzled.end());
        const RUROZE_KEY_OWNER key = key_record(key_bytes, IV, CRYPTO_BYTES(116));
        const std::string cipher = "-aes-" + std::to_string(bytes * 8);
        const std::string options = " -nopad -K " + to_hex(swizzled);
        EXPECT_EQ(to_hex(run_encrypt(RUROZE_COMMON_AES_CTR_MODE, data, key.get(), 0, true, 3)),
                  to_hex(openssl_enc(cipher + "-ctr" + options + " -iv " + to_hex(reversed(IV)), data)))
            << bytes;
        // ECB gives the tool no IV, although the record used for the engine still carries one.
        const CRYPTO_BYTES sealed = openssl_enc(cipher + "-ecb" + options, data);
        EXPECT_EQ(to_hex(run_encrypt(RUROZE_COMMON_AES_ECB_MODE, data, key.get(), 0, true, 3)), to_hex(sealed))
            << bytes;
        EXPECT_EQ(to_hex(run_decrypt(RUROZE_COMMON_AES_ECB_MODE, sealed, key_bytes, 0, true, 3)), to_hex(data))
            << bytes;
    }
}

TEST_F(AesEngine, RollingStreamMatchesItsDefinition) {
    // The rows cover both key lengths, both counter orders, a last block that falls on a key
    // boundary (4 blocks at ratio 2), a single block, and a ratio larger than the stream, where no
    // key is embedded.
    const struct {
        size_t key_size, blocks;
        uint32_t ratio;
        bool reverse;
    } cases[] = {
        {32, 4, 2, true}, {16, 4, 2, true}, {32, 3, 2, false},     {16, 10, 3, false}, {32, 7, 1, true},
        {32, 6, 3, true}, {32, 1, 1, true}, {32, 300, 1000, false}};  // more counter blocks than are made at once
    for (const auto& c : cases) {
        const CRYPTO_BYTES key_bytes(KEY.begin(), KEY.begin() + static_cast<long>(c.key_size));
        CRYPTO_BYTES kdf = pattern(116, 4);
        kdf[0] = 0xFF;  // the derivation counter carries on the first key
        // Made anew for each row, because encrypting advances the counter in the record.
        const RUROZE_KEY_OWNER key = key_record(key_bytes, IV, kdf);
        const CRYPTO_BYTES data = pattern(16 * c.blocks, 5);
        const CRYPTO_BYTES ours = run_encrypt(RUROZE_COMMON_AES_CTR_MODE, data, key.get(), c.ratio, c.reverse, 0);
        const CRYPTO_BYTES expected = MODEL(key_bytes, c.reverse).encrypt(data, c.ratio, kdf);
        // The key that would follow the last block is left out, hence the minus one: 4 blocks at
        // ratio 2 give 3 / 2 = 1 key, 10 at ratio 3 give 3, and 7 at ratio 1 give 6.
        const uint32_t keys = (c.blocks - 1) / c.ratio;
        EXPECT_EQ(ours.size(), data.size() + keys * c.key_size) << c.blocks << "/" << c.ratio;
        EXPECT_EQ(to_hex(ours), to_hex(expected)) << c.blocks << "/" << c.ratio;
        // The record's derivation counter has moved on by the keys embedded.
        CRYPTO_BYTES counter(kdf.begin(), kdf.begin() + 32);
        // Repeats the step of the model once per embedded key, from the counter the record started
        // with. With no keys the counter must be unchanged.
        for (uint32_t k = 0; k < keys; ++k)
            for (int b = 0; b < 32 && ++counter[b] == 0; ++b) {
            }
        EXPECT_EQ(0, std::memcmp(key->kdf, counter.data(), 32));
        // Only the first key is passed in; the later ones are read out of the stream as it is
        // decrypted.
        EXPECT_EQ(to_hex(run_decrypt(RUROZE_COMMON_AES_CTR_MODE, ours, key_bytes, c.ratio, c.reverse, 0)),
                  to_hex(data));
    }
}

TEST_F(AesEngine, EcbRoundTripsWithRollingKeys) {
    const RUROZE_KEY_OWNER key = key_record(KEY, IV, pattern(116, 6));
    const CRYPTO_BYTES data = pattern(16 * 5, 7);
    const CRYPTO_BYTES plain_ecb = openssl_enc("-aes-256-ecb -nopad -K " + to_hex(KEY), data);
    EXPECT_EQ(to_hex(run_encrypt(RUROZE_COMMON_AES_ECB_MODE, data, key.get(), 0, true, 0)), to_hex(plain_ecb));
    // The same record serves again. Neither the tool nor MODEL knows ECB with rolling keys, so
    // this part rests on the size and the round trip.
    const CRYPTO_BYTES rolling = run_encrypt(RUROZE_COMMON_AES_ECB_MODE, data, key.get(), 2, true, 1);
    // Five blocks at ratio 2 hold (5 - 1) / 2 = 2 keys of 32 bytes, 80 + 64 = 144 bytes in all.
    EXPECT_EQ(rolling.size(), data.size() + 2 * 32);
    EXPECT_EQ(to_hex(run_decrypt(RUROZE_COMMON_AES_ECB_MODE, rolling, KEY, 2, true, 1)), to_hex(data));
}

TEST_F(AesEngine, StreamSizes) {
    // Sizes are in bytes, the key length in bits. For 4096 bytes at ratio 31 there are 256 blocks
    // and 255 / 31 = 8 keys, so 256 bytes are added. 48 bytes at ratio 3 end exactly on the
    // boundary and get no key. A 192-bit key appears only with ratio 0.
    const struct {
        uint32_t insize, ratio, key_bits, encrypted, keys;
    } cases[] = {{16, 1, 256, 16, 0},
                 {64, 2, 256, 96, 1},
                 {64, 2, 128, 80, 1},
                 {48, 2, 256, 80, 1},
                 {48, 3, 256, 48, 0},
                 {4096, 0, 192, 4096, 0},
                 {4096, 31, 256, 4096 + 8 * 32, 8}};
    for (const auto& c : cases) {
        // Starts at a value that no row expects, so a call that leaves it unset is noticed.
        uint32_t keys = 99;
        EXPECT_EQ(RUROZE_COMMON_ENCRYPTION::get_update_mode_encryption_size(c.insize, c.ratio, c.key_bits, keys),
                  c.encrypted);
        EXPECT_EQ(keys, c.keys);
        // The decryption size must lead back to the same data size and find the same number of
        // keys.
        EXPECT_EQ(
            RUROZE_COMMON_ENCRYPTION::get_update_mode_decryption_size(c.encrypted, c.ratio, c.key_bits, keys, false),
            c.insize);
        EXPECT_EQ(keys, c.keys);
    }
    // A stream cut inside a key slot: only the data before the slot, and only when allowed.
    uint32_t keys = 0;
    // After four data blocks 16 bytes are left, while a key slot takes 32 and must have data
    // behind it. With the last argument true the answer is the 64 bytes before the slot; with
    // false the same stream is refused.
    EXPECT_EQ(RUROZE_COMMON_ENCRYPTION::get_update_mode_decryption_size(16 * 4 + 16, 4, 256, keys, true), 64u);
    EXPECT_EQ(
        error_of([&] { RUROZE_COMMON_ENCRYPTION::get_update_mode_decryption_size(16 * 4 + 16, 4, 256, keys, false); }),
        "insize > (key_size/8) || allow_possible_error");
}

TEST_F(AesEngine, RefusesBadCalls) {
    const RUROZE_KEY_OWNER key = key_record(KEY, IV, CRYPTO_BYTES(116));
    // A 24-byte key is valid in itself, but not with rolling keys nor with swizzles 1 and 2.
    const RUROZE_KEY_OWNER short_key = key_record(pattern(24, 1), IV, CRYPTO_BYTES(116));
    // The record takes over the two arrays, so they must come from new[].
    RUROZE_KEY_OWNER no_kdf = ruroze_tracked_key(new RUROZE_KEY(new unsigned char[32](), new unsigned char[16]()));
    const CRYPTO_BYTES data = pattern(64, 8);
    uint32_t size = 0;
    uint32_t keys = 0;
    // Returns the error text, or an empty string when the call succeeds. The mode is an int so
    // that a value outside the known modes can be passed as well.
    auto encrypt = [&](int mode, const RUROZE_KEY* record, uint32_t ratio, unsigned char swizzle, uint32_t length,
                       unsigned char update_swizzle = 0) {
        return error_of([&] {
            // The size is read once the call has set it.
            unsigned char* sealed =
                RUROZE_COMMON_ENCRYPTION::encrypt(static_cast<RUROZE_COMMON_AES_MODE>(mode), data.data(), length,
                                                  record, size, ratio, true, swizzle, update_swizzle, nullptr, 0);
            // Reached only on success, when there is a buffer to take over.
            take_tracked(sealed, size);
        });
    };
    EXPECT_EQ(encrypt(1, key.get(), 0, 0, 64), "CBC encryption is not ready yet!!!");
    EXPECT_EQ(encrypt(3, key.get(), 0, 0, 64), "mode == RUROZE_COMMON_AES_CTR_MODE");
    EXPECT_EQ(encrypt(2, nullptr, 0, 0, 64), "key != NULL");
    EXPECT_EQ(encrypt(2, no_kdf.get(), 1, 0, 64), "kdf != NULL");
    EXPECT_EQ(encrypt(2, short_key.get(), 1, 0, 64), "key_size == 128 || key_size == 256");
    EXPECT_EQ(encrypt(2, short_key.get(), 0, 2, 64), "key->key_size == 32");
    EXPECT_EQ(encrypt(2, key.get(), 0, 0, 40),
              "indata != NULL && indata_size > 0 && (indata_size % AES_BLOCK_SIZE) == 0");
    EXPECT_EQ(encrypt(2, short_key.get(), 0, 1, 64), "key->key_size != 24");
    // The swizzle for rolled keys is checked even at ratio 0, where no key is rolled.
    EXPECT_EQ(encrypt(2, short_key.get(), 0, 0, 64, 2), "key->key_size == 32");
    EXPECT_EQ(encrypt(2, short_key.get(), 0, 0, 64, 1), "key->key_size != 24");
    RUROZE_KEY_OWNER odd_key = key_record(pattern(20, 1), IV, CRYPTO_BYTES(116));
    EXPECT_EQ(encrypt(0, odd_key.get(), 0, 0, 64), "key->key_size == 16 || key->key_size == 24 || key->key_size == 32");
    RUROZE_KEY_OWNER short_iv = key_record(KEY, IV, CRYPTO_BYTES(116));
    // The array keeps its 16 bytes; only the recorded size is changed, and that is what the engine
    // goes by.
    short_iv->iv_size = 8;
    EXPECT_EQ(encrypt(2, short_iv.get(), 0, 0, 64), "key->iv != NULL && key->iv_size == AES_BLOCK_SIZE");
    EXPECT_EQ(encrypt(0, short_iv.get(), 0, 0, 64), "");  // ECB needs no IV
    // Rolling keys need no more of the derivation input than its counter.
    RUROZE_KEY_OWNER counter_only = key_record(KEY, IV, CRYPTO_BYTES(32));
    // The record states 32 bytes, just the length of the counter, and encryption at ratio 1 must
    // work with that.
    counter_only->kdf_size = 32;
    EXPECT_EQ(encrypt(2, counter_only.get(), 1, 0, 64), "");
    // Without rolling keys a record without a derivation input serves, and so does a 24-byte key.
    EXPECT_EQ(encrypt(2, no_kdf.get(), 0, 0, 64), "");
    EXPECT_EQ(encrypt(2, short_key.get(), 0, 0, 64), "");

    // Unlike in the encryption helper, key, length and IV are passed one by one, so each can be
    // made wrong without building a record.
    auto decrypt = [&](int mode, const unsigned char* with, uint32_t bits, const unsigned char* iv, uint32_t iv_size,
                       uint32_t ratio, unsigned char first, unsigned char update, uint32_t length) {
        return error_of([&] {
            unsigned char* plain =
                RUROZE_COMMON_ENCRYPTION::decrypt(static_cast<RUROZE_COMMON_AES_MODE>(mode), data.data(), length, with,
                                                  bits, iv, iv_size, size, ratio, true, first, update);
            take_tracked(plain, size);
        });
    };
    // Most rows differ from a valid call in one respect, so the text belongs to that one check.
    // The last two must succeed: ECB without an IV, and swizzle 3 on a 24-byte key, whose halves
    // of 12 bytes can be exchanged.
    const struct {
        int mode;
        const unsigned char* key;
        uint32_t bits;
        const unsigned char* iv;
        uint32_t iv_size, ratio;
        unsigned char first, update;
        uint32_t length;
        const char* text;
    } decryptions[] = {
        {2, KEY.data(), 256, IV.data(), 16, 0, 0, 0, 40,
         "indata != NULL && indata_size > 0 && (indata_size % AES_BLOCK_SIZE) == 0"},
        {2, KEY.data(), 100, IV.data(), 16, 0, 0, 0, 64, "key_size == 128 || key_size == 192 || key_size == 256"},
        {2, nullptr, 256, IV.data(), 16, 0, 0, 0, 64, "key != NULL"},
        {2, KEY.data(), 128, IV.data(), 16, 0, 2, 0, 64, "key_size == 256"},
        {2, KEY.data(), 192, IV.data(), 16, 0, 1, 0, 64, "key_size != 192"},
        {2, KEY.data(), 128, IV.data(), 16, 0, 0, 2, 64, "key_size == 256"},
        {2, KEY.data(), 192, IV.data(), 16, 0, 0, 1, 64, "key_size != 192"},
        {2, KEY.data(), 192, IV.data(), 16, 1, 0, 0, 64, "key_size == 128 || key_size == 256"},
        {1, KEY.data(), 256, IV.data(), 16, 0, 0, 0, 64, "CBC encryption is not ready yet!!!"},
        {3, KEY.data(), 256, IV.data(), 16, 0, 0, 0, 64, "mode == RUROZE_COMMON_AES_CTR_MODE"},
        {2, KEY.data(), 256, nullptr, 16, 0, 0, 0, 64, "iv != NULL && iv_size == AES_BLOCK_SIZE"},
        {2, KEY.data(), 256, IV.data(), 8, 0, 0, 0, 64, "iv != NULL && iv_size == AES_BLOCK_SIZE"},
        {0, KEY.data(), 256, nullptr, 0, 0, 0, 0, 64, ""},
        {2, KEY.data(), 192, IV.data(), 16, 0, 3, 3, 64, ""},
    };
    for (const auto& d : decryptions)
        EXPECT_EQ(decrypt(d.mode, d.key, d.bits, d.iv, d.iv_size, d.ratio, d.first, d.update, d.length), d.text)
            << d.text;

    // The lower-level calls refuse what they cannot work with.
    bool swizzled = false;
    CRYPTO_BYTES scratch = pattern(32, 2);
    // Room for an OpenSSL AES_KEY, which is what the schedule calls write; the size leaves space
    // to spare.
    alignas(16) unsigned char schedule[512] = {};
    unsigned char* counter = scratch.data();
    const struct {
        std::function<void()> call;
        const char* text;
    } calls[] = {
        {[&] { RUROZE_COMMON_ENCRYPTION::swizzle_key(scratch.data(), 24, 1, swizzled); },
         "key_size == 16 || key_size == 32"},
        {[&] { RUROZE_COMMON_ENCRYPTION::swizzle_key(scratch.data(), 16, 2, swizzled); }, "key_size == 32"},
        {[&] { RUROZE_COMMON_ENCRYPTION::RUROZE_AES_set_encrypt_key(KEY.data(), 100, schedule, false, 0, swizzled); },
         "size == 128 || size == 192 || size == 256"},
        {[&] { RUROZE_COMMON_ENCRYPTION::RUROZE_AES_set_encrypt_key(KEY.data(), 256, nullptr, false, 0, swizzled); },
         "aes_key != NULL"},
        {[&] {
             // The input pointer alone is null here, and the check names all four pointers
             // together.
             RUROZE_COMMON_ENCRYPTION::encrypt_128bits_in_ctr_mode(schedule, nullptr, scratch.data(), counter, true);
         },
         "aes_key != NULL && indata != NULL && outdata != NULL && iv != NULL"},
        {[&] { RUROZE_COMMON_ENCRYPTION::get_update_mode_encryption_size(0, 1, 256, keys); },
         "insize > 0 && (insize % AES_BLOCK_SIZE) == 0"},
        {[&] { RUROZE_COMMON_ENCRYPTION::get_update_mode_decryption_size(24, 1, 256, keys, true); },
         "insize > 0 && (insize % AES_BLOCK_SIZE) == 0"},
        {[&] { RUROZE_COMMON_ENCRYPTION::get_update_mode_encryption_size(64, 1, 192, keys); },
         "key_size == 128 || key_size == 256"},
    };
    for (const auto& c : calls) EXPECT_EQ(error_of(c.call), c.text) << c.text;
    // 0xFFFFFFF0 is a multiple of 16 and so passes the block check. With a 32-byte key after
    // nearly every block the stream would be about three times as long, which no longer fits the
    // 32-bit result.
    EXPECT_THAT(error_of([&] { RUROZE_COMMON_ENCRYPTION::get_update_mode_encryption_size(0xFFFFFFF0, 1, 256, keys); }),
                HasSubstr("32 bits"));
    // Decryption takes no stream that ends inside a key slot.
    const CRYPTO_BYTES cut = pattern(16 * 4 + 16, 9);
    // Here the key slot would begin after four blocks, and only 16 bytes are left.
    EXPECT_EQ(error_of([&] { run_decrypt(RUROZE_COMMON_AES_CTR_MODE, cut, KEY, 4, true, 0); }),
              "insize > (key_size/8) || allow_possible_error");
}

TEST_F(AesEngine, SwizzlesKeys) {
    CRYPTO_BYTES k32 = pattern(32, 0);
    // Each byte holds its own index, so the expected strings show directly where every byte came
    // from.
    for (int i = 0; i < 32; ++i) k32[i] = static_cast<unsigned char>(i);
    const CRYPTO_BYTES k16(k32.begin(), k32.begin() + 16);
    // Format 1 reverses each 16-byte half, 2 reverses the whole key, and 3 exchanges the halves,
    // which are 8 bytes each for a 16-byte key. Formats 4 and 9 leave the key as it is here.
    const struct {
        unsigned char format;
        CRYPTO_BYTES key;
        std::string expected;
    } cases[] = {
        {1, k32, "0F0E0D0C0B0A090807060504030201001F1E1D1C1B1A19181716151413121110"},
        {2, k32, "1F1E1D1C1B1A191817161514131211100F0E0D0C0B0A09080706050403020100"},
        {3, k32, "101112131415161718191A1B1C1D1E1F000102030405060708090A0B0C0D0E0F"},
        {1, k16, "0F0E0D0C0B0A09080706050403020100"},
        {3, k16, "08090A0B0C0D0E0F0001020304050607"},
        {4, k16, "000102030405060708090A0B0C0D0E0F"},  // no pattern set
        {9, k16, "000102030405060708090A0B0C0D0E0F"},
    };
    for (const auto& c : cases) {
        CRYPTO_BYTES key = c.key;
        // Starts as true so that the false checked below must come from the call; it is expected
        // even for the formats that move bytes.
        bool swizzled = true;
        RUROZE_COMMON_ENCRYPTION::swizzle_key(key.data(), static_cast<uint32_t>(key.size()), c.format, swizzled);
        EXPECT_EQ(to_hex(key), c.expected) << int(c.format);
        EXPECT_FALSE(swizzled);
    }
    // Each pair names two positions to exchange: byte 0 with 15 and byte 1 with 2, so 00 01 02
    // becomes 0F 02 01 and the last byte becomes 00. Format 4 is the one that reads this setting.
    HOST_SETTINGS::set("ini", "ruroze_key_pattern", "0,15; 1,2");
    CRYPTO_BYTES key = k16;
    bool swizzled = false;
    RUROZE_COMMON_ENCRYPTION::swizzle_key(key.data(), 16, 4, swizzled);
    EXPECT_EQ(to_hex(key), "0F0201030405060708090A0B0C0D0E00");
    // Three numbers without a semicolon are one entry, and an entry must be a pair.
    HOST_SETTINGS::set("ini", "ruroze_key_pattern", "0,1,2");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_ENCRYPTION::swizzle_key(key.data(), 16, 4, swizzled); }),
              "pattern.size() == 2");
    // Positions count from 0, so 16 is one past the end of a 16-byte key. Both places of a pair
    // are checked, which is why the numbers are exchanged in the next case.
    HOST_SETTINGS::set("ini", "ruroze_key_pattern", "0,16");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_ENCRYPTION::swizzle_key(key.data(), 16, 4, swizzled); }),
              "pattern[1] < key_size");
    HOST_SETTINGS::set("ini", "ruroze_key_pattern", "16,0");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_ENCRYPTION::swizzle_key(key.data(), 16, 4, swizzled); }),
              "pattern[0] < key_size");
}

// A record is filled field by field; nothing may land outside the field it names.
TEST_F(AesEngine, KeyRecordsTakeWhatFitsTheirFields) {
    const CRYPTO_BYTES source = pattern(32, 11);
    const unsigned char* bytes = source.data();
    // An empty record has room for 32 key, 16 IV and 116 derivation bytes, as the limits in the
    // table show.
    RUROZE_KEY_OWNER record = ruroze_tracked_key(new RUROZE_KEY());
    using FILL = void (RUROZE_KEY::*)(const unsigned char*, uint32_t, uint32_t);
    // The setters share one signature, so a member pointer lets a single table drive all three.
    // The refused rows come before the accepted ones and use the same record.
    const struct {
        FILL fill;
        const unsigned char* source;
        uint32_t size, offset;
        const char* error;
    } cases[] = {
        {&RUROZE_KEY::set_key, nullptr, 32, 0, "k != NULL && size > 0"},
        {&RUROZE_KEY::set_key, bytes, 0, 0, "k != NULL && size > 0"},
        {&RUROZE_KEY::set_iv, nullptr, 16, 0, "i != NULL && size > 0"},
        {&RUROZE_KEY::set_iv, bytes, 0, 0, "i != NULL && size > 0"},
        {&RUROZE_KEY::set_kdf, nullptr, 4, 0, "k != NULL && size > 0"},
        {&RUROZE_KEY::set_kdf, bytes, 0, 0, "k != NULL && size > 0"},
        {&RUROZE_KEY::set_key, bytes, 1, 32, "offset < dest_size"},
        {&RUROZE_KEY::set_key, bytes, 2, 31, "(offset + src_size) <= dest_size"},
        {&RUROZE_KEY::set_iv, bytes, 1, 16, "offset < dest_size"},
        {&RUROZE_KEY::set_iv, bytes, 16, 1, "(offset + src_size) <= dest_size"},
        {&RUROZE_KEY::set_kdf, bytes, 5, 112, "(offset + src_size) <= dest_size"},
        {&RUROZE_KEY::set_key, bytes, 1, 31, ""},
        {&RUROZE_KEY::set_iv, bytes, 16, 0, ""},
        {&RUROZE_KEY::set_kdf, bytes, 4, 112, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { (record.get()->*c.fill)(c.source, c.size, c.offset); }), c.error)
            << c.size << "@" << c.offset;
    // One byte at offset 31 fills the last place of the key, and the byte before it is still zero.
    EXPECT_EQ(record->key[31], source[0]);
    EXPECT_EQ(record->key[30], 0);
    EXPECT_EQ(CRYPTO_BYTES(record->iv, record->iv + 16), CRYPTO_BYTES(source.begin(), source.begin() + 16));
    // The four bytes at offset 112 end exactly at 116, and the four before them are untouched.
    EXPECT_EQ(CRYPTO_BYTES(record->kdf + 108, record->kdf + 116),
              CRYPTO_BYTES({0, 0, 0, 0, source[0], source[1], source[2], source[3]}));

    // A record made of the caller's arrays refuses a missing one before it owns any.
    unsigned char key[32] = {}, iv[16] = {}, kdf[116] = {};
    // The arrays are on the stack, so a record that already owned one when it refused would free
    // memory that did not come from new[].
    EXPECT_EQ(error_of([&] { RUROZE_KEY(nullptr, iv, kdf); }), "key != NULL");
    EXPECT_EQ(error_of([&] { RUROZE_KEY(key, nullptr, kdf); }), "iv != NULL");
    EXPECT_EQ(error_of([&] { RUROZE_KEY(key, iv, nullptr); }), "kdf != NULL");
    EXPECT_EQ(error_of([&] { RUROZE_KEY(key, nullptr); }), "iv != NULL");
}

// A record frees its arrays, and no key byte is left in what it gives back.
TEST_F(AesEngine, KeyRecordsWipeWhatTheyFree) {
    if (!FREED_MEMORY_WATCHED) GTEST_SKIP() << "freed memory is not watched under the sanitizers";
    const CRYPTO_BYTES secret = pattern(32, 12);
    // Taken after secret exists and before the inner block, so that both readings include secret
    // itself.
    const size_t before = live_bytes();
    {
        // Looks for the 32 secret bytes in blocks as they are freed. It lives in the inner block,
        // so its own storage is gone before the live bytes are compared.
        const FreedMemoryWatch watch(std::string(secret.begin(), secret.end()));
        auto* key = new unsigned char[32];
        auto* iv = new unsigned char[16];
        auto* kdf = new unsigned char[116]();
        std::copy(secret.begin(), secret.end(), key);
        std::copy(secret.begin(), secret.begin() + 16, iv);
        // 84 + 32 = 116: the secret fills the very end of the array, so wiping only the counter at
        // its front would leave it behind.
        std::copy(secret.begin(), secret.end(), kdf + 84);
        // Deleting the record must free all three arrays, as nothing here does so.
        delete new RUROZE_KEY(key, iv, kdf);
        auto* no_kdf_key = new unsigned char[32];
        std::copy(secret.begin(), secret.end(), no_kdf_key);
        // A record without derivation input takes a different constructor and must wipe its key
        // just the same.
        delete new RUROZE_KEY(no_kdf_key, new unsigned char[16]());
        EXPECT_EQ(watch.blocks_holding_text(), 0U);
    }
    EXPECT_EQ(live_bytes(), before);
}

TEST_F(AesEngine, CountersAndOneBlockUnderACallersSchedule) {
    // All bits set is the largest counter value; one step must wrap to zero within the 16 bytes.
    CRYPTO_BYTES counter(16, 0xFF);
    unsigned char* at = counter.data();
    RUROZE_COMMON_ENCRYPTION::update_iv(at, 16);
    EXPECT_EQ(counter, CRYPTO_BYTES(16, 0));
    // With a length of 0 there is nothing to raise, and the counter stays as it is.
    RUROZE_COMMON_ENCRYPTION::update_iv(at, 0);
    EXPECT_EQ(counter, CRYPTO_BYTES(16, 0));

    // One block under a schedule that the caller holds equals the engine's own first block.
    alignas(16) unsigned char schedule[512] = {};
    bool swizzled = false;
    RUROZE_COMMON_ENCRYPTION::RUROZE_AES_set_encrypt_key(KEY.data(), 256, schedule, false, 2, swizzled);
    const CRYPTO_BYTES data = pattern(16, 9);
    CRYPTO_BYTES out(16);
    // A copy, because the call moves the counter on in place.
    CRYPTO_BYTES iv = IV;
    unsigned char* iv_at = iv.data();
    RUROZE_COMMON_ENCRYPTION::encrypt_128bits_in_ctr_mode(schedule, data.data(), out.data(), iv_at, true);
    const RUROZE_KEY_OWNER key = key_record(KEY, IV, CRYPTO_BYTES(116));
    // The schedule above was made with swizzle 2, so the engine is asked for the same swizzle
    // here.
    EXPECT_EQ(to_hex(out), to_hex(run_encrypt(RUROZE_COMMON_AES_CTR_MODE, data, key.get(), 0, true, 2)));
    // The first byte is the low one and goes from FD to FE without a carry.
    EXPECT_EQ(iv[0], IV[0] + 1);

    // A decryption schedule, swizzled as asked, undoes the openssl tool's AES of a block.
    alignas(16) unsigned char inverse[512] = {};
    // The true argument asks for the decryption schedule, where the earlier call passed false.
    RUROZE_COMMON_ENCRYPTION::RUROZE_AES_set_encrypt_key(KEY.data(), 256, inverse, true, 2, swizzled);
    // Swizzle 2 reverses the whole key, so the tool has to be given the reversed one.
    const CRYPTO_BYTES sealed = openssl_enc("-aes-256-ecb -nopad -K " + to_hex(reversed(KEY)), data);
    CRYPTO_BYTES opened(16);
    // The caller's schedule is OpenSSL's low-level one, so its low-level (deprecated) call reads it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    AES_decrypt(sealed.data(), opened.data(), reinterpret_cast<const AES_KEY*>(inverse));
#pragma GCC diagnostic pop
    EXPECT_EQ(to_hex(opened), to_hex(data));
}

}  // namespace
