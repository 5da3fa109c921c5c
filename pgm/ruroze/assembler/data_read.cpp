/*
 * Turns the data elements of a section into generator block groups, handed out one batch at a
 * time. A batch ends at a FLUSH, at a change of settings or CNOC4 mode, at a repeated sector where
 * that is allowed, or at the end of the range, and the iterator stays where the next call must go
 * on. The names of the current block, data and sector are kept in members of the family object, so
 * they have to be set before the helpers that read them run. eSRAM elements join no group: an
 * action element replaces them in the child list.
 */
#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_icd.h"
#include "host/common/pgm_common_number.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

// The sections whose data is read in one go: a sector given twice for one kind is a description error.
bool duplicates_are_errors(const RUROZE_TRACKER* tracker) {
    // Without a tracker there is no section name to judge by, so the strict rule applies.
    if (tracker == nullptr) return true;
    for (const char* name : {"IO", "CORE", "HPIO", "DCIO", "HPS", "TEST"})
        if (tracker->bitstream_type_name == name) return true;
    // In other sections, such as PR, read_data_xml() may answer a repeat by closing the batch
    // instead of failing.
    return false;
}

// The groups of one batch until they are handed to the caller.
struct GROUP_LIST_GUARD {
    // Owned here, so that leaving by an exception deletes the groups built so far.
    std::vector<FBGEN_IMBLOCK_GROUP*> groups;
    ~GROUP_LIST_GUARD() {
        for (auto* group : groups) delete group;
    }
    // The move empties the vector, so the destructor then deletes nothing and the caller owns the
    // groups.
    std::vector<FBGEN_IMBLOCK_GROUP*> release() { return std::move(groups); }
};

const char* on_off(bool on) {
    return on ? "ON" : "OFF";
}

// An eSRAM sector's data goes out as a CONFIG_TNM_ESRAM_ACTION, which takes the DATA element's place.
void convert_esram_data(RUROZE_FAMILY_VAR1& self, RUROZE_ELEMENT_ITERATOR& child,
                        const PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings,
                        const RUROZE_CNT_SECTOR_INFO* cnt_sector_info, FBGEN_IBLOCK* top_param_block) {
    // The caller has already proved the type with a dynamic_cast.
    auto* data = static_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(*child);
    // One action describes one sector, so the element may not list several.
    RUROZE_CHECK(data->info.size() == 1, "data->info.size() == 1");
    PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO* info = data->info[0];
    RUROZE_CHECK(info != nullptr, "info != NULL");
    auto& address = info->attribute.xy_address;
    const bool by_xy = RUROZE_COMMON_ACTION::check_address_xy(info, __FILE__, __LINE__);
    // Resolving the address comes first: the sector, the block and the action's cnoc_x and cnoc_y
    // below all depend on it.
    self.m_database->get_xy_address_info(by_xy, address, self.m_cnt_name);
    const RUROZE_SECTOR_INFO* sector = self.m_database->get_sector_info();
    self.m_sector_type_name = sector->type_name;
    // A repeat fails here in every kind of section, unlike in the group path, where some sections
    // start a new batch.
    RUROZE_CHECKF(self.m_database->set_history_info(self.m_uppercase_data_name),
                  "Duplication definition of sector %s X%dY%d (CNOC X%dY%d) for %s data", self.m_cnt_name.c_str(),
                  sector->x, sector->y, sector->cnoc_x, sector->cnoc_y, self.m_uppercase_data_name.c_str());

    FBGEN_IMBLOCK* block = self.m_generator->get_block(self.m_cnt_name, address.x, address.y);
    unsigned int frames = 0, bits = 0, pad = 0;
    self.get_fbgen_sector_size(block, top_param_block, address, cnt_sector_info->max_x, frames, bits, pad);
    // One frame of 1 to 65535 bits is accepted; 0x10000 is already too many.
    RUROZE_CHECK(frames == 1 && bits > 0 && bits < 0x10000, "frame == 1 && col > 0 && col < 0x10000");
    if (data_messages_on()) self.print_data_creation_info("Create", address.x, address.y, 1, bits, pad);
    // Rounds up to whole 32-bit words and counts them in bytes: 100 bits and 4 of padding give
    // (104 + 31) / 32 = 4 words, so 16 bytes.
    const uint32_t size = ((bits + pad) * frames + 31) / 32 * 4;
    RUROZE_BUFFER buffer = RUROZE_BUFFER::zeroed(size);
    unsigned char* bytes = buffer.data();
    self.create_data(info->attribute.data_source, &bytes, size, frames, bits, pad, address, data->attribute.sof_label,
                     info->attribute.sof_label);

    // Held by the unique_ptr until it enters the list, so a failed golden dump frees the action
    // and leaves the DATA element in its place.
    auto action = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_TNM_ESRAM_ACTION>(
        PGM_COMMON_XML_ENUM_CONFIG_TNM_ESRAM_ACTION);
    action->write_attribute_value("cnoc_x", address.cnoc_x);
    action->write_attribute_value("cnoc_y", address.cnoc_y);
    // Counts the data bits alone; the hex string below covers the whole buffer, padding and
    // alignment bytes included.
    action->write_attribute_value("bitsize", bits);
    action->write_attribute_string(
        "data", PGM_COMMON::convert_byte_array_to_standard_hex_string(buffer.data(), size, true, false));

    // The setting doubles as the root folder of the dump, and both an empty text and OFF mean no
    // dump.
    const std::string& golden = settings->attribute.dump_golden;
    if (!golden.empty() && golden != "OFF") {
        std::string folder;
        stl_sprintf(folder, "%s/ESRAM_ARRAYX%dY%d/", golden.c_str(), address.x, address.y);
        data_info(2, "Create folder %s if not exists for dumping eSRAM golden", folder.c_str());
        // The path that comes back replaces the one built above; an empty one means failure.
        folder = PGM_COMMON::create_folder(folder);
        RUROZE_CHECKF(!folder.empty(), "Cannot create folder for dumping eSRAM golden in %s", golden.c_str());
        const std::string file = folder + "/ESRAM_BBUS.img";
        RUROZE_CHECKF(PGM_COMMON::print_bin_text_file(file, buffer.data(), size, 1, bits), "Cannot write %s",
                      file.c_str());
    }
    *child = action.release();
    // Deleted only after the list slot points to the action, so the list never holds a dead
    // pointer. The caller's own pointers to the element dangle from here on and must not be used.
    delete data;
}

}  // namespace

// Returns one batch, owned by the caller, which may be empty. A true restart means that a FLUSH or
// a changed mode ended the batch; a repeated sector ends it with restart false and child still
// short of end, so the caller has to look at both.
std::vector<FBGEN_IMBLOCK_GROUP*> RUROZE_FAMILY_VAR1::read_data_xml(RUROZE_ELEMENT_ITERATOR& child,
                                                                    RUROZE_ELEMENT_ITERATOR end,
                                                                    const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                                                    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS*& settings,
                                                                    bool& restart) {
    RUROZE_CHECK(m_generator != nullptr && m_database != nullptr && settings != nullptr,
                 "m_generator != NULL && m_database != NULL && settings != NULL");
    GROUP_LIST_GUARD result;
    data_info(0, "Setup data ...");
    restart = false;
    while (child != end) {
        PGM_COMMON_XML_ELEMENT* element = *child;
        RUROZE_CHECK(element != nullptr, "child != NULL");
        const PGM_COMMON_XML_ENUM kind = element->info.sub_class_type;
        if (kind == PGM_COMMON_XML_ENUM_FLUSH) {
            // The FLUSH is stepped over before returning; otherwise the next call would stop at it
            // again and never advance.
            ++child;
            restart = true;
            return result.release();
        }
        if (kind == PGM_COMMON_XML_ENUM_HEX_FIRMWARE) {
            // The firmware-file form: one group a hex firmware, of the track's node kind.
            RUROZE_CHECK(fbgen != nullptr && !fbgen->fw_file.empty(), "fbgen->fw_file.size() > 0");
            auto* hex_firmware = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_HEX_FIRMWARE*>(element);
            RUROZE_CHECK(hex_firmware != nullptr, "hex_firmware != NULL");
            // The node type comes from the first firmware file alone; the check above keeps
            // front() away from an empty list.
            result.groups.push_back(
                create_hex_firmware_block_group(hex_firmware, fbgen->fw_file.front()->attribute.type));
            ++child;
            continue;
        }
        // Kinds for which the database has no sector table are passed over without a message.
        if (!is_data(kind)) {
            ++child;
            continue;
        }
        const std::string name = PGM_COMMON_XML_ENUM_STRING[kind];
        data_info(1, "%s", name.c_str());
        auto* data = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(element);
        RUROZE_CHECK(data != nullptr, "data != NULL");
        // The call names no kind, so its answer rests on what the database holds from earlier
        // lookups; the one inside is_data() is the latest.
        RUROZE_CNT_SECTOR_INFO* cnt_sector_info = m_database->get_cnt_sector_info();
        RUROZE_CHECK(cnt_sector_info != nullptr, "cnt_sector_info != NULL");
        // The helpers read these three names from the object instead of taking them as arguments.
        // Left over from the previous element, they would lead to the wrong record or the wrong
        // duplicate history.
        m_cnt_name = cnt_sector_info->cnt_info->key;
        m_uppercase_data_name = name;
        m_lowercase_data_name = name;
        // The cast matters: tolower() is undefined for a negative char value.
        for (auto& c : m_lowercase_data_name) c = char(std::tolower(static_cast<unsigned char>(c)));
        FBGEN_IBLOCK* top_param_block = m_generator->get_block(m_cnt_name + "_ARRAY", 0);
        RUROZE_CHECK(top_param_block != nullptr, "top_param_block != NULL");
        data_detail(2, 2, "Setup %s %s data ... (Max X: %d, Max Y: %d)", m_cnt_name.c_str(), name.c_str(),
                    cnt_sector_info->max_x, cnt_sector_info->max_y);
        // Handled before the mode checks, so an eSRAM element neither changes a setting nor closes
        // the pending batch.
        if (kind == PGM_COMMON_XML_ENUM_ESRAM_BBUS) {
            convert_esram_data(*this, child, settings, cnt_sector_info, top_param_block);
            ++child;
            continue;
        }

        // The modes live in the generator and hold for the whole batch, so they may change only
        // while no group waits. Say a group is pending and the next DATA asks for another S4 mode:
        // the change is reported but not made, the batch goes out, and the next call meets the
        // same DATA with nothing pending and applies it.
        const bool pending = !result.groups.empty();
        std::string old_setting, new_setting;
        if (do_data_setting(data, settings, old_setting, new_setting, !pending)) {
            RUROZE_CHECK(old_setting != new_setting, "old_setting != new_setting");
            if (pending) {
                data_warning("Setting will be changed from \"%s\" to \"%s\" onwards, flush out existing data",
                             old_setting.c_str(), new_setting.c_str());
                // child is not advanced, so that the next call reads this element again.
                restart = true;
                return result.release();
            }
            data_warning("Overwrite had been changed setting from \"%s\" to \"%s\" onwards", old_setting.c_str(),
                         new_setting.c_str());
        }
        // Read before the check below, which may flip the mode. With groups pending it flips
        // nothing, so this is still the old value in the message.
        const bool test_mode = m_generator->get_mgr_param()->kx_cnoc_test_mode != 0;
        if (do_cnoc4_checking(data->attribute.cnoc4, !pending)) {
            if (pending) {
                data_warning("CNOC4 setting will be changed from \"%s\" to \"%s\", flush out existing data",
                             on_off(test_mode), on_off(!test_mode));
                restart = true;
                return result.release();
            }
            // The mode has just been flipped, so the old value is the opposite of this one.
            const bool now = m_generator->get_mgr_param()->kx_cnoc_test_mode != 0;
            data_warning("CNOC4 setting had been changed from \"%s\" to \"%s\"", on_off(!now), on_off(now));
        }

        // Owned locally until complete: a return at a repeated sector deletes the unfinished
        // group, and the next call builds it anew from the same element.
        std::unique_ptr<FBGEN_IMBLOCK_GROUP> group(m_generator->create_block_group());
        RUROZE_CHECK(group != nullptr, "block_group != NULL");
        group->initialize(m_uppercase_data_name, "");
        group->get_param()[0] = data->attribute.mcast ? 1 : 0;
        FBGEN_IMBLOCK_GROUP* group_pointer = group.get();
        do_data_checking(group_pointer, data, settings);
        RUROZE_CHECK(!data->info.empty(), "Data info cannot be empty");
        for (auto* info : data->info) {
            RUROZE_CHECK(info != nullptr, "info != NULL");
            auto& address = info->attribute.xy_address;
            const bool by_xy = RUROZE_COMMON_ACTION::check_address_xy(info, __FILE__, __LINE__);
            m_database->get_xy_address_info(by_xy, address, m_cnt_name);
            const RUROZE_SECTOR_INFO* sector = m_database->get_sector_info();
            // A true result means that the sector is new for this data name, so the loop goes on
            // to the next info.
            if (m_database->set_history_info(m_uppercase_data_name)) continue;
            // With nothing pending, a new batch would meet the same repeat again: the DATA itself names
            // the sector twice, which no batch can hold.
            RUROZE_CHECKF(!duplicates_are_errors(m_tracker) && pending,
                          "Duplication definition of sector %s X%dY%d (CNOC X%dY%d) for %s data", m_cnt_name.c_str(),
                          sector->x, sector->y, sector->cnoc_x, sector->cnoc_y, m_uppercase_data_name.c_str());
            data_warning("%s X%dY%d (CNOC X%dY%d) had been duplicated, flushing out existing %s data",
                         m_cnt_name.c_str(), sector->x, sector->y, sector->cnoc_x, sector->cnoc_y,
                         m_uppercase_data_name.c_str());
            // restart stays false and child still stands at this DATA.
            return result.release();
        }
        // Reached only when every sector of the element has an address and none was a repeat.
        check_data_group(cnt_sector_info, data, top_param_block, settings, group_pointer, child);
        result.groups.push_back(group.release());
        ++child;
    }
    return result.release();
}

// Takes and returns void*, the shape of a thread entry routine. The group is not deleted here, and
// the result is always null.
void* ruroze_tolven_collect_data(void* group) {
    RUROZE_CHECK(group != nullptr, "group != NULL");
    static_cast<FBGEN_IMBLOCK_GROUP*>(group)->collect_data(true);
    return nullptr;
}
