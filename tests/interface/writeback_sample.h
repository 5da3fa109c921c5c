#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/device/npcf.h"
#include "host/device/pgm_dev_info.h"
#include "pgm/h/ruroze_writeback.pb.h"
#include "pgm/ruroze/sof/writeback.h"

namespace ruroze_test {

// A FULL device of each family for ASIC writeback. On tolven the first ERAM block row is not written
// back, so its block sits beyond it; riverstone's sits in it, which only its own family's analysis keeps.
struct WRITEBACK_SAMPLE {
    const char* family;
    const char* device_pcf;
    const char* part;
    bool first_block_row;
    unsigned int jtag_id, jtag_mask;
};
inline constexpr WRITEBACK_SAMPLE WRITEBACK_TOLVEN{"tolven", "kx1", "TV1X020A", false, 0x034110DD, 0x1FFFFFFF};
inline constexpr WRITEBACK_SAMPLE WRITEBACK_RIVERSTONE{"riverstone", "rq6", "RS6Q080A", true, 0x039610DD, 0x3FFFFFFF};

inline uint32_t writeback_location_of(uint32_t key, uint32_t index, uint32_t selector = 0) {
    return (selector << 24) | (index << 8) | key;
}

// A message that writes one M20K block, one LUTRAM word and two scan bits of one sector, read from the
// sample programmer folder's description of the device.
inline PB::WRITEBACK message_for(const WRITEBACK_SAMPLE& sample) {
    PGM_DEV_INFO device;
    NPCF_DATA_SERVER::read_pgm_device_info(device, sample.device_pcf);
    for (const auto& [key, sector] : device.sectors) {
        const auto blocks = device.m20k_places.find(sector.unique_id);
        const auto lutrams = device.lutram_places.find(sector.unique_id);
        const auto bits = device.regscan_bits.find(sector.unique_id);
        if (blocks == device.m20k_places.end() || lutrams == device.lutram_places.end() ||
            bits == device.regscan_bits.end() || lutrams->second.empty() || bits->second.size() < 2)
            continue;
        for (const auto& [block, place] : blocks->second) {
            const bool in_first_row = (place >> 48) < pgm_dev_rule::M20K_ROWS;
            if (in_first_row != sample.first_block_row) continue;
            PB::WRITEBACK wb;
            wb.set_part(sample.part);
            auto* m20k = wb.add_m20k();
            m20k->set_location(writeback_location_of(key, block));
            std::string content(writeback_location::M20K_BYTES, '\0');
            for (size_t i = 0; i < content.size(); ++i) content[i] = char(0x11 + i * 13);
            m20k->set_data(content);
            auto* lutram = wb.add_lutram();
            lutram->set_location(writeback_location_of(key, lutrams->second.begin()->first));
            lutram->set_data("\x5A\x5A\x5A\x5A");
            for (auto bit = bits->second.begin(); wb.regscan_size() < 2; ++bit) {
                auto* scan = wb.add_regscan();
                scan->set_location(writeback_location_of(key, bit->first));
                scan->set_value(true);
            }
            return wb;
        }
    }
    ADD_FAILURE() << "no sector of " << sample.device_pcf << " to write back";
    return {};
}

}  // namespace ruroze_test
