#include "keys/crypto_fixture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "host/common/pgm_common_number.h"
#include "host/settings/host_settings.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

namespace ruroze_test {

CRYPTO_BYTES from_hex(const std::string& text) {
    CRYPTO_BYTES bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string to_hex(const CRYPTO_BYTES& bytes) {
    return PGM_COMMON::convert_byte_array_to_standard_hex_string(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                                 true, false);
}

CRYPTO_BYTES reversed(CRYPTO_BYTES bytes) {
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

std::string command_output(const std::string& command) {
    struct PIPE_CLOSE {
        void operator()(FILE* pipe) const { pclose(pipe); }
    };
    std::unique_ptr<FILE, PIPE_CLOSE> pipe(popen((command + " 2>/dev/null").c_str(), "r"));
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    std::array<char, 256> piece{};
    while (fgets(piece.data(), piece.size(), pipe.get()) != nullptr) output += piece.data();
    if (pclose(pipe.release()) != 0) throw std::runtime_error("failed: " + command);
    return output;
}

CRYPTO_BYTES openssl_enc(const std::string& arguments, const CRYPTO_BYTES& input) {
    const TempDir folder;
    write_file(folder.file("in"), input);
    command_output("openssl enc " + arguments + " -in '" + folder.file("in") + "' -out '" + folder.file("out") + "'");
    return read_file(folder.file("out"));
}

CRYPTO_BYTES take_tracked(unsigned char* data, uint32_t size) {
    const RUROZE_SECRET owner = ruroze_take_back(data, size, false);
    return {owner.begin(), owner.end()};
}

RUROZE_KEY_OWNER key_record(const CRYPTO_BYTES& key, const CRYPTO_BYTES& iv, const CRYPTO_BYTES& kdf) {
    RUROZE_KEY_OWNER record = ruroze_tracked_key(new RUROZE_KEY());
    delete[] record->key;
    record->key = new unsigned char[key.size()];
    record->key_size = static_cast<uint32_t>(key.size());
    record->set_key(key.data(), record->key_size);
    record->set_iv(iv.data(), aes_sizes::IV);
    record->set_kdf(kdf.data(), static_cast<uint32_t>(kdf.size()));
    return record;
}

void CryptoTest::SetUp() {
    FreshSettings::SetUp();
    RUROZE_SETTING_MGR::set_memory_track(true);
    HOST_SETTINGS::set("ini", "ruroze_pbkdf2_iteration_count", std::to_string(ITERATIONS));
}

void CryptoTest::TearDown() {
    HOST_SETTINGS::erase("ini", "ruroze_pbkdf2_iteration_count");
    HOST_SETTINGS::erase("ini", "ruroze_key_pattern");
    HOST_SETTINGS::erase("ini", "ruroze_key_swizzle_format");
    FreshSettings::TearDown();
}

}  // namespace ruroze_test
