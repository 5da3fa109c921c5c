// Makes the programmer folder from the sample devices: the part list, the host's part database,
// and the family, device and sector descriptions (the sector databases with their swizzle rules).
//
//   make_programmer_folder OUT_DIR family=FILE... device=FILE...
//
// The assembler descriptions are not made here: the shipped ones of samples/xml serve every device of
// their family.

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "h/npcf_ob_data_type.h"
#include "h/ruroze_cnt_table.h"
#include "h/salto_tiles.h"
#include "host/device/npcf_numbers.h"
#include "npcf.pb.h"
#include "sample_device.pb.h"
#include "samples/sample_rules.h"

namespace {

using ruroze_samples::DEVICE;
using ruroze_samples::FAMILY;
using ruroze_samples::LAYOUT;

constexpr uint32_t SDM_NODE = 63;
constexpr uint32_t MAX_CNOC = 62;
// The part list's fields that the library skips are written as zeros.
constexpr const char* SKIPPED_FOUR = "0 0 0 0";

[[noreturn]] void fail(const std::string& text) {
    throw std::runtime_error(text);
}

class ERROR_COLLECTOR : public google::protobuf::io::ErrorCollector {
public:
    explicit ERROR_COLLECTOR(std::string file) : m_file(std::move(file)) {}
    void AddError(int line, int column, const std::string& message) override {
        m_text += m_file + ":" + std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message + "\n";
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_file;
    std::string m_text;
};

template <class MESSAGE>
MESSAGE read_text(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    MESSAGE message;
    google::protobuf::TextFormat::Parser parser;
    ERROR_COLLECTOR errors(path);
    parser.RecordErrorsTo(&errors);
    if (!parser.ParseFromString(text.str(), &message)) fail(errors.text());
    return message;
}

void write_text(const std::string& path, const google::protobuf::Message& message) {
    std::string text;
    if (!google::protobuf::TextFormat::PrintToString(message, &text)) fail("cannot print " + path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "# Made from the sample devices; do not edit.\n" << text;
    if (!out.flush()) fail("cannot write " + path);
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

const RUROZE_FAMILY_CNT_ROW& family_row(const std::string& family) {
    for (const auto& row : RUROZE_FAMILY_CNT_TABLE)
        if (row.family == family) return row;
    fail("unknown family " + family);
}

struct KIND {
    const RUROZE_CNT_ROW* row;
    uint32_t group;
};

KIND kind_of(const std::string& family, const std::string& cnt) {
    for (const auto& row : family_row(family).kinds)
        if (row.key == cnt)
            for (const auto& grid : npcf_group::GRIDS)
                if (cnt == grid.cnt) return {&row, grid.group};
    fail("family " + family + " has no CNT kind " + cnt);
}

uint32_t type_index(const RUROZE_CNT_ROW& kind, const std::string& name) {
    const auto i = std::find(kind.type.begin(), kind.type.end(), name);
    if (i == kind.type.end()) fail("CNT " + std::string(kind.key) + " has no sector type " + name);
    return uint32_t(i - kind.type.begin());
}

const SALTO_TILE_ROW* tile_row(const std::string& code) {
    for (const auto& row : SALTO_TILE_TABLE)
        if (code == row.code) return &row;
    if (!code.empty()) fail("unknown tile code " + code);
    return nullptr;
}

npcf::PARAMETER* add_parameter(npcf::DESCRIPTION& d, uint32_t group, uint32_t number,
                               const std::vector<uint32_t>& values) {
    auto* p = d.add_parameter();
    p->set_group(group);
    p->set_number(number);
    for (uint32_t v : values) p->add_value(v);
    return p;
}

npcf::ARGUMENT* add_argument(npcf::DESCRIPTION& d, uint32_t group, uint32_t number) {
    auto* a = d.add_argument();
    a->set_group(group);
    a->set_number(number);
    return a;
}

// The type name of every position of a layout, row by row.
std::vector<std::string> layout_types(const LAYOUT& layout) {
    const uint32_t count = layout.columns() * layout.rows();
    std::vector<std::string> types;
    if (!layout.type_cycle().empty()) {
        for (uint32_t k = 0; k < count; ++k) types.push_back(layout.type_cycle(int(k % layout.type_cycle_size())));
        return types;
    }
    if (uint32_t(layout.row_types_size()) != layout.rows()) fail("CNT " + layout.cnt() + " needs a type row a row");
    for (const auto& row : layout.row_types()) {
        const auto names = words(row);
        if (names.size() != layout.columns()) fail("CNT " + layout.cnt() + " row \"" + row + "\" has a wrong width");
        types.insert(types.end(), names.begin(), names.end());
    }
    return types;
}

struct POSITION {
    uint32_t cnoc_x, cnoc_y, delay, test;
};

std::vector<POSITION> layout_positions(const LAYOUT& layout) {
    if (uint32_t(layout.column_cnoc_x_size()) != layout.columns() ||
        uint32_t(layout.row_cnoc_y_size()) != layout.rows())
        fail("CNT " + layout.cnt() + " needs a cnoc_x a column and a cnoc_y a row");
    std::vector<POSITION> positions;
    for (uint32_t y = 0; y < layout.rows(); ++y)
        for (uint32_t x = 0; x < layout.columns(); ++x)
            positions.push_back({layout.column_cnoc_x(int(x)), layout.row_cnoc_y(int(y)), layout.delay_ps(), 0});
    for (const auto& s : layout.sector()) {
        if (s.x() >= layout.columns() || s.y() >= layout.rows()) fail("CNT " + layout.cnt() + " sector outside");
        auto& p = positions[s.y() * layout.columns() + s.x()];
        if (s.has_cnoc_x()) p.cnoc_x = s.cnoc_x();
        if (s.has_cnoc_y()) p.cnoc_y = s.cnoc_y();
        if (s.has_delay_ps()) p.delay = s.delay_ps();
        p.test = s.test() ? 1 : 0;
    }
    return positions;
}

void check_addresses(const DEVICE& device) {
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const auto& layout : device.layout())
        for (const auto& p : layout_positions(layout)) {
            const bool sdm = p.cnoc_x == SDM_NODE && p.cnoc_y == SDM_NODE;
            if (!sdm && (p.cnoc_x > MAX_CNOC || p.cnoc_y > MAX_CNOC))
                fail(device.name() + ": CNOC address above " + std::to_string(MAX_CNOC));
            if (!seen.insert({p.cnoc_x, p.cnoc_y}).second)
                fail(device.name() + ": CNOC address (" + std::to_string(p.cnoc_x) + ", " + std::to_string(p.cnoc_y) +
                     ") is used twice");
        }
}

void add_layout(npcf::DESCRIPTION& d, const std::string& family, const LAYOUT& layout) {
    const KIND kind = kind_of(family, layout.cnt());
    add_parameter(d, kind.group, npcf_number::COUNT, {layout.columns(), layout.rows()});
    auto* types = add_parameter(d, kind.group, npcf_number::TYPE, {});
    for (const auto& name : layout_types(layout)) types->add_value(type_index(*kind.row, name));
    auto* cnoc = add_argument(d, kind.group, npcf_number::CNOC);
    auto* timing = add_argument(d, kind.group, npcf_number::TIMING);
    for (const auto& p : layout_positions(layout)) {
        auto* c = cnoc->add_list();
        c->add_value(p.cnoc_x);
        c->add_value(p.cnoc_y);
        auto* t = timing->add_list();
        t->add_value(p.test);
        t->add_value(p.delay);
    }
}

// The tile vector holds the generator tile type - 1 of every place; an empty place holds what
// turns into generator type 0.
void add_tiles(npcf::DESCRIPTION& d, const DEVICE& device) {
    if (device.tile_size() == 0) return;
    const uint32_t columns = device.tile_columns(), rows = device.tile_rows();
    std::vector<uint32_t> values(columns * rows, 0xFFFFFFFF);
    for (const auto& tile : device.tile()) {
        if (tile.x() >= columns || tile.y() >= rows) fail(device.name() + ": tile outside the tile grid");
        if (const auto* row = tile_row(tile.code())) values[tile.y() * columns + tile.x()] = row->fbgen_type - 1;
    }
    add_parameter(d, npcf_group::TILE_VECTOR, npcf_number::COUNT, {columns, rows});
    add_parameter(d, npcf_group::TILE_VECTOR, npcf_number::TYPE, values);
}

npcf::DESCRIPTION device_description(const DEVICE& device) {
    npcf::DESCRIPTION d;
    d.set_name(device.name());
    d.set_family(device.family());
    for (const auto& layout : device.layout()) add_layout(d, device.family(), layout);
    add_tiles(d, device);
    return d;
}

npcf::DESCRIPTION family_description(const FAMILY& family) {
    npcf::DESCRIPTION d;
    d.set_name(family.name() + "_family");
    d.set_family(family.name());
    add_parameter(d, npcf_group::FAMILY, npcf_number::FBGEN_FORMAT, {family.fbgen_format()});
    add_parameter(d, npcf_group::FAMILY, npcf_number::CSR_OFFSETS,
                  {family.csr_offsets().begin(), family.csr_offsets().end()});
    for (const auto& field : npcf_ob::FIELDS)
        add_parameter(d, npcf_group::MAIN_DESCR, field.type, {field.bit, field.width});
    return d;
}

// The bits that a swizzle type moves, from the rule's offset; every one of them is exchanged with
// another, so a rule loses nothing and its inverse restores it.
struct SWIZZLE_REACH {
    uint32_t type;
    std::vector<uint32_t> bits;
};
const SWIZZLE_REACH SWIZZLE_REACHES[] = {
    {0, {0, 1, 2, 3, 4, 5, 6, 7}}, {3, {}}, {4, {0, 1, 56, 57}}, {5, {0, 1, 2, 3, 4, 5, 6, 7}}};

// Rules "offset:type ..." for a unit of width bits. No two rules may touch one bit: unswizzling then
// takes the rules in the same order and still undoes each.
std::vector<std::pair<uint32_t, uint32_t>> swizzle_rules(const std::string& where, const std::string& text,
                                                         uint32_t width) {
    std::vector<std::pair<uint32_t, uint32_t>> rules;
    std::set<uint32_t> touched;
    for (const auto& word : words(text)) {
        uint32_t offset = 0, type = 0;
        char colon = 0;
        std::istringstream in(word);
        if (!(in >> offset >> colon >> type) || colon != ':' || !in.eof())
            fail(std::string(where).append(": swizzle rule \"").append(word).append("\" is not offset:type"));
        const auto* reach = std::find_if(std::begin(SWIZZLE_REACHES), std::end(SWIZZLE_REACHES),
                                         [&](const SWIZZLE_REACH& r) { return r.type == type; });
        if (reach == std::end(SWIZZLE_REACHES)) fail(where + ": swizzle type " + std::to_string(type) + " loses bits");
        for (uint32_t bit : reach->bits) {
            if (uint64_t(offset) + bit >= width)
                fail(std::string(where).append(": swizzle rule ").append(word).append(" runs past the frame"));
            if (!touched.insert(offset + bit).second)
                fail(std::string(where).append(": swizzle rule ").append(word).append(" touches a bit twice"));
        }
        rules.emplace_back(offset, type);
    }
    if (rules.empty()) fail(where + ": needs swizzle rules");
    return rules;
}

void add_swizzle(npcf::DESCRIPTION& d, uint32_t group, const std::string& where, uint32_t frames, uint32_t bits,
                 const std::string& rules) {
    if (group != npcf_group::SECTOR_DB) {
        add_parameter(d, group, npcf_swizzle::REPEAT_COUNT, {frames});
        add_parameter(d, group, npcf_swizzle::UNIT_WIDTH, {bits});
    }
    auto* argument = add_argument(d, group, npcf_swizzle::RULES);
    for (const auto& [offset, type] : swizzle_rules(where, rules, bits)) {
        auto* rule = argument->add_list();
        rule->add_value(offset);
        rule->add_value(type);
    }
}

// Frame bit j sits at an interleaved place: even bits fill the first half of the frame, odd bits the second.
npcf::DESCRIPTION sector_description(const FAMILY& family, const ruroze_samples::SECTOR_TYPE& type) {
    const uint32_t bits = type.cram_frame_bits();
    if (type.cram_frames() < 192 || bits % 32 != 0 || uint64_t(type.cram_frames()) * bits / 8 <= 4096)
        fail(type.name() + ": CRAM needs 192 frames or more, bits a multiple of 32 and more than 4096 bytes");
    if (type.dr0_bits() == 0 || type.dr0_bits() % 32 != 0 || type.dr0_bits() >= bits)
        fail(type.name() + ": data register 0 needs a multiple of 32 bits below the frame");
    if (type.eram_rows() != 0 && (type.eram_rows() % 512 != 0 || type.eram_rows() < 1024 || type.eram_cols() % 40 != 0))
        fail(type.name() + ": ERAM rows need a multiple of 512 from 1024 on, columns a multiple of 40");
    npcf::DESCRIPTION d;
    d.set_name(family.sector_file_prefix() + "_sector_" + type.name());
    d.set_family(family.name());
    const uint32_t g = npcf_group::SECTOR_DB;
    add_parameter(d, g, npcf_number::FRAME_COUNT, {type.cram_frames()});
    add_parameter(d, g, npcf_number::FRAME_BITS, {bits});
    add_parameter(d, g, npcf_number::DR_SPLIT, {type.dr0_bits(), bits - type.dr0_bits()});
    if (type.eram_rows() != 0) add_parameter(d, g, npcf_number::ERAM_SIZE, {type.eram_rows(), type.eram_cols()});
    auto* map = add_argument(d, g, npcf_number::FRAME_MAP)->add_list();
    for (uint32_t j = 0; j < bits; ++j) map->add_value(j % 2 == 0 ? j / 2 : bits / 2 + j / 2);
    // The CRAM frames are the repetitions of the CRAM swizzle.
    static_assert(npcf_swizzle::CRAM == npcf_group::SECTOR_DB &&
                  npcf_swizzle::REPEAT_COUNT == npcf_number::FRAME_COUNT &&
                  npcf_swizzle::UNIT_WIDTH == npcf_number::FRAME_BITS);
    add_swizzle(d, npcf_swizzle::CRAM, type.name() + " CRAM", type.cram_frames(), bits, type.cram_swizzle());
    if (type.hipi_frames() != 0) {
        if (type.hipi_frame_bits() == 0 || type.hipi_frame_bits() % 32 != 0)
            fail(type.name() + ": CRAM_HIPI frames need a multiple of 32 bits");
        add_swizzle(d, npcf_swizzle::CRAM_HIPI, type.name() + " CRAM_HIPI", type.hipi_frames(), type.hipi_frame_bits(),
                    type.hipi_swizzle());
    } else if (!type.hipi_swizzle().empty()) {
        fail(type.name() + ": swizzle rules for CRAM_HIPI data it does not have");
    }
    return d;
}

uint32_t uib_die_type(const std::string& kind) {
    static const std::map<std::string, uint32_t> KINDS = {{"HBM_REVA", DEV_DIE_TYPE_UIB_HBM_REVA},
                                                          {"HBM_REVB", DEV_DIE_TYPE_UIB_HBM_REVB},
                                                          {"ASIC", DEV_DIE_TYPE_UIB_ASIC}};
    const auto i = KINDS.find(kind);
    if (i == KINDS.end()) fail("unknown interface-bus die kind " + kind);
    return i->second;
}

void add_die(npcf::PART& part, const std::string& location, uint32_t die_type) {
    auto* die = part.add_die();
    die->set_location(location);
    die->set_die_type(die_type);
}

npcf::PART database_part(const DEVICE& device, const ruroze_samples::PART& sample) {
    npcf::PART part;
    part.set_name(sample.name());
    part.set_device(device.name());
    part.set_package(sample.package());
    part.set_pgm_name(sample.package().empty() ? sample.name() : sample.package());
    part.set_hbm_code(sample.hbm_code());
    part.set_hps_count(sample.soc() ? 1 : 0);
    part.set_opn_by_hash(sample.opn_by_hash());
    for (const uint32_t trait : sample.trait()) part.add_trait(trait);
    part.set_family_variant(sample.uib_size() > 0 ? DEV_FAMILY_VARIANT_UIB : 0);
    add_die(part, "MAIN", device.family() == "riverstone" ? DEV_DIE_TYPE_RQ6_REVA : DEV_DIE_TYPE_KX_MAIN);
    std::map<std::pair<uint32_t, uint32_t>, std::string> tiles;
    for (const auto& t : device.tile()) tiles[{t.x(), t.y()}] = t.code();
    for (const auto& t : sample.tile()) tiles[{t.x(), t.y()}] = t.code();
    for (const auto& [place, code] : tiles) {
        const auto* row = tile_row(code);
        // The host names a tile place by row first.
        const std::string location = "HSSI_" + std::to_string(place.second) + "_" + std::to_string(place.first);
        add_die(part, location, row ? uint32_t(row->die_type) : uint32_t(DEV_DIE_TYPE_NULL));
    }
    for (const char* location : {"UIB_00", "UIB_01", "UIB_10", "UIB_11"}) {
        uint32_t die_type = DEV_DIE_TYPE_NULL;
        for (const auto& u : sample.uib())
            if (u.location() == location) die_type = uib_die_type(u.kind());
        add_die(part, location, die_type);
    }
    return part;
}

std::string part_list_line(const DEVICE& device, const ruroze_samples::PART& part) {
    char line[256];
    std::snprintf(line, sizeof(line), "%s %u %s %s:%s_family %s 1 0x%08X 0x%08X\n", part.name().c_str(),
                  device.device_number(), SKIPPED_FOUR, device.name().c_str(), device.family().c_str(), SKIPPED_FOUR,
                  device.jtag_id(), device.jtag_mask());
    return line;
}

// A device that reuses another's grid takes its layouts and tiles.
void complete_grid(DEVICE& device, const std::map<std::string, DEVICE>& devices) {
    if (device.grid_from().empty()) return;
    const auto i = devices.find(device.grid_from());
    if (i == devices.end() || i->second.family() != device.family())
        fail(device.name() + ": no device " + device.grid_from() + " of its family to take the grid from");
    *device.mutable_layout() = i->second.layout();
    *device.mutable_tile() = i->second.tile();
    device.set_tile_columns(i->second.tile_columns());
    device.set_tile_rows(i->second.tile_rows());
}

void make_folder(const std::string& out, const std::vector<FAMILY>& families, std::vector<DEVICE> devices) {
    std::map<std::string, DEVICE> by_name;
    for (const auto& d : devices) by_name[d.name()] = d;
    npcf::PART_DATABASE database;
    std::string part_list =
        "# Parts of the sample devices: name, device, four skipped numbers, PCF pair,\n"
        "# four skipped numbers, JTAG flag, JTAG identifier and mask.\n";
    for (const auto& family : families) {
        write_text(out + "/" + family.name() + "_family" + npcf_file::DESCRIPTION_EXTENSION,
                   family_description(family));
        for (const auto& type : family.sector_type())
            write_text(
                out + "/" + family.sector_file_prefix() + "_sector_" + type.name() + npcf_file::SECTOR_DB_EXTENSION,
                sector_description(family, type));
    }
    for (auto& device : devices) {
        complete_grid(device, by_name);
        check_addresses(device);
        write_text(out + "/" + device.name() + npcf_file::DESCRIPTION_EXTENSION, device_description(device));
        auto* d = database.add_device();
        d->set_name(device.name());
        d->set_number(device.device_number());
        d->set_device_pcf(device.name());
        d->set_family_pcf(device.family() + "_family");
        for (const auto& part : device.part()) {
            part_list += part_list_line(device, part);
            if (!part.programmer_only()) *database.add_part() = database_part(device, part);
        }
    }
    write_text(out + "/" + npcf_file::PART_DATABASE, database);
    std::ofstream list(out + "/" + npcf_file::PART_LIST, std::ios::binary | std::ios::trunc);
    list << part_list;
    if (!list.flush()) fail("cannot write the part list");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 2) fail("usage: make_programmer_folder OUT_DIR family=FILE... device=FILE...");
        std::vector<FAMILY> families;
        std::vector<DEVICE> devices;
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.rfind("family=", 0) == 0) {
                families.push_back(read_text<FAMILY>(arg.substr(7)));
            } else if (arg.rfind("device=", 0) == 0) {
                devices.push_back(read_text<DEVICE>(arg.substr(7)));
            } else {
                fail("unknown argument " + arg);
            }
        }
        make_folder(argv[1], families, devices);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_programmer_folder: %s\n", error.what());
        return 1;
    }
    return 0;
}
