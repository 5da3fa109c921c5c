#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/common/pgm_common.h"
#include "host/device/npcf.h"
#include "host/fio/fio_file_system.h"
#include "host/pof/pof.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/h/pgm_ruroze_bitstream.h"
#include "pgm/h/pgm_ruroze_bootloader.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"

namespace {

using sof_container::BOOTLOADER;
using sof_container::RUROZE_BITSTREAM;
using sof_container::RUROZE_VERSION;

// Where the bitstream job stands in its walk over the packets.
enum TRACKING : uint32_t { NO_VERSION_SEEN = 0, VERSION_REPLACED = 1, BOTH_REPLACED = 3 };

void replace_data(RUROZE_POF_PTAG_DATA& packet, const std::vector<unsigned char>& bytes) {
    packet.data = RUROZE_BUFFER::copy_of(bytes.data(), bytes.size());
    packet.size = uint32_t(bytes.size());
}

void append_packet(RUROZE_POF_DATA& sof, uint16_t ptag, const std::vector<unsigned char>& bytes) {
    sof.datas.push_back(RUROZE_POF_PTAG_DATA::create(ptag, bytes.data(), uint32_t(bytes.size())));
    ++sof.ptag_count;
}

PGM_RUROZE_BITSTEAM_DATA view(const RUROZE_BUFFER& buffer) {
    return {uint32_t(buffer.size()), buffer.data()};
}

// A registered record list of data, checked non-empty.
RUROZE_BUFFER record_list(const std::vector<RUROZE_DATA>* data) {
    uint32_t size = 0;
    uint8_t* list = RUROZE_SOF_WRITER::get_bitstream_vsection(data, size);
    RUROZE_CHECK(list != nullptr && size > 0, "data != NULL && size > 0");
    ruroze_untrack_block(list, true, RUROZE_WHERE::current());
    return RUROZE_BUFFER::adopt(list, size);
}

void check_input(const std::string& input_file) {
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(input_file), "FIO_FILE_SYSTEM::exists(input_file.c_str())");
}

}  // namespace

uint8_t* RUROZE_SOF_WRITER::get_bitstream_vsection(const std::vector<RUROZE_DATA>* data, uint32_t& size) {
    RUROZE_CHECK(data != nullptr && data->size() > 0, "data != NULL && data->size() > 0");
    size = 0;
    uint64_t total = 0;
    for (auto i = data->begin(); i != data->end(); ++i) {
        RUROZE_CHECK((*i).type != RUROZE_DATA_TYPE_INVALID && (*i).type < RUROZE_DATA_TYPE_DO_NOT_USE_MAX,
                     "(*i).type != RUROZE_DATA_TYPE_INVALID && (*i).type < RUROZE_DATA_TYPE_DO_NOT_USE_MAX");
        RUROZE_CHECK((*i).data != nullptr && (*i).size > 0 && (((*i).size % block_4k::_4K_SIZE_) == 0),
                     "(*i).data != NULL && (*i).size > 0 && (((*i).size % _4K_SIZE_) == 0)");
        total += embedded_records::HEADER_SIZE + uint64_t((*i).size);
    }
    RUROZE_CHECK(total <= UINT32_MAX, "size <= 0xFFFFFFFF");
    // Every byte is written below, so the list is not zeroed first.
    RUROZE_BUFFER list(total);
    uint8_t* p = list.data();
    for (const auto& record : *data) {
        put_word(p, static_cast<unsigned short>(record.type));
        put_dword(p + embedded_records::TYPE_SIZE, record.size);
        std::memcpy(p + embedded_records::HEADER_SIZE, record.data, record.size);
        p += embedded_records::HEADER_SIZE + record.size;
    }
    size = uint32_t(total);
    // Handed over still registered: the caller unregisters it before freeing it.
    uint8_t* result = list.release();
    ruroze_track_block(typeid(uint8_t).name(), true, result, size, ruroze_release::array_storage<uint8_t>,
                       RUROZE_WHERE::current());
    return result;
}

RUROZE_SOF_WRITER::RUROZE_SOF_WRITER(const std::string& input_file, const std::string& output_file,
                                     const std::vector<RUROZE_DATA>* full_data, const std::vector<RUROZE_DATA>* io_data,
                                     const RUROZE_SOF_DEVICE_INFO* info)
    : m_output_file(output_file), m_io_factory(pof_get_io_factory()) {
    check_input(input_file);
    RUROZE_CHECK(full_data != nullptr && full_data->size() > 0, "full_data != NULL && full_data->size() > 0");
    RUROZE_CHECK(io_data != nullptr, "io_data != NULL");
    RUROZE_CHECK(info != nullptr && info->basic_info.support_ruroze && info->error_info.msg.empty(),
                 "info->basic_info.support_ruroze && info->error_info.msg.empty()");
    RUROZE_POF_DATA sof;
    RUROZE_SOF_HELPER::read_sof(input_file, sof, false);

    PGM_RUROZE_BITSTEAM_VERSION version;
    version.format_version = embedded_records::FORMAT_VERSION;
    version.build = PGM_COMMON::get_zorvane_full_version();
    std::vector<unsigned char> ruroze;
    NPCF_DATA_SERVER::write_ruroze_device_info(*info, ruroze);
    RUROZE_CHECK(ruroze.size(), "ruroze.size()");
    const RUROZE_BUFFER device_info = RUROZE_BUFFER::copy_of(ruroze.data(), ruroze.size());
    ruroze.clear();
    const RUROZE_BUFFER data1 = record_list(full_data);
    const RUROZE_BUFFER data2 = io_data->empty() ? RUROZE_BUFFER() : record_list(io_data);
    PGM_RUROZE_BITSTEAM bitstream;
    bitstream.device_info = view(device_info);
    bitstream.data1 = view(data1);
    bitstream.data2 = view(data2);
    std::vector<unsigned char> ruroze_version;
    NPCF_DATA_SERVER::write_ruroze_bitstream_version(version, ruroze_version);
    RUROZE_CHECK(ruroze_version.size(), "ruroze_version.size()");
    NPCF_DATA_SERVER::write_ruroze_bitstream(bitstream, ruroze);
    RUROZE_CHECK(ruroze.size(), "ruroze.size()");

    uint32_t ruroze_tracking = NO_VERSION_SEEN;
    for (RUROZE_POF_PTAG_DATA* ptag : sof.datas) {
        if (ptag->ptag == RUROZE_VERSION) {
            RUROZE_CHECK(ruroze_tracking == NO_VERSION_SEEN, "ruroze_tracking == 0");
            replace_data(*ptag, ruroze_version);
            ruroze_version.clear();
            ruroze_tracking = VERSION_REPLACED;
        } else if (ptag->ptag == RUROZE_BITSTREAM) {
            RUROZE_CHECK(ruroze_tracking == VERSION_REPLACED, "ruroze_tracking == 1");
            RUROZE_CHECK(!ptag->data.empty(), "ptag->data != NULL");
            replace_data(*ptag, ruroze);
            ruroze.clear();
            ruroze_tracking = BOTH_REPLACED;
        }
    }
    RUROZE_CHECK(ruroze_tracking == NO_VERSION_SEEN || ruroze_tracking == BOTH_REPLACED,
                 "ruroze_tracking == 0 || ruroze_tracking == 3");
    // A SOF without an embedded bitstream gains both packets after all its others.
    if (!ruroze_version.empty()) append_packet(sof, RUROZE_VERSION, ruroze_version);
    if (!ruroze.empty()) append_packet(sof, RUROZE_BITSTREAM, ruroze);
    RUROZE_SOF_HELPER::write_sof(output_file, sof);
}

RUROZE_SOF_WRITER::RUROZE_SOF_WRITER(const std::string& input_file, const std::string& output_file,
                                     const std::vector<PGM_RUROZE_BOOTLOADER*>& bootloaders)
    : m_output_file(output_file), m_io_factory(pof_get_io_factory()) {
    check_input(input_file);
    RUROZE_POF_DATA sof;
    RUROZE_SOF_HELPER::read_sof(input_file, sof, false);
    std::vector<unsigned char> bytes;
    if (!bootloaders.empty()) NPCF_DATA_SERVER::write_ruroze_bootloader(bootloaders, bytes);
    auto found = std::find_if(sof.datas.begin(), sof.datas.end(), [](auto* p) { return p->ptag == BOOTLOADER; });
    if (found != sof.datas.end() && !bytes.empty()) {
        std::fputs("Update bootloader data in the SOF\n", stdout);
        replace_data(**found, bytes);
    } else if (found != sof.datas.end()) {
        RUROZE_POF_PTAG_DATA::destroy(*found);
        sof.datas.erase(found);
        --sof.ptag_count;
        for (const auto* ptag : sof.datas) RUROZE_CHECK(ptag->ptag != BOOTLOADER, "ptag->ptag != 62");
    } else if (!bytes.empty()) {
        std::fputs("Add bootloader data in the SOF\n", stdout);
        append_packet(sof, BOOTLOADER, bytes);
        // The list must read back as it was written.
        std::vector<PGM_RUROZE_BOOTLOADER*> scratch;
        NPCF_DATA_SERVER::read_ruroze_bootloader(scratch, sof.datas.back()->data.data(), sof.datas.back()->size);
        for (auto* entry : scratch) {
            delete[] entry->data;
            delete entry;
        }
    }
    RUROZE_SOF_HELPER::write_sof(output_file, sof);
}

RUROZE_SOF_WRITER::~RUROZE_SOF_WRITER() {
    delete m_sof_protobuf;
    delete m_sectors;
}
