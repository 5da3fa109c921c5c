// Sector data is rearranged bit by bit before it goes into a bitstream, by the rules of the family's
// sector swizzle database: a repeat count and unit width, and a list of (bit offset, swizzle type)
// rules applied to every repetition.

#include <memory>

#include "host/common/pgm_common.h"
#include "host/device/npcf.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/frame/check.h"

namespace {

namespace swizzle_db {
// Each of these two parameters has to hold exactly one value, which single_parameter() checks.
// Multiplied together they must give the size of the data in bits.
constexpr uint32_t REPEAT_COUNT = 5;  // parameters of the swizzle identifier's group
constexpr uint32_t UNIT_WIDTH = 6;
constexpr uint32_t RULES = 32;  // argument: (bit offset, swizzle type) pairs
constexpr uint32_t RULE_WIDTH = 2;
}  // namespace swizzle_db

struct SWIZZLE_FAMILY {
    const char* family;
    const char* file_prefix;
};
constexpr SWIZZLE_FAMILY SWIZZLE_FAMILIES[] = {{"tolven", "kx"}, {"riverstone", "rq"}};

// Transpositions (i j) of bits base+i and base+j, applied left to right.
struct TRANSPOSITION {
    uint32_t first;
    uint32_t second;
};
// The pairs share bits, so their order matters. Applied forwards, (1 2) and then (2 4) take the
// bit at 1 to 2 and on to 4, while the bit from 2 ends at 1 and the one from 4 at 2.
constexpr TRANSPOSITION TYPE0[] = {{1, 2}, {2, 4}, {3, 6}, {5, 6}};
// The two pairs have no bit in common, so this list gives the same result in either order and
// undoes itself when applied twice.
constexpr TRANSPOSITION TYPE4[] = {{0, 56}, {1, 57}};
constexpr TRANSPOSITION TYPE5[] = {{0, 4}, {1, 6}, {2, 4}, {3, 4}, {4, 5}, {5, 7}};

// Reverse order undoes a list of transpositions.
template <size_t N>
void transpose(unsigned char** data, uint32_t base, const TRANSPOSITION (&list)[N], bool reverse, uint32_t max_bit) {
    for (size_t k = 0; k < N; ++k) {
        const TRANSPOSITION& t = list[reverse ? N - 1 - k : k];
        RUROZE_BITSTREAM_FORMAT::swizzle_data(data, base + t.first, base + t.second, max_bit);
    }
}

// The base is the absolute bit position of the rule within the buffer. Types 0, 4 and 5 swap bits
// and lose nothing; types 1 and 2 copy two bits over their destination, whose old content is gone.
void apply_rule(unsigned char** data, uint32_t base, uint32_t type, bool direction, uint32_t max_bit) {
    switch (type) {
        case 0: transpose(data, base, TYPE0, direction, max_bit); break;
        // With direction set, bits 32 and 33 are written over bits 3 and 4; without it, 3 and 4 go
        // over 32 and 33. The source bits stay as they are.
        case 1:
            if (direction)
                RUROZE_BITSTREAM_FORMAT::copy_data(data, base + 32, base + 3, 2, max_bit);
            else
                RUROZE_BITSTREAM_FORMAT::copy_data(data, base + 3, base + 32, 2, max_bit);
            break;
        case 2:
            if (direction)
                RUROZE_BITSTREAM_FORMAT::copy_data(data, base + 60, base, 2, max_bit);
            else
                RUROZE_BITSTREAM_FORMAT::copy_data(data, base, base + 60, 2, max_bit);
            break;
        // A valid type that moves nothing. It needs its own case, since the default fails on every
        // other number.
        case 3: break;
        // The direction is not passed on because reversing these independent swaps changes
        // nothing.
        case 4: transpose(data, base, TYPE4, false, max_bit); break;
        case 5: transpose(data, base, TYPE5, direction, max_bit); break;
        default: RUROZE_FAILF("Unsupported swizzling of type %d", int(type));
    }
}

// Bits are counted from the least significant bit of byte 0, so bit 10 is mask 0x04 of byte 1.
// set_bit() uses the same numbering, and the two must stay in step.
bool get_bit(const unsigned char* data, uint32_t bit) {
    return (data[bit / 8] >> (bit % 8)) & 1;
}

void set_bit(unsigned char* data, uint32_t bit, bool value) {
    const auto mask = static_cast<unsigned char>(1U << (bit % 8));
    data[bit / 8] = static_cast<unsigned char>(value ? data[bit / 8] | mask : data[bit / 8] & ~mask);
}

uint32_t single_parameter(const NPCF_PARAMETER_LIST& list, uint32_t number, uint32_t swizzle_id) {
    const NPCF_PARAMETER* parameter = NPCF_MANAGER::search_parameter_from_list(number, list, swizzle_id);
    RUROZE_CHECK(parameter != nullptr, "parameter != NULL");
    RUROZE_CHECK(parameter->get_length() == 1, "parameter->get_length() == 1");
    return parameter->get_const_value(0);
}

// Only the families of the table have a swizzle file; any other name fails. For tolven the file
// name is kx_sector_, the type name and .ddb.
std::string swizzle_file(const std::string& family, const std::string& type_name) {
    for (const SWIZZLE_FAMILY& f : SWIZZLE_FAMILIES) {
        if (PGM_COMMON::compare_string(family, f.family, false))
            return PGM_COMMON::pgm_get_common_programmer() + "/" + f.file_prefix + "_sector_" + type_name + ".ddb";
    }
    RUROZE_FAILF("Unsupported family (%s) for data swizzling", family.c_str());
}

}  // namespace

// Works in place on the buffer. The size is in bits, not bytes, for it also serves as the limit of
// every bit position. An unsupported swizzle type is noticed only when its rule is reached, so the
// data may be partly rearranged by then.
void RUROZE_BITSTREAM_FORMAT::apply_swizzle_data(unsigned char** data, uint32_t size, bool direction,
                                                 uint32_t swizzle_id, const std::string& type_name,
                                                 const std::string& family, const std::string& /*device*/) {
    RUROZE_CHECK(data != nullptr, "data != NULL");
    RUROZE_CHECK(*data != nullptr, "(* data) != NULL");
    RUROZE_CHECK(size > 0, "size > 0");
    RUROZE_CHECK(!type_name.empty(), "!type_name.empty()");
    const std::string path = swizzle_file(family, type_name);
    const std::unique_ptr<NPCF_INFO> pcf_info(NPCF_DATA_SERVER::get_npcf_info(path, true));
    RUROZE_CHECK(pcf_info != nullptr, "pcf_info != NULL");
    const NPCF_DEVICE_INFO* device_info = pcf_info->get_device_info();
    RUROZE_CHECK(device_info != nullptr, "device_info != NULL");
    const uint32_t count = single_parameter(device_info->get_parameters(), swizzle_db::REPEAT_COUNT, swizzle_id);
    const uint32_t width = single_parameter(device_info->get_parameters(), swizzle_db::UNIT_WIDTH, swizzle_id);
    // The product is taken in 64 bits so that it can't wrap round to a matching size: 65536 x
    // 65536 would be 0 in 32 bits.
    RUROZE_CHECKF(uint64_t(count) * width == size, "%d x %d = %d", int(count), int(width), int(size));
    const NPCF_ARGUMENT_LIST& arg_list = device_info->get_arguments();
    RUROZE_CHECK(!arg_list.empty(), "arg_list != NULL && arg_list->size() > 0");
    const NPCF_ARGUMENT* swap_idx_arg =
        NPCF_MANAGER::search_argument_from_list(swizzle_db::RULES, arg_list, swizzle_id);
    RUROZE_CHECK(swap_idx_arg != nullptr, "swap_idx_arg != NULL");
    uint32_t values = 0;
    const std::vector<std::vector<uint32_t>> rules = NPCF_MANAGER::get_uint_arg_list(swap_idx_arg, values);
    // The widths are checked before the first bit is moved, because the loop below reads rule[0]
    // and rule[1] unchecked.
    for (const auto& rule : rules) RUROZE_CHECK(rule.size() == swizzle_db::RULE_WIDTH, "arg_width == 2");
    // A rule's offset counts from the start of its repetition: with a width of 100, offset 8 in
    // repetition 2 means base 208.
    for (uint32_t r = 0; r < count; ++r)
        for (const auto& rule : rules) apply_rule(data, r * width + rule[0], rule[1], direction, size);
}

// Exchanges two bits. Both positions are checked before either is written, and equal bits need no
// write.
void RUROZE_BITSTREAM_FORMAT::swizzle_data(unsigned char** data, uint32_t bit0, uint32_t bit1, uint32_t max_bit) {
    RUROZE_CHECK(bit0 < max_bit, "bit0 < max_bit");
    RUROZE_CHECK(bit1 < max_bit, "bit1 < max_bit");
    const bool a = get_bit(*data, bit0);
    const bool b = get_bit(*data, bit1);
    if (a == b) return;
    set_bit(*data, bit0, b);
    set_bit(*data, bit1, a);
}

// Copies upwards one bit at a time, so a destination that overlaps the source from above would
// read bits already overwritten. The ranges used by apply_rule() lie apart.
void RUROZE_BITSTREAM_FORMAT::copy_data(unsigned char** data, uint32_t src, uint32_t dest, uint32_t count,
                                        uint32_t max_bit) {
    for (uint32_t i = 0; i < count; ++i) {
        // The sum is widened so that a position near the 32-bit limit can't wrap to a small one
        // and pass.
        RUROZE_CHECK(uint64_t(src) + i < max_bit, "src < max_bit");
        RUROZE_CHECK(uint64_t(dest) + i < max_bit, "dest < max_bit");
        set_bit(*data, dest + i, get_bit(*data, src + i));
    }
}
