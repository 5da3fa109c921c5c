#include "pgm/ruroze/assembler/hps_reader.h"

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

RUROZE_SOF_READER& reader_with_hps(void* reader) {
    RUROZE_CHECK(reader != nullptr, "Cannot locate PGMIO SOF Reader");
    auto& sof = *static_cast<RUROZE_SOF_READER*>(reader);
    const bool hps_present =
        sof.get_device_info()->feature_info.bool_map.get_value("hps_present", nullptr, true, false);
    RUROZE_CHECK(hps_present, "SOF does not have HPS");
    return sof;
}

}  // namespace

const std::vector<PGM_RUROZE_BOOTLOADER*>* ruroze_reader_bootloaders(void* reader) {
    const std::vector<PGM_RUROZE_BOOTLOADER*>* bootloaders = reader_with_hps(reader).get_bootloader();
    RUROZE_CHECK(!bootloaders->empty(), "SOF does not have bootloader data");
    return bootloaders;
}

const unsigned char* ruroze_reader_handoff(void* reader, unsigned int& size) {
    const RUROZE_SOF_READER& sof = reader_with_hps(reader);
    const unsigned char* data = sof.get_hps_handoff_data(size);
    RUROZE_CHECK(size != 0, "SOF does not have any handoff data size");
    RUROZE_CHECK(data != nullptr, "SOF does not have any handoff data");
    return data;
}
