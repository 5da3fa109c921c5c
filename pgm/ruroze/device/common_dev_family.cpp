/*
 * Reduces family names to a common form, lower case without the _family suffix, and uses it to
 * answer which families are supported, which base flow they follow and which assembler format they
 * need. Questions about a device first fetch its family and then take the same path as those about
 * a family. The code keeps no state of its own and reads fixed tables. Support queries answer
 * false for an unknown family, whereas conversions fail.
 */
#include "pgm/ruroze/frame/unit_prologue.h"

#include "host/common/pgm_common.h"
#include "host/device/pgmdev.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/dev_tables.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr const char* FAMILY_SUFFIX = "_family";
// Must equal the length of FAMILY_SUFFIX, since it is used to test that the suffix ends the name.
constexpr size_t FAMILY_SUFFIX_SIZE = 7;
constexpr const char* TOLVEN_BASE_FLOW = "tolven";
// The host's programming-data type of every section when the caller asks for the generic one.
constexpr uint32_t GENERIC_DATA_TYPE = 1;

std::string lower(std::string text) {
    stl_tolower(text);
    return text;
}

}  // namespace

// Tolven_Family becomes tolven with removed set to true. One suffix at most is taken off, and a
// name made up of the suffix alone is kept, so removal never leaves an empty name.
std::string RUROZE_COMMON_DEV::simplify_family_name(const std::string& name, bool* removed) {
    if (removed != nullptr) *removed = false;
    std::string family = lower(name);
    const size_t at = family.rfind(FAMILY_SUFFIX);
    if (family.size() > FAMILY_SUFFIX_SIZE && at != std::string::npos && at + FAMILY_SUFFIX_SIZE == family.size()) {
        family.erase(at);
        if (removed != nullptr) *removed = true;
    }
    return family;
}

// Ignores case but doesn't strip the suffix, which supported_family() does beforehand. On false,
// base_flow is left untouched.
bool RUROZE_COMMON_DEV::natural_supported_family(const std::string& family_pcf, std::string* base_flow) {
    RUROZE_CHECK(!family_pcf.empty(), "!family_pcf.empty()");
    const auto i = M_RUROZE_SUPPORTED_FAMILY_MAP.find(lower(family_pcf));
    if (i == M_RUROZE_SUPPORTED_FAMILY_MAP.end()) return false;
    if (base_flow != nullptr) *base_flow = i->second;
    return true;
}

// An empty list of families means that the whole table is allowed. An empty name or "none" is
// simply unsupported, while a list entry that the table lacks is a failure, even if the family
// itself matches another entry.
bool RUROZE_COMMON_DEV::supported_family(const std::string& family, const std::vector<std::string>& families,
                                         std::string* base_flow) {
    if (family.empty() || lower(family) == "none") return false;
    const std::string simple = simplify_family_name(family);
    bool result = false;
    if (families.empty()) {
        result = natural_supported_family(simple);
    } else {
        // Every entry is verified, whether or not an earlier one matched.
        for (const auto& entry : families) {
            RUROZE_CHECK(natural_supported_family(entry), "natural_supported_family(*i)");
            if (PGM_COMMON::compare_string(entry, simple, false)) result = true;
        }
    }
    // The flow is fetched only after a match, so a caller never receives one for a family outside
    // its list.
    if (result && base_flow != nullptr)
        RUROZE_CHECK(natural_supported_family(simple, base_flow), "natural_supported_family(family_pcf, base_flow)");
    return result;
}

bool RUROZE_COMMON_DEV::supported_family_base_flow(const std::string& pcf, const std::string& base_flow) {
    RUROZE_CHECK(!pcf.empty() && !base_flow.empty(), "!pcf.empty() && !base_flow.empty()");
    std::string flow;
    // The order matters: flow is filled only when supported_family() returns true.
    return supported_family(pcf, {}, &flow) && PGM_COMMON::compare_string(base_flow, flow, false);
}

bool RUROZE_COMMON_DEV::family_is_tolven_base_flow(const std::string& family) {
    return supported_family_base_flow(family, TOLVEN_BASE_FLOW);
}

bool RUROZE_COMMON_DEV::device_is_tolven_base_flow(const std::string& device_pcf) {
    // A device whose family can't be found fails here instead of giving false.
    return family_is_tolven_base_flow(get_pcf_family_pcf(device_pcf, true));
}

// With must_succeed off, a device without a family gives an empty string. A family name that lacks
// the suffix fails in either case.
std::string RUROZE_COMMON_DEV::get_pcf_family_pcf(const std::string& device_pcf, bool must_succeed) {
    RUROZE_CHECK(device_pcf.size(), "device_pcf.size()");
    const std::string family = PGMDEV_DEVICE_GRAMMAR_MGR::get_pcf_family_pcf(device_pcf);
    if (family.empty()) {
        RUROZE_CHECKF(!must_succeed, "Fail to PGMDEV_DEVICE_GRAMMAR_MGR::get_pcf_family_pcf() for %s",
                      device_pcf.c_str());
        return {};
    }
    bool removed = false;
    std::string simple = simplify_family_name(family, &removed);
    RUROZE_CHECKF(removed, "Family PCF \"%s\" missing keyword \"_family\"", simple.c_str());
    return simple;
}

// Takes the name with or without the suffix and in any case, as it is simplified before the
// lookup.
FBGEN_KX_FAMILY_FORMAT RUROZE_COMMON_DEV::get_fbgen_family(const std::string& family) {
    const std::string simple = simplify_family_name(family);
    const auto i = M_RUROZE_FBGEN_FAMILY_MAP.find(simple);
    RUROZE_CHECKF(i != M_RUROZE_FBGEN_FAMILY_MAP.end(), "Family %s is not supported by FBGEN", simple.c_str());
    return i->second;
}

// The name is looked up before the flag is considered, so an unsupported section fails even when
// the generic type is asked for. The lookup is case-sensitive as far as the name is passed on
// unchanged.
uint32_t RUROZE_COMMON_DEV::convert_section_name_to_pgmio_data_type_map(const std::string& name, uint32_t flag) {
    const auto i = RUROZE_SECTION_NAME_TO_PGMIO_DATA_TYPE_MAP.find(name);
    RUROZE_CHECKF(i != RUROZE_SECTION_NAME_TO_PGMIO_DATA_TYPE_MAP.end(), "Unsupported main section descriptor type %s",
                  name.c_str());
    return flag != 0 ? GENERIC_DATA_TYPE : i->second;
}
