#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/pof/pof.h"

// Designs of the sample devices for tests, the example and benchmarks, made through the host's
// object-file library. Every present sector of the device gets its sections, zero but for a few
// bytes: its index in the first four bytes, so that no two sectors are alike, and about one byte in
// `sparsity` drawn from the seed. The options are valid and complete enough for an IO section: 17 SDM
// pins (a quad flash and the done signal), one entry per tile place (state 0, compatibility 0), the
// clocks, and every power-management setting, without VID.
namespace ruroze_samples {

struct DESIGN_REQUEST {
    std::string device;  // sample device PCF, e.g. "kx5"
    std::string part;    // the design's device name; empty: the device's first part
    uint32_t seed = 1;
    uint32_t sparsity = 64;
    // An HPS design: HPS options, a hand-off binary and a boot-loader packet.
    bool hps = false;
    // With hps: the width in bits of the HPS's memory interface (16, 24, 32, 40, 64 or 72), 0 for none.
    uint32_t hps_ddr_bits = 0;
    // Options that ask for encryption with the device's first key and a new key every 32 blocks.
    bool encryption = false;
    // A design whose core can be loaded apart from its periphery (configuration via protocol).
    bool cvp = false;
    // General-purpose outputs that the first core sector drives after user mode: two outputs with a
    // timing sequence and one left out.
    bool gpo = false;
    // Every option that reaches the main descriptor set away from its default: configuration scheme 3,
    // error detection with scrubbing and fault injection, three remote-update retries, the eight fuse
    // settings, every anti-tamper field, scrambling ratio 8, cancellation permit 5, the IO digest and,
    // with hps, the HPS IO digest, the DAP split on HPS pins, HPS JTAG mode 1 and no cold reset.
    bool every_option = false;
    // No OPTIONS section at all, as in a design whose options were lost: the others stay.
    bool no_options = false;
};

// The design, read from the sample device files in samples_dir. Throws std::runtime_error for an
// unknown device.
std::unique_ptr<POF_SECTORS> build_sample_design(const std::string& samples_dir, const DESIGN_REQUEST& request);

// The family PCF of a sample device. Throws std::runtime_error for an unknown device.
std::string sample_device_family(const std::string& samples_dir, const std::string& device);

// A partial-reconfiguration design of the request's device, to be written as a PMSF. It is its own
// mask: every sector of the base design is present, and every core sector has an ERAM record, one
// zero block where it has no embedded RAM (the mask needs a record of each kind for every routed
// sector). Its only non-zero bits are those of its region, drawn from the request's seed. The
// region is every second core sector with configuration RAM, in the design's order, starting with the
// first: in each, the CRAM frames of PR_CRAM_FRAMES and, where the sector has embedded RAM, the ERAM
// blocks of block row PR_ERAM_BLOCK_ROW. Every frame and block of the region has a set bit.
struct FRAME_RANGE {
    uint32_t first, last;  // inclusive
};
inline constexpr FRAME_RANGE PR_CRAM_FRAMES[] = {{8, 23}, {100, 131}};
// ERAM goes in blocks of 512 rows by 40 bits; the first family leaves block row 0 out of PR.
inline constexpr uint32_t PR_ERAM_BLOCK_ROW = 1;
inline constexpr uint32_t ERAM_BLOCK_ROWS = 512;
inline constexpr uint32_t ERAM_BLOCK_BITS = 40;

struct SECTOR_PLACE {
    uint32_t x, y;
};

// The design; region, when given, receives the region's sectors.
std::unique_ptr<POF_SECTORS> build_sample_pr_design(const std::string& samples_dir, const DESIGN_REQUEST& request,
                                                    std::vector<SECTOR_PLACE>* region = nullptr);

// Writes the design to path, whose extension sets its type; the object-file library's error text,
// empty on success.
std::string write_sample_design(POF_SECTORS& design, const std::string& path);

}  // namespace ruroze_samples
