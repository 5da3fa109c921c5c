#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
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

// The fields of a text between separators, empty ones left out. They are views into the text: a key
// string or a key-file line may hold a key, and no copy of it is made.
std::vector<std::string_view> fields_of(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// 32 key bytes from hexadecimal text; empty when the text is no such key. The host reads a string,
// which is wiped once it has served.
RUROZE_SECRET key_of_text(std::string_view digits) {
    std::string text(digits);
    uint8_t* bytes =
        PGM_COMMON::convert_standard_hex_string_to_byte_array(text, aes_sizes::KEY, nullptr, false, nullptr);
    ruroze_wipe(text.data(), text.size());
    return bytes == nullptr ? RUROZE_SECRET() : RUROZE_SECRET::adopt(bytes, aes_sizes::KEY);
}

// A line of a key file with its number (from 1), a view into the file's text.
struct KEY_FILE_LINE {
    uint32_t number;
    std::string_view text;
};

// The lines of a key file that are not blank; a line's CR bytes are left out. The text stays in the
// secret buffer, which the lines point into.
bool read_key_file(const std::string& path, RUROZE_SECRET& content, std::vector<KEY_FILE_LINE>& lines) {
    uint32_t size = 0;
    uint8_t* bytes = PGM_COMMON::pgm_open_input_bin_file(path, size);
    if (bytes == nullptr) return false;
    // The host hands one byte more than the file holds.
    content = RUROZE_SECRET::adopt(bytes, size_t(size) + 1);
    const std::string_view text(reinterpret_cast<const char*>(content.data()), size);
    uint32_t number = 0;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back({number, line});
        start = end + 1;
    }
    return true;
}

// The key of a user key file. Neither the key text the caller gave nor a malformed line is shown:
// either may hold a key, so the one is named by the caller's note and the other by its number.
RUROZE_SECRET key_from_file(const std::vector<std::string_view>& fields, const std::string& extra_info,
                            uint32_t index) {
    const std::string file(fields[0]);
    RUROZE_CHECKF(PGM_COMMON::match_extension(file, {".key"}) != 0,
                  "In key string, first info must be file with \".key\" extension and second info is key name - %s #%u",
                  extra_info.c_str(), index);
    RUROZE_SECRET content;
    std::vector<KEY_FILE_LINE> lines;
    RUROZE_CHECKF(read_key_file(file, content, lines), "Failed to parse key file %s", file.c_str());
    const std::string name(fields[1]);
    std::string wanted = name;
    if (fields.size() == 3) wanted += "#" + std::to_string(index);
    for (const KEY_FILE_LINE& line : lines) {
        const std::vector<std::string_view> parts = fields_of(line.text, '\t');
        RUROZE_CHECKF(parts.size() == 2, "Invalid key format (\"key name<tab>key string\" in key file (%s) - line %u",
                      file.c_str(), line.number);
        if (!PGM_COMMON::compare_string(wanted, std::string(parts[0]), false)) continue;
        RUROZE_SECRET key = key_of_text(parts[1]);
        RUROZE_CHECKF(!key.empty(), "Could not locate key name %s in key file %s", name.c_str(), file.c_str());
        return key;
    }
    RUROZE_FAILF("Could not locate key name %s in key file %s", name.c_str(), file.c_str());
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
    const std::vector<std::string_view> fields = fields_of(key_spec, ':');
    RUROZE_KEY_OWNER record = ruroze_tracked_key(new RUROZE_KEY());
    RUROZE_SECRET key;
    if (fields.size() == 2 || (fields.size() == 3 && fields[2] == AUTO_NAMING)) {
        key = key_from_file(fields, extra_info, index);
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
