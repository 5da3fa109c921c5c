// HPS download: data pieces laid out one after another in the HPS's on-chip RAM, compressed as one
// zlib stream and cut into chunks that follow the action as HPS data blocks.

#include <algorithm>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "host/fio/fio_file_system.h"
#include "host/pgmio/pgmio_hex_reader.h"
#include "host/settings/cfg.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"

namespace {

using HPS_DATA = PGM_COMMON_XML_FBGEN_ASSEMBLER_HPS_DATA;

// Bits of the file kinds that match_extension reports.
enum HPS_FILE_KIND : uint32_t { HPS_DAT = 1U << 0, HPS_BIN = 1U << 1, HPS_HEX = 1U << 2, HPS_NHEX = 1U << 3 };
const std::vector<std::string> HPS_FILE_EXTENSIONS = {".dat", ".bin", ".hex", ".nhex"};

// What one call collects: the ranges in piece order and the laid-out bytes.
struct HPS_LAYOUT {
    std::vector<uint32_t> addrs;
    std::vector<uint32_t> sizes;
    std::vector<unsigned char> data;
    uint32_t ocram_start;
    uint32_t ocram_end_plus_one;
    uint32_t unit;

    // Checks and records a range, then lays the piece out with the range's size.
    void add(uint32_t address, const unsigned char* bytes, uint32_t bytes_size, uint32_t size) {
        RUROZE_COMMON_ACTION::check_hps_address_range(addrs, sizes, address, bytes_size, size, ocram_start,
                                                      ocram_end_plus_one, unit);
        RUROZE_COMMON_ACTION::push_hps_concatenate_data(data, bytes, bytes_size, sizes.back(), unit);
    }
};

uint32_t unit_size() {
    const int unit = cfg_get_int_value("HPS_DOWNLOAD_DATA_BYTE_ALIGNMENT_SIZE",
                                       static_cast<int>(hps_download_action::DEFAULT_UNIT_SIZE));
    RUROZE_CHECK(unit > 0 && unit % hps_download_action::UNIT_GRANULE == 0, "UNIT_SIZE > 0 && (UNIT_SIZE % 8) == 0");
    return static_cast<uint32_t>(unit);
}

void add_binary_file(const HPS_DATA& hps, bool is_dat, HPS_LAYOUT& layout) {
    uint32_t size = 0;
    uint8_t* bytes =
        is_dat ? PGM_COMMON::convert_dat_to_rbf(hps.value, size) : PGM_COMMON::pgm_open_input_bin_file(hps.value, size);
    RUROZE_CHECK(bytes != nullptr && size > 0, "current_data != NULL && current_size > 0");
    // A read file holds one byte more than its size (a terminator).
    const RUROZE_BUFFER file = RUROZE_BUFFER::adopt(bytes, is_dat ? size : size + 1);
    layout.add(hps.attribute.address, file.data(), size, hps.attribute.size);
}

void add_hex_file(const HPS_DATA& hps, HPS_LAYOUT& layout) {
    RUROZE_CHECK(hps.attribute.size == 0, "hps->attribute.size == 0");
    PGMIO_HEX_READER reader;
    reader.set_path(hps.value);
    RUROZE_CHECKF(reader.read_hex_file(false, false), "Fail to read hex file %s", hps.value.c_str());
    const std::vector<PGMIO_HEX_SEGMENT>* segments = reader.get_segments();
    RUROZE_CHECK(segments != nullptr, "hex_vec != NULL");
    for (const PGMIO_HEX_SEGMENT& segment : *segments) {
        layout.add(segment.start + segment.base, segment.bytes.data(), segment.end - segment.start + 1, 0);
    }
}

void add_sof_data(const HPS_DATA& hps, RUROZE_COMMON_ACTION::HANDOFF_PROVIDER get_handoff_data,
                  RUROZE_COMMON_ACTION::BOOTLOADER_PROVIDER get_bootloader_list, void* context, HPS_LAYOUT& layout) {
    RUROZE_CHECK(get_handoff_data != nullptr, "get_handoff_binary_from_sof != NULL");
    RUROZE_CHECK(context != nullptr, "ptr != NULL");
    const std::vector<std::string> sof_info = PGM_COMMON::split_string(hps.value, ":", false);
    RUROZE_CHECK(sof_info.size() == 2, "sof_info.size() == 2");
    RUROZE_CHECK(sof_info.front() == "SOF" && (sof_info.back() == "HPS_HANDOFF" || sof_info.back() == "HPS_BOOTLOADER"),
                 "sof_info.front() == \"SOF\" && (sof_info.back() == \"HPS_HANDOFF\" || sof_info.back() == "
                 "\"HPS_BOOTLOADER\")");
    if (sof_info.back() == "HPS_HANDOFF") {
        uint32_t size = 0;
        // The provider keeps the hand-off data.
        const unsigned char* handoff = get_handoff_data(size, context);
        RUROZE_CHECK(handoff != nullptr && size > 0, "current_data != NULL && current_size > 0");
        layout.add(hps.attribute.address, handoff, size, hps.attribute.size);
        return;
    }
    RUROZE_CHECK(get_bootloader_list != nullptr, "No callback function to get bootloader from SOF");
    for (const PGM_RUROZE_BOOTLOADER* bootloader : get_bootloader_list(context)) {
        RUROZE_CHECK(bootloader != nullptr && bootloader->data != nullptr && bootloader->size > 0,
                     "bootloader->data != NULL && bootloader->size > 0");
        layout.add(bootloader->address, bootloader->data, bootloader->size, hps.attribute.size);
    }
}

// The stream cut into zero-padded chunks, registered as block data for the records they become.
void cut_into_chunks(const std::vector<uint8_t>& stream, uint32_t chunk_size, std::vector<unsigned char*>& chunks) {
    for (size_t at = 0; at < stream.size(); at += chunk_size) {
        unsigned char* chunk = ruroze_new_block_data(chunk_size);
        const size_t count = std::min<size_t>(chunk_size, stream.size() - at);
        std::copy_n(stream.begin() + static_cast<ptrdiff_t>(at), count, chunk);
        chunks.push_back(chunk);
    }
}

}  // namespace

void RUROZE_COMMON_ACTION::check_hps_address_range(std::vector<uint32_t>& addrs, std::vector<uint32_t>& sizes,
                                                   uint32_t address, uint32_t data_size, uint32_t size,
                                                   uint32_t ocram_start, uint32_t ocram_end_plus_one, uint32_t unit) {
    RUROZE_CHECKF(address >= ocram_start && address < ocram_end_plus_one,
                  "Valid address range is 0x%08X - 0x%08X, but found 0x%08X", ocram_start, ocram_end_plus_one, address);
    // Before the alignment test, which divides by it.
    RUROZE_CHECK(unit > 0, "UNIT_SIZE > 0");
    RUROZE_CHECK(address % unit == 0, "(addr % UNIT_SIZE) == 0");
    RUROZE_CHECK(data_size > 0, "data_size > 0");
    const uint64_t wanted = size != 0 ? size : data_size;
    const uint64_t range = (wanted + unit - 1) / unit * unit;
    // The range itself must end inside the window.
    RUROZE_CHECK(address + range <= ocram_end_plus_one, "(OCRAM_START_ADDR + size) <= OCRAM_END_ADDR_PLUS_ONE");
    const uint64_t last = address + range - 1;
    for (size_t i = 0; i < addrs.size(); ++i) {
        const uint64_t other_last = uint64_t{addrs[i]} + sizes[i] - 1;
        RUROZE_CHECKF(address > other_last || last < addrs[i],
                      "Address (0x%08X - 0x%08X) overlap with (0x%08X - 0x%08X)", address, static_cast<uint32_t>(last),
                      addrs[i], static_cast<uint32_t>(other_last));
    }
    addrs.push_back(address);
    sizes.push_back(static_cast<uint32_t>(range));
}

void RUROZE_COMMON_ACTION::push_hps_concatenate_data(std::vector<unsigned char>& buffer, const unsigned char* data,
                                                     uint32_t data_size, uint32_t padded_size, uint32_t unit) {
    if (data_size > 0 && padded_size > 0) {
        const uint32_t used = std::min(data_size, padded_size);
        buffer.insert(buffer.end(), data, data + used);
        buffer.insert(buffer.end(), padded_size - used, 0);
    }
    RUROZE_CHECK(unit > 0, "UNIT_SIZE > 0");
    RUROZE_CHECK(buffer.size() % unit == 0, "(concatenate_data.size() % UNIT_SIZE) == 0");
}

uint32_t RUROZE_COMMON_ACTION::create_hps_download_action(
    const PGM_COMMON_XML_FBGEN_ASSEMBLER_HPS_DOWNLOAD_ACTION* action, std::vector<RUROZE_BITSTREAM_BLOCK>& blocks,
    std::vector<unsigned char*>& chunks, HANDOFF_PROVIDER get_handoff_data, BOOTLOADER_PROVIDER get_bootloader_list,
    void* context, uint32_t chunk_size, uint32_t ocram_start, uint32_t ocram_end_plus_one) {
    RUROZE_CHECK(action != nullptr && !action->hps_data.empty() && chunks.empty(),
                 "action != NULL && action->hps_data.size() && hps_data.size() == 0");
    RUROZE_CHECK(ocram_start < ocram_end_plus_one, "OCRAM_START_ADDR < OCRAM_END_ADDR_PLUS_ONE");
    RUROZE_CHECK(chunk_size > 0, "chunk_size > 0");
    const uint32_t code = get_action_code(action);
    HPS_LAYOUT layout{{}, {}, {}, ocram_start, ocram_end_plus_one, unit_size()};

    for (const HPS_DATA* hps : action->hps_data) {
        RUROZE_CHECK(hps != nullptr && !hps->value.empty(), "hps != NULL && hps->value.size()");
        const uint32_t kind = PGM_COMMON::match_extension(hps->value, HPS_FILE_EXTENSIONS);
        if (kind != 0) {
            RUROZE_CHECKF(FIO_FILE_SYSTEM::exists(hps->value), "File %s does not exist", hps->value.c_str());
        }
        if ((kind & (HPS_DAT | HPS_BIN)) != 0) {
            add_binary_file(*hps, (kind & HPS_DAT) != 0, layout);
        } else if ((kind & (HPS_HEX | HPS_NHEX)) != 0) {
            add_hex_file(*hps, layout);
        } else {
            add_sof_data(*hps, get_handoff_data, get_bootloader_list, context, layout);
        }
    }
    RUROZE_CHECK(!layout.data.empty() && layout.data.size() % layout.unit == 0,
                 "concatenate_data.size() > 0 && (concatenate_data.size() % UNIT_SIZE) == 0");
    RUROZE_CHECK(!layout.addrs.empty() && layout.addrs.size() == layout.sizes.size(),
                 "addrs.size() > 0 && addrs.size() == sizes.size()");

    const std::vector<uint8_t> compressed =
        PGM_COMMON::zlib_compress(layout.data.data(), layout.data.size(), hps_download_action::COMPRESSION_LEVEL);
    RUROZE_CHECK(!compressed.empty() && compressed.size() <= UINT32_MAX,
                 "compressed_hps_data != NULL && compressed_size > 0");
    cut_into_chunks(compressed, chunk_size, chunks);

    const auto ranges = static_cast<uint32_t>(layout.addrs.size());
    unsigned char* download = create_bitstream_action_block(
                                  blocks, code, hps_download_action::RANGES + hps_download_action::RANGE_SIZE * ranges,
                                  RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) -
                              action_format::PAYLOAD;
    put_dword(download + hps_download_action::CHUNK_COUNT, static_cast<uint32_t>(chunks.size()));
    put_dword(download + hps_download_action::RANGE_COUNT, ranges);
    for (uint32_t r = 0; r < ranges; ++r) {
        unsigned char* range = download + hps_download_action::RANGES + hps_download_action::RANGE_SIZE * r;
        put_dword(range + hps_download_action::RANGE_ADDRESS, layout.addrs[r]);
        put_dword(range + hps_download_action::RANGE_BYTES, layout.sizes[r]);
    }
    return static_cast<uint32_t>(compressed.size());
}
