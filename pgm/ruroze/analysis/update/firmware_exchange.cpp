// Taking the CMF out of a bitstream, finding archive members and exchanging one firmware group.
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/analysis/update/bitstream_firmware_updater.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"

using block_4k::_4K_SIZE_;

namespace {

// The name comment of a firmware group: "NameHash:" and the SHA-256 of the file name in 64 digits.
constexpr const char* NAME_HASH = "NameHash:";
constexpr size_t NAME_HASH_DIGITS = 64;
constexpr size_t NAME_COMMENT_LENGTH = 73;
constexpr uint32_t ACTION_HEADER = 8;

void check_hash_kind(PGM_COMMON_XML_ENUM hash) {
    RUROZE_CHECK(hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384,
                 "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384");
}

// The folder of an archive that holds the files of a digest kind.
const char* hash_folder(PGM_COMMON_XML_ENUM hash) {
    return hash == PGM_COMMON_XML_ENUM_SHA_384 ? "SHA_384" : "SHA_256";
}

uint32_t comment_action_code() {
    static const uint32_t code = get_enum_from_string("ACTION", "COMMENT_ACTION", false);
    return code;
}

// The name digest among the actions of one 4 KB action block; the last matching comment wins.
std::string search_name_comment(const unsigned char* data) {
    std::string found;
    uint64_t index = 0;
    while (index < _4K_SIZE_) {
        RUROZE_CHECK(index + 4 <= _4K_SIZE_, "(index + 8) <= _4K_SIZE_");
        const uint32_t code = get_dword(data + index);
        if (code == 0) break;
        RUROZE_CHECK(index + ACTION_HEADER <= _4K_SIZE_, "(index + 8) <= _4K_SIZE_");
        const uint32_t size = get_dword(data + index + 4);
        RUROZE_CHECK(index + size <= _4K_SIZE_, "(index + size) <= _4K_SIZE_");
        // A size below the header would not move the walk on.
        RUROZE_CHECK(size >= ACTION_HEADER, "size >= 8");
        if (code == comment_action_code()) {
            RUROZE_CHECK(size > ACTION_HEADER, "size > 8");
            const std::string text =
                PGM_COMMON::get_null_termination_string(data + index + ACTION_HEADER, size - ACTION_HEADER);
            RUROZE_CHECK(!text.empty(), "temp.size()");
            if (text.size() == NAME_COMMENT_LENGTH && text.rfind(NAME_HASH, 0) == 0)
                found = text.substr(text.size() - NAME_HASH_DIGITS);
        }
        index += size;
    }
    return found;
}

}  // namespace

// The members take their texts and lists by value, as the updater's interface has them.
// NOLINTBEGIN(performance-unnecessary-value-param)
unsigned char* RUROZE_BITSTREAM_FIRMWARE_UPDATER::get_cmf(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                          unsigned int& cmf_size) {
    cmf_size = 0;
    if (bitstream.empty()) return nullptr;
    uint32_t cmf_block = 0;
    for (const RUROZE_BITSTREAM_BLOCK& block : bitstream) {
        RUROZE_CHECK(block.size == _4K_SIZE_ || (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK &&
                                                 block.size > (2 * _4K_SIZE_) && (block.size % _4K_SIZE_) == 0),
                     "block.size == _4K_SIZE_ || (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK && block.size > (2 * "
                     "_4K_SIZE_) && (block.size % _4K_SIZE_) == 0)");
        RUROZE_CHECK(!block.is_hash_block(),
                     "block.type != RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK && block.type != "
                     "RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK");
        if (block.type != RUROZE_CPU_BISTREAM_CMF_BLOCK) break;
        ++cmf_block;
    }
    RUROZE_CHECK(cmf_block == 0 || cmf_block == 1, "cmf_block == 0 || cmf_block == 1");
    if (cmf_block == 0) return nullptr;
    RUROZE_CHECK(bitstream.front().type == RUROZE_CPU_BISTREAM_CMF_BLOCK,
                 "bitstream.front().type == RUROZE_CPU_BISTREAM_CMF_BLOCK");
    cmf_size = bitstream.front().size;
    unsigned char* cmf = bitstream.front().data;
    bitstream.erase(bitstream.begin());
    return cmf;
}

PGM_COMMON_ZIP_FILE* RUROZE_BITSTREAM_FIRMWARE_UPDATER::search_file(std::vector<PGM_COMMON_ZIP_FILE*>& files,
                                                                    std::string filename) {
    RUROZE_CHECK(!filename.empty(), "filename.size()");
    for (PGM_COMMON_ZIP_FILE* file : files)
        if (file->name == filename) return file;
    RUROZE_FAILF("Can't find file %s from the firmware zip", filename.c_str());
}

PGM_COMMON_ZIP_FILE* RUROZE_BITSTREAM_FIRMWARE_UPDATER::get_cmf_file(std::string device, PGM_COMMON_XML_ENUM hash,
                                                                     std::vector<PGM_COMMON_ZIP_FILE*>& files) {
    RUROZE_CHECK(!device.empty(), "device.size()");
    check_hash_kind(hash);
    std::string path;
    stl_sprintf(path, "%s/%s/main.cmf", device.c_str(), hash_folder(hash));
    analyzer_lines::info(1, "Replacing %s", path.c_str());
    return search_file(files, path);
}

void RUROZE_BITSTREAM_FIRMWARE_UPDATER::update_cmf(PGM_COMMON_ZIP_FILE* file,
                                                   std::vector<RUROZE_BITSTREAM_BLOCK> bitstream) {
    RUROZE_CHECK(
        file != nullptr && file->data != nullptr && file->size > (2 * _4K_SIZE_) && (file->size % _4K_SIZE_) == 0,
        "file != NULL && file->data != NULL && file->size > (2 * _4K_SIZE_) && (file->size % _4K_SIZE_) == 0");
    uint32_t sections = 0;
    for (const RUROZE_BITSTREAM_BLOCK& block : bitstream)
        if (block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK) ++sections;
    put_dword(file->data + cmf_pointer_block::ADDRESS_COUNT, sections);
    block_4k::seal(file->data + cmf_pointer_block::START);
}

std::string RUROZE_BITSTREAM_FIRMWARE_UPDATER::get_firmware_name_hash(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware) {
    RUROZE_CHECK(!firmware.empty() && firmware.front().type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK,
                 "firmware.front().type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK");
    // Freed as they are read, so that a failed check leaves no block behind.
    RUROZE_BLOCK_LIST_GUARD guard(firmware);
    std::string result;
    for (RUROZE_BITSTREAM_BLOCK& block : firmware) {
        if (block.type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK ||
            block.type == RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK) {
            RUROZE_CHECK(block.size == _4K_SIZE_, "block.size == _4K_SIZE_");
            if (result.empty()) result = search_name_comment(block.data);
        } else {
            RUROZE_CHECK(block.type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK ||
                             block.type == RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK,
                         "firmware.front().type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || firmware.front().type == "
                         "RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK");
        }
    }
    guard.free_all();
    return result;
}

std::string RUROZE_BITSTREAM_FIRMWARE_UPDATER::get_firmware_name(std::vector<PGM_COMMON_ZIP_FILE*>& /*files*/,
                                                                 std::string name_hash) {
    std::string name;
    for (const RUROZE_RAINBOW_TABLE& row : m_rainbow_table)
        if (row.name_hash == name_hash) name = row.filename;
    return name;
}

void RUROZE_BITSTREAM_FIRMWARE_UPDATER::update_firmware(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                        std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                        std::vector<PGM_COMMON_ZIP_FILE*>& files, std::string device,
                                                        PGM_COMMON_XML_ENUM hash) {
    RUROZE_CHECK(!device.empty(), "device.size()");
    check_hash_kind(hash);
    const std::string name_hash = get_firmware_name_hash(firmware);
    RUROZE_CHECK(name_hash.size() == NAME_HASH_DIGITS,
                 "Could not locate firmware name hash or its format mismatch, which causing lack of informwation for "
                 "updating");
    const std::string name = get_firmware_name(files, name_hash);
    RUROZE_CHECK(!name.empty(), "Could not locate firmware name from input zip");
    std::string path;
    stl_sprintf(path, "%s/%s/%s", device.c_str(), hash_folder(hash), name.c_str());
    analyzer_lines::info(1, "Replacing %s", path.c_str());
    const PGM_COMMON_ZIP_FILE* file = search_file(files, path);
    RUROZE_CHECK(firmware.empty(), "firmware.size() == 0");

    RUROZE_BLOCK_LIST_GUARD guard(firmware);
    RUROZE_FIRMWARE_MFEST_INFO manifest;
    RUROZE_BITSTREAM_ANALYZER::analyze_firmware(file->data, file->size, m_family, firmware, manifest, true, false);
    if (manifest.sha384 == 1) {
        RUROZE_CHECK(hash == PGM_COMMON_XML_ENUM_SHA_384, "hash == PGM_COMMON_XML_ENUM_SHA_384");
    } else if (manifest.sha384 != 2) {
        RUROZE_CHECK(manifest.sha384 == 0, "mfest_info.sha384 == 0");
        RUROZE_CHECK(hash == PGM_COMMON_XML_ENUM_SHA_256, "hash == PGM_COMMON_XML_ENUM_SHA_256");
    }
    const std::string firmware_device = RUROZE_COMMON_FIRMWARE::get_device(m_family, manifest.jtag_id, 0, true, false);
    RUROZE_CHECKF(firmware_device == device, "CMF (%s) and firmware (%s) device does not match", device.c_str(),
                  firmware_device.c_str());
    bitstream.insert(bitstream.end(), firmware.begin(), firmware.end());
    firmware.clear();
    guard.release();
}
// NOLINTEND(performance-unnecessary-value-param)
