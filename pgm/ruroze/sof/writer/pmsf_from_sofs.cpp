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

// The first design names the device; every later one must name the same.
void adopt(std::string& field, const std::string& value, const char* mismatch, const char* empty) {
    RUROZE_CHECK(field.empty() || field == value, mismatch);
    field = value;
    RUROZE_CHECK(!field.empty(), empty);
}

// The PMSF section that receives a SOF section, empty when none does.
const std::string& target_of(const RUROZE_PMSF_SOF_INFO& sof, const std::string& name) {
    static const std::string none;
    if (name == "cram") return sof.cram;
    if (name == "eram") return sof.eram;
    if (name == "hipi") return sof.cram_hipi;
    return none;
}

}  // namespace

RUROZE_SOF_WRITER::RUROZE_SOF_WRITER(const std::vector<RUROZE_PMSF_SOF_INFO>& sofs, std::string output,
                                     const std::string& fallback_pcf)
    : RUROZE_SOF_WRITER("", "", "", std::move(output), false) {
    RUROZE_CHECK(sofs.size(), "sofs.size()");
    for (const RUROZE_PMSF_SOF_INFO& sof : sofs) {
        RUROZE_CHECK(FIO_FILE_SYSTEM::exists(sof.sof), "FIO_FILE_SYSTEM::exists(sof.sof.c_str())");
        RUROZE_SOF_DEVICE_INFO info;
        const std::unique_ptr<POF_ISECTORS> sectors(
            sof_editing::open_design(sof.sof, info, fallback_pcf, "sectors != NULL && info.basic_info.support_ruroze"));
        adopt(m_device_name, info.metadata_info.device_name,
              "m_device_name == \"\" || m_device_name == info.metadata_info.device_name", "m_device_name.size()");
        adopt(m_device_npcf, info.basic_info.device_pcf,
              "m_device_npcf == \"\" || m_device_npcf == info.basic_info.device_pcf", "m_device_npcf.size()");
        adopt(m_family_npcf, info.basic_info.family_pcf,
              "m_family_npcf == \"\" || m_family_npcf == info.basic_info.family_pcf", "m_family_npcf.size()");
        // An existing PMSF is extended; otherwise one is made from the family's template.
        if (m_sectors == nullptr) start_output_design(true, fallback_pcf);
        print_pmsf_sof_info(sof);
        sof_editing::for_each_core_section(
            *sectors, [&](uint32_t x, uint32_t y, const std::string& name, const unsigned char* data, uint32_t size) {
                if (name != "cram" && name != "eram" && name != "hipi") return;
                RUROZE_CHECK(data != nullptr, "data != NULL");
                const std::string& target = target_of(sof, name);
                if (target.empty()) return;
                sof_editing::print_detail(2, "Write %s (x%d y%d)", target.c_str(), x, y);
                uint32_t pmsf_data_size = 0;
                unsigned char* pmsf_data = get_sector_block_data(sof_editing::CORE, target, x, y, pmsf_data_size);
                RUROZE_CHECK(pmsf_data != nullptr, "pmsf_data != NULL");
                RUROZE_CHECK(size == pmsf_data_size, "data_size == pmsf_data_size");
                std::memcpy(pmsf_data, data, size);
            });
    }
    output_sof_file(false, true);
}
