// The one way a named field gets into a main descriptor: the generator's block "KX_MAIN_DESCR" says
// where the field lies and how wide it is, and the value's bits are copied there in the descriptor's
// bit order (bit n is bit n % 8 of byte n / 8, for the value as for the descriptor).
#include <cstdint>
#include <limits>

#include "h/npcf_ob_data_type.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr const char* MAIN_DESCR_BLOCK = "KX_MAIN_DESCR";
constexpr uint64_t DESCRIPTOR_BITS = uint64_t(block_4k::_4K_SIZE_) * 8;

bool bit_of(const uint8_t* bytes, uint64_t bit) {
    return ((bytes[bit / 8] >> (bit % 8)) & 1) != 0;
}

void set_bit(uint8_t* bytes, uint64_t bit, bool on) {
    const auto mask = static_cast<uint8_t>(1u << (bit % 8));
    if (on) {
        bytes[bit / 8] |= mask;
    } else {
        bytes[bit / 8] &= static_cast<uint8_t>(~mask);
    }
}

}  // namespace

uint32_t RUROZE_FAMILY_VAR1::get_main_descriptor_field(FBGEN_IBLOCK* block, uint32_t field, uint32_t& width) const {
    RUROZE_CHECK(block != nullptr, "main_desc_block != NULL");
    RUROZE_CHECKF(field < NPCF_OB_DATA_TYPE_NAMES.size() && !NPCF_OB_DATA_TYPE_NAMES[field].empty(),
                  "Main descriptor field %u has no name", field);
    uint32_t part1 = 0;
    uint32_t part2 = 0;
    width = 0;
    block->get_option_position(field, MAIN_DESCR_BLOCK, part1, part2, width);
    const uint64_t first = uint64_t(part1) + part2;
    // Checked before anything is written: a field the generator places outside the descriptor.
    RUROZE_CHECKF(width == 0 || first + width <= DESCRIPTOR_BITS,
                  "Main descriptor field %s (bit %llu, %u bits) lies outside the descriptor",
                  std::string(NPCF_OB_DATA_TYPE_NAMES[field]).c_str(), static_cast<unsigned long long>(first), width);
    return width == 0 ? 0 : static_cast<uint32_t>(first);
}

void RUROZE_FAMILY_VAR1::update_main_descriptor(uint8_t* main_data, const uint8_t* value, uint32_t value_size,
                                                FBGEN_IBLOCK* block, uint32_t field) {
    RUROZE_CHECK(block != nullptr, "main_desc_block != NULL");
    uint32_t width = 0;
    const uint32_t first = get_main_descriptor_field(block, field, width);
    if (width == 0) return;
    RUROZE_CHECK(main_data != nullptr && (value != nullptr || value_size == 0), "main_data != NULL && value != NULL");
    const uint64_t value_bits = uint64_t(value_size) * 8;
    for (uint64_t i = 0; i < width; ++i) set_bit(main_data, first + i, i < value_bits && bit_of(value, i));
}

void RUROZE_FAMILY_VAR1::update_main_descriptor(uint8_t* main_data, const uint8_t* value, FBGEN_IBLOCK* block,
                                                uint32_t field) {
    // The caller vouches for a value as wide as the field.
    update_main_descriptor(main_data, value, std::numeric_limits<uint32_t>::max() / 8, block, field);
}
