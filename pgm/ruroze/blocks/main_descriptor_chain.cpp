// Where a section's hash chain begins: the main descriptor's digest of the first hash block and its route word.

#include <algorithm>
#include <memory>

#include "host/common/digest.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"

namespace {

constexpr uint32_t INSERT_MESSAGE_LEVEL = 2;
constexpr uint32_t ROUTE_MASK = 3;

void check_indices(const std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, uint32_t main_descriptor_index,
                   uint32_t hash_block_index) {
    RUROZE_CHECK(main_descriptor_index < bitstream.size(), "main_descriptor_index < DWORD(bitstream.size())");
    RUROZE_CHECK(hash_block_index < bitstream.size(), "hash_block_index < DWORD(bitstream.size())");
}

// The first hash block's own route in bits 1:0, then route i in bits 2i + 3 : 2i + 2.
uint32_t route_word(const std::vector<FBGEN_KX_BLOCK_ROUTING>& routes) {
    RUROZE_CHECKF(routes.size() <= main_descriptor_chain::MAX_ROUTES, "routes.size() < %u",
                  unsigned(main_descriptor_chain::MAX_ROUTES + 1));
    uint32_t word = 0;
    for (auto route = routes.rbegin(); route != routes.rend(); ++route) {
        RUROZE_CHECK(static_cast<uint32_t>(*route) <= ROUTE_MASK, "DWORD(routes.back()) <= 3");
        word = word * 4 + static_cast<uint32_t>(*route);
    }
    return word * 4 + main_descriptor_chain::FIRST_HASH_BLOCK_ROUTE;
}

}  // namespace

void RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(
    std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, PGM_COMMON_XML_ENUM hash,
    // The exported form takes the list by value.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    std::vector<FBGEN_KX_BLOCK_ROUTING> routes, uint32_t main_descriptor_index, uint32_t hash_block_index,
    uint32_t hash_offset, uint32_t route_offset) {
    if (main_descriptor_index >= hash_block_index) {
        print_external_info(nullptr, 1, 0,
                            "Skip inserting hash and route info to main descriptor (index %d) because the hash block "
                            "index is %d",
                            static_cast<int>(main_descriptor_index), static_cast<int>(hash_block_index));
        return;
    }
    print_external_info(nullptr, 0, INSERT_MESSAGE_LEVEL,
                        "Inserting hash value to main descriptor at index %d, BYTE offset of %d",
                        static_cast<int>(main_descriptor_index), static_cast<int>(hash_offset));
    check_indices(bitstream, main_descriptor_index, hash_block_index);
    const uint32_t width = hash == PGM_COMMON_XML_ENUM_SHA_256 ? 32 : 48;
    RUROZE_BITSTREAM_BLOCK& descriptor = bitstream[main_descriptor_index];
    const RUROZE_BITSTREAM_BLOCK& hash_record = bitstream[hash_block_index];
    RUROZE_CHECK(descriptor.data != nullptr && static_cast<uint64_t>(hash_offset) + width <= descriptor.size,
                 "hash_addr != NULL");
    RUROZE_CHECK(hash_record.data != nullptr && hash_record.size >= block_4k::_4K_SIZE_,
                 "hash_record.size >= _4K_SIZE_");
    const std::unique_ptr<unsigned char[]> digest(
        PGM_COMMON::get_block_sha(hash_record.data, block_4k::_4K_SIZE_, width));
    RUROZE_CHECK(digest != nullptr, "hash_addr != NULL");
    std::copy(digest.get(), digest.get() + width, descriptor.data + hash_offset);

    if (routes.empty()) return;
    const uint32_t word = route_word(routes);
    print_external_info(nullptr, 0, INSERT_MESSAGE_LEVEL,
                        "Inserting route value to main descriptor at index %d, BYTE offset of %d",
                        static_cast<int>(main_descriptor_index), static_cast<int>(route_offset));
    check_indices(bitstream, main_descriptor_index, hash_block_index);
    RUROZE_CHECK(static_cast<uint64_t>(route_offset) + 4 <= descriptor.size, "route_offset + 4 <= size");
    put_dword(descriptor.data + route_offset, word);
}
