// Firmware images, CMF sections and certificates: the analyser and the annotated dump.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/reseal.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/frame/bytes.h"

namespace {

// The dump reads a file and knows its kind by the extension.
const char* extension_of(const uint8_t* data, size_t size) {
    // This must come before get_dword, as a shorter input cannot supply the four bytes of a magic.
    if (size < 4) return ".fw";
    if (get_dword(data) == section_magic::CMF) return ".cmf";
    // The descriptor magic alone does not make a certificate: an input with that magic and any
    // other size is dumped as .fw.
    if (get_dword(data) == section_magic::DESCRIPTOR && size == certificate::SIZE) return ".cert";
    return ".fw";
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    return ruroze_fuzz::mutate_bitstream(data, size, max_size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ruroze_fuzz::start();
    // The in-memory analysers ignore the magic: each input goes through all three under both
    // families, which makes six attempts before the dump.
    for (const char* family : {"tolven", "riverstone"}) {
        ruroze_fuzz::attempt([&] {
            std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
            // The guard goes out of scope before blocks does, whether analyze_firmware returns or
            // throws.
            RUROZE_BLOCK_LIST_GUARD guard(blocks);
            RUROZE_FIRMWARE_MFEST_INFO info;
            RUROZE_BITSTREAM_ANALYZER::analyze_firmware(data, unsigned(size), family, blocks, info, false, true);
        });
        ruroze_fuzz::attempt([&] {
            RUROZE_CMF_INFO info;
            RUROZE_BITSTREAM_ANALYZER::analyze_cmf(data, unsigned(size), family, info, true);
        });
        ruroze_fuzz::attempt([&] {
            RUROZE_CERT_INFO info;
            RUROZE_BITSTREAM_ANALYZER::analyze_cert(data, unsigned(size), family, info, true);
        });
    }
    // The extension follows from the content, so a mutation that changes the first four bytes can
    // move the input to another kind of dump.
    const std::string path = ruroze_fuzz::scratch_file(std::string("image") + extension_of(data, size), data, size);
    ruroze_fuzz::attempt([&] {
        RUROZE_BITSTREAM_ANALYZER::analyze_file(path, ruroze_fuzz::scratch_path("image.dat"), "tolven", 1, false, true,
                                                0);
    });
    return 0;
}
