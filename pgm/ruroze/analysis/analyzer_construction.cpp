// Construction of the analyser and the walk over the sections of a bitstream image.
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/analyzer_messages.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/byte_view.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"

using block_4k::_4K_SIZE_;

namespace {

// The file kinds, by the bit that match_extension gives for each.
enum ANALYZER_FILE_KIND : uint32_t { FILE_RBF = 1, FILE_DAT = 2, FILE_CMF = 4, FILE_FW = 8, FILE_CERT = 16 };
const std::vector<std::string> FILE_EXTENSIONS = {".rbf", ".dat", ".cmf", ".fw", ".cert"};

// Every family that the analyser reads runs this base flow.
constexpr const char* BASE_FLOW = "tolven";
constexpr const char* CMF_SECTION_TYPE = "CMF";
constexpr const char* CERT_SECTION_TYPE = "CERT";
// What get_descriptor_info reads of a section descriptor.
constexpr uint32_t DESCRIPTOR_READ = section_descriptor::CMF_KIND + 4;

void check_image(const unsigned char* data, uint64_t size) {
    RUROZE_CHECK(data != nullptr && size > 0 && (size % _4K_SIZE_) == 0,
                 "data != NULL && size > 0 && (size % _4K_SIZE_) == 0");
}

RUROZE_BUFFER read_image(const std::string& file, uint32_t kind) {
    uint32_t size = 0;
    unsigned char* image = nullptr;
    if (kind == FILE_DAT) {
        // A refused text is named by its line, which the checks of an image could not tell.
        std::string error;
        image = PGM_COMMON::convert_dat_to_rbf(file, size, error);
        RUROZE_CHECK(image != nullptr, error.c_str());
    } else {
        image = PGM_COMMON::pgm_open_input_bin_file(file, size);
    }
    if (image == nullptr) return {};
    return RUROZE_BUFFER::adopt(image, size);
}

}  // namespace

RUROZE_BITSTREAM_ANALYZER::RUROZE_BITSTREAM_ANALYZER(const std::string& file, std::string family,
                                                     unsigned int thread_count, bool repair, bool strict_mfest,
                                                     bool quiet)
    : m_family(std::move(family)), m_repair(repair) {
    const uint32_t kind = PGM_COMMON::match_extension(file, FILE_EXTENSIONS);
    RUROZE_CHECK(kind != 0, "extension_index");
    RUROZE_CHECK(RUROZE_COMMON_DEV::supported_family_base_flow(m_family, BASE_FLOW),
                 "RUROZE_COMMON_DEV::supported_family_base_flow(m_family, \"tolven\")");
    enter_mode(quiet);
    try {
        const RUROZE_BUFFER image = read_image(file, kind);
        check_image(image.data(), image.size());
        const auto size = static_cast<uint32_t>(image.size());
        analyzer_lines::input_file(file, size);
        if (kind == FILE_FW) {
            analyze_firmware(image.data(), size, strict_mfest);
        } else {
            analyze_bitstream(image.data(), size, thread_count);
        }
    } catch (...) {
        leave_after_failure();
        throw;
    }
}

RUROZE_BITSTREAM_ANALYZER::RUROZE_BITSTREAM_ANALYZER(const unsigned char* data, unsigned int size, std::string family,
                                                     unsigned int thread_count, bool is_bitstream, bool repair,
                                                     bool strict_mfest, bool quiet)
    : m_family(std::move(family)), m_repair(repair) {
    RUROZE_CHECK(RUROZE_COMMON_DEV::supported_family_base_flow(m_family, BASE_FLOW),
                 "RUROZE_COMMON_DEV::supported_family_base_flow(m_family, \"tolven\")");
    RUROZE_CHECK(!m_repair, "!m_repair");
    enter_mode(quiet);
    try {
        check_image(data, size);
        if (is_bitstream) {
            analyze_bitstream(data, size, thread_count);
        } else {
            analyze_firmware(data, size, strict_mfest);
        }
    } catch (...) {
        leave_after_failure();
        throw;
    }
}

RUROZE_BITSTREAM_ANALYZER::~RUROZE_BITSTREAM_ANALYZER() {
    RUROZE_SETTING_MGR::set_standalone_exe(m_standalone_exe);
    release_blocks();
}

void RUROZE_BITSTREAM_ANALYZER::enter_mode(bool quiet) {
    m_standalone_exe = RUROZE_SETTING_MGR::is_standalone_exe();
    if (quiet) RUROZE_SETTING_MGR::set_standalone_exe(false);
}

void RUROZE_BITSTREAM_ANALYZER::leave_after_failure() {
    release_blocks();
    RUROZE_SETTING_MGR::set_standalone_exe(m_standalone_exe);
}

void RUROZE_BITSTREAM_ANALYZER::release_blocks() {
    while (!m_bitstream.empty()) {
        ruroze_free_block_data(m_bitstream.back());
        m_bitstream.pop_back();
    }
}

void RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(const unsigned char* data, unsigned int size,
                                                  unsigned int thread_count) {
    const RUROZE_BYTE_VIEW image(data, size, "bitstream");
    uint64_t index = 0;
    while (index < image.size()) {
        const uint32_t magic_num = image.dword_at(index);
        RUROZE_CHECK(magic_num == section_magic::CMF || magic_num == section_magic::DESCRIPTOR,
                     "magic_num == 0x62294895 || magic_num == 0x97566593");
        const bool is_cmf = magic_num == section_magic::CMF;
        const uint64_t descriptor = index + (is_cmf ? section_descriptor::CMF_DESCRIPTOR : 0);
        unsigned int version = 0;
        unsigned int section_size = 0;
        unsigned int cmf_version = 0;
        std::string section_type;
        std::string cmf_type;
        get_descriptor_info(image.bytes(descriptor, DESCRIPTOR_READ), version, section_size, cmf_version, section_type,
                            cmf_type);
        if (is_cmf) {
            RUROZE_CHECK(gen_strcmp(section_type.c_str(), CMF_SECTION_TYPE) == 0,
                         "gen_strcmp(section_type.c_str(), \"CMF\") == 0");
        } else {
            RUROZE_CHECK(gen_strcmp(section_type.c_str(), CMF_SECTION_TYPE) != 0,
                         "gen_strcmp(section_type.c_str(), \"CMF\") != 0");
        }
        RUROZE_CHECK(section_size <= image.size() - index, "index == size");
        analyzer_notice(1, "%s", "Section");
        analyzer_lines::info(2, "Version: %d", version);
        analyzer_lines::info(2, "CMF version: 0x%08X", cmf_version);
        analyzer_lines::info(2, "Size: %d KBYTE(s)", section_size / 1024);
        analyzer_notice(2, "Type: %s", section_type.c_str());
        const unsigned char* section = image.bytes(index, section_size);
        if (is_cmf) {
            analyze_cmf_bitstream(section, section_size);
        } else if (section_type == CERT_SECTION_TYPE) {
            analyze_cert_bitstream(section, section_size);
        } else {
            analyze_main_section(section, section_size, thread_count);
        }
        index += section_size;
    }
}
