#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/fbgen/fbgen_generator.h"

// The blocks of a hex firmware group: the firmware area of a kind of node's processors, read from a
// hex object file, and the parameter block of each side from which those nodes are reached. Their
// records go into the group's streams in the order in which the group lists them.
class HOST_EXPORT FBGEN_FIRMWARE_PART : public FBGEN_PLAIN_BLOCK {
public:
    FBGEN_FIRMWARE_PART(FBGEN_GENERATOR* top, std::string name) : FBGEN_PLAIN_BLOCK(top, std::move(name)), m_top(top) {}
    // The bytes that the block adds to the stream of a side, made from the generator's parameters.
    virtual std::vector<unsigned char> firmware_record(uint32_t side) = 0;

protected:
    FBGEN_GENERATOR* m_top;
};

// "CNT_FW" and "SALTO_CAL": the firmware area of kx_fw_size bytes, zero where the file has no byte.
class HOST_EXPORT FBGEN_FIRMWARE_BLOCK : public FBGEN_FIRMWARE_PART {
public:
    using FBGEN_FIRMWARE_PART::FBGEN_FIRMWARE_PART;
    void set_block_file(uint32_t kind, const std::string& path) override;
    std::vector<unsigned char> firmware_record(uint32_t side) override;

private:
    std::string m_path;
};

// "FW_PARAMS_WEST" and "FW_PARAMS_EAST": what the node's loader is told of the firmware.
class HOST_EXPORT FBGEN_FIRMWARE_PARAMS_BLOCK : public FBGEN_FIRMWARE_PART {
public:
    using FBGEN_FIRMWARE_PART::FBGEN_FIRMWARE_PART;
    std::vector<unsigned char> firmware_record(uint32_t side) override;
};

// The firmware block of that name, made on first use; null for any other name.
FBGEN_FIRMWARE_PART* fbgen_make_firmware_block(FBGEN_GENERATOR* top, const std::string& name);
