#include <zlib.h>

#include <algorithm>
#include <functional>

#include "host/common/pgm_common_system.h"

#include "host/pof/pof_sectors_impl.h"

// Base-class defaults.
uint32_t POF_ITYPE_SECTION::get_num_bytes() const {
    return 0;
}
uint32_t POF_ITYPE_SECTION::get_width0() const {
    return 0xFFFFFFFF;
}
uint32_t POF_ITYPE_SECTION::get_width1() const {
    return 0xFFFFFFFF;
}
unsigned char* POF_ISECTION::get_data() const {
    return nullptr;
}
uint32_t POF_ITYPE_SECTOR_ID::get_x0() const {
    return 0;
}
uint32_t POF_ITYPE_SECTOR_ID::get_x1() const {
    return 0;
}
std::string POF_ITYPE_SECTOR_ID::get_salto_type() const {
    return "N/A";
}
int32_t POF_ITYPE_SECTORS::get_n_sectors() const {
    return 0;
}
bool POF_ISECTOR::is_present() const {
    return true;
}
int32_t POF_ISECTORS::get_n_sectors() const {
    return 0;
}
POF_ISWIZZLE* POF_ISECTORS::get_swizzle() const {
    return nullptr;
}
POF_IHASH* POF_ISECTORS::get_hash() const {
    return nullptr;
}
bool POF_ISECTORS::mark_present_sector(POF_ITYPE_SECTOR_ID::SECTOR_TYPE, uint32_t, uint32_t, const std::string&) {
    return true;
}
bool POF_ISECTORS::mark_unused_location(POF_ITYPE_SECTOR_ID::SECTOR_TYPE, uint32_t, uint32_t) {
    return true;
}

POF_VSECTIONS::POF_VSECTIONS(const POF_IVSECTIONS& source) {
    for (uint32_t i = 0; i < source.get_n_vsections(); ++i) {
        const POF_IVSECTION& entry = source.get_vsection(i);
        add(POF_VSECTION(entry.get_name(), entry.get_type(), entry.get_subtype(), entry.get_data(), entry.get_tag()));
    }
}

POF_SECTOR_REC::POF_SECTOR_REC(POF_SECTOR_ID_REC id, const std::vector<POF_SECTION_SHAPE>& ordered, bool zeroed)
    : m_id(std::move(id)) {
    for (const POF_SECTION_SHAPE& shape : ordered) {
        m_sections.push_back(std::make_unique<POF_SECTION_REC>(shape, zeroed));
        m_map[shape.section] = m_sections.back().get();
        m_set.push_back(shape.section);
    }
}

POF_ISECTION* POF_SECTOR_REC::get_section_of_type(uint32_t type) const {
    const auto found = m_map.find(type);
    return found != m_map.end() ? found->second : nullptr;
}

std::string pof_sector_type_name(POF_ITYPE_SECTOR_ID::SECTOR_TYPE type) {
    switch (type) {
        case POF_ITYPE_SECTOR_ID::CORE: return "core";
        case POF_ITYPE_SECTOR_ID::HSSI: return "hssi";
        case POF_ITYPE_SECTOR_ID::IO: return "io";
        case POF_ITYPE_SECTOR_ID::AIB: return "aib";
        case POF_ITYPE_SECTOR_ID::UIB: return "uib";
        case POF_ITYPE_SECTOR_ID::DIB: return "dib";
        default: return "";
    }
}

namespace {
std::string position_key(const std::string& type_name, uint32_t x0, uint32_t x1) {
    return type_name + '\0' + std::to_string(x0) + ',' + std::to_string(x1);
}

// The swizzled order of a section puts its even bytes first, then its odd ones.
void reorder(POF_SECTION_REC& section, bool to_swizzled) {
    const uint32_t size = section.size();
    unsigned char* data = section.get_data();
    std::vector<unsigned char> copy(data, data + size);
    const uint32_t half = (size + 1) / 2;
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t stored = i % 2 == 0 ? i / 2 : half + i / 2;
        if (to_swizzled)
            data[stored] = copy[i];
        else
            data[i] = copy[stored];
    }
}
}  // namespace

std::string POF_SECTORS_IMPL::section_key(const std::string& type_name, const std::string& data_name, uint32_t x1,
                                          uint32_t x0) {
    return type_name + '\0' + data_name + '\0' + std::to_string(x1) + ',' + std::to_string(x0);
}

POF_SECTOR_REC* POF_SECTORS_IMPL::sector_at(const std::string& type_name, uint32_t x0, uint32_t x1) const {
    const auto found = m_by_position.find(position_key(type_name, x0, x1));
    return found != m_by_position.end() ? found->second : nullptr;
}

void POF_SECTORS_IMPL::swizzle() {
    for (const auto& sector : m_sectors)
        for (const auto& section : sector->sections()) reorder(*section, true);
}

void POF_SECTORS_IMPL::unswizzle() {
    for (const auto& sector : m_sectors)
        for (const auto& section : sector->sections()) reorder(*section, false);
}

std::vector<POF_SECTION_RUN> pof_section_runs(const std::vector<const POF_SECTION_REC*>& sections) {
    uint64_t total = 0;
    for (const POF_SECTION_REC* section : sections) total += section->size();
    uint32_t threads = 0;
    PGM_COMMON::get_thread_count(threads);
    const uint64_t share = total / std::max<uint64_t>(1, std::min<uint64_t>(threads, sections.size())) + 1;
    std::vector<POF_SECTION_RUN> runs;
    for (size_t i = 0; i < sections.size(); ++i) {
        if (runs.empty() || runs.back().length >= share) runs.push_back({i, i, 0});
        runs.back().end = i + 1;
        runs.back().length += sections[i]->size();
    }
    return runs;
}

uint32_t POF_SECTORS_IMPL::get_crc() const {
    std::vector<const POF_SECTION_REC*> sections;
    for (const auto& sector : m_sectors)
        if (sector->is_present())
            for (const auto& section : sector->sections()) sections.push_back(section.get());
    // Each run's CRC is taken on its own thread, and crc32_combine joins them into the CRC of the whole.
    const std::vector<POF_SECTION_RUN> runs = pof_section_runs(sections);
    std::vector<uLong> crcs(runs.size());
    PGM_COMMON::run_jobs(runs.size(), [&](size_t run) {
        crcs[run] = crc32(0L, Z_NULL, 0);
        for (size_t i = runs[run].first; i < runs[run].end; ++i)
            crcs[run] = crc32_z(crcs[run], sections[i]->get_data(), sections[i]->size());
    });
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t i = 0; i < runs.size(); ++i)
        crc = i == 0 ? crcs[i] : crc32_combine64(crc, crcs[i], z_off64_t(runs[i].length));
    return uint32_t(crc);
}

POF_SECTORS::POF_SECTORS() : m_impl(std::make_unique<POF_SECTORS_IMPL>()) {}
POF_SECTORS::~POF_SECTORS() = default;

const std::string& POF_SECTORS::get_creator() const {
    return m_impl->creator;
}
const std::string& POF_SECTORS::get_device_name() const {
    return m_impl->device_name;
}
const std::string& POF_SECTORS::get_icd_device() const {
    return m_impl->icd_device;
}
const std::string& POF_SECTORS::get_metadata_text4() const {
    return m_impl->metadata_text4;
}
const std::string& POF_SECTORS::get_comment() const {
    return m_impl->comment;
}
uint32_t POF_SECTORS::get_pofid() const {
    return m_impl->pofid;
}
uint32_t POF_SECTORS::get_legacy_prog_mode() const {
    return m_impl->legacy_prog_mode;
}
void POF_SECTORS::set_creator(const std::string& text) {
    m_impl->creator = text;
}
void POF_SECTORS::set_device_name(const std::string& text) {
    m_impl->device_name = text;
}
void POF_SECTORS::set_icd_device(const std::string& text) {
    m_impl->icd_device = text;
}
void POF_SECTORS::set_comment(const std::string& text) {
    m_impl->comment = text;
}
void POF_SECTORS::set_metadata_text4(const std::string& text) {
    m_impl->metadata_text4 = text;
}
void POF_SECTORS::set_pofid(uint32_t value) {
    m_impl->pofid = value;
}
void POF_SECTORS::set_legacy_prog_mode(uint32_t value) {
    m_impl->legacy_prog_mode = value;
}
void POF_SECTORS::set_jtag_user_code(uint32_t value) {
    m_impl->jtag_user_code = value;
}
uint32_t POF_SECTORS::get_jtag_user_code() const {
    return m_impl->jtag_user_code;
}
const std::string& POF_SECTORS::get_design_hash() const {
    return m_impl->design_hash;
}
void POF_SECTORS::set_layout_device(const std::string& device) {
    m_impl->layout_device = device;
}
const std::string& POF_SECTORS::get_layout_device() const {
    return m_impl->layout_device;
}

bool POF_SECTORS::set_design_hash(const std::string& hash) {
    if (!hash.empty() && hash.size() != 16 && hash.size() != 32) return false;
    m_impl->design_hash = hash;
    return true;
}

int32_t POF_SECTORS::get_n_sectors() const {
    return m_impl->get_n_sectors();
}
const POF_ITYPE_SECTORS& POF_SECTORS::get_type_sectors() const {
    return *m_impl;
}
const POF_ISECTOR& POF_SECTORS::get_sector(uint32_t index) const {
    return *m_impl->m_sectors.at(index);
}
POF_ISWIZZLE* POF_SECTORS::get_swizzle() const {
    return m_impl.get();
}
POF_IHASH* POF_SECTORS::get_hash() const {
    return m_impl.get();
}

POF_ISECTION* POF_SECTORS::find_section(const std::string& type_name, const std::string& data_name, uint32_t x1,
                                        uint32_t x0) const {
    const auto found = m_impl->m_by_name.find(POF_SECTORS_IMPL::section_key(type_name, data_name, x1, x0));
    return found != m_impl->m_by_name.end() ? found->second : nullptr;
}

bool POF_SECTORS::mark_present_sector(POF_ITYPE_SECTOR_ID::SECTOR_TYPE type, uint32_t x0, uint32_t x1,
                                      const std::string& salto_type) {
    POF_SECTOR_REC* sector = m_impl->sector_at(pof_sector_type_name(type), x0, x1);
    if (sector == nullptr) return false;
    sector->set_present(true);
    if (!salto_type.empty()) sector->id().set_salto_type(salto_type);
    return true;
}

bool POF_SECTORS::mark_unused_location(POF_ITYPE_SECTOR_ID::SECTOR_TYPE type, uint32_t x0, uint32_t x1) {
    POF_SECTOR_REC* sector = m_impl->sector_at(pof_sector_type_name(type), x0, x1);
    if (sector == nullptr) return false;
    sector->set_present(false);
    return true;
}

const POF_IVSECTIONS& POF_SECTORS::get_vsections() const {
    return m_impl->m_vsections;
}
void POF_SECTORS::clear_vsections() {
    m_impl->m_vsections.entries().clear();
}

void POF_SECTORS::add_vsections(const POF_IVSECTIONS& vsections) {
    // Copied first, so that a list that refers to this set's own payloads can be added back.
    std::vector<std::unique_ptr<POF_VSECTION_REC>> copies;
    for (uint32_t i = 0; i < vsections.get_n_vsections(); ++i) {
        const POF_IVSECTION& entry = vsections.get_vsection(i);
        copies.push_back(std::make_unique<POF_VSECTION_REC>(entry.get_name(), entry.get_type(), entry.get_subtype(),
                                                            entry.get_data(), entry.get_tag()));
    }
    for (auto& copy : copies) m_impl->m_vsections.entries().push_back(std::move(copy));
}

bool POF_SECTORS::add_sector(const std::string& type_name, uint32_t x0, uint32_t x1, const std::string& salto_type,
                             const std::vector<POF_SECTION_SHAPE>& sections, uint32_t* index) {
    const std::string position = position_key(type_name, x0, x1);
    if (m_impl->m_by_position.count(position) != 0) return false;
    // A design file holds its sections in ascending types already; in that order a repeated type
    // stands beside its twin.
    std::vector<POF_SECTION_SHAPE> ordered = sections;
    const auto by_type = [](const POF_SECTION_SHAPE& a, const POF_SECTION_SHAPE& b) { return a.section < b.section; };
    if (!std::is_sorted(ordered.begin(), ordered.end(), by_type)) std::sort(ordered.begin(), ordered.end(), by_type);
    const auto same_type = [](const POF_SECTION_SHAPE& a, const POF_SECTION_SHAPE& b) {
        return a.section == b.section;
    };
    if (std::adjacent_find(ordered.begin(), ordered.end(), same_type) != ordered.end()) return false;
    auto sector = std::make_unique<POF_SECTOR_REC>(POF_SECTOR_ID_REC(type_name, x0, x1, salto_type), ordered,
                                                   !m_impl->m_sections_filled_next);
    for (const auto& section : sector->sections()) {
        const std::string& name = section->get_type_section().get_name();
        m_impl->m_by_name.emplace(POF_SECTORS_IMPL::section_key(type_name, name, x1, x0), section.get());
    }
    m_impl->m_by_position.emplace(position, sector.get());
    if (index != nullptr) *index = uint32_t(m_impl->m_sectors.size());
    m_impl->m_sectors.push_back(std::move(sector));
    return true;
}
