#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "host/fio/fio_file_system.h"
#include "host/fio/gen_temp.h"
#include "host/pof/pof.h"
#include "host/stl/stl_string.h"
#include "host/zrl/zrl_stream.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"
#include "pgm/ruroze/sof/sof_container.h"
#include "pgm/ruroze/sof/sof_helper.h"

namespace {

using block_4k::_4K_SIZE_;

void check_rbf_name(const std::string& rbf_file) {
    RUROZE_CHECKF(
        !rbf_file.empty() && PGM_COMMON::match_extension(rbf_file, {".rbf"}) != 0 && FIO_FILE_SYSTEM::exists(rbf_file),
        "RBF file %s must be exist and with extension \".rbf\"", rbf_file.c_str());
}

RUROZE_BUFFER read_whole(const std::string& file) {
    uint32_t size = 0;
    uint8_t* data = PGM_COMMON::pgm_open_input_bin_file(file, size);
    if (data == nullptr) return {};
    if (size == 0) {
        delete[] data;
        return {};
    }
    // The host's buffer has one byte more than the file, a zero that is not ours to read.
    return RUROZE_BUFFER::adopt(data, size + 1);
}

uint32_t file_size(const RUROZE_BUFFER& image) {
    return image.empty() ? 0 : uint32_t(image.size() - 1);
}

bool whole_blocks(uint32_t size) {
    return size >= 2 * _4K_SIZE_ && (size % _4K_SIZE_) == 0;
}

// The OPN of an image and the family its part belongs to (empty when the part is unknown).
std::string family_of_opn(const std::string& opn) {
    std::string device_pcf, family_pcf;
    RUROZE_COMMON_DEV::get_device_pcfs(opn, device_pcf, family_pcf);
    return family_pcf;
}

// The data type of each block, as the host's records carry it: the section's own type for its
// first block, 1 for the others; every size is checked first.
std::vector<unsigned int> record_types(const std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream) {
    RUROZE_CHECK(bitstream.size(), "bitstream.size()");
    std::vector<unsigned int> types;
    types.reserve(bitstream.size());
    std::string section;
    uint32_t index = 0;
    for (const auto& block : bitstream) {
        unsigned int type = RUROZE_DATA_TYPE_INVALID;
        if (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK) {
            RUROZE_CHECK(block.size > (2 * _4K_SIZE_), "bitstream.front().size > (2 * _4K_SIZE_)");
            type = RUROZE_COMMON_DEV::convert_section_name_to_pgmio_data_type_map("CMF", 0);
        } else if (block.type == RUROZE_CPU_BISTREAM_CERT_BLOCK) {
            RUROZE_CHECK(block.size == (2 * _4K_SIZE_), "bitstream.front().size == (2 * _4K_SIZE_)");
            type = RUROZE_COMMON_DEV::convert_section_name_to_pgmio_data_type_map("CERT", 0);
        } else {
            RUROZE_CHECK(block.size == _4K_SIZE_, "bitstream.front().size == _4K_SIZE_");
            if (block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK) {
                section = PGM_COMMON::get_null_termination_string(block.data + section_descriptor::TYPE,
                                                                  section_descriptor::TYPE_SIZE);
                index = 0;
            }
            type = RUROZE_COMMON_DEV::convert_section_name_to_pgmio_data_type_map(section, index++);
        }
        RUROZE_CHECK(type != RUROZE_DATA_TYPE_INVALID && type < RUROZE_DATA_TYPE_DO_NOT_USE_MAX,
                     "type != RUROZE_DATA_TYPE_INVALID && type < RUROZE_DATA_TYPE_DO_NOT_USE_MAX");
        types.push_back(type);
    }
    return types;
}

// Hands the analysed blocks to the host: their buffers leave the memory tracker and become the records'.
void hand_over_blocks(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, RUROZE_BLOCK_LIST_GUARD& guard,
                      std::vector<RUROZE_DATA>& records) {
    const auto types = record_types(bitstream);
    guard.release();
    records.reserve(records.size() + bitstream.size());
    for (size_t i = 0; i < bitstream.size(); ++i) {
        auto& block = bitstream[i];
        ruroze_free_block_digest(block);
        ruroze_untrack_block(block.data, true, RUROZE_WHERE::current());
        records.push_back({block.size, block.data, types[i]});
        block.data = nullptr;
        block.size = 0;
    }
    bitstream.clear();
}

// Saves assertion mode, switches it off for the analysis and restores it on every path.
class QUIET_ASSERTIONS {
public:
    QUIET_ASSERTIONS() : m_assertion(RUROZE_SETTING_MGR::get_assertion()) { RUROZE_SETTING_MGR::set_assertion(false); }
    QUIET_ASSERTIONS(const QUIET_ASSERTIONS&) = delete;
    QUIET_ASSERTIONS& operator=(const QUIET_ASSERTIONS&) = delete;
    ~QUIET_ASSERTIONS() { RUROZE_SETTING_MGR::set_assertion(m_assertion); }

private:
    bool m_assertion;
};

}  // namespace

// The exported forms take their texts by value, as the host passes them.
// NOLINTBEGIN(performance-unnecessary-value-param)
std::string RUROZE_MGR::analyze_bitstream(std::string rbf_file, std::vector<RUROZE_DATA>& records,
                                          RUROZE_BITSTREAM_INFO& info) {
    check_rbf_name(rbf_file);
    const RUROZE_BUFFER image = read_whole(rbf_file);
    const uint32_t size = file_size(image);
    if (size == 0) return "Fail to read file";
    if (!whole_blocks(size))
        return stl_format("File size must be at least 8K Bytes and multiple of 4K Byts, but found %d Bytes", size);
    const uint32_t magic = get_dword(image.data());
    if (magic != section_magic::CMF && magic != section_magic::DESCRIPTOR)
        return stl_format("Magic word expects to be 0x62294895 or 0x97566593, but found 0x%08X", magic);
    const std::string opn = RUROZE_BITSTREAM_ANALYZER::get_opn_info(image.data(), size);
    const std::string family = opn.empty() ? std::string() : family_of_opn(opn);
    if (opn.empty()) return "Not able to find OPN information";
    if (family.empty()) return "Family \"\" is not supported by bitstream analyzer";
    if (!RUROZE_COMMON_DEV::supported_family_base_flow(family, "tolven"))
        return stl_format("Family \"%s\" is not supported by bitstream analyzer", family.c_str());

    std::vector<RUROZE_BITSTREAM_BLOCK> bitstream;
    RUROZE_BLOCK_LIST_GUARD guard(bitstream);
    try {
        const QUIET_ASSERTIONS quiet;
        PGM_COMMON_XML_ENUM digest_kind = PGM_COMMON_XML_ENUM__INVALID__;
        RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(image.data(), size, family, 1, bitstream, info, digest_kind, true,
                                                     true);
        info.opn = opn;
        info.family = family;
    } catch (...) {
        return "Fail to check bitstream integrity";
    }
    hand_over_blocks(bitstream, guard, records);
    return {};
}

std::vector<std::string> RUROZE_MGR::get_rbf_opn_info(std::string rbf_file) {
    check_rbf_name(rbf_file);
    std::vector<std::string> result;
    RUROZE_BUFFER image = read_whole(rbf_file);
    const uint32_t size = file_size(image);
    if (size == 0 || !whole_blocks(size)) return result;
    const std::string opn = RUROZE_BITSTREAM_ANALYZER::get_opn_info(image.data(), size);
    if (opn.empty()) return result;
    result.push_back(opn);
    result.push_back(family_of_opn(opn));
    return result;
}

std::string RUROZE_MGR::check_bitstream_integrity(std::string file, int level) {
    return RUROZE_BITSTREAM_ANALYZER::check_bitstream_integrity(file, level);
}

std::string RUROZE_MGR::check_sof_integrity(std::string sof_file) {
    const std::string report = gen_create_temp_file_with_extension(gen_get_temp_path(), "basm", ".txt");
    std::ofstream temp_file(report, std::ios::out | std::ios::trunc);
    RUROZE_CHECK(!report.empty() && temp_file.good(), "temp_file.good()");
    POF_TRANSPORT_FACTORY* transports = pof_get_transport_factory();
    POF_PARSER_FACTORY* parsers = pof_get_parser_factory();
    const std::unique_ptr<POF_PARSE_LISTENER> listener(parsers->create_listener(temp_file, 0));
    RUROZE_TRACKED_OBJECT<ZRL_ZIFSTREAM> stream = RUROZE_TRACKED_OBJECT<ZRL_ZIFSTREAM>::track(
        new ZRL_ZIFSTREAM(sof_file, std::ios::in | std::ios::binary, nullptr, 16));
    std::unique_ptr<POF_ITRANSPORT> transport(transports->create_transport(*stream));
    parsers->parse(transport.get(), listener.get(), 0);
    std::string result = listener->get_text();
    temp_file.close();
    FIO_FILE_SYSTEM::remove(report);
    // The transport goes before its stream.
    transport.reset();
    stream.reset();
    return result;
}

void RUROZE_MGR::read_legacy_pgm_file(std::string file, unsigned short* terminator_word, std::string* creator_id,
                                      std::string* comment_text) {
    RUROZE_POF_DATA data;
    RUROZE_SOF_HELPER::read_sof(file, data, true);
    for (const RUROZE_POF_PTAG_DATA* packet : data.datas) {
        const char* bytes = reinterpret_cast<const char*>(packet->data.data());
        if (packet->ptag == sof_container::TERMINATOR && terminator_word != nullptr && packet->size >= 2)
            *terminator_word = get_word(packet->data.data());
        else if (packet->ptag == sof_container::CREATOR_ID && creator_id != nullptr)
            creator_id->assign(bytes, packet->size);
        else if (packet->ptag == sof_container::COMMENT_TEXT && comment_text != nullptr)
            comment_text->assign(bytes, packet->size);
    }
}
// NOLINTEND(performance-unnecessary-value-param)
