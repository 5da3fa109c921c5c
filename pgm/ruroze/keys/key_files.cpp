#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/keys/common_encryption.h"
#include "pgm/ruroze/keys/encryption_key.h"

namespace {

constexpr const char* RANDOM_KEY = "RANDOM";
constexpr const char* AUTO_NAMING = "auto";
constexpr uint32_t MIN_ZEK_KEYS = 3;
constexpr uint32_t MAX_ZEK_KEYS = 21;

std::vector<std::string> fields_of(const std::string& text, const std::string& separator) {
    return PGM_COMMON::split_string(text, separator, true, false, 0xFFFFFFFF, {}, "", true);
}

// 32 key bytes from hexadecimal text; empty when the text is no such key.
RUROZE_SECRET key_of_text(const std::string& text) {
    uint8_t* bytes =
        PGM_COMMON::convert_standard_hex_string_to_byte_array(text, aes_sizes::KEY, nullptr, false, nullptr);
    return bytes == nullptr ? RUROZE_SECRET() : RUROZE_SECRET::adopt(bytes, aes_sizes::KEY);
}

// The lines of a text file with their numbers (from 1); blank lines are passed over.
struct KEY_FILE_LINE {
    uint32_t number;
    std::string text;
};

bool read_key_file(const std::string& path, std::vector<KEY_FILE_LINE>& lines) {
    uint32_t size = 0;
    RUROZE_SECRET content;
    uint8_t* bytes = PGM_COMMON::pgm_open_input_bin_file(path, size);
    if (bytes == nullptr) return false;
    // The host hands one byte more than the file holds.
    content = RUROZE_SECRET::adopt(bytes, size_t(size) + 1);
    const std::string text(reinterpret_cast<const char*>(content.data()), size);
    uint32_t number = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back({number, std::move(line)});
        start = end + 1;
    }
    return true;
}

// The key of a user key file. A malformed line is reported by its number: it may hold a key.
RUROZE_SECRET key_from_file(const std::string& key_spec, const std::vector<std::string>& fields, uint32_t index) {
    const std::string& file = fields[0];
    RUROZE_CHECKF(PGM_COMMON::match_extension(file, {".key"}) != 0,
                  "In key string, first info must be file with \".key\" extension and second info is key name - %s",
                  key_spec.c_str());
    std::vector<KEY_FILE_LINE> lines;
    RUROZE_CHECKF(read_key_file(file, lines), "Failed to parse key file %s", file.c_str());
    std::string wanted = fields[1];
    if (fields.size() == 3) wanted += "#" + std::to_string(index);
    for (const KEY_FILE_LINE& line : lines) {
        const std::vector<std::string> parts = fields_of(line.text, "\t");
        RUROZE_CHECKF(parts.size() == 2, "Invalid key format (\"key name<tab>key string\" in key file (%s) - line %u",
                      file.c_str(), line.number);
        if (!PGM_COMMON::compare_string(wanted, parts[0], false)) continue;
        RUROZE_SECRET key = key_of_text(parts[1]);
        RUROZE_CHECKF(!key.empty(), "Could not locate key name %s in key file %s", fields[1].c_str(), file.c_str());
        return key;
    }
    RUROZE_FAILF("Could not locate key name %s in key file %s", fields[1].c_str(), file.c_str());
}

unsigned char* copy_of_first_key(const unsigned char* key) {
    RUROZE_SECRET copy = RUROZE_SECRET::zeroed(aes_sizes::KEY);
    RUROZE_CHECK(memcpy_s(copy.data(), aes_sizes::KEY, key, aes_sizes::KEY) == 0,
                 "memcpy_s(key, 32, ruroze_key->key, 32) == 0");
    return ruroze_hand_over(std::move(copy), false);
}

}  // namespace

RUROZE_KEY* RUROZE_COMMON_ENCRYPTION::get_ruroze_key(const std::string& type, const std::string& section_context,
                                                     uint32_t index, const std::string& type_context,
                                                     const std::string& extra_context, uint32_t output_bit_size,
                                                     const unsigned char* base_key, uint32_t base_key_size) {
    std::unique_ptr<RUROZE_BYTE> input(
        get_kd_input(type, section_context, index, type_context, extra_context, output_bit_size, false));
    ruroze_untrack_object(input.get());
    RUROZE_SECRET key = ruroze_take_back(get_key(true, input.get(), base_key, base_key_size), aes_sizes::KEY, true);
    RUROZE_SECRET iv = ruroze_take_back(get_iv(true), aes_sizes::IV, true);
    // The record takes the three arrays over; the wrapper gives its buffer up first.
    unsigned char* kdf = std::exchange(input->data, nullptr);
    input->size = 0;
    auto* record = new RUROZE_KEY(key.release(), iv.release(), kdf);
    return ruroze_tracked_key(record).release();
}

RUROZE_KEY* RUROZE_COMMON_ENCRYPTION::get_ruroze_key(const std::string& key_spec, std::string extra_info,
                                                     uint32_t index) {
    RUROZE_CHECK(!extra_info.empty(), "extra_info.size()");
    const std::vector<std::string> fields = fields_of(key_spec, ":");
    RUROZE_KEY_OWNER record = ruroze_tracked_key(new RUROZE_KEY());
    RUROZE_SECRET key;
    if (fields.size() == 2 || (fields.size() == 3 && fields[2] == AUTO_NAMING)) {
        key = key_from_file(key_spec, fields, index);
        extra_info += ": Key is retrieved from key file";
    } else {
        key = key_of_text(key_spec);
        extra_info += " #" + std::to_string(index) + ": Key is directly from input string";
    }
    RUROZE_CHECK(extra_info.size() <= user_kd_input_layout::EXTRA_INFO_MAX, "extra_info.size() <= 52");
    record->set_kdf(reinterpret_cast<const unsigned char*>(extra_info.data()), static_cast<uint32_t>(extra_info.size()),
                    user_kd_input_layout::EXTRA_INFO);
    record->set_kdf(key.data(), key.empty() ? 0 : aes_sizes::KEY, user_kd_input_layout::KEY);
    const RUROZE_SECRET iv = ruroze_take_back(get_iv(true), aes_sizes::IV, true);
    record->set_key(key.data(), aes_sizes::KEY);
    record->set_iv(iv.data(), aes_sizes::IV);
    return record.release();
}

unsigned char* RUROZE_COMMON_ENCRYPTION::get_key_for_decryption(const std::string& key_spec,
                                                                const std::string& password, uint32_t index) {
    if (PGM_COMMON::compare_string(key_spec, RANDOM_KEY, false)) return get_key(false, nullptr, nullptr, 0);
    if (PGM_COMMON::match_extension(key_spec, {".zek"}) != 0) {
        const RUROZE_KEY_CHAIN zek_keys = ruroze_adopt_chain(
            RUROZE_ENCRYPTION_KEY::extract_zek_info(key_spec, password, false, nullptr, zek::DEFAULT_ITERATIONS));
        RUROZE_CHECK(zek_keys.size() >= MIN_ZEK_KEYS && zek_keys.size() <= MAX_ZEK_KEYS,
                     "zek_keys.size() >= 3 && zek_keys.size() <= 21");
        return copy_of_first_key(zek_keys.front()->key);
    }
    const RUROZE_KEY_OWNER ruroze_key(get_ruroze_key(key_spec, "decryption", index));
    return copy_of_first_key(ruroze_key->key);
}
