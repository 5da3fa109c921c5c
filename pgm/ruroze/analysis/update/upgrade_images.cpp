// The firmware upgrade images: the header, the firmware behind it and the rewritten manifest, written
// into a zip archive or a folder.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/analysis/update/firmware_upgrader.h"
#include "pgm/ruroze/analysis/update/zip_files.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/owned.h"

using block_4k::_4K_SIZE_;

namespace {

constexpr uint32_t FIXED_ACTION_SIZE = 24;
constexpr uint32_t UNSIGNED_HEADER = _4K_SIZE_;
constexpr uint32_t SIGNED_HEADER = 2 * _4K_SIZE_;
constexpr uint32_t SHA384_BYTES = 48;
// The route of the header blocks, and the manifest edits: replace the value at a position, or insert
// one before it (the mode in bits 7-6 of the edit, the position below).
constexpr uint32_t CPU_ROUTE = 2;
constexpr uint8_t REPLACE_AT = 0x00;
constexpr uint8_t INSERT_AT = 0x40;
constexpr uint32_t MAX_EDIT_POSITION = 0x3F;
constexpr uint32_t UNSIGNED_BLOCKS_TO_HASH = 2;
constexpr uint32_t SIGNED_BLOCKS_TO_HASH = 3;

// A buffer that a member handed over registered as a record's data, owned from here on.
RUROZE_BUFFER take_over(unsigned char* data, uint32_t size) {
    if (data == nullptr) return {};
    ruroze_untrack_block(data, true, RUROZE_WHERE::current());
    return RUROZE_BUFFER::adopt(data, size);
}

std::string unsigned_manifest(std::string text, uint32_t firmware_id) {
    RUROZE_COMMON_FIRMWARE::hack_mfest_string(text, "FirmwareId=", firmware_id, REPLACE_AT);
    RUROZE_COMMON_FIRMWARE::hack_mfest_string(text, "BlocksToHash=", UNSIGNED_BLOCKS_TO_HASH, REPLACE_AT);
    RUROZE_COMMON_FIRMWARE::hack_mfest_string(text, "DataRouting=", CPU_ROUTE, INSERT_AT);
    return text;
}

// The signed header is two blocks ahead of the firmware: every pause point moves by them, and the
// firmware's start becomes one.
std::string signed_manifest(std::string text, const std::vector<uint32_t>& pause_points, uint32_t firmware_size) {
    RUROZE_COMMON_FIRMWARE::hack_mfest_string(text, "BlocksToHash=", SIGNED_BLOCKS_TO_HASH, REPLACE_AT);
    RUROZE_COMMON_FIRMWARE::hack_mfest_string(text, "DataRouting=", CPU_ROUTE, INSERT_AT);
    RUROZE_COMMON_FIRMWARE::hack_mfest_string(text, "DataRouting=", CPU_ROUTE, INSERT_AT);
    if (pause_points.empty()) {
        stl_sprintf(text, "%sPausePoints=%d\n", std::string(text).c_str(), int(SIGNED_HEADER));
        return text;
    }
    // A position is six bits wide.
    RUROZE_CHECK(pause_points.size() <= MAX_EDIT_POSITION + 1, "fw_pause_pointss.front().size() <= 64");
    for (uint32_t i = 0; i < pause_points.size(); ++i) {
        RUROZE_CHECK(pause_points[i] <= firmware_size - _4K_SIZE_,
                     "fw_pause_pointss.front().front() <= (file->size - _4K_SIZE_)");
        RUROZE_COMMON_FIRMWARE::hack_mfest_string(text, "PausePoints=", pause_points[i] + SIGNED_HEADER,
                                                  static_cast<uint8_t>(REPLACE_AT | i));
    }
    RUROZE_COMMON_FIRMWARE::hack_mfest_string(text, "PausePoints=", SIGNED_HEADER, INSERT_AT);
    return text;
}

}  // namespace

// NOLINTBEGIN(performance-unnecessary-value-param)
RUROZE_FIRMWARE_UPGRADER::RUROZE_FIRMWARE_UPGRADER(std::vector<PGM_COMMON_ZIP_FILE*> files, std::string output,
                                                   RUROZE_CMD_ARG* arg, std::string sha, bool signed_upgrade,
                                                   bool archive_option, bool debug_dump) {
    RUROZE_CHECK(sha.empty() || sha == "SHA_256" || sha == "SHA_384",
                 "sha == \"\" || sha == \"SHA_256\" || sha == \"SHA_384\"");
    unsigned int fixed_action_data_size = 0;
    unsigned int firmware_id = 0;
    RUROZE_BUFFER fixed_action_data;
    if (!signed_upgrade) {
        bool pause_point = false;
        fixed_action_data = take_over(create_fixed_action_data(fixed_action_data_size, firmware_id, pause_point, arg),
                                      fixed_action_data_size);
        RUROZE_CHECK(!fixed_action_data.empty() && fixed_action_data_size == FIXED_ACTION_SIZE,
                     "fixed_action_data != NULL && fixed_action_data_size == 24");
    }
    std::vector<std::string> fw_mfest_strings;
    std::vector<std::vector<unsigned char>> fw_routingss;
    std::vector<std::vector<unsigned int>> fw_pause_pointss;
    unsigned int upgrade_action_data_size = 0;
    const RUROZE_BUFFER upgrade_action_data =
        take_over(create_upgrade_action_data(files, sha, upgrade_action_data_size, fw_mfest_strings, fw_routingss,
                                             fw_pause_pointss, signed_upgrade),
                  upgrade_action_data_size);
    RUROZE_CHECK(!upgrade_action_data.empty() && upgrade_action_data_size > 0 && (upgrade_action_data_size % 8) == 0,
                 "upgrade_action_data != NULL && upgrade_action_data_size > 0 && (upgrade_action_data_size % 8) == 0");
    if (signed_upgrade) put_dword(upgrade_action_data.data() + upgrade_action::BLOCK_COUNT, 1);
    RUROZE_CHECK(uint64_t{fixed_action_data_size} + upgrade_action_data_size <= _4K_SIZE_,
                 "(fixed_action_data_size + upgrade_action_data_size) <= _4K_SIZE_");

    // The header is the same in every image of the build.
    const uint32_t header_size = signed_upgrade ? SIGNED_HEADER : UNSIGNED_HEADER;
    const RUROZE_BUFFER header = RUROZE_BUFFER::zeroed(header_size);
    if (!signed_upgrade) {
        std::memcpy(header.data(), fixed_action_data.data(), FIXED_ACTION_SIZE);
        std::memcpy(header.data() + FIXED_ACTION_SIZE, upgrade_action_data.data(), upgrade_action_data_size);
    } else {
        std::memcpy(header.data(), upgrade_action_data.data(), upgrade_action_data_size);
        // The signature descriptor covers the action from its magic on: the block count stays outside.
        const std::unique_ptr<unsigned char[]> digest(PGM_COMMON::get_block_sha384(
            header.data() + upgrade_action::MAGIC, upgrade_action_data_size - upgrade_action::MAGIC));
        RUROZE_CHECK(digest != nullptr, "sha != NULL");
        std::memcpy(header.data() + _4K_SIZE_, digest.get(), SHA384_BYTES);
        block_4k::seal(header.data() + _4K_SIZE_);
    }

    const bool zip = PGM_COMMON::match_extension(output, {".zip"}) != 0;
    PGM_COMMON::change_folder_slash(output);
    PGM_COMMON::create_folder(output);
    RUROZE_ZIP_FILES output_zip;
    // The lists hold one entry a firmware file, used in input order.
    size_t next = 0;
    for (const PGM_COMMON_ZIP_FILE* file : files) {
        const std::string name = zip ? file->name : output + PGM_COMMON::get_filename(file->name);
        if (PGM_COMMON::match_extension(file->name, {".fw"}) == 0) continue;
        RUROZE_CHECK(next < fw_routingss.size() && !fw_routingss[next].empty(),
                     "fw_routingss.size() && fw_routingss.front().size()");
        RUROZE_CHECK(next < fw_mfest_strings.size() && !fw_mfest_strings[next].empty(),
                     "fw_mfest_strings.size() && fw_mfest_strings.front().size()");
        RUROZE_CHECK(next < fw_pause_pointss.size(), "fw_pause_pointss.size()");

        const std::string mfest = signed_upgrade
                                      ? signed_manifest(fw_mfest_strings[next], fw_pause_pointss[next], file->size)
                                      : unsigned_manifest(fw_mfest_strings[next], firmware_id);
        auto* image = output_zip.files().emplace_back(new PGM_COMMON_ZIP_FILE);
        image->name = name;
        image->size = header_size + file->size;
        image->data = new uint8_t[image->size]();
        std::memcpy(image->data, header.data(), header_size);
        std::memcpy(image->data + header_size, file->data, file->size - _4K_SIZE_);
        const std::vector<unsigned char> manifest_block = ruroze_mfest_block(mfest);
        std::copy(manifest_block.begin(), manifest_block.end(), image->data + header_size + file->size - _4K_SIZE_);

        if (!zip) {
            RUROZE_CHECK(write_whole_file(name, image->data, image->size, RUROZE_WRITE_MODE::DIRECT).empty(),
                         "fw_file.good()");
            PGM_COMMON_ZIP::delete_files(output_zip.files());
            RUROZE_CHECK(write_whole_file(PGM_COMMON::change_extension(name, ".fw", ".mfest"), mfest.data(),
                                          mfest.size(), RUROZE_WRITE_MODE::DIRECT)
                             .empty(),
                         "mfest_output != NULL");
            if (debug_dump)
                RUROZE_BITSTREAM_ANALYZER::analyze_file(name, name + ".debug.dat", "tolven", 1, false, false, 0);
        }
        ++next;
    }
    RUROZE_CHECK(next == fw_routingss.size(), "fw_routingss.size() == 0");
    RUROZE_CHECK(next == fw_mfest_strings.size(), "fw_mfest_strings.size() == 0");
    RUROZE_CHECK(next == fw_pause_pointss.size(), "fw_pause_pointss.size() == 0");
    if (zip) {
        RUROZE_CHECK(!output_zip.files().empty(), "output_zip.size()");
        const std::string error = PGM_COMMON_ZIP::add_files(output_zip.files(), output, archive_option, true);
        RUROZE_CHECKF(error.empty(), "Output file %s is not good", output.c_str());
    } else {
        RUROZE_CHECK(output_zip.files().empty(), "output_zip.size() == 0");
    }
}
// NOLINTEND(performance-unnecessary-value-param)
