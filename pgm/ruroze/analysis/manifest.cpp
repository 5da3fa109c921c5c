// The manifest of a firmware file as the analyser reads it: the text of the "MFST" block and its
// key lines.

#include <array>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/firmware/firmware_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

namespace {

using block_4k::_4K_SIZE_;

constexpr uint32_t BLOCKS_TO_HASH_REQUIRED = 0xFFFFFFFF;
constexpr uint32_t DEFAULT_BLOCKS_TO_HASH = 1;
constexpr uint32_t MAX_BLOCKS_TO_HASH = 3;

enum MFEST_KEY : uint8_t { FIRMWARE_ID, JTAGID, DATA_ROUTING, PAUSE_POINTS, BLOCKS_TO_HASH, PCFNAME, KEY_COUNT };

// The keys in matching order; a line is taken only when it is longer than `longer_than`.
struct MFEST_KEY_ROW {
    const char* key;
    size_t longer_than;
    const char* twice;
};
constexpr std::array<MFEST_KEY_ROW, KEY_COUNT> MFEST_KEYS = {{
    {"FirmwareId=", 11, "!checked[0]"},
    {"JTAGID=", 10, "!checked[1]"},
    {"DataRouting=", 12, "!checked[2]"},
    {"PausePoints=", 12, "!checked[3]"},
    {"BlocksToHash=", 13, "!checked[4]"},
    {"PCFNAME=", 8, "!checked[5]"},
}};

std::vector<std::string> split(const std::string& text, const char* separator) {
    return PGM_COMMON::split_string(text, separator, true, false, 0xFFFFFFFF, {}, "", true);
}

std::string trimmed(const std::string& text) {
    constexpr const char* WHITE = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(WHITE);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(WHITE) - first + 1);
}

uint32_t number(const std::string& text) {
    return PGM_COMMON::convert_string_to_dword(text, false);
}

}  // namespace

std::string RUROZE_BITSTREAM_ANALYZER::get_mfest_string(const unsigned char* block) {
    RUROZE_CHECK(
        get_dword(block + mfst_block::ZERO) == 0 && get_dword(block + mfst_block::TAG) == mfst_block::TAG_VALUE,
        "Cannot match the MFST block signature");
    const uint32_t size = get_dword(block + mfst_block::LENGTH);
    RUROZE_CHECK(size != 0, "There must be manifest info");
    // Bounded before the sum, so that a crafted length cannot wrap past the check.
    RUROZE_CHECK(size <= mfst_block::MAX_TEXT, "(size + 12) <= _4K_SIZE_");
    for (uint32_t i = mfst_block::TEXT + size; i < _4K_SIZE_; ++i)
        RUROZE_CHECK(block[i] == 0, "MFST block remaining data after manifest info should be NULL");
    return PGM_COMMON::get_null_termination_string(block + mfst_block::TEXT, size);
}

void RUROZE_BITSTREAM_ANALYZER::retrieve_mfest_info() {
    RUROZE_FIRMWARE_MFEST_INFO& info = m_mfest_info;
    RUROZE_CHECK(!info.mfest_string.empty(), "m_mfest_info.mfest_string.size() > 0");
    RUROZE_CHECK(info.routings.empty(), "m_mfest_info.routings.size() == 0");
    RUROZE_CHECK(info.pause_points.empty(), "m_mfest_info.pause_points.size() == 0");
    const std::vector<std::string> lines = split(info.mfest_string, "\n");
    RUROZE_CHECK(lines.size() >= 4, "lines.size() >= 4");
    info.name = lines.front();
    RUROZE_CHECK(
        info.name.size() >= 2 && info.name.front() == '[' && info.name.back() == ']',
        "m_mfest_info.name.size() >= 2 && m_mfest_info.name.front() == '[' && m_mfest_info.name.back() == ']'");
    info.name = info.name.substr(1, info.name.size() - 2);

    std::array<bool, KEY_COUNT> checked{};
    for (size_t l = 1; l < lines.size(); ++l) {
        const std::string& line = lines[l];
        size_t k = 0;
        while (k < KEY_COUNT && !(line.rfind(MFEST_KEYS[k].key, 0) == 0 && line.size() > MFEST_KEYS[k].longer_than))
            ++k;
        if (k == KEY_COUNT) continue;
        RUROZE_CHECK(!checked[k], MFEST_KEYS[k].twice);
        checked[k] = true;
        const std::string value = trimmed(line.substr(std::string(MFEST_KEYS[k].key).size()));
        switch (k) {
            case FIRMWARE_ID:
                RUROZE_CHECK(!value.empty(), "!line.empty()");
                info.id = number(value);
                break;
            case JTAGID:
                RUROZE_CHECK(!value.empty(), "!line.empty()");
                info.jtag_id = number(value);
                break;
            case DATA_ROUTING:
                for (const auto& routing_string : split(value, " ")) {
                    const uint32_t routing = number(routing_string);
                    RUROZE_CHECK(routing < uint32_t(FBGEN_BLOCK_ROUTING_TYPE2),
                                 "PGM_COMMON::convert_string_to_dword(routing_string) < "
                                 "DWORD(FBGEN_BLOCK_ROUTING_TYPE2)");
                    info.routings.push_back(routing);
                }
                break;
            case PAUSE_POINTS:
                for (const auto& point : split(value, " ")) info.pause_points.push_back(number(point));
                break;
            case BLOCKS_TO_HASH: info.blocks_to_hash = number(value); break;
            default: info.pcf_name = value; break;
        }
    }
    RUROZE_CHECK(checked[FIRMWARE_ID] && checked[DATA_ROUTING], "checked[0] && checked[2]");
    if (!checked[JTAGID]) {
        analyzer_lines::warning(
            "Cannot locate JTAG ID in MFEST info or it is in incorrect format. You should regenerate your FW file.");
        info.jtag_id = 0;
    }
    if (checked[BLOCKS_TO_HASH]) {
        RUROZE_CHECK(info.blocks_to_hash >= 1 && info.blocks_to_hash <= MAX_BLOCKS_TO_HASH,
                     "m_mfest_info.blocks_to_hash == 1 || m_mfest_info.blocks_to_hash == 2 || "
                     "m_mfest_info.blocks_to_hash == 3");
    } else {
        RUROZE_CHECK(info.blocks_to_hash != BLOCKS_TO_HASH_REQUIRED,
                     "Cannot locate BlocksToHash in MFEST info. You should regenerate your FW file.");
        analyzer_lines::warning(
            "Cannot locate BlocksToHash in MFEST info. Force it to 1. You should regenerate your "
            "FW file.");
        info.blocks_to_hash = DEFAULT_BLOCKS_TO_HASH;
    }
}

void RUROZE_BITSTREAM_ANALYZER::get_mfest_info(RUROZE_FIRMWARE_MFEST_INFO& info) {
    info = m_mfest_info;
}
