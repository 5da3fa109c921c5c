#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/fio/fio_file_system.h"
#include "host/pof/pof.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/writer/editing.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"

namespace {

// The SOF section that a PMSF section becomes, empty when none: "cram" over "eram" over "hipi".
std::string sof_section_of(const RUROZE_PMSF_SOF_INFO& sof, const std::string& pmsf_name) {
    if (!sof.cram.empty() && sof.cram == pmsf_name) return "cram";
    if (!sof.eram.empty() && sof.eram == pmsf_name) return "eram";
    if (!sof.cram_hipi.empty() && sof.cram_hipi == pmsf_name) return "hipi";
    return {};
}

}  // namespace

RUROZE_SOF_WRITER::RUROZE_SOF_WRITER(const std::string& input, const std::vector<RUROZE_PMSF_SOF_INFO>& sofs,
                                     const std::string& fallback_pcf)
    : RUROZE_SOF_WRITER("", "", "", "", false) {
    RUROZE_CHECK(sofs.size(), "sofs.size()");
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(input), "FIO_FILE_SYSTEM::exists(input.c_str())");
    RUROZE_SOF_DEVICE_INFO info;
    const std::unique_ptr<POF_ISECTORS> pmsf_sectors(
        sof_editing::open_design(input, info, fallback_pcf, "pmsf_sectors != NULL && info.basic_info.support_ruroze"));
    m_device_name = info.metadata_info.device_name;
    RUROZE_CHECK(m_device_name.size(), "m_device_name.size()");
    m_device_npcf = info.basic_info.device_pcf;
    RUROZE_CHECK(m_device_npcf.size(), "m_device_npcf.size()");
    m_family_npcf = info.basic_info.family_pcf;
    RUROZE_CHECK(m_family_npcf.size(), "m_family_npcf.size()");

    // Each SOF is written before the next is begun, so that a later failure keeps it.
    for (const RUROZE_PMSF_SOF_INFO& sof : sofs) {
        m_output_file = sof.sof;
        start_output_design(false, fallback_pcf);
        print_pmsf_sof_info(sof);
        bool found = false;
        sof_editing::for_each_core_section(*pmsf_sectors, [&](uint32_t x, uint32_t y, const std::string& name,
                                                              const unsigned char* data, uint32_t size) {
            RUROZE_CHECK(data != nullptr, "data != NULL");
            const std::string sof_name = sof_section_of(sof, name);
            if (sof_name.empty()) return;
            sof_editing::print_detail(2, "Write %s from %s (x%d y%d)", sof_name.c_str(), name.c_str(), x, y);
            uint32_t sof_data_size = 0;
            unsigned char* sof_data = get_sector_block_data(sof_editing::CORE, sof_name, x, y, sof_data_size);
            RUROZE_CHECK(sof_data != nullptr, "sof_data != NULL");
            RUROZE_CHECK(size == sof_data_size, "data_size == sof_data_size");
            std::memcpy(sof_data, data, size);
            found = true;
        });
        RUROZE_CHECK(found, "found");
        output_sof_file(false, true);
    }
}
