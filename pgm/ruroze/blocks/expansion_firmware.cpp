// Firmware loads into the CNTs of one kind. A multicast filter before a FIRMWARE element limits which
// CNTs receive it; a filter without addresses lets every CNT of the kind receive what follows.

#include "pgm/ruroze/blocks/address_owner.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/blocks/expansion_elements.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

using namespace ruroze_expansion;

namespace {

using FIRMWARE = PGM_COMMON_XML_FBGEN_ASSEMBLER_FIRMWARE;

// Builds the element that follows a filter. The first pair names the image to load and the second
// the one to fall back on; all four strings are written as given, even when empty.
std::unique_ptr<FIRMWARE> make_firmware(const std::string& source, const std::string& filepath,
                                        const std::string& source_if_fail, const std::string& filepath_if_fail) {
    auto firmware = make<FIRMWARE>(PGM_COMMON_XML_ENUM_FIRMWARE);
    firmware->write_attribute_string("source", source);
    firmware->write_attribute_string("filepath", filepath);
    firmware->write_attribute_string("source_if_fail", source_if_fail);
    firmware->write_attribute_string("filepath_if_fail", filepath_if_fail);
    return firmware;
}

// Prints in the standalone program and is silent elsewhere. The text goes through "%s" so that a
// percent sign in it is not read as a format.
void warn(const std::string& text) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text.c_str());
}

}  // namespace

// Turns packed address words into the children of one filter element. With a database, each
// address is looked up for the given type and the whole list is then reordered; without one, the
// words go in as they are and in the order given.
std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_CASTING_ACTION> RUROZE_COMMON_EXPANSION::create_mcast_filter_action(
    const std::string& type, const RUROZE_ADDRESS_WORDS& addresses, RUROZE_DATABASE* database) {
    auto filter = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_CASTING_ACTION>(PGM_COMMON_XML_ENUM_MCAST_FILTER_ACTION);
    filter->write_attribute_string("type", type);
    // The addresses are gathered in a list of their own because the reordering works on the
    // complete list, before the filter has any children.
    RUROZE_ADDRESS_OWNER made;
    for (const uint32_t word : addresses) {
        made.list().push_back(ruroze_new_address());
        auto& address = *made.list().back();
        address.write_attribute_value("x", address_x(word));
        address.write_attribute_value("y", address_y(word));
        // The flag says that the address is given by x and y, which the two lines above have just
        // written.
        if (database != nullptr) database->get_xy_address_info(true, address.attribute.xy_address, type);
    }
    if (database != nullptr && !made.list().empty()) reorder_cnoc_address(made.list(), true);
    // The filter owns its children; they leave the tracker as they go over.
    for (PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS*& address : made.list()) {
        ruroze_untrack_object(address);
        // The exchange empties the list's slot, so the list no longer holds a pointer to an
        // address that now belongs to the filter.
        filter->add_child(std::exchange(address, nullptr));
    }
    return filter;
}

// Gives each IO CNT an image of its own by narrowing the filter to one address before each load.
// Two addresses yield five elements: filter, IO_FW_CALCODE_0, filter, IO_FW_CALCODE_1, and the
// open filter.
RUROZE_ELEMENTS RUROZE_COMMON_EXPANSION::create_iossm_firmwares(const RUROZE_ADDRESS_WORDS& firmware_list,
                                                                const std::string& source_if_fail,
                                                                const std::string& filepath_if_fail) {
    RUROZE_CHECK(!firmware_list.empty(), "firmware_list.size()");
    RUROZE_ELEMENTS made;
    for (size_t i = 0; i < firmware_list.size(); ++i) {
        made.push_back(create_mcast_filter_action("IO", {firmware_list[i]}, nullptr));
        // The number in the name is the position in firmware_list, so reordering that list changes
        // which CNT receives which image.
        made.push_back(make_firmware("SOF", "IO_FW_CALCODE_" + std::to_string(i), source_if_fail, filepath_if_fail));
    }
    // Later loads reach every IO CNT again.
    made.push_back(create_mcast_filter_action("IO", {}, nullptr));
    return made;
}

// Chooses who receives one firmware image. The result is either empty or exactly a filter followed
// by its FIRMWARE element, in that order, since the filter governs what comes after it.
RUROZE_ELEMENTS RUROZE_COMMON_EXPANSION::create_filtered_firmware(
    bool filter, PGM_COMMON_XML_ENUM mode, const RUROZE_ADDRESS_WORDS& active, RUROZE_DATABASE* database,
    const std::string& type, const std::string& source, const std::string& filepath, const std::string& source_if_fail,
    const std::string& filepath_if_fail, const std::string& message) {
    RUROZE_CHECK(database != nullptr, "database != NULL");
    RUROZE_CHECK(mode == PGM_COMMON_XML_ENUM_ACTIVE_ONLY || mode == PGM_COMMON_XML_ENUM_ACTIVE_OR_ALL ||
                     mode == PGM_COMMON_XML_ENUM_LOAD_ALL_IF_ANY_ACTIVE,
                 "mode == PGM_COMMON_XML_ENUM_ACTIVE_ONLY || mode == PGM_COMMON_XML_ENUM_ACTIVE_OR_ALL || mode == "
                 "PGM_COMMON_XML_ENUM_LOAD_ALL_IF_ANY_ACTIVE");
    RUROZE_ELEMENTS made;
    // Without filtering, the active list is not consulted: the image goes to the whole kind even
    // when no CNT is active.
    if (!filter) {
        if (!message.empty()) warn(message);
        made.push_back(create_mcast_filter_action(type, {}, database));
    } else if (active.empty()) {
        // ACTIVE_ONLY and LOAD_ALL_IF_ANY_ACTIVE both end here with an empty list, so a caller has
        // to cope with getting no elements.
        if (mode != PGM_COMMON_XML_ENUM_ACTIVE_OR_ALL) {
            warn("All CNTs are bypassed. No firmware is created");
            return made;
        }
        warn("All CNTs are bypassed - Active Or all mode. Create a empty mcast filter action");
        made.push_back(create_mcast_filter_action(type, {}, database));
    } else if (mode == PGM_COMMON_XML_ENUM_LOAD_ALL_IF_ANY_ACTIVE) {
        // One active CNT is enough to load the bypassed ones as well, so the addresses are left
        // out.
        made.push_back(create_mcast_filter_action(type, {}, database));
    } else {
        // Reached by ACTIVE_ONLY and ACTIVE_OR_ALL; the two modes differ just when nothing is
        // active.
        made.push_back(create_mcast_filter_action(type, active, database));
    }
    made.push_back(make_firmware(source, filepath, source_if_fail, filepath_if_fail));
    return made;
}
