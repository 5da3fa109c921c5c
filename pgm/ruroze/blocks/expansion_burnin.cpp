// Two fixed command sequences: the burn-in test command, and the writes that tell the AIB CNTs of
// absent transceiver tiles to ignore the data their tile would forward.

#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/blocks/expansion_elements.h"
#include "pgm/ruroze/frame/check.h"

using namespace ruroze_expansion;

namespace {

// Builds elements from its arguments alone and hands them to the caller, who owns them. The
// burn-in path takes a command and two arguments, using the element's attribute where one is
// present and a fallback where it is empty. The AIB path turns each packed address word into one
// unicast write, in list order, and ends the sequence with a single delay.
constexpr uint32_t BURNIN_COMMAND = 0x614;
constexpr uint32_t TEST_JTAG_COMMAND_LIMIT = 0x800;
// The command word of the AIB write.
constexpr uint32_t AIB_IGNORE_SALTO_FWD_DATA = 0x202a;

// Arguments carry a value but no name, so the order of the calls is what tells the first from the
// second.
void add_argument(PGM_COMMON_XML_ELEMENT& jtag, uint32_t value) {
    auto argument = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_ARGUMENT>(PGM_COMMON_XML_ENUM_ARGUMENT);
    argument->write_value(value);
    jtag.add_child(argument.release());
}

}  // namespace

std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_JTAG_ACTION> RUROZE_COMMON_EXPANSION::create_burnin_test_jtag(
    const PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_BURNIN* test_burnin, uint32_t argument0, uint32_t argument1) {
    RUROZE_CHECK(test_burnin != nullptr, "test_burnin != NULL");
    const auto& a = test_burnin->attribute;
    uint32_t command = BURNIN_COMMAND;
    if (!test_burnin->is_attribute_empty("command")) {
        // The limit applies just to a command that the element gives; the default lies below it
        // already.
        RUROZE_CHECK(a.command < TEST_JTAG_COMMAND_LIMIT, "test_burnin->attribute.command < 0x800");
        command = a.command;
    }
    auto jtag = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_JTAG_ACTION>(PGM_COMMON_XML_ENUM_TEST_JTAG_ACTION);
    jtag->write_attribute_value("command", command);
    add_argument(*jtag, test_burnin->is_attribute_empty("arg0") ? argument0 : a.arg0);
    add_argument(*jtag, test_burnin->is_attribute_empty("arg1") ? argument1 : a.arg1);
    return jtag;
}

RUROZE_ELEMENTS RUROZE_COMMON_EXPANSION::create_aib_ignore_salto_fwd_data_cnoc_send_action(
    const RUROZE_ADDRESS_WORDS& ignored_list) {
    // An empty list would otherwise yield a delay with no write before it.
    RUROZE_CHECK(!ignored_list.empty(), "ignored_list.size()");
    RUROZE_ELEMENTS made;
    for (const uint32_t word : ignored_list) {
        // A word holds y in its upper half and x in its lower: 0x00030005 becomes x 5, y 3.
        auto send = make_write("AIB", address_x(word), address_y(word), PGM_COMMON_XML_ENUM_UNICAST);
        add_ipc_hex(*send, AIB_IGNORE_SALTO_FWD_DATA);
        made.push_back(std::move(send));
    }
    made.push_back(make_delay(CLOSING_DELAY_CYCLES));
    return made;
}
