#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <google/protobuf/text_format.h>

#include <deque>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/device/npcf.h"
#include "host/fio/fio_file_system.h"
#include "host/pof/pof.h"
#include "pgm/h/pgm_ruroze_bootloader.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/writer/editing.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"

namespace {

// A vsection that a section file may stand for.
struct RUROZE_VSECTION_INFO {
    std::string name;
    std::vector<std::string> supported_extensions;
    POF_IVSECTION::TYPE type;
    POF_IVSECTION::SUBTYPE subtype;
};

// Keyed by a section file's name without its four-character extension; a row's place in the
// walk over the keys is its bit in the mask of the files taken.
const std::map<std::string, RUROZE_VSECTION_INFO> RUROZE_SUPPORTED_VSECTION_LIST = [] {
    const std::vector<std::string> binary = {".dat", ".rbf"};
    const std::vector<std::string> text = {".txt"};
    std::map<std::string, RUROZE_VSECTION_INFO> list;
    const auto firmware = [&](const std::string& key, POF_IVSECTION::SUBTYPE subtype) {
        list.emplace(key, RUROZE_VSECTION_INFO{key, binary, POF_IVSECTION::T_FIRMWARE, subtype});
    };
    for (const char* key : {"IO_FW_CALCODE_0", "IO_FW_CALCODE_1", "IO_FW_CALCODE_2"})
        firmware(key, POF_IVSECTION::FIRMWARE_CODE);
    for (const char* key :
         {"DIB_PARAM_TABLE_SR0_SC0", "DIB_PARAM_TABLE_SR1_SC0", "DIB_PARAM_TABLE_SR2_SC0", "IO_PARAM_TABLE_0",
          "IO_PARAM_TABLE_1", "IO_PARAM_TABLE_2", "IO_PARAM_TABLE_PIO_SR0_SC0", "IO_PARAM_TABLE_PIO_SR0_SC1",
          "IO_PARAM_TABLE_PIO_SR0_SC2", "IO_PARAM_TABLE_PIO_SR0_SC3", "IO_PARAM_TABLE_PIO_SR1_SC0",
          "IO_PARAM_TABLE_PIO_SR1_SC1", "IO_PARAM_TABLE_PIO_SR1_SC2", "IO_PARAM_TABLE_PIO_SR1_SC3",
          "UIB_PARAM_TABLE_SR0_SC0", "UIB_PARAM_TABLE_SR0_SC1", "UIB_PARAM_TABLE_SR1_SC0", "UIB_PARAM_TABLE_SR1_SC1"})
        firmware(key, POF_IVSECTION::FIRMWARE_DATA);
    list.emplace("HPS_HANDOFF",
                 RUROZE_VSECTION_INFO{"HANDOFF", text, POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC});
    list.emplace("OPTIONS",
                 RUROZE_VSECTION_INFO{"OPTIONS", text, POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC});
    list.emplace("PR_OPTIONS", RUROZE_VSECTION_INFO{"PR_OPTIONS", text, POF_IVSECTION::T_OPTIONS,
                                                    POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG});
    return list;
}();

constexpr size_t EXTENSION_SIZE = 4;
constexpr uint32_t MAX_VSECTIONS = sizeof(uint32_t) * 8;
constexpr uint16_t NEW_TAG = 0xFFFF;
constexpr const char* BOOTLOADER_VSECTION = "BITSTREAM_BOOTLOADER";
constexpr auto BOOTLOADER_TYPE = POF_IVSECTION::TYPE(4);
constexpr auto BOOTLOADER_SUBTYPE = POF_IVSECTION::SUBTYPE(40);
constexpr const char* DAT = ".dat";

using HOST_BYTES = std::unique_ptr<uint8_t[]>;

void refuse_missing(const HOST_BYTES& data, uint32_t size, bool may_be_empty) {
    RUROZE_CHECK(data != nullptr && (size > 0 || may_be_empty), "data != NULL && size > 0");
}

// The wire form of a message given as protobuf text.
template <class MESSAGE>
std::string message_of_text(const std::string& path) {
    uint32_t size = 0;
    const HOST_BYTES bytes(PGM_COMMON::pgm_open_input_bin_file(path, size));
    refuse_missing(bytes, size, true);
    const std::string ostring(reinterpret_cast<const char*>(bytes.get()), size);
    MESSAGE o;
    RUROZE_CHECK(google::protobuf::TextFormat::ParseFromString(ostring, &o),
                 "google::protobuf::TextFormat::ParseFromString(ostring, &o)");
    return o.SerializeAsString();
}

// A DAT file becomes its RBF bytes; any other file is taken as it stands.
std::string data_of_file(const std::string& path, const std::string& filename) {
    uint32_t size = 0;
    const HOST_BYTES bytes(PGM_COMMON::match_extension(filename, {DAT}) != 0
                               ? PGM_COMMON::convert_dat_to_rbf(path, size)
                               : PGM_COMMON::pgm_open_input_bin_file(path, size));
    refuse_missing(bytes, size, false);
    return {reinterpret_cast<const char*>(bytes.get()), size};
}

std::string payload_of(const RUROZE_VSECTION_INFO& row, const std::string& path, const std::string& filename) {
    if (row.name == "OPTIONS" || row.name == "PR_OPTIONS") return message_of_text<PB::OPTIONS>(path);
    if (row.name == "HANDOFF") return message_of_text<PB::HANDOFF_HPS>(path);
    return data_of_file(path, filename);
}

bool is_taken(const std::string& name, uint32_t mask) {
    uint32_t index = 0;
    for (const auto& [key, row] : RUROZE_SUPPORTED_VSECTION_LIST) {
        if (row.name == name && (mask & (1u << index)) != 0) return true;
        ++index;
    }
    return false;
}

// The temporary designs that exist. A failed check in stand-alone mode ends the process without
// unwinding, so what is left of them is removed when the process ends.
class TEMPORARY_DESIGNS {
public:
    TEMPORARY_DESIGNS() = default;
    TEMPORARY_DESIGNS(const TEMPORARY_DESIGNS&) = delete;
    TEMPORARY_DESIGNS& operator=(const TEMPORARY_DESIGNS&) = delete;
    ~TEMPORARY_DESIGNS() {
        for (const std::string& path : m_paths) FIO_FILE_SYSTEM::remove(path);
    }
    void add(const std::string& path) {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_paths.insert(path);
    }
    void remove(const std::string& path) {
        FIO_FILE_SYSTEM::remove(path);
        const std::lock_guard<std::mutex> guard(m_lock);
        m_paths.erase(path);
    }

private:
    std::mutex m_lock;
    std::set<std::string> m_paths;
};

TEMPORARY_DESIGNS& temporary_designs() {
    static TEMPORARY_DESIGNS designs;
    return designs;
}

// An empty file beside nothing of the job's, named with the design's extension; removed with it.
class TEMPORARY_DESIGN {
public:
    explicit TEMPORARY_DESIGN(const std::string& extension) {
        // A folder for temporary files that is missing (such as a TMPDIR that names none) is the job's
        // own failure, not an exception of the file system library.
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        RUROZE_CHECKF(!error, "Fail to find the folder for temporary files: %s", error.message().c_str());
        std::string pattern = (folder / "ruroze_design_XXXXXX").string() + extension;
        const int descriptor = ::mkstemps(pattern.data(), int(extension.size()));
        RUROZE_CHECKF(descriptor >= 0, "Fail to open file %s to write", pattern.c_str());
        ::close(descriptor);
        m_path = pattern;
        temporary_designs().add(m_path);
    }
    ~TEMPORARY_DESIGN() { temporary_designs().remove(m_path); }
    TEMPORARY_DESIGN(const TEMPORARY_DESIGN&) = delete;
    TEMPORARY_DESIGN& operator=(const TEMPORARY_DESIGN&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

RUROZE_SOF_WRITER::RUROZE_SOF_WRITER(const std::string& input_file, std::string output_file,
                                     const std::vector<std::string>& files,
                                     std::vector<PGM_RUROZE_BOOTLOADER*>& bootloaders, const std::string& fallback_pcf)
    : RUROZE_SOF_WRITER("", "", "", std::move(output_file), false) {
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(input_file), "FIO_FILE_SYSTEM::exists(input_file.c_str())");
    RUROZE_SOF_DEVICE_INFO info;
    m_sectors =
        sof_editing::open_design(input_file, info, fallback_pcf, "m_sectors != NULL && info.basic_info.support_ruroze");
    const POF_VSECTIONS vsections(m_sectors->get_vsections());
    const uint32_t n_vsections = vsections.get_n_vsections();
    print_external_info(nullptr, 0, 1, "Original VSection count: %d", n_vsections);
    RUROZE_CHECK(n_vsections <= MAX_VSECTIONS, "vsections.get_n_vsections() <= (sizeof(DWORD) * 8)");

    // Every entry of the new list refers to a payload here until the design is written.
    std::deque<std::string> payloads;
    POF_VSECTIONS list;
    uint32_t mask = 0;
    std::string comment;
    for (const std::string& path : files) {
        const std::string filename = PGM_COMMON::get_filename(path);
        print_external_info(nullptr, 0, 1, "Adding VSection: %s ...", filename.c_str());
        RUROZE_CHECK(filename.size() > EXTENSION_SIZE, "filename.size() > 4");
        const auto iter = RUROZE_SUPPORTED_VSECTION_LIST.find(filename.substr(0, filename.size() - EXTENSION_SIZE));
        RUROZE_CHECK(iter != RUROZE_SUPPORTED_VSECTION_LIST.end(), "iter != RUROZE_SUPPORTED_VSECTION_LIST.end()");
        const RUROZE_VSECTION_INFO& row = iter->second;
        RUROZE_CHECK(row.supported_extensions.size() > 0, "(*iter).second.supported_extensions.size() > 0");
        RUROZE_CHECK(PGM_COMMON::match_extension(filename, row.supported_extensions) != 0,
                     "PGM_COMMON::match_extension(filename, (*iter).second.supported_extensions)");
        const auto index = uint32_t(std::distance(RUROZE_SUPPORTED_VSECTION_LIST.begin(), iter));
        RUROZE_CHECK(index < uint32_t(RUROZE_SUPPORTED_VSECTION_LIST.size()),
                     "index < DWORD(RUROZE_SUPPORTED_VSECTION_LIST.size())");
        RUROZE_CHECKF((mask & (1u << index)) == 0, "Duplicated vsection file %s", filename.c_str());
        mask |= 1u << index;
        payloads.push_back(payload_of(row, path, filename));
        list.add(POF_VSECTION(row.name, row.type, row.subtype, payloads.back(), NEW_TAG));
        sof_editing::add_overwrite_entry(comment, row.name);
    }

    const bool add_bootloader = !bootloaders.empty();
    if (add_bootloader) {
        std::vector<unsigned char> bytes;
        NPCF_DATA_SERVER::write_ruroze_bootloader(bootloaders, bytes);
        payloads.emplace_back(bytes.begin(), bytes.end());
        print_external_info(nullptr, 0, 1, "Adding VSection: %s ...", BOOTLOADER_VSECTION);
        list.add(POF_VSECTION(BOOTLOADER_VSECTION, BOOTLOADER_TYPE, BOOTLOADER_SUBTYPE, payloads.back(), NEW_TAG));
        comment += std::string(comment.empty() ? "" : "; ") + "Add " + BOOTLOADER_VSECTION;
    }

    for (uint32_t i = 0; i < n_vsections; ++i) {
        const POF_IVSECTION& entry = vsections.get_vsection(i);
        if (is_taken(entry.get_name(), mask) || (add_bootloader && entry.get_name() == BOOTLOADER_VSECTION)) {
            print_external_info(nullptr, 0, 1, "Ignoring old VSection: %s", entry.get_name().c_str());
            continue;
        }
        print_external_info(nullptr, 0, 1, "Backing-up VSection: %s", entry.get_name().c_str());
        payloads.push_back(entry.get_data());
        list.add(
            POF_VSECTION(entry.get_name(), entry.get_type(), entry.get_subtype(), payloads.back(), entry.get_tag()));
    }

    if (n_vsections > 0) {
        // The design passes once through a file without vsections, so that none of the old ones
        // survives; that file is a temporary one, since the output may be the input.
        m_sectors->clear_vsections();
        const TEMPORARY_DESIGN stripped(PGM_COMMON::get_extension(m_output_file));
        const std::string output = m_output_file;
        m_output_file = stripped.path();
        output_sof_file(false, true);
        m_output_file = output;
        RUROZE_SOF_DEVICE_INFO stripped_info;
        m_sectors = sof_editing::open_design(stripped.path(), stripped_info, fallback_pcf,
                                             "m_sectors != NULL && info.basic_info.support_ruroze");
        RUROZE_CHECK(m_sectors->get_vsections().get_n_vsections() == 0,
                     "m_sectors->get_vsections().get_n_vsections() == 0");
    }
    m_sectors->add_vsections(list);
    write_comment(comment);
    output_sof_file(true, true);
}
