#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pgm/ruroze/ruroze.h"

class POF_IO_FACTORY;
class POF_ISECTORS;
class POF_TEMPLATE;
struct PGM_RUROZE_BOOTLOADER;
struct RUROZE_SOF_DEVICE_INFO;

// The record list of an embedded bitstream: per record a 16-bit type, a 32-bit size and the data.
namespace embedded_records {
constexpr uint32_t TYPE_SIZE = 2;
constexpr uint32_t HEADER_SIZE = 6;
constexpr uint32_t FORMAT_VERSION = 1;
}  // namespace embedded_records

// Writes design files. Each job is one constructor: it runs whole inside it, and the writer is
// destroyed right after.
class RUROZE_SOF_WRITER {
public:
    // Copies input_file to output_file with the bitstream records (and, when io_data is not empty,
    // the peripheral ones) and a version record in packets 61 and 60.
    RUROZE_SOF_WRITER(const std::string& input_file, const std::string& output_file,
                      const std::vector<RUROZE_DATA>* full_data, const std::vector<RUROZE_DATA>* io_data,
                      const RUROZE_SOF_DEVICE_INFO* info);
    // Copies input_file to output_file with the boot-loader list in packet 62; an empty list removes it.
    RUROZE_SOF_WRITER(const std::string& input_file, const std::string& output_file,
                      const std::vector<PGM_RUROZE_BOOTLOADER*>& bootloaders);
    RUROZE_SOF_WRITER(const RUROZE_SOF_WRITER&) = delete;
    RUROZE_SOF_WRITER& operator=(const RUROZE_SOF_WRITER&) = delete;
    ~RUROZE_SOF_WRITER();

    // The record list of data in a new, registered array of `size` bytes; the caller owns it.
    static uint8_t* get_bitstream_vsection(const std::vector<RUROZE_DATA>* data, uint32_t& size);

private:
    std::string m_device_name;
    std::string m_device_npcf;
    std::string m_family_npcf;
    std::string m_output_file;
    bool m_swizzle_data = false;
    POF_IO_FACTORY* m_io_factory = nullptr;
    POF_TEMPLATE* m_sof_protobuf = nullptr;
    POF_ISECTORS* m_sectors = nullptr;
};
