#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/fio/fio_file_system.h"
#include "host/security/pgm_common_security.h"
#include "host/settings/cfg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"

namespace {

constexpr uint64_t HASH_32_BITS = 0xFFFFFFFF;
constexpr const char* HASH_DATABASE = "ruroze_db/datastructure_hashes.txt";
// The suite encodes the database under this pass phrase unless the configuration names another.
constexpr const char* HASH_DATABASE_PASS_PHRASE_KEY = "RUROZE_DATASTRUCTURE_HASH_PASS_PHRASE";
constexpr const char* DEFAULT_HASH_DATABASE_PASS_PHRASE = "TRAVELHUSK";
constexpr int HASH_DATABASE_FORMAT = 2;
constexpr size_t HASH_DATABASE_FIELDS = 4;  // family; hash; author; comment
constexpr unsigned char WARNING = 1;
constexpr unsigned int WARNING_ID = 0;

using ROWS = std::vector<RUROZE_FIRMWARE_COMPATIBLE_CHECK>;

std::vector<std::string> split(const std::string& text, const char* separator) {
    return PGM_COMMON::split_string(text, separator, true, false, 0xFFFFFFFF, {}, "", true);
}

std::string hash_database_pass_phrase() {
    const std::string configured = cfg_get_value(HASH_DATABASE_PASS_PHRASE_KEY);
    return configured.empty() ? DEFAULT_HASH_DATABASE_PASS_PHRASE : configured;
}

bool names_hash(const RUROZE_FIRMWARE_COMPATIBLE_CHECK& row, uint32_t hash) {
    for (const uint64_t named : row.hashes)
        if (named == uint64_t(hash)) return true;
    return false;
}

}  // namespace

RUROZE_FIRMWARE_COMPATIBLE_CHECK::RUROZE_FIRMWARE_COMPATIBLE_CHECK(std::vector<uint64_t> hashes, uint8_t allow,
                                                                   std::string comment)
    : hashes(std::move(hashes)), allow(allow), comment(std::move(comment)) {
    RUROZE_CHECK(!this->hashes.empty() && this->hashes.size() <= 2, "hashes.size() >= 1 && hashes.size() <= 2");
    // "{ 0x........, 0x........ }": each hash after a blank and before a comma, the last comma a blank.
    std::string text = "{";
    for (const uint64_t hash : this->hashes) {
        std::string piece;
        if (hash <= HASH_32_BITS) {
            stl_sprintf(piece, " 0x%08X,", static_cast<uint32_t>(hash));
        } else {
            stl_sprintf(piece, " 0x%08X%08X,", static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(hash));
        }
        text.append(piece);
    }
    text.back() = ' ';
    text.push_back('}');
    hash_text = std::move(text);
}

// The data-structure hashes of each release of the CMF firmware, oldest first.
const std::map<std::string, ROWS> M_RUROZE_FIRMWARE_COMPATIBLE_CHECK_MAP = {
    {"tolven",
     {{{0x1B7C3A01}, RUROZE_FW_EXPIRES, "BELM 18.0 release"},
      {{0x2E94D512}, RUROZE_FW_EXPIRES, "BELM 19.1/19.2 release"},
      {{0x3A51F0C7}, RUROZE_ALLOWS_FW, "BELM 19.3 B208"}}},
    {"kx5", {{{0x4C0DE8A3}, RUROZE_ALLOWS_FW, "BELM 18.0 B101"}}},
    {"riverstone",
     {{{0x5D2B9146}, RUROZE_FW_EXPIRES, "BELM 19.1 release"},
      {{0x6E83A2D9}, RUROZE_FW_EXPIRES, "BELM 19.2 release"},
      {{0x71F4C05B}, RUROZE_FW_EXPIRES, "BELM 19.3eap release"},
      {{0x8A6E3D18}, RUROZE_FW_EXPIRES, "BELM 19.3 B208"},
      {{0x9C5B7E24}, RUROZE_ALLOWS_FW, "Add operation to send JTAG ID to LSM"}}},
};

const ROWS* RUROZE_COMMON_FIRMWARE::get_firmware_compatible_check_list(std::string device, std::string family) {
    RUROZE_CHECK(!family.empty(), "!family.empty()");
    stl_tolower(device);
    stl_tolower(family);
    for (const std::string* key : {&device, &family}) {
        const auto found = M_RUROZE_FIRMWARE_COMPATIBLE_CHECK_MAP.find(*key);
        if (!key->empty() && found != M_RUROZE_FIRMWARE_COMPATIBLE_CHECK_MAP.end()) return &found->second;
    }
    return nullptr;
}

void RUROZE_COMMON_FIRMWARE::check_firmware_compatible(void* messages, uint32_t hash, bool bypass, std::string device,
                                                       std::string family) {
    RUROZE_CHECK(!family.empty(), "!family.empty()");
    const ROWS* rows = get_firmware_compatible_check_list(device, family);
    RUROZE_CHECKF(rows != nullptr,
                  "Could not find any valid firmware compatible check list for device \"%s\" and family \"%s\"",
                  device.c_str(), family.c_str());
    RUROZE_CHECKF(!rows->empty(), "Firmware compatible check list for device \"%s\" and family \"%s\" cannot be empty",
                  device.c_str(), family.c_str());

    const RUROZE_FIRMWARE_COMPATIBLE_CHECK* matched = nullptr;
    for (size_t match_index = 0; match_index < rows->size() && matched == nullptr; match_index++) {
        const RUROZE_FIRMWARE_COMPATIBLE_CHECK& row = (*rows)[match_index];
        if (row.allow == RUROZE_SKIPS_CHECK && match_index == 0) {
            print_external_info(messages, WARNING, WARNING_ID,
                                "This special support of datastructure hash for family %s device %s, all "
                                "datastructure hash will be passing for now, until developer figure the appropriate "
                                "way to get hash database",
                                family.c_str(), device.c_str());
            return;
        }
        RUROZE_CHECK(row.allow == RUROZE_FW_EXPIRES || row.allow == RUROZE_ALLOWS_FW,
                     "(*i).allow == RUROZE_FW_EXPIRES || (*i).allow == RUROZE_ALLOWS_FW || ((*i).allow == "
                     "RUROZE_SKIPS_CHECK && match_index == 0)");
        if (names_hash(row, hash)) matched = &row;
    }

    const RUROZE_FIRMWARE_COMPATIBLE_CHECK& newest = rows->back();
    const char* latest = newest.hash_text.c_str();
    const char* release = newest.comment.c_str();
    if (matched == &newest) {
        RUROZE_CHECK(matched->allow == RUROZE_ALLOWS_FW, "(*i).allow == RUROZE_ALLOWS_FW || (*i).allow == RUROZE_SKIPS_CHECK");
        return;
    }
    if (matched != nullptr && matched->allow == RUROZE_ALLOWS_FW) {
        print_external_info(messages, WARNING, WARNING_ID,
                            "Current CMF data structure hash (0x%08X) is older version than latest CMF data structure "
                            "but still allowable.\nThis might be transition period. You should update your CMF to "
                            "latest version with hash %s [%s]",
                            hash, latest, release);
        return;
    }
    if (matched != nullptr) {
        if (bypass) {
            print_external_info(messages, WARNING, WARNING_ID,
                                "Bypass error. Current CMF data structure hash (0x%08X) is out-dated and you should "
                                "update your CMF to latest version with hash %s [%s]",
                                hash, latest, release);
            return;
        }
        RUROZE_CHECKF(check_external_datastructure_hash(messages, hash, family),
                      "Current CMF data structure hash (0x%08X) is out-dated and you should update your CMF to latest "
                      "version with hash %s [%s]",
                      hash, latest, release);
        return;
    }
    if (bypass) {
        print_external_info(messages, WARNING, WARNING_ID,
                            "Bypass error. Current CMF data structure hash (0x%08X) does not match with any database. "
                            "Expect latest CMF data structure hash should be %s [%s]",
                            hash, latest, release);
        return;
    }
    RUROZE_CHECKF(check_external_datastructure_hash(messages, hash, family),
                  "Current CMF data structure hash (0x%08X) does not match with any database. Expect latest CMF data "
                  "structure hash should be %s [%s]",
                  hash, latest, release);
}

bool RUROZE_COMMON_FIRMWARE::check_external_datastructure_hash(void* messages, uint32_t hash, std::string family) {
    RUROZE_CHECK(!family.empty(), "!family.empty()");
    stl_tolower(family);
    const std::string path = PGM_COMMON::pgm_get_unshipped_programmer(false) + HASH_DATABASE;
    if (!FIO_FILE_SYSTEM::exists(path)) return false;

    std::string filestring;
    int fail_reason = 0;
    PGM_COMMON_SECURITY::decode_data_from_file(filestring, path, hash_database_pass_phrase(), fail_reason,
                                               HASH_DATABASE_FORMAT);
    RUROZE_CHECK(!filestring.empty() && fail_reason == 0, "!filestring.empty() && fail_reason == 0");

    const std::vector<std::string> lines = split(filestring, "\n");
    // The last line that names the hash is the one that counts.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const std::vector<std::string> fields = split(*line, ";");
        if (fields.size() != HASH_DATABASE_FIELDS) continue;
        bool ok = false;
        const uint32_t listed = PGM_COMMON::convert_string_to_dword(fields[1], true, &ok, nullptr, false);
        if (!ok || fields[0] != family || listed != hash) continue;
        print_external_info(messages, WARNING, WARNING_ID,
                            "Current CMF data structure hash (0x%08X) match with external database [%s] added by %s",
                            hash, fields[3].c_str(), fields[2].c_str());
        return true;
    }
    return false;
}
