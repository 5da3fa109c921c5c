/*
 * Works out the size of one sector's data and hands a requested frame range on to the generator.
 * Both methods go by m_uppercase_data_name, which selects the parameters to read or the fields to
 * set. CRAM and ERAM kinds have a grid of frames by columns; BBUS and CSR kinds are one frame
 * whose length is a sum over chains or register ranges, with the padding reported separately.
 */
#include <cstdint>
#include <string>

#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"

namespace {

// If either end of the range holds this value, the generator's range is left alone.
constexpr uint32_t NOT_GIVEN = 0xFFFFFFFF;

// The match is exact. BBUS itself is missing because it is sized from its chains, while UIB_BBUS,
// DIB_BBUS and ESRAM_BBUS are sized from CSR_OFFSETS like the CSR kinds.
bool is_csr_kind(const std::string& kind) {
    for (const char* name : {"IO_CSR", "AIB_CSR", "SALTO_CSR", "UIB_CSR", "UIB_BBUS", "DIB_BBUS", "ESRAM_BBUS"})
        if (kind == name) return true;
    return false;
}

// Bits that bring a chain or register range to a whole byte.
uint64_t byte_padding(uint32_t bits) {
    // 13 bits need 3 more, 16 bits need none.
    return bits % 8 == 0 ? 0 : 8 - bits % 8;
}

}  // namespace

void RUROZE_FAMILY_VAR1::get_fbgen_sector_size(FBGEN_IMBLOCK* block, FBGEN_IBLOCK* top_param_block,
                                               PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                               unsigned int max_x, unsigned int& frame, unsigned int& col,
                                               unsigned int& pad) {
    RUROZE_CHECK(block != nullptr && top_param_block != nullptr, "block != NULL && top_param_block != NULL");
    FBGEN_IBLOCK* iblock = block->get_generator()->get_block(m_uppercase_data_name, 0);
    RUROZE_CHECK(iblock != nullptr, "iblock != NULL");
    pad = 0;
    const std::string& kind = m_uppercase_data_name;
    if (kind == "CRAM" || kind == "CRAM_HIPI") {
        frame = iblock->get_parameter("CRAM_FRAME_COUNT", 0);
        col = iblock->get_parameter("CRAM_BIT_COUNT", 0);
        return;
    }
    if (kind == "ERAM") {
        frame = iblock->get_parameter("ERAM_ROW_COUNT", 0);
        col = iblock->get_parameter("ERAM_COL_COUNT", 0);
        return;
    }
    const bool bbus = kind == "BBUS";
    RUROZE_CHECKF(bbus || is_csr_kind(kind), "Unsupported data type %s", kind.c_str());
    // The location index and the sums are taken in 64 bits, so that no parameter can wrap them into a
    // small, plausible size.
    const uint64_t location = uint64_t(max_x) * xy_address.y + xy_address.x;
    // The index is narrowed to 32 bits for the parameter look-ups below. With max_x 10, sector
    // X3Y2 has index 10 * 2 + 3 = 23.
    RUROZE_CHECK(location <= 0xFFFFFFFF, "(max_x * xy_address.y + xy_address.x) <= 0xFFFFFFFF");
    uint64_t bits = 0, padding = 0;
    if (bbus) {
        const uint32_t chains = iblock->get_parameter("BBUS_BIT_COUNT", 0);
        // Each chain is padded on its own: chains of 10 and 12 bits give 22 bits and 6 + 4 = 10 of
        // padding, where padding the sum would give only 2.
        for (uint32_t i = 0; i < chains; ++i) {
            const uint32_t s = top_param_block->get_parameter_field("BBUS_CHAIN_SIZES", uint32_t(location), i);
            bits += s;
            padding += byte_padding(s);
        }
    } else {
        uint32_t n = iblock->get_parameter_length("CSR_OFFSETS");
        if (top_param_block->get_parameter_length("IOSSM_AUX_MASTER") != 0 &&
            top_param_block->get_parameter("IOSSM_AUX_MASTER", uint32_t(location)) == 0) {
            // Without the auxiliary master the last register range is not loaded.
            RUROZE_CHECK(n > 0, "iblock->get_parameter_length(\"CSR_OFFSETS\") > 0");
            // The check before this keeps an empty list from wrapping n to 0xFFFFFFFF.
            --n;
        }
        // The entries are added up as lengths in bits, whatever the parameter's name suggests.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t s = iblock->get_parameter("CSR_OFFSETS", i);
            bits += s;
            padding += byte_padding(s);
        }
    }
    RUROZE_CHECKF(bits + padding <= 0xFFFFFFFF, "%s sector X%dY%d has %llu + %llu bits, more than 32 bits can count",
                  kind.c_str(), xy_address.x, xy_address.y, static_cast<unsigned long long>(bits),
                  static_cast<unsigned long long>(padding));
    // col leaves the padding out, so the padded length is col + pad; the check above ensures that
    // this sum fits 32 bits too.
    frame = 1;
    col = uint32_t(bits);
    pad = uint32_t(padding);
}

void RUROZE_FAMILY_VAR1::assign_start_end_frame(PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO*& info, FBGEN_IMBLOCK*& block,
                                                unsigned int frame_count) {
    RUROZE_CHECK(info != nullptr && block != nullptr, "info != NULL && block != NULL");
    const uint32_t start = info->attribute.gen_start_frame;
    const uint32_t end = info->attribute.gen_end_frame;
    // An unusable range is ignored without a message. Both ends are inclusive: of 100 frames, an
    // end of 99 is accepted and 100 is not.
    if (start == NOT_GIVEN || end == NOT_GIVEN || start > end || frame_count == 1 || end >= frame_count) return;
    FBGEN_MGR_PARAM* param = block->get_generator()->get_mgr_param();
    if (m_uppercase_data_name == "CRAM" || m_uppercase_data_name == "CRAM_HIPI") {
        param->cram_first_frame = start;
        param->cram_last_frame = end;
    } else if (m_uppercase_data_name == "ERAM") {
        param->eram_first_frame = start;
        param->eram_last_frame = end;
    }
}
