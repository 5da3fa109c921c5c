// The run of the bitstream firmware updater: the CMF exchanged, every main section rewritten, the
// result analysed and only then put in place.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/analysis/update/bitstream_firmware_updater.h"
#include "pgm/ruroze/analysis/update/zip_files.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/settings.h"

using block_4k::_4K_SIZE_;

namespace {

const std::vector<std::string> OFFICIAL_SOURCES = {"PROD", "TEST", "SECURE", "DEBUG"};

// What the old and the new CMF must agree on.
struct CMF_FACTS {
    uint32_t jtag_id = 0;
    uint32_t jtag_mask = 0;
    uint32_t datastructure_hash = 0;
    uint32_t sha_format = 0;
    unsigned char datastructure_digest[cmf_descriptor::INTERNAL_DATA_STRUCTURE_HASH_SIZE] = {};

    explicit CMF_FACTS(const unsigned char* cmf)
        : jtag_id(get_dword(cmf + cmf_descriptor::JTAG_ID)),
          jtag_mask(get_dword(cmf + cmf_descriptor::JTAG_MASK)),
          datastructure_hash(get_dword(cmf + cmf_descriptor::HASH)),
          sha_format(get_dword(cmf + cmf_descriptor::DIGEST_KIND)) {
        std::memcpy(datastructure_digest, cmf + cmf_descriptor::INTERNAL_DATA_STRUCTURE_HASH,
                    sizeof(datastructure_digest));
    }
};

std::string digest_text(const unsigned char* digest) {
    return PGM_COMMON::convert_byte_array_to_hex_string(digest, cmf_descriptor::INTERNAL_DATA_STRUCTURE_HASH_SIZE, true,
                                                        true);
}

// Old value first, new second, in every text.
void compare_cmf(const CMF_FACTS& old_cmf, const CMF_FACTS& new_cmf) {
    RUROZE_CHECKF(old_cmf.jtag_id == new_cmf.jtag_id, "Compare CMF: Mismatch of JTAG ID => old 0x%08X vs new 0x%08X",
                  old_cmf.jtag_id, new_cmf.jtag_id);
    RUROZE_CHECKF(old_cmf.jtag_mask == new_cmf.jtag_mask,
                  "Compare CMF: Mismatch of JTAG MASK => old 0x%08X vs new 0x%08X", old_cmf.jtag_mask,
                  new_cmf.jtag_mask);
    if (RUROZE_SETTING_MGR::is_unit_test()) return;
    RUROZE_CHECKF(old_cmf.datastructure_hash == new_cmf.datastructure_hash,
                  "Compare CMF: Mismatch of data structure hash => old 0x%08X vs new 0x%08X",
                  old_cmf.datastructure_hash, new_cmf.datastructure_hash);
    RUROZE_CHECKF(old_cmf.sha_format == new_cmf.sha_format,
                  "Compare CMF: Mismatch of SHA format => old 0x%08X vs new 0x%08X", old_cmf.sha_format,
                  new_cmf.sha_format);
    RUROZE_CHECKF(std::memcmp(old_cmf.datastructure_digest, new_cmf.datastructure_digest,
                              sizeof(old_cmf.datastructure_digest)) == 0,
                  "Compare CMF: Mismatch of data structure hash => old %s vs new %s",
                  digest_text(old_cmf.datastructure_digest).c_str(), digest_text(new_cmf.datastructure_digest).c_str());
}

void check_section_block(const RUROZE_BITSTREAM_BLOCK& block) {
    RUROZE_CHECK(block.size == _4K_SIZE_, "bitstream.front().size == _4K_SIZE_");
    RUROZE_CHECK(!block.is_hash_block() && block.type != RUROZE_CPU_BISTREAM_CMF_BLOCK,
                 "bitstream.front().type != RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK && "
                 "bitstream.front().type != RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK && "
                 "bitstream.front().type != RUROZE_CPU_BISTREAM_CMF_BLOCK");
}

}  // namespace

// NOLINTBEGIN(performance-unnecessary-value-param)
RUROZE_BITSTREAM_FIRMWARE_UPDATER::RUROZE_BITSTREAM_FIRMWARE_UPDATER(std::string input_file,
                                                                     std::string firmware_source,
                                                                     std::string output_file, std::string family,
                                                                     unsigned int thread_count)
    : m_family(std::move(family)) {
    RUROZE_CHECK(RUROZE_COMMON_DEV::supported_family_base_flow(m_family, "tolven"),
                 "RUROZE_COMMON_DEV::supported_family_base_flow(m_family, \"tolven\")");
    std::vector<RUROZE_BITSTREAM_BLOCK> bitstream;
    RUROZE_BLOCK_LIST_GUARD bitstream_guard(bitstream);
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
    RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(input_file, m_family, thread_count, bitstream, hash, false, true,
                                                 nullptr, nullptr);
    RUROZE_CHECK(!bitstream.empty(), "bitstream.size()");
    RUROZE_CHECK(hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384,
                 "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384");
    analyzer_lines::info(0, "\nBitstream Firmware Updater output: %s", output_file.c_str());
    PGM_COMMON::change_folder_slash(output_file);

    // The old CMF: its facts are read and its buffer freed at once.
    unsigned int cmf_size = 0;
    std::vector<RUROZE_BITSTREAM_BLOCK> old_cmf(1);
    RUROZE_BLOCK_LIST_GUARD old_cmf_guard(old_cmf);
    old_cmf[0].data = get_cmf(bitstream, cmf_size);
    old_cmf[0].size = cmf_size;
    RUROZE_CHECK(old_cmf[0].data != nullptr, "Current updater expect there must be CMF in the bitstream");
    RUROZE_CHECK(cmf_size > 0 && (cmf_size % _4K_SIZE_) == 0, "cmf_size > 0 && (cmf_size % _4K_SIZE_) == 0");
    RUROZE_CMF_INFO old_info;
    RUROZE_BITSTREAM_ANALYZER::analyze_cmf(old_cmf[0].data, cmf_size, m_family, old_info, true);
    const CMF_FACTS old_facts(old_cmf[0].data);
    old_cmf_guard.free_all();

    const std::string device =
        RUROZE_COMMON_FIRMWARE::get_device(m_family, old_info.jtagid, old_info.jtagmask, false, false);
    analyzer_lines::info(1, "Device: %s (0x%08X)", device.c_str(), old_info.jtagid);
    analyzer_lines::info(1, "Family: %s", m_family.c_str());
    if (PGM_COMMON::compare_strings(firmware_source, OFFICIAL_SOURCES, false))
        firmware_source = RUROZE_COMMON_FIRMWARE::get_official_firmware_zip_path(firmware_source, device, m_family);
    analyzer_lines::info(1, "Zip folder: %s", firmware_source.c_str());
    RUROZE_ZIP_FILES zip;
    const std::string zip_error = PGM_COMMON_ZIP::get_files(firmware_source, zip.files());
    RUROZE_CHECK(zip_error.empty(), zip_error.c_str());
    // An archive that opens and holds nothing gives no text of its own, and every failure needs one.
    RUROZE_CHECKF(!zip.files().empty(), "Firmware zip %s holds no file", firmware_source.c_str());
    // The output may be the input, updated in place, but not the archive that the firmware comes from.
    ruroze_refuse_output_over(output_file, "Output file", firmware_source, "firmware archive");

    PGM_COMMON_ZIP_FILE* cmf_file = get_cmf_file(device, hash, zip.files());
    RUROZE_CHECK(cmf_file != nullptr, "cmf_file != NULL");
    RUROZE_CMF_INFO new_info;
    RUROZE_BITSTREAM_ANALYZER::analyze_cmf(cmf_file->data, cmf_file->size, m_family, new_info, false);
    compare_cmf(old_facts, CMF_FACTS(cmf_file->data));
    const uint32_t cmf_version = get_dword(cmf_file->data + cmf_descriptor::VERSION);
    const uint32_t cmf_word_2c = get_dword(cmf_file->data + cmf_descriptor::BUILD_NUMBER);
    const uint32_t cmf_word_30 = get_dword(cmf_file->data + cmf_descriptor::FIRMWARE_FILE_HASH);
    update_cmf(cmf_file, bitstream);

    // The output is gathered here and put in place only once it has passed the analyser.
    std::ostringstream output;
    output.write(reinterpret_cast<const char*>(cmf_file->data), cmf_file->size);
    calculate_rainbow_table(zip.files());
    std::vector<RUROZE_BITSTREAM_BLOCK> new_bitstream;
    RUROZE_BLOCK_LIST_GUARD new_guard(new_bitstream);
    const auto close_section = [&] {
        update_main_section(new_bitstream, output, zip.files(), device, hash, cmf_version, cmf_word_2c, cmf_word_30,
                            thread_count);
        RUROZE_CHECK(new_bitstream.empty(), "new_bitstream.size() == 0");
    };
    bool is_section_main_descriptor = false;
    bool is_section_signature_descriptor = false;
    for (RUROZE_BITSTREAM_BLOCK& block : bitstream) {
        check_section_block(block);
        if (block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK) {
            if (is_section_main_descriptor) {
                RUROZE_CHECK(is_section_main_descriptor && is_section_signature_descriptor,
                             "is_section_main_descriptor && is_section_signature_descriptor");
                close_section();
            }
            is_section_main_descriptor = true;
            is_section_signature_descriptor = false;
        } else if (block.type == RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK) {
            RUROZE_CHECK(is_section_main_descriptor && !is_section_signature_descriptor,
                         "is_section_main_descriptor && !is_section_signature_descriptor");
            is_section_signature_descriptor = true;
        } else {
            RUROZE_CHECK(is_section_main_descriptor && is_section_signature_descriptor,
                         "is_section_main_descriptor && is_section_signature_descriptor");
        }
        new_bitstream.push_back(block);
        block.data = nullptr;
    }
    bitstream.clear();
    close_section();

    const std::string image = output.str();
    RUROZE_BITSTREAM_INFO info;
    RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(reinterpret_cast<const unsigned char*>(image.data()),
                                                 static_cast<unsigned int>(image.size()), m_family, thread_count,
                                                 bitstream, info, hash, false, true);
    RUROZE_CHECK(!bitstream.empty(), "bitstream.size()");
    bitstream_guard.free_all();

    PGM_COMMON::create_folder(output_file);
    const std::string error = write_whole_file(output_file, image.data(), image.size(), RUROZE_WRITE_MODE::REPLACE);
    RUROZE_CHECKF(error.empty(), "Output file %s is not good", output_file.c_str());
}
// NOLINTEND(performance-unnecessary-value-param)
