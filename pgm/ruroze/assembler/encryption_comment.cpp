// The data-info COMMENT blocks of a main section: every data stream that the section emits is listed
// with its real length, so that key rolling can tell where each stream ends.

#include <cstring>
#include <string>

#include "host/common/digest.h"
#include "pgm/h/ruroze_data_info_format.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

using block_4k::_4K_SIZE_;

constexpr uint32_t MAX_HEADER_SIZE = 280;  // the entries never start later than this
constexpr uint32_t MAX_MARKER_SIZE = 256;
constexpr uint32_t MAX_STREAM_SIZE = 0xFFFFFF;

static_assert(data_info_block::ACTION_SIZE == _4K_SIZE_, "the comment fills its block");
static_assert(data_info_block::CRC == _4K_SIZE_ - 4, "the CRC is the block's last word");

bool valid_entry(RUROZE_BISTREAM_BLOCK_TYPE type, uint32_t size) {
    if (type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK) return size == 0;
    return size > 0 && (type == RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK || type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK ||
                        type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK || type == RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK ||
                        type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK);
}

// Stored as computed: unlike the descriptors' check words, this CRC is not complemented.
void seal(uint8_t* block) {
    put_dword(block + data_info_block::CRC,
              PGM_COMMON::msb_calculate_crc32(block, 0, data_info_block::CRC * 8, block_4k::CRC_INITIAL,
                                              block_4k::CRC_POLYNOMIAL, true));
}

// A comment block record around a buffer that the section is to own.
RUROZE_BITSTREAM_BLOCK comment_block(uint8_t* data) {
    RUROZE_BITSTREAM_BLOCK block;
    block.size = _4K_SIZE_;
    block.data = data;
    block.set_type(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    return block;
}

// Forgets the open block when it could not be handed to the section (whose guard has freed it).
struct OPEN_BLOCK_ROLLBACK {
    uint8_t*& pointer;
    uint32_t& index;
    bool handed_over = false;
    ~OPEN_BLOCK_ROLLBACK() {
        if (handed_over) return;
        pointer = nullptr;
        index = 0;
    }
};

}  // namespace

void RUROZE_FAMILY_VAR1::init_encryption_comment_block(uint32_t sequence) {
    RUROZE_CHECK(m_encryption_data_info_pointer == nullptr, "m_encryption_data_info_pointer == NULL");
    RUROZE_CHECK(m_encryption_data_info_index == 0, "m_encryption_data_info_index == 0");
    static const uint32_t comment_action = get_enum_from_string("ACTION", "COMMENT_ACTION", false, nullptr);
    m_encryption_data_info_pointer = ruroze_new_block_data(_4K_SIZE_);
    put_dword(m_encryption_data_info_pointer, comment_action);
    put_dword(m_encryption_data_info_pointer + 4, data_info_block::ACTION_SIZE);
    m_encryption_data_info_index = data_info_block::MARKER_OFFSET;

    const std::string name(data_info_block::MARKER, data_info_block::MARKER_SIZE);
    RUROZE_CHECK(name.size() < MAX_MARKER_SIZE, "name.size() < 256");
    RUROZE_CHECK(name.size() <= _4K_SIZE_ - m_encryption_data_info_index,
                 "memcpy_s(&m_encryption_data_info_pointer[m_encryption_data_info_index], _4K_SIZE_ - 8, "
                 "name.c_str(), name.size()) == 0");
    std::memcpy(m_encryption_data_info_pointer + m_encryption_data_info_index, name.data(), name.size());
    m_encryption_data_info_index += (static_cast<uint32_t>(name.size()) + 3) & ~3U;
    RUROZE_CHECK(m_encryption_data_info_index > 0, "m_encryption_data_info_index > 0");
    RUROZE_CHECK((m_encryption_data_info_index % 4) == 0, "(m_encryption_data_info_index % 4) == 0");
    RUROZE_CHECK(m_encryption_data_info_index <= MAX_HEADER_SIZE, "m_encryption_data_info_index <= 280");

    put_dword(m_encryption_data_info_pointer + m_encryption_data_info_index, sequence);
    m_encryption_data_info_index += 4;
    seal(m_encryption_data_info_pointer);
}

void RUROZE_FAMILY_VAR1::create_encryption_comment_block() {
    init_encryption_comment_block(0);
    OPEN_BLOCK_ROLLBACK rollback{m_encryption_data_info_pointer, m_encryption_data_info_index};
    add_bitstream(_4K_SIZE_, m_encryption_data_info_pointer, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, false, "");
    rollback.handed_over = true;
    // Comment blocks that follow go directly behind this one.
    m_encryption_comment_block_index = static_cast<uint32_t>(m_section_bitstream->size());
}

void RUROZE_FAMILY_VAR1::update_encryption_comment_block(RUROZE_BISTREAM_BLOCK_TYPE type, uint32_t size) {
    RUROZE_CHECK(valid_entry(type, size),
                 "(type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK && size == 0) || ((type == "
                 "RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK || type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK || type == "
                 "RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK || type == RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK || type == "
                 "RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK) && size > 0)");
    m_encryption_data_info.push_back({type, size});
    if (m_encryption_data_info_pointer == nullptr) return;

    RUROZE_CHECK(m_encryption_data_info_index > 0 && m_encryption_data_info_index < _4K_SIZE_,
                 "m_encryption_data_info_index > 0 && m_encryption_data_info_index < _4K_SIZE_");
    RUROZE_CHECK((m_encryption_data_info_index % 4) == 0, "(m_encryption_data_info_index % 4) == 0");
    const auto byte = M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP.find(type);
    RUROZE_CHECK(byte != M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP.end(),
                 "M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP.find(type) != M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP.end()");
    RUROZE_CHECK(size <= MAX_STREAM_SIZE, "size <= 0xFFFFFF");
    put_dword(m_encryption_data_info_pointer + m_encryption_data_info_index,
              byte->second | (size << data_info_block::SIZE_SHIFT));
    seal(m_encryption_data_info_pointer);
    m_encryption_data_info_index += 4;
    if (m_encryption_data_info_index < data_info_block::CRC) return;

    // Full: the block keeps its buffer and a fresh one with the next number goes behind it.
    RUROZE_CHECK(m_section_bitstream != nullptr && m_encryption_comment_block_index <= m_section_bitstream->size(),
                 "m_encryption_comment_block_index <= m_section_bitstream->size()");
    const uint32_t sequence = get_dword(m_encryption_data_info_pointer + data_info_block::BLOCK_INDEX);
    m_encryption_data_info_pointer = nullptr;
    m_encryption_data_info_index = 0;
    init_encryption_comment_block(sequence + 1);
    RUROZE_BLOCK_LIST pending{comment_block(m_encryption_data_info_pointer)};
    RUROZE_BLOCK_LIST_GUARD guard(pending);
    OPEN_BLOCK_ROLLBACK rollback{m_encryption_data_info_pointer, m_encryption_data_info_index};
    m_section_bitstream->insert(m_section_bitstream->begin() + m_encryption_comment_block_index, pending.front());
    guard.release();
    rollback.handed_over = true;
    ++m_encryption_comment_block_index;
}
