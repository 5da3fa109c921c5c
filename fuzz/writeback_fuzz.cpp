// Writeback messages, in their wire and text forms, placed on the sectors of a sample device.
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/device/npcf.h"
#include "host/device/pgm_dev_info.h"
#include "pgm/ruroze/sof/writeback.h"

namespace {

constexpr const char* PCF = "kx5";
const char* const KINDS[] = {"regscan", "cram", "cram_clear", "region_mask_lutram", "eram", "region_mask_eram"};

void place(const std::string& path, PGM_DEV_INFO* device) {
    const RUROZE_WRITEBACK_MGR mgr(PCF, path, device);
    for (const char* kind : KINDS)
        for (uint32_t x = 0; x < mgr.get_sector_x_count(); ++x)
            for (uint32_t y = 0; y < mgr.get_sector_y_count(); ++y) {
                uint32_t size = 0, type = 0, columns = 0, rows = 0;
                delete[] mgr.get_sector_data(kind, x, y, size, type, columns, rows, true);
            }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ruroze_fuzz::start();
    static PGM_DEV_INFO device = [] {
        PGM_DEV_INFO info;
        NPCF_DATA_SERVER::read_pgm_device_info(info, PCF);
        return info;
    }();
    for (const char* name : {"message.wbf", "message.wbftxt"}) {
        const std::string path = ruroze_fuzz::scratch_file(name, data, size);
        ruroze_fuzz::attempt([&] { place(path, &device); });
    }
    return 0;
}
