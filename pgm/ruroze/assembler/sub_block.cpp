/*
 * Builds the generator's block for one sector and attaches the sector's data to it. The shorter
 * create_sub_block finds the block by its address and sets its parameters; the longer one calls
 * it, obtains the data and hands it over. The upper-case data name decides whether the data comes
 * whole, with its own size, or is sized by frames and bits. Whole data and REGSCAN frame sizes are
 * kept in members of the object, because the generator's block is given pointers to them. The SDM
 * feature level, the generator, the database and the top-level parameters must be set beforehand.
 */
#include <string>
#include <typeinfo>
#include <vector>

#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/assembler/block_records.h"
#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr uint32_t WORD = 4;
constexpr uint32_t WORD_BITS = 32;
// ERAM frames are counted in whole memory blocks of this many bits.
constexpr uint64_t ERAM_BLOCK_BITS = 20480;

// A REGSCAN sector's frame sizes, in words, from a comma-separated text; they must add up to the data.
void set_regscan_frame_sizes(FBGEN_IBLOCK* data_block, const std::string& text, uint32_t data_size,
                             std::vector<uint32_t*>& arrays) {
    // For the text "4,8" the array holds 4 and 8, and data_size must be 12 words.
    const std::vector<std::string> pieces = PGM_COMMON::split_string(text, ",");
    auto* sizes = new uint32_t[pieces.size()];
    // Registered with its release function before any piece is converted, so the array already has
    // an owner if a piece or the total is refused.
    ruroze_track_block(typeid(uint32_t).name(), true, sizes, pieces.size() * sizeof(uint32_t),
                       ruroze_release::array_storage<uint32_t>, RUROZE_WHERE::current());
    // Kept in the caller's list and not freed here, so that the pointer given to set_frame_size
    // outlives this function.
    arrays.push_back(sizes);
    uint64_t total_size = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        sizes[i] = PGM_COMMON::convert_string_to_dword(pieces[i], true);
        total_size += sizes[i];
    }
    // Compared in 64 bits, where no sum can wrap into a match.
    RUROZE_CHECK(uint64_t(data_size) * WORD_BITS == total_size * WORD_BITS, "user_data_bit_size == (total_size * 32)");
    data_block->set_frame_size(sizes, uint32_t(pieces.size()));
}

}  // namespace

// Works on the parameters of the block's own generator, which may or may not be the top-level
// ones. Values that depend on the sector's settings are written in both cases.
FBGEN_IMBLOCK* RUROZE_FAMILY_VAR1::create_sub_block(PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* setting,
                                                    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address) {
    RUROZE_CHECK(m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL,
                 "m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL");
    RUROZE_CHECK(m_generator != nullptr && setting != nullptr, "m_generator != NULL && setting != NULL");
    RUROZE_CHECK(m_database != nullptr, "m_database != NULL");
    const std::string& cnt = m_database->get_cnt_sector_info()->cnt_info->key;
    FBGEN_IMBLOCK* block = m_generator->get_block(cnt, xy_address.x, xy_address.y);
    RUROZE_CHECK(block != nullptr, "block != NULL");

    const auto& a = setting->attribute;
    const FBGEN_MGR_PARAM* top = m_generator->get_mgr_param();
    FBGEN_MGR_PARAM* param = block->get_generator()->get_mgr_param();
    param->sdm_format = a.bitstream_format == PGM_COMMON_XML_ENUM_SDM ? 1 : 0;
    param->s4_mode = s4_mode_of(a.enable_s4);
    param->dummy_s4 = a.enable_s4 != PGM_COMMON_XML_ENUM_OFF && a.dummy_s4;
    unsigned int mode = 0;
    // The mode is combined with the bits already present, not assigned: 0x01 in the parameters and
    // a mode of 0x02 give 0x03. When the function returns false the parameters keep their code.
    if (final_2d_compression(a.compression, m_uppercase_data_name, a.two_d_compression, true, &mode))
        param->kx_2d_compression |= mode;
    param->gzip_store_mode = a.compression && a.gzip_store_mode ? 1 : 0;
    bool gzip_mode = false;
    set_gzip_vexlar_mode(gzip_mode, a.compression, a.gzip_vexlar_mode);
    param->gzip_vexlar_mode = gzip_mode ? 1 : 0;
    // A sub-block with parameters of its own does not get these three from its settings, so they
    // are copied from the section's. When both pointers are the same there is nothing to copy.
    if (param != top) {
        param->kx_cnoc_test_mode = top->kx_cnoc_test_mode;
        param->pr_mode = top->pr_mode;
        param->fbgen_family = top->fbgen_family;
    }
    param->one_cnoc = a.one_cnoc_mode;
    // A missing tracker is allowed here and simply means that the section is not ASIC.
    param->asic_mode = m_tracker != nullptr && m_tracker->bitstream_type_name == "ASIC";
    param->sdm_full_feature = m_sdm_feature == PGM_COMMON_XML_ENUM_FULL;
    param->cram_high_voltage = a.cram_high_voltage;
    return block;
}

// Adds the data to the block that the shorter overload prepares. frame_count is shared with the
// caller: on the frame path it is passed to the size calculation, and for ERAM it comes back in
// memory blocks instead of frames. Whole data leaves it untouched.
FBGEN_IMBLOCK* RUROZE_FAMILY_VAR1::create_sub_block(
    FBGEN_IBLOCK* top_param_block, PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* setting,
    PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO::_attribute_& info_attribute,
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the shared header passes texts by value
    std::string data_sof_label, std::string data_second_sof_label, unsigned int& frame_count, bool asic_section,
    bool frames_by_start_and_end) {
    RUROZE_CHECK(top_param_block != nullptr && setting != nullptr, "top_param_block != NULL && setting != NULL");
    RUROZE_CHECK(data_second_sof_label.empty() || m_uppercase_data_name == "CRAM",
                 "data_second_sof_label.empty() || m_uppercase_data_name == \"CRAM\"");
    auto& address = info_attribute.xy_address;
    FBGEN_IMBLOCK* block = create_sub_block(setting, address);
    RUROZE_CHECK(block != nullptr, "block != NULL");
    std::string frame_size_text, delay_text;
    const bool regscan = m_uppercase_data_name == "REGSCAN";
    const unsigned char* data = nullptr;
    const unsigned char* second = nullptr;
    uint32_t bit_count = 0;

    if (is_whole_data_kind(m_uppercase_data_name)) {
        const uint32_t nesting = RUROZE_SETTING_MGR::is_debug_enable(2) ? 1 : 0;
        data_info(2 + nesting, "Create %s data for %s_%s_%s, x=%d, y=%d%s", m_uppercase_data_name.c_str(),
                  m_family_short_name.c_str(), m_lowercase_data_name.c_str(), m_sector_type_name.c_str(), address.x,
                  address.y, m_data_creation_suffix.c_str());
        // The size is delivered through info_attribute.data_size, which is read only after this
        // call. The two texts are requested for REGSCAN alone; other kinds pass null.
        unsigned char* whole = create_data(block, info_attribute.data_source, address, data_sof_label,
                                           info_attribute.sof_label, info_attribute.data_size, asic_section,
                                           regscan ? &frame_size_text : nullptr, regscan ? &delay_text : nullptr);
        // Owned by the object from here on, whatever fails next.
        if (whole != nullptr) m_sub_block_data.push_back(whole);
        data = whole;
        data_info(3 + nesting, "Data size: %d DWORD", info_attribute.data_size);
        RUROZE_CHECK(data != nullptr && info_attribute.data_size > 0,
                     "user_data != NULL && info_attribute.data_size > 0");
        // Keeps the product below within 32 bits: 0x7FFFFFF words make 4294967264 bits, while one
        // word more would wrap to 0.
        RUROZE_CHECK(info_attribute.data_size <= 0xFFFFFFFF / WORD_BITS, "info_attribute.data_size <= 0x7FFFFFF");
        bit_count = info_attribute.data_size * WORD_BITS;
    } else {
        unsigned int bits = 0, pad = 0;
        get_fbgen_sector_size(block, top_param_block, address, m_database->get_cnt_sector_info()->max_x, frame_count,
                              bits, pad);
        if (data_messages_on()) print_data_creation_info("Create", address.x, address.y, frame_count, bits, pad);
        // The generator counts a sector's data in 32-bit bit counts; a larger sector is refused here
        // rather than wrapped into a small one.
        const uint64_t total_bits = (uint64_t(bits) + pad) * frame_count;
        // The limit leaves room for rounding up to whole words, so the rounded bit count fits in
        // 32 bits too. It equals the limit for whole data.
        RUROZE_CHECKF(total_bits <= 0xFFFFFFFF - (WORD_BITS - 1),
                      "%s sector X%dY%d of %d frames of (%d + %d) bits is too large", m_uppercase_data_name.c_str(),
                      address.x, address.y, frame_count, bits, pad);
        // The size is in bytes, rounded up to whole words. For 10 frames of 100 + 5 bits, 1050
        // bits need 33 words, or 132 bytes, while bit_count stays at 1050.
        const uint32_t size = uint32_t((total_bits + WORD_BITS - 1) / WORD_BITS * WORD);
        data = sector_data(info_attribute.data_source, size, frame_count, bits, pad, address, data_sof_label,
                           info_attribute.sof_label);
        bit_count = uint32_t(total_bits);
        // Done only after the data was fetched with the real frame count. 4 frames of 10240 bits
        // become 40960 / 20480 = 2 blocks; padding is not counted and a partial block is dropped.
        // The product is formed in 64 bits so that it cannot wrap.
        if (m_uppercase_data_name == "ERAM") frame_count = uint32_t(uint64_t(frame_count) * bits / ERAM_BLOCK_BITS);
        if (frames_by_start_and_end && m_uppercase_data_name == "CRAM" &&
            (!data_second_sof_label.empty() || !info_attribute.second_sof_label.empty()) &&
            is_sof_source(info_attribute.data_source.data_pattern)) {
            if (data_messages_on())
                print_data_creation_info("Create secondary", address.x, address.y, frame_count, bits, pad);
            // Fetched with the same size and frame layout as the first data, since set_data gets
            // one bit count for both. Where the conditions do not hold, second stays null.
            second = sector_data(info_attribute.data_source, size, frame_count, bits, pad, address,
                                 data_second_sof_label, info_attribute.second_sof_label);
        }
    }

    FBGEN_IBLOCK* data_block = block->get_generator()->get_block(m_uppercase_data_name, 0);
    RUROZE_CHECKF(data_block != nullptr, "%s block is not supported by FBGEN yet", m_uppercase_data_name.c_str());
    const uint32_t type = convert_data_name_to_type(m_uppercase_data_name);
    data_block->set_data(type, data, bit_count, second);
    // Recorded at once, so that the data is detached again even when a later step fails.
    ruroze_add_block_record(block, m_uppercase_data_name, type);
    // With several threads the data block is also registered with the thread manager, under the
    // joined CNT and sector type names.
    if (m_argument->thread_count > 1) {
        std::string name;
        stl_sprintf(name, "%s_%s", m_cnt_name.c_str(), m_sector_type_name.c_str());
        m_fbgen_thread_mgr.set_block(name, data_block);
    }

    if (regscan) {
        // Attributes written on the sector override the texts that arrived with the data.
        if (!info_attribute.frame_size.empty()) frame_size_text = info_attribute.frame_size;
        if (!info_attribute.delay.empty()) delay_text = info_attribute.delay;
        if (!frame_size_text.empty())
            set_regscan_frame_sizes(data_block, frame_size_text, info_attribute.data_size, m_frame_size_arrays);
        // With no text from either source the generator's delay is not set here, and the same
        // holds for the frame sizes.
        if (!delay_text.empty()) data_block->set_delay(PGM_COMMON::convert_string_to_dword(delay_text, true));
    }
    return block;
}
