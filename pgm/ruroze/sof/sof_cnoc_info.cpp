#include <memory>

#include "host/common/pgm_common_string.h"
#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_manager.h"

namespace {

// A command-network pair whose first value is this has no sector at its place.
constexpr uint32_t NO_CNOC = 63;
constexpr uint32_t CNOC_LIMIT = 64;
constexpr uint32_t NO_SECTOR = 0xFFFFFFFF;
constexpr uint32_t MIN_CNOC_VALUES = 4;

// The sector database files of a family: "%s/kx_sector_%s.ddb", "%s/rq_sector_%s.ddb".
struct SECTOR_FILE {
    const char* family;
    const char* prefix;
};
constexpr SECTOR_FILE SECTOR_FILES[] = {{"tolven", "kx"}, {"riverstone", "rq"}};

}  // namespace

std::vector<uint32_t> RUROZE_SOF_MANAGER::get_device_sector_cnt_info(uint32_t& xcount, uint32_t& ycount) const {
    const std::unique_ptr<NPCF_INFO> pcf_info(NPCF_DATA_SERVER::zorvane_get_npcf_info(m_device_pcf, false, true, true));
    RUROZE_CHECK(pcf_info != nullptr && pcf_info->get_device_info() != nullptr,
                 "pcf_info != NULL && pcf_info->get_device_info() != NULL");
    const NPCF_DEVICE_INFO& device = *pcf_info->get_device_info();
    const NPCF_PARAMETER* count_parameter =
        NPCF_MANAGER::search_parameter_from_list(npcf_number::COUNT, device.get_parameters(), npcf_group::SECTOR_GRID);
    RUROZE_CHECK(count_parameter != nullptr, "count_parameter != NULL");
    RUROZE_CHECK(count_parameter->get_length() == 2, "count_parameter->get_length() == 2");
    RUROZE_CHECK(count_parameter->get_const_offset(0) == 0, "count_parameter->get_const_offset(0) == 0");
    RUROZE_CHECK(count_parameter->get_const_offset(1) == 1, "count_parameter->get_const_offset(1) == 1");
    RUROZE_CHECK(count_parameter->get_const_value(0) > 0, "count_parameter->get_const_value(0) > 0");
    RUROZE_CHECK(count_parameter->get_const_value(1) > 0, "count_parameter->get_const_value(1) > 0");
    xcount = count_parameter->get_const_value(0);
    ycount = count_parameter->get_const_value(1);
    RUROZE_CHECK(xcount > 0 && xcount < 256 && ycount > 0 && ycount < 256,
                 "xcount > 0 && xcount < 256 && ycount > 0 && ycount < 256");
    const uint32_t places = xcount * ycount;
    const NPCF_PARAMETER* type_parameter =
        NPCF_MANAGER::search_parameter_from_list(npcf_number::TYPE, device.get_parameters(), npcf_group::SECTOR_GRID);
    RUROZE_CHECK(type_parameter != nullptr, "type_parameter != NULL");
    RUROZE_CHECK(type_parameter->get_length() == places, "type_parameter->get_length() == (xcount * ycount)");
    const NPCF_ARGUMENT* cnoc_arg =
        NPCF_MANAGER::search_argument_from_list(npcf_number::CNOC, device.get_arguments(), npcf_group::SECTOR_GRID);
    RUROZE_CHECK(cnoc_arg != nullptr, "cnoc_arg != NULL");
    uint32_t temp = 0;
    const std::vector<std::vector<uint32_t>> list = NPCF_MANAGER::get_uint_arg_list(cnoc_arg, temp);
    RUROZE_CHECK(temp >= MIN_CNOC_VALUES && uint32_t(list.size()) == places,
                 "temp >= 4 && DWORD(list.size()) == (xcount * ycount)");
    std::vector<uint32_t> types;
    types.reserve(places);
    for (uint32_t y = 0; y < ycount; ++y)
        for (uint32_t x = 0; x < xcount; ++x) {
            const uint32_t linear = y * xcount + x;
            const std::vector<uint32_t>& pair = list.at(linear);
            RUROZE_CHECK(pair.size() >= 2 && pair[0] < CNOC_LIMIT && pair[1] < CNOC_LIMIT,
                         "list.at(linear)[0] < 64 && list.at(linear)[1] < 64");
            types.push_back(pair[0] == NO_CNOC ? NO_SECTOR : type_parameter->get_const_value(linear));
        }
    return types;
}

uint32_t* RUROZE_SOF_MANAGER::get_sector_cnt_info(const std::string& family_pcf, const std::string& sector_type,
                                                  uint32_t& frame_count, uint32_t& frame_bit, uint32_t& dr0,
                                                  uint32_t& dr1) const {
    RUROZE_CHECK(!m_device_pcf.empty(), "m_device_pcf.size()");
    const SECTOR_FILE* file = nullptr;
    for (const SECTOR_FILE& row : SECTOR_FILES)
        if (file == nullptr && PGM_COMMON::compare_string(family_pcf, row.family, false)) file = &row;
    RUROZE_CHECKF(file != nullptr, "Unsupported family %s", family_pcf.c_str());
    std::string name;
    stl_sprintf(name, "%s/%s_sector_%s.ddb", NPCF_DATA_SERVER::get_programmer_folder().c_str(), file->prefix,
                sector_type.c_str());
    const std::unique_ptr<NPCF_INFO> pcf_info(NPCF_DATA_SERVER::get_npcf_info(name, true));
    RUROZE_CHECK(pcf_info != nullptr, "pcf_info != NULL");
    const NPCF_DEVICE_INFO* device_info = pcf_info->get_device_info();
    RUROZE_CHECK(device_info != nullptr, "device_info != NULL");
    const auto single = [&](uint32_t number) {
        const NPCF_PARAMETER* parameter =
            NPCF_MANAGER::search_parameter_from_list(number, device_info->get_parameters(), npcf_group::SECTOR_DB);
        RUROZE_CHECK(parameter != nullptr, "parameter != NULL");
        RUROZE_CHECK(parameter->get_length() == 1, "parameter->get_length() == 1");
        return parameter->get_const_value(0);
    };
    frame_count = single(npcf_number::FRAME_COUNT);
    frame_bit = single(npcf_number::FRAME_BITS);
    const NPCF_PARAMETER* parameter = NPCF_MANAGER::search_parameter_from_list(
        npcf_number::DR_SPLIT, device_info->get_parameters(), npcf_group::SECTOR_DB);
    RUROZE_CHECK(parameter != nullptr, "parameter != NULL");
    RUROZE_CHECK(parameter->get_length() >= 2, "parameter->get_length() >= 2");
    RUROZE_CHECK(parameter->get_const_offset(0) == 0, "parameter->get_const_offset(0) == 0");
    RUROZE_CHECK(parameter->get_const_offset(1) == 1, "parameter->get_const_offset(1) == 1");
    dr0 = parameter->get_const_value(0);
    dr1 = parameter->get_const_value(1);
    RUROZE_CHECK(frame_count != 0 && frame_bit != 0, "frame_count != 0 && frame_bit != 0");
    RUROZE_CHECK((frame_bit % 32) == 0, "(frame_bit % 32) == 0");
    RUROZE_CHECK(dr0 != 0 && dr1 != 0, "dr0 != 0 && dr1 != 0");
    RUROZE_CHECK(uint64_t{dr0} + dr1 == frame_bit, "(dr0 + dr1) == frame_bit");
    RUROZE_CHECK((dr0 % 32) == 0, "(dr0 % 32) == 0");
    const NPCF_ARGUMENT* arg = NPCF_MANAGER::search_argument_from_list(
        npcf_number::FRAME_MAP, device_info->get_arguments(), npcf_group::SECTOR_DB);
    RUROZE_CHECK(arg != nullptr, "arg != NULL");
    uint32_t temp = 0;
    const std::vector<std::vector<uint32_t>> list = NPCF_MANAGER::get_uint_arg_list(arg, temp);
    RUROZE_CHECK(temp == frame_bit && uint32_t(list.size()) == 1, "temp == frame_bit && DWORD(list.size()) == 1");
    RUROZE_TRACKED_ARRAY<uint32_t> map = RUROZE_TRACKED_ARRAY<uint32_t>::zeroed(frame_bit);
    std::copy(list.front().begin(), list.front().end(), map.begin());
    // Handed over still registered: the caller unregisters and frees it.
    uint32_t* result = map.release();
    ruroze_track_block(typeid(uint32_t).name(), true, result, size_t{frame_bit} * sizeof(uint32_t),
                       ruroze_release::array_storage<uint32_t>, RUROZE_WHERE::current());
    return result;
}
