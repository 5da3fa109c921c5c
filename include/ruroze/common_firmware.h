#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/zip/pgm_common_zip.h"
#include "ruroze/export.h"

// Firmware sources, official firmware archives, data-structure compatibility, firmware names and
// device identities, and firmware manifests. A failure ends in assertion (ruroze/frame.h): with
// assertion mode off a std::runtime_error whose text says why, else the host's internal-error report.

// One official firmware archive of an archive map: its name for messages and its members, empty
// until the first member is asked for. The map's owner owns the list and the records in it.
struct RUROZE_FW_FILES_MAP {
    RUROZE_FW_FILES_MAP(std::string debug_name, std::vector<PGM_COMMON_ZIP_FILE*>* files);

    std::string debug_name;
    std::vector<PGM_COMMON_ZIP_FILE*>* files;
};

// Official archives by type ("PROD", "TEST", "SECURE", "DEBUG").
using RUROZE_FW_FILES = std::map<std::string, RUROZE_FW_FILES_MAP>;

// Loads a firmware file (extension ".cmf" or ".fw") of an archive; null when there is none.
using RUROZE_GET_FIRMWARE_CALLBACK = unsigned char* (*)(std::string zip, std::string name, std::string extension,
                                                        uint32_t& size, void* context);

// What a match with a row of a compatibility list means.
enum RUROZE_FW_ALLOW : uint8_t {
    RUROZE_FW_EXPIRES = 0,   // out of date
    RUROZE_ALLOWS_FW = 1,    // still accepted
    RUROZE_SKIPS_CHECK = 2,  // every hash passes (first row only)
};

// One row of a compatibility list: the CMF data-structure hashes of one release. The library makes
// the rows; a host reads them.
struct RUROZE_FIRMWARE_COMPATIBLE_CHECK {
    RUROZE_FIRMWARE_COMPATIBLE_CHECK(std::vector<uint64_t> hashes, uint8_t allow, std::string comment);

    std::vector<uint64_t> hashes;  // one or two
    std::string hash_text;         // "{ 0x........ }", for messages
    uint8_t allow;
    std::string comment;
};

// Where firmware comes from, whether a CMF image fits the assembler, and firmware names and device
// identities.
struct RUROZE_OFFICIAL_FIRMWARE_TYPE;

class RUROZE_EXPORT RUROZE_COMMON_FIRMWARE {
public:
    // --- Sources and archives ----------------------------------------------------------------------
    // An archive path, an official type or a release-tree key list ("site=..,type=..,version=..,build=..")
    // as the path of an archive; empty for an empty source or a key list that breaks the grammar.
    static std::string get_cmf_firmware_source(const std::string& source, const std::string& device,
                                               const std::string& family, bool print);
    // The firmware source that the host's settings name: its hidden source setting, else the
    // configuration key "RUROZE_CMF_FIRMWARE_SOURCE"; empty when neither does. The library's own.
    RUROZE_HIDDEN static std::string get_configured_firmware_source();
    // That source as an archive path, as get_cmf_firmware_source resolves it; empty for none. Every
    // reader of the setting goes through here, so that all take the same archive. The library's own.
    RUROZE_HIDDEN static std::string get_configured_firmware_zip(const std::string& device, const std::string& family,
                                                                 bool print);
    // The path of an existing official archive of the device, else of the family.
    static std::string get_official_firmware_zip_path(const std::string& type, std::string device, std::string family);
    // A ".cmf" (keyword "CMF") or ".fw" (keyword "Firmware") file through the loader; null when zip
    // is neither a map key nor an archive path. indent RUROZE_UNINDENTED prints at indentation 0.
    static unsigned char* get_firmware(RUROZE_FW_FILES& files, const std::string& keyword, const std::string& zip,
                                       const std::string& name, RUROZE_GET_FIRMWARE_CALLBACK caller_get_firmware,
                                       uint32_t& size, uint32_t indent, void* context);
    // A member of an official archive (read once per map) or of an archive path, in a new array of
    // size + 1 bytes, the last one zero. The array is registered with the memory tracker; the caller
    // unregisters it and frees it with delete[]. Null when an official archive lacks the member.
    static unsigned char* get_zip_firmware(RUROZE_FW_FILES& files, const std::string& device, const std::string& family,
                                           const std::string& zip, const std::string& name, uint32_t& size);
    static RUROZE_FW_FILES_MAP* get_firmware_files(RUROZE_FW_FILES& files, const std::string& key);
    // The member of a firmware archive: "<device PCF>/<digest kind>/<name><extension>", the digest kind
    // being the vocabulary's name of the section's digest choice: SHA_256, SHA_384, SHA_NONE or OFF.
    // This and official_firmware_types are the library's own, not exported.
    RUROZE_HIDDEN static std::string get_firmware_member_path(const std::string& device, uint32_t hash,
                                                              const std::string& name, const std::string& extension);
    RUROZE_HIDDEN static const std::vector<RUROZE_OFFICIAL_FIRMWARE_TYPE>& official_firmware_types();

    // --- Data-structure compatibility -------------------------------------------------------------
    // Returns when the CMF data-structure hash is served (perhaps after a warning in messages, a list of
    // RUROZE_MSG); fails when it is not.
    static void check_firmware_compatible(void* messages, uint32_t hash, bool bypass, const std::string& device,
                                          const std::string& family);
    static const std::vector<RUROZE_FIRMWARE_COMPATIBLE_CHECK>* get_firmware_compatible_check_list(std::string device,
                                                                                                   std::string family);
    // True (with a warning) when the external hash database lists the family and hash.
    static bool check_external_datastructure_hash(void* messages, uint32_t hash, std::string family);

    // --- Names and identities --------------------------------------------------------------------
    // The file names of the official firmware, "main.cmf" first; the library's own, not exported.
    RUROZE_HIDDEN static const std::vector<std::string>& official_firmware_names();
    // The file name whose SHA-256 (upper-case hexadecimal) is hashname, or "Unknown Firmware".
    static std::string get_firmware_from_hashname(const std::string& hashname);
    // The device of a family whose IDCODE matches jtagid under the row's mask (use_table_mask) or mask;
    // empty when none does and allow_missing is set.
    static std::string get_device(const std::string& family, uint32_t jtagid, uint32_t mask, bool use_table_mask,
                                  bool allow_missing);
    static uint32_t get_jtagid(const std::string& family, const std::string& device);

    // --- Firmware manifest -----------------------------------------------------------------------
    // Writes the manifest text beside fw_file (".fw" becomes ".mfest") and appends it to fw_file as the
    // closing "MFST" block. A ".mfest" name that is fw_file under another name (a link, a second name,
    // or a link to fw_file's name where nothing stands yet) is refused before either file is written.
    static void write_out_mfest(const std::string& fw_file, const std::string& mfest_string);
    // Replaces (mode 0) or inserts before (mode 1) the value at a position of the line that begins with
    // field; action holds the mode in bits 7-6 and the position in bits 5-0.
    static void hack_mfest_string(std::string& mfest_string, std::string field, uint32_t value, uint8_t action);
};
