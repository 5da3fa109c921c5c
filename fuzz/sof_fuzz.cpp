// Designs: the SOF container, the reader over its packets, and the embedded records it may carry.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/records.h"
#include "host/common/digest.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"
#include "pgm/ruroze/sof/sof_container.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// The container ends in the CRC of everything before it; a mutant gets a fresh one, or the reader
// would refuse it at once.
void reseal_container(uint8_t* data, size_t size) {
    const size_t least = sof_container::HEADER_SIZE + sof_container::PACKET_HEADER + sof_container::CRC_SIZE;
    if (size < least) return;
    const size_t covered = size - sof_container::CRC_SIZE;
    const uint16_t crc = PGM_COMMON::calculate_sof_crc16(data, uint32_t(covered), sof_container::CRC_START, true);
    data[covered] = uint8_t(crc & 0xFF);
    data[covered + 1] = uint8_t(crc >> 8);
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

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int) {
    size = LLVMFuzzerMutate(data, size, max_size);
    reseal_container(data, size);
    return size;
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
