// What the two PMSF jobs share: the output design they start from and the lines that name each SOF.

#include <string>

#include "host/fio/fio_file_system.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/writer/editing.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"

void RUROZE_SOF_WRITER::start_output_design(bool pmsf, const std::string& fallback_pcf) {
    const char* kind = pmsf ? "PMSF" : "SOF";
    if (!FIO_FILE_SYSTEM::exists(m_output_file)) {
        print_external_info(nullptr, 0, 0, "Initial %s from empty meta file", kind);
        // The template loaded for the first output serves every later one of the same device.
        if (m_sof_protobuf == nullptr) initialize_sof_meta_file(pmsf);
        RUROZE_CHECK(m_sof_protobuf != nullptr, "m_sof_protobuf != NULL");
        initialize_sof();
        RUROZE_CHECK(m_sectors != nullptr, "m_sectors != NULL");
        return;
    }
    print_external_info(nullptr, 0, 0, "Initial %s from file: %s", kind, m_output_file.c_str());
    const char* info_name = pmsf ? "pmsf_info" : "sof_info";
    const std::string refusal = "m_sectors != NULL && " + std::string(info_name) + ".basic_info.support_ruroze";
    RUROZE_SOF_DEVICE_INFO info;
    m_sectors = sof_editing::open_design(m_output_file, info, fallback_pcf, refusal.c_str());
    RUROZE_CHECKF(m_device_name == info.metadata_info.device_name, "m_device_name == %s.metadata_info.device_name",
                  info_name);
    RUROZE_CHECKF(m_device_npcf == info.basic_info.device_pcf, "m_device_npcf == %s.basic_info.device_pcf", info_name);
    RUROZE_CHECKF(m_family_npcf == info.basic_info.family_pcf, "m_family_npcf == %s.basic_info.family_pcf", info_name);
}

void RUROZE_SOF_WRITER::print_pmsf_sof_info(const RUROZE_PMSF_SOF_INFO& sof) {
    print_external_info(nullptr, 0, 0, "SOF: %s", sof.sof.c_str());
    print_external_info(nullptr, 0, 1, "CRAM: %s", sof.cram.c_str());
    print_external_info(nullptr, 0, 1, "ERAM: %s", sof.eram.c_str());
    print_external_info(nullptr, 0, 1, "CRAM_HIPI: %s", sof.cram_hipi.c_str());
}
