// The firmware-file form's hex firmware: the generator's block group that turns the firmware file of
// one kind of network node's processors into frames, with its parameter blocks on the sides from
// which that kind of node is reached.

#include <memory>
#include <string>

#include "host/common/pgm_common_string.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"

namespace {

constexpr const char* HEX_FIRMWARE_FILEPATH = "hex_firmware_filepath";
constexpr const char* TOLVEN = "tolven";
constexpr uint32_t KB = 1024;
constexpr uint32_t SDM_BITSTREAM_FORMAT = 1;
constexpr uint32_t FIRMWARE_BLOCK_FILE = 6;
constexpr uint32_t WEST = 1;
constexpr uint32_t EAST = 2;

// What each kind of hex firmware uses: the node kind whose directions place it and the generator's
// firmware block. The firmware name is the kind's own.
struct HEX_FIRMWARE_KIND {
    PGM_COMMON_XML_ENUM kind;
    const char* node;
    const char* firmware_block;
};
const HEX_FIRMWARE_KIND HEX_FIRMWARE_KINDS[] = {
    {PGM_COMMON_XML_ENUM_LSM, "SECTOR", "CNT_FW"},
    {PGM_COMMON_XML_ENUM_IO, "IO", "CNT_FW"},
    {PGM_COMMON_XML_ENUM_UIB, "UIB", "CNT_FW"},
    {PGM_COMMON_XML_ENUM_DIB, "DIB", "CNT_FW"},
    {PGM_COMMON_XML_ENUM_AIB, "AIB", "CNT_FW"},
    {PGM_COMMON_XML_ENUM_SALTO, "AIB", "SALTO_CAL"},
    {PGM_COMMON_XML_ENUM_SALTO_CAL, "AIB", "SALTO_CAL"},
    {PGM_COMMON_XML_ENUM_SALTO3_SPICO, "AIB", "SALTO_CAL"},
    {PGM_COMMON_XML_ENUM_SALTO3_SERDES, "AIB", "SALTO_CAL"},
};

const HEX_FIRMWARE_KIND* hex_firmware_kind(PGM_COMMON_XML_ENUM kind) {
    for (const HEX_FIRMWARE_KIND& row : HEX_FIRMWARE_KINDS)
        if (row.kind == kind) return &row;
    return nullptr;
}

std::string firmware_name(PGM_COMMON_XML_ENUM kind, bool salto) {
    if (kind == PGM_COMMON_XML_ENUM_AIB && salto) return PGM_COMMON_XML_ENUM_STRING[PGM_COMMON_XML_ENUM_SALTO];
    return PGM_COMMON_XML_ENUM_STRING.at(kind);
}

FBGEN_IBLOCK* required_block(FBGEN_IGEN* generator, const std::string& name, const char* text) {
    FBGEN_IBLOCK* block = generator->get_block(name, 0);
    RUROZE_CHECK(block != nullptr, text);
    return block;
}

// The outputs are written once the track is made, through any link at their names: a link that leads
// to the firmware file would overwrite it.
void refuse_outputs_over(const std::string& output, const std::string& firmware) {
    ruroze_refuse_output_over(output, "Output file", firmware, "hex firmware file");
    const std::string manifest = ruroze_mfest_path(output);
    if (!manifest.empty()) ruroze_refuse_output_over(manifest, "Manifest file", firmware, "hex firmware file");
}

}  // namespace

FBGEN_IMBLOCK_GROUP* RUROZE_FAMILY_VAR1::create_hex_firmware_block_group(
    PGM_COMMON_XML_FBGEN_ASSEMBLER_HEX_FIRMWARE* hex_firmware, PGM_COMMON_XML_ENUM kind) {
    RUROZE_CHECK(m_generator != nullptr && hex_firmware != nullptr, "m_generator != NULL && hex_firmware != NULL");
    // Owned here until it is handed back, so that a refused element leaves nothing behind.
    std::unique_ptr<FBGEN_IMBLOCK_GROUP> block_group(m_generator->create_block_group());
    RUROZE_CHECK(block_group != nullptr, "block_group != NULL");
    const auto& attribute = hex_firmware->attribute;

    FBGEN_KX_FW_TYPE fw_type = FBGEN_KX_UNKNOWN_FW_TYPE;
    unsigned int default_size = 0;
    get_fw_info(kind, fw_type, default_size, attribute.salto_firmware);
    if (attribute.size_kb != 0) default_size = attribute.size_kb;
    RUROZE_CHECK(fw_type != FBGEN_KX_UNKNOWN_FW_TYPE && default_size != 0,
                 "fw_type != FBGEN_KX_UNKNOWN_FW_TYPE && default_size != 0");

    // The generator's parameters belong to it, not to one element: each element sets them anew.
    FBGEN_MGR_PARAM* param = m_generator->get_mgr_param();
    const uint64_t fw_size = uint64_t(default_size) * KB;
    RUROZE_CHECK(fw_size <= UINT32_MAX, "kx_fw_size <= 0xFFFFFFFF");
    param->compression = true;
    param->sdm_format = SDM_BITSTREAM_FORMAT;
    param->kx_fw_size = static_cast<uint32_t>(fw_size);
    param->kx_fw_type = fw_type;
    RUROZE_CHECK((attribute.reverse_last_byte_size % 4) == 0,
                 "(hex_firmware->attribute.reverse_last_byte_size % 4) == 0");
    RUROZE_CHECK(param->kx_fw_size > attribute.reverse_last_byte_size,
                 "m_generator->get_mgr_param()->kx_fw_size > hex_firmware->attribute.reverse_last_byte_size");
    param->kx_fw_size -= attribute.reverse_last_byte_size;

    const HEX_FIRMWARE_KIND* row = hex_firmware_kind(kind);
    const bool salto_block = row != nullptr && std::string(row->firmware_block) == "SALTO_CAL";
    FBGEN_IBLOCK* fw_block = required_block(m_generator, salto_block ? "SALTO_CAL" : "CNT_FW", "fw_block != NULL");
    FBGEN_IBLOCK* fw_param_block_west = required_block(m_generator, "FW_PARAMS_WEST", "fw_param_block_west != NULL");
    FBGEN_IBLOCK* fw_param_block_east = required_block(m_generator, "FW_PARAMS_EAST", "fw_param_block_east != NULL");

    std::string filepath = attribute.filepath;
    if (m_argument->cmd_args.is_cmd_arg_defined(HEX_FIRMWARE_FILEPATH))
        filepath = m_argument->cmd_args.get_cmd_arg(HEX_FIRMWARE_FILEPATH);
    RUROZE_CHECK(!filepath.empty(), "!filepath.empty()");
    if (fw_type == FBGEN_KX_SALTO3_SPICO_FW_TYPE || fw_type == FBGEN_KX_SALTO3_SERDES_FW_TYPE) {
        RUROZE_CHECKF(PGM_COMMON::match_extension(filepath, {".rom"}) != 0,
                      "SALTO3_SPICO and SALTO3_SERDES firmware file (%s) extension should be \".rom\"",
                      filepath.c_str());
    } else {
        RUROZE_CHECKF(PGM_COMMON::match_extension(filepath, {".hex", ".nhex"}) != 0,
                      "Firmware file (%s) extension (except SALTO3_SPICO and SALTO3_SERDES) should be \".hex\" or "
                      "\".nhex\"",
                      filepath.c_str());
    }
    refuse_outputs_over(m_argument->output, filepath);
    fw_block->set_block_file(FIRMWARE_BLOCK_FILE, filepath);
    block_group->set_group_mode(0);
    block_group->set_group_name("FW", kind);

    const uint32_t direction = row == nullptr ? 0
                                              : m_database->get_sector_possible_direction(
                                                    row->node, m_one_cnoc_mode, param->kx_cnoc_test_mode != 0);
    RUROZE_CHECK(direction == 1 || direction == 2 || direction == 3,
                 "direction == 1 || direction == 2 || direction == 3");
    if (direction & WEST) {
        block_group->add_group_block(fw_block, 0);
        block_group->add_group_block(fw_param_block_west, 0);
    }
    if (direction & EAST) {
        RUROZE_CHECK(m_argument->family_pcf == TOLVEN, "m_argument->family_pcf == \"tolven\"");
        block_group->add_group_block(fw_block, 1);
        block_group->add_group_block(fw_param_block_east, 1);
    }
    return block_group.release();
}

void RUROZE_FAMILY_VAR1::get_fw_info(PGM_COMMON_XML_ENUM kind, FBGEN_KX_FW_TYPE& type, unsigned& size, bool salto) {
    RUROZE_CHECK(m_database != nullptr, "m_database != NULL");
    type = FBGEN_KX_UNKNOWN_FW_TYPE;
    unsigned int default_size = 0;
    m_database->get_firmware_info(firmware_name(kind, salto), type, default_size);
    if (size == 0) size = default_size;
}
