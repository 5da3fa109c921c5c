// The description's forced values of main-descriptor fields and raw bit ranges, applied after every
// other field so that they win, and before the descriptor is sealed so that its check covers them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/common/pgm_common.h"
#include "host/device/npcf.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr const char* MAIN_DESCR_BLOCK = "KX_MAIN_DESCR";
constexpr const char* RAW_BITS_PREFIX = "MANUAL_HACK_ADDR_AND_BIT.";
constexpr uint64_t DESCRIPTOR_BITS = uint64_t(block_4k::_4K_SIZE_) * 8;

// The JTAG ID and mask of a main descriptor, as the integrity check reads them.
uint64_t identity_of(const uint8_t* main_data) {
    // The mask goes in the high half and the ID in the low half, so one comparison notices a
    // change in either: mask 0x0FFFFFFF and ID 0x1 give 0x0FFFFFFF00000001.
    return (uint64_t(get_dword(main_data + main_descriptor::JTAGID_MASK)) << 32) |
           get_dword(main_data + main_descriptor::JTAGID_VALUE);
}

// Copies count bits of data, from its bit 0, to the descriptor from bit index on.
void copy_bits(uint8_t* main_data, uint32_t index, const uint8_t* data, uint32_t count) {
    // Goes bit by bit because neither end of the range has to fall on a byte bound: index 12 with
    // count 4 touches only the upper half of byte 1. No range is checked here; write_raw_bits does
    // that first.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t to = index + i;
        const auto mask = static_cast<uint8_t>(1u << (to % 8));
        if (((data[i / 8] >> (i % 8)) & 1) != 0) {
            main_data[to / 8] |= mask;
        } else {
            // Zeros are written as well as ones, so the old content of the range does not show
            // through.
            main_data[to / 8] &= static_cast<uint8_t>(~mask);
        }
    }
}

// The name itself carries the place: the prefix, the first bit and the number of bits, parted by
// dots. The value has to supply at least that many bits, and any surplus is ignored.
void write_raw_bits(uint8_t* main_data, const std::string& name, const PGM_COMMON_XML_BYTES& data) {
    const std::vector<std::string> hackes = PGM_COMMON::split_string(name, ".");
    RUROZE_CHECK(hackes.size() == 3, "hackes.size() == 3");
    const uint32_t ob_index = PGM_COMMON::convert_string_to_dword(hackes[1]);
    const uint32_t ob_size = PGM_COMMON::convert_string_to_dword(hackes[2]);
    // The stated length may differ from the number of bytes held, so the smaller one counts.
    const uint64_t data_bytes = std::min<uint64_t>(data.length, data.data.size());
    RUROZE_CHECK(ob_index < DESCRIPTOR_BITS, "ob_index < (_4K_SIZE_ * 8)");
    // Added in 64 bits: in 32 bits, index 8 with size 0xFFFFFFFC would wrap to 4 and pass this
    // check.
    RUROZE_CHECK(uint64_t(ob_index) + ob_size <= DESCRIPTOR_BITS, "(ob_index + ob_size) <= (_4K_SIZE_ * 8)");
    RUROZE_CHECK(ob_size <= data_bytes * 8, "ob_size <= (hex_data.length * 8)");
    copy_bits(main_data, ob_index, data.data.data(), ob_size);
}

}  // namespace

// Writes one override. A name with the raw-bit prefix states its own place and does not use the
// block; any other name must be a known field to which the block gives a width, and goes through
// the common field writer.
void RUROZE_FAMILY_VAR1::apply_override(uint8_t* main_data, FBGEN_IBLOCK* block, const std::string& sblock_name,
                                        const std::string& dyn_name, const std::string& name,
                                        const PGM_COMMON_XML_BYTES& data) {
    if (name.rfind(RAW_BITS_PREFIX, 0) == 0) {
        write_raw_bits(main_data, name, data);
        return;
    }
    // The block is asked for the field's width first: a name that is no field kind is
    // NPCF_BLOCK_INVALID here, which no block holds.
    uint32_t kind = NPCF_BLOCK_INVALID;
    const bool known = NPCF_MANAGER::check_type_name_supported(NPCF_TYPE_CATEGORY_OB_DATA, name, kind);
    const uint32_t bits = block->get_option_size(kind, dyn_name);
    RUROZE_CHECKF(bits != 0, "0 from sblock:%s get_option_size of %s, %s", sblock_name.c_str(), dyn_name.c_str(),
                  name.c_str());
    RUROZE_CHECKF(known, "Cannot find NPCF OB Data type from name %s", name.c_str());
    // A value shorter than its field leaves the field's high bits zero.
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(data.length, data.data.size()));
    // The writer walks the width of the field, not of the value, so a longer value loses its
    // surplus: the bytes 34 12 in an 8-bit field leave 0x34.
    update_main_descriptor(main_data, data.data.data(), length, block, kind);
}

// Keeps one line for each distinct pair of name and condition, so an override that takes effect in
// several sections is listed once.
void RUROZE_FAMILY_VAR1::note_identity_override(const std::string& name, const std::string& hidden) {
    const std::string text = "ob_val " + name + (hidden.empty() ? " for every main section" : " for " + hidden);
    if (std::find(m_identity_overrides.begin(), m_identity_overrides.end(), text) == m_identity_overrides.end())
        m_identity_overrides.push_back(text);
}

// Applies the overrides in list order, so a later one wins where two touch the same bits. Without
// a tracker or a found main descriptor there is nothing to patch, and the call returns before it
// looks at sblocks.
void RUROZE_FAMILY_VAR1::overwrite_database(std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO*>& sblocks) {
    if (m_tracker == nullptr || !m_tracker->found_main_descriptor) return;
    RUROZE_CHECK(m_tracker->main_descriptor_index < m_section_bitstream->size(),
                 "m_tracker->main_descriptor_index < m_section_bitstream->size()");
    // Points at the section's own bytes, so the overrides change the bitstream in place.
    uint8_t* main_data = m_section_bitstream->at(m_tracker->main_descriptor_index).data;

    for (PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO* sblock : sblocks) {
        const std::string& sblock_name = sblock->attribute.name;
        RUROZE_CHECKF(sblock_name == MAIN_DESCR_BLOCK,
                      "XML element sblock_info only suppport \"KX_MAIN_DESCR\", but found \"%s\"", sblock_name.c_str());
        for (PGM_COMMON_XML_FBGEN_ASSEMBLER_DYN_VAL* dyn_val : sblock->dyn_val) {
            const std::string& dyn_name = dyn_val->attribute.name;
            RUROZE_CHECKF(dyn_name == MAIN_DESCR_BLOCK,
                          "XML element dyn_val only suppport \"KX_MAIN_DESCR\", but found \"%s\"", dyn_name.c_str());
            FBGEN_IBLOCK* block = m_generator->get_block(sblock_name, 0);
            RUROZE_CHECKF(block != nullptr, "Null block returned from fbgen->get_block(%s)", sblock_name.c_str());
            RUROZE_CHECKF(block->get_size() != 0, "Incorrect block size returned from fbgen_block for block %s",
                          sblock_name.c_str());

            for (PGM_COMMON_XML_FBGEN_ASSEMBLER_OB_VAL* ob_value : dyn_val->ob_val) {
                // The size test has to come first because the next operand indexes the list. The
                // name test makes sure that the entry read below really is the hidden condition.
                RUROZE_CHECK(ob_value->attribute_info.size() > PGM_COMMON_XML_ELEMENT::HIDDEN &&
                                 ob_value->attribute_info[PGM_COMMON_XML_ELEMENT::HIDDEN].name == "__hidden__",
                             "(* ob_value)->attribute_info[2].name == \"__hidden__\"");
                const std::string& hidden = ob_value->attribute_info[PGM_COMMON_XML_ELEMENT::HIDDEN].value;
                // An empty condition applies to every main section. Otherwise a result of 2 for
                // this bitstream type skips the override, and other results let it through.
                if (!hidden.empty() && if_hidden_hit(hidden, m_tracker->bitstream_type_name) == 2) continue;

                // Taken anew for each override, so the note names the one that changed the
                // identity. Comparing the bytes also catches a raw bit range that overlaps the ID
                // or its mask, and passes over an override that writes the values already there.
                const uint64_t identity = identity_of(main_data);
                apply_override(main_data, block, sblock_name, dyn_name, ob_value->attribute.name,
                               ob_value->attribute.data);
                if (identity_of(main_data) != identity) note_identity_override(ob_value->attribute.name, hidden);
            }
        }
    }
}
