#include <cstdio>
#include <string>
#include <vector>

#include "host/common/pgm_common_string.h"
#include "host/fio/fio_file_system.h"
#include "host/stl/stl_string.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/h/pgm_ruroze_bootloader.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/interface/record_list.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"

namespace {

// The HPS on-chip memory window that a boot loader must lie in.
constexpr uint32_t BOOTLOADER_START = 0xFFE00000;
constexpr uint32_t BOOTLOADER_END = 0xFFE40000;

// A SOF opened for one embedding, released on every way out.
class OPENED_SOF {
public:
    OPENED_SOF(const std::string& path, bool swizzle, bool unswizzle, std::vector<RUROZE_MSG>& msgs) {
        std::vector<RUROZE_DATA> scratch;
        m_reader = RUROZE_MGR::get_sof_reader_ptr(path, "", nullptr, swizzle, unswizzle, false, scratch, scratch, msgs,
                                                  nullptr);
        RUROZE_CHECK(m_reader != nullptr && scratch.empty(), "reader != NULL && dummy_data.size() == 0");
    }
    ~OPENED_SOF() { RUROZE_MGR::delete_sof_reader_ptr(m_reader); }
    OPENED_SOF(const OPENED_SOF&) = delete;
    OPENED_SOF& operator=(const OPENED_SOF&) = delete;

    void* handle() const { return m_reader; }
    const RUROZE_SOF_DEVICE_INFO& info() const { return *static_cast<RUROZE_SOF_READER*>(m_reader)->get_device_info(); }

private:
    void* m_reader = nullptr;
};

struct BOOTLOADERS {
    std::vector<PGM_RUROZE_BOOTLOADER*> list;
    BOOTLOADERS() = default;
    BOOTLOADERS(const BOOTLOADERS&) = delete;
    BOOTLOADERS& operator=(const BOOTLOADERS&) = delete;
    ~BOOTLOADERS() {
        for (auto* entry : list) {
            delete[] entry->data;
            delete entry;
        }
    }
};

void check_same_extension(const std::string& input, const std::string& output) {
    const std::vector<std::string> kinds = {".sof", ".pmsf"};
    const uint32_t in = PGM_COMMON::match_extension(input, kinds);
    RUROZE_CHECK(in != 0 && in == PGM_COMMON::match_extension(output, kinds),
                 "Input and output files must have same extension, either .sof or .pmsf");
}

std::string damaged(const std::string& path, const RUROZE_SOF_ERROR_INFO& error) {
    return stl_format("File %s is %s - %s", path.c_str(), error.reason.c_str(), error.msg.c_str());
}

bool has_feature(const RUROZE_SOF_DEVICE_INFO& info, const char* name) {
    return info.feature_info.bool_map.get_value(name, nullptr, false, false);
}

// Why the design cannot take a bitstream; empty when it can.
std::string refusal_of_bitstream(const std::string& path, const RUROZE_SOF_DEVICE_INFO& info) {
    if (!info.basic_info.support_ruroze && info.error_info.msg.empty())
        return stl_format("File %s with device %s does not support bitstream embedded in SOF", path.c_str(),
                          info.metadata_info.device_name.c_str());
    if (!info.error_info.msg.empty()) return damaged(path, info.error_info);
    return {};
}

// Why the design cannot take a boot loader; empty when it can. A missing boot loader is what
// embedding one mends, so that problem alone is no refusal.
std::string refusal_of_bootloader(const std::string& path, const RUROZE_SOF_DEVICE_INFO& info) {
    const auto& error = info.error_info;
    const char* device = info.metadata_info.device_name.c_str();
    if (!info.basic_info.support_ruroze) {
        if (error.msg.empty())
            return stl_format("File %s with device %s does not support bootloader embedded in SOF", path.c_str(),
                              device);
        return damaged(path, error);
    }
    if (!error.msg.empty() && error.reason_type != PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_INCOMPLETE_HPS_BOOTLOADER)
        return damaged(path, error);
    if (!has_feature(info, "hps_present"))
        return stl_format(
            "File %s with device %s does not support bootloader embedded in SOF because HPS does not present",
            path.c_str(), device);
    return {};
}

}  // namespace

std::string RUROZE_MGR::embedded_bootloader_into_sof(const std::string& input_file, const std::string& output_file,
                                                     const std::string& bootloader_file) {
    check_same_extension(input_file, output_file);
    RUROZE_CHECK(PGM_COMMON::match_extension(bootloader_file, {".hex", ".nhex"}) != 0,
                 "Bootloader hex must have hex extension");
    // The output may be the design, rewritten in place, but not the boot loader that goes into it.
    ruroze_refuse_output_over(output_file, "Output file", bootloader_file, "boot loader file");
    std::vector<RUROZE_MSG> dropped;
    const OPENED_SOF sof(input_file, false, false, dropped);
    std::string result = refusal_of_bootloader(input_file, sof.info());
    if (!result.empty()) return result;
    BOOTLOADERS bootloaders;
    result = RUROZE_COMMON_ACTION::get_bootloader(bootloader_file, bootloaders.list, BOOTLOADER_START, BOOTLOADER_END);
    if (result.empty()) {
        const RUROZE_SOF_WRITER writer(input_file, output_file, bootloaders.list);
    }
    return result;
}

bool RUROZE_MGR::embedded_rbf_into_sof(const std::string& input_file, const std::string& output_file,
                                       std::string cmf_firmware_source, bool swizzle_data, bool unswizzle_data,
                                       uint32_t thread_count, std::vector<RUROZE_MSG>& msgs) {
    check_same_extension(input_file, output_file);
    // Before the cast below, which would make a count above the bound a negative one.
    ruroze_check_thread_count(thread_count);
    // The output may be the design, rewritten in place, but not a firmware archive named as the source.
    ruroze_refuse_output_over(output_file, "Output file", cmf_firmware_source, "firmware source");
    const bool pr = PGM_COMMON::match_extension(input_file, {".pmsf"}) != 0;
    RUROZE_CHECKF(FIO_FILE_SYSTEM::exists(input_file), "Input file %s does not exist", input_file.c_str());
    const OPENED_SOF sof(input_file, swizzle_data, unswizzle_data, msgs);
    const RUROZE_SOF_DEVICE_INFO& info = sof.info();
    const std::string error = refusal_of_bitstream(input_file, info);
    if (error.empty()) {
        const bool cvp = !pr && has_feature(info, "cvp_capable");
        const auto assemble = [&](const char* condition) {
            return RUROZE_MGR::create_bitstream(info.metadata_info.device_name, info.basic_info.device_pcf,
                                                info.basic_info.family_pcf + "_family", input_file, cmf_firmware_source,
                                                true, 0, 0, condition, nullptr, sof.handle(),
                                                static_cast<int>(thread_count), msgs);
        };
        RUROZE_RECORD_LIST full, io;
        full.records() = assemble(pr ? "PR" : (cvp ? "FULL|CVP_CAPABLE" : "FULL"));
        RUROZE_CHECK(!full.records().empty(), "data.size()");
        if (cvp) {
            io.records() = assemble("PERIPH|CVP_CAPABLE");
            RUROZE_CHECK(!io.records().empty(), "io_data.size()");
        }
        // The writer lists its packets as the stand-alone tool does; its failure is this call's.
        const RUROZE_STANDALONE_LISTING listing;
        const RUROZE_SOF_WRITER writer(input_file, output_file, &full.records(), &io.records(), &info);
        return true;
    }
    std::printf("Error: %s\n", error.c_str());
    return false;
}
