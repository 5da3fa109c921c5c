#include <cstring>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/firmware_actions.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/firmware_hash_record.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

constexpr const char* USER_SOURCE = "USER";
constexpr const char* SOF_SOURCE = "SOF";
constexpr const char* FIRMWARE_EXTENSION = ".fw";
constexpr const char* IGNORE_FIRMWARE_IN_SOF = "ignore_firmware_in_sof";
constexpr const char* MANIFEST_PCF_NAME = "manifest_pcf_name";
constexpr const char* BASE_JTAGID = "base_jtagid";
// The device whose base JTAG identity comes from the firmware device table.
constexpr const char* FIRMWARE_TABLE_JTAG_DEVICE = "kx6_4";
// The vsection kind of firmware code in a design.
constexpr uint32_t FIRMWARE_VSECTION_TYPE = 0;
constexpr uint32_t FIRMWARE_VSECTION_SUBTYPE = 0;
constexpr unsigned char WARNING = 1;

bool is_true_text(const std::string& text) {
    return PGM_COMMON::compare_string(text, "ON") || PGM_COMMON::compare_string(text, "1") ||
           PGM_COMMON::compare_string(text, "true");
}

// The file's name without folders and extension.
std::string base_name(const std::string& path) {
    const std::string name = PGM_COMMON::get_filename(path);
    return name.substr(0, name.size() - PGM_COMMON::get_extension(name).size());
}

// The description's name of a firmware's digest kind; null for one without digests, which any section takes.
const char* firmware_digest_name(uint8_t kind) {
    if (kind == RUROZE_FIRMWARE_DIGEST_SHA256) return "SHA_256";
    if (kind == RUROZE_FIRMWARE_DIGEST_SHA384) return "SHA_384";
    return nullptr;
}

// The section's digest kind, when it has one of the two that firmware can carry; null otherwise.
const char* section_digest_name(const RUROZE_TRACKER* tracker) {
    if (tracker == nullptr) return nullptr;
    if (tracker->hash == PGM_COMMON_XML_ENUM_SHA_256) return "SHA_256";
    if (tracker->hash == PGM_COMMON_XML_ENUM_SHA_384) return "SHA_384";
    return nullptr;
}

// A registered copy of bytes with one zero byte after them.
RUROZE_BUFFER image_copy(const unsigned char* data, uint32_t size) {
    RUROZE_BUFFER image = RUROZE_BUFFER::zeroed(size_t{size} + 1);
    std::memcpy(image.data(), data, size);
    return image;
}

}  // namespace

// The members take their texts and lists by value, as the family assembler's header declares them.
// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_FAMILY_VAR1::create_firmware_data(std::string source, std::string filepath, std::string source_if_fail,
                                              std::string filepath_if_fail, unsigned int indent) {
    const std::string extension = PGM_COMMON::get_extension(filepath);
    // Indentation minus two comes out unindented: one more is RUROZE_UNINDENTED.
    const auto information = [indent](const char* what, const std::string& text) {
        if (RUROZE_SETTING_MGR::is_standalone_exe()) ruroze_print_info_line(indent + 1, "%s: %s", what, text.c_str());
    };
    uint32_t size = 0;
    RUROZE_BUFFER image;
    if (unsigned char* data = RUROZE_COMMON_FIRMWARE::get_firmware(m_firmware_zip_files, "Firmware", source, filepath,
                                                                   callback_get_zip_firmware, size, indent + 1, this)) {
        ruroze_untrack_block(data, true, RUROZE_WHERE::current());
        image = RUROZE_BUFFER::adopt(data, size_t{size} + 1);
        RUROZE_CHECK(extension.empty() && source_if_fail.empty() && filepath_if_fail.empty(),
                     "extension == NULL && source_if_fail.empty() && firmware_path_if_fail.empty()");
    } else if (size != 0) {
        RUROZE_FAIL("size == 0");
    } else if (source == SOF_SOURCE) {
        const bool ignore = m_argument->cmd_args.is_cmd_arg_defined(IGNORE_FIRMWARE_IN_SOF) &&
                            is_true_text(m_argument->cmd_args.get_cmd_arg(IGNORE_FIRMWARE_IN_SOF));
        RUROZE_CHECK(extension.empty() && m_input_file != nullptr, "extension == NULL && m_input_file != NULL");
        information("Firmware SOF", filepath);
        RUROZE_CHECK(m_sof_reader != nullptr, "Cannot locate PGMIO SOF Reader");
        const RUROZE_SOF_VDATA* vdata =
            ignore ? nullptr : static_cast<RUROZE_SOF_READER*>(m_sof_reader)->get_vdata(filepath);
        if (vdata != nullptr) {
            RUROZE_CHECK(vdata->type == FIRMWARE_VSECTION_TYPE && vdata->subtype == FIRMWARE_VSECTION_SUBTYPE,
                         "vdata->type == POF_IVSECTION::TYPE::T_FIRMWARE && vdata->subtype == "
                         "POF_IVSECTION::SUBTYPE::FIRMWARE_CODE");
            size = vdata->size;
            image = image_copy(vdata->data.data(), vdata->size);
        } else {
            RUROZE_CHECK(!source_if_fail.empty() || !filepath_if_fail.empty(), "Could not locate FW from SOF");
            RUROZE_CHECK(!source_if_fail.empty() && !filepath_if_fail.empty(),
                         "source_if_fail.empty() && firmware_path_if_fail.empty()");
            print_external_info(nullptr, WARNING, 0, "Could not locate FW from SOF. Retry with source: %s, filepath:%s",
                                source_if_fail.c_str(), filepath_if_fail.c_str());
            RUROZE_CHECK(source_if_fail != SOF_SOURCE, "source_if_fail != \"SOF\"");
            create_firmware_data(source_if_fail, filepath_if_fail, "", "", indent);
            return;
        }
    } else {
        RUROZE_CHECKF(source.empty() || source == USER_SOURCE,
                      "XML source input: %s, path input: %s. It is determined that the source is not predetermined "
                      "firmware source or valid zip or failed to extract firmware from source, hence the source "
                      "should be empty string or \"USER\"",
                      source.c_str(), filepath.c_str());
        source = USER_SOURCE;
        RUROZE_CHECK(source_if_fail.empty() && filepath_if_fail.empty(),
                     "source_if_fail.empty() && firmware_path_if_fail.empty()");
        RUROZE_CHECK(extension == FIRMWARE_EXTENSION, "extension != NULL && strcmp(extension, \".fw\") == 0");
        information("User Firmware", filepath);
        unsigned char* data = PGM_COMMON::pgm_open_input_bin_file(filepath, size);
        RUROZE_CHECKF(data != nullptr && size != 0, "Fail to read firmware %s %p %d", filepath.c_str(),
                      static_cast<void*>(data), size);
        // One byte more, so that the image ends in a zero like those of the other routes.
        const RUROZE_BUFFER file = RUROZE_BUFFER::adopt(data, size);
        image = image_copy(file.data(), size);
    }
    RUROZE_CHECKF(size != 0 && size % block_4k::_4K_SIZE_ == 0, "Firmware source: %s, path: %s, size: %d",
                  source.c_str(), filepath.c_str(), size);
    image[size] = 0;

    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    // The analysis hands the blocks over with their bytes: they are freed unless the section takes them.
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    RUROZE_FIRMWARE_MFEST_INFO manifest;
    RUROZE_BITSTREAM_ANALYZER::analyze_firmware(image.data(), size, m_argument->family_pcf, blocks, manifest, false,
                                                false);
    RUROZE_CHECKF(!blocks.empty(), "Firmware source: %s, path %s - fail to verify", source.c_str(), filepath.c_str());
    verify_firmware_mfest_info(manifest.name, manifest.pcf_name, manifest.jtag_id, base_name(filepath));
    // The FIXED action's digests are checked with the section's kind: another kind would make a bitstream
    // that no reader accepts.
    const char* firmware_kind = firmware_digest_name(manifest.sha384);
    const char* section_kind = section_digest_name(m_tracker);
    RUROZE_CHECKF(firmware_kind == nullptr || section_kind == nullptr || std::strcmp(firmware_kind, section_kind) == 0,
                  "Firmware source: %s, path: %s - its digests are %s but the section's are %s", source.c_str(),
                  filepath.c_str(), firmware_kind, section_kind);
    ruroze_record_firmware_hash(m_sof_reader, filepath, source, image.data(), size);
    m_section_bitstream->insert(m_section_bitstream->end(), blocks.begin(), blocks.end());
    guard.release();
}

void RUROZE_FAMILY_VAR1::verify_firmware_mfest_info(std::string mfest_name, std::string mfest_pcf_name,
                                                    unsigned int mfest_jtagid, std::string expected_name) {
    if (expected_name != mfest_name)
        print_external_info(nullptr, WARNING, 0, "Expect mfest file name is %s, but found %s", expected_name.c_str(),
                            mfest_name.c_str());
    const RUROZE_CMD_ARG& args = m_argument->cmd_args;
    if (!mfest_pcf_name.empty()) {
        if (args.is_cmd_arg_defined(MANIFEST_PCF_NAME)) mfest_pcf_name = args.get_cmd_arg(MANIFEST_PCF_NAME);
        RUROZE_CHECKF(PGM_COMMON::compare_string(m_argument->device_pcf, mfest_pcf_name, false),
                      "RBF PCF %s mismatch with firmware MFEST file PCF %s", m_argument->device_pcf.c_str(),
                      mfest_pcf_name.c_str());
        return;
    }
    if (mfest_jtagid == 0) return;
    uint32_t expected = 0;
    if (args.is_cmd_arg_defined(BASE_JTAGID)) {
        bool valid_jtag = false;
        expected = PGM_COMMON::convert_string_to_dword(args.get_cmd_arg(BASE_JTAGID), true, &valid_jtag);
        RUROZE_CHECK(valid_jtag, "valid_jtag");
    } else if (m_argument->device_pcf == FIRMWARE_TABLE_JTAG_DEVICE) {
        expected = RUROZE_COMMON_FIRMWARE::get_jtagid(m_argument->family_pcf, m_argument->device_pcf);
    } else {
        uint32_t id = 0, mask = 0, base_mask = 0;
        RUROZE_COMMON_DEV::get_jtag_info("", m_argument->device_pcf, id, mask, expected, base_mask);
    }
    RUROZE_CHECKF(expected == mfest_jtagid, "RBF base JTAGID 0x%08X mismatch with firmware MFEST file JTAGID 0x%08X",
                  expected, mfest_jtagid);
}
// NOLINTEND(performance-unnecessary-value-param)
