#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/frame/export.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/unit_prologue.h"
#include "ruroze/common_firmware.h"

// One kind of official archive: where it lies and what its name ends in.
struct RUROZE_OFFICIAL_FIRMWARE_TYPE {
    const char* type;
    const char* suffix;      // after the base of the file name
    const char* debug_name;  // the archive map's name for it
    bool unshipped;          // in the unshipped programmer folder, else in the common one
};

// One device of the JTAG identity table.
struct RUROZE_DEVICE_ID_MAPPING {
    std::string device;  // PCF name
    uint32_t id;         // JTAG IDCODE
    uint32_t mask;       // the IDCODE bits that tell the device apart
};

// Compatibility lists by device or family (lower case), oldest row first.
extern const std::map<std::string, std::vector<RUROZE_FIRMWARE_COMPATIBLE_CHECK>>
    M_RUROZE_FIRMWARE_COMPATIBLE_CHECK_MAP;
// Devices by family, in lookup order.
extern const std::map<std::string, std::vector<RUROZE_DEVICE_ID_MAPPING>> M_BITSTREAM_FIRMWARE_UPDATER_DATABASE;

// The 4 KB "MFST" block that closes a firmware file: [u32 0]["MFST"][u32 text length][text][zeros].
// A text longer than 4084 bytes is a failed check.
std::vector<unsigned char> ruroze_mfest_block(const std::string& mfest_string);

// The ".mfest" path beside a ".fw" file: the same path with ".mfest" in place of ".fw"; empty for a
// path of another extension.
std::string ruroze_mfest_path(const std::string& fw_file);

// The firmware-file form's output: the ".fw" file, the track's units closed by the manifest block, and
// the manifest text beside it. Both are written whole beside their paths before either is put in
// place, the ".fw" file first (ruroze_put_in_place), so that a failure leaves both files as they were
// and no ".fw" file ever lacks its block. A symbolic link at either path stays, and the file that it
// leads to takes the new bytes. Its failed checks are those of ruroze_mfest_block, "mfest_file.size()"
// for a path that is no ".fw" file, the refusal of a ".mfest" name that is the ".fw" file under another
// name (a link, a second name, or a link to the ".fw" name where nothing stands yet), made before
// anything is written, and those of the file writer, which name the path.
void ruroze_write_firmware_file(std::string fw_file, const std::vector<RUROZE_FILE_PIECE>& units,
                                const std::string& mfest_string);
