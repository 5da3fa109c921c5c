#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/common/pgm_common_string.h"
#include "host/device/npcf.h"
#include "host/fio/fio_file_system.h"
#include "host/settings/cfg.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/h/pgm_ruroze_bitstream.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/byte_view.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/handles.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/interface/record_list.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"
#include "pgm/ruroze/sof/sof_container.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "pgm/ruroze/sof/sof_reader.h"

// An embedded record list holds its records back to back, with no header or terminator:
//   type (2, little-endian, 1 to 11), size (4, a positive multiple of 4 KB), data (size)
namespace embedded_records {
constexpr uint64_t TYPE = 0;
constexpr uint64_t SIZE = 2;
constexpr uint64_t DATA = 6;
constexpr uint32_t VERSION = 1;  // the only version of the version record that is read
}  // namespace embedded_records

namespace {

constexpr int DEBUG_FEATURE_STANDALONE = 0x4;
constexpr unsigned int SECTION_TYPE_CORE_STRINGS = 3;
constexpr unsigned int SECTION_TYPE_DEBUG_FILES = 2;

constexpr const char* READER_HANDLE = "SOF reader handle";

// The reader that a host's handle is, refused unless it is a live reader handle.
RUROZE_SOF_READER* reader_of(void* handle, const char* call) {
    return ruroze_live_handle<RUROZE_SOF_READER>(handle, {call, READER_HANDLE});
}

void decode_record_list(const unsigned char* data, unsigned int size, RUROZE_RECORD_LIST& decoded) {
    const RUROZE_BYTE_VIEW view(data, size, "embedded bitstream");
    uint64_t offset = 0;
    while (offset < size) {
        RUROZE_CHECK(view.contains(offset, embedded_records::DATA), "size == ruroze_data_size");
        const unsigned int type = view.word_at(offset + embedded_records::TYPE);
        RUROZE_CHECKF(type != RUROZE_DATA_TYPE_INVALID && type < RUROZE_DATA_TYPE_DO_NOT_USE_MAX,
                      "Detect unknown data type (%d) - Incompatible embedded bitstream, you need to update the "
                      "embedded bitstream using same build",
                      type);
        const uint32_t block_size = view.dword_at(offset + embedded_records::SIZE);
        RUROZE_CHECK(block_size > 0 && ((block_size % block_4k::_4K_SIZE_) == 0),
                     "block_size > 0 && ((block_size % _4K_SIZE_) == 0)");
        RUROZE_CHECK(view.contains(offset + embedded_records::DATA, block_size), "size == ruroze_data_size");
        decoded.add(type, view.bytes(offset + embedded_records::DATA, block_size), block_size);
        offset += embedded_records::DATA + block_size;
    }
    RUROZE_CHECK(offset == size, "size == ruroze_data_size");
}

void decode_record_list(const unsigned char* data, unsigned int size, std::vector<RUROZE_DATA>& records) {
    RUROZE_RECORD_LIST decoded;
    decode_record_list(data, size, decoded);
    decoded.hand_over_to(records);
}

// The labels are padded to the information's width, which the design file gives: no wider than the
// longest label, so that a file cannot make each line as long as it likes.
void print_firmware_entries(const RUROZE_SOF_DEVICE_INFO& info) {
    size_t longest = 0;
    for (const auto& entry : info.firmware_hash_list) longest = std::max(longest, entry.label.size());
    const int width = int(std::min<size_t>(info.max_firmware_label_length, longest));
    print_external_info(nullptr, 0, 1, "CMF and Firmware information:");
    for (const auto& entry : info.firmware_hash_list)
        print_external_info(nullptr, 0, 2, "%-*s : %s", width, entry.label.c_str(), entry.digest.c_str());
}

// The records of packet 61, once packet 60 has said that they are of the current version.
void take_embedded_bitstream(const RUROZE_POF_PTAG_DATA& packet, RUROZE_SOF_DEVICE_INFO* info,
                             std::vector<RUROZE_DATA>& full_data, std::vector<RUROZE_DATA>& io_data) {
    PGM_RUROZE_BITSTEAM bitstream;
    std::vector<std::string> blocks;
    NPCF_DATA_SERVER::read_ruroze_bitstream(bitstream, blocks, packet.data.data(), packet.size);
    RUROZE_CHECK(bitstream.device_info.size > 0 && bitstream.device_info.data != nullptr,
                 "bitstream.device_info.size > 0 && bitstream.device_info.data != NULL");
    RUROZE_CHECK(bitstream.data1.size > 0 && bitstream.data1.data != nullptr,
                 "bitstream.data1.size > 0 && bitstream.data1.data != NULL");
    const bool standalone = RUROZE_SETTING_MGR::is_standalone_exe();
    if (standalone) print_external_info(nullptr, 0, 1, "Read Device info");
    if (info != nullptr)
        NPCF_DATA_SERVER::read_ruroze_device_info(*info, bitstream.device_info.data, bitstream.device_info.size);
    if (standalone) print_external_info(nullptr, 0, 1, "Read Data1");
    RUROZE_RECORD_LIST full, io;
    decode_record_list(bitstream.data1.data, bitstream.data1.size, full);
    if (bitstream.data2.size != 0 || bitstream.data2.data != nullptr) {
        RUROZE_CHECK(bitstream.data2.size > 0 && bitstream.data2.data != nullptr,
                     "bitstream.data2.size == 0 && bitstream.data2.data == NULL");
        if (standalone) print_external_info(nullptr, 0, 1, "Read Data2");
        decode_record_list(bitstream.data2.data, bitstream.data2.size, io);
    }
    full.hand_over_to(full_data);
    io.hand_over_to(io_data);
    if (standalone && info != nullptr) print_firmware_entries(*info);
}

// True when the design carries a bitstream of the current version, which then went to the lists.
bool read_embedded_bitstream(const std::string& sof_file, RUROZE_SOF_DEVICE_INFO* info,
                             std::vector<RUROZE_DATA>& full_data, std::vector<RUROZE_DATA>& io_data) {
    RUROZE_POF_DATA packets;
    RUROZE_SOF_HELPER::read_sof(sof_file, packets, false);
    uint32_t ruroze_tracking = 0;
    for (const RUROZE_POF_PTAG_DATA* packet : packets.datas) {
        if (packet->ptag == sof_container::RUROZE_VERSION) {
            RUROZE_CHECK(ruroze_tracking == 0, "ruroze_tracking == 0");
            PGM_RUROZE_BITSTEAM_VERSION version;
            NPCF_DATA_SERVER::read_ruroze_bitstream_version(version, packet->data.data(), packet->size);
            if (version.format_version != embedded_records::VERSION) return false;
            ruroze_tracking = 1;
        } else if (packet->ptag == sof_container::RUROZE_BITSTREAM) {
            RUROZE_CHECK(ruroze_tracking == 1, "ruroze_tracking == 1");
            take_embedded_bitstream(*packet, info, full_data, io_data);
            return true;
        }
    }
    return false;
}

// Records in info, not in the reader, that the firmware archive does not enable the design's device.
void check_firmware_availability(RUROZE_SOF_DEVICE_INFO& info) {
    const auto& basic = info.basic_info;
    // The archive that the assembly will take, so that a design is not refused for a source it assembles with.
    std::string zip = RUROZE_COMMON_FIRMWARE::get_configured_firmware_zip(basic.device_pcf, basic.family_pcf, false);
    if (zip.empty())
        zip = RUROZE_COMMON_FIRMWARE::get_official_firmware_zip_path("PROD", basic.device_pcf, basic.family_pcf);
    if (!FIO_FILE_SYSTEM::exists(zip)) {
        info.error_info.reason_type = PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_NOT_ENABLED;
        info.error_info.reason = "not enabled";
        info.error_info.msg = "Family " + basic.family_pcf + " is not enabled";
        return;
    }
    std::vector<PGM_COMMON_ZIP_FILE*> files;
    const std::string error = PGM_COMMON_ZIP::get_files(zip, files);
    if (!error.empty() || files.empty()) {
        PGM_COMMON_ZIP::delete_files(files);
        // The archive service has no text for an archive that holds nothing, and every failure needs one.
        if (error.empty()) RUROZE_FAILF("Firmware zip %s holds no file", zip.c_str());
        RUROZE_FAIL(error.c_str());
    }
    const std::string prefix = basic.device_pcf + "/SHA_256/";
    bool enabled = false;
    for (const auto* file : files) enabled = enabled || file->name.rfind(prefix, 0) == 0;
    PGM_COMMON_ZIP::delete_files(files);
    if (!enabled) {
        info.error_info.reason_type = PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_NOT_ENABLED;
        info.error_info.reason = "not enabled";
        info.error_info.msg = "Device " + basic.device_pcf + " is not enabled";
    }
}

// Unregistered if the tracker knows it (it may have been made before tracking was switched on), then freed.
void destroy_reader(RUROZE_SOF_READER* reader) {
    ruroze_untrack_object_if_known(reader);
    delete reader;
}

// A reader made for the host: registered with the memory tracker from its making until the host
// releases it, noted as a live handle once handed over, and freed here only when the opening fails.
class NEW_HANDLE {
public:
    explicit NEW_HANDLE(RUROZE_SOF_READER* reader) : m_reader(reader) { ruroze_track_object(m_reader); }
    NEW_HANDLE(const NEW_HANDLE&) = delete;
    NEW_HANDLE& operator=(const NEW_HANDLE&) = delete;
    ~NEW_HANDLE() {
        if (m_reader != nullptr) destroy_reader(m_reader);
    }
    RUROZE_SOF_READER* get() const { return m_reader; }
    void* hand_over() {
        ruroze_hand_out(m_reader);
        return std::exchange(m_reader, nullptr);
    }

private:
    RUROZE_SOF_READER* m_reader;
};

void copy_device_info(const RUROZE_SOF_READER& reader, RUROZE_SOF_DEVICE_INFO* info,
                      const std::vector<RUROZE_DATA>& full_data, const std::vector<RUROZE_DATA>& io_data) {
    RUROZE_SOF_HELPER::copy_ruroze_sof_device_info(*reader.get_device_info(), *info);
    if (full_data.empty() && io_data.empty() && info->error_info.msg.empty() && info->basic_info.support_ruroze)
        check_firmware_availability(*info);
}

const RUROZE_SOF_VDATA* find_section(void* handle, const char* call, unsigned int type, const char* name) {
    if (handle == nullptr) return nullptr;
    const auto* sof_vdata = reader_of(handle, call)->get_vdatas();
    RUROZE_CHECK(sof_vdata != nullptr, "sof_vdata != NULL");
    for (const auto* vdata : *sof_vdata)
        if (vdata->type == type && vdata->name == name) return vdata;
    return nullptr;
}

}  // namespace

// The exported forms take their texts by value, as the host passes them.
// NOLINTBEGIN(performance-unnecessary-value-param)
void* RUROZE_MGR::get_sof_reader_ptr(std::string sof_file, const std::string& smsf_file, RUROZE_SOF_DEVICE_INFO* info,
                                     bool swizzle_data, bool unswizzle_data, bool use_embedded_bitstream,
                                     std::vector<RUROZE_DATA>& full_data, std::vector<RUROZE_DATA>& io_data,
                                     std::vector<RUROZE_MSG>& msgs, void* reader) {
    if ((cfg_get_int_value("RUROZE_DEBUG_FEATURE", 0) & DEBUG_FEATURE_STANDALONE) != 0)
        RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_CHECK(!sof_file.empty() && full_data.size() == 0 && io_data.size() == 0,
                 "!sof_file.empty() && full_data.size() == 0 && io_data.size() == 0");
    // A reader given back is refused before anything is read, even where the embedded bitstream
    // leaves it unused.
    RUROZE_SOF_READER* const given = reader == nullptr ? nullptr : reader_of(reader, __func__);
    return ruroze_refusing_exhaustion("read", sof_file, [&]() -> void* {
        if (use_embedded_bitstream && read_embedded_bitstream(sof_file, info, full_data, io_data)) return nullptr;

        if (given != nullptr) {
            if (info != nullptr) copy_device_info(*given, info, full_data, io_data);
            return reader;
        }
        NEW_HANDLE opened(new RUROZE_SOF_READER(sof_file, "", smsf_file, swizzle_data, unswizzle_data, 3, false,
                                                RUROZE_SOF_ERROR_HANDLE_RETURN, &msgs));
        if (info != nullptr) copy_device_info(*opened.get(), info, full_data, io_data);
        return opened.hand_over();
    });
}

void RUROZE_MGR::check_setup_integrity(void* reader, std::string sof_file, std::string /*device*/,
                                       std::string device_pcf, std::string family_pcf) {
    RUROZE_CHECK(reader != nullptr, "reader != NULL");
    auto* sof_reader = reader_of(reader, __func__);
    const auto& basic = sof_reader->get_device_info()->basic_info;
    RUROZE_CHECKF(sof_reader->get_filename() == sof_file, "Filepath: %s vs %s", sof_reader->get_filename().c_str(),
                  sof_file.c_str());
    RUROZE_CHECKF(basic.device_pcf == device_pcf, "Device PCF: %s vs %s", basic.device_pcf.c_str(), device_pcf.c_str());
    RUROZE_CHECKF(basic.family_pcf + "_family" == family_pcf, "Family PCF: %s vs %s", basic.family_pcf.c_str(),
                  family_pcf.c_str());
}

void RUROZE_MGR::delete_sof_reader_ptr(void* handle) {
    if (handle == nullptr) return;
    destroy_reader(ruroze_take_handle<RUROZE_SOF_READER>(handle, {__func__, READER_HANDLE}));
}

void* RUROZE_MGR::duplicate_sof_reader_ptr(void* handle) {
    if (handle == nullptr) return nullptr;
    return NEW_HANDLE(new RUROZE_SOF_READER(reader_of(handle, __func__))).hand_over();
}

bool RUROZE_MGR::is_sof_reader_file_match(void* handle, std::string sof_file, std::string smsf_file) {
    if (handle == nullptr) return false;
    const auto* reader = reader_of(handle, __func__);
    return reader->get_filename() == sof_file && reader->get_smsf_filename() == smsf_file;
}

std::string RUROZE_MGR::get_core_string(void* handle) {
    const auto* section = find_section(handle, __func__, SECTION_TYPE_CORE_STRINGS, "ENCRYPTED_IP_CORE_STRINGS");
    if (section == nullptr || section->size == 0) return {};
    return std::string(reinterpret_cast<const char*>(section->data.data()), section->size);
}

unsigned char* RUROZE_MGR::get_sld_data(void* handle, unsigned int& size) {
    size = 0;
    const auto* section = find_section(handle, __func__, SECTION_TYPE_DEBUG_FILES, "LOOMWATCH_DEBUG_FILES");
    if (section == nullptr || section->size == 0) return nullptr;
    auto* copy = new unsigned char[section->size]();
    std::memcpy(copy, section->data.data(), section->size);
    size = section->size;
    return copy;
}

void RUROZE_MGR::get_embedded_rbf_from_data(unsigned char* data, unsigned int size, std::vector<RUROZE_DATA>& records) {
    RUROZE_CHECK(size > 0 && data != nullptr, "ruroze_data_size > 0 && ruroze_data != NULL");
    RUROZE_CHECK(records.size() == 0, "data.size() == 0");
    decode_record_list(data, size, records);
}

void RUROZE_MGR::get_embedded_rbf_from_vdata(void* vdata_ptr, std::vector<RUROZE_DATA>& records) {
    RUROZE_CHECK(vdata_ptr != nullptr, "vdata_ptr != NULL");
    const auto* vdata = static_cast<const RUROZE_SOF_VDATA*>(vdata_ptr);
    RUROZE_CHECK(vdata != nullptr && vdata->size > 0 && !vdata->data.empty(),
                 "vdata != NULL && vdata->size > 0 && vdata->data != NULL");
    RUROZE_CHECK(records.size() == 0, "data.size() == 0");
    decode_record_list(vdata->data.data(), vdata->size, records);
}
// NOLINTEND(performance-unnecessary-value-param)
