#include "host/security/pgm_common_security.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "host/settings/host_settings.h"

namespace {

constexpr size_t MAGIC_SIZE = 4;
constexpr size_t SALT_SIZE = 16;
constexpr size_t IV_SIZE = 12;
constexpr size_t TAG_SIZE = 16;
constexpr size_t KEY_SIZE = 32;
constexpr size_t HEADER_SIZE = MAGIC_SIZE + 1;
constexpr size_t OVERHEAD = HEADER_SIZE + SALT_SIZE + IV_SIZE + TAG_SIZE;

using CIPHER_CONTEXT = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Wipes the derived key when it goes.
struct KEY {
    std::array<uint8_t, KEY_SIZE> bytes{};
    ~KEY() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The key of the names below: random, drawn once, never leaves the process, wiped at its end.
const KEY* naming_key() {
    static const std::unique_ptr<KEY> key = [] {
        auto made = std::make_unique<KEY>();
        return RAND_bytes(made->bytes.data(), static_cast<int>(made->bytes.size())) == 1 ? std::move(made) : nullptr;
    }();
    return key.get();
}

// Names a pass phrase and salt without holding the pass phrase: HMAC-SHA256, under the process's own
// naming key, of its length, itself and the salt. A plain digest would let whoever reads the process's
// memory test a guess at one digest's cost instead of the derivation's. Empty without a naming key.
std::string derivation_name(const std::string& pass_phrase, const uint8_t* salt) {
    const KEY* key = naming_key();
    if (key == nullptr) return {};
    std::string name(EVP_MAX_MD_SIZE, '\0');
    size_t size = 0;
    const uint64_t length = pass_phrase.size();
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    const std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free);
    const std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> context(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr,
                                                                            EVP_MAC_CTX_free);
    const bool named =
        context && EVP_MAC_init(context.get(), key->bytes.data(), key->bytes.size(), params) == 1 &&
        EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(&length), sizeof(length)) == 1 &&
        EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(pass_phrase.data()), pass_phrase.size()) ==
            1 &&
        EVP_MAC_update(context.get(), salt, SALT_SIZE) == 1 &&
        EVP_MAC_final(context.get(), reinterpret_cast<unsigned char*>(name.data()), &size, name.size()) == 1;
    name.resize(named ? size : 0);
    return name;
}

// PBKDF2 is slow on purpose, and a run reads the same hidden settings many times: each derived key is kept
// by the name of its pass phrase and salt, up to KEPT_KEYS of them (all are dropped, and wiped, when the
// cache is full), so that the memory a process gives them stays bounded.
bool derive_key(const std::string& pass_phrase, const uint8_t* salt, KEY& key) {
    constexpr size_t KEPT_KEYS = 64;
    static std::mutex lock;
    static std::map<std::string, KEY> kept;
    const std::string name = derivation_name(pass_phrase, salt);
    if (!name.empty()) {
        const std::lock_guard<std::mutex> guard(lock);
        if (const auto found = kept.find(name); found != kept.end()) {
            key.bytes = found->second.bytes;
            return true;
        }
    }
    if (PKCS5_PBKDF2_HMAC(pass_phrase.data(), static_cast<int>(pass_phrase.size()), salt, SALT_SIZE,
                          PGM_COMMON_SECURITY::ITERATIONS, EVP_sha256(), KEY_SIZE, key.bytes.data()) != 1)
        return false;
    if (!name.empty()) {
        const std::lock_guard<std::mutex> guard(lock);
        if (kept.size() >= KEPT_KEYS) kept.clear();
        kept[name].bytes = key.bytes;
    }
    return true;
}

std::array<uint8_t, HEADER_SIZE> header() {
    std::array<uint8_t, HEADER_SIZE> bytes{};
    std::memcpy(bytes.data(), PGM_COMMON_SECURITY::MAGIC, MAGIC_SIZE);
    bytes[MAGIC_SIZE] = PGM_COMMON_SECURITY::VERSION;
    return bytes;
}

// Runs AES-256-GCM one way over data into out; the tag is written (encrypting) or checked (decrypting).
bool run_gcm(bool encrypt, const KEY& key, const uint8_t* iv, const uint8_t* data, size_t size, uint8_t* out,
             uint8_t* tag) {
    const CIPHER_CONTEXT context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context) return false;
    const auto aad = header();
    int length = 0;
    const int mode = encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), iv, mode) != 1) return false;
    if (EVP_CipherUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1) return false;
    if (size > 0 && EVP_CipherUpdate(context.get(), out, &length, data, static_cast<int>(size)) != 1) return false;
    if (!encrypt && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag) != 1) return false;
    if (EVP_CipherFinal_ex(context.get(), out + (size > 0 ? length : 0), &length) != 1) return false;
    return !encrypt || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag) == 1;
}

std::string to_base64(const std::vector<uint8_t>& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(written));
    return text;
}

bool from_base64(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.empty() || text.size() % 4 != 0) return false;
    bytes.resize(3 * (text.size() / 4));
    const int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0) return false;
    const size_t padding = (text.back() == '=' ? 1 : 0) + (text[text.size() - 2] == '=' ? 1 : 0);
    bytes.resize(static_cast<size_t>(written) - padding);
    return true;
}

}  // namespace

std::string PGM_COMMON_SECURITY::pass_phrase() {
    return HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::PASS_PHRASE, DEFAULT_PASS_PHRASE);
}

std::vector<uint8_t> PGM_COMMON_SECURITY::encode_data(const std::vector<uint8_t>& plain,
                                                      const std::string& pass_phrase) {
    std::vector<uint8_t> out(OVERHEAD + plain.size());
    const auto head = header();
    std::copy(head.begin(), head.end(), out.begin());
    uint8_t* salt = out.data() + HEADER_SIZE;
    uint8_t* iv = salt + SALT_SIZE;
    uint8_t* cipher = iv + IV_SIZE;
    KEY key;
    if (RAND_bytes(salt, SALT_SIZE + IV_SIZE) != 1 || !derive_key(pass_phrase, salt, key) ||
        !run_gcm(true, key, iv, plain.data(), plain.size(), cipher, cipher + plain.size())) {
        return {};
    }
    return out;
}

bool PGM_COMMON_SECURITY::decode_data(const std::vector<uint8_t>& encoded, const std::string& pass_phrase,
                                      std::vector<uint8_t>& plain) {
    const auto head = header();
    if (encoded.size() < OVERHEAD || !std::equal(head.begin(), head.end(), encoded.begin())) return false;
    const uint8_t* salt = encoded.data() + HEADER_SIZE;
    const uint8_t* iv = salt + SALT_SIZE;
    const uint8_t* cipher = iv + IV_SIZE;
    const size_t size = encoded.size() - OVERHEAD;
    std::array<uint8_t, TAG_SIZE> tag{};
    std::copy(cipher + size, cipher + size + TAG_SIZE, tag.begin());
    std::vector<uint8_t> out(size);
    KEY key;
    if (!derive_key(pass_phrase, salt, key) || !run_gcm(false, key, iv, cipher, size, out.data(), tag.data())) {
        OPENSSL_cleanse(out.data(), out.size());
        return false;
    }
    plain = std::move(out);
    return true;
}

std::string PGM_COMMON_SECURITY::encode_string_data_string(const std::string& text) {
    const auto encoded = encode_data({text.begin(), text.end()}, pass_phrase());
    return encoded.empty() ? std::string{} : TEXT_PREFIX + to_base64(encoded);
}

std::string PGM_COMMON_SECURITY::decode_string_data_string(const std::string& encoded) {
    const std::string prefix = TEXT_PREFIX;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> plain;
    if (encoded.compare(0, prefix.size(), prefix) != 0 || !from_base64(encoded.substr(prefix.size()), bytes) ||
        !decode_data(bytes, pass_phrase(), plain)) {
        return {};
    }
    // The decoded text is often a secret: its working copy goes wiped.
    std::string text(plain.begin(), plain.end());
    OPENSSL_cleanse(plain.data(), plain.size());
    return text;
}

uint8_t* PGM_COMMON_SECURITY::decode_string_data(const std::string& encoded, uint32_t& size, std::string& text) {
    size = 0;
    text = decode_string_data_string(encoded);
    if (text.empty()) return nullptr;
    auto* buffer = new uint8_t[text.size() + 1];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    size = static_cast<uint32_t>(text.size());
    return buffer;
}

bool PGM_COMMON_SECURITY::encode_data_to_file(const std::string& text, const std::string& path,
                                              const std::string& pass_phrase) {
    const auto encoded = encode_data({text.begin(), text.end()}, pass_phrase);
    if (encoded.empty()) return false;
    const std::string sibling = path + ".part";
    {
        std::ofstream output(sibling, std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
        if (!output.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(sibling, path, error);
    return !error;
}

bool PGM_COMMON_SECURITY::decode_data_from_file(std::string& text, const std::string& path,
                                                const std::string& pass_phrase, int& fail_reason, int min_version) {
    text.clear();
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        fail_reason = FAIL_UNREADABLE;
        return false;
    }
    const std::vector<uint8_t> encoded{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    if (encoded.size() < OVERHEAD || std::memcmp(encoded.data(), MAGIC, MAGIC_SIZE) != 0 ||
        encoded[MAGIC_SIZE] < min_version) {
        fail_reason = FAIL_NOT_ENCODED;
        return false;
    }
    std::vector<uint8_t> plain;
    if (!decode_data(encoded, pass_phrase, plain)) {
        fail_reason = FAIL_DAMAGED;
        return false;
    }
    // Straight from the bytes: an assignment from iterators goes through a temporary text, freed unwiped.
    text.assign(reinterpret_cast<const char*>(plain.data()), plain.size());
    OPENSSL_cleanse(plain.data(), plain.size());
    fail_reason = FAIL_NONE;
    return true;
}

std::string PGM_COMMON_SECURITY::gen_password(const std::string& /*text*/, uint32_t /*time*/, uint32_t length,
                                              bool upper_case, bool lower_case, bool digits) {
    const bool all = !upper_case && !lower_case && !digits;
    std::string alphabet;
    if (upper_case || all) alphabet += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (lower_case || all) alphabet += "abcdefghijklmnopqrstuvwxyz";
    if (digits || all) alphabet += "0123456789";
    // Bytes at or above the last whole multiple of the alphabet are drawn again, so that every
    // character is equally likely.
    const unsigned limit = 256 - 256 % alphabet.size();
    std::string password;
    std::array<uint8_t, 64> random{};
    while (password.size() < length) {
        if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) std::abort();
        for (const uint8_t byte : random) {
            if (byte < limit && password.size() < length) password.push_back(alphabet[byte % alphabet.size()]);
        }
    }
    OPENSSL_cleanse(random.data(), random.size());
    return password;
}
