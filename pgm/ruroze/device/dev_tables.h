#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/device/dev_types.h"
#include "host/fbgen/fbgen.h"

// The device model's tables, built when the library loads and read-only afterwards, but for the
// JTAG caches, which the part-list reading fills.

struct RUROZE_SALTO_INFO {
    uint32_t type;
    uint32_t fbgen_type;
    uint32_t variant;
    std::string variant_name;
    DEV_DIE_TYPE_ENUM die_type;

    // The configured compatibility mask of the tile kind (its low 10 bits).
    uint32_t get_mask() const;
};

struct RUROZE_SALTO_DEV_LOCATION {
    uint8_t from_x;
    uint8_t from_y;
    uint8_t to_x;
    uint8_t to_y;
};

struct DEVICE_PCF_JTAG_INFO {
    DEV_DEVICE_ENUM jtag_device;
    uint32_t jtag_id;
    uint32_t jtag_mask;
};

struct DEVICE_ENUM_JTAG_INFO {
    uint32_t jtag_id;
    uint32_t jtag_mask;
};

// One CNT kind of a family: its key, the data items its sectors receive, its sector type names.
struct RUROZE_CNT_INFO {
    RUROZE_CNT_INFO(std::string key, std::vector<std::string> data, std::vector<std::string> type)
        : key(std::move(key)), data(std::move(data)), type(std::move(type)) {}
    std::string key;
    std::vector<std::string> data;
    std::vector<std::string> type;
};

// The SOF names of a CNT kind's data item, with replacements by family.
struct RUROZE_CNT_SOF_CNT_DATA_NAME {
    // family_variant is read in threes: family, SOF CNT name, SOF data name.
    RUROZE_CNT_SOF_CNT_DATA_NAME(std::string cnt_name, std::string data_name,
                                 const std::vector<std::string>& family_variant = {});
    std::string cnt_name;
    std::string data_name;
    std::map<std::string, RUROZE_CNT_SOF_CNT_DATA_NAME> family_variant;
};

struct RUROZE_FIRMWARE_INFO {
    std::string name;
    FBGEN_KX_FW_TYPE type;
    uint32_t size_kb;
};

// A part that the host's part database describes.
bool ruroze_known_part(DEV_PART_ENUM part);

extern const std::map<std::string, std::string> M_RUROZE_SUPPORTED_FAMILY_MAP;
extern const std::map<std::string, FBGEN_KX_FAMILY_FORMAT> M_RUROZE_FBGEN_FAMILY_MAP;
extern const std::map<std::string, uint32_t> RUROZE_SECTION_NAME_TO_PGMIO_DATA_TYPE_MAP;
extern const std::map<std::string, RUROZE_SALTO_INFO> M_RUROZE_SALTO_INFO_MAP;
extern const std::map<std::string, std::vector<RUROZE_SALTO_DEV_LOCATION>> M_RUROZE_SALTO_DEV_LOCATION_MAP;
extern std::map<std::string, DEVICE_PCF_JTAG_INFO> M_DEVICE_PCF_JTAG_INFO_MAP;
extern std::map<DEV_DEVICE_ENUM, DEVICE_ENUM_JTAG_INFO> M_DEVICE_ENUM_JTAG_INFO_MAP;
extern std::map<std::string, DEVICE_ENUM_JTAG_INFO> M_DEVICE_PART_JTAG_INFO_MAP;
extern const std::map<std::string, std::vector<RUROZE_CNT_INFO>> M_RUROZE_FAMILY_CNT_INFO;
extern const std::map<std::string, RUROZE_CNT_SOF_CNT_DATA_NAME> M_RUROZE_CNT_SOF_NAME_MAP;
extern const std::map<std::string, uint32_t> M_RUROZE_MAX_LSM_SEU_SECTORS_COUNT_AND_TIME_MAP;
extern const std::map<std::string, std::vector<RUROZE_FIRMWARE_INFO>> M_RUROZE_SUPPORTED_FIRMWARE_MAP;
