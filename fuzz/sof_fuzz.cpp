// Designs: the SOF container, the reader over its packets, and the embedded records it may carry.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/records.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"
#include "pgm/ruroze/sof/sof_container.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

using ruroze_fuzz::PACKET;
using ruroze_fuzz::reseal_container;

uint32_t le(const uint8_t* at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint32_t(at[i]) << (8 * i);
    return value;
}

// The packets before the terminator; false when the bytes are no whole container.
bool split(const uint8_t* data, size_t size, std::vector<PACKET>& packets) {
    size_t at = sof_container::HEADER_SIZE;
    while (at + sof_container::PACKET_HEADER <= size) {
        const auto tag = uint16_t(le(data + at, sof_container::TAG_SIZE));
        const uint32_t length = le(data + at + sof_container::TAG_SIZE, 4);
        at += sof_container::PACKET_HEADER;
        if (length > size - at) return false;
        if (tag == sof_container::TERMINATOR) return !packets.empty();
        packets.push_back({tag, ruroze_fuzz::BYTES(data + at, data + at + length)});
        at += length;
    }
    return false;
}

// Most mutants change the data of one packet and keep the container whole, so that the readers of
// the packets see them; the rest change any byte, the container's own fields included.
size_t mutate_design(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    std::vector<PACKET> packets;
    if (seed % 8 == 0 || size < sof_container::HEADER_SIZE || !split(data, size, packets)) {
        size = LLVMFuzzerMutate(data, size, max_size);
        reseal_container(data, size);
        return size;
    }
    PACKET& packet = packets[(seed / 8) % packets.size()];
    const size_t room = max_size - size + packet.data.size();
    const size_t length = packet.data.size();
    packet.data.resize(std::max<size_t>(std::min(room, 2 * length + 64), 1));
    packet.data.resize(LLVMFuzzerMutate(packet.data.data(), std::min(length, packet.data.size()), packet.data.size()));
    // A mutant gets a fresh CRC, or the reader would refuse it at once.
    const ruroze_fuzz::BYTES out = ruroze_fuzz::design_container(data, packets);
    if (out.size() > max_size) return size;
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

void read_design(const std::string& path) {
    RUROZE_SOF_DEVICE_INFO info;
    std::vector<RUROZE_MSG> msgs;
    ruroze_fuzz::HANDED_RECORDS full, io;
    void* reader =
        RUROZE_MGR::get_sof_reader_ptr(path, "", &info, false, false, true, full.list, io.list, msgs, nullptr);
    if (reader == nullptr) return;
    ruroze_fuzz::attempt([&] {
        (void)RUROZE_MGR::get_core_string(reader);
        unsigned int size = 0;
        delete[] RUROZE_MGR::get_sld_data(reader, size);
    });
    RUROZE_MGR::delete_sof_reader_ptr(reader);
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    return mutate_design(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ruroze_fuzz::start();
    const std::string path = ruroze_fuzz::scratch_file("design.sof", data, size);
    ruroze_fuzz::attempt([&] { read_design(path); });
    ruroze_fuzz::attempt([&] {
        unsigned short terminator = 0;
        std::string creator, comment;
        RUROZE_MGR::read_legacy_pgm_file(path, &terminator, &creator, &comment);
    });
    ruroze_fuzz::attempt([&] { (void)RUROZE_MGR::check_sof_integrity(path); });
    // The same bytes read as an embedded record list.
    ruroze_fuzz::attempt([&] {
        ruroze_fuzz::HANDED_RECORDS records;
        ruroze_fuzz::BYTES copy(data, data + size);
        RUROZE_MGR::get_embedded_rbf_from_data(copy.data(), unsigned(copy.size()), records.list);
    });
    return 0;
}
