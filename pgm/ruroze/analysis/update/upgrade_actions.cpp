// The FIXED and UPGRADE actions in the header of a firmware upgrade image.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/common/pgm_common.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/analysis/update/firmware_upgrader.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"

using block_4k::_4K_SIZE_;

namespace {

constexpr uint32_t FIXED_ACTION_SIZE = 24;
constexpr uint32_t MAX_CMF_ENTRIES = 77;
constexpr uint32_t MAX_FIRMWARE_ENTRIES = 112;
// A plain firmware file: the version word of its FIXED action.
constexpr uint32_t FIRMWARE_VERSION_WORD = 20;
constexpr uint32_t SHA256_BYTES = 32;
constexpr uint32_t SHA384_BYTES = 48;
constexpr unsigned char NO_DIGESTS = 2;

void check_sha(const std::string& sha) {
    RUROZE_CHECK(sha.empty() || sha == "SHA_256" || sha == "SHA_384",
                 "sha == \"\" || sha == \"SHA_256\" || sha == \"SHA_384\"");
}

void append_word(std::vector<unsigned char>& bytes, uint32_t value) {
    unsigned char word[4];
    put_dword(word, value);
    bytes.insert(bytes.end(), word, word + 4);
}

void append_digest(std::vector<unsigned char>& bytes, const unsigned char* data, uint32_t digest_bytes) {
    const std::unique_ptr<unsigned char[]> digest(PGM_COMMON::get_block_sha(data, _4K_SIZE_, digest_bytes));
    RUROZE_CHECK(digest != nullptr, "sha != NULL");
    bytes.insert(bytes.end(), digest.get(), digest.get() + digest_bytes);
}

// An element and its default content, as the parser leaves it.
template <class ELEMENT>
std::unique_ptr<ELEMENT> default_element(PGM_COMMON_XML_ENUM kind) {
    auto made = std::make_unique<ELEMENT>(kind);
    made->init_check();
    return made;
}

}  // namespace

// NOLINTBEGIN(performance-unnecessary-value-param)
unsigned char* RUROZE_FIRMWARE_UPGRADER::create_fixed_action_data(unsigned int& size, unsigned int& firmware_id,
                                                                  bool& pause_point, RUROZE_CMD_ARG* arg) {
    const auto fixed = default_element<PGM_COMMON_XML_FBGEN_ASSEMBLER_FIXED_ACTION>(PGM_COMMON_XML_ENUM_FIXED_ACTION);
    // The parent owns its children from here on.
    fixed->add_child(
        default_element<PGM_COMMON_XML_FBGEN_ASSEMBLER_FIRMWARE_VERSION>(PGM_COMMON_XML_ENUM_FIRMWARE_VERSION)
            .release());
    fixed->add_child(default_element<PGM_COMMON_XML_FBGEN_ASSEMBLER_FLAGS>(PGM_COMMON_XML_ENUM_FLAGS).release());
    fixed->add_child(
        default_element<PGM_COMMON_XML_FBGEN_ASSEMBLER_FIRMWARE_ID>(PGM_COMMON_XML_ENUM_FIRMWARE_ID).release());

    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    RUROZE_COMMON_ACTION::create_fixed_action(fixed.get(), blocks, firmware_id, pause_point, nullptr, arg);
    RUROZE_CHECK(blocks.size() == 1 && blocks.back().data != nullptr && blocks.back().size == FIXED_ACTION_SIZE,
                 "blocks.size() == 1 && blocks.back().data != NULL && blocks.back().size == 24");
    size = FIXED_ACTION_SIZE;
    guard.release();
    return blocks.back().data;
}

unsigned char* RUROZE_FIRMWARE_UPGRADER::create_upgrade_action_data(
    std::vector<PGM_COMMON_ZIP_FILE*>& files, std::string sha, unsigned int& size,
    std::vector<std::string>& fw_mfest_strings, std::vector<std::vector<unsigned char>>& fw_routingss,
    std::vector<std::vector<unsigned int>>& fw_pause_pointss, bool signed_upgrade) {
    check_sha(sha);
    RUROZE_CHECK(fw_routingss.empty() && fw_mfest_strings.empty() && fw_pause_pointss.empty(),
                 "fw_routingss.size() == 0 && fw_mfest_strings.size() == 0 && fw_pause_pointss.size() == 0");
    const bool sha384 = sha == "SHA_384";
    std::vector<unsigned char> cmf_data;
    std::vector<unsigned char> firmware_data;
    uint32_t cmf_count = 0;
    uint32_t firmware_count = 0;
    for (const PGM_COMMON_ZIP_FILE* file : files) {
        analyzer_lines::info(1, "Input file: %s", file->name.c_str());
        if (PGM_COMMON::match_extension(file->name, {".fw"}) != 0) {
            RUROZE_FIRMWARE_MFEST_INFO mfest_info;
            RUROZE_BITSTREAM_ANALYZER::analyze_firmware(file->data, file->size, "tolven", mfest_info, true, false);
            RUROZE_CHECK(mfest_info.id < 256, "mfest_info.id < 256");
            RUROZE_CHECK(mfest_info.sha384 == NO_DIGESTS || (mfest_info.sha384 == 0 && !sha384) ||
                             (mfest_info.sha384 == 1 && sha384),
                         "mfest_info.sha384 == 2 || (mfest_info.sha384 == 0 && (sha == \"\" || sha == \"SHA_256\")) "
                         "|| (mfest_info.sha384 == 1 && sha == \"SHA_384\")");
            RUROZE_CHECK(mfest_info.blocks_to_hash == 1, "mfest_info.blocks_to_hash == 1");
            firmware_data.push_back(static_cast<unsigned char>(mfest_info.id));
            firmware_data.insert(firmware_data.end(), 3, 0);
            firmware_data.insert(firmware_data.end(), file->data + FIRMWARE_VERSION_WORD,
                                 file->data + FIRMWARE_VERSION_WORD + 4);
            append_digest(firmware_data, file->data, sha384 ? SHA384_BYTES : SHA256_BYTES);
            std::vector<unsigned char>& routes = fw_routingss.emplace_back();
            for (const uint32_t route : mfest_info.routings) {
                RUROZE_CHECK(route < 256, "DWORD(mfest_info.routings.front()) < 256");
                routes.push_back(static_cast<unsigned char>(route));
            }
            fw_mfest_strings.push_back(mfest_info.mfest_string);
            fw_pause_pointss.push_back(mfest_info.pause_points);
            ++firmware_count;
        } else {
            RUROZE_CMF_INFO info;
            RUROZE_BITSTREAM_ANALYZER::analyze_cmf(file->data, file->size, "tolven", info, false);
            RUROZE_CHECK(info.sha384 == sha384,
                         "(info.sha384 == false && (sha == \"\" || sha == \"SHA_256\")) || (info.sha384 == true && "
                         "sha == \"SHA_384\")");
            append_word(cmf_data, 0);
            append_word(cmf_data, info.version);
            append_digest(cmf_data, file->data, SHA384_BYTES);
            ++cmf_count;
        }
        analyzer_lines::info(0, "%s", "");
    }
    RUROZE_CHECK(cmf_count <= MAX_CMF_ENTRIES, "cmf_count <= 77");
    RUROZE_CHECK(firmware_count <= MAX_FIRMWARE_ENTRIES, "firmware_count <= 112");
    RUROZE_CHECK(!cmf_data.empty() || !firmware_data.empty(), "cmf_data.size() != 0 || firmware_data.size() != 0");
    RUROZE_CHECK(firmware_count > 0, "Upgrade must have FW input(s)");
    RUROZE_CHECK(!signed_upgrade || cmf_count > 0, "Signed upgrade must have CMF input(s)");
    size = static_cast<uint32_t>(upgrade_action::ENTRIES + cmf_data.size() + firmware_data.size());
    RUROZE_CHECK((firmware_data.size() % upgrade_action::ALIGNMENT) == 0, "(firmware_data.size() % 8) == 0");
    RUROZE_CHECK((cmf_data.size() % upgrade_action::ALIGNMENT) == 0, "(cmf_data.size() % 8) == 0");

    std::vector<unsigned char> upgrade_data;
    append_word(upgrade_data, get_enum_from_string("ACTION", "UPGRADE_ACTION", false));
    append_word(upgrade_data, size);
    append_word(upgrade_data, 0);
    append_word(upgrade_data, size - upgrade_action::MAGIC);
    append_word(upgrade_data, upgrade_action::MAGIC_NUMBER);
    append_word(upgrade_data, (cmf_count & upgrade_action::COUNT_MASK) | ((firmware_count & upgrade_action::COUNT_MASK)
                                                                          << upgrade_action::FIRMWARE_COUNT_SHIFT));
    upgrade_data.insert(upgrade_data.end(), cmf_data.begin(), cmf_data.end());
    upgrade_data.insert(upgrade_data.end(), firmware_data.begin(), firmware_data.end());
    RUROZE_CHECK(
        !upgrade_data.empty() && (upgrade_data.size() % upgrade_action::ALIGNMENT) == 0 && upgrade_data.size() == size,
        "upgrade_data.size() > 0 && (upgrade_data.size() % 8) == 0 && upgrade_data.size() == size");
    unsigned char* action = ruroze_new_block_data(size);
    std::memcpy(action, upgrade_data.data(), size);
    return action;
}
// NOLINTEND(performance-unnecessary-value-param)
