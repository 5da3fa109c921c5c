/*
 * Reads a ZEK file under a lock and builds from it the chain of AES keys for one use, root key
 * first and section key last. extract_zek_info runs the steps in order: the header is checked
 * before its counter is used, the password gives the key that unwraps the root key and the KDK,
 * and the challenge, where the file has one, confirms both. ZEK_COUNTER then supplies the IVs and
 * the input of the derived keys. For an update, the advanced counter is written back before the
 * keys are handed out.
 */
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/fio/fio_file_system.h"
#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_zek_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/keys/encryption_key.h"

namespace {

using namespace zek_format;

// Neither value of a failed challenge is shown: the keystream that gives them also covers the keys.
constexpr const char* WITHHELD = "<withheld>";

// The counter layout of a file: N + 1 fields of b bits, the root's highest.
struct ZEK_COUNTER {
    uint32_t keys;         // N, the intermediate keys
    uint32_t max_key_use;  // M
    // Computed from M. field() masks with M - 1, so it yields a whole field only when M is a power
    // of two and b its exponent, as with M = 64 and b = 6.
    uint32_t bits;         // b
    uint64_t value;

    // With N = 2 and b = 6 this is 18: bits 0 to 5 belong to the section key, 6 to 11 to the
    // intermediate key above it and 12 to 17 to the root.
    uint32_t total_bits() const { return (keys + 1) * bits; }
    uint32_t field(uint32_t j) const { return static_cast<uint32_t>((value >> (j * bits)) & (max_key_use - 1)); }
    uint32_t root() const { return field(keys); }
};

// Any of the permission bits that allow writing.
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;

// The file, locked for this use: shared to read, exclusive to update from the read of the counter to
// the write of the advanced one, so that two uses never hand out the same keys and IVs. A link is
// followed by the open, and the file read is the file written; a file renamed over the path while the
// use waited is the one used.
std::unique_ptr<RUROZE_LOCKED_FILE> open_zek(const std::string& file, bool update) {
    using ACCESS = RUROZE_LOCKED_FILE::ACCESS;
    using OPENED = RUROZE_LOCKED_FILE::OPENED;
    OPENED outcome{};
    std::string reason;
    const std::chrono::milliseconds wait = zek::in_use_wait();
    std::unique_ptr<RUROZE_LOCKED_FILE> zek_file =
        RUROZE_LOCKED_FILE::open(file, update ? ACCESS::UPDATE : ACCESS::READ, wait, outcome, reason);
    RUROZE_CHECKF(outcome != OPENED::IN_USE,
                  "ZEK file %s is in use by another process, which did not release it within %lld ms", file.c_str(),
                  static_cast<long long>(wait.count()));
    RUROZE_CHECKF(outcome != OPENED::CANNOT_LOCK, "ZEK file %s cannot be locked for its use: %s", file.c_str(),
                  reason.c_str());
    RUROZE_CHECKF(outcome != OPENED::NO_REGULAR_FILE, "ZEK file %s is no regular file", file.c_str());
    // A read that cannot open the file gets the general message below instead.
    if (update)
        RUROZE_CHECKF(outcome != OPENED::CANNOT_OPEN, "Fail to open file %s for writing: %s", file.c_str(),
                      reason.c_str());
    RUROZE_CHECKF(zek_file != nullptr, "ZEK file %s cannot be opened: %s", file.c_str(), reason.c_str());
    if (!update) return zek_file;
    // The root user may write any file; one that allows nobody to write it is still left alone.
    RUROZE_CHECKF((zek_file->permissions() & WRITE_BITS) != 0,
                  "ZEK file %s is read-only, so its use counter cannot be updated", file.c_str());
    return zek_file;
}

// Takes size and bytes from the locked file, so both belong to the same file. Only two sizes pass,
// which lets check_header subtract SIZE_WITHOUT_CHALLENGE without wrapping.
RUROZE_SECRET read_image(const RUROZE_LOCKED_FILE& zek_file) {
    const uint64_t size = zek_file.size();
    RUROZE_CHECKF(size == SIZE_WITHOUT_CHALLENGE || size == SIZE_WITH_CHALLENGE,
                  "ZEK file size must be %d or %d Bytes, but found %llu Bytes", SIZE_WITHOUT_CHALLENGE,
                  SIZE_WITH_CHALLENGE, static_cast<unsigned long long>(size));
    RUROZE_SECRET image = RUROZE_SECRET::zeroed(static_cast<size_t>(size));
    RUROZE_CHECKF(zek_file.read(image.data(), size), "ZEK file size must be %d or %d Bytes, but found %d Bytes",
                  SIZE_WITHOUT_CHALLENGE, SIZE_WITH_CHALLENGE, 0);
    return image;
}

// Holds the header words against their fixed values and the real size, then returns the counter
// layout. The order matters: N and M are checked before b is computed from M, and the total of
// bits before anything is shifted by it.
ZEK_COUNTER check_header(const std::string& file, const unsigned char* image, uint32_t size) {
    const uint32_t magic = get_dword(image + MAGIC);
    RUROZE_CHECKF(magic == MAGIC_VALUE, "AES entry magic number must be 0x367336E4, but found 0x%08X", magic);
    const uint32_t length = get_dword(image + FILE_LENGTH);
    RUROZE_CHECKF(length == size, "ZEK file length size (%d Bytes) does not match with real file size (%d Bytes)",
                  length, size);
    const uint32_t info = get_dword(image + INFO_LENGTH);
    RUROZE_CHECKF(info == INFO_LENGTH_VALUE, "ZEK info length size must be 24 Bytes, but found %d Bytes", info);
    const uint32_t key = get_dword(image + KEY_LENGTH);
    RUROZE_CHECKF(key == KEY_LENGTH_VALUE, "ZEK key length size must be 96 Bytes, but found %d Bytes", key);
    const uint32_t challenge = get_dword(image + CHALLENGE_LENGTH);
    RUROZE_CHECKF(challenge == size - SIZE_WITHOUT_CHALLENGE,
                  "ZEK challenge length size (%d Bytes) does not match with calculation (%d)", challenge,
                  size - SIZE_WITHOUT_CHALLENGE);
    RUROZE_CHECK(get_dword(image + RESERVED) == 0, "ZEK reserve must be NULL");
    const uint32_t type = get_dword(image + KEY_TYPE);
    RUROZE_CHECKF(type == KEY_TYPE_VALUE, "AES key type magic number must be 0x08602139, but found 0x%08X", type);
    ZEK_COUNTER counter{get_dword(image + INTERMEDIATE_KEYS), get_dword(image + MAX_KEY_USE), 0,
                        get_qword(image + USE_COUNTER)};
    zek::check_intermediate_keys(counter.keys);
    zek::check_max_key_use(counter.max_key_use);
    zek::check_step(get_dword(image + STEP), counter.max_key_use);
    counter.bits = RUROZE_ENCRYPTION_KEY::get_key_counter_size(counter.max_key_use);
    const uint32_t total = counter.total_bits();
    RUROZE_CHECKF(total <= COUNTER_BITS,
                  "Total uses counter is 64 bits. However the maximum key use count (%d) needs %d bits per key, and "
                  "there are total of %d intermediate key and a section key, which needs %d bits, exceeding "
                  "supported maximum bit count",
                  counter.max_key_use, counter.bits, counter.keys, total);
    // Bits above the root's field must be clear. A full 64-bit layout has none, and shifting a
    // 64-bit value by 64 is undefined, hence the guard.
    if (total < COUNTER_BITS)
        RUROZE_CHECKF(
            (counter.value >> total) == 0,
            "ZEK file %s invalid, total counter is %s, exceeding the maximum bit count (%d)", file.c_str(),
            PGM_COMMON::convert_byte_array_to_hex_string(image + USE_COUNTER, USE_COUNTER_SIZE, true, true).c_str(),
            total);
    return counter;
}

// Decrypts one field of KEY bytes with the key made from the password; each call starts anew from
// the root IV. CTR mode detects no wrong key, so a wrong password still gives a result of the
// right size.
RUROZE_SECRET unwrap(const unsigned char* field, const RUROZE_SECRET& final_password, const unsigned char* root_iv,
                     unsigned char swizzle) {
    uint32_t size = 0;
    unsigned char* plain =
        RUROZE_COMMON_ENCRYPTION::decrypt(RUROZE_COMMON_AES_CTR_MODE, field, aes_sizes::KEY, final_password.data(),
                                          aes_sizes::KEY * 8, root_iv, aes_sizes::IV, size, 0, true, swizzle, swizzle);
    RUROZE_SECRET value = ruroze_take_back(plain, size, false);
    RUROZE_CHECK(size == aes_sizes::KEY, "Invalid decrypted data size");
    return value;
}

// Recomputes the challenge from the salt, the root IV and the two unwrapped keys. A wrong password
// unwraps wrong keys, and the values then differ. unwrap returns KEY bytes, so CHALLENGE_SIZE must
// not exceed that.
void check_challenge(const unsigned char* image, const RUROZE_SECRET& final_password, const RUROZE_SECRET& root_key,
                     const RUROZE_SECRET& kdk, unsigned char swizzle) {
    const RUROZE_SECRET decrypted = unwrap(image + CHALLENGE, final_password, image + ROOT_IV, swizzle);
    const RUROZE_SECRET expected = RUROZE_SECRET::adopt(
        RUROZE_ENCRYPTION_KEY::get_challenge_data(image + SALT, image + ROOT_IV, root_key.data(), kdk.data()),
        CHALLENGE_SIZE);
    // The empty test comes first, so the compare never reads from an empty value.
    RUROZE_CHECKF(!expected.empty() && CRYPTO_memcmp(decrypted.data(), expected.data(), CHALLENGE_SIZE) == 0,
                  "Fail to challenge ZEK. Decrypted challenge data is %s. Expected challenge data from AES Root Key "
                  "and Key Derivation Key is %s.",
                  WITHHELD, WITHHELD);
}

// Makes N + 1 keys, from the root key in chain[0] to the section key in chain[N]. The IVs and keys
// must all be set before the last loop, which encrypts each key with the key and IV of the entry
// before it.
RUROZE_KEY_CHAIN build_chain(const ZEK_COUNTER& counter, const RUROZE_SECRET& root_key, const RUROZE_SECRET& kdk,
                             unsigned char swizzle) {
    const uint32_t keys = counter.keys;
    const uint32_t total = counter.total_bits();
    RUROZE_KEY_CHAIN chain;
    for (uint32_t r = 0; r <= keys; ++r) chain.push_back(ruroze_tracked_key(new RUROZE_KEY()));
    // Field j belongs to chain[N - j]. With N = 2, the root's field 2 goes to chain[0], field 1 to
    // chain[1] and field 0 to the section key in chain[2].
    for (uint32_t j = 0; j <= keys; ++j) {
        unsigned char iv[aes_sizes::IV] = {};
        iv[IV_FIELD_BYTE] = static_cast<unsigned char>(counter.field(j));
        chain[keys - j]->set_iv(iv, aes_sizes::IV);
    }
    chain[0]->set_key(root_key.data(), aes_sizes::KEY);
    // Key k is derived from the KDK and the counter, with start at the lowest bit of the field
    // just above the key's own. With N = 2 and b = 6, total is 18: k = 1 starts at 12 and k = 2 at
    // 6, which is the smallest start, b.
    for (uint32_t k = 1; k <= keys; ++k) {
        const uint32_t start = total - k * counter.bits;
        RUROZE_CHECK(start >= counter.bits, "Impossible error");
        const RUROZE_SECRET derived =
            ruroze_take_back(gen_key_with_hmac(kdk.data(), counter.value, start, total, "Key", keys + 1 - k, false),
                             aes_sizes::KEY, false);
        chain[k]->set_key(derived.data(), aes_sizes::KEY);
    }
    for (uint32_t i = 0; i < keys; ++i) {
        uint32_t size = 0;
        unsigned char* wrapped =
            RUROZE_COMMON_ENCRYPTION::encrypt(RUROZE_COMMON_AES_CTR_MODE, chain[i + 1]->key, aes_sizes::KEY,
                                              chain[i].get(), size, 0, true, swizzle, swizzle, nullptr, 0);
        const RUROZE_SECRET next_key = ruroze_take_back(wrapped, size, false);
        RUROZE_CHECK(size == aes_sizes::KEY, "Invalid encrypted data size");
        chain[i]->set_kdf(next_key.data(), aes_sizes::KEY);
    }
    return chain;
}

// An update message goes to the log when there is one, else to the user in stand-alone mode only.
void deliver(std::ofstream* log, const std::string& text) {
    if (log != nullptr) {
        *log << text << '\n';
    } else if (RUROZE_SETTING_MGR::is_standalone_exe()) {
        // The text is an argument, not the format, since the file name in it may hold a percent
        // sign.
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text.c_str());
    }
}

// Puts the low count bits of bits at position first of value and keeps the others. For value 15,
// first 1, count 2 and bits 1, bit 1 stays set and bit 2 is cleared, which gives 11.
void set_bits(uint64_t& value, uint32_t first, uint32_t count, uint64_t bits) {
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t index = first + n;
        RUROZE_CHECK(index < COUNTER_BITS, "index < 64");
        value = (value & ~(uint64_t(1) << index)) | (((bits >> n) & 1) << index);
    }
}

// The root counter has reached M - 1: its field restarts at 0 under a new top field of M - 2.
void extend(const std::string& file, unsigned char* image, ZEK_COUNTER& counter, std::ofstream* log) {
    // With M = 64, b = 6 and N = 2, total is 18: bits 12 to 17 become 0, bits 18 to 23 become 62
    // and N becomes 3.
    const uint32_t keys = counter.keys + 1;
    const uint32_t total = counter.total_bits();
    std::string text;
    stl_sprintf(text, "ZEK file %s is overused, extend the intermediate keys count (from %d to %d)", file.c_str(),
                counter.keys, keys);
    deliver(log, text);
    // Both limits are tested before extend changes the counter or the image. With b = 6 the 64
    // bits run out first: N = 9 already takes 60 of them.
    RUROZE_CHECKF(total + counter.bits <= COUNTER_BITS,
                  "Total uses counter is 64 bits. However the maximum key use count (%d) needs %d bits per key, and "
                  "there are total of %d intermediate key after extension and a section key, which needs %d bits, "
                  "exceeding supported maximum bit count. Use a new ZEK instead",
                  counter.max_key_use, counter.bits, keys, total + counter.bits);
    RUROZE_CHECKF(keys <= MAX_INTERMEDIATE_KEYS,
                  "New intermediate key count is %d, which exceeds maximum count of 20. Use a new ZEK instead", keys);
    set_bits(counter.value, total - counter.bits, counter.bits, 0);
    // M - 2 is the highest root value extract_zek_info accepts, so the file stays usable. The next
    // carry into this field makes it M - 1 and calls for another extension.
    set_bits(counter.value, total, counter.bits, counter.max_key_use - 2);
    counter.keys = keys;
    put_qword(image + USE_COUNTER, counter.value);
    put_dword(image + INTERMEDIATE_KEYS, keys);
}

// Moves the counter on by the step stored in the file and writes it back. The counter comes by
// value, so the caller's copy stays as read. The use counter and N are what changes in the image,
// and the range from UPDATED_WORDS has to cover both.
void advance(const std::string& file, RUROZE_LOCKED_FILE& zek_file, unsigned char* image, ZEK_COUNTER counter,
             std::ofstream* log) {
    counter.value += get_dword(image + STEP);
    put_qword(image + USE_COUNTER, counter.value);
    RUROZE_CHECK(counter.root() < counter.max_key_use, "root_counter < max_key_use");
    if (counter.root() == counter.max_key_use - 1) extend(file, image, counter, log);
    std::string text;
    stl_sprintf(text, "Update ZEK %s", file.c_str());
    deliver(log, text);
    // Only the words that change are written, in place: one small write inside the first sector.
    std::string error = zek_file.rewrite(UPDATED_WORDS, image + UPDATED_WORDS, UPDATED_WORDS_SIZE);
    // A write error may show only at the close, so the close counts as part of the write.
    if (error.empty()) error = zek_file.close();
    RUROZE_CHECK(error.empty(), error.c_str());
}

}  // namespace

// Returns the chain as raw pointers. The lock lasts from the read of the image until advance
// closes the file or the call ends, so the counter checked is the counter used.
std::vector<RUROZE_KEY*> RUROZE_ENCRYPTION_KEY::extract_zek_info(const std::string& file, const std::string& password,
                                                                 bool update, std::ofstream* log,
                                                                 uint32_t default_iteration) {
    const unsigned char swizzle = zek::swizzle_format();
    RUROZE_CHECKF(PGM_COMMON::match_extension(file, {".zek"}) != 0, "ZEK file %s must have \".zek\" extension",
                  file.c_str());
    RUROZE_CHECKF(FIO_FILE_SYSTEM::exists(file), "ZEK file %s does not exists", file.c_str());
    zek::check_password(password);
    const std::unique_ptr<RUROZE_LOCKED_FILE> zek_file = open_zek(file, update);
    const RUROZE_SECRET image = read_image(*zek_file);
    const auto size = static_cast<uint32_t>(image.size());
    const ZEK_COUNTER counter = check_header(file, image.data(), size);

    // PBKDF2 gives another key for another count, so this must be the count the file was made
    // with.
    const uint32_t iterations = zek::iteration_count(default_iteration);
    const RUROZE_SECRET final_password =
        ruroze_take_back(RUROZE_COMMON_ENCRYPTION::get_pbkdf2_key(
                             reinterpret_cast<const unsigned char*>(password.data()),
                             static_cast<uint32_t>(password.size()), iterations, image.data() + SALT, SALT_SIZE, true),
                         aes_sizes::KEY, true);
    RUROZE_CHECK(!final_password.empty(), "final_password != NULL");
    const RUROZE_SECRET root_key = unwrap(image.data() + ROOT_KEY, final_password, image.data() + ROOT_IV, swizzle);
    const RUROZE_SECRET kdk = unwrap(image.data() + KDK, final_password, image.data() + ROOT_IV, swizzle);
    if (size == SIZE_WITH_CHALLENGE) check_challenge(image.data(), final_password, root_key, kdk, swizzle);
    // The root may be at most M - 2, with or without an update. advance leaves no M - 1 behind,
    // because it extends the chain at that value.
    RUROZE_CHECK(counter.root() < counter.max_key_use - 1, "Root counter overflow");

    RUROZE_KEY_CHAIN chain = build_chain(counter, root_key, kdk, swizzle);
    // Runs after build_chain, which needs the counter as it was read. image is const, yet advance
    // changes its bytes through data().
    if (update) advance(file, *zek_file, image.data(), counter, log);
    return ruroze_release_chain(std::move(chain));
}
