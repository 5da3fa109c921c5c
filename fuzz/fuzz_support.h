#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/msg/msg_internal_error.h"
#include "pgm/ruroze/frame/settings.h"

// What every fuzz target shares: a quiet library on the sample programmer folder, a scratch folder of
// the process for inputs that the library reads as files, and the rule that an input ends in a result
// or in the library's own error.
namespace ruroze_fuzz {

using BYTES = std::vector<unsigned char>;

// The password and key derivation of the key files that seed the fuzzer.
constexpr const char* KEY_PASSWORD = "fuzz-password";
constexpr uint32_t KEY_ITERATIONS = 1000;

// Once per process: messages go nowhere, the programmer folder is the sample one.
void start();

// A file of the process's scratch folder holding the bytes; the name keeps its extension, which the
// readers look at.
std::string scratch_file(const std::string& name, const uint8_t* data, size_t size);
std::string scratch_path(const std::string& name);

// One packet of a design's container.
struct PACKET {
    uint16_t tag;
    BYTES data;
};

// The terminator's CRC made anew over every byte before it, as a writer of the bytes would have.
void reseal_container(uint8_t* data, size_t size);
// A design's container: the type and version of header (its first 8 bytes), then the packets, their
// count, the terminator and its CRC.
BYTES design_container(const uint8_t* header, const std::vector<PACKET>& packets);

// Runs one reading of an input. The library's own error is a result; anything else escapes to the
// fuzzer. The settings start afresh for the next input, as they do for the next call of a host.
template <class CALL>
void attempt(CALL&& call) {
    try {
        call();
    } catch (const HOST_INTERNAL_ERROR&) {
    }
    RUROZE_SETTING_MGR::delete_mgr();
}

}  // namespace ruroze_fuzz
