/*
 * Encrypts and decrypts whole 16-byte blocks with AES in ECB or CTR mode through OpenSSL's EVP,
 * optionally changing the key after every update_ratio blocks. The encryptor derives each new key
 * with an HMAC and writes it into the output, encrypted under the key it replaces; the decryptor
 * picks it up at the same place and leaves it out of the plaintext. Both directions drive one
 * AES_STREAM, whose counter runs on through data and embedded keys alike, so they must cut the
 * data into the same runs. The size functions predict the output length and key count, and the
 * closing checks compare them with what was written.
 */
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "host/groups/pgm_common_groups.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/keys/common_encryption.h"
#include "pgm/ruroze/keys/hmac256.h"

namespace {

constexpr uint32_t BLOCK = aes_sizes::BLOCK;
constexpr const char* CIPHER_FAILURE = "Fail to call openssl EVP cipher";
// EVP takes int lengths; bulk buffers go through in pieces of this many bytes.
constexpr size_t EVP_PIECE = size_t(1) << 30;
// Counter blocks made at once when the counter block is the counter as stored.
constexpr size_t KEYSTREAM_UNITS = 256;

// Any length other than 16 or 24 selects AES-256, which reads 32 key bytes. Callers therefore
// check the length first, as encrypt and decrypt do.
const EVP_CIPHER* ecb_cipher(uint32_t key_bytes) {
    switch (key_bytes) {
        case 16: return EVP_aes_128_ecb();
        case 24: return EVP_aes_192_ecb();
        default: return EVP_aes_256_ecb();
    }
}

const EVP_CIPHER* ctr_cipher(uint32_t key_bytes) {
    switch (key_bytes) {
        case 16: return EVP_aes_128_ctr();
        case 24: return EVP_aes_192_ctr();
        default: return EVP_aes_256_ctr();
    }
}

// Adds count to a 16-byte little-endian counter, carries wrapping past the top byte.
void advance_counter(unsigned char* counter, uint64_t count) {
    // Adding 300 (0x012C) to a counter whose low byte is 0xF0 gives 0xF0 + 0x2C = 0x11C: byte 0
    // becomes 0x1C and carry 1 goes up, so byte 1 becomes 0 + 1 + 1 = 2. The result 0x021C is 540,
    // which is 240 + 300.
    unsigned carry = 0;
    for (uint32_t i = 0; i < BLOCK && (count != 0 || carry != 0); ++i) {
        const unsigned sum = counter[i] + unsigned(count & 0xFF) + carry;
        counter[i] = static_cast<unsigned char>(sum);
        carry = sum >> 8;
        count >>= 8;
    }
}

// A run of 16-byte units through AES in one mode, under a key that may change between runs. In
// counter mode one counter runs through every unit; it is kept as stored (byte 0 least significant).
// With the reverse flag the counter block is the counter's big-endian form, so that EVP's own counter
// mode gives the same bytes, carries included, and is restarted only at a key change. Without it the
// stored bytes are the counter block: those blocks are made here and encrypted in ECB mode.
class AES_STREAM {
public:
    AES_STREAM(RUROZE_COMMON_AES_MODE mode, bool decrypt, bool reverse, const unsigned char* iv)
        : m_mode(mode), m_decrypt(decrypt), m_reverse(reverse), m_ctx(EVP_CIPHER_CTX_new()) {
        RUROZE_CHECK(m_ctx != nullptr, CIPHER_FAILURE);
        // Only counter mode reads iv, so in ECB mode it may be null and m_counter stays empty.
        if (m_mode == RUROZE_COMMON_AES_CTR_MODE) m_counter = RUROZE_SECRET::copy_of(iv, BLOCK);
    }

    // Call this before the first transform and again at each key change. Swizzling works in place,
    // so it is done on a copy and the caller's key keeps its stored byte order.
    void set_key(const unsigned char* key, uint32_t key_bytes, unsigned char swizzle) {
        RUROZE_SECRET scratch = RUROZE_SECRET::copy_of(key, key_bytes);
        bool swizzled = false;
        RUROZE_COMMON_ENCRYPTION::swizzle_key(scratch.data(), key_bytes, swizzle, swizzled);
        const bool counter_mode = m_mode == RUROZE_COMMON_AES_CTR_MODE;
        const bool evp_counter = counter_mode && m_reverse;
        unsigned char start[BLOCK] = {};
        // EVP is restarted from the current counter, not from the first iv, so that the counter
        // carries on across a key change.
        if (evp_counter) RUROZE_COMMON_ENCRYPTION::copy_iv(start, m_counter.data(), true);
        const EVP_CIPHER* cipher = evp_counter ? ctr_cipher(key_bytes) : ecb_cipher(key_bytes);
        // Counter mode encrypts counter blocks in both directions; only ECB decryption runs the
        // cipher backwards.
        const int encrypting = counter_mode || !m_decrypt ? 1 : 0;
        // Padding is switched off after the init because EVP would otherwise hold back the last
        // block when decrypting, and the length check in cipher would fail.
        const bool ok = EVP_CipherInit_ex(m_ctx.get(), cipher, nullptr, scratch.data(), evp_counter ? start : nullptr,
                                          encrypting) == 1 &&
                        EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0) == 1;
        // Wiped before the check, so that the counter block is cleared on failure as well.
        ruroze_wipe(start, sizeof(start));
        RUROZE_CHECK(ok, CIPHER_FAILURE);
    }

    // bytes is a multiple of 16.
    void transform(const unsigned char* in, unsigned char* out, size_t bytes) {
        // xor_keystream steps m_counter itself, block by block, so advance_counter must not run on
        // this path.
        if (m_mode == RUROZE_COMMON_AES_CTR_MODE && !m_reverse) {
            xor_keystream(in, out, bytes);
            return;
        }
        cipher(in, out, bytes);
        // EVP moves its own internal counter; this keeps m_counter level with it for the next
        // set_key.
        if (m_mode == RUROZE_COMMON_AES_CTR_MODE) advance_counter(m_counter.data(), bytes / BLOCK);
    }

private:
    struct CTX_FREE {
        void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
    };

    void cipher(const unsigned char* in, unsigned char* out, size_t bytes) {
        for (size_t done = 0; done < bytes;) {
            // The piece size of 2^30 fits an int and is a multiple of 16, so every piece is whole
            // blocks and EVP returns as many bytes as it was given.
            const size_t piece = std::min(bytes - done, EVP_PIECE);
            int written = 0;
            RUROZE_CHECK(EVP_CipherUpdate(m_ctx.get(), out + done, &written, in + done, static_cast<int>(piece)) == 1 &&
                             size_t(written) == piece,
                         CIPHER_FAILURE);
            done += piece;
        }
    }

    // Fills the buffer with successive counter values, encrypts them in place and XORs the result
    // with the input. The buffer holds 256 * 16 = 4096 bytes, so 8208 bytes take pieces of 4096,
    // 4096 and 16. A short piece makes only the blocks it needs, which leaves the counter exactly
    // at the next unused value.
    void xor_keystream(const unsigned char* in, unsigned char* out, size_t bytes) {
        if (m_keystream.empty()) m_keystream = RUROZE_SECRET(KEYSTREAM_UNITS * BLOCK);
        for (size_t done = 0; done < bytes;) {
            const size_t piece = std::min(bytes - done, m_keystream.size());
            unsigned char* counter = m_counter.data();
            for (size_t unit = 0; unit < piece; unit += BLOCK) {
                std::copy(counter, counter + BLOCK, m_keystream.data() + unit);
                RUROZE_COMMON_ENCRYPTION::update_iv(counter, BLOCK);
            }
            cipher(m_keystream.data(), m_keystream.data(), piece);
            for (size_t i = 0; i < piece; ++i) out[done + i] = in[done + i] ^ m_keystream[i];
            done += piece;
        }
    }

    RUROZE_COMMON_AES_MODE m_mode;
    bool m_decrypt;
    bool m_reverse;
    std::unique_ptr<EVP_CIPHER_CTX, CTX_FREE> m_ctx;
    RUROZE_SECRET m_counter;
    // Allocated at the first use and then reused; it stays empty in ECB mode and with the reverse
    // flag.
    RUROZE_SECRET m_keystream;
};

void check_mode(RUROZE_COMMON_AES_MODE mode) {
    // Tested first so that CBC gets its own message; any other unknown mode fails the next check.
    RUROZE_CHECK(mode != RUROZE_COMMON_AES_CBC_MODE, "CBC encryption is not ready yet!!!");
    RUROZE_CHECK(mode == RUROZE_COMMON_AES_ECB_MODE || mode == RUROZE_COMMON_AES_CTR_MODE,
                 "mode == RUROZE_COMMON_AES_CTR_MODE");
}

void check_input(const unsigned char* indata, uint32_t indata_size) {
    RUROZE_CHECK(indata != nullptr && indata_size > 0 && (indata_size % BLOCK) == 0,
                 "indata != NULL && indata_size > 0 && (indata_size % AES_BLOCK_SIZE) == 0");
}

// Format 1 reverses 16-byte groups, which 24 bytes do not divide into, and format 2 reverses 32
// bytes at once. Encryption counts its key size in bytes and decryption in bits, hence the two
// variants of this check.
void check_swizzle_for_bytes(unsigned char swizzle, uint32_t key_size) {
    if (swizzle == 2) RUROZE_CHECK(key_size == 32, "key->key_size == 32");
    if (swizzle == 1) RUROZE_CHECK(key_size != 24, "key->key_size != 24");
}

void check_swizzle_for_bits(unsigned char swizzle, uint32_t key_size) {
    if (swizzle == 2) RUROZE_CHECK(key_size == 256, "key_size == 256");
    if (swizzle == 1) RUROZE_CHECK(key_size != 192, "key_size != 192");
}

// Byte pairs to exchange, from the host setting of swizzle format 4.
void swizzle_by_pattern(unsigned char* key, uint32_t key_size) {
    const std::string text = PGM_COMMON_INI::get_string(PGM_COMMON_INI_STRING_KEY_PATTERN);
    if (text.empty()) return;
    // The exchanges are made one after another, so their order matters when pairs share a byte:
    // 0,1 followed by 1,2 turns a b c into b a c and then b c a.
    for (const std::vector<uint32_t>& pattern : PGM_COMMON::get_dword_groups(text, 2)) {
        RUROZE_CHECK(pattern.size() == 2, "pattern.size() == 2");
        RUROZE_CHECK(pattern[0] < key_size, "pattern[0] < key_size");
        RUROZE_CHECK(pattern[1] < key_size, "pattern[1] < key_size");
        RUROZE_COMMON_ENCRYPTION::swizzle_key_byte(key, pattern[0], pattern[1]);
    }
}

// Where the writing of a stream stands, with the closing checks of both directions.
struct STREAM_END {
    size_t written = 0;
    uint32_t keys = 0;
    bool last_was_key = false;

    // A stream has to end in data, since a key with nothing after it would serve no block. Length
    // and key count must both match what the size function predicted.
    void check(size_t outdata_size, uint32_t extra_key) const {
        RUROZE_CHECK(!last_was_key, "must_not_be_key");
        RUROZE_CHECK(written == outdata_size, "(outdata + outdata_size) == temp");
        RUROZE_CHECK(keys == extra_key, "extra_key == current_extra_key");
    }
};

}  // namespace

// With 10 blocks, a ratio of 4 and a 32-byte key, the output is 4 data blocks, 2 key blocks, 4
// data, 2 key and 2 data: 14 blocks or 224 bytes. A ratio of 0 puts everything in a single run
// under the first key.
unsigned char* RUROZE_COMMON_ENCRYPTION::encrypt(RUROZE_COMMON_AES_MODE mode, const unsigned char* indata,
                                                 uint32_t indata_size, const RUROZE_KEY* key, uint32_t& outdata_size,
                                                 uint32_t update_ratio, bool reverse, unsigned char first_swizzle,
                                                 unsigned char update_swizzle, const unsigned char* base_key,
                                                 uint32_t base_key_size) {
    check_input(indata, indata_size);
    RUROZE_CHECK(key != nullptr && key->key != nullptr, "key != NULL");
    const uint32_t key_bytes = key->key_size;
    RUROZE_CHECK(key_bytes == 16 || key_bytes == 24 || key_bytes == 32,
                 "key->key_size == 16 || key->key_size == 24 || key->key_size == 32");
    check_swizzle_for_bytes(first_swizzle, key_bytes);
    check_swizzle_for_bytes(update_swizzle, key_bytes);
    // The derivation steps the first KD_COUNTER bytes of kdf, so the buffer has to hold at least
    // that many.
    if (update_ratio != 0) RUROZE_CHECK(key->kdf != nullptr && key->kdf_size >= aes_sizes::KD_COUNTER, "kdf != NULL");

    uint32_t extra_key = 0;
    outdata_size = get_update_mode_encryption_size(indata_size, update_ratio, key_bytes * 8, extra_key);
    // Every byte is written below: the output is not cleared first.
    RUROZE_SECRET out(outdata_size);
    check_mode(mode);
    if (mode == RUROZE_COMMON_AES_CTR_MODE)
        RUROZE_CHECK(key->iv != nullptr && key->iv_size == BLOCK, "key->iv != NULL && key->iv_size == AES_BLOCK_SIZE");

    AES_STREAM stream(mode, false, reverse, key->iv);
    stream.set_key(key->key, key_bytes, first_swizzle);
    std::unique_ptr<RUROZE_HMAC256> hmac;
    const size_t blocks = indata_size / BLOCK;
    STREAM_END end;
    for (size_t done = 0; done < blocks;) {
        const size_t run = update_ratio == 0 ? blocks : std::min<size_t>(update_ratio, blocks - done);
        stream.transform(indata + done * BLOCK, out.data() + end.written, run * BLOCK);
        end.written += run * BLOCK;
        done += run;
        end.last_was_key = false;
        // No key follows the last run, even when that run is full.
        if (update_ratio == 0 || done == blocks) continue;
        unsigned char* counter = key->kdf;
        // The counter is stepped before the digest and in the caller's own kdf buffer, so a later
        // call with the same buffer continues from there.
        update_iv(counter, aes_sizes::KD_COUNTER);
        if (!hmac) hmac = std::make_unique<RUROZE_HMAC256>(base_key, base_key_size);
        const RUROZE_SECRET temp_key = hmac->digest(key->kdf, key->kdf_size);
        RUROZE_CHECK(!temp_key.empty(), "temp_key != NULL");
        // The new key has to go out before set_key, because the decryptor can only read it with
        // the old key. It is written unswizzled, and each side swizzles its own copy. A 16-byte
        // key uses just the first 16 bytes of the digest.
        stream.transform(temp_key.data(), out.data() + end.written, key_bytes);
        end.written += key_bytes;
        stream.set_key(temp_key.data(), key_bytes, update_swizzle);
        ++end.keys;
        end.last_was_key = true;
    }
    end.check(outdata_size, extra_key);
    return ruroze_hand_over(std::move(out), false);
}

// Here key_size is in bits, while encrypt takes the size in its key structure in bytes. The ratio
// and both swizzle formats have to equal those used for encryption, or the embedded keys are
// looked for in the wrong place or applied wrongly.
unsigned char* RUROZE_COMMON_ENCRYPTION::decrypt(RUROZE_COMMON_AES_MODE mode, const unsigned char* indata,
                                                 uint32_t indata_size, const unsigned char* key, uint32_t key_size,
                                                 const unsigned char* iv, uint32_t iv_size, uint32_t& outdata_size,
                                                 uint32_t update_ratio, bool reverse, unsigned char first_swizzle,
                                                 unsigned char update_swizzle) {
    check_input(indata, indata_size);
    RUROZE_CHECK(key_size == 128 || key_size == 192 || key_size == 256,
                 "key_size == 128 || key_size == 192 || key_size == 256");
    RUROZE_CHECK(key != nullptr, "key != NULL");
    check_swizzle_for_bits(first_swizzle, key_size);
    check_swizzle_for_bits(update_swizzle, key_size);

    uint32_t extra_key = 0;
    outdata_size = get_update_mode_decryption_size(indata_size, update_ratio, key_size, extra_key, false);
    RUROZE_SECRET out(outdata_size);
    check_mode(mode);
    if (mode == RUROZE_COMMON_AES_CTR_MODE)
        RUROZE_CHECK(iv != nullptr && iv_size == BLOCK, "iv != NULL && iv_size == AES_BLOCK_SIZE");

    const uint32_t key_bytes = key_size / 8;
    AES_STREAM stream(mode, true, reverse, iv);
    stream.set_key(key, key_bytes, first_swizzle);
    const size_t units = indata_size / BLOCK;
    STREAM_END end;
    for (size_t done = 0; done < units;) {
        const size_t run = update_ratio == 0 ? units : std::min<size_t>(update_ratio, units - done);
        // Checked before the write, so that a run cannot go past the end of the output buffer.
        RUROZE_CHECK(end.written + run * BLOCK <= outdata_size, "(outdata + outdata_size) == temp");
        stream.transform(indata + done * BLOCK, out.data() + end.written, run * BLOCK);
        end.written += run * BLOCK;
        done += run;
        end.last_was_key = false;
        if (update_ratio == 0 || run != update_ratio || done == units) continue;
        RUROZE_CHECK(done + key_bytes / BLOCK <= units, "i < (indata_size/AES_BLOCK_SIZE)");
        RUROZE_SECRET next_key = RUROZE_SECRET::zeroed(aes_sizes::KEY);
        // The embedded key passes through the same stream as the data, which also moves the
        // counter over its blocks, just as in encrypt.
        stream.transform(indata + done * BLOCK, next_key.data(), key_bytes);
        done += key_bytes / BLOCK;
        stream.set_key(next_key.data(), key_bytes, update_swizzle);
        ++end.keys;
        end.last_was_key = true;
    }
    end.check(outdata_size, extra_key);
    return ruroze_hand_over(std::move(out), false);
}

// With reverse set, dest and source must not be the same buffer: the first half would be
// overwritten before it is read.
void RUROZE_COMMON_ENCRYPTION::copy_iv(unsigned char* dest, const unsigned char* source, bool reverse) {
    for (uint32_t k = 0; k < BLOCK; ++k) dest[k] = reverse ? source[BLOCK - 1 - k] : source[k];
}

// Adds one to a little-endian counter and stops at the first byte that does not wrap: FF 00
// becomes 00 01. A counter of all FF wraps to zero.
void RUROZE_COMMON_ENCRYPTION::update_iv(unsigned char*& data, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        if (++data[i] != 0) return;
}

// Format 1 reverses each 16-byte group by itself, so in a 32-byte key byte 0 changes places with
// 15 and byte 16 with 31; format 2 exchanges 0 with 31. Unlisted formats, 0 among them, leave the
// key as it is.
void RUROZE_COMMON_ENCRYPTION::swizzle_key(unsigned char* key, uint32_t key_size, unsigned char format,
                                           bool& swizzled) {
    swizzled = false;
    switch (format) {
        case 1:
            RUROZE_CHECK(key_size == 16 || key_size == 32, "key_size == 16 || key_size == 32");
            std::reverse(key, key + 16);
            if (key_size == 32) std::reverse(key + 16, key + 32);
            break;
        case 2:
            RUROZE_CHECK(key_size == 32, "key_size == 32");
            std::reverse(key, key + 32);
            break;
        case 3:
            // Exchanges the two halves and keeps the order within each: in a 16-byte key byte 0
            // changes places with byte 8.
            for (uint32_t i = 0; i < key_size / 2; ++i) swizzle_key_byte(key, i, key_size / 2 + i);
            break;
        case 4: swizzle_by_pattern(key, key_size); break;
        default: break;
    }
}

void RUROZE_COMMON_ENCRYPTION::swizzle_key_byte(unsigned char*& key, uint32_t first, uint32_t second) {
    std::swap(key[first], key[second]);
}

// The key size is in bits. Without key updates the size is returned before it is looked at, so 192
// is accepted only with a ratio of 0.
uint32_t RUROZE_COMMON_ENCRYPTION::get_update_mode_encryption_size(uint32_t insize, uint32_t update_ratio,
                                                                   uint32_t key_size, uint32_t& extra_key) {
    RUROZE_CHECK(insize > 0 && (insize % BLOCK) == 0, "insize > 0 && (insize % AES_BLOCK_SIZE) == 0");
    extra_key = 0;
    if (update_ratio == 0) return insize;
    RUROZE_CHECK(key_size == 128 || key_size == 256, "key_size == 128 || key_size == 256");
    const uint32_t blocks = insize / BLOCK;
    const uint32_t runs = blocks / update_ratio;
    // A key stands between runs, not after the last. 10 blocks at ratio 4 have 2 full runs and a
    // rest, so 2 keys; at ratio 5 they have 2 full runs and no rest, so 1 key. An exact division
    // implies at least one run, so the subtraction cannot go below zero.
    extra_key = (blocks % update_ratio) != 0 ? runs : runs - 1;
    const uint64_t size = uint64_t(insize) + uint64_t(extra_key) * (key_size / 8);
    RUROZE_CHECK(size <= UINT32_MAX, "Encrypted data size exceeds 32 bits");
    return static_cast<uint32_t>(size);
}

// Walks the input as data segments with a key slot between them. For 224 bytes, ratio 4 and a
// 256-bit key, the segment is 64 and the slot 32: the rest goes 224, 128, 32, and the result is 64
// + 64 + 32 = 160 with 2 keys.
uint32_t RUROZE_COMMON_ENCRYPTION::get_update_mode_decryption_size(uint32_t insize, uint32_t update_ratio,
                                                                   uint32_t key_size, uint32_t& extra_key,
                                                                   bool allow_possible_error) {
    RUROZE_CHECK(insize > 0 && (insize % BLOCK) == 0, "insize > 0 && (insize % AES_BLOCK_SIZE) == 0");
    extra_key = 0;
    if (update_ratio == 0) return insize;
    RUROZE_CHECK(key_size == 128 || key_size == 256, "key_size == 128 || key_size == 256");
    const uint64_t segment = uint64_t(BLOCK) * update_ratio;
    const uint64_t slot = key_size / 8;
    uint64_t rest = insize;
    uint64_t result = 0;
    while (rest > segment) {
        result += segment;
        // What follows a full segment must be longer than a key slot, or no data would come after
        // the key. If the caller allows such input, the trailing bytes are neither added to the
        // size nor counted as a key.
        if (rest - segment <= slot) {
            RUROZE_CHECK(allow_possible_error, "insize > (key_size/8) || allow_possible_error");
            return static_cast<uint32_t>(result);
        }
        ++extra_key;
        rest -= segment + slot;
    }
    return static_cast<uint32_t>(result + rest);
}
