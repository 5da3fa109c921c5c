#include "pgm/ruroze/frame/unit_prologue.h"

#include <charconv>
#include <sstream>
#include <string_view>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/device/npcf_numbers.h"
#include "host/device/pgmdev.h"
#include "host/fio/fio_file_system.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/dev_tables.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"

// The programmer's part list: one part a line, its fields separated by white space; a line whose
// first word begins with "#" is a comment. Lines are taken whole, whatever their length, and a line
// that does not read as a part line is passed over by every search.
namespace {

// Field positions of a part line; the ones between are the programmer's and are passed over.
namespace part_field {
constexpr size_t NAME = 0;
constexpr size_t DEVICE = 1;
constexpr size_t PCF_PAIR = 6;    // "device:family_family", either side may be NONE
constexpr size_t JTAG_FLAG = 11;  // 0: the line carries no JTAG identity
constexpr size_t JTAG_ID = 12;
constexpr size_t JTAG_MASK = 13;
}  // namespace part_field

constexpr char COMMENT = '#';
constexpr char PAIR_SEPARATOR = ':';
constexpr const char* NO_PCF = "NONE";

// The order in which the search by device PCF widens, from the device named by the PCF itself to
// any device whose line names that PCF.
enum PCF_PASS : uint32_t { OWN_NAME, BASE_NAMED_AS_PCF, BASE_WITH_PCF, ANY_LINE, PASS_COUNT };

bool valid_device(DEV_DEVICE_ENUM device) {
    return device > DEV_DEVICE_INVALID && device < DEV_DEVICE_MAX;
}

std::string upper(std::string text) {
    stl_toupper(text);
    return text;
}

std::string lower(std::string text) {
    stl_tolower(text);
    return text;
}

// Whether a word has the form of its field: the fields between the name, the PCF pair and the JTAG
// identity are decimal numbers.
bool fits_field(size_t field, const std::string& word) {
    if (field == part_field::NAME || field == part_field::PCF_PAIR || field >= part_field::JTAG_ID) return true;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

// A part line reads field by field as far as its words have their fields' form; a search that needs
// a field beyond that passes the line over, as a line that does not match.
class PART_LINE {
public:
    explicit PART_LINE(std::vector<std::string> words) : m_words(std::move(words)) {
        while (m_readable < m_words.size() && fits_field(m_readable, m_words[m_readable])) ++m_readable;
    }

    bool reads_through(size_t field) const { return field < m_readable; }
    // The line reads as far as its JTAG identity, or its flag when it carries none.
    bool reads_identity() const {
        return reads_through(part_field::JTAG_FLAG) && (!has_jtag() || reads_through(part_field::JTAG_MASK));
    }
    const std::string& name() const { return m_words[part_field::NAME]; }
    const std::string& word(size_t field) const {
        RUROZE_CHECK(reads_through(field), "reads_through(field)");
        return m_words[field];
    }
    uint32_t number(size_t field) const {
        const std::string& text = word(field);
        uint32_t value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    DEV_DEVICE_ENUM device() const { return number(part_field::DEVICE); }
    bool has_jtag() const { return number(part_field::JTAG_FLAG) != 0; }
    // The device side of the PCF pair: the text before ":", or the whole word.
    std::string pair_device() const {
        const std::string& pair = word(part_field::PCF_PAIR);
        return pair.substr(0, pair.find(PAIR_SEPARATOR));
    }

private:
    std::vector<std::string> m_words;
    size_t m_readable = 0;
};

// The part lines of a part list text, in file order.
std::vector<PART_LINE> part_lines(std::string_view text) {
    std::vector<PART_LINE> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::istringstream line{std::string(text.substr(0, end))};
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::vector<std::string> words;
        for (std::string word; line >> word;) words.push_back(std::move(word));
        if (!words.empty() && words.front().front() != COMMENT) lines.emplace_back(std::move(words));
    }
    return lines;
}

// The part list at the host's path; null when it cannot be read.
RUROZE_BUFFER read_part_list(const std::string& path) {
    uint32_t size = 0;
    uint8_t* bytes = PGM_COMMON::read_pgm_parts(path, size);
    return bytes == nullptr ? RUROZE_BUFFER() : RUROZE_BUFFER::adopt(bytes, size);
}

std::vector<PART_LINE> part_lines(const RUROZE_BUFFER& contents) {
    return part_lines({reinterpret_cast<const char*>(contents.data()), contents.size()});
}

std::vector<PART_LINE> host_part_lines(const std::string& path) {
    const RUROZE_BUFFER contents = read_part_list(path);
    RUROZE_CHECKF(!contents.empty(), "Bad %s", path.c_str());
    return part_lines(contents);
}

uint32_t convert_jtag_word(const std::string& text) {
    bool valid = false;
    const uint32_t value = PGM_COMMON::convert_string_to_dword(text, true, &valid, nullptr, false);
    RUROZE_CHECK(valid, "valid");
    return value;
}

void read_jtag(const PART_LINE& line, uint32_t& id, uint32_t& mask) {
    id = convert_jtag_word(line.word(part_field::JTAG_ID));
    mask = convert_jtag_word(line.word(part_field::JTAG_MASK));
}

// Passes 1 and 2: a line's device stands for the PCF through its base device, when it has one.
bool base_device_has_pcf(DEV_DEVICE_ENUM device, const std::string& device_pcf, bool base_named_as_pcf) {
    const DEV_DEVICE_ENUM base_device_enum = DEV_PART_MANAGER::get_base_device_of(device);
    if (!valid_device(base_device_enum)) return true;
    RUROZE_CHECK(device != base_device_enum, "DEV_DEVICE_ENUM(die_type) != base_device_enum");
    const std::string base_device_string = dstr_get_user_string(base_device_enum);
    RUROZE_CHECK(!base_device_string.empty(), "!base_device_string.empty()");
    std::string base_pcf, base_family_pcf;
    PGMDEV_DEVICE_GRAMMAR_MGR::get_dev_pcfs(base_device_string, base_pcf, base_family_pcf);
    return base_pcf == device_pcf && (!base_named_as_pcf || base_device_string == device_pcf);
}

bool line_has_pcf(const PART_LINE& line, const std::string& device_pcf, uint32_t pass) {
    if (gen_stricmp(line.pair_device().c_str(), device_pcf.c_str()) != 0) return false;
    switch (pass) {
        case OWN_NAME: return dstr_get_user_string(line.device()) == device_pcf;
        case BASE_NAMED_AS_PCF:
        case BASE_WITH_PCF: return base_device_has_pcf(line.device(), device_pcf, pass == BASE_NAMED_AS_PCF);
        default: return true;
    }
}

// The first line of the pass that carries a JTAG identity; null when none does.
const PART_LINE* find_device_line(const std::vector<PART_LINE>& lines, DEV_DEVICE_ENUM device,
                                  const std::string& device_pcf, uint32_t pass) {
    for (const auto& line : lines) {
        if (!line.reads_identity()) continue;
        const bool match = device_pcf.empty() ? line.device() == device : line_has_pcf(line, device_pcf, pass);
        if (match && line.has_jtag()) return &line;
    }
    return nullptr;
}

const PART_LINE* find_device_line(const std::vector<PART_LINE>& lines, DEV_DEVICE_ENUM device,
                                  const std::string& device_pcf) {
    // Without a PCF every pass would look for the same device number.
    const uint32_t passes = device_pcf.empty() ? 1 : uint32_t(PASS_COUNT);
    for (uint32_t pass = 0; pass < passes; ++pass)
        if (const auto* line = find_device_line(lines, device, device_pcf, pass)) return line;
    return nullptr;
}

bool cached_device_jtag(DEV_DEVICE_ENUM& device, const std::string& device_pcf, uint32_t& id, uint32_t& mask) {
    if (!device_pcf.empty()) {
        const auto i = M_DEVICE_PCF_JTAG_INFO_MAP.find(device_pcf);
        if (i == M_DEVICE_PCF_JTAG_INFO_MAP.end()) return false;
        device = i->second.jtag_device;
        id = i->second.jtag_id;
        mask = i->second.jtag_mask;
        return true;
    }
    const auto i = M_DEVICE_ENUM_JTAG_INFO_MAP.find(device);
    if (i == M_DEVICE_ENUM_JTAG_INFO_MAP.end()) return false;
    id = i->second.jtag_id;
    mask = i->second.jtag_mask;
    return true;
}

void cache_device_jtag(DEV_DEVICE_ENUM device, const std::string& device_pcf, uint32_t id, uint32_t mask) {
    if (device_pcf.empty()) {
        M_DEVICE_ENUM_JTAG_INFO_MAP[device] = {id, mask};
    } else {
        M_DEVICE_PCF_JTAG_INFO_MAP[device_pcf] = {device, id, mask};
    }
}

// The device a name stands for, be it a device or a part; invalid when it is neither.
DEV_DEVICE_ENUM device_of_name(const std::string& name) {
    if (name.empty()) return DEV_DEVICE_INVALID;
    const DEV_DEVICE_ENUM device = dstr_get_dev_device_enum_by_string(name);
    if (valid_device(device)) return device;
    const DEV_PART_ENUM part = dstr_get_dev_part_enum_by_string(name);
    return part == DEV_PART_INVALID ? DEV_DEVICE_INVALID : DEV_PART_MANAGER::get_device_of(part);
}

// The part's own line, then its package's, then the package's programmer name's.
bool read_part_jtag(const std::string& part_name, uint32_t& id, uint32_t& mask) {
    if (RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(part_name, id, mask)) return true;
    const std::string package = PGMDEV_DEVICE_GRAMMAR_MGR::get_package_name(part_name, false);
    if (package != part_name && RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(package, id, mask)) return true;
    const std::string pgm_name = PGMDEV_DEVICE_GRAMMAR_MGR::get_pgm_name(package, true, false);
    return pgm_name != package && RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(pgm_name, id, mask);
}

}  // namespace

void RUROZE_COMMON_DEV::read_pcf_from_pgm_parts(const std::string& part_name, std::string& device_pcf,
                                                std::string& family_pcf) {
    const std::string path = gen_get_module_path() + "/" + npcf_file::PART_LIST;
    if (!FIO_FILE_SYSTEM::exists(path)) return;
    const RUROZE_BUFFER contents = read_part_list(path);
    if (contents.empty()) return;
    for (const auto& line : part_lines(contents)) {
        if (!PGM_COMMON::compare_string(line.name(), part_name, false) || !line.reads_through(part_field::PCF_PAIR))
            continue;
        const std::string& pair = line.word(part_field::PCF_PAIR);
        const size_t separator = pair.find(PAIR_SEPARATOR);
        if (separator == std::string::npos) {
            if (pair != NO_PCF) device_pcf = pair;
            return;
        }
        const std::string device_side = pair.substr(0, separator);
        const std::string family_side = pair.substr(separator + 1);
        device_pcf = device_side == NO_PCF ? std::string() : device_side;
        if (family_side != NO_PCF) {
            bool removed = false;
            family_pcf = simplify_family_name(family_side, &removed);
            RUROZE_CHECKF(removed, "Family PCF \"%s\" missing keyword \"_family\"", family_side.c_str());
        }
        return;
    }
}

void RUROZE_COMMON_DEV::get_device_pcfs(const std::string& part_name, std::string& device_pcf,
                                        std::string& family_pcf) {
    RUROZE_CHECK(part_name.size() > 0, "part_name.size() > 0");
    const auto unanswered = [&] { return device_pcf.empty() && family_pcf.empty(); };
    PGMDEV_DEVICE_GRAMMAR_MGR::get_pgm_pcfs(part_name, device_pcf, family_pcf);
    if (unanswered()) PGMDEV_DEVICE_GRAMMAR_MGR::get_dev_pcfs(part_name, device_pcf, family_pcf);
    if (unanswered())
        read_pcf_from_pgm_parts(PGMDEV_DEVICE_GRAMMAR_MGR::get_pgm_name(part_name, false, false), device_pcf,
                                family_pcf);
    device_pcf = lower(device_pcf);
    family_pcf = simplify_family_name(family_pcf);
}

bool RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(const std::string& part_name, uint32_t& id, uint32_t& mask) {
    for (const auto& line : host_part_lines(PGM_COMMON::pgm_try_get_pgm_parts(false))) {
        if (!PGM_COMMON::compare_string(line.name(), part_name, false) || !line.reads_identity()) continue;
        if (!line.has_jtag()) return false;
        read_jtag(line, id, mask);
        return true;
    }
    return false;
}

bool RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(DEV_DEVICE_ENUM& device, const std::string& device_pcf, uint32_t& id,
                                                 uint32_t& mask) {
    if (cached_device_jtag(device, device_pcf, id, mask)) return true;
    const std::string path = PGM_COMMON::pgm_try_get_pgm_parts(false);
    if (!FIO_FILE_SYSTEM::exists(path)) return false;
    const auto lines = host_part_lines(path);
    const PART_LINE* line = find_device_line(lines, device, device_pcf);
    if (line == nullptr) return false;
    device = line->device();
    read_jtag(*line, id, mask);
    cache_device_jtag(device, device_pcf, id, mask);
    return true;
}

void RUROZE_COMMON_DEV::get_jtag_info(const std::string& device_name, const std::string& device_pcf, uint32_t& id,
                                      uint32_t& mask, uint32_t& base_id, uint32_t& base_mask) {
    RUROZE_CHECK(!device_pcf.empty(), "!device_pcf.empty()");
    id = mask = base_id = base_mask = 0;
    DEV_DEVICE_ENUM device_enum = device_of_name(device_name);
    if (valid_device(device_enum)) {
        RUROZE_CHECK(read_jtag_from_pgm_parts(device_enum, "", id, mask),
                     "read_jtag_from_pgm_parts(device_enum, \"\", id, mask)");
        DEV_DEVICE_ENUM base_device_enum = DEV_PART_MANAGER::get_base_device_of(device_enum);
        if (!valid_device(base_device_enum)) {
            base_id = id;
            base_mask = mask;
            return;
        }
        RUROZE_CHECK(device_enum != base_device_enum, "device_enum != base_device_enum");
        RUROZE_CHECK(read_jtag_from_pgm_parts(base_device_enum, "", base_id, base_mask),
                     "read_jtag_from_pgm_parts(base_device_enum, \"\", base_id, base_mask)");
        return;
    }
    RUROZE_CHECK(read_jtag_from_pgm_parts(device_enum, device_pcf, id, mask),
                 "read_jtag_from_pgm_parts(device_enum, device_pcf, id, mask)");
    DEV_DEVICE_ENUM base_device_enum = DEV_PART_MANAGER::get_base_device_of(device_enum);
    if (valid_device(base_device_enum))
        RUROZE_CHECK(read_jtag_from_pgm_parts(base_device_enum, "", id, mask),
                     "read_jtag_from_pgm_parts(base_device_enum, \"\", id, mask)");
    base_id = id;
    base_mask = mask;
}

void RUROZE_COMMON_DEV::get_part_jtag_info(const std::string& part_name, const std::string& pcf, uint32_t& id,
                                           uint32_t& mask) {
    RUROZE_CHECKF(!pcf.empty(), "Missing PCF to get_part_jtag_info() for device \"%s\"", part_name.c_str());
    id = mask = 0;
    const std::string& key = part_name.empty() ? pcf : part_name;
    if (const auto i = M_DEVICE_PART_JTAG_INFO_MAP.find(key); i != M_DEVICE_PART_JTAG_INFO_MAP.end()) {
        id = i->second.jtag_id;
        mask = i->second.jtag_mask;
        return;
    }
    const std::string part = upper(part_name);
    if (!read_part_jtag(part, id, mask)) {
        uint32_t base_id = 0, base_mask = 0;
        // Fails when neither the part nor its PCF has an identity.
        get_jtag_info(part, pcf, id, mask, base_id, base_mask);
    }
    M_DEVICE_PART_JTAG_INFO_MAP[key] = {id, mask};
}
