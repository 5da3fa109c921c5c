/*
 * Works out the generator modes under which a data element is read, and answers lookups by kind,
 * name or column. do_data_setting() and do_cnoc4_checking() compare what an element asks for with
 * the modes in force; when the caller does not allow a change they report the wish without
 * applying it, so that groups built under the old modes can go out first. do_data_checking() has
 * to follow them, because its interleave choice reads the 2D mode they leave in the generator's
 * parameters.
 */
#include <string>
#include <vector>

#include "host/stl/stl_string.h"
#include "host/xml/pgm_common_xml.h"
#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

// 2D mode code bits: 1 CRAM, 2 ERAM (which nothing here looks at).
constexpr uint32_t TWO_D_CRAM = 1;

// The caller of do_data_setting() insists that the old and new texts differ after a change, so
// every mode that can count as a change must appear here.
std::string setting_text(uint32_t two_d, uint32_t s4, uint32_t pr_mode) {
    std::string text;
    stl_sprintf(text, "CRAM 2D Compression: %d, S4: %d, PR Mode: %d", two_d, s4, pr_mode);
    return text;
}

// The generator's 2D mode code of a two_d_compression value; a value that names no mode is OFF.
uint32_t two_d_code(PGM_COMMON_XML_ENUM value) {
    uint32_t code = 0;
    return find_two_d_code(value, code) ? code : 0;
}

// Which two_d_compression values give 2D compression to a kind, and in which mode.
struct TWO_D_RULE {
    PGM_COMMON_XML_ENUM value;
    bool semi_only;  // applies only when the semi forms are asked for
    uint32_t cram_mode;
    uint32_t eram_mode;  // 0: not for ERAM
};
// Each value stands here once, since the search stops at the first match. The CRAM modes 1, 9 and
// 17 all have bit 0 set, the one TWO_D_CRAM tests; the ERAM modes 2 and 10 have bit 1 instead. A 0
// in either column means that the value does not serve that kind.
constexpr TWO_D_RULE TWO_D_RULES[] = {
    {PGM_COMMON_XML_ENUM_ON, false, 1, 2},
    {PGM_COMMON_XML_ENUM_TARGET_ON, false, 9, 10},
    {PGM_COMMON_XML_ENUM_ADVANCE_ON, false, 17, 2},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_ON, false, 1, 0},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_TARGET_ON, false, 9, 0},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_ADVANCE_ON, false, 17, 0},
    {PGM_COMMON_XML_ENUM_ERAM_ONLY_ON, false, 0, 2},
    {PGM_COMMON_XML_ENUM_ERAM_ONLY_TARGET_ON, false, 0, 10},
    {PGM_COMMON_XML_ENUM_SEMI_ON, true, 1, 2},
    {PGM_COMMON_XML_ENUM_SEMI_TARGET_ON, true, 9, 10},
    {PGM_COMMON_XML_ENUM_SEMI_ADVANCE_ON, true, 17, 2},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_SEMI_ON, true, 1, 0},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_SEMI_TARGET_ON, true, 9, 0},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_SEMI_ADVANCE_ON, true, 17, 0},
    {PGM_COMMON_XML_ENUM_ERAM_ONLY_SEMI_ON, true, 0, 2},
    {PGM_COMMON_XML_ENUM_ERAM_ONLY_SEMI_TARGET_ON, true, 0, 10},
};

}  // namespace

// Returns true if the element asks for modes other than those in force, and gives both states as
// text. A false can_change means that groups are waiting: the wish is reported, and the caller
// must call again for the same element once they are gone.
bool RUROZE_FAMILY_VAR1::do_data_setting(PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*& data,
                                         PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS*& settings, std::string& old_setting,
                                         std::string& new_setting, bool can_change) {
    RUROZE_CHECK(data != nullptr && settings != nullptr && m_generator != nullptr,
                 "data != NULL && settings != NULL && m_generator != NULL");
    FBGEN_MGR_PARAM* param = m_generator->get_mgr_param();
    uint32_t s4 = param->s4_mode;
    uint32_t two_d = param->kx_2d_compression;
    uint32_t pr_mode = param->pr_mode;
    // Taken before any parameter is written, or the old modes would be lost to the message.
    old_setting = setting_text(two_d, s4, pr_mode);
    bool changed = false;

    // An attribute that was not given leaves the mode alone. The comparison is with the settings
    // element, not the generator, so the two have to be written together.
    if (!data->is_attribute_empty("enable_s4") && data->attribute.enable_s4 != settings->attribute.enable_s4) {
        s4 = s4_mode_of(data->attribute.enable_s4);
        if (can_change) {
            settings->write_attribute_enum("enable_s4", data->attribute.enable_s4);
            param->s4_mode = s4;
        }
        changed = true;
    }

    if (!data->is_attribute_empty("two_d_compression") &&
        data->attribute.two_d_compression != settings->attribute.two_d_compression) {
        // With compression off, a wish for 2D does not count as a change: the mode is forced to 0
        // and no batch is cut for it.
        if (!param->compression) {
            data_warning("Compression is OFF. Any changes in 2D compression will be ignored and forced OFF");
            param->kx_2d_compression = 0;
            two_d = 0;
            settings->write_attribute_enum("two_d_compression", PGM_COMMON_XML_ENUM_OFF);
        } else {
            two_d = two_d_code(data->attribute.two_d_compression);
            if (can_change) {
                settings->write_attribute_enum("two_d_compression", data->attribute.two_d_compression);
                param->kx_2d_compression = two_d;
            }
            changed = true;
        }
    }

    // A missing pr_mode does not mean "keep", as it does for the two settings above: it asks for
    // FBGEN_KX_PR_NONE and so ends a mode that an earlier element set.
    if (data->attribute.pr_mode != PGM_COMMON_XML_ENUM__INVALID__) {
        const uint32_t asked = get_enum_from_string_enum("PR_MODE", data->attribute.pr_mode, false);
        if (asked != param->pr_mode) {
            pr_mode = asked;
            if (can_change) param->pr_mode = asked;
            changed = true;
        }
    } else if (param->pr_mode != FBGEN_KX_PR_NONE) {
        pr_mode = FBGEN_KX_PR_NONE;
        if (can_change) param->pr_mode = FBGEN_KX_PR_NONE;
        changed = true;
    }

    // Catches a 2D mode that was in the parameters before; the branch above deals with it only if
    // the element itself asks for a different value.
    if (changed && !param->compression && param->kx_2d_compression != 0 && can_change) {
        data_warning("Compression is OFF but 2D compression is ON, force 2D compression to OFF");
        param->kx_2d_compression = 0;
        settings->write_attribute_enum("two_d_compression", PGM_COMMON_XML_ENUM_OFF);
    }

    // The base class has to be named: DATA has an info of its own, the list of sectors, which
    // hides the element's.
    const PGM_COMMON_XML_ENUM kind = data->PGM_COMMON_XML_ELEMENT::info.sub_class_type;
    if (m_tracker != nullptr && m_tracker->bitstream_type_name == "PR" &&
        (kind == PGM_COMMON_XML_ENUM_CRAM || kind == PGM_COMMON_XML_ENUM_CRAM_HIPI)) {
        // In a PR section, sparse mode and 2D compression exclude each other for the CRAM kinds.
        // The test reads the parameters, so while can_change is false it judges the modes still in
        // force.
        RUROZE_CHECK((m_generator->get_mgr_param()->pr_mode == FBGEN_KX_PR_SPARSE &&
                      m_generator->get_mgr_param()->kx_2d_compression) == false,
                     "(m_generator->get_mgr_param()->pr_mode == FBGEN_KX_PR_SPARSE && "
                     "m_generator->get_mgr_param()->kx_2d_compression) == false");
    }
    // Judges the wished modes, so a forbidden pair fails even before it is applied. Only bit 0
    // matters: a code of 9 (binary 1001) counts as CRAM compression, 10 (binary 1010) does not.
    RUROZE_CHECK(!(s4 == 0 && (two_d & TWO_D_CRAM) != 0 && m_sdm_feature == PGM_COMMON_XML_ENUM_LITE),
                 "Illegal setting to turn ON 2d compression but turn OFF S4 redundancy");
    new_setting = setting_text(two_d, s4, pr_mode);
    return changed;
}

// Returns true only if the test mode has to change. With can_change false the flag keeps its
// value, and the caller must ask again after sending out its groups.
bool RUROZE_FAMILY_VAR1::do_cnoc4_checking(unsigned char cnoc4, bool can_change) {
    RUROZE_CHECK(m_generator != nullptr, "m_generator != NULL");
    FBGEN_MGR_PARAM* param = m_generator->get_mgr_param();
    const bool test_section = m_tracker != nullptr && m_tracker->bitstream_type_name == "TEST";
    bool on = false;
    if (param->fbgen_family == FBGEN_KX_FAMILY_RIVERSTONE) {
        // In this family TRISTATE keeps the current mode, whatever the section.
        if (cnoc4 == PGM_XML_BOOL_TRISTATE) return false;
        on = cnoc4 == PGM_XML_BOOL_TRUE;
    } else if (test_section) {
        // In the TEST section of another family, anything but FALSE turns the mode on. With the
        // mode at 0, TRISTATE thus gives a change to 1.
        on = cnoc4 != PGM_XML_BOOL_FALSE;
    } else {
        // Outside those two cases the mode may neither be on already nor be asked for, so there is
        // nothing to change.
        RUROZE_CHECK(!param->kx_cnoc_test_mode, "!m_generator->get_mgr_param()->kx_cnoc_test_mode");
        RUROZE_CHECK(cnoc4 == PGM_XML_BOOL_TRISTATE || cnoc4 == PGM_XML_BOOL_FALSE,
                     "cnoc4 == PGM_XML_BOOL_TRISTATE || cnoc4 == PGM_XML_BOOL_FALSE");
        return false;
    }
    if ((param->kx_cnoc_test_mode != 0) == on) return false;
    if (can_change) param->kx_cnoc_test_mode = on ? 1 : 0;
    return true;
}

// Settles the group's interleaving, where the kind can overrule what was asked, and notes in the
// tracker which RAM kinds have been met.
void RUROZE_FAMILY_VAR1::do_data_checking(FBGEN_IMBLOCK_GROUP*& group, PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*& data,
                                          PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS*& settings) {
    RUROZE_CHECK(group != nullptr && data != nullptr && settings != nullptr,
                 "group != NULL && data != NULL && settings != NULL");
    const bool interleave =
        PGM_COMMON_XML::get_final_booloean(data->attribute.interleave, settings->attribute.interleave);
    const PGM_COMMON_XML_ENUM kind = data->PGM_COMMON_XML_ELEMENT::info.sub_class_type;
    bool on = interleave;
    if (kind == PGM_COMMON_XML_ENUM_BBUS) {
        if (!interleave)
            data_warning("Interleaving is not enabled. BBUS must have interleaving enabled. Force enable.");
        on = true;
    } else if (kind == PGM_COMMON_XML_ENUM_ERAM && m_argument->family_pcf == "tolven") {
        if (interleave) data_warning("Interleaving is enabled. Temporarily force ERAM interleaving disabled.");
        on = false;
    } else if (kind == PGM_COMMON_XML_ENUM_CRAM &&
               (m_generator->get_mgr_param()->kx_2d_compression & TWO_D_CRAM) != 0) {
        if (!interleave)
            data_warning(
                "Interleaving is not enabled. CRAM/ERAM(test-mode)/CRAM_HIP must have interleaving enabled in 2d "
                "compression. Force enable.");
        on = true;
    }
    // The forced value goes to this group alone; the settings keep what was asked, so later
    // elements of other kinds are not affected.
    group->set_interleave(on);
    if (m_tracker != nullptr) {
        // Flags are only added, so what earlier elements recorded stays. CRAM_HIPI sets none.
        if (kind == PGM_COMMON_XML_ENUM_CRAM) m_tracker->data_flags |= RUROZE_TRACKER_HAS_CRAM;
        if (kind == PGM_COMMON_XML_ENUM_ERAM) m_tracker->data_flags |= RUROZE_TRACKER_HAS_ERAM;
    }
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the shared header passes texts by value
bool RUROZE_FAMILY_VAR1::final_2d_compression(bool compression, std::string data_name,
                                              PGM_COMMON_XML_ENUM two_d_compression, bool semi, unsigned int* mode) {
    // Every false return leaves *mode untouched, so a caller must not read it then. mode may be
    // null if only the answer is wanted.
    if (!compression) return false;
    const bool cram = data_name == "CRAM";
    if (!cram && data_name != "ERAM") return false;
    for (const auto& rule : TWO_D_RULES) {
        if (rule.value != two_d_compression) continue;
        // ADVANCE_ON gives 17 for CRAM but 2 for ERAM. ERAM_ONLY_ON gives 0 for CRAM and so false,
        // and SEMI_ON gives 1 for CRAM only if semi is true.
        const uint32_t found = cram ? rule.cram_mode : rule.eram_mode;
        if (found == 0 || (rule.semi_only && !semi)) return false;
        if (mode != nullptr) *mode = found;
        return true;
    }
    // A value outside the table, such as OFF, means no 2D compression.
    return false;
}

// The database is asked by name, so a kind without one is turned away before the lookup.
bool RUROZE_FAMILY_VAR1::is_data(PGM_COMMON_XML_ENUM kind) const {
    RUROZE_CHECK(m_database != nullptr, "m_database != NULL");
    const std::string name = xml_word(kind);
    return !name.empty() && kind != PGM_COMMON_XML_ENUM__INVALID__ &&
           m_database->get_data_cnt_sector_info(name) != nullptr;
}

// The result is 0 or 1. In test mode west and east name the thread directly; otherwise the
// column's direction decides, inverted: direction 0 gives thread 1, any other gives thread 0.
unsigned int RUROZE_FAMILY_VAR1::get_sector_thread(unsigned int cnoc_x, RUROZE_DIRECTION test_direction) const {
    RUROZE_CHECK(m_generator != nullptr && m_database != nullptr, "m_generator != NULL && m_database != NULL");
    if (m_generator->get_mgr_param()->kx_cnoc_test_mode) {
        if (test_direction == RUROZE_DIRECTION_TEST_WEST) return 0;
        if (test_direction == RUROZE_DIRECTION_TEST_EAST) return 1;
    }
    return m_database->get_device_cnoc_x_dir(cnoc_x) == 0 ? 1 : 0;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the shared header passes texts by value
uint32_t convert_data_name_to_type(std::string name) {
    // Names must match exactly, upper case included, and several may share one type.
    const struct {
        const char* name;
        uint32_t type;
    } TYPES[] = {{"CRAM", 0},      {"CRAM_HIPI", 0}, {"ERAM", 1},      {"IO_CSR", 3},   {"AIB_CSR", 3},
                 {"SALTO_CSR", 3}, {"UIB_CSR", 3},   {"UIB_BBUS", 3},  {"DIB_BBUS", 3}, {"BBUS", 4},
                 {"REGSCAN", 7},   {"HIP_KRMM", 8},  {"EHIP_KRMM", 8}, {"KRMM2", 8},    {"AIBAUX_REFCLK", 8}};
    for (const auto& t : TYPES)
        if (name == t.name) return t.type;
    // An unknown name fails instead of getting a default, since 0 is itself a real type.
    RUROZE_FAIL("Unsupported convert_data_name_to_type()");
}
