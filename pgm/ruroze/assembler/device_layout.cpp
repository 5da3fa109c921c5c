// The device's layout: its transceiver tiles as the design and as the part number see them, the
// generator made from the family and device descriptions, and the device database built from it.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/device/npcf_numbers.h"
#include "pgm/ruroze/assembler/auto_create.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/device/die_info.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

// The order in which the die sources are tried (see RUROZE_COMMON_DEV::retry_to_get_die_info): the
// design's view starts with its options, the part number's view with the part database.
constexpr uint32_t DESIGN_DIE_SOURCES = 0x2103;  // options, SOF data, part database
constexpr uint32_t PART_DIE_SOURCES = 0x1023;    // part database, options, SOF data
constexpr size_t VECTOR_HEADER = 2;              // columns, rows
constexpr uint32_t MAX_TILE_PLACES = 6;
constexpr uint32_t MAX_FBGEN_TILE_TYPE = 5;
constexpr const char* TILE_ARRAY = "AIB_ARRAY";
// The source of the HPS data that the design itself carries (SOF:HPS_BOOTLOADER, SOF:HPS_HANDOFF).
constexpr std::string_view DESIGN_HPS_SOURCE = "SOF:";

// Device clocks in MHz of the SDM levels, with the internal oscillator and without.
constexpr uint32_t FULL_INTOSC_MHZ = 250;
constexpr uint32_t FULL_MHZ = 200;
constexpr uint32_t LITE_INTOSC_MHZ = 200;
constexpr uint32_t LITE_MHZ = 160;

// Sections whose data items of the tile kinds may assign tiles.
constexpr PGM_COMMON_XML_ENUM TILE_SECTIONS[] = {
    PGM_COMMON_XML_ENUM_IO_MAIN_SECTION,   PGM_COMMON_XML_ENUM_FPGA_MAIN_SECTION, PGM_COMMON_XML_ENUM_PR_MAIN_SECTION,
    PGM_COMMON_XML_ENUM_HPIO_MAIN_SECTION, PGM_COMMON_XML_ENUM_DCIO_MAIN_SECTION, PGM_COMMON_XML_ENUM_HPS_MAIN_SECTION,
    PGM_COMMON_XML_ENUM_TEST_MAIN_SECTION,
};

template <size_t N>
bool is_one_of(PGM_COMMON_XML_ENUM kind, const PGM_COMMON_XML_ENUM (&kinds)[N]) {
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// Whether an element, or one inside it, loads HPS data that the design carries: the design's HPS
// options tell whether it has an HPS at all.
bool loads_design_hps(const PGM_COMMON_XML_ELEMENT& element) {
    if (const auto* data = dynamic_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_HPS_DATA*>(&element))
        return std::string_view(data->value).substr(0, DESIGN_HPS_SOURCE.size()) == DESIGN_HPS_SOURCE;
    const std::vector<PGM_COMMON_XML_ELEMENT*>& childs = element.get_childs();
    return std::any_of(childs.begin(), childs.end(),
                       [](const PGM_COMMON_XML_ELEMENT* child) { return loads_design_hps(*child); });
}

// The tiles on which the design's and the part number's views disagree go to the caller's messages.
void warn_tile_conflicts(const RUROZE_DIE_INFO& design, const RUROZE_DIE_INFO& part, std::vector<RUROZE_MSG>* msgs) {
    bool conflict = false;
    for (uint32_t x = 0; x < design.MAX_SALTO_X; ++x) {
        for (uint32_t y = 0; y < design.MAX_SALTO_Y; ++y) {
            const RUROZE_SALTO_DIE_INFO& sof = design.salto_die[x][y];
            const RUROZE_SALTO_DIE_INFO& opn = part.salto_die[x][y];
            if (sof.mask == 0 && opn.mask == 0) continue;
            if (sof.get_value() == opn.get_value()) continue;
            conflict = true;
            print_external_info(msgs, 1, 0, "Salto x%dy%d conflicts: SOF has %s and OPN has %s", x, y,
                                RUROZE_COMMON_DEV::get_salto_name_info(sof, true).c_str(),
                                RUROZE_COMMON_DEV::get_salto_name_info(opn, true).c_str());
        }
    }
    if (conflict) {
        print_external_info(msgs, 1, 0, "%s",
                            "Salto info of the OPN might be updated, and does not match with information in the SOF, "
                            "you are recommended to recompile SOF");
    }
}

void check_same_uib_dies(const RUROZE_DIE_INFO& design, const RUROZE_DIE_INFO& part) {
    for (uint32_t x = 0; x < design.MAX_UIB_X; ++x) {
        for (uint32_t y = 0; y < design.MAX_UIB_Y; ++y) {
            RUROZE_CHECK(std::memcmp(&design.uib_die[x][y], &part.uib_die[x][y], sizeof(RUROZE_UIB_DIE_INFO)) == 0,
                         "memcmp(&m_die_info->uib_die[x][y], &m_die_info_for_compatiable_id->uib_die[x][y], "
                         "sizeof(RUROZE_UIB_DIE_INFO)) == 0");
        }
    }
}

// Applies the tiles that one data item's INFO elements name; a tile that an earlier INFO assigned
// must be named alike. True when the item assigned a tile.
bool assign_tiles_of(const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA& data, RUROZE_DIE_INFO& die_info,
                     RUROZE_TRACKED_ARRAY<bool>& marked) {
    bool updated = false;
    for (const PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO* info : data.info) {
        if (info->attribute.salto_type == PGM_COMMON_XML_ENUM__INVALID__) continue;
        const uint32_t x = info->attribute.xy_address.x;
        const uint32_t y = info->attribute.xy_address.y;
        RUROZE_CHECK(x < die_info.MAX_SALTO_X && y < die_info.MAX_SALTO_Y,
                     "info->attribute.xy_address.x < m_die_info->MAX_SALTO_X && info->attribute.xy_address.y < "
                     "m_die_info->MAX_SALTO_Y");
        RUROZE_CHECK(!info->is_attribute_empty("x") && !info->is_attribute_empty("y"),
                     "!info->is_attribute_empty(\"x\") && !info->is_attribute_empty(\"y\")");
        RUROZE_CHECK(info->is_attribute_empty("cnoc_x") && info->is_attribute_empty("cnoc_y"),
                     "info->is_attribute_empty(\"cnoc_x\") && info->is_attribute_empty(\"cnoc_y\")");

        uint32_t type = 0, fbgen_type = 0, variant = 0, mask = 0;
        RUROZE_COMMON_DEV::get_die_info(xml_word(info->attribute.salto_type), type, fbgen_type, variant, mask, "");
        RUROZE_SALTO_DIE_INFO& tile = die_info.salto_die[x][y];
        bool& mark = marked[x * die_info.MAX_SALTO_Y + y];
        if (!mark) {
            tile.type = type;
            tile.fbgen_type = fbgen_type;
            tile.variant = variant;
            tile.state = 1;
            tile.compatibility = 1;
            mark = true;
            updated = true;
            continue;
        }
        RUROZE_CHECK(tile.type == type,
                     "m_die_info->salto_die[info->attribute.xy_address.x][info->attribute.xy_address.y].type == type");
        RUROZE_CHECK(tile.fbgen_type == fbgen_type,
                     "m_die_info->salto_die[info->attribute.xy_address.x][info->attribute.xy_address.y].fbgen_type == "
                     "fbgen_type");
        RUROZE_CHECK(tile.variant == variant,
                     "m_die_info->salto_die[info->attribute.xy_address.x][info->attribute.xy_address.y].variant == "
                     "variant");
    }
    return updated;
}

}  // namespace

std::vector<uint32_t> RUROZE_FAMILY_VAR1::get_device_pcf_salto_info() const {
    std::vector<uint32_t> salto_info = RUROZE_DATABASE::get_cnt_info(m_argument->device_pcf, npcf_group::TILE_VECTOR);
    RUROZE_CHECK(salto_info.size() > VECTOR_HEADER, "salto_info.size() > 2");
    const uint64_t count = uint64_t(salto_info[0]) * salto_info[1];
    RUROZE_CHECK(count > 0 && count <= MAX_TILE_PLACES, "count > 0 && count <= 6");
    RUROZE_CHECK(salto_info.size() == VECTOR_HEADER + count, "DWORD(salto_info.size()) == (2 + count)");
    return salto_info;
}

std::vector<uint32_t> RUROZE_FAMILY_VAR1::get_device_pcf_uib_info() const {
    std::vector<uint32_t> uib_info = RUROZE_DATABASE::get_cnt_info(m_argument->device_pcf, npcf_group::UIB_VECTOR);
    if (uib_info.empty()) return uib_info;
    RUROZE_CHECK(uib_info.size() > VECTOR_HEADER, "uib_info.size() > 2");
    const uint64_t count = uint64_t(uib_info[0]) * uib_info[1];
    RUROZE_CHECK(count == 1 || count == 2, "count == 1 || count == 2");
    RUROZE_CHECK(uib_info.size() == VECTOR_HEADER + count, "DWORD(uib_info.size()) == (2 + count)");
    return uib_info;
}

// Without its options a design still assembles, on the defaults, and the user learns that the
// settings it was compiled with (its encryption among them) are not in the bitstream. A bitstream
// that loads the design's HPS cannot be made without them.
void RUROZE_FAMILY_VAR1::accept_missing_options(const RUROZE_SOF_READER& reader,
                                                const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN& fbgen) {
    const std::string design = reader.get_filename();
    const std::string condition = bitstream_condition_name();
    const std::string bitstream = condition.empty() ? "this bitstream" : "the bitstream condition " + condition;
    RUROZE_CHECKF(!loads_design_hps(*fbgen.bitstream.at(0)),
                  "Design %s has no OPTIONS section: %s loads the design's HPS, which needs the design's HPS "
                  "options",
                  design.c_str(), bitstream.c_str());
    print_external_info(m_msgs, 1, 0,
                        "Design %s has no OPTIONS section: the bitstream is assembled with the default settings, not "
                        "with those the design was compiled with",
                        design.c_str());
}

void RUROZE_FAMILY_VAR1::precheck_data_type(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen, bool is_fw) {
    RUROZE_CHECK(m_die_info == nullptr && m_die_info_for_compatiable_id == nullptr && m_device_name.empty(),
                 "m_die_info == NULL && m_die_info_for_compatiable_id == NULL && m_device_name.empty()");
    if (is_fw) return;
    RUROZE_CHECK(fbgen != nullptr, "fbgen != NULL");
    RUROZE_CHECK(fbgen->bitstream.size() == 1, "fbgen->bitstream.size() == 1");

    const auto* reader = static_cast<const RUROZE_SOF_READER*>(m_sof_reader);
    if (reader != nullptr) {
        m_device_name = reader->get_device_info()->metadata_info.device_name;
        RUROZE_SOF_HELPER::get_none_conflict_option(reader->get_option_data(), m_intosc, m_asic);
        if (reader->get_option_data() == nullptr)
            accept_missing_options(*reader, *fbgen);
        else
            check_option_sectors(*reader->get_option_data(), reader->get_filename());
        // As without its options: the bitstream is made, for a device that the user may not have meant.
        if (reader->device_from_layout())
            print_external_info(m_msgs, 1, 0,
                                "Design %s has no device name: the bitstream is assembled for %s, the device of its "
                                "sector layout, which need not be the part the design was compiled for",
                                reader->get_filename().c_str(), m_device_name.c_str());
    }

    m_die_info = new RUROZE_TOLVEN_DIE_INFO();
    ruroze_track_object(m_die_info);
    m_die_info_for_compatiable_id = new RUROZE_TOLVEN_DIE_INFO();
    ruroze_track_object(m_die_info_for_compatiable_id);

    const std::vector<uint32_t> salto_pcf_info = get_device_pcf_salto_info();
    m_die_info_source = RUROZE_COMMON_DEV::retry_to_get_die_info(reader, m_argument->device_pcf, salto_pcf_info,
                                                                 m_die_info, DESIGN_DIE_SOURCES, "");
    RUROZE_COMMON_DEV::retry_to_get_die_info(reader, m_argument->device_pcf, salto_pcf_info,
                                             m_die_info_for_compatiable_id, PART_DIE_SOURCES, "");
    m_die_info->check_integrity(*m_die_info_for_compatiable_id);
    warn_tile_conflicts(*m_die_info, *m_die_info_for_compatiable_id, m_msgs);
    check_same_uib_dies(*m_die_info, *m_die_info_for_compatiable_id);

    auto marked = RUROZE_TRACKED_ARRAY<bool>::zeroed(size_t(m_die_info->MAX_SALTO_X) * m_die_info->MAX_SALTO_Y);
    for (const PGM_COMMON_XML_ELEMENT* section : fbgen->bitstream.at(0)->get_childs()) {
        if (!is_one_of(section->info.sub_class_type, TILE_SECTIONS)) continue;
        for (const PGM_COMMON_XML_ELEMENT* child : section->get_childs()) {
            if (!is_tile_data_kind(child->info.sub_class_type)) continue;
            const auto* data = dynamic_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(child);
            RUROZE_CHECK(data != nullptr, "data != NULL");
            if (assign_tiles_of(*data, *m_die_info, marked))
                RUROZE_COMMON_DEV::assign_die_info(m_argument->device_pcf, m_die_info, true);
        }
    }

    if (RUROZE_SETTING_MGR::is_standalone_exe()) {
        ruroze_print_info_line(0, "Final SALTO info ...");
        for (uint32_t x = 0; x < m_die_info->MAX_SALTO_X; ++x) {
            for (uint32_t y = 0; y < m_die_info->MAX_SALTO_Y; ++y) {
                const RUROZE_SALTO_DIE_INFO& tile = m_die_info->salto_die[x][y];
                ruroze_print_info_line(1, "x=%d y=%d fbgen_type=%d variant=%d", x, y, tile.fbgen_type, tile.variant);
            }
        }
    }
}

void RUROZE_FAMILY_VAR1::initialize_and_process_device_layout(FBGEN_IGEN_FACTORY*& factory, bool rif) {
    FBGEN_IGEN_FACTORY* f = factory;
    RUROZE_CHECK(f != nullptr && m_generator == nullptr, "f != NULL && m_generator == NULL");
    m_generator = f->create_generator();
    RUROZE_CHECK(m_generator != nullptr, "f->create_generator() return NULL");
    RUROZE_CHECK(m_argument->family_pcf.size(), "m_argument->family_pcf.size()");
    RUROZE_CHECK(m_argument->device_pcf.size(), "m_argument->device_pcf.size()");

    if (RUROZE_SETTING_MGR::is_standalone_exe()) {
        ruroze_print_info_line(0, "Processing npcfs (RIF: %d) ...", rif ? 1 : 0);
        ruroze_print_info_line(1, "Family NPCF: %s_family", m_argument->family_pcf.c_str());
        ruroze_print_info_line(1, "Device NPCF: %s", m_argument->device_pcf.c_str());
    }
    m_generator->set_family_npcf(m_argument->family_pcf + "_family");
    m_generator->set_device_npcf(m_argument->device_pcf);

    if (m_die_info != nullptr) {
        const std::vector<uint32_t> salto_info = get_device_pcf_salto_info();
        const uint32_t columns = salto_info[0], rows = salto_info[1];
        for (uint32_t y = 0; y < rows; ++y) {
            RUROZE_CHECK(y < m_die_info->MAX_SALTO_Y, "y < m_die_info->MAX_SALTO_Y");
            for (uint32_t x = 0; x < columns; ++x) {
                RUROZE_CHECK(x < m_die_info->MAX_SALTO_X, "x < m_die_info->MAX_SALTO_X");
                const uint32_t fbgen_type = m_die_info->salto_die[x][y].fbgen_type;
                if (fbgen_type == 0) continue;
                RUROZE_CHECK(fbgen_type >= 1 && fbgen_type <= MAX_FBGEN_TILE_TYPE,
                             "m_die_info->salto_die[x][y].fbgen_type >= 1 && m_die_info->salto_die[x][y].fbgen_type "
                             "<= 5");
                m_generator->set_array_element_type(TILE_ARRAY, x, y, fbgen_type - 1);
            }
        }
    }

    RUROZE_CHECK(m_generator->process_pcfs(true, !rif, 1, 0, 0x43) == FBGEN_NO_ERROR,
                 "m_generator->process_pcfs(true, !rif) == FBGEN_NO_ERROR");
    process_device_layout(m_argument->family_pcf, m_argument->device_pcf);
}

void RUROZE_FAMILY_VAR1::process_device_layout(const std::string& family, const std::string& device) {
    if (m_database != nullptr) return;
    RUROZE_CHECK(m_generator != nullptr, "m_generator != NULL");
    m_database = new RUROZE_DATABASE(m_generator, family, device);
    ruroze_track_object(m_database);
    RUROZE_CHECK(m_database != nullptr, "m_database != NULL");
    if (m_die_info == nullptr) return;

    // The database keeps its own copy of the die model, as it stands now.
    RUROZE_DIE_INFO* copy = m_database->get_tolven_die_info();
    copy->check_integrity(*m_die_info);
    for (uint32_t x = 0; x < m_die_info->MAX_SALTO_X; ++x)
        for (uint32_t y = 0; y < m_die_info->MAX_SALTO_Y; ++y) copy->salto_die[x][y] = m_die_info->salto_die[x][y];
    for (uint32_t x = 0; x < m_die_info->MAX_UIB_X; ++x)
        for (uint32_t y = 0; y < m_die_info->MAX_UIB_Y; ++y) copy->uib_die[x][y] = m_die_info->uib_die[x][y];
    std::copy(m_die_info->compat_id, m_die_info->compat_id + m_die_info->MAX_BYTE, copy->compat_id);
    std::copy(m_die_info->compat_id_mask, m_die_info->compat_id_mask + m_die_info->MAX_BYTE, copy->compat_id_mask);
}

uint32_t RUROZE_FAMILY_VAR1::get_device_freq() const {
    RUROZE_CHECK(m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL,
                 "m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL");
    RUROZE_CHECK(m_intosc <= RUROZE_BYTE_BOOLEAN_TRUE, "m_intosc <= RUROZE_BYTE_BOOLEAN_TRUE");
    const bool intosc = m_intosc == RUROZE_BYTE_BOOLEAN_TRUE;
    if (m_sdm_feature == PGM_COMMON_XML_ENUM_FULL) return intosc ? FULL_INTOSC_MHZ : FULL_MHZ;
    return intosc ? LITE_INTOSC_MHZ : LITE_MHZ;
}
