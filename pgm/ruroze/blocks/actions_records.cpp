// Action records: one zero-filled CPU block record per action, appended to the caller's vector.

#include "pgm/h/ruroze_action_format.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"

unsigned char* RUROZE_COMMON_ACTION::create_bitstream_action_block(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks,
                                                                   uint32_t size, RUROZE_BISTREAM_BLOCK_TYPE type) {
    RUROZE_CHECK(action_format::is_valid_size(size), "size >= 8 && (size % 4) == 0");
    RUROZE_BITSTREAM_BLOCK block;
    block.size = size;
    block.data = ruroze_new_block_data(size);
    // The record is in the vector before its type is checked, so a refused type leaks nothing.
    blocks.push_back(block);
    blocks.back().set_type(type);
    return blocks.back().data;
}

unsigned char* RUROZE_COMMON_ACTION::create_bitstream_action_block(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks,
                                                                   uint32_t code, uint32_t size,
                                                                   RUROZE_BISTREAM_BLOCK_TYPE type) {
    unsigned char* action = create_bitstream_action_block(blocks, size, type);
    put_dword(action + action_format::CODE, code);
    put_dword(action + action_format::SIZE, size);
    return action + action_format::PAYLOAD;
}

uint32_t RUROZE_COMMON_ACTION::get_action_code(const PGM_COMMON_XML_ELEMENT* action) {
    return get_enum_from_string_enum("ACTION", action->info.sub_class_type, false);
}
