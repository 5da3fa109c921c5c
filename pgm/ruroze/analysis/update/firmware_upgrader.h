#pragma once

#include <string>
#include <vector>

#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/frame/cmd_args.h"

// Builds firmware upgrade images: for every firmware file (".fw") of the inputs, the file with an
// upgrade header in front and its manifest rewritten for the new layout. The header's UPGRADE action
// lists a digest of every CMF image and firmware input. An unsigned image has a FIXED and the UPGRADE
// action in one 4 KB block; a signed one has the UPGRADE action alone and a second block, the upgrade
// signature descriptor (the action's SHA-384 and the block's CRC). The images go into one zip archive
// (an output ending in ".zip") or, with their ".mfest" texts and optional dumps, into a folder (the
// output is the prefix of every file name). The constructor does the whole build.
class RUROZE_FIRMWARE_UPGRADER {
public:
    // sha: "" or "SHA_256" (32-byte firmware digests), or "SHA_384". The inputs stay the caller's.
    RUROZE_FIRMWARE_UPGRADER(std::vector<PGM_COMMON_ZIP_FILE*> files, std::string output, RUROZE_CMD_ARG* arg,
                             std::string sha, bool signed_upgrade, bool archive_option, bool debug_dump);
    ~RUROZE_FIRMWARE_UPGRADER() = default;
    RUROZE_FIRMWARE_UPGRADER(const RUROZE_FIRMWARE_UPGRADER&) = delete;
    RUROZE_FIRMWARE_UPGRADER& operator=(const RUROZE_FIRMWARE_UPGRADER&) = delete;

    // The 24-byte FIXED action of an unsigned image, in a registered buffer that the caller frees.
    unsigned char* create_fixed_action_data(unsigned int& size, unsigned int& firmware_id, bool& pause_point,
                                            RUROZE_CMD_ARG* arg);
    // The UPGRADE action over every input, in a registered buffer that the caller frees; for each
    // firmware file, its manifest text, block routes and pause points are appended to the lists.
    unsigned char* create_upgrade_action_data(std::vector<PGM_COMMON_ZIP_FILE*>& files, std::string sha,
                                              unsigned int& size, std::vector<std::string>& fw_mfest_strings,
                                              std::vector<std::vector<unsigned char>>& fw_routingss,
                                              std::vector<std::vector<unsigned int>>& fw_pause_pointss,
                                              bool signed_upgrade);
};
