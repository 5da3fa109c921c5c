#include <memory>

#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/writeback.h"

namespace {
// Writeback data belong to the core sectors, named like the records of a compiled design.
const std::string CORE = "core";
}  // namespace

const std::map<std::string, std::vector<std::string>> RUROZE_WRITEBACK_SOF_DATA_LIST = {
    {"cram", {"cram", "cram_clear", "region_mask_lutram"}},
    {"eram", {"eram", "region_mask_eram"}},
    {"regscan", {"regscan"}},
};

RUROZE_WRITEBACK_SOF::~RUROZE_WRITEBACK_SOF() {
    ruroze_release_sof_datas(datas);
}

void RUROZE_WRITEBACK_SOF::read(const std::string& device_pcf, const std::string& writeback_file,
                                PGM_DEV_INFO* device_info) {
    const RUROZE_WRITEBACK_MGR writeback(device_pcf, writeback_file, device_info);
    const std::string family_pcf = RUROZE_COMMON_DEV::get_pcf_family_pcf(device_pcf, true);
    RUROZE_DATABASE database(family_pcf, device_pcf, "sector");
    part_name = writeback.get_part_name();
    for (const auto& [kind, buffers] : RUROZE_WRITEBACK_SOF_DATA_LIST)
        for (const auto& buffer : buffers)
            for (uint32_t x = 0; x < writeback.get_sector_x_count(); ++x)
                for (uint32_t y = 0; y < writeback.get_sector_y_count(); ++y) {
                    uint32_t size = 0, sector_type = 0, columns = 0, rows = 0;
                    // Untracked, since the record adopts the copy instead of copying it again.
                    uint8_t* data = writeback.get_sector_data(buffer, x, y, size, sector_type, columns, rows, true);
                    if (data == nullptr && size == 0) continue;
                    RUROZE_BUFFER bytes = RUROZE_BUFFER::adopt(data, size);
                    RUROZE_CHECK(data != nullptr && size != 0, "data == NULL && size == 0");
                    auto record = std::make_unique<RUROZE_SOF_DATA>();
                    record->cnt_name = CORE;
                    record->data_name = buffer;
                    record->full_name = RUROZE_DATABASE::get_sof_data_fullname(CORE, kind, x, y);
                    record->salto_type = database.get_sector_type_name("", sector_type);
                    record->x = x;
                    record->y = y;
                    record->col = columns;
                    record->row = rows;
                    record->size = size;
                    record->data = std::move(bytes);
                    ruroze_track_object(record.get());
                    datas.push_back(record.release());
                }
}
