#include "host/fbgen/fbgen_firmware.h"

#include <memory>

#include "host/fbgen/fbgen_bits.h"
#include "host/msg/msg_internal_error.h"
#include "host/pgmio/pgmio_hex_reader.h"

namespace {

[[noreturn]] void fail(const std::string& text, int line) {
    MSG_INTERNAL_ERROR::report(text.c_str(), "FBGEN", __FILE__, line);
}

// The block a hex object file is handed to.
constexpr uint32_t FIRMWARE_FILE_KIND = 6;

// Layout of a firmware parameter record.
namespace fw_params {
constexpr uint32_t TYPE = 0x0;    // FBGEN_KX_FW_TYPE
constexpr uint32_t SIZE = 0x4;    // bytes of the firmware area
constexpr uint32_t SIDE = 0x8;    // 0 west, 1 east
constexpr uint32_t FORMAT = 0xC;  // the SDM's bitstream format word
constexpr uint32_t RECORD_SIZE = 0x10;
}  // namespace fw_params

}  // namespace

void FBGEN_FIRMWARE_BLOCK::set_block_file(uint32_t kind, const std::string& path) {
    if (kind != FIRMWARE_FILE_KIND) fail(get_name() + " takes a firmware file only", __LINE__);
    m_path = path;
}

std::vector<unsigned char> FBGEN_FIRMWARE_BLOCK::firmware_record(uint32_t) {
    if (m_path.empty()) fail(get_name() + " has no firmware file", __LINE__);
    const FBGEN_MGR_PARAM& param = *m_top->get_mgr_param();
    if (param.kx_fw_size == 0 || param.kx_fw_size % 4 != 0)
        fail("A firmware area of " + std::to_string(param.kx_fw_size) + " bytes", __LINE__);
    // The records go straight into the area, so that a file that does not fit it is refused at the
    // first record past its end, and no copy of the file's bytes is held beside it.
    std::vector<unsigned char> area(param.kx_fw_size, 0);
    PGMIO_HEX_READER reader;
    reader.set_path(m_path);
    if (!reader.read_hex_file_into(area, false)) fail(reader.get_error(), __LINE__);
    return area;
}

std::vector<unsigned char> FBGEN_FIRMWARE_PARAMS_BLOCK::firmware_record(uint32_t side) {
    const FBGEN_MGR_PARAM& param = *m_top->get_mgr_param();
    std::vector<unsigned char> record(fw_params::RECORD_SIZE, 0);
    fbgen_put_dword(record.data(), fw_params::TYPE, param.kx_fw_type);
    fbgen_put_dword(record.data(), fw_params::SIZE, param.kx_fw_size);
    fbgen_put_dword(record.data(), fw_params::SIDE, side);
    fbgen_put_dword(record.data(), fw_params::FORMAT, param.sdm_format);
    return record;
}

FBGEN_FIRMWARE_PART* fbgen_make_firmware_block(FBGEN_GENERATOR* top, const std::string& name) {
    if (name == "CNT_FW" || name == "SALTO_CAL") return new FBGEN_FIRMWARE_BLOCK(top, name);
    if (name == "FW_PARAMS_WEST" || name == "FW_PARAMS_EAST") return new FBGEN_FIRMWARE_PARAMS_BLOCK(top, name);
    return nullptr;
}
