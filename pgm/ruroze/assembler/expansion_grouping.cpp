// The device rules that the families' grouping of sectors consults.

#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/sector_group_restriction.h"
#include "pgm/ruroze/frame/check.h"

namespace {

// Both kx5 rules copy this list while the map below is being built, so it must stay defined ahead
// of the map.
const std::vector<std::string> CORE_DATA = {"CRAM", "ERAM", "BBUS", "CRAM_HIPI", "REGSCAN"};

}  // namespace

RUROZE_SECTOR_GROUP_RESTRICTION::RUROZE_SECTOR_GROUP_RESTRICTION(RUROZE_SECTOR_GROUP_RESTRICTION_TYPE type,
                                                                 std::vector<std::string> datas,
                                                                 std::vector<std::string> sectors)
    : type(type), datas(std::move(datas)), sectors(std::move(sectors)) {
    RUROZE_CHECK(
        type == RUROZE_SECTOR_GROUP_RESTRICTION_STANDALONE || type == RUROZE_SECTOR_GROUP_RESTRICTION_MUST_GROUP,
        "type == RUROZE_SECTOR_GROUP_RESTRICTION_STANDALONE || type == "
        "RUROZE_SECTOR_GROUP_RESTRICTION_MUST_GROUP");
    // The parameters of the same names were moved from in the initializer list, so only this->
    // reaches the stored lists.
    RUROZE_CHECK(this->datas.size(), "datas.size()");
    RUROZE_CHECK(this->sectors.size(), "sectors.size()");
}

// On kx5 the "ir" sectors share the first groups and every "pr" sector is loaded on its own.
const std::map<std::string, std::vector<RUROZE_SECTOR_GROUP_RESTRICTION>> RUROZE_SECTOR_GROUP_RESTRICTION_LIST = {
    {"kx5",
     {RUROZE_SECTOR_GROUP_RESTRICTION(RUROZE_SECTOR_GROUP_RESTRICTION_MUST_GROUP, CORE_DATA, {"ir"}),
      RUROZE_SECTOR_GROUP_RESTRICTION(RUROZE_SECTOR_GROUP_RESTRICTION_STANDALONE, CORE_DATA, {"pr"})}},
};

// Looks up the device name first and the family name second. A device entry therefore replaces its
// family's rules entirely; the two are not merged. The result points into the constant table, so
// the caller must not free it, and null means that neither name has an entry.
const std::vector<RUROZE_SECTOR_GROUP_RESTRICTION>* RUROZE_FAMILY_VAR1::get_sector_group_restriction() const {
    for (const std::string* key : {&m_argument->device_pcf, &m_argument->family_pcf}) {
        const auto found = RUROZE_SECTOR_GROUP_RESTRICTION_LIST.find(*key);
        if (found != RUROZE_SECTOR_GROUP_RESTRICTION_LIST.end()) return &found->second;
    }
    return nullptr;
}

// One sector stands for the whole group: the first of east, or the first of west when east is
// empty. An empty west gives an empty name even if east has entries.
std::string RUROZE_FAMILY_VAR1::get_sector_type_name(PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>& west,
                                                     std::vector<uint32_t>& east) {
    if (west.empty()) return {};
    const uint32_t position = east.empty() ? west.front() : east.front();
    RUROZE_CHECK(position != uint32_t(-1), "current_type != DWORD(-1)");
    // The result is dropped, but the lookup below passes only x and y, so this call alone tells
    // the database the kind.
    m_database->get_data_cnt_sector_info(PGM_COMMON_XML_ENUM_STRING[kind]);
    // Position 0x00030002, for example, is x 2, y 3.
    const RUROZE_SECTOR_INFO* info = m_database->get_sector_info(uint16_t(position & 0xFFFF), uint16_t(position >> 16));
    RUROZE_CHECK(info != nullptr, "info != NULL");
    RUROZE_CHECK(!info->type_name.empty(), "!name.empty()");
    return info->type_name;
}
