#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_export.h"
#include "pgm/h/pgm_ruroze_bootloader.h"

struct RUROZE_SOF_DEVICE_INFO;
struct RUROZE_SOF_ERROR_INFO;
struct PGM_DEV_INFO;
struct PGM_RUROZE_BITSTEAM_VERSION;
struct PGM_RUROZE_BITSTEAM;
struct PGM_RUROZE_BOOTLOADER;

// One numbered list of constants of a description.
class HOST_EXPORT NPCF_PARAMETER {
public:
    NPCF_PARAMETER(uint32_t group, uint32_t number, std::vector<uint32_t> offsets, std::vector<uint32_t> values);
    uint32_t get_group() const { return m_group; }
    uint32_t get_number() const { return m_number; }
    uint32_t get_length() const { return uint32_t(m_values.size()); }
    // Both fail with "index < m_length" past the end.
    uint32_t get_const_offset(uint32_t index) const;
    uint32_t get_const_value(uint32_t index) const;

private:
    uint32_t m_group;
    uint32_t m_number;
    std::vector<uint32_t> m_offsets;
    std::vector<uint32_t> m_values;
};

// One numbered list of value lists.
class HOST_EXPORT NPCF_ARGUMENT {
public:
    NPCF_ARGUMENT(uint32_t group, uint32_t number, std::vector<std::vector<uint32_t>> lists);
    uint32_t get_group() const { return m_group; }
    uint32_t get_number() const { return m_number; }
    const std::vector<std::vector<uint32_t>>& get_lists() const { return m_lists; }

private:
    uint32_t m_group;
    uint32_t m_number;
    std::vector<std::vector<uint32_t>> m_lists;
};

using NPCF_PARAMETER_LIST = std::vector<NPCF_PARAMETER>;
using NPCF_ARGUMENT_LIST = std::vector<NPCF_ARGUMENT>;

class HOST_EXPORT NPCF_DEVICE_INFO {
public:
    NPCF_PARAMETER_LIST& get_parameters() { return m_parameters; }
    NPCF_ARGUMENT_LIST& get_arguments() { return m_arguments; }
    const NPCF_PARAMETER_LIST& get_parameters() const { return m_parameters; }
    const NPCF_ARGUMENT_LIST& get_arguments() const { return m_arguments; }

private:
    NPCF_PARAMETER_LIST m_parameters;
    NPCF_ARGUMENT_LIST m_arguments;
};

// A device, family or sector description read from the programmer folder.
class HOST_EXPORT NPCF_INFO {
public:
    NPCF_INFO(std::string name, std::string family);
    const std::string& get_name() const { return m_name; }
    const std::string& get_family() const { return m_family; }
    NPCF_DEVICE_INFO* get_device_info() { return &m_device_info; }

private:
    std::string m_name;
    std::string m_family;
    NPCF_DEVICE_INFO m_device_info;
};

class HOST_EXPORT NPCF_MANAGER {
public:
    // The first entry of that number in that group, or null.
    static const NPCF_PARAMETER* search_parameter_from_list(uint32_t number, const NPCF_PARAMETER_LIST& list,
                                                            uint32_t group);
    static const NPCF_ARGUMENT* search_argument_from_list(uint32_t number, const NPCF_ARGUMENT_LIST& list,
                                                          uint32_t group);
    // The argument's lists; count receives the number of values in all of them together.
    static std::vector<std::vector<uint32_t>> get_uint_arg_list(const NPCF_ARGUMENT* argument, uint32_t& count);
    // The number of a named type of a category (NPCF_TYPE_CATEGORY_BLOCK: the data kinds of sector
    // blocks; NPCF_TYPE_CATEGORY_OB_DATA: the option-bit fields of NPCF_OB_DATA_TYPE_NAMES); false for a
    // name the category does not hold. NPCF_BLOCK_INVALID (0) is no block type.
    static bool check_type_name_supported(uint32_t category, const std::string& name, uint32_t& type);
};
constexpr uint32_t NPCF_TYPE_CATEGORY_BLOCK = 2;
constexpr uint32_t NPCF_TYPE_CATEGORY_OB_DATA = 4;
constexpr uint32_t NPCF_BLOCK_INVALID = 0;

class HOST_EXPORT NPCF_DATA_SERVER {
public:
    // The folder that holds the part list, the part database and the descriptions: the programmer's
    // common folder unless one is set here (an empty one restores that).
    static void set_programmer_folder(const std::string& folder);
    static std::string get_programmer_folder();

    // The description of a device or family PCF (lower-cased) from the programmer folder, or null
    // when the folder has none; the caller owns it. A description that cannot be read is an
    // internal error naming the file, line and column.
    static NPCF_INFO* zorvane_get_npcf_info(const std::string& pcf_name, bool reserved, bool device, bool family);
    // The description in a file, or null when the file is missing.
    static NPCF_INFO* get_npcf_info(const std::string& file_name, bool required);
    // The core sectors of a device PCF, from its description and its family's sector databases;
    // replaces every field of info. A device without a description is an internal error.
    static void read_pgm_device_info(PGM_DEV_INFO& info, const std::string& device_pcf);

    // The byte forms of the SOF device record and its error record. A read replaces every field of
    // the destination; bytes that do not hold a whole record are an internal error.
    static void write_ruroze_device_info(const RUROZE_SOF_DEVICE_INFO& info, std::vector<unsigned char>& bytes);
    static void read_ruroze_device_info(RUROZE_SOF_DEVICE_INFO& info, const unsigned char* data, uint32_t size);
    static void write_ruroze_error_info(const RUROZE_SOF_ERROR_INFO& info, std::vector<unsigned char>& bytes);
    static void read_ruroze_error_info(RUROZE_SOF_ERROR_INFO& info, const std::vector<unsigned char>& bytes);

    // The byte form of a design's boot-loader packet. A read appends new records (made with new, their
    // data with array new; the caller owns them); bytes that are no boot-loader list are an internal
    // error.
    static void read_ruroze_bootloader(std::vector<PGM_RUROZE_BOOTLOADER*>& bootloaders, const unsigned char* data,
                                       uint32_t size);
    static void write_ruroze_bootloader(const std::vector<PGM_RUROZE_BOOTLOADER*>& bootloaders,
                                        std::vector<unsigned char>& bytes);
    // The byte forms of an embedded bitstream's version and bitstream records.
    static void write_ruroze_bitstream_version(const PGM_RUROZE_BITSTEAM_VERSION& record,
                                               std::vector<unsigned char>& bytes);
    static void write_ruroze_bitstream(const PGM_RUROZE_BITSTEAM& record, std::vector<unsigned char>& bytes);
    // Their reads replace every field; the blocks of a bitstream record point into blocks, which
    // holds their bytes. Bytes that are no such record are an internal error.
    static void read_ruroze_bitstream_version(PGM_RUROZE_BITSTEAM_VERSION& record, const unsigned char* data,
                                              uint32_t size);
    static void read_ruroze_bitstream(PGM_RUROZE_BITSTEAM& record, std::vector<std::string>& blocks,
                                      const unsigned char* data, uint32_t size);
};
