/*
 * Produces the bytes of a sector's data from a fixed pattern, random words, a data file or, for
 * any other pattern, the design's SOF record. One create_data() fills a buffer of the caller's for
 * a known geometry; the other allocates the buffer itself and reports its length in words.
 * sector_data() spares the copy where a record can be read in place, and shares the geometry
 * checks of checked_sof_data() with the first create_data(). The data, block and sector names come
 * from members, which must be set for the current element before any of these calls.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "host/common/pgm_common_string.h"
#include "host/common/pgm_common_system.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/device/die_info.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

// Swizzle kinds of the sector swizzle databases.
constexpr uint32_t SWIZZLE_CRAM = 37;
constexpr uint32_t SWIZZLE_CRAM_HIPI = 65;

constexpr uint32_t WORD = 4;
// The largest word count whose bit count still fits in 32 bits.
constexpr uint32_t MAX_WHOLE_DATA_WORDS = 0xFFFFFFFF / 32;

// A sector's buffer from the design's record: its bytes, then zeros to the end.
void copy_record(unsigned char* buffer, uint32_t size, const RUROZE_SOF_DATA& record) {
    // Needs record.size <= size, which checked_sof_data() has proved for both callers; a larger
    // record would overrun the buffer.
    std::memcpy(buffer, record.data.data(), record.size);
    std::fill(buffer + record.size, buffer + size, 0);
}

}  // namespace

// Fills the data_dword_aligned_size bytes at *data, which the caller owns. FIX, RANDOM and DAT
// return from inside the switch. What is left reads the SOF record, the only source that is
// compared with the sector's geometry and the only one that is swizzled.
void RUROZE_FAMILY_VAR1::create_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE data_source, unsigned char** data,
                                     unsigned int data_dword_aligned_size, unsigned int frame, unsigned int col,
                                     unsigned int pad, PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                     std::string data_sof_label, std::string info_sof_label) {
    RUROZE_CHECK(data != nullptr && (*data) != nullptr, "data != NULL && (* data) != NULL");
    // Every byte of the buffer is written, what a source does not give as zeros, so that callers need
    // not zero a sector's buffer first.
    unsigned char* buffer = *data;
    // Clears from a byte offset to the end of the buffer, and does nothing when the offset equals
    // the size.
    const auto zero_from = [&](uint64_t from) { std::fill(buffer + from, buffer + data_dword_aligned_size, 0); };
    // Widened before the sum and the product, so that a large geometry does not wrap in 32 bits.
    const uint64_t frame_bits = uint64_t(col) + pad;
    const uint64_t total_bits = frame_bits * frame;
    const uint32_t words = data_dword_aligned_size / WORD;
    switch (data_source.data_pattern) {
        case PGM_COMMON_XML_ENUM_FIX:
            data_detail(2, 4, "Fix data ...");
            // Each word grows by incr: a value of 0x10 with an incr of 4 gives 0x10, 0x14, 0x18
            // and so on.
            for (uint32_t i = 0; i < words; ++i)
                put_dword(buffer + uint64_t(i) * WORD, data_source.value + i * data_source.incr);
            // Matters when the size is not a multiple of 4: of 10 bytes the loop writes 8, and
            // this clears the last 2.
            zero_from(uint64_t(words) * WORD);
            return;
        case PGM_COMMON_XML_ENUM_RANDOM:
            data_detail(2, 4, "Random data ...");
            for (uint32_t i = 0; i < words; ++i)
                put_dword(buffer + uint64_t(i) * WORD, PGM_COMMON::get_random_dword(false));
            zero_from(uint64_t(words) * WORD);
            return;
        case PGM_COMMON_XML_ENUM_DAT: {
            unsigned int bit_count = 0;
            // Takes over the bytes returned, so they are freed on every way out.
            HOST_BYTES temp(get_dat_data(xy_address, bit_count, nullptr, nullptr));
            RUROZE_CHECK(temp != nullptr, "temp != NULL");
            // A shorter file leaves the rest zero, a longer one is cut to the sector.
            const uint64_t bytes =
                std::min({(uint64_t(bit_count) + 7) / 8, (total_bits + 7) / 8, uint64_t(data_dword_aligned_size)});
            // A file of 20 bits for a 64-bit sector in an 8-byte buffer copies 3 bytes and clears
            // 5. The third bound, the buffer's size, holds the copy inside even if the geometry
            // asks for more.
            std::memcpy(buffer, temp.get(), bytes);
            zero_from(bytes);
            return;
        }
        // Leaves the switch for the SOF path below.
        default: break;
    }

    // Must come before the copy: it proves that the record fits the buffer.
    const RUROZE_SOF_DATA* sof_data = checked_sof_data(data_dword_aligned_size, frame, col, pad, xy_address,
                                                       std::move(data_sof_label), std::move(info_sof_label));
    copy_record(buffer, data_dword_aligned_size, *sof_data);
    // Works on the copy just made, so the reader's record stays as it was for later reads.
    if (swizzles_sof_data()) {
        // The length is passed on in bits. A size of 0x20000000 bytes times 8 would wrap to 0 in
        // 32 bits, so 0x1FFFFFFF is the largest allowed.
        RUROZE_CHECK(sof_data->size <= 0xFFFFFFFF / 8, "sof_data->size <= 0x1FFFFFFF");
        RUROZE_BITSTREAM_FORMAT::apply_swizzle_data(data, sof_data->size * 8, true,
                                                    m_uppercase_data_name == "CRAM" ? SWIZZLE_CRAM : SWIZZLE_CRAM_HIPI,
                                                    m_sector_type_name, m_argument->family_pcf, m_argument->device_pcf);
    }
}

// NOLINTBEGIN(performance-unnecessary-value-param): the shared header passes texts by value
const RUROZE_SOF_DATA* RUROZE_FAMILY_VAR1::checked_sof_data(unsigned int data_dword_aligned_size, unsigned int frame,
                                                            unsigned int col, unsigned int pad,
                                                            PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                                            std::string data_sof_label, std::string info_sof_label) {
    // NOLINTEND(performance-unnecessary-value-param)
    const uint64_t frame_bits = uint64_t(col) + pad;
    // The lookup uses the lower-case data name and the messages the upper-case one, so both
    // members have to belong to the same element.
    const std::string name = RUROZE_DATABASE::get_sof_data_name_from_cnt_info(m_argument->family_pcf, m_cnt_name,
                                                                              m_lowercase_data_name, xy_address);
    RUROZE_SOF_READER* sof = get_sof(std::move(data_sof_label), std::move(info_sof_label), false, false);
    RUROZE_CHECK(sof != nullptr, "sof != NULL");
    data_detail(2, 3, "Get data from SOF: %s", name.c_str());
    const RUROZE_SOF_DATA* sof_data = sof->get_data(name, "");
    RUROZE_CHECKF(sof_data != nullptr,
                  "Could not locate %s data from %s SSM X%dY%d (CNOC X%dY%d) - expect %s exist in SOF",
                  m_uppercase_data_name.c_str(), m_cnt_name.c_str(), xy_address.x, xy_address.y, xy_address.cnoc_x,
                  xy_address.cnoc_y, name.c_str());
    // Finding the name is not enough: the record's own position and geometry must agree with the
    // sector's, or bits would land in the wrong place.
    RUROZE_CHECKF(sof_data->x == xy_address.x, "SOF x index and NPCF x index mismatch: %d vs %d", sof_data->x,
                  xy_address.x);
    RUROZE_CHECKF(sof_data->y == xy_address.y, "SOF y index and NPCF y index mismatch: %d vs %d", sof_data->y,
                  xy_address.y);
    // The record's columns include the padding, so 100 data bits with 4 of padding need a col of
    // 104.
    RUROZE_CHECKF(sof_data->col == frame_bits, "SOF col data and NPCF col data mismatch: %d vs (%d + %d)",
                  sof_data->col, col, pad);
    RUROZE_CHECKF(sof_data->row == frame, "SOF row data and NPCF row data mismatch: %d vs %d", sof_data->row, frame);
    // Only the slack of rounding up to a word is allowed: a 16-byte buffer takes records of 13 to
    // 16 bytes. The order of the two tests matters, since the unsigned difference would wrap for a
    // larger record.
    RUROZE_CHECK(data_dword_aligned_size >= sof_data->size && (data_dword_aligned_size - sof_data->size) <= 3,
                 "data_dword_aligned_size >= sof_data->size && (data_dword_aligned_size - sof_data->size) <= 3");
    RUROZE_CHECK(sof_data->size == 0 || sof_data->data.data() != nullptr, "sof_data->data != NULL");
    // Still the reader's memory; callers read it and must not free it.
    return sof_data;
}

// Also asked by sector_data(), because a sector that has to be swizzled cannot be read in place.
bool RUROZE_FAMILY_VAR1::swizzles_sof_data() const {
    return m_swizzle_sof == PGM_COMMON_XML_ENUM_BA_ON &&
           (m_uppercase_data_name == "CRAM" || m_uppercase_data_name == "CRAM_HIPI");
}

// Returns bytes that the caller must not free: they belong either to the SOF reader or to
// m_sub_block_data. A record that is long enough is returned as it stands, a shorter one is copied
// and filled up with zeros, and everything else goes through create_data().
const unsigned char* RUROZE_FAMILY_VAR1::sector_data(const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE& data_source,
                                                     unsigned int data_dword_aligned_size, unsigned int frame,
                                                     unsigned int col, unsigned int pad,
                                                     PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                                     const std::string& data_sof_label,
                                                     const std::string& info_sof_label) {
    // The generator reads the sector's bits and no further; a record that holds them all is read where
    // it stands, so that a design's data is never copied whole. The reader keeps it until the batch's
    // blocks are detached.
    const uint64_t sector_bytes = ((uint64_t(col) + pad) * frame + 7) / 8;
    // Stays null when no record was fetched, which later picks between copy_record() and
    // create_data().
    const RUROZE_SOF_DATA* record = nullptr;
    if (is_sof_source(data_source.data_pattern) && !swizzles_sof_data()) {
        record = checked_sof_data(data_dword_aligned_size, frame, col, pad, xy_address, data_sof_label, info_sof_label);
        // For 104 bits 13 bytes are needed, so a 13-byte record serves although the aligned size
        // is 16. For 128 bits a 14-byte record passes the checks but is 2 bytes short, so it is
        // copied and filled up.
        if (record->size >= sector_bytes) return record->data.data();
    }
    // Every byte is written; the object owns the buffer whatever fails next.
    unsigned char* buffer = new_tracked_bytes(data_dword_aligned_size, false);
    m_sub_block_data.push_back(buffer);
    if (record != nullptr)
        copy_record(buffer, data_dword_aligned_size, *record);
    else
        create_data(data_source, &buffer, data_dword_aligned_size, frame, col, pad, xy_address, data_sof_label,
                    info_sof_label);
    return buffer;
}

// Returns a new buffer that passes to the caller. data_size counts 32-bit words, not bytes: for
// FIX and RANDOM it must be set on entry, for DAT and SOF data it is set here.
unsigned char* RUROZE_FAMILY_VAR1::create_data(
    FBGEN_IMBLOCK* block, PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE& data_source,
    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the shared header passes texts by value
    std::string data_sof_label, std::string info_sof_label, unsigned int& data_size, bool asic_section,
    std::string* frame_size, std::string* delay) {
    RUROZE_CHECK(is_krmm_related_data_name(m_uppercase_data_name) || m_uppercase_data_name == "REGSCAN",
                 "is_krmm_related_data_name(m_uppercase_data_name) || m_uppercase_data_name == \"REGSCAN\"");
    const auto pattern = data_source.data_pattern;
    if (pattern == PGM_COMMON_XML_ENUM_FIX || pattern == PGM_COMMON_XML_ENUM_RANDOM) {
        // These two patterns have no length of their own, so the caller has to give one.
        RUROZE_CHECK(data_size > 0, "auto_gen_data_size > 0");
        // The data is described below as one frame of 32 * data_size bits. 0x7FFFFFF words make
        // 0xFFFFFFE0 bits; one word more would wrap to 0.
        RUROZE_CHECK(data_size <= MAX_WHOLE_DATA_WORDS, "auto_gen_data_size <= 0x7FFFFFF");
        // The guard frees the buffer if filling it fails; release() gives it up only once it is
        // full.
        TRACKED_BYTES_GUARD buffer(new_tracked_bytes(uint64_t(data_size) * WORD));
        unsigned char* data = buffer.get();
        create_data(data_source, &data, data_size * WORD, 1, 32 * data_size, 0, xy_address, data_sof_label,
                    info_sof_label);
        return buffer.release();
    }
    if (pattern == PGM_COMMON_XML_ENUM_DAT) {
        unsigned int bit_count = 0;
        HOST_BYTES temp(get_dat_data(xy_address, bit_count, frame_size, delay));
        RUROZE_CHECK(temp != nullptr && bit_count > 0, "temp != NULL && bit_count > 0");
        // A file of 40 bits takes 2 words, 8 bytes, of which the copy below writes 5. The last 3
        // are not written here, so this allocation does not pass false as the SOF path does.
        data_size = uint32_t((uint64_t(bit_count) + 31) / 32);
        unsigned char* buffer = new_tracked_bytes(uint64_t(data_size) * WORD);
        std::memcpy(buffer, temp.get(), (uint64_t(bit_count) + 7) / 8);
        return buffer;
    }

    const bool regscan = m_uppercase_data_name == "REGSCAN";
    // REGSCAN may come from the SOF only when the caller works on an asic_section.
    RUROZE_CHECK(!regscan || asic_section,
                 "REGSCAN info does not exist in SOF file, you need to use FIX, RANDOM or DAT data pattern for now");
    const std::string name = RUROZE_DATABASE::get_sof_data_name_from_cnt_info(m_argument->family_pcf, m_cnt_name,
                                                                              m_lowercase_data_name, xy_address);
    RUROZE_SOF_READER* sof = get_sof(data_sof_label, info_sof_label, false, false);
    RUROZE_CHECK(sof != nullptr, "sof != NULL");
    data_detail(2, 3, "Get data from SOF: %s", name.c_str());
    const RUROZE_SOF_DATA* sof_data = sof->get_data(name, "");
    RUROZE_CHECKF(sof_data != nullptr, "Could not locate %s data from %s SSM X%dY%d (CNOC X%dY%d)",
                  m_uppercase_data_name.c_str(), m_cnt_name.c_str(), xy_address.x, xy_address.y, xy_address.cnoc_x,
                  xy_address.cnoc_y);
    // The length is reported in words, so a record that ends inside a word cannot be described.
    RUROZE_CHECK(sof_data->size > 0 && (sof_data->size % WORD) == 0,
                 "sof_data->size > 0 && (sof_data->size % sizeof(DWORD)) == 0");
    // REGSCAN keeps these values and takes the whole record; for the other kinds the call below
    // may narrow them to a slice.
    unsigned int offset = 0;
    unsigned int size = sof_data->size;
    if (!regscan) {
        get_krmm_data_offset_and_size(block, xy_address, sof_data->size, offset, size);
        RUROZE_CHECK(size <= sof_data->size, "size <= sof_data->size");
    }
    RUROZE_CHECK(offset < sof_data->size, "offset < sof_data->size");
    RUROZE_CHECK((offset % WORD) == 0, "(offset % 4) == 0");
    RUROZE_CHECK(size > 0 && (size % WORD) == 0, "size > 0 && (size % 4) == 0");
    // Summed in 64 bits: in 32 bits an offset of 0xFFFFFFFC and a size of 8 would give 4 and pass.
    RUROZE_CHECK(uint64_t(offset) + size <= sof_data->size, "(offset + size) <= sof_data->size");
    // No clearing is needed, since the copy writes every byte.
    unsigned char* buffer = new_tracked_bytes(size, false);
    std::memcpy(buffer, sof_data->data.data() + offset, size);
    data_size = size / WORD;
    return buffer;
}

// Finds the part of a record that belongs to the current data kind, by the type of the tile at the
// address. Types 1, 2 and 5 accept one kind and give it the whole record. Types 3 and 4 accept two
// kinds, and the slice comes from the SOF_OFFSETS of the kind's own block.
void RUROZE_FAMILY_VAR1::get_krmm_data_offset_and_size(FBGEN_IMBLOCK* block,
                                                       PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                                       unsigned int data_size, unsigned int& offset,
                                                       unsigned int& size) {
    // A tile outside the die model has no type, which is the error of an unknown tile.
    uint32_t tile = 0;
    // The tests run from left to right, so the bounds and the column pointer are checked before
    // the index that needs them.
    if (m_die_info != nullptr && m_die_info->salto_die != nullptr && xy_address.x < m_die_info->MAX_SALTO_X &&
        xy_address.y < m_die_info->MAX_SALTO_Y && m_die_info->salto_die[xy_address.x] != nullptr)
        tile = m_die_info->salto_die[xy_address.x][xy_address.y].fbgen_type;
    const std::string& kind = m_uppercase_data_name;
    switch (tile) {
        case 1:
        case 2:
            RUROZE_CHECK(kind == "HIP_KRMM", "m_uppercase_data_name == \"HIP_KRMM\"");
            offset = 0;
            size = data_size;
            return;
        case 5:
            RUROZE_CHECK(kind == "KRMM2", "m_uppercase_data_name == \"KRMM2\"");
            offset = 0;
            size = data_size;
            return;
        case 3:
            RUROZE_CHECK(PGM_COMMON::compare_strings(kind, {"HIP_KRMM", "EHIP_KRMM"}),
                         "PGM_COMMON::compare_strings(m_uppercase_data_name, { \"HIP_KRMM\", \"EHIP_KRMM\" })");
            // Goes on to the offsets below, where the whole-record types have already returned.
            break;
        case 4:
            RUROZE_CHECK(PGM_COMMON::compare_strings(kind, {"KRMM2", "AIBAUX_REFCLK"}),
                         "PGM_COMMON::compare_strings(m_uppercase_data_name, { \"KRMM2\", \"AIBAUX_REFCLK\" })");
            break;
        default:
            RUROZE_FAIL(
                "m_die_info->salto_die[xy_address.x][xy_address.y].fbgen_type == 1 || "
                "m_die_info->salto_die[xy_address.x][xy_address.y].fbgen_type == 2");
    }
    // Needed only from here on: the tile types that take the whole record work without a block.
    RUROZE_CHECK(block != nullptr, "block != NULL");
    FBGEN_IBLOCK* iblock = block->get_generator()->get_block(kind, 0);
    RUROZE_CHECKF(iblock != nullptr, "Fail to get iblock of %s when determine get_krmm_data_offset_and_size()",
                  kind.c_str());
    // The three fields read next have to exist in the parameter.
    RUROZE_CHECK(iblock->get_arg_width("SOF_OFFSETS") >= 3 && iblock->get_arg_size("SOF_OFFSETS") >= 3,
                 "iblock->get_arg_width(\"SOF_OFFSETS\") >= 3 && iblock->get_arg_size(\"SOF_OFFSETS\") >= 3");
    // All three count 32-bit words, and end is inclusive. Start 4, end 7 and extra 2 give (7 - 4)
    // * 4 + 4 = 16 bytes at offset (4 + 2) * 4 = 24, so the record needs at least 40 bytes.
    const uint32_t start = iblock->get_parameter_field("SOF_OFFSETS", 0, 0);
    const uint32_t end = iblock->get_parameter_field("SOF_OFFSETS", 0, 1);
    const uint32_t extra = iblock->get_parameter_field("SOF_OFFSETS", 0, 2);
    // Built ahead of the checks because all three messages begin with it.
    const std::string head = [&] {
        std::string text;
        stl_sprintf(text,
                    "Invalid SOF_OFFSETS for data %s in AIB SALTO X%dY%d (type 3) => Start %d, End %d, Offset %d "
                    "(DWORD)\n    ",
                    kind.c_str(), xy_address.x, xy_address.y, start, end, extra);
        return text;
    }();
    // Has to hold before the subtraction below, which would wrap for an end that lies before
    // start.
    RUROZE_CHECKF(start <= end, "%s[End must be equal or great than start]", head.c_str());
    // In 64 bits: word positions near 2^32 must fail the bounds below rather than wrap into them.
    const uint64_t byte_size = (uint64_t(end) - start) * WORD + WORD;
    // extra moves the slice within the record but does not change its length.
    const uint64_t byte_offset = (uint64_t(start) + extra) * WORD;
    RUROZE_CHECKF(byte_offset < data_size, "%s[Start address %llu must be less than data size %d (BYTE)]", head.c_str(),
                  static_cast<unsigned long long>(byte_offset), data_size);
    // A slice may end exactly at the record's end: 24 + 16 in 40 bytes passes, and its last byte
    // is at 39.
    RUROZE_CHECKF(byte_offset + byte_size <= data_size, "%s[End address %llu must be less than data size %d (BYTE)",
                  head.c_str(), static_cast<unsigned long long>(byte_offset + byte_size - 1), data_size);
    // Both values are now at most data_size, so the narrowing loses nothing. The outputs are
    // written only after every check has passed.
    offset = uint32_t(byte_offset);
    size = uint32_t(byte_size);
}
