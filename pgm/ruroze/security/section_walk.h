#pragma once

#include <cstdint>
#include <vector>

#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/blocks/bitstream_format.h"

// Steps that the encrypting and the decrypting section walks share.
namespace section_walk {

// A walk takes a section's blocks one by one, from the front: what it has taken belongs to the walk's
// own lists, so on any exit the section keeps only the blocks not yet taken. The block being handled
// counts as taken from the moment it is moved to one of those lists: a check that fails after the move
// must not leave it in both.
class TAKEN_BLOCKS {
public:
    explicit TAKEN_BLOCKS(std::vector<RUROZE_BITSTREAM_BLOCK>& section) : m_section(section) {}
    ~TAKEN_BLOCKS() {
        const size_t taken = m_next + (m_current_moved ? 1 : 0);
        m_section.erase(m_section.begin(), m_section.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    TAKEN_BLOCKS(const TAKEN_BLOCKS&) = delete;
    TAKEN_BLOCKS& operator=(const TAKEN_BLOCKS&) = delete;
    bool more() const { return m_next < m_section.size(); }
    RUROZE_BITSTREAM_BLOCK& current() { return m_section[m_next]; }
    // The block being handled goes to a list of the walk, which owns its bytes from now on.
    void move_current(std::vector<RUROZE_BITSTREAM_BLOCK>& to) {
        to.push_back(m_section[m_next]);
        m_current_moved = true;
    }
    void advance() {
        ++m_next;
        m_current_moved = false;
    }
    // Every block has moved on.
    void all_taken() {
        m_section.clear();
        m_next = 0;
        m_current_moved = false;
    }
    size_t index() const { return m_next; }

private:
    std::vector<RUROZE_BITSTREAM_BLOCK>& m_section;
    size_t m_next = 0;  // the block being handled
    bool m_current_moved = false;
};

// The blocks that stay as they are in either direction.
bool is_plain_type(RUROZE_BISTREAM_BLOCK_TYPE type);
// The CNOC scrambling value must be one that a main descriptor may carry.
void check_cnoc_scrambling(uint32_t value);
uint32_t sector_group_code();
// 32-bit words of the routing table of a sector group of that many blocks.
uint32_t routing_words(uint32_t blocks);
// Files the block being handled under its stream; the range's count drops by one.
void collect_data_block(TAKEN_BLOCKS& taken, RUROZE_BITSTREAM_AES_INFO& range,
                        std::vector<RUROZE_BITSTREAM_BLOCK>& dc0_block, std::vector<RUROZE_BITSTREAM_BLOCK>& dc1_block);
// Appends the two streams alternately, DC0 first, rewriting a sector group's routing bits and the
// action's block count.
void merge_streams(std::vector<RUROZE_BITSTREAM_BLOCK>& section, std::vector<RUROZE_BITSTREAM_BLOCK>& dc0_blocks,
                   std::vector<RUROZE_BITSTREAM_BLOCK>& dc1_blocks, unsigned char* action);
// Opens 16 bytes at the vector's place in the action block, and a routing word at the action's end
// when extra_routing is 4.
void make_room(unsigned char* block_addr, unsigned char* action, uint32_t action_size, uint32_t current_aes_offset,
               uint32_t extra_routing);
// The action of the front range whose stream is taken up: its place, size and offset in its block.
struct STREAM_ACTION {
    unsigned char* action;
    uint32_t action_size;
    uint32_t prev_size;
};
// Finds the action, checks that its aes word is as expected and that the vector fits in its block.
STREAM_ACTION stream_action(const std::vector<RUROZE_BITSTREAM_AES_INFO>& aes_info, unsigned char* block_addr,
                            uint32_t current_aes_offset, uint32_t aes_word);
// Cuts a stream into new zero-filled 4096-byte blocks of one type, appended to blocks.
void cut_into_blocks(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, const unsigned char* data, uint32_t size,
                     RUROZE_BISTREAM_BLOCK_TYPE type);
}  // namespace section_walk
