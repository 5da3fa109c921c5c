#include <memory>

#include "host/common/pgm_common_string.h"
#include "host/device/pgmdev.h"
#include "host/fio/fio_file_system.h"
#include "host/pof/pof.h"
#include "host/stl/stl_string.h"
#include "host/zrl/zrl_stream.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "pgm/ruroze/sof/sof_messages.h"

namespace {

constexpr const char* HEADER_EXTENSION_ERROR = "Invalid header extension POF_IO_FACTORY::read_sof";
constexpr PGM_RUROZE_GENERIC_ENUM_TYPE POF_ERROR = PGM_RUROZE_GENERIC_ENUM_TYPE(4);
constexpr const char* TOLVEN = "tolven";

// Pre-production device names that older designs still carry, tried in order.
struct HARDCODED_DEVICE {
    std::vector<std::string> names;
    const char* device_pcf;
    const char* advice;  // null: none
};
const std::vector<HARDCODED_DEVICE>& hardcoded_devices() {
    static const std::vector<HARDCODED_DEVICE> rows = {
        {{"KXM_ES0"}, "kx_minichip", "Bitstream Assembler suggests you to use \"KXM1\" instead"},
        {{"KX5_ES0", "KX5_ES1", "KX5_ES2", "KX5_ES3"},
         "kx5",
         "Bitstream Assembler suggests you to use \"KX5F35LA\", \"KX5F40LA\" and \"KX5F43LA\" for F35, F40 and F43 "
         "(L-tile)"},
        {{"KX5_ES4"},
         "kx5",
         "Bitstream Assembler suggests you to use \"KX5F35HA\", \"KX5F40HA\" and \"KX5F43HA\" for F35, F40 and F43 "
         "(H-tile)"},
        {{"KX5B_ES0", "KX5B_ES1"}, "kx5revb", nullptr},
        {{"KX4_ES0"}, "kx4", "Bitstream Assembler suggests you to use \"KX4A\" instead"},
    };
    return rows;
}

void check_extension(const std::string& file) {
    const std::string extension = PGM_COMMON::get_extension(file);
    RUROZE_CHECK(PGM_COMMON::compare_string(extension, ".sof", false) ||
                     PGM_COMMON::compare_string(extension, ".pmsf", false) ||
                     PGM_COMMON::compare_string(extension, ".dmsf", false),
                 "PGM_COMMON::compare_string(extension, \".sof\") || PGM_COMMON::compare_string(extension, \".pmsf\") "
                 "|| PGM_COMMON::compare_string(extension, \".dmsf\")");
}

// The object-file library opened on a file, released in the order it needs.
class POF_OPENING {
public:
    explicit POF_OPENING(const std::string& file)
        : m_stream(std::make_unique<ZRL_ZIFSTREAM>(file, std::ios::in | std::ios::binary, nullptr, 16)),
          m_io(pof_get_io_factory()) {
        ruroze_track_object(m_stream.get());
        m_transport.reset(pof_get_transport_factory()->create_transport(*m_stream));
    }
    ~POF_OPENING() {
        m_transport.reset();
        ruroze_untrack_object_if_known(m_stream.get());
    }
    POF_OPENING(const POF_OPENING&) = delete;
    POF_OPENING& operator=(const POF_OPENING&) = delete;

    POF_IO_FACTORY& io() const { return *m_io; }
    POF_ITRANSPORT* transport() const { return m_transport.get(); }

private:
    std::unique_ptr<ZRL_ZIFSTREAM> m_stream;
    std::unique_ptr<POF_ITRANSPORT> m_transport;
    POF_IO_FACTORY* m_io;
};

void record_pof_error(RUROZE_SOF_ERROR_INFO& error, const std::string& text) {
    error.msg = text;
    if (error.msg.empty()) return;
    error.reason_type = POF_ERROR;
    error.reason = "corrupted";
}

void take_metadata(const POF_IMETADATA& metadata, RUROZE_SOF_DEVICE_INFO& info) {
    RUROZE_SOF_METADATA_INFO& texts = info.metadata_info;
    texts.device_name = metadata.get_device_name();
    RUROZE_CHECK(texts.device_name.size(), "info.metadata_info.device_name.size()");
    stl_toupper(texts.device_name);
    texts.creator = metadata.get_creator();
    texts.icd_device = metadata.get_icd_device();
    texts.metadata_text4 = metadata.get_metadata_text4();
    texts.comment = metadata.get_comment();
    info.feature_info.dword_map.set_value("pofid", metadata.get_pofid(), true);
    info.feature_info.dword_map.set_value("legacy_prog_mode", metadata.get_legacy_prog_mode(), true);
}

// The metadata of a design whose sectors carry none, from its metadata object.
void read_metadata(const std::string& file, RUROZE_SOF_DEVICE_INFO& info) {
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(file), "FIO_FILE_SYSTEM::exists(input_file.c_str())");
    check_extension(file);
    POF_OPENING opening(file);
    std::unique_ptr<POF_IMETADATA> metadata(opening.io().create_metadata());
    RUROZE_CHECK(metadata != nullptr, "metadata != NULL");
    opening.io().read_metadata(opening.transport(), metadata.get());
    record_pof_error(info.error_info, opening.io().get_error_message());
    if (info.error_info.msg.empty()) take_metadata(*metadata, info);
}

}  // namespace

POF_ISECTORS* RUROZE_SOF_HELPER::read_sof_sectors(const std::string& file, RUROZE_SOF_DEVICE_INFO& info,
                                                  const std::string& fallback_pcf, RUROZE_SOF_ERROR_HANDLE error_handle,
                                                  RUROZE_SOF_ERROR_HANDLE support_handle) {
    RUROZE_CHECK(info.error_info.msg.empty(), "info.error_info.msg.empty()");
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(file), "FIO_FILE_SYSTEM::exists(file.c_str())");
    check_extension(file);
    std::unique_ptr<POF_ISECTORS> sectors;
    {
        POF_OPENING opening(file);
        sectors.reset(opening.io().create_sectors(0));
        RUROZE_CHECK(sectors != nullptr, "sectors != NULL");
        opening.io().read_sof(opening.transport(), sectors.get(), 0);
        std::string error = opening.io().get_error_message();
        // A design without a header extension is whole; its metadata are read separately.
        if (sectors->get_device_name().empty() && error == HEADER_EXTENSION_ERROR) error.clear();
        record_pof_error(info.error_info, error);
    }
    if (info.error_info.msg.empty()) get_sof_device_info(sectors.get(), info, file, fallback_pcf);
    const RUROZE_SOF_ERROR_INFO& error = info.error_info;
    if (!error.msg.empty()) {
        RUROZE_CHECKF(error_handle != RUROZE_SOF_ERROR_HANDLE_FATAL, "File %s is %s - %s", file.c_str(),
                      error.reason.c_str(), error.msg.c_str());
        if (error_handle != RUROZE_SOF_ERROR_HANDLE_CONTINUE) return sectors.release();
    }
    RUROZE_CHECKF(info.basic_info.support_ruroze || support_handle != RUROZE_SOF_ERROR_HANDLE_FATAL,
                  "Device %s from SOF %s is not supported by RUROZE", info.metadata_info.device_name.c_str(),
                  file.c_str());
    return sectors.release();
}

void RUROZE_SOF_HELPER::get_sof_device_info(const POF_ISECTORS* sectors, RUROZE_SOF_DEVICE_INFO& info,
                                            const std::string& file, const std::string& fallback_pcf) {
    RUROZE_CHECK(info.error_info.msg.empty(), "info.error_info.msg.empty()");
    RUROZE_CHECK(sectors != nullptr, "sectors != NULL");
    if (!sectors->get_device_name().empty()) {
        take_metadata(*sectors, info);
    } else {
        read_metadata(file, info);
        if (!info.error_info.msg.empty()) return;
    }
    get_device_pcfs(info.metadata_info.device_name, info.basic_info, fallback_pcf);
    if (!info.basic_info.family_pcf.empty())
        info.basic_info.support_ruroze = RUROZE_COMMON_DEV::supported_family(info.basic_info.family_pcf, {});
    if (!info.basic_info.support_ruroze) return;
    check_build_version(info.metadata_info.creator, file, info.basic_info.family_pcf, info.error_info);
    if (!info.error_info.msg.empty()) return;
    const DEV_PART_ENUM part = dstr_get_dev_part_enum_by_string(info.metadata_info.device_name);
    if (part == DEV_PART_INVALID || part == DEV_PART_GENERIC || part >= DEV_PART_MAX) return;
    info.feature_info.bool_map.set_value("is_as_opn", DEV_PART_MANAGER::test_part_trait_of(part, DEV_PART_TRAIT_AS_OPN),
                                         true);
}

void RUROZE_SOF_HELPER::get_device_pcfs(const std::string& device_name, RUROZE_SOF_BASIC_INFO& info,
                                        const std::string& fallback_pcf) {
    RUROZE_CHECK(device_name.size() > 0, "device_name.size() > 0");
    RUROZE_COMMON_DEV::get_device_pcfs(device_name, info.device_pcf, info.family_pcf);
    hardcode_pcfs_name(device_name, info, fallback_pcf);
}

void RUROZE_SOF_HELPER::hardcode_pcfs_name(const std::string& device_name, RUROZE_SOF_BASIC_INFO& info,
                                           const std::string& fallback_pcf) {
    RUROZE_CHECK(!device_name.empty(), "!device_name.empty()");
    if (!info.device_pcf.empty()) {
        RUROZE_CHECK(!info.family_pcf.empty(), "!info.family_pcf.empty()");
        return;
    }
    RUROZE_CHECK(info.family_pcf.empty(), "info.family_pcf.empty()");
    sof_warning(
        "%s is not an official supported device in Zorvane. Bitstream Assembler allows that for now if it is in "
        "hardcoded database, but you should start changing your SOF using the correct device name",
        device_name.c_str());
    for (const HARDCODED_DEVICE& row : hardcoded_devices()) {
        if (!PGM_COMMON::compare_strings(device_name, row.names, false)) continue;
        if (row.advice != nullptr) sof_warning("%s", row.advice);
        info.device_pcf = row.device_pcf;
        info.family_pcf = TOLVEN;
        sof_warning("Hardcode the device and family PCFs to be %s and %s", info.device_pcf.c_str(),
                    info.family_pcf.c_str());
        return;
    }
    sof_warning("Device is not in the hardcode database");
    if (fallback_pcf.empty()) return;
    info.device_pcf = fallback_pcf;
    stl_tolower(info.device_pcf);
    info.family_pcf = RUROZE_COMMON_DEV::get_pcf_family_pcf(fallback_pcf, true);
    sof_warning("Auto hardcode device %s PCFs to be %s (device) and %s (family)", device_name.c_str(),
                info.device_pcf.c_str(), info.family_pcf.c_str());
}
