// The data branch of block emission: a data element becomes its set-up actions, its sector list, the
// CRAM start-up of its group, the group descriptor that the generator made, and the group's data. A
// descriptor too large for one block is split into its actions; those after the last sector group
// action are moved behind the data.

#include <cstring>

#include "pgm/h/ruroze_action_format.h"
#include "pgm/ruroze/assembler/emission_support.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

using BYTES = std::vector<unsigned char>;

constexpr uint32_t BLOCK_SIZE = 4096;
// A descriptor beyond this leaves too little room in its block and is split.
constexpr uint32_t WHOLE_DESCRIPTOR_LIMIT = 0xF00;

// The header of the action at a position of a descriptor; at least 8 bytes stand there.
struct ACTION_HEADER {
    uint32_t code;
    uint32_t size;
    std::string name;
};

ACTION_HEADER read_action(const unsigned char* bytes, uint32_t offset) {
    const uint32_t code = get_dword(bytes + offset + action_format::CODE);
    const uint32_t size = get_dword(bytes + offset + action_format::SIZE);
    return {code, size, get_string_from_enum("ACTION", code, true, "UNKNOWN_ACTION")};
}

void check_action_size(const ACTION_HEADER& action, uint32_t offset) {
    RUROZE_CHECKF(action.size >= action_format::HEADER_SIZE && action.size <= BLOCK_SIZE && action.size % 4 == 0,
                  "Illegal action size %d at offset %d [Action: %s]", static_cast<int>(action.size),
                  static_cast<int>(offset), action.name.c_str());
}

bool is_setup_or_download(const ACTION_HEADER& action) {
    return action.name == "SETUP_DECOMP_ACTION" || action.name == "HPS_DOWNLOAD_ACTION";
}

// Bytes of a descriptor as one hashable action block.
void emit_actions(RUROZE_FAMILY_VAR1& assembler, const unsigned char* bytes, uint32_t size) {
    unsigned char* data = emission_new_data(size);
    std::memcpy(data, bytes, size);
    assembler.add_bitstream(size, data, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, false, "");
}

// Sizes the actions that follow the last sector group action from `offset` to the end.
uint32_t trailing_actions_size(const unsigned char* desc, uint32_t desc_size, uint32_t offset) {
    uint32_t backward_offset = offset;
    uint32_t sum = 0;
    while (backward_offset < desc_size) {
        // A header needs 8 bytes; fewer left would be read past the descriptor.
        RUROZE_CHECK((backward_offset + 8) <= desc_size, "(offset + 8) <= desc_size");
        const ACTION_HEADER action = read_action(desc, backward_offset);
        check_action_size(action, backward_offset);
        RUROZE_CHECKF(!is_setup_or_download(action),
                      "Should not expect there is SETUP_DECOMP_ACTION or HPS_DOWNLOAD_ACTION in Group descriptor, "
                      "but found %s",
                      action.name.c_str());
        sum = action.name == "SECTOR_GROUP_ACTION" ? 0 : sum + action.size;
        backward_offset += action.size;
    }
    RUROZE_CHECK(backward_offset == desc_size, "backward_offset == desc_size");
    return sum;
}

// Cuts a descriptor into blocks of at most 4 KB: the actions before its first inner sector group
// action one by one, then one piece up to its last sector group action; the actions after that go to
// post_desc_data.
void split_descriptor(RUROZE_FAMILY_VAR1& assembler, const unsigned char* desc, uint32_t desc_size,
                      BYTES& post_desc_data) {
    emission_warning(
        "GroupDescriptor size (%d Bytes) exceeds (or almost) 4K Bytes. Try to split the action "
        "starting from front",
        static_cast<int>(desc_size));
    uint32_t offset = 0;
    while (offset < desc_size) {
        const ACTION_HEADER action = read_action(desc, offset);
        check_action_size(action, offset);
        RUROZE_CHECKF(!is_setup_or_download(action),
                      "Should not expect there is SETUP_DECOMP_ACTION or HPS_DOWNLOAD_ACTION in GroupDescriptor, but "
                      "found %s",
                      action.name.c_str());
        if (action.name == "SECTOR_GROUP_ACTION" && uint64_t(offset) + action.size < desc_size) {
            emission_warning("Early termination of action splitting because found SECTOR_GROUP_ACTION (%d Bytes)",
                             static_cast<int>(action.size));
            emission_warning("Try to split the action starting from back");
            const uint32_t moved = trailing_actions_size(desc, desc_size, offset + action.size);
            uint32_t piece = desc_size - offset;
            if (moved == 0) {
                emission_warning("No action can be splitted from back");
            } else {
                post_desc_data.insert(post_desc_data.end(), desc + (desc_size - moved), desc + desc_size);
                piece = desc_size - moved - offset;
                RUROZE_CHECK(uint64_t(offset) + piece + moved == desc_size,
                             "(offset + action_size + backward_offset) == desc_size");
            }
            emission_warning("Split %s from GroupDescriptor (%d Bytes)", "SECTOR_GROUP_ACTION",
                             static_cast<int>(piece));
            RUROZE_CHECKF(piece <= BLOCK_SIZE && piece % 4 == 0, "Illegal action size %d at offset %d [Action: %s]",
                          static_cast<int>(piece), static_cast<int>(offset), "SECTOR_GROUP_ACTION");
            emit_actions(assembler, desc + offset, piece);
            offset += piece;
            break;
        }
        emission_warning("Split %s from GroupDescriptor (%d Bytes)", action.name.c_str(),
                         static_cast<int>(action.size));
        RUROZE_CHECK(uint64_t(offset) + action.size <= desc_size, "(offset + action_size) <= desc_size");
        emit_actions(assembler, desc + offset, action.size);
        offset += action.size;
        if (offset == desc_size) break;
        RUROZE_CHECK((offset + 8) <= desc_size, "(offset + 8) <= desc_size");
    }
    RUROZE_CHECK(uint64_t(offset) + post_desc_data.size() == desc_size,
                 "(offset + DWORD(post_desc_data.size())) == desc_size");
}

void emit_post_descriptor(RUROZE_FAMILY_VAR1& assembler, const BYTES& post_desc_data) {
    emission_warning("Add post-GroupDescriptor after config data");
    const auto size = static_cast<uint32_t>(post_desc_data.size());
    uint32_t offset = 0;
    while (offset < size) {
        RUROZE_CHECK((offset + 8) <= size, "(offset + 8) <= DWORD(post_desc_data.size())");
        const ACTION_HEADER action = read_action(post_desc_data.data(), offset);
        check_action_size(action, offset);
        RUROZE_CHECKF(action.name != "SECTOR_GROUP_ACTION" && !is_setup_or_download(action),
                      "Should not expect there is SECTOR_GROUP_ACTION, SETUP_DECOMP_ACTION or HPS_DOWNLOAD_ACTION in "
                      "Group descriptor, but found %s",
                      action.name.c_str());
        emission_warning("Add %s to post-GroupDescriptor (%d Bytes)", action.name.c_str(),
                         static_cast<int>(action.size));
        RUROZE_CHECK(uint64_t(offset) + action.size <= size, "(offset + action_size) <= DWORD(post_desc_data.size())");
        emit_actions(assembler, post_desc_data.data() + offset, action.size);
        offset += action.size;
    }
    RUROZE_CHECK(offset == size, "offset == DWORD(post_desc_data.size())");
}

// The start-up records that precede a CRAM group: one while they last, two before the first CRAM
// group of the batch in the aggressive mode.
void emit_cram_startup(RUROZE_FAMILY_VAR1& assembler, RUROZE_EMISSION_BATCH& batch) {
    std::vector<RUROZE_DATA>* records = batch.cram_startup;
    if (records == nullptr || batch.next_startup >= records->size()) return;
    const auto take = [&] {
        RUROZE_DATA& record = (*records)[batch.next_startup++];
        unsigned char* data = record.data;
        record.data = nullptr;
        assembler.add_bitstream(record.size, data, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, false, "");
    };
    take();
    if (assembler.m_cram_startup == PGM_COMMON_XML_ENUM_AGGRESSIVE_ON && batch.cram_group_count == 0 &&
        batch.next_startup < records->size())
        take();
    ++batch.cram_group_count;
}

void emit_group_descriptor(RUROZE_FAMILY_VAR1& assembler, FBGEN_IMBLOCK_GROUP* group, BYTES& post_desc_data) {
    const uint32_t desc_size = group->get_descriptor_size();
    RUROZE_CHECK(desc_size >= 8 && (desc_size % 4) == 0, "desc_size >= 8 && (desc_size % 4) == 0");
    if (desc_size <= WHOLE_DESCRIPTOR_LIMIT) {
        unsigned char* desc = emission_new_data(desc_size);
        group->copy_descriptor(desc, desc_size);
        assembler.add_bitstream(desc_size, desc, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, false, "");
        return;
    }
    // Every piece is copied out, so the whole descriptor goes when the split is done.
    RUROZE_BUFFER desc = RUROZE_BUFFER::zeroed(desc_size);
    group->copy_descriptor(desc.data(), desc_size);
    split_descriptor(assembler, desc.data(), desc_size, post_desc_data);
}

bool sector_list_kind(const std::string& data_name, const std::string& section, const char*& what) {
    if (data_name == "BBUS") {
        what = "BBUS Clock Network";
    } else if (data_name == "REGSCAN") {
        what = "Regscan";
    } else if (data_name == "ERAM" && (section == "PR" || section == "ASIC")) {
        what = "ERAM (PR/ASIC)";
    } else {
        return false;
    }
    return true;
}

}  // namespace

void emit_data_group(RUROZE_FAMILY_VAR1& assembler, PGM_COMMON_XML_ELEMENT* element, RUROZE_EMISSION_BATCH& batch) {
    RUROZE_FAMILY_VAR1& a = assembler;
    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings = batch.settings;
    RUROZE_CHECK(settings != nullptr, "settings != NULL");
    const std::string data_name = PGM_COMMON_XML_ENUM_STRING.at(element->info.sub_class_type);
    RUROZE_CHECK(!data_name.empty(), "!data_name.empty()");
    const auto& s = settings->attribute;

    // The 2D library and the S4 set-up come once a batch, before its first data element.
    const uint8_t flags = a.m_tracker->data_flags;
    if (s.compression &&
        (a.final_2d_compression((flags & RUROZE_TRACKER_HAS_CRAM) != 0, "CRAM", s.two_d_compression, false, nullptr) ||
         a.final_2d_compression((flags & RUROZE_TRACKER_HAS_ERAM) != 0, "ERAM", s.two_d_compression, false, nullptr))) {
        emission_warning("Auto-insert SETUP_LIBRARIES + SETUP_DECOMP actions and lib data for 2D compression");
        a.add_setup_libraries_action();
        a.add_setup_decomp_action(a.m_generator, nullptr, "");
    }
    if ((flags & RUROZE_TRACKER_HAS_CRAM) != 0 &&
        (s.enable_s4 == PGM_COMMON_XML_ENUM_FRAGMENTED ||
         (s.enable_s4 == PGM_COMMON_XML_ENUM_ON && a.m_sdm_feature == PGM_COMMON_XML_ENUM_FULL))) {
        emission_warning("Auto-insert S4_SETUP actions");
        a.add_s4_setup_action(a.m_generator);
    }
    a.m_tracker->data_flags = 0;

    a.add_setup_decomp_action(a.m_generator, nullptr, data_name);

    const char* what = nullptr;
    if (sector_list_kind(data_name, a.m_tracker->bitstream_type_name, what)) {
        auto* data = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(element);
        RUROZE_CHECK(data != nullptr && data->info.size() != 0,
                     "sector_list_data != NULL && sector_list_data->info.size() != 0");
        emission_warning("Auto-insert SECTOR_LIST actions for %s", what);
        emission_info(1, "Auto-Action SECTOR_LIST");
        RUROZE_COMMON_ACTION::create_sector_list_action(
            data->info, *a.m_section_bitstream, a.m_database, a.m_one_cnoc_mode,
            a.m_generator->get_mgr_param()->kx_cnoc_test_mode != 0, data_name == "ERAM" ? 8 : 1);
    }

    RUROZE_CHECK(batch.group_iter != batch.groups.end(), "group_iter != fbgen_data_groups.end()");
    FBGEN_IMBLOCK_GROUP* group = *batch.group_iter;
    if (a.final_2d_compression(s.compression, data_name, s.two_d_compression, false, nullptr)) {
        emission_warning("Auto-insert SETUP_DECOMP action for 2D sector info");
        a.add_setup_decomp_action(nullptr, group, "");
    }

    emission_info(1, "%s group data ...", data_name.c_str());
    BYTES post_desc_data;
    if (s.group_descriptor) {
        if (data_name == "CRAM") emit_cram_startup(a, batch);
        emit_group_descriptor(a, group, post_desc_data);
    }

    std::vector<uint8_t*> group_data;
    std::vector<FBGEN_KX_BLOCK_ROUTING> group_routing;
    a.get_group_data(group, group_data, group_routing, false, true);
    a.add_group_to_bitstream(group_data, group_routing, data_name);
    // The group's streams and records have their last reader here, unless the batch's golden data is
    // dumped from them afterwards.
    if (!emission_dumps_golden(settings)) group->release_data();

    if (!post_desc_data.empty()) emit_post_descriptor(a, post_desc_data);
    ++batch.group_iter;
}
