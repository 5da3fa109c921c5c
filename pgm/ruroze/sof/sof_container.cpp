#include <array>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "host/common/digest.h"
#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "host/fio/fio_file_system.h"
#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/byte_view.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "pgm/ruroze/sof/sof_messages.h"

using namespace sof_container;

namespace {

constexpr std::array<RUROZE_PTAG_MAP, 55> RUROZE_PGM_PTAG_MAP_LIST = {{
    {1, "CREATOR_ID"},
    {2, "DEVICE_NAME"},
    {3, "COMMENT_TEXT"},
    {4, "TURBO_BIT"},
    {5, "SECURITY_BIT"},
    {6, "LOGICAL_ADDRESS_DATA"},
    {7, "ADDRESS_AND_DATA"},
    {8, "TERMINATOR"},
    {9, "SYMBOL_TABLE"},
    {17, "CRAM_DATA"},
    {18, "OPTIONS"},
    {19, "JTAG_USER"},
    {20, "MEMORY_IMAGE"},
    {21, "CFF_DATA"},
    {22, "CORE_STRINGS"},
    {23, "POFID"},
    {24, "UNVM_DATA"},
    {25, "CLAMP_STRING"},
    {26, "FLASH_OPTIONS"},
    {27, "FLASH_DEVICE_NAME"},
    {28, "FLASH_LOGICAL_ADDR_DATA"},
    {29, "SLD_DATA"},
    {30, "JIC_SCHEME"},
    {31, "SENSITIVITY_MAP"},
    {32, "PR_MASK"},
    {33, "PR_FREEZE_HIGH"},
    {34, "PR_RAM_POWERDOWN_HIGH"},
    {35, "ASC_MODE_INFO"},
    {36, "DEBUG_FILES"},
    {37, "PR_FREEZE_RAM_HIGH"},
    {38, "PR_INITIALIZED_BLOCK_RAM"},
    {39, "HPS_IOCSR_INFO"},
    {40, "HPS_IOCSR"},
    {41, "ERAM_DATA"},
    {42, "MCU_DATA"},
    {43, "ICD_DEVICE_NAME"},
    {44, "OPTIONS_DATA"},
    {45, "SP_CRAM_MASK"},
    {46, "SP_CFF_MASK"},
    {47, "ICD_DEVICE_NAME2"},
    {48, "PR_ERAM_MASK"},
    {49, "PR_LUTRAM_HIGH"},
    {50, "PR_LUTRAM_PREV_HIGH"},
    {51, "PRPOF_ID"},
    {52, "PROG_MODE"},
    {53, "UNVM_AVAILABLE_SIZE"},
    {54, "PB_META"},
    {55, "PB_DATA "},
    {56, "ICB_INFO"},
    {57, "PR_RE_BIDIR_HIGH"},
    {58, "PB_DATAV2"},
    {59, "PROJECT_HASH"},
    {60, "RUROZE_VERSION"},
    {61, "RUROZE"},
    {62, "BOOTLOADER"},
}};

// Extensions in the order of their bits in match_extension's mask.
const std::vector<std::string> SOF_EXTENSIONS = {".sof", ".pmsf", ".dmsf"};

// The accepted type texts of each extension, all six bytes compared.
struct FILE_KIND {
    uint32_t mask;
    const char* label;
    std::array<const char*, 2> types;  // a null second entry: only one form
};
constexpr FILE_KIND FILE_KINDS[] = {
    {1, "SOF", {"SOF", "SOF_1"}},
    {2, "PMSF", {"PMSF", nullptr}},
    {4, "DMSF", {"DMSF", nullptr}},
};

bool type_matches(const char* stored, const char* expected) {
    char padded[TYPE_SIZE] = {};
    std::memcpy(padded, expected, std::strlen(expected));
    return std::memcmp(stored, padded, TYPE_SIZE) == 0;
}

void check_file_type(const std::string& file, const char* type, uint32_t mask) {
    for (const FILE_KIND& kind : FILE_KINDS) {
        if ((mask & kind.mask) == 0) continue;
        bool accepted = false;
        for (const char* form : kind.types) accepted = accepted || (form != nullptr && type_matches(type, form));
        RUROZE_CHECKF(accepted, "%s file %s does not match the file type - %s", kind.label, file.c_str(), type);
        return;
    }
}

// Information line of a packet: texts of the first three tags are shown up to their first zero byte.
void show_packet(const RUROZE_POF_PTAG_DATA& packet) {
    const std::string name = RUROZE_SOF_HELPER::get_ptag_name(packet.ptag);
    if (packet.ptag >= CREATOR_ID && packet.ptag <= COMMENT_TEXT) {
        const std::string text = PGM_COMMON::get_null_termination_string(packet.data.data(), packet.size);
        sof_info(sof_nested_level(2), "PTAG %s (%d BYTE) - %s", name.c_str(), packet.size, text.c_str());
    } else {
        sof_info(sof_nested_level(2), "PTAG %s (%d BYTE)", name.c_str(), packet.size);
    }
}

void read_packets(const std::string& file, const RUROZE_BYTE_VIEW& image, RUROZE_POF_DATA& sof_data) {
    const char* name = file.c_str();
    const uint64_t length = image.size();
    const auto len = static_cast<int>(length);
    uint64_t offset = HEADER_SIZE;
    uint32_t ptag_index = 0;
    while (offset < length) {
        RUROZE_CHECKF(offset + TAG_SIZE < length,
                      "SOF/PMSF/DMSF file %s (%d BYTE) does not have enought space to get ptag", name, len);
        const uint16_t ptag = image.word_at(offset);
        RUROZE_CHECKF(ptag != 0, "SOF/PMSF/DMSF file %s contain ptag with ZERO value", name);
        RUROZE_CHECKF(offset + PACKET_HEADER < length,
                      "SOF/PMSF/DMSF file %s (%d BYTE) does not have enought space to get ptag (%d) data size", name,
                      len, ptag);
        const uint32_t size = image.dword_at(offset + TAG_SIZE);
        RUROZE_CHECKF(size != 0, "SOF/PMSF/DMSF file %s ptag %d must have data", name, ptag);
        RUROZE_CHECKF(size <= length - offset - PACKET_HEADER,
                      "SOF/PMSF/DMSF file %s (%d BYTE) does not have enought space to get ptag (%d) data", name, len,
                      ptag);
        RUROZE_POF_PTAG_DATA* packet =
            RUROZE_POF_PTAG_DATA::create(ptag, image.bytes(offset + PACKET_HEADER, size), size);
        show_packet(*packet);
        sof_data.datas.push_back(packet);
        offset += PACKET_HEADER + size;
        if (offset == length) {
            RUROZE_CHECKF(ptag == TERMINATOR, "SOF/PMSF/DMSF file %s must end with terminator ptag", name);
            RUROZE_CHECKF(size == CRC_SIZE,
                          "SOF/PMSF/DMSF file %s terminator ptag CRC data should be 2 BYTE, but found", name);
            const uint16_t computed =
                PGM_COMMON::calculate_sof_crc16(image.data(), uint32_t(length - CRC_SIZE), CRC_START, true);
            const uint16_t stored = image.word_at(length - CRC_SIZE);
            RUROZE_CHECKF(computed == stored,
                          "SOF/PMSF/DMSF file %s CRC 0x%04X does not match with file CRC 0x%02X%02X", name, computed,
                          stored >> 8, stored & 0xFF);
        } else {
            RUROZE_CHECKF(ptag != TERMINATOR, "SOF/PMSF/DMSF file %s should not find terminator ptag before file end",
                          name);
        }
        ++ptag_index;
        RUROZE_CHECK(ptag_index <= sof_data.ptag_count, "ptag_index <= sof_data.ptag_count");
    }
    RUROZE_CHECKF(sof_data.ptag_count == ptag_index,
                  "SOF/PMSF/DMSF file %s cannot match the read ptag (%d) with file ptag count (%d)", name, ptag_index,
                  sof_data.ptag_count);
}

void read_header(const std::string& file, const RUROZE_BYTE_VIEW& image, uint32_t mask, RUROZE_POF_DATA& sof_data) {
    const char* name = file.c_str();
    const auto len = static_cast<int>(image.size());
    // The order of these tests is that of the fields; each needs a byte after its field.
    RUROZE_CHECKF(TYPE_SIZE < image.size(),
                  "SOF/PMSF/DMSF file %s (%d BYTE) does not have enought space to get file type", name, len);
    std::memcpy(sof_data.file_type, image.bytes(0, TYPE_SIZE), TYPE_SIZE);
    check_file_type(file, sof_data.file_type, mask);
    RUROZE_CHECKF(VERSION_OFFSET + 2 < image.size(),
                  "SOF/PMSF/DMSF file %s (%d BYTE) does not have enought space to get file version", name, len);
    sof_data.version = image.word_at(VERSION_OFFSET);
    RUROZE_CHECKF(COUNT_OFFSET + 4 < image.size(),
                  "SOF/PMSF/DMSF file %s (%d BYTE) does not have enought space to get ptag count", name, len);
    sof_data.ptag_count = image.dword_at(COUNT_OFFSET);
    RUROZE_CHECKF(sof_data.ptag_count >= MIN_PACKETS, "SOF/PMSF/DMSF file %s must at least have two ptags", name);
}

// Puts the numbers gathered so far on the stream, then a packet's data, over which the CRC runs.
void put_packet_data(RUROZE_FILE_WRITER& output, std::string& fields, const unsigned char* data, uint32_t size,
                     unsigned short& crc) {
    RUROZE_CHECK(data != nullptr && size != 0, "data != NULL && size != 0");
    output.write(fields.data(), fields.size());
    fields.clear();
    output.write(data, size);
    crc = PGM_COMMON::calculate_sof_crc16(data, size, crc, false);
}

}  // namespace

RUROZE_POF_PTAG_DATA* RUROZE_POF_PTAG_DATA::create(uint16_t ptag, const unsigned char* bytes, uint32_t size) {
    auto* record = new RUROZE_POF_PTAG_DATA{ptag, size, RUROZE_BUFFER::copy_of(bytes, size)};
    ruroze_track_object(record);
    return record;
}

void RUROZE_POF_PTAG_DATA::destroy(RUROZE_POF_PTAG_DATA* record) {
    if (record == nullptr) return;
    ruroze_untrack_object_if_known(record);
    delete record;
}

RUROZE_POF_DATA::~RUROZE_POF_DATA() {
    while (!datas.empty()) {
        RUROZE_POF_PTAG_DATA::destroy(datas.back());
        datas.pop_back();
    }
}

void RUROZE_SOF_HELPER::read_sof(const std::string& file, RUROZE_POF_DATA& sof_data, bool legacy) {
    const uint32_t mask = PGM_COMMON::match_extension(file, SOF_EXTENSIONS);
    RUROZE_CHECKF(legacy || mask != 0, "File %s should have .sof, .pmsf and .dmsf extension", file.c_str());
    RUROZE_CHECKF(FIO_FILE_SYSTEM::exists(file), "File %s does not exist", file.c_str());
    sof_info(sof_nested_level(1), "Read %s ...", file.c_str());
    uint32_t size = 0;
    const std::unique_ptr<uint8_t[]> image(PGM_COMMON::pgm_open_input_bin_file(file, size));
    RUROZE_CHECK(image != nullptr && size > 0, "data != NULL && size > 0");
    const RUROZE_BYTE_VIEW view(image.get(), size, "SOF file");
    read_header(file, view, mask, sof_data);
    read_packets(file, view, sof_data);
    if (!legacy) {
        RUROZE_POF_PTAG_DATA::destroy(sof_data.datas.back());
        sof_data.datas.pop_back();
    }
}

void RUROZE_SOF_HELPER::write_sof(const std::string& file, RUROZE_POF_DATA& sof_data) {
    RUROZE_CHECK(sof_data.datas.size(), "sof_data.datas.size()");
    // Opened before any packet is freed, so that a path that cannot be written loses none. The output
    // may be the input: it takes the path's place only once complete.
    std::string reason;
    const auto output = RUROZE_FILE_WRITER::try_create(file, RUROZE_WRITE_MODE::REPLACE, reason);
    RUROZE_CHECKF(output != nullptr, "Fail to open file %s to write", file.c_str());
    sof_info(sof_nested_level(1), "Write %s ...", file.c_str());
    // The numbers gather here and go out ahead of each packet's data, which is written and freed
    // before the next packet, so that the data is never held twice.
    std::string fields(sof_data.file_type, TYPE_SIZE);
    unsigned short crc = PGM_COMMON::calculate_sof_crc16(reinterpret_cast<const unsigned char*>(sof_data.file_type),
                                                         TYPE_SIZE, CRC_START, false);
    write_word_to_sof(fields, sof_data.version, crc);
    write_dword_to_sof(fields, sof_data.ptag_count, crc);
    while (!sof_data.datas.empty()) {
        RUROZE_POF_PTAG_DATA* packet = sof_data.datas.front();
        RUROZE_CHECK(packet->ptag != TERMINATOR, "sof_data.datas.front()->ptag != 8");
        sof_info(sof_nested_level(2), "PTAG %s (%d BYTE)", get_ptag_name(packet->ptag).c_str(), packet->size);
        write_word_to_sof(fields, packet->ptag, crc);
        write_dword_to_sof(fields, packet->size, crc);
        put_packet_data(*output, fields, packet->data.data(), packet->size, crc);
        RUROZE_POF_PTAG_DATA::destroy(packet);
        sof_data.datas.pop_front();
    }
    sof_info(sof_nested_level(2), "PTAG %s (%d BYTE)", get_ptag_name(TERMINATOR).c_str(), CRC_SIZE);
    write_word_to_sof(fields, TERMINATOR, crc);
    write_dword_to_sof(fields, CRC_SIZE, crc);
    const auto final_crc = static_cast<unsigned short>(~crc);
    fields.push_back(char(final_crc & 0xFF));
    fields.push_back(char(final_crc >> 8));
    output->write(fields.data(), fields.size());
    output->finish();
}

std::string RUROZE_SOF_HELPER::get_ptag_name(unsigned short ptag) {
    for (const RUROZE_PTAG_MAP& row : RUROZE_PGM_PTAG_MAP_LIST)
        if (row.ptag == ptag) return row.ptag_name;
    return "UNKNOWN";
}

void RUROZE_SOF_HELPER::write_word_to_sof(std::string& stream, unsigned short value, unsigned short& running_crc) {
    for (int i = 0; i < 2; ++i) {
        const auto byte = static_cast<unsigned char>(value >> (8 * i));
        stream.push_back(char(byte));
        running_crc = PGM_COMMON::calculate_sof_crc16(&byte, 1, running_crc, false);
    }
}

void RUROZE_SOF_HELPER::write_dword_to_sof(std::string& stream, unsigned int value, unsigned short& running_crc) {
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(value >> (8 * i));
        stream.push_back(char(byte));
        running_crc = PGM_COMMON::calculate_sof_crc16(&byte, 1, running_crc, false);
    }
}

void RUROZE_SOF_HELPER::write_data_to_sof(std::string& stream, const unsigned char* data, unsigned int size,
                                          unsigned short& running_crc) {
    RUROZE_CHECK(data != nullptr && size != 0, "data != NULL && size != 0");
    stream.append(reinterpret_cast<const char*>(data), size);
    running_crc = PGM_COMMON::calculate_sof_crc16(data, size, running_crc, false);
}
