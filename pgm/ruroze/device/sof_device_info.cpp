/*
 * Stores and looks up named features in one map per value type. Storing and reading both put the
 * name through the same length check first, so an empty or overlong name fails before the map is
 * touched. The explicit instantiations at the end supply the template bodies for the five value
 * types in use.
 */
#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr size_t MAX_FEATURE_NAME = 255;

void check_name(const std::string& name) {
    RUROZE_CHECK(name.size() > 0 && name.size() <= MAX_FEATURE_NAME, "name.size() > 0 && name.size() < 256");
}

}  // namespace

template <class VALUE>
void RUROZE_SOF_FEATURE_MAP<VALUE>::set_value(const std::string& name, VALUE value, bool allow_duplication) {
    check_name(name);
    const auto i = m_map.find(name);
    if (i == m_map.end()) {
        m_map.emplace(name, std::move(value));
        return;
    }
    RUROZE_CHECK(allow_duplication, "allow_duplication");
    i->second = std::move(value);
}

template <class VALUE>
VALUE RUROZE_SOF_FEATURE_MAP<VALUE>::get_value(const std::string& name, bool* found, bool required,
                                               VALUE default_value) const {
    check_name(name);
    const auto i = m_map.find(name);
    // Written before the required check, so a missing name has already set it to false when that
    // check fails.
    if (found != nullptr) *found = i != m_map.end();
    if (i != m_map.end()) return i->second;
    RUROZE_CHECKF(!required, "Cannot locate name %s", name.c_str());
    return default_value;
}

template struct RUROZE_SOF_FEATURE_MAP<bool>;
template struct RUROZE_SOF_FEATURE_MAP<uint32_t>;
template struct RUROZE_SOF_FEATURE_MAP<std::string>;
template struct RUROZE_SOF_FEATURE_MAP<PGM_RUROZE_GENERIC_ENUM_TYPE>;
template struct RUROZE_SOF_FEATURE_MAP<std::vector<unsigned char>>;
