#include "pgm/ruroze/frame/unit_prologue.h"

#include <array>

#include "host/device/pgmdev.h"
#include "host/msg/pgm_common_msg.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/dev_tables.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

// Options sector entries of this type describe a tile place.
constexpr uint32_t TILE_ENTRY = 1;
// Every bit of a tile place's compatibility mask, for places whose tile is not known.
constexpr uint32_t FULL_SALTO_MASK = 0x3FF;
constexpr uint32_t REVISIONS = 10;
// The device description's vector: columns, rows, then one value per place.
constexpr size_t PCF_HEADER = 2;

// The retry code: the attempt count in the low four bits, then four bits per attempt's source.
constexpr uint32_t RETRY_FIELD_BITS = 4;
constexpr uint32_t RETRY_FIELD_MASK = 0xF;
constexpr uint32_t MAX_ATTEMPTS = 3;
constexpr uint32_t SOURCE_COUNT = 3;
constexpr uint32_t FROM_DESCRIPTION = 4;

enum DIE_SOURCE : uint32_t { SOURCE_OPTIONS = 0, SOURCE_SOF_DATA = 1, SOURCE_DEV = 2 };

struct SOURCE_TEXTS {
    const char* announcement;
    const char* repeated;  // the check that the source had no attempt yet
    const char* no_reader;
};
constexpr std::array<SOURCE_TEXTS, SOURCE_COUNT> SOURCES = {{
    {"Get SALTO die information from SOF option", "(tracking & 1) == 0",
     "SOF Reader is not available to get the SALTO die information from SOF option"},
    {"Get SALTO die information from SOF data", "(tracking & 2) == 0",
     "SOF Reader is not available to get the SALTO die information from SOF data"},
    {"Get SALTO die information from DEV", "(tracking & 4) == 0",
     "SOF Reader is not available to get the SALTO die information from DEV (need part name)"},
}};

void warn(const char* text) {
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text);
}

std::string part_name_of(const RUROZE_SOF_READER& reader) {
    return reader.get_device_info()->metadata_info.device_name;
}

// From the tile table by part code: its kind, generator type, variant and configured mask.
void fill_from_code(RUROZE_SALTO_DIE_INFO& record, const std::string& code, const std::string& part_name) {
    RUROZE_COMMON_DEV::get_die_info(code, record.type, record.fbgen_type, record.variant, record.mask, part_name);
    record.revision = record.variant % REVISIONS;
}

// From a tile table row, as a tile that is present and compatible.
void fill_from_row(RUROZE_SALTO_DIE_INFO& record, const RUROZE_SALTO_INFO& row) {
    record.type = row.type;
    record.fbgen_type = row.fbgen_type;
    record.variant = row.variant;
    record.revision = row.variant % REVISIONS;
    record.mask = row.get_mask();
    record.state = 1;
    record.compatibility = 1;
}

// The first row, in code order, that the predicate accepts; null when none does.
template <class PREDICATE>
const RUROZE_SALTO_INFO* first_row(PREDICATE accepts) {
    for (const auto& [code, row] : M_RUROZE_SALTO_INFO_MAP)
        if (accepts(row)) return &row;
    return nullptr;
}

void check_pcf_vector(const std::vector<uint32_t>& salto_pcf_info) {
    RUROZE_CHECK(salto_pcf_info.size() > PCF_HEADER, "salto_pcf_info.size() > 2");
    // In 64 bits, so that no product of huge dimensions matches a short vector.
    const uint64_t places = uint64_t(salto_pcf_info.at(0)) * salto_pcf_info.at(1);
    RUROZE_CHECK(salto_pcf_info.size() == PCF_HEADER + places,
                 "DWORD(salto_pcf_info.size()) == (2 + (salto_pcf_info.at(0) * salto_pcf_info.at(1)))");
}

DEV_DIE_LOCATION_ENUM hssi_location(uint32_t x, uint32_t y) {
    const std::string name = "HSSI_" + std::to_string(y) + "_" + std::to_string(x);
    const DEV_DIE_LOCATION_ENUM location = dstr_get_dev_die_location_enum_by_string(name);
    RUROZE_CHECKF(location >= DEV_DIE_LOCATION_HSSI_0_0 && location <= DEV_DIE_LOCATION_HSSI_2_1,
                  "Invalid SALTO die location %s", name.c_str());
    return location;
}

bool attempt(DIE_SOURCE source, const RUROZE_SOF_READER* reader, const std::string& external_part_name,
             RUROZE_DIE_INFO* info) {
    if (reader == nullptr) {
        warn(SOURCES[source].no_reader);
        if (source != SOURCE_DEV) return false;
        if (external_part_name.empty()) {
            warn("External part name is not available to get the SALTO die information from DEV");
            return false;
        }
        return RUROZE_COMMON_DEV::get_die_info_from_dev(external_part_name, info);
    }
    switch (source) {
        case SOURCE_OPTIONS:
            return RUROZE_COMMON_DEV::get_die_info_from_option(reader->get_option_data(), part_name_of(*reader), info);
        case SOURCE_SOF_DATA: return RUROZE_COMMON_DEV::get_die_info_from_sof_data(reader, info);
        case SOURCE_DEV: return RUROZE_COMMON_DEV::get_die_info_from_dev(part_name_of(*reader), info);
    }
    RUROZE_FAIL("source < 3");
}

// The source that filled the model, or FROM_DESCRIPTION when none of the code's attempts did.
uint32_t try_sources(const RUROZE_SOF_READER* reader, uint32_t retry_code, const std::string& external_part_name,
                     RUROZE_DIE_INFO* info) {
    const uint32_t count = retry_code & RETRY_FIELD_MASK;
    RUROZE_CHECK(count >= 1 && count <= MAX_ATTEMPTS, "retry_count >= 1 && retry_count <= 3");
    uint32_t tracking = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        const uint32_t source = (retry_code >> (i * RETRY_FIELD_BITS)) & RETRY_FIELD_MASK;
        RUROZE_CHECK(source < SOURCE_COUNT, "source < 3");
        if (RUROZE_SETTING_MGR::is_standalone_exe())
            PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_INFO, RUROZE_SETTING_MGR::get_info_offset() + 1, "%s",
                                      SOURCES[source].announcement);
        const uint32_t bit = 1U << source;
        RUROZE_CHECK((tracking & bit) == 0, SOURCES[source].repeated);
        tracking |= bit;
        if (attempt(DIE_SOURCE(source), reader, external_part_name, info)) return source;
    }
    return FROM_DESCRIPTION;
}

void add_uib_dies(const RUROZE_SOF_READER* reader, const std::string& external_part_name, RUROZE_DIE_INFO* info) {
    if (reader != nullptr) {
        RUROZE_COMMON_DEV::get_uib_die_info(part_name_of(*reader), info);
        return;
    }
    warn("SOF Reader is not available to get the UIB die information from SOF data");
    if (external_part_name.empty()) {
        warn("External part name is not available to get the UIB die information from DEV");
        return;
    }
    RUROZE_COMMON_DEV::get_uib_die_info(external_part_name, info);
}

}  // namespace

bool RUROZE_COMMON_DEV::get_die_info_from_option(const PB::OPTIONS* options, const std::string& part_name,
                                                 RUROZE_DIE_INFO* info) {
    RUROZE_CHECK(!part_name.empty(), "!part_name.empty()");
    RUROZE_CHECK(info != nullptr, "info != NULL");
    info->null_memory();
    if (options == nullptr || options->sectors_size() == 0) {
        warn("SOF Option is not available or there is no sectors to get the die information");
        return false;
    }
    uint32_t hssi_sector_size = 0;
    for (const PB::OPTIONS_SECTOR& sector : options->sectors()) {
        RUROZE_CHECK(sector.has_type() && sector.has_x0() && sector.has_x1(),
                     "sector.has_type() && sector.has_x0() && sector.has_x1()");
        if (sector.type() != TILE_ENTRY) continue;
        ++hssi_sector_size;
        RUROZE_CHECK(sector.x1() < info->MAX_SALTO_X, "sector.x1() < info->MAX_SALTO_X");
        RUROZE_CHECK(sector.x0() < info->MAX_SALTO_Y, "sector.x0() < info->MAX_SALTO_Y");
        RUROZE_SALTO_DIE_INFO& record = info->salto_die[sector.x1()][sector.x0()];
        record.mask = FULL_SALTO_MASK;
        if (!sector.is_tile()) continue;
        fill_from_code(record, sector.tile_type(), part_name);
        record.state = sector.state();
        record.compatibility = sector.compatibility();
        RUROZE_CHECK(record.state == 0 || record.state == 1,
                     "info->salto_die[x][y].state == 0 || info->salto_die[x][y].state == 1");
        RUROZE_CHECK(record.compatibility == 0 || record.compatibility == 1,
                     "info->salto_die[x][y].compatibility == 0 || info->salto_die[x][y].compatibility == 1");
    }
    RUROZE_CHECK(hssi_sector_size == 1 || hssi_sector_size == 3 || hssi_sector_size == 4 || hssi_sector_size == 6,
                 "hssi_sector_size == 1 || hssi_sector_size == 3 || hssi_sector_size == 4 || hssi_sector_size == 6");
    return true;
}

bool RUROZE_COMMON_DEV::get_die_info_from_sof_data(const RUROZE_SOF_READER* sof_reader, RUROZE_DIE_INFO* info) {
    RUROZE_CHECK(sof_reader != nullptr, "sof_reader != NULL");
    RUROZE_CHECK(info != nullptr, "info != NULL");
    info->null_memory();
    const std::string part_name = part_name_of(*sof_reader);
    bool found = false;
    for (uint32_t x = 0; x < info->MAX_SALTO_X; ++x) {
        for (uint32_t y = 0; y < info->MAX_SALTO_Y; ++y) {
            const std::string code = sof_reader->get_salto_die_info(x, y);
            if (code.empty()) continue;
            RUROZE_SALTO_DIE_INFO& record = info->salto_die[x][y];
            fill_from_code(record, code, part_name);
            record.state = 1;
            record.compatibility = 1;
            found = true;
        }
    }
    return found;
}

bool RUROZE_COMMON_DEV::get_die_info_from_dev(const std::string& part_name, RUROZE_DIE_INFO* info) {
    RUROZE_CHECK(!part_name.empty(), "!part_name.empty()");
    RUROZE_CHECK(info != nullptr, "info != NULL");
    info->null_memory();
    const DEV_PART_ENUM part = dstr_get_dev_part_enum_by_string(part_name);
    if (!ruroze_known_part(part)) {
        if (RUROZE_SETTING_MGR::is_standalone_exe())
            PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0,
                                      "Part \"%s\" is not a valid Zorvane part", part_name.c_str());
        return false;
    }
    RUROZE_CHECK(info->MAX_SALTO_X > 0 && info->MAX_SALTO_Y > 0, "info->MAX_SALTO_X > 0 && info->MAX_SALTO_Y > 0");
    for (uint32_t x = 0; x < info->MAX_SALTO_X; ++x) {
        for (uint32_t y = 0; y < info->MAX_SALTO_Y; ++y) {
            const DEV_DIE_TYPE_ENUM die = DEV_PART_MANAGER::get_device_die_type_of(part, hssi_location(x, y));
            RUROZE_SALTO_DIE_INFO& record = info->salto_die[x][y];
            if (die == DEV_DIE_TYPE_NULL) {
                record.mask = FULL_SALTO_MASK;
                continue;
            }
            const RUROZE_SALTO_INFO* row = first_row([die](const RUROZE_SALTO_INFO& r) { return r.die_type == die; });
            RUROZE_CHECKF(row != nullptr, "%s is unsupported", dstr_get_user_string(die).c_str());
            fill_from_row(record, *row);
        }
    }
    return true;
}

void RUROZE_COMMON_DEV::get_die_info_from_pcf(RUROZE_DIE_INFO* info, const std::vector<uint32_t>& salto_pcf_info) {
    RUROZE_CHECK(info != nullptr, "info != NULL");
    check_pcf_vector(salto_pcf_info);
    info->null_memory();
    const uint32_t columns = salto_pcf_info[0], rows = salto_pcf_info[1];
    size_t next = PCF_HEADER;
    for (uint32_t y = 0; y < rows; ++y) {
        RUROZE_CHECK(y < info->MAX_SALTO_Y, "y < info->MAX_SALTO_Y");
        for (uint32_t x = 0; x < columns; ++x) {
            RUROZE_CHECK(x < info->MAX_SALTO_X, "x < info->MAX_SALTO_X");
            const uint32_t fbgen_type = salto_pcf_info[next++] + 1;
            const RUROZE_SALTO_INFO* row =
                first_row([fbgen_type](const RUROZE_SALTO_INFO& r) { return r.fbgen_type == fbgen_type; });
            RUROZE_CHECK(row != nullptr, "i != M_RUROZE_SALTO_INFO_MAP.end()");
            fill_from_row(info->salto_die[x][y], *row);
        }
    }
}

uint32_t RUROZE_COMMON_DEV::retry_to_get_die_info(const RUROZE_SOF_READER* sof_reader, const std::string& device_pcf,
                                                  const std::vector<uint32_t>& salto_pcf_info, RUROZE_DIE_INFO* info,
                                                  uint32_t retry_code, const std::string& external_part_name) {
    RUROZE_CHECK(info != nullptr, "info != NULL");
    RUROZE_CHECK(device_pcf.size(), "device_pcf.size()");
    check_pcf_vector(salto_pcf_info);
    uint32_t source = try_sources(sof_reader, retry_code, external_part_name, info);
    if (source == FROM_DESCRIPTION) get_die_info_from_pcf(info, salto_pcf_info);
    add_uib_dies(sof_reader, external_part_name, info);
    assign_die_info(device_pcf, info, true);
    return source;
}
