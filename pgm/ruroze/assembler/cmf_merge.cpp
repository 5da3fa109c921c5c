#include <cstring>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "host/settings/cfg.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/firmware_hash_record.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

constexpr const char* USER_SOURCE = "USER";
constexpr const char* CMF_EXTENSION = ".cmf";
constexpr const char* CMF_FIRMWARE_SOURCE = "cmf_firmware_source";
constexpr const char* ALLOW_MISMATCH_HASH = "ruroze_allow_mismatch_hash";
constexpr unsigned char INFORMATION = 0;
constexpr unsigned char WARNING = 1;

}  // namespace

// The members take their texts and lists by value, as the family assembler's header declares them.
// NOLINTBEGIN(performance-unnecessary-value-param)
void ruroze_record_firmware_hash(void* sof_reader, const std::string& filepath, const std::string& source,
                                 const unsigned char* image, uint32_t size) {
    if (sof_reader == nullptr) return;
    RUROZE_SOF_DEVICE_INFO& info = *static_cast<RUROZE_SOF_READER*>(sof_reader)->get_device_info();
    PGM_RUROZE_FIRMWARE_HASH record;
    record.label = PGM_COMMON::get_filename(filepath) + " (" + source + ")";
    record.digest = RUROZE_COMMON::get_block_sha256_string(image, size, false);
    if (record.label.size() > info.max_firmware_label_length)
        info.max_firmware_label_length = uint32_t(record.label.size());
    info.firmware_hash_list.push_back(std::move(record));
}

bool RUROZE_FAMILY_VAR1::merge_cmf_data(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen) {
    RUROZE_CHECK(fbgen != nullptr && fbgen->bitstream.size() == 1 && fbgen->bitstream.at(0)->cmf_section.size() == 1,
                 "fbgen->bitstream.size() == 1 && fbgen->bitstream.at(0)->cmf_section.size() == 1");
    const PGM_COMMON_XML_FBGEN_ASSEMBLER_CMF_SECTION& section = *fbgen->bitstream.at(0)->cmf_section.at(0);
    std::string source = section.attribute.source;
    const std::string& filepath = section.attribute.filepath;
    uint32_t size = 0;
    RUROZE_BUFFER image;
    if (unsigned char* data = RUROZE_COMMON_FIRMWARE::get_firmware(m_firmware_zip_files, "CMF", source, filepath,
                                                                   callback_get_zip_firmware, size, 0, this)) {
        // The archive reader hands it over registered, one zero byte past the image.
        ruroze_untrack_block(data, true, RUROZE_WHERE::current());
        image = RUROZE_BUFFER::adopt(data, size_t{size} + 1);
    } else {
        RUROZE_CHECK(size == 0, "size == 0");
        source = USER_SOURCE;
        print_external_info(nullptr, INFORMATION, 0, "User CMF: %s", filepath.c_str());
        RUROZE_CHECKF(PGM_COMMON::get_extension(filepath) == CMF_EXTENSION,
                      "Cannot find CMF from folder, expect \"%s\" to be filepath with \".cmf\" extension",
                      filepath.c_str());
        data = PGM_COMMON::pgm_open_input_bin_file(filepath, size);
        RUROZE_CHECK(data != nullptr, "data != NULL");
        image = RUROZE_BUFFER::adopt(data, size);
    }
    RUROZE_CHECKF(size != 0 && size % block_4k::_4K_SIZE_ == 0, "CMF source: %s, path: %s, size: %d", source.c_str(),
                  filepath.c_str(), size);

    if (!RUROZE_SETTING_MGR::is_unit_test()) {
        m_cmf_version = get_dword(image.data() + cmf_descriptor::VERSION);
        m_cmf_data_structure_hash = get_dword(image.data() + cmf_descriptor::HASH);
        m_cmf_build_number = get_dword(image.data() + cmf_descriptor::BUILD_NUMBER);
        m_cmf_firmware_file_hash = get_dword(image.data() + cmf_descriptor::FIRMWARE_FILE_HASH);
        std::memcpy(m_cmf_internal_data_structure_hash, image.data() + cmf_descriptor::INTERNAL_DATA_STRUCTURE_HASH,
                    cmf_descriptor::INTERNAL_DATA_STRUCTURE_HASH_SIZE);
        const bool bypass = cfg_is_on(ALLOW_MISMATCH_HASH, false) || m_argument->bypass_firmware_check;
        RUROZE_COMMON_FIRMWARE::check_firmware_compatible(m_msgs, m_cmf_data_structure_hash, bypass,
                                                          m_argument->device_pcf, m_argument->family_pcf);
    }
    ruroze_record_firmware_hash(m_sof_reader, filepath, source, image.data(), size);

    if (!section.attribute.include_in_bitstream) {
        print_external_info(nullptr, WARNING, 0, "%s",
                            "Do not include CMF in bitstream, just for compatibility hash checking");
        return false;
    }
    RUROZE_BITSTREAM_BLOCK block;
    block.set_type(RUROZE_CPU_BISTREAM_CMF_BLOCK);
    block.size = size;
    block.data = ruroze_keep_block_data(std::move(image));
    m_section_bitstream->push_back(block);
    return true;
}

unsigned char* RUROZE_FAMILY_VAR1::get_zip_firmware(std::string source, std::string firmware_path, std::string suffix,
                                                    unsigned int& size) {
    RUROZE_CHECK(!firmware_path.empty(), "firmware_path.size() > 0");
    if (m_argument->cmd_args.is_cmd_arg_defined(CMF_FIRMWARE_SOURCE)) {
        source = m_argument->cmd_args.get_cmd_arg(CMF_FIRMWARE_SOURCE);
        print_external_info(nullptr, WARNING, 0, "Overwrite CMF/Firmware source: %s", source.c_str());
    }
    const PGM_COMMON_XML_ENUM hash = m_tracker != nullptr && m_tracker->hash != PGM_COMMON_XML_ENUM__INVALID__
                                         ? m_tracker->hash
                                         : PGM_COMMON_XML_ENUM_SHA_256;
    const std::string entry =
        RUROZE_COMMON_FIRMWARE::get_firmware_member_path(m_argument->device_pcf, hash, firmware_path, suffix);
    return RUROZE_COMMON_FIRMWARE::get_zip_firmware(m_firmware_zip_files, m_argument->device_pcf,
                                                    m_argument->family_pcf, source, entry, size);
}

unsigned char* callback_get_zip_firmware(std::string source, std::string firmware_path, std::string suffix,
                                         unsigned int& size, void* context) {
    RUROZE_CHECK(context != nullptr, "fbgen != NULL");
    return static_cast<RUROZE_FAMILY_VAR1*>(context)->get_zip_firmware(source, firmware_path, suffix, size);
}

void RUROZE_FAMILY_VAR1::update_cmf_section(std::vector<uint32_t> addresses) {
    print_external_info(nullptr, INFORMATION, 0, "%s", "Updating CMF section");
    RUROZE_CHECK(m_section_bitstream != nullptr, "m_section_bitstream != NULL");
    RUROZE_BITSTREAM_BLOCK& block = m_section_bitstream->at(0);
    // The pointer block is the CMF's second unit; a shorter block has none, and is refused.
    RUROZE_CHECK(block.data != nullptr && block.size >= cmf_pointer_block::START + block_4k::_4K_SIZE_,
                 "block.size >= 0x2000");
    put_dword(block.data + cmf_pointer_block::ADDRESS_COUNT, uint32_t(addresses.size()));
    block_4k::seal(block.data + cmf_pointer_block::START);
}
// NOLINTEND(performance-unnecessary-value-param)
