#include "host/fbgen/fbgen_generator.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "h/npcf_ob_data_type.h"
#include "h/ruroze_cnt_table.h"
#include "host/common/pgm_common_system.h"
#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "host/fbgen/fbgen_bits.h"
#include "host/fbgen/fbgen_firmware.h"
#include "host/fbgen/fbgen_format.h"
#include "host/msg/msg_internal_error.h"

namespace {

constexpr const char* ARRAY_SUFFIX = "_ARRAY";
constexpr const char* FAMILY_SUFFIX = "_family";
constexpr const char* MAIN_DESCR = "KX_MAIN_DESCR";
constexpr uint32_t NOT_SET = 0xFFFFFFFF;

// Geometry of the kinds that the sector databases do not describe.
constexpr uint32_t BBUS_CHAINS[] = {10, 16, 3};
constexpr uint32_t KRMM_SOF_OFFSETS[] = {0, 3, 0};  // start, end, offset in words
constexpr uint32_t MAX_LIBRARIES = 5;
constexpr uint32_t LIBRARY_BYTES = 1024;
constexpr uint32_t CODEBOOK_BYTES = 1024;
constexpr uint32_t S4_WORDS_LITE = 12;
constexpr uint32_t S4_WORDS_FULL = 34;

[[noreturn]] void fail(const std::string& text, int line) {
    MSG_INTERNAL_ERROR::report(text.c_str(), "FBGEN", __FILE__, line);
}

bool is_whole_data_kind(std::string_view kind) {
    return kind == "HIP_KRMM" || kind == "EHIP_KRMM" || kind == "KRMM2" || kind == "AIBAUX_REFCLK" || kind == "REGSCAN";
}

bool is_krmm_kind(std::string_view kind) {
    return is_whole_data_kind(kind) && kind != "REGSCAN";
}

const RUROZE_CNT_ROW* cnt_row(const std::string& family, const std::string& cnt) {
    for (const auto& f : RUROZE_FAMILY_CNT_TABLE)
        if (f.family == family)
            for (const auto& row : f.kinds)
                if (row.key == cnt) return &row;
    return nullptr;
}

FBGEN_SECTOR_DB read_sector_db(uint32_t fbgen_family, const std::string& type_name) {
    const std::string name = std::string(fbgen_family == FBGEN_KX_FAMILY_RIVERSTONE ? "rq" : "kx") + "_sector_" +
                             type_name + npcf_file::SECTOR_DB_EXTENSION;
    const std::unique_ptr<NPCF_INFO> info(
        NPCF_DATA_SERVER::get_npcf_info(NPCF_DATA_SERVER::get_programmer_folder() + "/" + name, true));
    if (!info) fail("No sector database " + name, __LINE__);
    const auto& list = info->get_device_info()->get_parameters();
    auto value = [&](uint32_t number, uint32_t index) {
        const auto* p = NPCF_MANAGER::search_parameter_from_list(number, list, npcf_group::SECTOR_DB);
        return p == nullptr ? 0u : p->get_const_value(index);
    };
    FBGEN_SECTOR_DB db{value(npcf_number::FRAME_COUNT, 0), value(npcf_number::FRAME_BITS, 0), 0, 0};
    if (NPCF_MANAGER::search_parameter_from_list(npcf_number::ERAM_SIZE, list, npcf_group::SECTOR_DB) != nullptr) {
        db.eram_rows = value(npcf_number::ERAM_SIZE, 0);
        db.eram_cols = value(npcf_number::ERAM_SIZE, 1);
    }
    return db;
}

// Deterministic content for libraries, codebooks and set-up data: what they mean is the device's.
void fill_pattern(unsigned char* buffer, uint32_t size, uint32_t seed) {
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        buffer[i] = static_cast<unsigned char>(x);
    }
}

}  // namespace

// --- plain blocks

uint32_t FBGEN_PLAIN_BLOCK::has_parameter(const std::string& name) {
    return m_parameters.count(name) ? 1 : 0;
}
uint32_t FBGEN_PLAIN_BLOCK::get_parameter(const std::string& name, uint32_t index) {
    return get_parameter_field(name, index, 0);
}
uint32_t FBGEN_PLAIN_BLOCK::get_parameter_field(const std::string& name, uint32_t index, uint32_t field) {
    const auto i = m_parameters.find(name);
    if (i == m_parameters.end()) fail("Block " + m_name + " has no parameter " + name, __LINE__);
    if (index >= i->second.size() || field >= i->second[index].size())
        fail("Block " + m_name + " parameter " + name + " has no element " + std::to_string(index) + " field " +
                 std::to_string(field),
             __LINE__);
    return i->second[index][field];
}
uint32_t FBGEN_PLAIN_BLOCK::get_parameter_length(const std::string& name) {
    const auto i = m_parameters.find(name);
    return i == m_parameters.end() ? 0 : uint32_t(i->second.size());
}
uint32_t FBGEN_PLAIN_BLOCK::get_arg_size(const std::string& name) {
    return get_parameter_length(name);
}
uint32_t FBGEN_PLAIN_BLOCK::get_arg_width(const std::string& name) {
    const auto i = m_parameters.find(name);
    return i == m_parameters.end() || i->second.empty() ? 0 : uint32_t(i->second[0].size());
}
uint32_t FBGEN_PLAIN_BLOCK::get_option_position(uint32_t, const std::string&, uint32_t& part1, uint32_t& part2,
                                                uint32_t& count) {
    part1 = part2 = count = 0;
    return 0;
}
void FBGEN_PLAIN_BLOCK::set_data(uint32_t, const unsigned char* data, uint32_t, const unsigned char*) {
    if (data != nullptr) refuse("data");
}
void FBGEN_PLAIN_BLOCK::refuse(const char* what) const {
    fail("Block " + m_name + " takes no " + what, __LINE__);
}

// --- the main descriptor

FBGEN_MAIN_DESCR_BLOCK::FBGEN_MAIN_DESCR_BLOCK(FBGEN_IGEN* generator,
                                               std::map<uint32_t, std::pair<uint32_t, uint32_t>> fields)
    : FBGEN_PLAIN_BLOCK(generator, MAIN_DESCR), m_fields(std::move(fields)) {}

uint32_t FBGEN_MAIN_DESCR_BLOCK::get_option_size(uint32_t option, const std::string& block_name) {
    const auto i = m_fields.find(option);
    return block_name != MAIN_DESCR || i == m_fields.end() ? 0 : i->second.second;
}

uint32_t FBGEN_MAIN_DESCR_BLOCK::get_option_position(uint32_t field, const std::string& block_name, uint32_t& part1,
                                                     uint32_t& part2, uint32_t& count) {
    part1 = part2 = count = 0;
    const auto i = m_fields.find(field);
    if (block_name != MAIN_DESCR || i == m_fields.end()) return 0;
    part1 = i->second.first / 8 * 8;
    part2 = i->second.first % 8;
    count = i->second.second;
    return i->second.first;
}

uint32_t FBGEN_MAIN_DESCR_BLOCK::get_size() {
    return 4096;
}

// The template: the magic, the version and zeros.
void FBGEN_MAIN_DESCR_BLOCK::copy_block_data(unsigned char* buffer) {
    std::memset(buffer, 0, get_size());
    fbgen_put_dword(buffer, 0, npcf_ob::MAIN_DESCR_MAGIC);
    fbgen_put_dword(buffer, 4, npcf_ob::MAIN_DESCR_VERSION);
}

// --- data blocks

FBGEN_DATA_BLOCK::FBGEN_DATA_BLOCK(FBGEN_GENERATOR* sector, std::string kind, uint32_t frame_bits, uint32_t frame_count)
    : FBGEN_PLAIN_BLOCK(sector, std::move(kind)),
      m_sector(sector),
      m_frame_bits(frame_bits),
      m_frame_count(frame_count) {}

void FBGEN_DATA_BLOCK::set_data(uint32_t type, const unsigned char* data, uint32_t bit_count,
                                const unsigned char* second_data) {
    m_type = type;
    m_data = data;
    m_bits = data == nullptr ? 0 : bit_count;
    m_second = data == nullptr ? nullptr : second_data;
    release_record();
}

void FBGEN_DATA_BLOCK::set_frame_size(const uint32_t* sizes, uint32_t count) {
    m_frame_sizes.assign(sizes, sizes + count);
}

void FBGEN_DATA_BLOCK::copy_block_data(unsigned char* buffer) {
    std::memcpy(buffer, m_record.data(), m_record.size());
}

void FBGEN_DATA_BLOCK::add_pr_range(const FBGEN_RANGE& range, bool eram_skip_row) {
    m_pr_ranges.push_back(range);
    m_eram_skip_row = eram_skip_row;
    m_processed = false;
}

void FBGEN_DATA_BLOCK::release_record() {
    FBGEN_RECORD().swap(m_record);
    m_processed = false;
}

void FBGEN_DATA_BLOCK::reset_batch() {
    m_pr_ranges.clear();
    m_frame_sizes.clear();
    m_delay = 0;
    m_eram_skip_row = false;
    release_record();
}

std::vector<FBGEN_RANGE> FBGEN_DATA_BLOCK::ranges(bool& eram_blocks) const {
    const std::string& kind = get_name();
    eram_blocks = kind == "ERAM";
    const FBGEN_MGR_PARAM& p = *m_sector->get_mgr_param();
    std::vector<FBGEN_RANGE> result = m_pr_ranges;
    // Tolven's PR ranges of ERAM leave out the first row of blocks.
    const uint32_t skip = eram_blocks && m_eram_skip_row ? m_frame_bits / fbgen_record::ERAM_BLOCK_BITS : 0;
    for (auto& r : result) r.first += skip, r.last += skip;
    if (result.empty() && (kind == "CRAM" || kind == "CRAM_HIPI") && p.cram_first_frame != NOT_SET)
        result.push_back({p.cram_first_frame, p.cram_last_frame, fbgen_record::OPCODE_REPLACE});
    if (result.empty() && eram_blocks && p.eram_first_frame != NOT_SET)
        result.push_back({p.eram_first_frame, p.eram_last_frame, fbgen_record::OPCODE_REPLACE});
    const uint32_t units =
        eram_blocks ? m_frame_count / fbgen_record::ERAM_BLOCK_ROWS * (m_frame_bits / fbgen_record::ERAM_BLOCK_BITS)
                    : m_frame_count;
    for (const auto& r : result)
        if (r.first > r.last || r.last >= units)
            fail(kind + " range " + std::to_string(r.first) + "-" + std::to_string(r.last) + " lies outside " +
                     std::to_string(units),
                 __LINE__);
    return result;
}

bool FBGEN_DATA_BLOCK::process(bool /*threaded*/) {
    if (m_data == nullptr || m_processed) return true;
    bool eram_blocks = false;
    const auto list = ranges(eram_blocks);
    FBGEN_BIT_WRITER payload, second;
    auto take = [&](uint64_t from, uint64_t bits) {
        if (from + bits > m_bits) fail(get_name() + " data is shorter than its frames", __LINE__);
        payload.append(m_data, from, bits);
        if (m_second) second.append(m_second, from, bits);
    };
    if (list.empty()) take(0, m_bits);
    for (const auto& r : list) {
        if (!eram_blocks) {
            take(uint64_t(r.first) * m_frame_bits, uint64_t(r.last - r.first + 1) * m_frame_bits);
            continue;
        }
        const uint32_t per_row = m_frame_bits / fbgen_record::ERAM_BLOCK_BITS;
        for (uint32_t block = r.first; block <= r.last; ++block) {
            const uint64_t row0 = uint64_t(block / per_row) * fbgen_record::ERAM_BLOCK_ROWS;
            const uint64_t col0 = uint64_t(block % per_row) * fbgen_record::ERAM_BLOCK_BITS;
            for (uint32_t row = 0; row < fbgen_record::ERAM_BLOCK_ROWS; ++row)
                take((row0 + row) * m_frame_bits + col0, fbgen_record::ERAM_BLOCK_BITS);
        }
    }
    const uint32_t payload_bytes = uint32_t((payload.bits() + 7) / 8);
    uint32_t size = fbgen_record::HEADER_SIZE + uint32_t(list.size()) * fbgen_record::RANGE_SIZE +
                    payload_bytes * (m_second ? 2 : 1);
    size = (size + 3) / 4 * 4;
    FBGEN_RECORD record(size, 0);
    const auto& place = m_sector->place();
    fbgen_put_dword(record.data(), fbgen_record::OFF_MAGIC, fbgen_record::MAGIC);
    fbgen_put_dword(record.data(), fbgen_record::OFF_SIZE, size);
    fbgen_put_dword(record.data(), fbgen_record::OFF_DATA_TYPE, m_type);
    fbgen_put_dword(record.data(), fbgen_record::OFF_POSITION, place.y << 16 | (place.x & 0xFFFF));
    fbgen_put_dword(record.data(), fbgen_record::OFF_FRAME_BITS, m_frame_bits ? m_frame_bits : m_bits);
    fbgen_put_dword(record.data(), fbgen_record::OFF_FRAME_COUNT, m_frame_bits ? m_frame_count : 1);
    fbgen_put_dword(record.data(), fbgen_record::OFF_RANGE_COUNT, uint32_t(list.size()));
    fbgen_put_dword(
        record.data(), fbgen_record::OFF_FLAGS,
        (eram_blocks && !list.empty() ? fbgen_record::ERAM_BLOCKS : 0) | (m_second ? fbgen_record::SECOND_DATA : 0));
    fbgen_put_dword(record.data(), fbgen_record::OFF_DATA_BITS, m_bits);
    fbgen_put_dword(record.data(), fbgen_record::OFF_PAYLOAD_BITS, uint32_t(payload.bits()));
    uint32_t at = fbgen_record::HEADER_SIZE;
    for (const auto& r : list) {
        fbgen_put_dword(record.data(), at + fbgen_record::RANGE_FIRST, r.first);
        fbgen_put_dword(record.data(), at + fbgen_record::RANGE_LAST, r.last);
        fbgen_put_dword(record.data(), at + fbgen_record::RANGE_OPCODE, r.opcode);
        at += fbgen_record::RANGE_SIZE;
    }
    std::memcpy(record.data() + at, payload.data(), payload_bytes);
    if (m_second) std::memcpy(record.data() + at + payload_bytes, second.data(), payload_bytes);
    m_record = std::move(record);
    m_processed = true;
    return true;
}

// --- generators

FBGEN_GENERATOR::FBGEN_GENERATOR() : m_layout(this) {}

FBGEN_GENERATOR::FBGEN_GENERATOR(FBGEN_GENERATOR* top, FBGEN_SECTOR_PLACE place)
    : m_top(top), m_place(std::move(place)), m_layout(this) {
    m_param.kx_cnoc_test_mode = top->m_param.kx_cnoc_test_mode;
    m_param.pr_mode = top->m_param.pr_mode;
    m_param.fbgen_family = top->m_param.fbgen_family;
    m_sector_block = std::make_unique<FBGEN_SECTOR_BLOCK>(
        this, m_place.cnt + "_X" + std::to_string(m_place.x) + "Y" + std::to_string(m_place.y));
    const RUROZE_CNT_ROW* row = cnt_row(top->m_family, m_place.cnt);
    if (row == nullptr) fail("No CNT kind " + m_place.cnt, __LINE__);
    FBGEN_SECTOR_DB db;
    if (m_place.cnt == "SECTOR") db = top->sector_db(m_place.type_name);
    for (const auto kind_view : row->data) {
        const std::string kind(kind_view);
        std::unique_ptr<FBGEN_DATA_BLOCK> block;
        if (kind == "CRAM" || kind == "CRAM_HIPI") {
            block = std::make_unique<FBGEN_DATA_BLOCK>(this, kind, db.frame_bits, db.frames);
            block->set_parameter("CRAM_FRAME_COUNT", {{db.frames}});
            block->set_parameter("CRAM_BIT_COUNT", {{db.frame_bits}});
        } else if (kind == "ERAM") {
            if (db.eram_rows == 0) continue;
            block = std::make_unique<FBGEN_DATA_BLOCK>(this, kind, db.eram_cols, db.eram_rows);
            block->set_parameter("ERAM_ROW_COUNT", {{db.eram_rows}});
            block->set_parameter("ERAM_COL_COUNT", {{db.eram_cols}});
        } else if (kind == "BBUS") {
            block = std::make_unique<FBGEN_DATA_BLOCK>(this, kind, 0, 1);
            block->set_parameter("BBUS_BIT_COUNT", {{uint32_t(std::size(BBUS_CHAINS))}});
        } else if (is_whole_data_kind(kind)) {
            block = std::make_unique<FBGEN_DATA_BLOCK>(this, kind, 0, 1);
            if (is_krmm_kind(kind))
                // A table of three rows of three words; the data path reads row 0.
                block->set_parameter(
                    "SOF_OFFSETS",
                    {{KRMM_SOF_OFFSETS[0], KRMM_SOF_OFFSETS[1], KRMM_SOF_OFFSETS[2]}, {0, 0, 0}, {0, 0, 0}});
        } else {
            block = std::make_unique<FBGEN_DATA_BLOCK>(this, kind, 0, 1);
            FBGEN_ARRAY_BLOCK::TABLE offsets;
            for (uint32_t v : top->m_layout.get_csr_offsets()) offsets.push_back({v});
            block->set_parameter("CSR_OFFSETS", std::move(offsets));
        }
        m_data_blocks[kind] = std::move(block);
    }
}

FBGEN_GENERATOR::~FBGEN_GENERATOR() = default;

void FBGEN_GENERATOR::release() {
    if (m_top != nullptr) fail("A sector's generator is released with its top generator", __LINE__);
    delete this;
}

uint32_t FBGEN_GENERATOR::read_family_fields() {
    const std::unique_ptr<NPCF_INFO> family(
        NPCF_DATA_SERVER::zorvane_get_npcf_info(m_family + FAMILY_SUFFIX, false, false, true));
    if (!family) return FBGEN_ERROR_DESCRIPTION;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> fields;
    for (const auto& p : family->get_device_info()->get_parameters())
        if (p.get_group() == npcf_group::MAIN_DESCR && p.get_length() == 2)
            fields[p.get_number()] = {p.get_const_value(0), p.get_const_value(1)};
    m_main_descr = std::make_unique<FBGEN_MAIN_DESCR_BLOCK>(this, std::move(fields));
    return FBGEN_NO_ERROR;
}

uint32_t FBGEN_GENERATOR::process_pcfs(bool, bool, uint32_t, uint32_t, uint32_t) {
    if (m_top != nullptr) return FBGEN_ERROR_STATE;
    const uint32_t result = m_layout.process_pcfs();
    if (result != FBGEN_NO_ERROR) return result;
    m_param.fbgen_family = m_layout.get_fbgen_family();
    m_family = m_param.fbgen_family == FBGEN_KX_FAMILY_RIVERSTONE ? "riverstone" : "tolven";
    if (FBGEN_ARRAY_BLOCK* sectors = m_layout.get_block(std::string("SECTOR") + ARRAY_SUFFIX)) {
        const uint32_t count = sectors->get_parameter("ARRAY_COUNT", 0) * sectors->get_parameter("ARRAY_COUNT", 1);
        FBGEN_ARRAY_BLOCK::TABLE chains(count, std::vector<uint32_t>(std::begin(BBUS_CHAINS), std::end(BBUS_CHAINS)));
        sectors->set_parameter("BBUS_CHAIN_SIZES", std::move(chains));
    }
    m_processed = true;
    return read_family_fields();
}

FBGEN_IBLOCK* FBGEN_GENERATOR::get_block(const std::string& name, uint32_t) {
    if (m_top != nullptr) {
        const auto i = m_data_blocks.find(name);
        return i == m_data_blocks.end() ? nullptr : i->second.get();
    }
    if (name == MAIN_DESCR) return m_main_descr.get();
    if (FBGEN_IBLOCK* block = m_layout.get_block(name)) return block;
    // The hex firmware blocks are made when they are first asked for.
    auto found = m_firmware_blocks.find(name);
    if (found == m_firmware_blocks.end()) {
        std::unique_ptr<FBGEN_FIRMWARE_PART> made(fbgen_make_firmware_block(this, name));
        if (!made) return nullptr;
        found = m_firmware_blocks.emplace(name, std::move(made)).first;
    }
    return found->second.get();
}

FBGEN_IMBLOCK* FBGEN_GENERATOR::get_block(const std::string& cnt, uint32_t x, uint32_t y) {
    if (m_top != nullptr) return m_top->get_block(cnt, x, y);
    return sector_generator(cnt, x, y)->m_sector_block.get();
}

FBGEN_GENERATOR* FBGEN_GENERATOR::sector_generator(const std::string& cnt, uint32_t x, uint32_t y) {
    auto& slot = m_sectors[{cnt, x, y}];
    if (slot) return slot.get();
    FBGEN_ARRAY_BLOCK* array = m_layout.get_block(cnt + ARRAY_SUFFIX);
    if (array == nullptr) fail("No layout " + cnt + ARRAY_SUFFIX, __LINE__);
    const uint32_t columns = array->get_parameter("ARRAY_COUNT", 0), rows = array->get_parameter("ARRAY_COUNT", 1);
    if (x >= columns || y >= rows)
        fail(cnt + ARRAY_SUFFIX + " has no element x" + std::to_string(x) + "y" + std::to_string(y), __LINE__);
    FBGEN_SECTOR_PLACE place{cnt, x, y, array->get_parameter("ARRAY_TYPE", y * columns + x), {}};
    const RUROZE_CNT_ROW* row = cnt_row(m_family, cnt);
    if (row == nullptr || place.type >= row->type.size())
        fail(cnt + " has no sector type " + std::to_string(place.type), __LINE__);
    place.type_name = std::string(row->type[place.type]);
    slot = std::make_unique<FBGEN_GENERATOR>(this, std::move(place));
    return slot.get();
}

const FBGEN_SECTOR_DB& FBGEN_GENERATOR::sector_db(const std::string& type_name) {
    if (m_sector_dbs.empty()) read_sector_dbs_ahead();
    const std::string key = std::to_string(m_param.fbgen_family) + "/" + type_name;
    const auto found = m_sector_dbs.find(key);
    if (found != m_sector_dbs.end()) return found->second;
    return m_sector_dbs.emplace(key, read_sector_db(m_param.fbgen_family, type_name)).first->second;
}

// Each database is a text of its own to parse: those of every sector type that the layout places are
// read at once, on the host's threads. One that cannot be read is left to the read that needs it, whose
// failure is then the caller's.
void FBGEN_GENERATOR::read_sector_dbs_ahead() {
    const std::string cnt = "SECTOR";
    FBGEN_ARRAY_BLOCK* array = m_layout.get_block(cnt + ARRAY_SUFFIX);
    const RUROZE_CNT_ROW* row = cnt_row(m_family, cnt);
    if (array == nullptr || row == nullptr) return;
    std::set<std::string> placed;
    try {
        const uint32_t count = array->get_parameter("ARRAY_COUNT", 0) * array->get_parameter("ARRAY_COUNT", 1);
        for (uint32_t i = 0; i < count; ++i)
            if (const uint32_t type = array->get_parameter("ARRAY_TYPE", i); type < row->type.size())
                placed.emplace(row->type[type]);
    } catch (...) {
        return;  // a layout in doubt is read sector by sector
    }
    const std::vector<std::string> names(placed.begin(), placed.end());
    std::vector<std::optional<FBGEN_SECTOR_DB>> dbs(names.size());
    uint32_t threads = 0;
    const size_t jobs = std::min<size_t>(PGM_COMMON::get_thread_count(threads), names.size());
    PGM_COMMON::run_jobs(jobs, [&](size_t job) {
        for (size_t i = job; i < names.size(); i += jobs) try {
                dbs[i] = read_sector_db(m_param.fbgen_family, names[i]);
            } catch (...) {
                // Read again, and failed, where it is needed.
            }
    });
    for (size_t i = 0; i < names.size(); ++i)
        if (dbs[i]) m_sector_dbs.emplace(std::to_string(m_param.fbgen_family) + "/" + names[i], *dbs[i]);
}

std::vector<FBGEN_DATA_BLOCK*> FBGEN_GENERATOR::data_blocks() {
    std::vector<FBGEN_DATA_BLOCK*> result;
    for (auto& [key, sector] : top()->m_sectors)
        for (auto& [kind, block] : sector->m_data_blocks) result.push_back(block.get());
    return result;
}

void FBGEN_GENERATOR::process_all_blocks() {
    for (auto* block : data_blocks())
        if (!block->process(false)) fail("Block " + block->get_name() + " failed", __LINE__);
}

void FBGEN_GENERATOR::end_batch() {
    for (auto* block : data_blocks())
        if (!block->has_data()) block->reset_batch();
}

void FBGEN_GENERATOR::finish_block_reset() {
    for (auto& [key, sector] : top()->m_sectors) {
        FBGEN_MGR_PARAM& p = sector->m_param;
        p.cram_first_frame = p.cram_last_frame = p.eram_first_frame = p.eram_last_frame = NOT_SET;
        for (auto& [kind, block] : sector->m_data_blocks) block->reset_batch();
    }
}

void FBGEN_GENERATOR::dump_golden_data(const std::string& folder) {
    std::filesystem::create_directories(folder);
    for (auto* block : data_blocks()) {
        if (!block->processed()) continue;
        const auto& place = block->sector()->place();
        const std::string file = folder + "/" + place.cnt + "_" + block->get_name() + "_x" + std::to_string(place.x) +
                                 "_y" + std::to_string(place.y) + ".bin";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(block->record().data()), std::streamsize(block->record().size()));
        if (!out.flush()) fail("Cannot write " + file, __LINE__);
    }
}

// Libraries, codebooks and S4 set-up exist in the modes that use them, so that their paths carry data.
uint32_t FBGEN_GENERATOR::get_lib_count() {
    return top()->m_param.kx_2d_compression != 0 ? MAX_LIBRARIES : 0;
}
uint32_t FBGEN_GENERATOR::get_lib_value(uint32_t index) {
    return index < get_lib_count() ? 0x100 * (index + 1) + top()->m_param.kx_2d_compression : 0;
}
uint32_t FBGEN_GENERATOR::get_full_lib_value(uint32_t index) {
    return index < 2 ? 0xF0000000u | (get_lib_count() << 8) | index : 0;
}
uint32_t FBGEN_GENERATOR::get_2d_lib_size() {
    return get_lib_count() * LIBRARY_BYTES;
}
void FBGEN_GENERATOR::copy_2d_lib(unsigned char* buffer, uint32_t size) {
    fill_pattern(buffer, std::min(size, get_2d_lib_size()), 0x2D);
}
uint32_t FBGEN_GENERATOR::get_s4_setup_size() {
    return (top()->m_param.sdm_full_feature ? S4_WORDS_FULL : S4_WORDS_LITE) * 4;
}
void FBGEN_GENERATOR::copy_s4_setup_data(unsigned char* buffer, uint32_t size) {
    fill_pattern(buffer, std::min(size, get_s4_setup_size()), 0x54 + top()->m_param.s4_mode);
}
uint32_t FBGEN_GENERATOR::get_codebook_size(uint32_t block_type) {
    return block_type != 0 && top()->m_param.gzip_vexlar_mode != 0 ? CODEBOOK_BYTES + 16 * (block_type % 16) : 0;
}
uint32_t FBGEN_GENERATOR::copy_vexlar_codebook(unsigned char* buffer, uint32_t size, uint32_t type, bool) {
    const uint32_t n = std::min(size, get_codebook_size(type));
    fill_pattern(buffer, n, type);
    return n;
}

// --- the factory

namespace {
class FBGEN_FACTORY : public FBGEN_IGEN_FACTORY {
public:
    void release() override {}
    FBGEN_IGEN* create_generator() override { return new FBGEN_GENERATOR(); }
};
}  // namespace

FBGEN_IGEN_FACTORY* fbgen_get_factory() {
    static FBGEN_FACTORY factory;
    return &factory;
}
