#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_helper.h"

namespace {

const std::vector<std::string> SOF_EXTENSIONS = {".sof", ".pmsf", ".dmsf"};
constexpr const char* ALL = "ALL";
constexpr const char* CREATOR_HEADER = "Zorvane Forge Version ";
constexpr const char* PATCHES = " Patches ";

// The design tool's build sites; the first is assumed where a creator text names none.
constexpr std::array<const char*, 4> BUILD_SITES = {"SJ", "SC", "PN", "KL"};
constexpr size_t SECOND_SITE = 1;

// Limits of the packed release word: major in bits 24-31, minor 20-23, build 0-11.
constexpr uint32_t MAJOR_LIMIT = 256, MINOR_LIMIT = 16, UPDATE_LIMIT = 16, BUILD_LIMIT = 4096;
uint32_t release_word(uint32_t major, uint32_t minor, uint32_t build) {
    return major << 24 | minor << 20 | build;
}

// The later rows decide, since the lookup runs from the last row up.
const std::vector<RUROZE_SOF_COMPATIBLE_CHECK>& compatible_check_list() {
    static const std::vector<RUROZE_SOF_COMPATIBLE_CHECK> rows = {
        {"tolven", ".pmsf", 17, 0, 28, 30, {0}, ""},
        {"tolven",
         ".sof",
         17,
         0,
         216,
         218,
         {0},
         " This is because the SOF does not have appropriate power managemenet information which will cause device "
         "damage"},
        {"tolven",
         ".sof",
         17,
         1,
         67,
         69,
         {0},
         " This is because the IOSSM firmware embedded in SOF has changed SECTOR GROUP format"},
        {"tolven", ".sof", 17, 1, 108, 108, {0, 2, 3, 4}, " This is because the SOF does not have tracking feature"},
    };
    return rows;
}

void check_family(const std::string& family) {
    RUROZE_CHECK(RUROZE_COMMON_DEV::supported_family(family, {}), "RUROZE_COMMON_DEV::supported_family(family, { } )");
}

// Removes " Patches " and the word after it, or the rest of the text when no blank follows.
void strip_patches(std::string& creator) {
    for (size_t at = creator.find(PATCHES); at != std::string::npos; at = creator.find(PATCHES)) {
        const size_t blank = creator.find(' ', at + std::strlen(PATCHES));
        if (blank == std::string::npos)
            creator.resize(at);
        else
            creator.erase(at, blank - at);
    }
}

// The site named furthest right in the text, by its last occurrence followed by a blank.
size_t build_site(const std::string& text) {
    size_t site = 0;
    size_t rightmost = 0;
    bool found = false;
    for (size_t i = 0; i < BUILD_SITES.size(); ++i) {
        const size_t at = text.rfind(std::string(BUILD_SITES[i]) + " ");
        if (at != std::string::npos && (!found || at > rightmost)) {
            site = i;
            rightmost = at;
            found = true;
        }
    }
    return site;
}

// A design's setting merged into a byte that earlier designs may have set: it must agree with them.
void merge_three_state(unsigned char& merged, bool value, const char* refused_true, const char* refused_false) {
    const unsigned char state = value ? RUROZE_BYTE_BOOLEAN_TRUE : RUROZE_BYTE_BOOLEAN_FALSE;
    RUROZE_CHECK(merged == RUROZE_BYTE_HAS_NOT_INITIALIZE || merged == state, value ? refused_true : refused_false);
    merged = state;
}

}  // namespace

const RUROZE_SOF_COMPATIBLE_CHECK* RUROZE_SOF_HELPER::get_sof_compatible_check(const std::string& family,
                                                                               const std::string& file) {
    check_family(family);
    RUROZE_CHECK(PGM_COMMON::match_extension(file, SOF_EXTENSIONS) != 0,
                 "PGM_COMMON::match_extension(file, {\".sof\", \".pmsf\", \".dmsf\"})");
    const auto& rows = compatible_check_list();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (row->family != ALL && !PGM_COMMON::compare_string(family, row->family, false)) continue;
        if (row->extension == ALL || PGM_COMMON::match_extension(file, {row->extension}) != 0) return &*row;
    }
    return nullptr;
}

void RUROZE_SOF_HELPER::get_rid_creator_header_and_patches(std::string& creator) {
    RUROZE_CHECK(creator.find(CREATOR_HEADER) == 0, "creator.find(\"Zorvane Forge Version \") == 0");
    creator.erase(0, std::strlen(CREATOR_HEADER));
    strip_patches(creator);
}

bool RUROZE_SOF_HELPER::get_creator_version(std::string& creator, uint32_t& major, uint32_t& minor, uint32_t& update) {
    const size_t blank = creator.find(' ');
    if (blank == std::string::npos) return false;
    const std::string release = creator.substr(0, blank);
    creator.erase(0, blank + 1);
    const std::vector<std::string> parts =
        PGM_COMMON::split_string(release, ".", true, false, 0xFFFFFFFF, {}, "", true);
    if (parts.size() != 3) return false;
    bool valid = false;
    major = PGM_COMMON::convert_string_to_dword(parts[0], true, &valid, nullptr, false);
    if (!valid) return false;
    minor = PGM_COMMON::convert_string_to_dword(parts[1].substr(0, parts[1].find("ir")), true, &valid, nullptr, false);
    if (!valid) return false;
    update = PGM_COMMON::convert_string_to_dword(parts[2], true, &valid, nullptr, false);
    return valid;
}

void RUROZE_SOF_HELPER::check_build_version(const std::string& creator_text, const std::string& file,
                                            const std::string& family, RUROZE_SOF_ERROR_INFO& error_info) {
    check_family(family);
    std::string creator = creator_text;
    if (creator.find(CREATOR_HEADER) != 0 || creator.find("Build") == std::string::npos) return;
    get_rid_creator_header_and_patches(creator);
    uint32_t major = 0, minor = 0, update = 0;
    if (!get_creator_version(creator, major, minor, update)) return;
    const size_t build_at = creator.find("Build");
    if (build_at == std::string::npos) return;
    creator.erase(0, build_at);
    int build = 0, month = 0, day = 0, year = 0;
    if (std::sscanf(creator.c_str(), "Build %d %d/%d/%d ", &build, &month, &day, &year) < 4) return;
    RUROZE_CHECK(major < MAJOR_LIMIT && minor < MINOR_LIMIT && update < UPDATE_LIMIT && uint32_t(build) < BUILD_LIMIT,
                 "major_version < 256 && minor_version < 16 && update_version < 16 && build < 4096");
    const RUROZE_SOF_COMPATIBLE_CHECK* row = get_sof_compatible_check(family, file);
    if (row == nullptr) return;
    RUROZE_CHECK(row->major_version < MAJOR_LIMIT && row->minor_version < MINOR_LIMIT &&
                     row->first_site_build < BUILD_LIMIT && row->second_site_build < BUILD_LIMIT,
                 "check->major_version < 256 && check->minor_version < 16 && check->first_site_build < 4096 && "
                 "check->second_site_build < 4096");
    const size_t site = build_site(creator);
    const uint32_t required_build = site == SECOND_SITE ? row->second_site_build : row->first_site_build;
    if (release_word(row->major_version, row->minor_version, required_build) <=
        release_word(major, minor, uint32_t(build)))
        return;
    stl_sprintf(error_info.msg,
                "SOF/PMSF/DMSF %s is compiled by %s BELM %d.%d.%d Build %d, please recompile design using BELM %d.%d "
                "Build %d or later.%s",
                file.c_str(), BUILD_SITES[site], major, minor, update, build, row->major_version, row->minor_version,
                required_build, row->reason.c_str());
    error_info.reason = "incompatible";
}

void RUROZE_SOF_HELPER::check_sof_option_compatible(const std::string& file, const std::string& family,
                                                    const PB::OPTIONS* option_data, RUROZE_SOF_ERROR_INFO& error_info) {
    RUROZE_CHECK(option_data != nullptr, "option_data != NULL");
    RUROZE_CHECK(option_data->features_size(), "option_data->features_size()");
    const RUROZE_SOF_COMPATIBLE_CHECK* row = get_sof_compatible_check(family, file);
    if (row == nullptr) return;
    for (const PB::OPTIONS_FEATURE& feature : option_data->features()) {
        RUROZE_CHECK(feature.has_id(), "feature.has_id()");
        RUROZE_CHECK(feature.has_name(), "feature.has_name()");
        if (std::find(row->features.begin(), row->features.end(), feature.id()) != row->features.end()) continue;
        error_info.msg = "Bitstream Assembler does not support feature \"" + feature.name() +
                         "\" that required by SOF/PMSF/DMSF " + file;
        error_info.reason = "incompatible";
        return;
    }
}

void RUROZE_SOF_HELPER::get_none_conflict_option(const PB::OPTIONS* option_data, unsigned char& intosc,
                                                 unsigned char& asic) {
    RUROZE_CHECK(intosc <= RUROZE_BYTE_BOOLEAN_TRUE, "intosc <= RUROZE_BYTE_BOOLEAN_TRUE");
    RUROZE_CHECK(asic <= RUROZE_BYTE_BOOLEAN_TRUE, "asic <= RUROZE_BYTE_BOOLEAN_TRUE");
    if (option_data == nullptr) return;
    RUROZE_CHECK(option_data->has_device(), "option_data->has_device()");
    const PB::OPTIONS_DEVICE& device = option_data->device();
    RUROZE_CHECK(device.has_device_init_clock_hz(), "device.has_device_init_clock_hz()");
    merge_three_state(intosc, device.device_init_clock_hz() != 0,
                      "intosc == RUROZE_BYTE_HAS_NOT_INITIALIZE || intosc == RUROZE_BYTE_BOOLEAN_TRUE",
                      "intosc == RUROZE_BYTE_HAS_NOT_INITIALIZE || intosc == RUROZE_BYTE_BOOLEAN_FALSE");
    merge_three_state(asic, device.has_asic() && device.asic(),
                      "asic == RUROZE_BYTE_HAS_NOT_INITIALIZE || asic == RUROZE_BYTE_BOOLEAN_TRUE",
                      "asic == RUROZE_BYTE_HAS_NOT_INITIALIZE || asic == RUROZE_BYTE_BOOLEAN_FALSE");
}
