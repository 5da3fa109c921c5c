#pragma once

#include <cstdint>
#include <string>

#include "host/device/dev_types.h"
#include "host/host_export.h"

// The host's part database and device grammar, read from the programmer folder's part database
// (npcf_file::PART_DATABASE) on first use and again whenever the folder changes. Names of parts and
// packages match in any letter case.

class HOST_EXPORT PGMDEV_DEVICE_GRAMMAR_MGR {
public:
    // The family PCF ("tolven_family") of a device PCF; empty when unknown.
    static std::string get_pcf_family_pcf(const std::string& device_pcf);
    // The device and family PCF of a part the database knows; both left alone otherwise.
    static void get_pgm_pcfs(const std::string& part, std::string& device_pcf, std::string& family_pcf);
    // The same by device name.
    static void get_dev_pcfs(const std::string& device, std::string& device_pcf, std::string& family_pcf);
    // The programmer's name of a part or package; any other name comes back unchanged.
    static std::string get_pgm_name(const std::string& name, bool is_package, bool reserved);
    // The package of a part; any other name comes back unchanged.
    static std::string get_package_name(const std::string& part, bool reserved);
};

class HOST_EXPORT DEV_PART_MANAGER {
public:
    static DEV_DIE_TYPE_ENUM get_device_die_type_of(DEV_PART_ENUM part, DEV_DIE_LOCATION_ENUM location);
    static std::string get_hbm_code_of(DEV_PART_ENUM part);
    static uint32_t get_device_resource_count_of(DEV_PART_ENUM part, uint32_t resource);
    static uint32_t get_family_variant_of(DEV_PART_ENUM part);
    static DEV_DEVICE_ENUM get_device_of(DEV_PART_ENUM part);
    // False for a part the database does not know.
    static bool test_part_trait_of(DEV_PART_ENUM part, DEV_PART_TRAIT_ENUM trait);
    // DEV_DEVICE_INVALID for a device without a base device.
    static DEV_DEVICE_ENUM get_base_device_of(DEV_DEVICE_ENUM device);
};

// Ordering codes: a part is known by its index in the database or, if so marked, by a 48-bit hash
// of its name. Each lookup inverts the other of its pair.
class HOST_EXPORT PGMDEV_MGR {
public:
    static constexpr uint32_t NO_OPN_ENUM = 0xFFFFFFFF;
    static constexpr uint64_t NO_OPN_HASH = ~uint64_t(0);

    static uint32_t get_opn_enum(const std::string& part);
    static std::string get_opn(uint32_t opn_enum);
    static uint64_t get_opn_hash(const std::string& part);
    static std::string get_opn_from_hash(uint64_t hash);
    // The first part of a device PCF; empty when it has none.
    static std::string get_part_name_from_pcf(const std::string& device_pcf);
};

// Names and codes of the part database.
HOST_EXPORT std::string dstr_get_user_string(DEV_DIE_TYPE_ENUM die_type);
HOST_EXPORT std::string dstr_get_user_string(DEV_DEVICE_ENUM device);
HOST_EXPORT DEV_PART_ENUM dstr_get_dev_part_enum_by_string(const std::string& part);
HOST_EXPORT DEV_DEVICE_ENUM dstr_get_dev_device_enum_by_string(const std::string& device);
HOST_EXPORT DEV_DIE_LOCATION_ENUM dstr_get_dev_die_location_enum_by_string(const std::string& location);
