#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What a SOF, PMSF or DMSF says about its device, shared by the library and the host's serialisers,
// which keep the field order below.

enum PGM_RUROZE_GENERIC_ENUM_TYPE : uint32_t {
    PGM_RUROZE_GENERIC_ENUM_INVALID = 0,
    PGM_RUROZE_GENERIC_ENUM_HPS_CONFIG_ORDER_HPS_FIRST = 1,
    PGM_RUROZE_GENERIC_ENUM_HPS_CONFIG_ORDER_HPS_AFTER_INIT_DONE = 2,
    PGM_RUROZE_GENERIC_ENUM_HPS_CONFIG_ORDER_HPS_BY_FPGA = 3,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_POF_ERROR = 4,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_INCOMPLETE_POWER_MANAGEMENT = 5,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_INCOMPLETE_HPS_HANDOFF = 6,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_INCOMPLETE_HPS_BOOTLOADER = 7,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_NOT_SUPPORTED = 8,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_NOT_ENABLED = 9,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_PRSEC_ERROR = 10,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_REV4 = 11,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_REV5 = 12,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_REV6 = 13,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_REV7 = 14,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_REV8 = 15,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_REV9 = 16,
    PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_REV10 = 17,
    PGM_RUROZE_GENERIC_ENUM_HPS_DAP_SPLIT_MODE_DISABLED = 18,
    PGM_RUROZE_GENERIC_ENUM_HPS_DAP_SPLIT_MODE_USE_SDM_PINS = 19,
    PGM_RUROZE_GENERIC_ENUM_HPS_DAP_SPLIT_MODE_USE_HPS_PINS = 20,
    PGM_RUROZE_GENERIC_ENUM_UNKNOWN = 21,
};

// Indexed by value; value 0 has the empty name.
inline constexpr std::array<const char*, 21> PGM_RUROZE_GENERIC_ENUM_TYPE_NAMES = {
    "",
    "HPS_CONFIG_ORDER_HPS_FIRST",
    "HPS_CONFIG_ORDER_HPS_AFTER_INIT_DONE",
    "HPS_CONFIG_ORDER_HPS_BY_FPGA",
    "SOF_FILE_ERROR_POF_ERROR",
    "SOF_FILE_ERROR_INCOMPLETE_POWER_MANAGEMENT",
    "SOF_FILE_ERROR_INCOMPLETE_HPS_HANDOFF",
    "SOF_FILE_ERROR_INCOMPLETE_HPS_BOOTLOADER",
    "SOF_FILE_ERROR_NOT_SUPPORTED",
    "SOF_FILE_ERROR_NOT_ENABLED",
    "SOF_FILE_ERROR_PRSEC_ERROR",
    "SOF_FILE_ERROR_REV4",
    "SOF_FILE_ERROR_REV5",
    "SOF_FILE_ERROR_REV6",
    "SOF_FILE_ERROR_REV7",
    "SOF_FILE_ERROR_REV8",
    "SOF_FILE_ERROR_REV9",
    "SOF_FILE_ERROR_REV10",
    "HPS_DAP_SPLIT_MODE_DISABLED",
    "HPS_DAP_SPLIT_MODE_USE_SDM_PINS",
    "HPS_DAP_SPLIT_MODE_USE_HPS_PINS",
};

// A map of named features; names have 1 to 255 characters. The operations are the library's.
template <class VALUE>
struct RUROZE_SOF_FEATURE_MAP {
    std::map<std::string, VALUE> m_map;

    void set_value(const std::string& name, VALUE value, bool allow_duplication);
    // An absent name gives default_value, or with required an internal error "Cannot locate name %s".
    VALUE get_value(const std::string& name, bool* found, bool required, VALUE default_value) const;
};

struct BOOL_MAP : RUROZE_SOF_FEATURE_MAP<bool> {};
struct DWORD_MAP : RUROZE_SOF_FEATURE_MAP<uint32_t> {};
struct STRING_MAP : RUROZE_SOF_FEATURE_MAP<std::string> {};
struct ENUM_MAP : RUROZE_SOF_FEATURE_MAP<PGM_RUROZE_GENERIC_ENUM_TYPE> {};
struct BYTES_MAP : RUROZE_SOF_FEATURE_MAP<std::vector<unsigned char>> {};

struct RUROZE_SOF_BASIC_INFO {
    std::string device_pcf;       // the device's PCF name, as RUROZE_MGR::create_bitstream takes it
    std::string family_pcf;       // the family's, without the "_family" that create_bitstream wants
    bool support_ruroze = false;  // the device's bitstreams are made by this library
    uint32_t spare_word_1 = 0;
    uint32_t spare_word_2 = 0;
    std::vector<std::string> family_variant;
};

struct RUROZE_SOF_METADATA_INFO {
    std::string device_name;  // the part that the design was compiled for
    std::string creator;
    std::string icd_device;
    std::string metadata_text4;
    std::string comment;
};

struct RUROZE_SOF_FEATURE_INFO {
    BOOL_MAP bool_map;
    DWORD_MAP dword_map;
    STRING_MAP string_map;
    ENUM_MAP enum_map;
    BYTES_MAP bytes_map;
};

struct RUROZE_SOF_ERROR_INFO {
    bool incomplete_power_management = false;
    PGM_RUROZE_GENERIC_ENUM_TYPE reason_type = PGM_RUROZE_GENERIC_ENUM_INVALID;
    std::string reason;
    std::string msg;  // empty: no problem recorded
};

struct PGM_RUROZE_FIRMWARE_HASH {
    std::string label;
    std::string digest;
};

// What the library hands a host about a design: filled by RUROZE_MGR::get_sof_reader_ptr and
// create_bitstream into the caller's record. error_info.msg is empty unless a problem was recorded.
struct RUROZE_SOF_DEVICE_INFO {
    RUROZE_SOF_BASIC_INFO basic_info;
    RUROZE_SOF_METADATA_INFO metadata_info;
    RUROZE_SOF_FEATURE_INFO feature_info;
    RUROZE_SOF_ERROR_INFO error_info;
    uint32_t max_firmware_label_length = 0;
    std::vector<PGM_RUROZE_FIRMWARE_HASH> firmware_hash_list;
};

// One row of the compatibility table.
struct RUROZE_SOF_COMPATIBLE_CHECK {
    RUROZE_SOF_COMPATIBLE_CHECK(std::string family, std::string extension, uint32_t major_version,
                                uint32_t minor_version, uint32_t first_site_build, uint32_t second_site_build,
                                std::vector<uint32_t> features, std::string reason)
        : family(std::move(family)),
          extension(std::move(extension)),
          major_version(major_version),
          minor_version(minor_version),
          first_site_build(first_site_build),
          second_site_build(second_site_build),
          features(std::move(features)),
          reason(std::move(reason)) {}

    std::string family;
    std::string extension;
    uint32_t major_version;
    uint32_t minor_version;
    uint32_t first_site_build;
    uint32_t second_site_build;
    std::vector<uint32_t> features;
    std::string reason;
};
