// Set-up actions that prepare the SDM's decompressors before the data that needs them: the 2D
// libraries, a table of set-up data (GZIP codebook, 2D library, 2D sector information) and the S4
// set-up. Each action is one hashable CPU block; the tables follow it as set-up data blocks.

#include <algorithm>
#include <cstring>

#include "host/device/npcf.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/assembler/emission_support.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

// The unit into which set-up data is cut, and also the upper limit for a whole S4 set-up action,
// header included.
constexpr uint32_t BLOCK_SIZE = 4096;
// Indexed by the side number that is also written into the actions, so the order must follow the
// side constants.
constexpr const char* SIDE_NAMES[decompressor_side::COUNT] = {"WEST", "EAST"};

enum class SETUP_KIND { GZIP_CODEBOOK, TWO_D_LIBRARY, TWO_D_SECTOR_INFO };

struct SETUP_KIND_INFO {
    uint32_t table_kind;
    const char* text;
};

// The sector information case leaves the switch and uses the final return, so that the function
// returns a value on every path.
SETUP_KIND_INFO kind_info(SETUP_KIND kind) {
    switch (kind) {
        case SETUP_KIND::GZIP_CODEBOOK: return {setup_decomp_action::TABLE_GZIP_CODEBOOK, "GZIP codebook"};
        case SETUP_KIND::TWO_D_LIBRARY: return {setup_decomp_action::TABLE_2D_IP_LIBRARY, "2D lib"};
        case SETUP_KIND::TWO_D_SECTOR_INFO: break;
    }
    return {setup_decomp_action::TABLE_2D_SECTOR_INFO, "2D sector info"};
}

// An action buffer with its code and size written.
unsigned char* new_action(const char* name, uint32_t size) {
    // The size counts the header as well as the payload. The callers pass the buffer on to
    // add_bitstream and do not free it themselves.
    unsigned char* action = emission_new_data(size);
    put_dword(action + action_format::CODE, get_enum_from_string("ACTION", name));
    put_dword(action + action_format::SIZE, size);
    return action;
}

}  // namespace

// Emits one action for either side, with the same library values in both. The SDM feature level
// must be settled first, as it decides the layout.
void RUROZE_FAMILY_VAR1::add_setup_libraries_action() {
    using namespace setup_libraries_action;
    RUROZE_CHECK(m_generator != nullptr, "m_generator != NULL");
    const uint32_t lib_count = m_generator->get_lib_count();
    // Must hold before the loop below, which uses the library number as an index into places.
    RUROZE_CHECK(lib_count <= MOST_LIBRARIES, "lib_count <= 5");
    const bool full = m_sdm_feature == PGM_COMMON_XML_ENUM_FULL;
    // The two predict words exist only in the larger layout, so the choice of size and the writing
    // of those words hang on the same flag.
    const uint32_t size = full ? SIZE_WITH_PREDICT : SIZE;
    for (uint32_t side = 0; side < decompressor_side::COUNT; ++side) {
        emission_info(1, "Auto-Action SETUP_LIBRARIES_ACTION (%s)", SIDE_NAMES[side]);
        unsigned char* action = new_action("SETUP_LIBRARIES_ACTION", size);
        put_dword(action + SIDE, side);
        // Libraries 0 to 3 take 16 bits each, library 4 a whole word.
        const uint32_t places[MOST_LIBRARIES] = {LIBRARIES_0_1, LIBRARIES_0_1 + 2, LIBRARIES_2_3, LIBRARIES_2_3 + 2,
                                                 LIBRARY_4};
        for (uint32_t i = 0; i < lib_count; ++i) {
            const uint32_t value = m_generator->get_lib_value(i);
            // With five places, libraries 0 to 3 take this branch and number 4 fails the test, as
            // 4 + 1 is not below 5. Library 3 lands in the upper half of its shared word, at
            // LIBRARIES_2_3 + 2, so a 32-bit write there would run over into the next word.
            if (i + 1 < MOST_LIBRARIES) {
                put_word(action + places[i], static_cast<uint16_t>(value));
            } else {
                put_dword(action + places[i], value);
            }
        }
        if (full) {
            put_dword(action + PREDICT_0, m_generator->get_full_lib_value(0));
            put_dword(action + PREDICT_1, m_generator->get_full_lib_value(1));
        }
        add_bitstream(size, action, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, false, "");
    }
}

// Emits a single action that carries the S4 data in its own payload, so unlike the decompressor
// tables it has no data blocks after it.
void RUROZE_FAMILY_VAR1::add_s4_setup_action(FBGEN_IGEN* generator) {
    RUROZE_CHECK(generator != nullptr, "generator != NULL");
    const uint32_t data_size = generator->get_s4_setup_size();
    RUROZE_CHECK(data_size > 0 && (data_size % 4) == 0, "data_size > 0 && (data_size % 4) == 0");
    // Added in 64 bits, so that a data size near the 32-bit limit cannot wrap to a small sum and
    // pass the 4K check.
    const uint64_t size = uint64_t(data_size) + action_format::HEADER_SIZE;
    RUROZE_CHECKF(size <= BLOCK_SIZE, "Action cannot be more than 4K size (%d)", static_cast<int>(size));
    unsigned char* action = new_action("SETUP_S4_ACTION", static_cast<uint32_t>(size));
    generator->copy_s4_setup_data(action + action_format::PAYLOAD, data_size);
    add_bitstream(static_cast<uint32_t>(size), action, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, false, "");
}

// The settled signatures take their texts by value.
// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_FAMILY_VAR1::add_setup_decomp_action(FBGEN_IGEN* generator, FBGEN_IMBLOCK_GROUP* group,
                                                 std::string data_type) {
    // NOLINTEND(performance-unnecessary-value-param)
    RUROZE_CHECK(
        (generator != nullptr && group == nullptr) || (generator == nullptr && group != nullptr && data_type.empty()),
        "(generator != NULL && group == NULL) || (generator == NULL && group != NULL && data_type.empty())");
    // The arguments alone choose the kind: a group means sector information, a generator without a
    // data type means the 2D library, and a generator with a data type means that type's GZIP
    // codebook.
    const SETUP_KIND kind = group != nullptr    ? SETUP_KIND::TWO_D_SECTOR_INFO
                            : data_type.empty() ? SETUP_KIND::TWO_D_LIBRARY
                                                : SETUP_KIND::GZIP_CODEBOOK;

    // A codebook is emitted once for a run of one data type, and again when the type changes to one
    // whose codebook was not the last emitted.
    uint32_t block_type = NPCF_BLOCK_INVALID;
    uint32_t codebook_size = 0;
    if (kind == SETUP_KIND::GZIP_CODEBOOK) {
        // m_setup_decomp_first is the type last asked for, m_setup_decomp_second the type whose
        // codebook was last emitted. For types A, B, A where B has no codebook, A is emitted, B
        // only changes the first member, and the second A matches the second member and emits
        // nothing. If B has a codebook, all three calls emit.
        if (data_type == m_setup_decomp_first) return;
        if (data_type == m_setup_decomp_second) {
            m_setup_decomp_first = data_type;
            return;
        }
        RUROZE_CHECKF(NPCF_MANAGER::check_type_name_supported(NPCF_TYPE_CATEGORY_BLOCK, data_type, block_type),
                      "Cannot find NPCF block type from data type name %s", data_type.c_str());
        codebook_size = generator->get_codebook_size(block_type);
        // Stored before the size test, so that a repeated call for a type without a codebook
        // returns at the first comparison.
        m_setup_decomp_first = data_type;
        if (codebook_size == 0) return;
        emission_warning("Auto-insert SETUP_DECOMP action for GZIP codebook for data %s", data_type.c_str());
        // Changed only when a codebook is really going out; a type without one leaves the earlier
        // codebook on record.
        m_setup_decomp_second = data_type;
    }

    const SETUP_KIND_INFO info = kind_info(kind);
    for (uint32_t side = 0; side < decompressor_side::COUNT; ++side) {
        // Only the sector information is measured by side; the codebook and the 2D library have
        // the same size for both.
        const uint32_t data_size = kind == SETUP_KIND::GZIP_CODEBOOK   ? codebook_size
                                   : kind == SETUP_KIND::TWO_D_LIBRARY ? generator->get_2d_lib_size()
                                                                       : group->get_2d_setup_data_size(side);
        // A side without data gets neither an action nor blocks, so sector information may be
        // emitted for one side only.
        if (data_size == 0) continue;
        emission_info(1, "Auto-Action SETUP_DECOMP_ACTION (%s)", SIDE_NAMES[side]);
        unsigned char* action = new_action("SETUP_DECOMP_ACTION", setup_decomp_action::SIZE);
        // Rounded up to whole blocks: 4096 bytes give 1 and 4097 give 2. It has to agree with the
        // number of blocks that add_large_data_to_bitstream cuts from the same size.
        put_dword(action + setup_decomp_action::BLOCK_COUNT, (data_size + BLOCK_SIZE - 1) / BLOCK_SIZE);
        put_dword(action + setup_decomp_action::SIDE, side);
        put_dword(action + setup_decomp_action::TABLE_KIND, info.table_kind);
        // The action goes in ahead of its table, since it announces how many blocks follow and for
        // which side.
        add_bitstream(setup_decomp_action::SIZE, action, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, false, "");

        emission_info(1, "Auto-insert %s data (%s)", info.text, SIDE_NAMES[side]);
        RUROZE_BUFFER data = RUROZE_BUFFER::zeroed(data_size);
        if (kind == SETUP_KIND::GZIP_CODEBOOK) {
            RUROZE_CHECK(block_type != NPCF_BLOCK_INVALID, "block_type != static_cast<UINT>(NPCF_BLOCK_INVALID)");
            // The count copied must equal the size measured earlier, because the block count in
            // the action was already derived from that size.
            RUROZE_CHECK(generator->copy_vexlar_codebook(data.data(), data_size, block_type, true) == data_size,
                         "generator->copy_vexlar_codebook(data, data_size, block_type) == data_size");
        } else if (kind == SETUP_KIND::TWO_D_LIBRARY) {
            generator->copy_2d_lib(data.data(), data_size);
        } else {
            RUROZE_CHECK(group->get_2d_setup_data(data.data(), side) == data_size,
                         "group->get_2d_setup_data(data, dir) == data_size");
        }
        // Ownership leaves the local buffer here, and add_large_data_to_bitstream frees the table.
        // It takes the pointer by reference, hence the named variable.
        uint8_t* table = ruroze_keep_block_data(std::move(data));
        add_large_data_to_bitstream(table, data_size,
                                    side == decompressor_side::WEST ? RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK
                                                                    : RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK,
                                    "SETUP_DATA");
    }
}

// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_FAMILY_VAR1::add_large_data_to_bitstream(uint8_t*& data, uint32_t size,
                                                     RUROZE_BISTREAM_BLOCK_TYPE block_type, std::string name) {
    // NOLINTEND(performance-unnecessary-value-param)
    if (block_type != RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK && block_type != RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK) {
        // Freed by hand because the guard below does not exist yet, and the data is consumed even
        // when the block type is refused.
        emission_free_data(data);
        RUROZE_FAIL(
            "block_type == RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK || block_type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK");
    }
    // The data is the caller's no longer: it is freed here, whatever happens to the blocks.
    struct CONSUMED {
        uint8_t*& data;
        ~CONSUMED() { emission_free_data(data); }
    } consumed{data};
    update_encryption_comment_block(block_type, size);
    // The offset is 64 bits wide: for a size just under 4 GiB a 32-bit one would wrap to 0 after
    // the last block and the loop would not end. A size of 0 adds no block.
    for (uint64_t from = 0; from < size; from += BLOCK_SIZE) {
        unsigned char* block = emission_new_data(BLOCK_SIZE);
        // The last copy is cut to what is left. For 4097 bytes the second block receives 1 byte,
        // yet it is still added at the full 4096.
        std::memcpy(block, data + from, std::min<uint64_t>(BLOCK_SIZE, size - from));
        add_bitstream(BLOCK_SIZE, block, block_type, false, name);
    }
}
