/*
 * Sets up the process for fuzzing and turns raw bytes into files and design containers. The first
 * call of start silences messages, points the settings at the programmer folder and creates the
 * scratch folder; later calls do nothing. Inputs are then written below that folder under names
 * chosen by the caller. Containers are built packet by packet and sealed last, because the CRC
 * covers everything before it.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/common/digest.h"
#include "host/device/npcf.h"
#include "host/msg/pgm_common_msg.h"
#include "host/settings/host_settings.h"
#include "pgm/ruroze/sof/sof_container.h"

namespace ruroze_fuzz {

namespace {

std::filesystem::path make_scratch_folder() {
    // The process id keeps fuzzers running in parallel out of each other's files.
    auto path = std::filesystem::temp_directory_path() / ("ruroze_fuzz." + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
}

// Declared ahead because scratch_folder registers it and it calls scratch_folder in turn.
void remove_scratch_folder();

// Removed at exit; a crash leaves it for the post-mortem. The handler is registered once the path is
// made, so that it runs before the path is destroyed: exit undoes the two in the reverse order.
const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = make_scratch_folder();
    static const bool removed_at_exit = std::atexit(remove_scratch_folder) == 0;
    (void)removed_at_exit;
    return folder;
}

void remove_scratch_folder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing; an exception leaving an
    // exit handler would terminate the process.
    std::filesystem::remove_all(scratch_folder(), ignored);
}

void put_le(BYTES& out, uint32_t value, size_t width) {
    // Low byte first: 0x0102 with width 2 gives 02 01. The width must not exceed 4, the size of
    // value.
    for (size_t i = 0; i < width; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

void reseal_container(uint8_t* data, size_t size) {
    const size_t least = sof_container::HEADER_SIZE + sof_container::PACKET_HEADER + sof_container::CRC_SIZE;
    // Too short for a header and a terminator, so the bytes stay as they are.
    if (size < least) return;
    const size_t covered = size - sof_container::CRC_SIZE;
    const uint16_t crc = PGM_COMMON::calculate_sof_crc16(data, uint32_t(covered), sof_container::CRC_START, true);
    data[covered] = uint8_t(crc & 0xFF);
    data[covered + 1] = uint8_t(crc >> 8);
}

BYTES design_container(const uint8_t* header, const std::vector<PACKET>& packets) {
    BYTES out(header, header + sof_container::COUNT_OFFSET);
    // The terminator counts as a packet: two packets give a count of 3.
    put_le(out, uint32_t(packets.size() + 1), 4);
    for (const PACKET& packet : packets) {
        put_le(out, packet.tag, sof_container::TAG_SIZE);
        put_le(out, uint32_t(packet.data.size()), 4);
        out.insert(out.end(), packet.data.begin(), packet.data.end());
    }
    put_le(out, sof_container::TERMINATOR, sof_container::TAG_SIZE);
    put_le(out, sof_container::CRC_SIZE, 4);
    // Makes room for the CRC, which reseal_container then fills in over the finished bytes.
    out.resize(out.size() + sof_container::CRC_SIZE);
    reseal_container(out.data(), out.size());
    return out;
}

void start() {
    static const bool started = [] {
        PGM_COMMON_MSG::set_sink([](int, unsigned int, const std::string&) {});
        const char* folder = std::getenv("RUROZE_PROGRAMMER_DIR");
        const std::string programmer = folder != nullptr ? folder : RUROZE_PROGRAMMER_DIR;
        NPCF_DATA_SERVER::set_programmer_folder(programmer);
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, programmer + "/");
        // Key files are opened with a short key derivation, or an input would take seconds.
        HOST_SETTINGS::set("ini", "ruroze_pbkdf2_iteration_count", std::to_string(KEY_ITERATIONS));
        (void)scratch_folder();
        return true;
    }();
    (void)started;
}

std::string scratch_path(const std::string& name) {
    return (scratch_folder() / name).string();
}

std::string scratch_file(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = scratch_path(name);
    // Each write under the same name replaces the previous input. The stream closes on return, so
    // the bytes are flushed before the caller uses the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

}  // namespace ruroze_fuzz
