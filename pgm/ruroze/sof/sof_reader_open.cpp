#include <memory>

#include "host/common/pgm_common_string.h"
#include "host/device/npcf.h"
#include "host/fio/fio_file_system.h"
#include "host/pof/pof.h"
#include "host/pof/prsec.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_messages.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

constexpr const char* EXTENSIONS[] = {".sof", ".pmsf", ".dmsf"};
constexpr const char* PMSF = ".pmsf";
constexpr size_t PRPOF_HASH_SIZE = 32;
constexpr const char* INCOMPLETE = "incomplete";

void check_extension(const std::string& file) {
    const std::string extension = PGM_COMMON::get_extension(file);
    for (const char* known : EXTENSIONS)
        if (PGM_COMMON::compare_string(extension, known, false)) return;
    RUROZE_FAILF("Unsupported file extension \"%s\" in SOF Reader", extension.c_str());
}

// "1. first 2. second ..." of the legality check's messages, or the one message itself.
std::string legality_messages(PRSEC_FACTORY& factory) {
    const size_t count = factory.get_error_count();
    RUROZE_CHECK(count > 0, "PMSF legality check failed without any error information");
    if (count == 1) return factory.pop_error_message();
    std::string text;
    for (uint32_t i = 1; factory.get_error_count() > 0; ++i)
        text += std::to_string(i) + ". " + factory.pop_error_message() + " ";
    text.pop_back();
    return text;
}

}  // namespace

RUROZE_SOF_READER::RUROZE_SOF_READER(const std::string& sof_file, const std::string& device_pcf,
                                     const std::string& smsf_file, bool swizzle_data, bool unswizzle_data,
                                     uint32_t /*spare_count*/, bool print_info, RUROZE_SOF_ERROR_HANDLE error_handle,
                                     void* messages)
    : m_sof_input(sof_file), m_smsf_input(smsf_file) {
    RUROZE_CHECK((swizzle_data & unswizzle_data) == false, "(swizzle_data & unswizzle_data) == false");
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(m_sof_input), "FIO_FILE_SYSTEM::exists(m_sof_input.c_str())");
    check_extension(m_sof_input);
    open(device_pcf, swizzle_data, unswizzle_data, print_info, error_handle, messages);
}

RUROZE_SOF_READER::~RUROZE_SOF_READER() {
    delete_data();
}

bool RUROZE_SOF_READER::may_go_on(RUROZE_SOF_ERROR_HANDLE error_handle) const {
    return m_device_info.error_info.msg.empty() || error_handle == RUROZE_SOF_ERROR_HANDLE_CONTINUE;
}

void RUROZE_SOF_READER::open(const std::string& device_pcf, bool swizzle_data, bool unswizzle_data, bool print_info,
                             RUROZE_SOF_ERROR_HANDLE error_handle, void* messages) {
    sof_info(sof_nested_level(0), "Read %s ...", m_sof_input.c_str());
    std::unique_ptr<POF_ISECTORS> sectors(
        RUROZE_SOF_HELPER::read_sof_sectors(m_sof_input, m_device_info, device_pcf, error_handle, error_handle));
    m_device_from_layout = sectors != nullptr && sectors->get_device_name().empty();
    const RUROZE_SOF_ERROR_INFO& error = m_device_info.error_info;
    const bool supported = m_device_info.basic_info.support_ruroze;
    if (error.msg.empty()) RUROZE_CHECK(sectors != nullptr, "!m_device_info.error_info.msg.empty() || sectors != NULL");
    const bool read_on = error.msg.empty() ? supported : error_handle == RUROZE_SOF_ERROR_HANDLE_CONTINUE && supported;
    if (read_on && sectors != nullptr) {
        read_options_and_checks(sectors.get(), print_info, error_handle, messages);
        check_pr_options(error_handle);
        verify_pmsf(sectors.get(), error_handle);
        RUROZE_SOF_HELPER::get_sof_data(m_records.datas, sectors.get(), swizzle_data, unswizzle_data, print_info, true);
        // The sector set goes before the boot loaders are read, so that the data are held twice at most.
        sectors.reset();
        if (may_go_on(error_handle)) check_hps(error_handle);
    }
    sectors.reset();
    RUROZE_CHECKF(error.msg.empty() || error_handle != RUROZE_SOF_ERROR_HANDLE_FATAL, "File %s is %s - %s",
                  m_sof_input.c_str(), error.reason.c_str(), error.msg.c_str());
}

// The device's own information, the options and their checks.
void RUROZE_SOF_READER::read_options_and_checks(POF_ISECTORS* sectors, bool print_info,
                                                RUROZE_SOF_ERROR_HANDLE error_handle, void* messages) {
    RUROZE_SOF_METADATA_INFO& texts = m_device_info.metadata_info;
    RUROZE_COMMON_DEV::get_dev_part_info(texts.device_name, m_device_info.basic_info);
    sof_info(sof_nested_level(1), "Device: %s", texts.device_name.c_str());
    if (!RUROZE_SETTING_MGR::is_unit_test()) sof_info(sof_nested_level(1), "Creator: %s", texts.creator.c_str());
    sof_info(sof_nested_level(1), "Comment: %s", texts.comment.c_str());
    RUROZE_SOF_HELPER::get_device_info(sectors, m_device_info);
    PB::OPTIONS* options = nullptr;
    PB::OPTIONS* pr_options = nullptr;
    PB::HANDOFF_HPS* handoff = nullptr;
    // A host that takes problems back gets option bytes that do not parse as one of them.
    RUROZE_SOF_ERROR_INFO* problems =
        error_handle == RUROZE_SOF_ERROR_HANDLE_RETURN ? &m_device_info.error_info : nullptr;
    RUROZE_SOF_HELPER::get_sof_option_data_and_vdata(m_records.vdatas, &options, &pr_options, &handoff, sectors,
                                                     print_info, problems);
    m_option_data = RUROZE_TRACKED_OBJECT<PB::OPTIONS>::adopt_tracked(options);
    m_pr_option_data = RUROZE_TRACKED_OBJECT<PB::OPTIONS>::adopt_tracked(pr_options);
    m_hps_handoff_data = RUROZE_TRACKED_OBJECT<PB::HANDOFF_HPS>::adopt_tracked(handoff);
    if (!m_option_data || !may_go_on(error_handle)) return;
    overwrite_option_data(messages);
    RUROZE_SOF_HELPER::get_device_info(m_option_data.get(), m_device_info);
    if (!may_go_on(error_handle)) return;
    RUROZE_SOF_HELPER::check_sof_option_compatible(m_sof_input, m_device_info.basic_info.family_pcf,
                                                   m_option_data.get(), m_device_info.error_info);
}

void RUROZE_SOF_READER::check_pr_options(RUROZE_SOF_ERROR_HANDLE error_handle) {
    if (!m_pr_option_data || !may_go_on(error_handle)) return;
    const PB::OPTIONS& options = *m_pr_option_data;
    for (int prpof_id_count = 0; prpof_id_count < options.prpof_id_size(); ++prpof_id_count) {
        const PB::OPTIONS_PRPOF_ID& entry = options.prpof_id(prpof_id_count);
        if (!entry.has_id() || !entry.has_hash()) {
            RUROZE_SOF_HELPER::update_sof_error(
                m_device_info.error_info, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_NOT_SUPPORTED, INCOMPLETE,
                "PRPOF ID Option exist but information is missing at ID index #%d", prpof_id_count);
            continue;
        }
        RUROZE_CHECK(entry.hash().size() == PRPOF_HASH_SIZE,
                     "m_pr_option_data->prpof_id(prpof_id_count).hash().size() == 32");
    }
}

void RUROZE_SOF_READER::verify_pmsf(const POF_ISECTORS* sectors, RUROZE_SOF_ERROR_HANDLE error_handle) {
    if (!PGM_COMMON::compare_string(PGM_COMMON::get_extension(m_sof_input), PMSF, false)) return;
    if (!may_go_on(error_handle)) return;
    if (m_smsf_input.empty()) {
        const bool asked = m_pr_option_data && m_pr_option_data->has_device() &&
                           m_pr_option_data->device().pr_bitstream_verification();
        if (asked)
            RUROZE_SOF_HELPER::update_sof_error(
                m_device_info.error_info, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_PRSEC_ERROR, INCOMPLETE, "%s",
                "PR bitstream verification is enabled in PMSF but required SMSF file is missing");
        return;
    }
    PRSEC_FACTORY* factory = prsec_get_factory();
    if (factory->check_pmsf_legality(sectors, m_smsf_input)) return;
    const std::string text = legality_messages(*factory);
    RUROZE_SOF_HELPER::update_sof_error(m_device_info.error_info, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_PRSEC_ERROR,
                                        "invalid", "%s", text.c_str());
}

void RUROZE_SOF_READER::check_hps(RUROZE_SOF_ERROR_HANDLE /*error_handle*/) {
    check_handoff_data();
    bool found = false;
    if (!m_device_info.feature_info.bool_map.get_value("hps_present", &found, false, false)) return;
    if (m_hps_handoff_raw_data.empty() || m_hps_handoff_raw_data_size == 0) {
        RUROZE_SOF_HELPER::update_sof_error(m_device_info.error_info,
                                            PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_INCOMPLETE_HPS_HANDOFF, INCOMPLETE,
                                            "%s", "HPS is present but handoff information is missing");
        return;
    }
    read_bootloader(m_sof_input);
    if (m_records.bootloaders.empty())
        RUROZE_SOF_HELPER::update_sof_error(m_device_info.error_info,
                                            PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_INCOMPLETE_HPS_BOOTLOADER,
                                            INCOMPLETE, "%s", "HPS is present but bootloader information is missing");
}

void RUROZE_SOF_READER::read_bootloader(const std::string& file) {
    m_records.release_bootloaders();
    RUROZE_POF_DATA pof_data;
    RUROZE_SOF_HELPER::read_sof(file, pof_data, false);
    bool detected = false;
    for (const RUROZE_POF_PTAG_DATA* packet : pof_data.datas) {
        if (packet->ptag != sof_container::BOOTLOADER) continue;
        RUROZE_CHECK(!detected, "!detected");
        detected = true;
        NPCF_DATA_SERVER::read_ruroze_bootloader(m_records.bootloaders, packet->data.data(), packet->size);
    }
}

void RUROZE_SOF_READER::check_handoff_data() {
    RUROZE_CHECK(m_hps_handoff_raw_data_size == 0 && m_hps_handoff_raw_data.empty(),
                 "m_hps_handoff_raw_data_size == 0 && m_hps_handoff_raw_data == NULL");
    if (!m_hps_handoff_data) return;
    RUROZE_CHECK(m_hps_handoff_data->has_device(), "m_hps_handoff_data->has_device()");
    RUROZE_CHECK(m_hps_handoff_data->device().has_handoff_binary(),
                 "m_hps_handoff_data->device().has_handoff_binary()");
    const std::string& binary = m_hps_handoff_data->device().handoff_binary();
    if (binary.empty()) return;
    m_hps_handoff_raw_data =
        RUROZE_BUFFER::copy_of(reinterpret_cast<const unsigned char*>(binary.data()), binary.size());
    m_hps_handoff_raw_data_size = uint32_t(binary.size());
}
