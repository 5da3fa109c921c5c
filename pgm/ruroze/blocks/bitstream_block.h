#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/fbgen/fbgen.h"
#include "pgm/ruroze/frame/export.h"
#include "pgm/ruroze/frame/owned.h"
#include "ruroze/bitstream_block.h"

// A zero-filled buffer of size bytes for a record's data, registered with the memory tracker.
unsigned char* ruroze_new_block_data(uint32_t size, const RUROZE_WHERE& where = RUROZE_WHERE::current());
// The same, holding a copy of count bytes (at most size) followed by zeros; only the zeros are written
// twice.
unsigned char* ruroze_new_block_data_of(const unsigned char* bytes, uint32_t count, uint32_t size,
                                        const RUROZE_WHERE& where = RUROZE_WHERE::current());
// Hands an owned buffer over to a record: the same bytes, registered as a record's data.
unsigned char* ruroze_keep_block_data(RUROZE_BUFFER buffer, const RUROZE_WHERE& where = RUROZE_WHERE::current());
// Discards a block's bytes for good: unregisters data when the tracker knows it (a block made before
// the host switched tracking on is not registered), frees it and a digest still held, and leaves the
// record empty. The bytes of a key-data block and of a main descriptor are wiped first.
void ruroze_free_block_data(RUROZE_BITSTREAM_BLOCK& block, const RUROZE_WHERE& where = RUROZE_WHERE::current());
// Hands a block's bytes over (to an exported signature): unregistered, the receiver frees them with
// delete[]; the record is left without bytes.
unsigned char* ruroze_hand_over_block_data(RUROZE_BITSTREAM_BLOCK& block,
                                           const RUROZE_WHERE& where = RUROZE_WHERE::current());
// Frees a digest that a record still holds.
void ruroze_free_block_digest(RUROZE_BITSTREAM_BLOCK& block);

// Holds the buffers of a list of records until the list is handed on: unless released, it frees
// every record's buffers when it ends (after a failed check, for example).
class RUROZE_BLOCK_LIST_GUARD {
public:
    explicit RUROZE_BLOCK_LIST_GUARD(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) : m_blocks(&blocks) {}
    ~RUROZE_BLOCK_LIST_GUARD();
    RUROZE_BLOCK_LIST_GUARD(const RUROZE_BLOCK_LIST_GUARD&) = delete;
    RUROZE_BLOCK_LIST_GUARD& operator=(const RUROZE_BLOCK_LIST_GUARD&) = delete;

    // The list is handed on: its buffers are no longer this guard's to free.
    void release() { m_blocks = nullptr; }
    // Frees every record's buffers now and empties the list.
    void free_all();

private:
    std::vector<RUROZE_BITSTREAM_BLOCK>* m_blocks;
};
