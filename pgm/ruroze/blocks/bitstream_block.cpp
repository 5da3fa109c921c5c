#include "pgm/ruroze/blocks/bitstream_block.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

const char* const BLOCK_DATA_TYPE = "unsigned char";

void track_block_data(unsigned char* data, uint32_t size, const RUROZE_WHERE& where) {
    ruroze_track_block(BLOCK_DATA_TYPE, true, data, size, ruroze_release::array_storage<unsigned char>, where);
}

// Blocks that may hold keys in the clear: the open key data of a section being encrypted, and a main
// descriptor, which can carry a section key. Their bytes are wiped when they go; the bulk of the data
// is not, since wiping it would cost as much as writing it.
bool may_hold_keys(const RUROZE_BITSTREAM_BLOCK& block) {
    return block.type == RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK || block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK;
}

}  // namespace

RUROZE_BITSTREAM_BLOCK::RUROZE_BITSTREAM_BLOCK(RUROZE_BISTREAM_BLOCK_TYPE type, const unsigned char* data,
                                               unsigned int size)
    : size(size) {
    RUROZE_CHECK(data != nullptr && size > 0, "t2 != NULL && size > 0");
    // Every byte is copied over, so the buffer is not zeroed first.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
    std::copy(data, data + size, copy.get());
    track_block_data(copy.get(), size, RUROZE_WHERE::current());
    this->data = copy.release();
    set_type(type);
}

void RUROZE_BITSTREAM_BLOCK::set_type(RUROZE_BISTREAM_BLOCK_TYPE code) {
    RUROZE_CHECK(code != RUROZE_INVALID_BITSTREAM_BLOCK, "type != RUROZE_INVALID_BITSTREAM_BLOCK");
    const uint32_t derived_data_type = code & block_type_bits::DATA_TYPE_MASK;
    RUROZE_CHECK(derived_data_type != RUROZE_BITSTREAM_INVALID_DATA, "data_type != RUROZE_BITSTREAM_INVALID_DATA");
    const uint32_t derived_routing = (code >> block_type_bits::ROUTING_SHIFT) & block_type_bits::ROUTING_MASK;
    RUROZE_CHECK(derived_routing != FBGEN_BLOCK_ROUTING_UNKNOWN, "routing != FBGEN_BLOCK_ROUTING_UNKNOWN");
    type = code;
    data_type = derived_data_type;
    routing = derived_routing;
    hashable = (code & block_type_bits::HASHABLE) != 0;
}

unsigned char* ruroze_new_block_data(uint32_t size, const RUROZE_WHERE& where) {
    std::unique_ptr<unsigned char[]> data(new unsigned char[size]());
    track_block_data(data.get(), size, where);
    return data.release();
}

unsigned char* ruroze_new_block_data_of(const unsigned char* bytes, uint32_t count, uint32_t size,
                                        const RUROZE_WHERE& where) {
    RUROZE_CHECK(count <= size, "count <= size");
    std::unique_ptr<unsigned char[]> data(new unsigned char[size]);
    std::copy(bytes, bytes + count, data.get());
    std::fill(data.get() + count, data.get() + size, 0);
    track_block_data(data.get(), size, where);
    return data.release();
}

unsigned char* ruroze_keep_block_data(RUROZE_BUFFER buffer, const RUROZE_WHERE& where) {
    const auto size = static_cast<uint32_t>(buffer.size());
    unsigned char* data = buffer.release();
    track_block_data(data, size, where);
    return data;
}

void ruroze_free_block_digest(RUROZE_BITSTREAM_BLOCK& block) {
    delete[] block.hash_data;
    block.hash_data = nullptr;
}

void ruroze_free_block_data(RUROZE_BITSTREAM_BLOCK& block, const RUROZE_WHERE& where) {
    ruroze_free_block_digest(block);
    if (block.data == nullptr) return;
    ruroze_untrack_if_known(block.data, true, where);
    if (may_hold_keys(block)) ruroze_wipe(block.data, block.size);
    delete[] block.data;
    block.data = nullptr;
    block.size = 0;
}

unsigned char* ruroze_hand_over_block_data(RUROZE_BITSTREAM_BLOCK& block, const RUROZE_WHERE& where) {
    if (block.data != nullptr) ruroze_untrack_if_known(block.data, true, where);
    block.size = 0;
    return std::exchange(block.data, nullptr);
}

RUROZE_BLOCK_LIST_GUARD::~RUROZE_BLOCK_LIST_GUARD() {
    if (m_blocks == nullptr) return;
    // Unwinding from a failed check: a record the tracker no longer knows is passed over, not reported.
    for (auto& block : *m_blocks) ruroze_free_block_data(block);
}

void RUROZE_BLOCK_LIST_GUARD::free_all() {
    if (m_blocks == nullptr) return;
    for (auto& block : *m_blocks) ruroze_free_block_data(block);
    m_blocks->clear();
}
