// Bitstreams: the analyser, the integrity check, the annotated dump and decryption of RBF images.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/records.h"
#include "fuzz/reseal.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"
#include "pgm/ruroze/security/bitstream_encryption.h"

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    return ruroze_fuzz::mutate_bitstream(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ruroze_fuzz::start();
    // One scratch file serves the file readings below; the decryption at the end works on the
    // bytes in memory instead.
    const std::string path = ruroze_fuzz::scratch_file("image.rbf", data, size);
    // Each reading has its own attempt, so a HOST_INTERNAL_ERROR in one does not keep the next
    // from running.
    ruroze_fuzz::attempt([&] {
        ruroze_fuzz::HANDED_RECORDS records;
        RUROZE_BITSTREAM_INFO info;
        (void)RUROZE_MGR::analyze_bitstream(path, records.list, info);
    });
    ruroze_fuzz::attempt([&] { (void)RUROZE_MGR::get_rbf_opn_info(path); });
    ruroze_fuzz::attempt([&] { (void)RUROZE_MGR::check_bitstream_integrity(path, 0); });
    // The same file again with 3 in place of 0 as the last argument.
    ruroze_fuzz::attempt([&] { (void)RUROZE_MGR::check_bitstream_integrity(path, 3); });
    ruroze_fuzz::attempt([&] {
        RUROZE_BITSTREAM_ANALYZER::analyze_file(path, ruroze_fuzz::scratch_path("image.dat"), "tolven", 1, false, true,
                                                0);
    });
    // A key that stands in the clear is all that decryption needs.
    ruroze_fuzz::attempt([&] {
        // The job takes a writable pointer, while libFuzzer requires its input to stay unchanged,
        // hence the copy.
        ruroze_fuzz::BYTES copy(data, data + size);
        std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
        // Declared after blocks, so it is destroyed before them, also when the constructor below
        // throws.
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
        RUROZE_BITSTREAM_ENCRYPTION job(copy.data(), uint32_t(copy.size()), blocks, "tolven", "", 0, 0, 1, 0, 2,
                                        nullptr);
    });
    return 0;
}
