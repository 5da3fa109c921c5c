#include <array>
#include <exception>
#include <memory>
#include <utility>

#include "host/msg/pgm_common_msg.h"
#include "host/pof/pof.h"
#include "host/settings/cfg.h"
#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "pgm/ruroze/sof/sof_messages.h"

namespace {

// Tile types of the krmm2 rule: for the renaming ones a "krmm2" item is the "krmm" data.
struct KRMM2_TILE {
    const char* code;
    bool renames;
};
constexpr std::array<KRMM2_TILE, 4> KRMM2_TILES = {{
    {"k2301a", true},
    {"k2301b", true},
    {"k2402a", false},
    {"k2402b", false},
}};
constexpr const char* KRMM2 = "krmm2";
constexpr const char* KRMM2_OVERWRITE_KEY = "ruroze_overwrite_salto_name";

const KRMM2_TILE* krmm2_tile(const std::string& code) {
    for (const KRMM2_TILE& tile : KRMM2_TILES)
        if (code == tile.code) return &tile;
    return nullptr;
}

// The four codes as a list; the refusal puts a blank before the comma after the second.
std::string krmm2_codes(bool refusal) {
    std::string list = KRMM2_TILES[0].code;
    list += std::string(", ") + KRMM2_TILES[1].code;
    list += std::string(refusal ? " , " : ", ") + KRMM2_TILES[2].code;
    return list + " or " + KRMM2_TILES[3].code;
}

// Applies the krmm2 rule to the tile type and data name of a section.
void apply_krmm2_rule(std::string& tile, std::string& data_name) {
    const KRMM2_TILE* known = krmm2_tile(tile);
    if (known == nullptr) {
        const std::string configured = cfg_get_value(KRMM2_OVERWRITE_KEY);
        known = krmm2_tile(configured);
        const std::string expects = "Configure data krmm2 expects to have salto type of ";
        RUROZE_CHECKF(known != nullptr, "%s%s, but found \"%s\"", expects.c_str(), krmm2_codes(true).c_str(),
                      tile.c_str());
        sof_warning("%s%s, but found \"%s\", use INI overwrite to be \"%s\"", expects.c_str(),
                    krmm2_codes(false).c_str(), tile.c_str(), configured.c_str());
        tile = configured;
    }
    if (!known->renames) return;
    sof_warning("Hardcode krmm2 data from %s to become krmm", tile.c_str());
    data_name = "krmm";
}

void run_swizzle_step(POF_ISECTORS& sectors, bool swizzle, bool unswizzle) {
    POF_ISWIZZLE* swizzler = sectors.get_swizzle();
    if (swizzler == nullptr) return;
    if (swizzle) {
        sof_info(sof_listing_level(1), "Swizzle SOF data");
        swizzler->swizzle();
    } else if (unswizzle) {
        sof_info(sof_listing_level(1), "Unswizzle SOF data");
        swizzler->unswizzle();
    }
}

// The section's bytes in the record: taken over when asked for and the host lets them go, else copied.
void set_record_data(RUROZE_SOF_DATA& record, POF_ISECTION& section, uint32_t size, bool take) {
    RUROZE_CHECK(size > 0 && section.get_data() != nullptr, "s > 0 && d != NULL");
    unsigned char* taken = take ? section.release_data() : nullptr;
    if (taken == nullptr) {
        record.set_data(size, section.get_data());
        return;
    }
    record.data = RUROZE_BUFFER::adopt(taken, size);
    record.size = size;
}

void add_sector_records(std::vector<RUROZE_SOF_DATA*>& sof_data, const POF_ITYPE_SECTOR& type_sector,
                        const POF_ISECTOR& sector, bool verbose, bool take) {
    const POF_ITYPE_SECTOR_ID& id = type_sector.get_sector_id();
    const POF_ISECTOR::SECTIONS& sections = sector.get_sections();
    RUROZE_CHECK(type_sector.get_section_set().size() == sections.size(),
                 "type_sector.get_section_set().size() == n_blocks");
    for (const auto& [section_type, entry] : sections) {
        POF_ISECTION* section = sector.get_section_of_type(section_type);
        const POF_ITYPE_SECTION& shape = section->get_type_section();
        RUROZE_CHECK(section_type == shape.get_section(), "section_type == section_type_obj.get_section()");
        std::string data_name = shape.get_name();
        std::string tile = id.get_salto_type();
        if (data_name == KRMM2) apply_krmm2_rule(tile, data_name);
        auto record = std::make_unique<RUROZE_SOF_DATA>();
        record->cnt_name = id.get_type_name();
        record->data_name = data_name;
        record->full_name =
            RUROZE_DATABASE::get_sof_data_fullname(id.get_type_name(), data_name, id.get_x1(), id.get_x0());
        if (verbose) sof_info(sof_listing_level(2), "Data: %s", record->full_name.c_str());
        record->salto_type = tile;
        record->x = id.get_x1();
        record->y = id.get_x0();
        record->col = shape.get_width1();
        record->row = shape.get_width0();
        set_record_data(*record, *section, shape.get_num_bytes(), take);
        ruroze_track_object(record.get());
        sof_data.push_back(record.release());
    }
}

// A new message of the vsection's bytes; null when bytes that do not parse were refused into problems.
template <class MESSAGE>
MESSAGE* parse_message(const POF_IVSECTION& vsection, RUROZE_SOF_ERROR_INFO* problems) {
    auto message = std::make_unique<MESSAGE>();
    if (!message->ParseFromString(vsection.get_data())) {
        std::string text;
        stl_sprintf(text, "Fail to parse the data of vsection %s", vsection.get_name().c_str());
        RUROZE_CHECKF(problems != nullptr, "%s", text.c_str());
        RUROZE_SOF_HELPER::update_sof_error(*problems, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_POF_ERROR, "corrupted",
                                            "%s", text.c_str());
        return nullptr;
    }
    ruroze_track_object(message.get());
    return message.release();
}

// False when the vsection's bytes were refused into problems.
bool sort_option_vsection(const POF_IVSECTION& vsection, PB::OPTIONS** option_data, PB::OPTIONS** pr_option_data,
                          PB::HANDOFF_HPS** hps_handoff, RUROZE_SOF_ERROR_INFO* problems) {
    const std::string& name = vsection.get_name();
    if (name == "OPTIONS") {
        RUROZE_CHECK(*option_data == nullptr, "There should be one option data");
        RUROZE_CHECK(vsection.get_subtype() == POF_IVSECTION::OPTIONS_GENERIC,
                     "vsection.get_subtype() == POF_IVSECTION::OPTIONS_GENERIC");
        *option_data = parse_message<PB::OPTIONS>(vsection, problems);
        return *option_data != nullptr;
    }
    if (name == "HANDOFF") {
        RUROZE_CHECK(*hps_handoff == nullptr, "There should be one handoff data");
        RUROZE_CHECK(vsection.get_subtype() == POF_IVSECTION::OPTIONS_GENERIC,
                     "vsection.get_subtype() == POF_IVSECTION::OPTIONS_GENERIC");
        *hps_handoff = parse_message<PB::HANDOFF_HPS>(vsection, problems);
        return *hps_handoff != nullptr;
    }
    if (name == "PR_OPTIONS") {
        RUROZE_CHECK(*pr_option_data == nullptr, "There should be one PR option data");
        RUROZE_CHECK(vsection.get_subtype() == POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG,
                     "vsection.get_subtype() == POF_IVSECTION::SUBTYPE::OPTIONS_PARTIAL_RECONFIG");
        *pr_option_data = parse_message<PB::OPTIONS>(vsection, problems);
        return *pr_option_data != nullptr;
    }
    RUROZE_FAIL("Currently POF_IVSECTION::TYPE::T_OPTIONS only support \"OPTIONS\" and \"HANDOFF\" and \"PR_OPTIONS\"");
}

template <class MESSAGE>
void drop_message(MESSAGE** message) {
    RUROZE_TRACKED_OBJECT<MESSAGE>::adopt_tracked(std::exchange(*message, nullptr));
}

// A vsection that is refused part way through the list takes the messages parsed before it along.
class PARSED_MESSAGES {
public:
    PARSED_MESSAGES(PB::OPTIONS** option_data, PB::OPTIONS** pr_option_data, PB::HANDOFF_HPS** hps_handoff)
        : m_option_data(option_data), m_pr_option_data(pr_option_data), m_hps_handoff(hps_handoff) {}
    PARSED_MESSAGES(const PARSED_MESSAGES&) = delete;
    PARSED_MESSAGES& operator=(const PARSED_MESSAGES&) = delete;
    ~PARSED_MESSAGES() {
        if (std::uncaught_exceptions() == m_unwinding) return;
        drop_message(m_option_data);
        drop_message(m_pr_option_data);
        drop_message(m_hps_handoff);
    }

private:
    PB::OPTIONS** m_option_data;
    PB::OPTIONS** m_pr_option_data;
    PB::HANDOFF_HPS** m_hps_handoff;
    int m_unwinding = std::uncaught_exceptions();
};

}  // namespace

void RUROZE_SOF_HELPER::get_sof_data(std::vector<RUROZE_SOF_DATA*>& sof_data, POF_ISECTORS* sectors, bool swizzle,
                                     bool unswizzle, bool verbose, bool take) {
    RUROZE_CHECK(sectors != nullptr, "sectors != NULL");
    RUROZE_CHECK(sof_data.size() == 0, "sof_data.size() == 0");
    const POF_ITYPE_SECTORS& type_sectors = sectors->get_type_sectors();
    const int32_t n_sectors = sectors->get_n_sectors();
    RUROZE_CHECK(n_sectors > 0 && type_sectors.get_n_sectors() == n_sectors,
                 "n_sectors > 0 && type_n_sectors == n_sectors");
    sof_info(sof_listing_level(1), "Sector count: %d", n_sectors);
    run_swizzle_step(*sectors, swizzle, unswizzle);
    for (uint32_t i = 0; i < uint32_t(n_sectors); ++i) {
        const POF_ISECTOR& sector = sectors->get_sector(i);
        if (!sector.is_present()) continue;
        add_sector_records(sof_data, type_sectors.get_type_sector(i), sector, verbose, take);
    }
}

void RUROZE_SOF_HELPER::get_sof_option_data_and_vdata(std::vector<RUROZE_SOF_VDATA*>& sof_vdata,
                                                      PB::OPTIONS** option_data, PB::OPTIONS** pr_option_data,
                                                      PB::HANDOFF_HPS** hps_handoff, const POF_ISECTORS* sectors,
                                                      bool verbose, RUROZE_SOF_ERROR_INFO* problems) {
    RUROZE_CHECK(sectors != nullptr, "sectors != NULL");
    RUROZE_CHECK(option_data != nullptr && *option_data == nullptr, "option_data != NULL && *option_data == NULL");
    RUROZE_CHECK(pr_option_data != nullptr && *pr_option_data == nullptr,
                 "pr_option_data != NULL && *pr_option_data == NULL");
    RUROZE_CHECK(hps_handoff != nullptr && *hps_handoff == nullptr, "hps_handoff != NULL && *hps_handoff == NULL");
    RUROZE_CHECK(sof_vdata.size() == 0, "sof_vdata.size() == 0");
    const PARSED_MESSAGES parsed{option_data, pr_option_data, hps_handoff};
    const POF_IVSECTIONS& vsections = sectors->get_vsections();
    if (vsections.get_n_vsections() > 0 && verbose) sof_info(sof_listing_level(1), "VSections:");
    for (uint32_t i = 0; i < vsections.get_n_vsections(); ++i) {
        const POF_IVSECTION& vsection = vsections.get_vsection(i);
        if (verbose)
            sof_info(sof_listing_level(2), "%d) %s (type %d, subtype %d and data size %d)", i + 1,
                     vsection.get_name().c_str(), vsection.get_type(), vsection.get_subtype(),
                     int(vsection.get_data().size()));
        if (vsection.get_type() == POF_IVSECTION::T_OPTIONS) {
            if (!sort_option_vsection(vsection, option_data, pr_option_data, hps_handoff, problems)) return;
            continue;
        }
        auto record = std::make_unique<RUROZE_SOF_VDATA>();
        record->name = vsection.get_name();
        record->type = vsection.get_type();
        record->subtype = vsection.get_subtype();
        const std::string& bytes = vsection.get_data();
        record->set_data(uint32_t(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()));
        ruroze_track_object(record.get());
        sof_vdata.push_back(record.release());
    }
}
