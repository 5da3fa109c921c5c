// What an analysis hands out: the summary of the main descriptors, the blocks, copies of the result
// records, certificate kind names and the ROM extension of a CMF image.

#include <array>
#include <vector>

#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

const std::map<uint32_t, uint32_t> RUROZE_BITSTREAM_ANALYZER::PROG_MODE_CONVERSION_MAP = {
    {8, 22}, {9, 13}, {13, 21}, {14, 20}};
const std::map<uint8_t, PGM_RUROZE_GENERIC_ENUM_TYPE> RUROZE_BITSTREAM_ANALYZER::HPS_DAP_SPLIT_MODE_CONVERSION_MAP = {
    {0, PGM_RUROZE_GENERIC_ENUM_HPS_DAP_SPLIT_MODE_DISABLED},
    {1, PGM_RUROZE_GENERIC_ENUM_HPS_DAP_SPLIT_MODE_USE_SDM_PINS},
    {2, PGM_RUROZE_GENERIC_ENUM_HPS_DAP_SPLIT_MODE_USE_HPS_PINS}};
const std::vector<std::string> RUROZE_BITSTREAM_ANALYZER::SUPPORT_DESCRIPTOR_FORMAT_NAMES = {"KX-SDM-Lite",
                                                                                             "KX-SDM-Full", "RQ6-ES"};

namespace {

using block_4k::_4K_SIZE_;

constexpr uint32_t NO_PROG_MODE = 0xFFFFFFFF;

// Certificate kinds by the flags word.
struct CERT_KIND {
    std::array<uint32_t, 3> flags;
    uint32_t flag_count;
    const char* name;
};
constexpr std::array<CERT_KIND, 4> CERT_KINDS = {{
    {{1, 2, 3}, 3, "RMA"},
    {{0x100}, 1, "ENGINEERING"},
    {{0x10000}, 1, "UNLOCKING"},
    {{0x1000000, 0x2000000, 0x3000000}, 3, "DEBUG"},
}};

// The header of the ROM extension inside the second-stage loader.
namespace rom_extension {
constexpr uint32_t MAGIC = 0x70539217;
constexpr uint32_t LENGTH = 4;
constexpr uint32_t WORD3 = 12;
constexpr uint32_t HEADER = 16;
}  // namespace rom_extension

}  // namespace

void RUROZE_BITSTREAM_ANALYZER::retrieve_bitstream_info(const unsigned char* main_descriptor) {
    const uint32_t usercode = get_dword(main_descriptor + main_descriptor::USERCODE);
    const bool skip_conf_done_check = (get_dword(main_descriptor + main_descriptor::SKIP_CONF_DONE) & 1) != 0;
    const uint32_t checksum = get_dword(main_descriptor + main_descriptor::SOF_CHECKSUM);
    const auto mode = PROG_MODE_CONVERSION_MAP.find(main_descriptor[main_descriptor::CONFIGURATION_IMAGE_TYPE]);
    const uint32_t prog_mode = mode == PROG_MODE_CONVERSION_MAP.end() ? NO_PROG_MODE : mode->second;
    const auto split = HPS_DAP_SPLIT_MODE_CONVERSION_MAP.find(
        uint8_t(main_descriptor[main_descriptor::HPS_FLAGS] & main_descriptor::HPS_FLAGS_DAP_SPLIT_MODE_MASK));
    const PGM_RUROZE_GENERIC_ENUM_TYPE hps_dap_split_mode =
        split == HPS_DAP_SPLIT_MODE_CONVERSION_MAP.end() ? PGM_RUROZE_GENERIC_ENUM_TYPE{} : split->second;
    RUROZE_BITSTREAM_INFO& info = m_bitstream_info;
    if (!info.valid) {
        info.usercode = usercode;
        info.checksum = checksum;
        info.prog_mode = prog_mode;
        info.hps_dap_split_mode = hps_dap_split_mode;
        info.skip_conf_done_check = skip_conf_done_check;
        info.valid = true;
        return;
    }
    RUROZE_CHECK(info.usercode == usercode, "m_bitstream_info.usercode == usercode");
    RUROZE_CHECK(info.checksum == checksum, "m_bitstream_info.checksum == checksum");
    RUROZE_CHECK(info.prog_mode == prog_mode, "m_bitstream_info.prog_mode == prog_mode");
    RUROZE_CHECK(info.hps_dap_split_mode == hps_dap_split_mode,
                 "m_bitstream_info.hps_dap_split_mode == hps_dap_split_mode");
    RUROZE_CHECK(info.skip_conf_done_check == skip_conf_done_check,
                 "m_bitstream_info.skip_conf_done_check == skip_conf_done_check");
}

void RUROZE_BITSTREAM_ANALYZER::get_bitstream(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, bool keep_hash_blocks) {
    RUROZE_CHECK(!m_bitstream.empty(), "m_bitstream.size()");
    RUROZE_CHECK(bitstream.empty(), "bitstream.size() == 0");
    bitstream.reserve(m_bitstream.size());
    for (RUROZE_BITSTREAM_BLOCK& block : m_bitstream) {
        if (!keep_hash_blocks && block.is_hash_block())
            ruroze_free_block_data(block);
        else
            bitstream.push_back(block);
    }
    m_bitstream.clear();
}

void RUROZE_BITSTREAM_ANALYZER::get_bitstream_info(RUROZE_BITSTREAM_INFO& info) {
    info = m_bitstream_info;
    info.valid = true;
}

void RUROZE_BITSTREAM_ANALYZER::get_cert_info(RUROZE_CERT_INFO& info) {
    info = m_cert_info;
    RUROZE_CHECK(info.device_identities.size() <= certificate::MAX_DEVICE_IDENTITIES, "device_identities.size() <= 8");
}

void RUROZE_BITSTREAM_ANALYZER::get_cmf_info(RUROZE_CMF_INFO& info) {
    info = m_cmf_info;
}

std::string RUROZE_BITSTREAM_ANALYZER::get_cert_name(uint32_t flag) {
    for (const CERT_KIND& kind : CERT_KINDS)
        for (uint32_t i = 0; i < kind.flag_count; ++i)
            if (kind.flags[i] == flag) return kind.name;
    return "";
}

void RUROZE_BITSTREAM_ANALYZER::analyze_rom_extension(const unsigned char* data, unsigned int size,
                                                      RUROZE_ROM_EXT_INFO& info) {
    using namespace rom_extension;
    RUROZE_CHECK(data != nullptr && size > 2 * _4K_SIZE_ && size % _4K_SIZE_ == 0,
                 "data != NULL && size > (2 * _4K_SIZE_) && (size % _4K_SIZE_) == 0");
    RUROZE_CHECK(get_dword(data + cmf_descriptor::MAGIC) == section_magic::CMF, "get_dword(data) == 0x62294895");
    info.rom_ext_offset = get_dword(data + cmf_descriptor::ROM_EXT_OFFSET);
    info.ssbl_length = get_dword(data + cmf_descriptor::SSBL_CODE_SIZE);
    info.ssbl_offset = get_dword(data + cmf_descriptor::SSBL_CODE_OFFSET);
    RUROZE_CHECK(info.ssbl_offset >= 2 * _4K_SIZE_ && info.ssbl_offset < size && info.ssbl_offset % _4K_SIZE_ == 0,
                 "info.ssbl_offset >= (2 * _4K_SIZE_) && info.ssbl_offset < size && (info.ssbl_offset % _4K_SIZE_) == "
                 "0");
    RUROZE_CHECK(info.ssbl_length >= _4K_SIZE_ && info.ssbl_length % _4K_SIZE_ == 0,
                 "info.ssbl_length >= _4K_SIZE_ && (info.ssbl_length % _4K_SIZE_) == 0");
    RUROZE_CHECK(uint64_t(info.ssbl_offset) + info.ssbl_length <= size,
                 "(info.ssbl_offset + info.ssbl_length) <= size");
    RUROZE_CHECK(uint64_t(info.rom_ext_offset) + HEADER < info.ssbl_length,
                 "info.rom_ext_offset + 16 < info.ssbl_length");
    info.rom_ext = data + info.ssbl_offset + info.rom_ext_offset;
    RUROZE_CHECK(get_dword(info.rom_ext) == MAGIC, "get_dword(info.rom_ext) == 0x70539217");
    info.rom_ext_length = get_dword(info.rom_ext + LENGTH);
    RUROZE_CHECK(info.rom_ext_length > HEADER && info.rom_ext_length % 4 == 0,
                 "info.rom_ext_length > 16 && (info.rom_ext_length % 4) == 0");
    info.rom_ext_word3 = get_dword(info.rom_ext + WORD3);
    RUROZE_CHECK(uint64_t(info.rom_ext_offset) + info.rom_ext_length <= info.ssbl_length,
                 "info.rom_ext_offset + info.rom_ext_length <= info.ssbl_length");
}
