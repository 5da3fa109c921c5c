// The firmware manifest as the firmware output writes it: a ".mfest" text file beside the ".fw" file
// and the same text in the "MFST" block that closes the ".fw" file.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/firmware/firmware_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

using block_4k::_4K_SIZE_;

constexpr const char MFST_TAG[4] = {'M', 'F', 'S', 'T'};
constexpr uint32_t MODE_SHIFT = 6;
constexpr uint8_t POSITION_MASK = 0x3F;
enum HACK_MODE : uint8_t { REPLACE_VALUE = 0, INSERT_VALUE = 1 };
constexpr const char* FIRMWARE_EXTENSION = ".fw";
constexpr const char* MANIFEST_EXTENSION = ".mfest";

// Whether two names, followed through their links, lead to one place, whether a file stands there yet
// or not.
bool lead_to_one_place(const std::string& first, const std::string& second) {
    std::error_code first_error;
    std::error_code second_error;
    const std::filesystem::path one = std::filesystem::weakly_canonical(ruroze_link_target(first), first_error);
    const std::filesystem::path other = std::filesystem::weakly_canonical(ruroze_link_target(second), second_error);
    return !first_error && !second_error && one == other;
}

// The manifest is written through the links at its name, so a manifest that is the firmware file under
// another name would take its place; a link to a firmware file not made yet would leave the text where
// the firmware goes.
void refuse_manifest_over_firmware(const std::string& mfest_file, const std::string& fw_file) {
    ruroze_refuse_output_over(mfest_file, "Manifest file", fw_file, "firmware file");
    RUROZE_CHECKF(!lead_to_one_place(mfest_file, fw_file),
                  "Manifest file %s leads to the firmware file %s; name another output", mfest_file.c_str(),
                  fw_file.c_str());
}

// The manifest's path, refused when it is the firmware file's and said in stand-alone mode before
// anything is written.
std::string manifest_path_of(const std::string& fw_file) {
    std::string mfest_file = ruroze_mfest_path(fw_file);
    RUROZE_CHECK(!mfest_file.empty(), "mfest_file.size()");
    refuse_manifest_over_firmware(mfest_file, fw_file);
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        ruroze_print_info_line(0, "Generating mfest file %s ...", mfest_file.c_str());
    return mfest_file;
}

}  // namespace

std::vector<unsigned char> ruroze_mfest_block(const std::string& mfest_string) {
    // Bounded before the sum, so that no length can wrap past the check.
    RUROZE_CHECK(mfest_string.size() <= mfst_block::MAX_TEXT, "(mfest_string.size() + 12) <= _4K_SIZE_");
    std::vector<unsigned char> block(_4K_SIZE_, 0);
    put_dword(block.data() + mfst_block::ZERO, 0);
    std::copy(std::begin(MFST_TAG), std::end(MFST_TAG), block.begin() + mfst_block::TAG);
    put_dword(block.data() + mfst_block::LENGTH, uint32_t(mfest_string.size()));
    std::copy(mfest_string.begin(), mfest_string.end(), block.begin() + mfst_block::TEXT);
    return block;
}

std::string ruroze_mfest_path(const std::string& fw_file) {
    return PGM_COMMON::change_extension(fw_file, FIRMWARE_EXTENSION, MANIFEST_EXTENSION);
}

void ruroze_write_firmware_file(std::string fw_file, const std::vector<RUROZE_FILE_PIECE>& units,
                                const std::string& mfest_string) {
    const std::vector<unsigned char> block = ruroze_mfest_block(mfest_string);
    PGM_COMMON::change_folder_slash(fw_file);
    const std::string mfest_file = manifest_path_of(fw_file);
    PGM_COMMON::create_folder(fw_file);
    RUROZE_FILE_WRITER firmware(ruroze_link_target(fw_file), RUROZE_WRITE_MODE::REPLACE);
    for (const RUROZE_FILE_PIECE& unit : units) firmware.write(unit.data, unit.size);
    firmware.write(block.data(), block.size());
    RUROZE_FILE_WRITER manifest(ruroze_link_target(mfest_file), RUROZE_WRITE_MODE::REPLACE);
    manifest.write(mfest_string.data(), mfest_string.size());
    // The ".fw" file first: it carries its own manifest, so that a file system that cannot swap two
    // names and fails between the renames leaves the new ".fw" file whole beside an older text.
    ruroze_put_in_place({&firmware, &manifest});
}

void RUROZE_COMMON_FIRMWARE::write_out_mfest(const std::string& fw_file, const std::string& mfest_string) {
    // Bounded before the sum, so that no length can wrap past the check.
    RUROZE_CHECK(mfest_string.size() <= mfst_block::MAX_TEXT, "(mfest_string.size() + 12) <= _4K_SIZE_");
    const std::string mfest_file = manifest_path_of(fw_file);
    RUROZE_CHECK(
        write_whole_file(mfest_file, mfest_string.data(), mfest_string.size(), RUROZE_WRITE_MODE::DIRECT).empty(),
        "text_file != NULL");

    const std::vector<unsigned char> block = ruroze_mfest_block(mfest_string);
    RUROZE_CHECK(write_whole_file(fw_file, block.data(), block.size(), RUROZE_WRITE_MODE::APPEND).empty(),
                 "fw_file.good()");
}

void RUROZE_COMMON_FIRMWARE::hack_mfest_string(std::string& mfest_string, std::string field, uint32_t value,
                                               uint8_t action) {
    const uint32_t mode = action >> MODE_SHIFT;
    RUROZE_CHECK(mode == REPLACE_VALUE || mode == INSERT_VALUE, "(action >> 6) == 0 || (action >> 6) == 1");
    RUROZE_CHECK(field.size() > 1 && field.back() == '=', "field.size() > 1 && field.back() == '='");
    const size_t field_index = mfest_string.find(field);
    RUROZE_CHECK(field_index != std::string::npos, "field_index != STL_STRING::npos");
    const size_t field_end_index = mfest_string.find('\n', field_index);
    const size_t field_length = field.size();
    RUROZE_CHECK(field_end_index != std::string::npos && field_end_index > field_index &&
                     (field_end_index - field_index) > field_length,
                 "field_end_index != STL_STRING::npos && field_end_index > field_index && (field_end_index - "
                 "field_index) > field_length");
    const size_t value_index = field_index + field_length;
    std::vector<std::string> values = PGM_COMMON::split_string(
        mfest_string.substr(value_index, field_end_index - value_index), " ", true, false, 0xFFFFFFFF, {}, "", true);
    RUROZE_CHECK(!values.empty(), "values.size()");
    const uint32_t action_pos = action & POSITION_MASK;
    RUROZE_CHECK(action_pos < uint32_t(values.size()), "action_pos < DWORD(values.size())");
    std::string text;
    stl_sprintf(text, "%d", static_cast<int>(value));
    if (mode == REPLACE_VALUE)
        values[action_pos] = text;
    else
        values.insert(values.begin() + action_pos, text);
    std::string joined;
    for (const auto& v : values) joined += (joined.empty() ? "" : " ") + v;
    mfest_string.replace(value_index, field_end_index - value_index, joined);
}
