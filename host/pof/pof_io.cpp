#include <algorithm>
#include <cstring>
#include <functional>

#include "host/common/pgm_common_system.h"

#include "host/pof/pof_directory.pb.h"
#include "host/pof/pof_format.h"
#include "host/pof/pof_sectors_impl.h"
#include "host/zrl/zrl_stream.h"

using namespace pof_format;

namespace {

constexpr const char* HEADER_EXTENSION_ERROR = "Invalid header extension POF_IO_FACTORY::read_sof";

class POF_STREAM_TRANSPORT : public POF_ITRANSPORT {
public:
    explicit POF_STREAM_TRANSPORT(ZRL_ZIFSTREAM& input) : m_input(&input) {}
    explicit POF_STREAM_TRANSPORT(ZRL_ZOFSTREAM& output) : m_output(&output) {}
    const std::string& get_path() const override {
        return m_input != nullptr ? m_input->get_path() : m_output->get_path();
    }
    bool read_all(std::string& bytes) override { return m_input != nullptr && m_input->read_all(bytes); }
    bool read_image(std::unique_ptr<char[]>& bytes, size_t& size) override {
        return m_input != nullptr && m_input->read_all(bytes, size);
    }
    bool get_size(uint64_t& size) const override { return m_input != nullptr && m_input->size(size); }
    bool read_at(uint64_t offset, void* bytes, size_t count) const override {
        return m_input != nullptr && m_input->read_at(offset, bytes, count);
    }
    bool write_all(const std::string& bytes) override {
        if (m_output == nullptr || !m_output->is_open()) return false;
        m_output->write(bytes.data(), bytes.size());
        return m_output->close();
    }

private:
    ZRL_ZIFSTREAM* m_input = nullptr;
    ZRL_ZOFSTREAM* m_output = nullptr;
};

class POF_METADATA : public POF_IMETADATA {
public:
    const std::string& get_creator() const override { return m_creator; }
    const std::string& get_device_name() const override { return m_device_name; }
    const std::string& get_icd_device() const override { return m_icd_device; }
    const std::string& get_metadata_text4() const override { return m_text4; }
    const std::string& get_comment() const override { return m_comment; }
    uint32_t get_pofid() const override { return m_pofid; }
    uint32_t get_legacy_prog_mode() const override { return m_prog_mode; }

    std::string m_creator, m_device_name, m_icd_device, m_text4, m_comment;
    uint32_t m_pofid = 0;
    uint32_t m_prog_mode = 0;
};

uint32_t dword_of(std::string_view data) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i) value |= uint32_t(uint8_t(data[i])) << (8 * i);
    return value;
}

std::string dword_bytes(uint32_t value) {
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i) bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The texts and numbers of a design, each under its tag.
struct TEXT_FIELD {
    uint16_t tag;
    std::string POF_SECTORS_IMPL::*member;
};
constexpr TEXT_FIELD TEXT_FIELDS[] = {
    {TAG_CREATOR, &POF_SECTORS_IMPL::creator},
    {TAG_DEVICE, &POF_SECTORS_IMPL::device_name},
    {TAG_COMMENT, &POF_SECTORS_IMPL::comment},
    {TAG_ICD_DEVICE, &POF_SECTORS_IMPL::icd_device},
    {TAG_METADATA_TEXT4, &POF_SECTORS_IMPL::metadata_text4},
    {TAG_DESIGN_HASH, &POF_SECTORS_IMPL::design_hash},
};
struct NUMBER_FIELD {
    uint16_t tag;
    uint32_t POF_SECTORS_IMPL::*member;
};
constexpr NUMBER_FIELD NUMBER_FIELDS[] = {
    {TAG_POFID, &POF_SECTORS_IMPL::pofid},
    {TAG_JTAG_USER, &POF_SECTORS_IMPL::jtag_user_code},
    {TAG_PROG_MODE, &POF_SECTORS_IMPL::legacy_prog_mode},
};

constexpr uint64_t BITS_PER_BYTE = 8;

constexpr const char* DATA_SHORTER = "the sector data is shorter than its directory";
constexpr const char* DATA_LONGER = "the sector data is longer than its directory";

// Why sector data of data_size bytes are not the bytes of sections of total bytes; empty when they are.
const char* misfit(uint64_t total, uint64_t data_size) {
    return total > data_size ? DATA_SHORTER : total < data_size ? DATA_LONGER : "";
}

// The bytes that a directory declares, summed in 64 bits.
uint64_t declared_bytes(const POF_FILE::DIRECTORY& directory) {
    uint64_t total = 0;
    for (const POF_FILE::SECTOR& sector : directory.sectors())
        for (const POF_FILE::SECTION& section : sector.sections()) total += section.num_bytes();
    return total;
}

std::string sector_fault(const POF_FILE::SECTOR& sector, const char* fault) {
    return text("the sector %s at x%u y%u %s", sector.type_name().c_str(), sector.x1(), sector.x0(), fault);
}

// The sector data hold a sector's sections in the order that its directory lists them, and the
// sections are found by type: a list out of ascending order would give each section another's bytes.
// A repeated type is left to the layout, which refuses it.
bool lists_types_in_order(const POF_FILE::SECTOR& sector) {
    const auto& sections = sector.sections();
    for (int i = 1; i < sections.size(); ++i)
        if (sections[i].section() < sections[i - 1].section()) return false;
    return true;
}

// A section holds width0 rows of width1 bits, whole bytes, and nothing else.
const POF_FILE::SECTION* misshapen_section(const POF_FILE::SECTOR& sector) {
    for (const POF_FILE::SECTION& section : sector.sections())
        if (uint64_t(section.width0()) * section.width1() != uint64_t(section.num_bytes()) * BITS_PER_BYTE)
            return &section;
    return nullptr;
}

// A sector holds bytes in every section it has, and has one at least: a directory padded with empty
// ones would cost the layout a record each and give the design nothing.
std::string emptiness(const POF_FILE::SECTOR& sector) {
    if (sector.sections().empty()) return "has no section";
    for (const POF_FILE::SECTION& section : sector.sections())
        if (section.num_bytes() == 0) return text("has a section of type %u without bytes", section.section());
    return "";
}

// Lays the directory out in sectors; returns the reason it is unsound, empty when it is sound.
std::string apply_directory(const POF_FILE::DIRECTORY& directory, POF_SECTORS& sectors) {
    sectors.set_layout_device(directory.device());
    for (const POF_FILE::SECTOR& sector : directory.sectors()) {
        if (!lists_types_in_order(sector)) return sector_fault(sector, "lists its sections out of type order");
        if (const std::string empty = emptiness(sector); !empty.empty()) return sector_fault(sector, empty.c_str());
        if (const POF_FILE::SECTION* section = misshapen_section(sector))
            return sector_fault(sector,
                                text("has a section of type %u whose %u bytes are not its %u rows of %u bits",
                                     section->section(), section->num_bytes(), section->width0(), section->width1())
                                    .c_str());
        std::vector<POF_SECTION_SHAPE> shapes;
        for (const POF_FILE::SECTION& section : sector.sections())
            shapes.push_back(
                {section.section(), section.name(), section.width0(), section.width1(), section.num_bytes()});
        uint32_t index = 0;
        if (!sectors.add_sector(sector.type_name(), sector.x0(), sector.x1(), sector.salto_type(), shapes, &index))
            return sector_fault(sector, "is laid out twice or repeats a section");
        sectors.impl().m_sectors[index]->set_present(sector.present());
    }
    return "";
}

POF_FILE::DIRECTORY directory_of(const POF_ISECTORS& sectors) {
    POF_FILE::DIRECTORY directory;
    const auto* own = dynamic_cast<const POF_SECTORS*>(&sectors);
    if (own != nullptr && !own->get_layout_device().empty())
        directory.set_device(own->get_layout_device());
    else
        directory.set_device(sectors.get_device_name());
    const POF_ITYPE_SECTORS& types = sectors.get_type_sectors();
    for (int32_t i = 0; i < sectors.get_n_sectors(); ++i) {
        const POF_ITYPE_SECTOR_ID& id = types.get_type_sector(uint32_t(i)).get_sector_id();
        POF_FILE::SECTOR& entry = *directory.add_sectors();
        entry.set_type_name(id.get_type_name());
        entry.set_x0(id.get_x0());
        entry.set_x1(id.get_x1());
        entry.set_salto_type(id.get_salto_type());
        entry.set_present(sectors.get_sector(uint32_t(i)).is_present());
        for (const auto& [type, section] : sectors.get_sector(uint32_t(i)).get_sections()) {
            const POF_ITYPE_SECTION& shape = section->get_type_section();
            POF_FILE::SECTION& out = *entry.add_sections();
            out.set_section(type);
            out.set_name(shape.get_name());
            out.set_width0(shape.get_width0());
            out.set_width1(shape.get_width1());
            out.set_num_bytes(shape.get_num_bytes());
        }
    }
    return directory;
}

// Gives count bytes of a design's sector data from offset; false when they cannot be read.
using SECTOR_DATA_READ = std::function<bool(uint64_t offset, unsigned char* into, size_t count)>;

std::vector<const POF_SECTION_REC*> all_sections(const POF_SECTORS& sectors) {
    std::vector<const POF_SECTION_REC*> sections;
    for (const auto& sector : sectors.impl().m_sectors)
        for (const auto& section : sector->sections()) sections.push_back(section.get());
    return sections;
}

// Fills the sections, laid out without zeroing, from sector data of data_size bytes, which must be
// exactly their bytes, in runs of sections on the host's threads. When the data do not fit, or cannot
// be read (readable turns false), every section is zeroed, so that no unwritten byte is ever read.
// Returns the reason the data do not fit.
std::string fill_sections(uint64_t data_size, const SECTOR_DATA_READ& read, POF_SECTORS& sectors, bool& readable) {
    const std::vector<const POF_SECTION_REC*> sections = all_sections(sectors);
    uint64_t total = 0;
    for (const POF_SECTION_REC* section : sections) total += section->size();
    const char* why = misfit(total, data_size);
    readable = true;
    if (*why == '\0') {
        const std::vector<POF_SECTION_RUN> runs = pof_section_runs(sections);
        std::vector<uint64_t> starts;  // of each run in the data
        std::vector<char> read_whole(runs.size(), 1);
        for (uint64_t at = 0; const POF_SECTION_RUN& run : runs) starts.push_back(at), at += run.length;
        PGM_COMMON::run_jobs(runs.size(), [&](size_t run) {
            uint64_t offset = starts[run];
            for (size_t i = runs[run].first; i < runs[run].end && read_whole[run] != 0; ++i) {
                read_whole[run] = char(read(offset, sections[i]->get_data(), sections[i]->size()));
                offset += sections[i]->size();
            }
        });
        readable = std::all_of(read_whole.begin(), read_whole.end(), [](char whole) { return whole != 0; });
    }
    if (*why != '\0' || !readable)
        for (const POF_SECTION_REC* section : sections) std::memset(section->get_data(), 0, section->size());
    return why;
}

bool is_known_vsection_type(uint32_t type) {
    return type <= POF_IVSECTION::T_BOOTLOADER;
}

// Reads the packets but the sector data into sectors, and finds that; returns the reason the design
// is unsound. data_size is the size of the first sector data packet, 0 without one: a directory that
// does not declare exactly its bytes is refused before any section is laid out, so that the sections
// never take more memory than the file holds.
std::string read_packet_fields(const CONTAINER& container, uint64_t data_size, POF_SECTORS& sectors,
                               const std::string_view*& data) {
    POF_SECTORS_IMPL& impl = sectors.impl();
    bool have_directory = false;
    for (const PACKET& packet : container.packets) {
        bool taken = false;
        for (const TEXT_FIELD& field : TEXT_FIELDS)
            if (packet.tag == field.tag) impl.*field.member = packet.data, taken = true;
        for (const NUMBER_FIELD& field : NUMBER_FIELDS) {
            if (packet.tag != field.tag) continue;
            if (packet.data.size() != 4) return text("the number under tag %u is not 4 bytes", packet.tag);
            impl.*field.member = dword_of(packet.data);
            taken = true;
        }
        if (taken) continue;
        switch (packet.tag) {
            case TAG_DIRECTORY: {
                POF_FILE::DIRECTORY directory;
                if (have_directory) return "it holds two sector directories";
                if (!directory.ParseFromArray(packet.data.data(), int(packet.data.size())))
                    return "its sector directory cannot be read";
                if (const char* why = misfit(declared_bytes(directory), data_size); *why != '\0') return why;
                impl.m_sections_filled_next = true;
                std::string why = apply_directory(directory, sectors);
                impl.m_sections_filled_next = false;
                if (!why.empty()) return why;
                have_directory = true;
                break;
            }
            case TAG_SECTOR_DATA:
                if (data != nullptr) return "it holds two sector data packets";
                data = &packet.data;
                break;
            case TAG_VSECTION: {
                POF_FILE::VSECTION vsection;
                if (!vsection.ParseFromArray(packet.data.data(), int(packet.data.size())) || !vsection.has_name() ||
                    !is_known_vsection_type(vsection.type()))
                    return "a vsection cannot be read";
                impl.m_vsections.entries().push_back(std::make_unique<POF_VSECTION_REC>(
                    vsection.name(), POF_IVSECTION::TYPE(vsection.type()), POF_IVSECTION::SUBTYPE(vsection.subtype()),
                    vsection.data(), uint16_t(vsection.tag())));
                break;
            }
            case TAG_BOOTLOADER:
                impl.m_vsections.entries().push_back(
                    std::make_unique<POF_VSECTION_REC>(BOOTLOADER_VSECTION, POF_IVSECTION::T_BOOTLOADER,
                                                       POF_IVSECTION::NONE, std::string(packet.data), TAG_BOOTLOADER));
                break;
            case TAG_EMBEDDED_VERSION:
            case TAG_EMBEDDED_BITSTREAM: break;
            default: impl.m_foreign_packets.emplace_back(packet.tag, std::string(packet.data));
        }
    }
    if (!have_directory) return "it has no sector directory";
    if (!impl.design_hash.empty() && impl.design_hash.size() != 16 && impl.design_hash.size() != 32)
        return "its design hash is neither 16 nor 32 bytes";
    return "";
}

// Reads the packets into sectors; returns the reason the design is unsound. The sections are written
// whatever else is wrong.
std::string read_packets(const CONTAINER& container, POF_SECTORS& sectors) {
    const auto first_data = std::find_if(container.packets.begin(), container.packets.end(),
                                         [](const PACKET& packet) { return packet.tag == TAG_SECTOR_DATA; });
    const std::string_view* data = nullptr;
    const std::string why = read_packet_fields(
        container, first_data != container.packets.end() ? first_data->data.size() : 0, sectors, data);
    const std::string_view bytes = why.empty() && data != nullptr ? *data : std::string_view();
    bool readable = true;
    const std::string filled = fill_sections(
        bytes.size(),
        [bytes](uint64_t offset, unsigned char* into, size_t count) {
            std::memcpy(into, bytes.data() + offset, count);
            return true;
        },
        sectors, readable);
    return why.empty() ? filled : why;
}

std::string section_bytes(const POF_ISECTORS& sectors) {
    std::string bytes;
    for (int32_t i = 0; i < sectors.get_n_sectors(); ++i)
        for (const auto& [type, section] : sectors.get_sector(uint32_t(i)).get_sections())
            bytes.append(reinterpret_cast<const char*>(section->get_data()),
                         section->get_type_section().get_num_bytes());
    return bytes;
}

void add_packet(CONTAINER& container, uint16_t tag, std::string data) {
    container.add(tag, std::move(data));
}

CONTAINER container_of(const std::string& path, const POF_ISECTORS& sectors) {
    CONTAINER container;
    container.type = type_for_path(path);
    add_packet(container, TAG_CREATOR, sectors.get_creator());
    add_packet(container, TAG_DEVICE, sectors.get_device_name());
    add_packet(container, TAG_COMMENT, sectors.get_comment());
    add_packet(container, TAG_ICD_DEVICE, sectors.get_icd_device());
    add_packet(container, TAG_METADATA_TEXT4, sectors.get_metadata_text4());
    add_packet(container, TAG_POFID, dword_bytes(sectors.get_pofid()));
    add_packet(container, TAG_JTAG_USER, dword_bytes(sectors.get_jtag_user_code()));
    add_packet(container, TAG_PROG_MODE, dword_bytes(sectors.get_legacy_prog_mode()));
    add_packet(container, TAG_DESIGN_HASH, sectors.get_design_hash());
    add_packet(container, TAG_DIRECTORY, directory_of(sectors).SerializeAsString());
    add_packet(container, TAG_SECTOR_DATA, section_bytes(sectors));
    const POF_IVSECTIONS& vsections = sectors.get_vsections();
    for (uint32_t i = 0; i < vsections.get_n_vsections(); ++i) {
        const POF_IVSECTION& entry = vsections.get_vsection(i);
        if (entry.get_name() == BOOTLOADER_VSECTION) {
            add_packet(container, TAG_BOOTLOADER, entry.get_data());
            continue;
        }
        POF_FILE::VSECTION vsection;
        vsection.set_name(entry.get_name());
        vsection.set_type(entry.get_type());
        vsection.set_subtype(entry.get_subtype());
        vsection.set_tag(entry.get_tag());
        vsection.set_data(entry.get_data());
        add_packet(container, TAG_VSECTION, vsection.SerializeAsString());
    }
    if (const auto* own = dynamic_cast<const POF_SECTORS*>(&sectors))
        for (const auto& [tag, data] : own->impl().m_foreign_packets) add_packet(container, tag, data);
    return container;
}

// Reads and checks the container of a transport.
std::string load(POF_ITRANSPORT* transport, CONTAINER& container) {
    if (transport == nullptr) return "No design file to read";
    std::unique_ptr<char[]> image;
    size_t size = 0;
    if (!transport->read_image(image, size)) return text("File %s cannot be read", transport->get_path().c_str());
    return parse_container(transport->get_path(), std::move(image), size, container);
}

// The design's bytes around its sector data, which stay in the file: everything before them, and after.
struct AROUND_SECTOR_DATA {
    const PACKET_PLACE* data = nullptr;  // the first sector data packet, if any
    std::string_view before, after;
};

// Reads every packet but the first sector data packet into the container.
bool read_around_sector_data(const POF_ITRANSPORT& file, uint64_t size, const OUTLINE& outline, CONTAINER& container,
                             AROUND_SECTOR_DATA& around) {
    for (const PACKET_PLACE& place : outline.packets)
        if (place.tag == TAG_SECTOR_DATA) {
            around.data = &place;
            break;
        }
    const uint64_t gap_at = around.data != nullptr ? around.data->data_at : size;
    const uint64_t gap_end = around.data != nullptr ? gap_at + around.data->size : size;
    std::string& before = container.owned.emplace_back(size_t(gap_at), '\0');
    std::string& after = container.owned.emplace_back(size_t(size - gap_end), '\0');
    if (!file.read_at(0, before.data(), before.size()) || !file.read_at(gap_end, after.data(), after.size()))
        return false;
    around.before = before;
    around.after = after;
    container.type = outline.type;
    container.version = outline.version;
    for (const PACKET_PLACE& place : outline.packets) {
        std::string_view data;
        if (&place != around.data)
            data = place.data_at < gap_at ? around.before.substr(place.data_at, place.size)
                                          : around.after.substr(place.data_at - gap_end, place.size);
        container.packets.push_back({place.tag, data});
    }
    return true;
}

// Reads a design whose sector data go from the file straight into its sections, so that a large design
// is read once and held once; the checks and their order are those of a read of the whole image.
std::string read_design_in_place(const POF_ITRANSPORT& file, uint64_t size, POF_SECTORS& sectors) {
    const std::string& path = file.get_path();
    std::string unreadable = text("File %s cannot be read", path.c_str());
    OUTLINE outline;
    const CONTAINER_READ read = [&file](uint64_t offset, size_t count, char* into) {
        return file.read_at(offset, into, count);
    };
    if (std::string why = outline_container(path, size, read, outline); !why.empty()) return why;
    CONTAINER container;
    AROUND_SECTOR_DATA around;
    if (!read_around_sector_data(file, size, outline, container, around)) return unreadable;

    const std::string_view* found = nullptr;
    const std::string why =
        read_packet_fields(container, around.data != nullptr ? around.data->size : 0, sectors, found);
    const uint64_t data_at = around.data != nullptr ? around.data->data_at : 0;
    bool readable = true;
    const std::string filled = fill_sections(
        why.empty() && around.data != nullptr ? around.data->size : 0,
        [&file, data_at](uint64_t offset, unsigned char* into, size_t count) {
            return file.read_at(data_at + offset, into, count);
        },
        sectors, readable);
    // The CRC covers the sector data where the sections hold them, and where they do not, the bytes
    // still in the file.
    std::vector<std::string_view> pieces = {around.before};
    std::unique_ptr<char[]> gap;
    if (around.data == nullptr) {
        pieces = {around.before.substr(0, around.before.size() - 2)};
    } else if (why.empty() && filled.empty() && readable) {
        for (const POF_SECTION_REC* section : all_sections(sectors))
            pieces.emplace_back(reinterpret_cast<const char*>(section->get_data()), section->size());
    } else {
        gap.reset(new char[around.data->size]);
        if (!file.read_at(data_at, gap.get(), around.data->size)) readable = false;
        pieces.emplace_back(gap.get(), around.data->size);
    }
    if (around.data != nullptr) pieces.push_back(around.after.substr(0, around.after.size() - 2));
    std::string damage = !readable                           ? unreadable
                         : !crc_matches(pieces, outline.crc) ? corrupted(path, "its CRC does not match")
                                                             : outline.late_damage;
    if (!damage.empty()) {
        // As a design that cannot be read at all: nothing of it is kept.
        sectors.impl() = POF_SECTORS_IMPL();
        return damage;
    }
    const std::string& verdict = why.empty() ? filled : why;
    return verdict.empty() ? verdict : corrupted(path, verdict);
}

// Reads a design into sectors; returns the reason it cannot be read, empty on success. listener,
// when given, hears of every packet of a sound container.
std::string read_design(POF_ITRANSPORT* transport, POF_SECTORS& sectors, POF_IPARSE_LISTENER* listener = nullptr) {
    if (uint64_t size = 0; listener == nullptr && transport != nullptr && transport->get_size(size))
        return read_design_in_place(*transport, size, sectors);
    CONTAINER container;
    if (std::string error = load(transport, container); !error.empty()) return error;
    if (listener != nullptr)
        for (const PACKET& packet : container.packets) listener->on_packet(packet.tag, uint32_t(packet.data.size()));
    const std::string why = read_packets(container, sectors);
    return why.empty() ? why : corrupted(transport->get_path(), why);
}

}  // namespace

POF_ITRANSPORT* POF_TRANSPORT_FACTORY::create_transport(ZRL_ZIFSTREAM& stream) const {
    return new POF_STREAM_TRANSPORT(stream);
}
POF_ITRANSPORT* POF_TRANSPORT_FACTORY::create_transport(ZRL_ZOFSTREAM& stream) const {
    return new POF_STREAM_TRANSPORT(stream);
}

POF_ISECTORS* POF_IO_FACTORY::create_sectors(int /*flags*/) const {
    return new POF_SECTORS();
}
POF_IMETADATA* POF_IO_FACTORY::create_metadata() const {
    return new POF_METADATA();
}

bool POF_IO_FACTORY::read_sof(POF_ITRANSPORT* transport, POF_ISECTORS* sectors, int /*flags*/) {
    auto* own = dynamic_cast<POF_SECTORS*>(sectors);
    if (own == nullptr || own->get_n_sectors() != 0) {
        m_error = "read_sof needs an empty sector set of this library";
        return false;
    }
    m_error = read_design(transport, *own);
    // A design without its texts is whole; its metadata come from read_metadata.
    if (m_error.empty() && own->get_device_name().empty()) m_error = HEADER_EXTENSION_ERROR;
    return m_error.empty();
}

bool POF_IO_FACTORY::read_metadata(POF_ITRANSPORT* transport, POF_IMETADATA* metadata) {
    auto* out = dynamic_cast<POF_METADATA*>(metadata);
    if (out == nullptr) {
        m_error = "read_metadata needs a metadata object of this library";
        return false;
    }
    POF_SECTORS sectors;
    m_error = read_design(transport, sectors);
    if (!m_error.empty()) return false;
    out->m_creator = sectors.get_creator();
    out->m_device_name = sectors.get_device_name().empty() ? sectors.get_layout_device() : sectors.get_device_name();
    out->m_icd_device = sectors.get_icd_device();
    out->m_text4 = sectors.get_metadata_text4();
    out->m_comment = sectors.get_comment();
    out->m_pofid = sectors.get_pofid();
    out->m_prog_mode = sectors.get_legacy_prog_mode();
    return true;
}

bool POF_IO_FACTORY::write_sof(POF_ITRANSPORT* transport, POF_ISECTORS* sectors, int /*flags*/, int /*options*/,
                               uint32_t /*mask*/) {
    m_error.clear();
    if (transport == nullptr || sectors == nullptr)
        m_error = "write_sof needs a transport and a sector set";
    else if (!transport->write_all(build_container(container_of(transport->get_path(), *sectors))))
        m_error = text("Fail to open file %s to write", transport->get_path().c_str());
    return m_error.empty();
}

POF_TEMPLATE* POF_IO_FACTORY::parse_template(const std::string& bytes, bool check) {
    POF_FILE::DIRECTORY directory;
    m_error.clear();
    if (!directory.ParseFromString(bytes))
        m_error = "The template cannot be read";
    else if (check) {
        POF_SECTORS trial;
        m_error = apply_directory(directory, trial);
        if (m_error.empty() && trial.get_n_sectors() == 0) m_error = "The template has no sectors";
    }
    return m_error.empty() ? new POF_TEMPLATE(bytes) : nullptr;
}

POF_ISECTORS* POF_IO_FACTORY::create_sectors_from_template(const POF_TEMPLATE& layout) {
    POF_FILE::DIRECTORY directory;
    auto sectors = std::make_unique<POF_SECTORS>();
    m_error = directory.ParseFromString(layout.get_directory()) ? apply_directory(directory, *sectors)
                                                                : "The template cannot be read";
    return m_error.empty() ? sectors.release() : nullptr;
}

std::string POF_IO_FACTORY::make_template(const POF_ISECTORS& sectors) {
    return directory_of(sectors).SerializeAsString();
}

void POF_PARSE_LISTENER::on_packet(uint16_t tag, uint32_t size) {
    m_report << "packet " << tag << " (" << size << " bytes)\n";
}

void POF_PARSE_LISTENER::on_error(const std::string& message) {
    m_report << message << '\n';
    if (m_text.empty()) m_text = message;
}

POF_PARSE_LISTENER* POF_PARSER_FACTORY::create_listener(std::ostream& report, int /*flags*/) const {
    return new POF_PARSE_LISTENER(report);
}

bool POF_PARSER_FACTORY::parse(POF_ITRANSPORT* transport, POF_IPARSE_LISTENER* listener, int /*flags*/) const {
    POF_SECTORS sectors;
    const std::string error = read_design(transport, sectors, listener);
    if (!error.empty()) listener->on_error(error);
    return error.empty();
}

POF_TRANSPORT_FACTORY* pof_get_transport_factory() {
    static POF_TRANSPORT_FACTORY factory;
    return &factory;
}

// Each thread has its own, since the factory keeps the last read's error.
POF_IO_FACTORY* pof_get_io_factory() {
    thread_local POF_IO_FACTORY factory;
    return &factory;
}

POF_PARSER_FACTORY* pof_get_parser_factory() {
    static POF_PARSER_FACTORY factory;
    return &factory;
}
