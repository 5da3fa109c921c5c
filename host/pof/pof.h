#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/host_export.h"

class ZRL_ZIFSTREAM;
class ZRL_ZOFSTREAM;

// The object-file library: compiled designs (SOF, PMSF, DMSF) as sector sets with virtual operations.
// A sector has a position (x0 is its row, x1 its column), a CNT type name and a tile type; its sections
// are keyed by section type and carry a data name, a shape (width0 rows of width1 bits) and bytes.
// Callers delete sector sets, metadata and transports (transport before stream); the library owns
// everything reached from a sector set.

class HOST_EXPORT POF_ISWIZZLE {
public:
    virtual ~POF_ISWIZZLE() = default;
    // Reorders the data of every section in place; unswizzle restores the stored order.
    virtual void swizzle() = 0;
    virtual void unswizzle() = 0;
};

class HOST_EXPORT POF_IHASH {
public:
    virtual ~POF_IHASH() = default;
    // CRC-32 over the bytes of the present sectors' sections, in sector and section order.
    virtual uint32_t get_crc() const = 0;
};

class HOST_EXPORT POF_ITYPE_SECTION {
public:
    virtual ~POF_ITYPE_SECTION() = default;
    virtual uint32_t get_section() const = 0;
    virtual const std::string& get_name() const = 0;
    virtual uint32_t get_num_bytes() const;
    virtual uint32_t get_width0() const;  // rows
    virtual uint32_t get_width1() const;  // bits per row
};

class HOST_EXPORT POF_ISECTION {
public:
    virtual ~POF_ISECTION() = default;
    virtual const POF_ITYPE_SECTION& get_type_section() const = 0;
    // Writable in place; get_num_bytes of the type section long.
    virtual unsigned char* get_data() const;
    // Hands the bytes over, to be freed with delete[], for a reader that has no more use of the section,
    // which is left without them; null where the section cannot let go of them.
    virtual unsigned char* release_data() { return nullptr; }
};

class HOST_EXPORT POF_ITYPE_SECTOR_ID {
public:
    // Sector kinds of the marking operations, each the CNT type name in lower case.
    enum SECTOR_TYPE : uint32_t { CORE = 0, HSSI = 1, IO = 2, AIB = 3, UIB = 4, DIB = 10, MAX_TYPE = 11 };
    virtual ~POF_ITYPE_SECTOR_ID() = default;
    virtual uint32_t get_x0() const;  // row (y)
    virtual uint32_t get_x1() const;  // column (x)
    virtual std::string get_salto_type() const;
    virtual const std::string& get_type_name() const = 0;
};

class HOST_EXPORT POF_ITYPE_SECTOR {
public:
    virtual ~POF_ITYPE_SECTOR() = default;
    virtual const POF_ITYPE_SECTOR_ID& get_sector_id() const = 0;
    // One section type per section of the sector.
    virtual const std::vector<uint32_t>& get_section_set() const = 0;
};

class HOST_EXPORT POF_ITYPE_SECTORS {
public:
    virtual ~POF_ITYPE_SECTORS() = default;
    virtual int32_t get_n_sectors() const;
    virtual const POF_ITYPE_SECTOR& get_type_sector(uint32_t index) const = 0;
};

class HOST_EXPORT POF_ISECTOR {
public:
    using SECTIONS = std::map<uint32_t, POF_ISECTION*>;
    virtual ~POF_ISECTOR() = default;
    // Null when the sector has no section of that type.
    virtual POF_ISECTION* get_section_of_type(uint32_t type) const = 0;
    // Keyed by section type, ascending.
    virtual const SECTIONS& get_sections() const = 0;
    virtual bool is_present() const;
};

class HOST_EXPORT POF_IVSECTION {
public:
    enum TYPE : uint32_t { T_FIRMWARE = 0, T_OPTIONS = 1, T_DATA = 2, T_BOOTLOADER = 3 };
    enum SUBTYPE : uint32_t {
        NONE = 0,
        FIRMWARE_CODE = 0,
        FIRMWARE_DATA = 1,
        PARAMETER_TABLE = 2,
        OPTIONS_GENERIC = 10,
        OPTIONS_PARTIAL_RECONFIG = 11,
    };
    virtual ~POF_IVSECTION() = default;
    virtual const std::string& get_name() const = 0;
    virtual TYPE get_type() const = 0;
    virtual SUBTYPE get_subtype() const = 0;
    virtual const std::string& get_data() const = 0;
    virtual uint16_t get_tag() const = 0;
};

class HOST_EXPORT POF_IVSECTIONS {
public:
    virtual ~POF_IVSECTIONS() = default;
    virtual uint32_t get_n_vsections() const = 0;
    virtual const POF_IVSECTION& get_vsection(uint32_t index) const = 0;
};

// The texts and numbers of a design.
class HOST_EXPORT POF_IMETADATA {
public:
    virtual ~POF_IMETADATA() = default;
    virtual const std::string& get_creator() const = 0;
    virtual const std::string& get_device_name() const = 0;
    virtual const std::string& get_icd_device() const = 0;
    virtual const std::string& get_metadata_text4() const = 0;
    virtual const std::string& get_comment() const = 0;
    virtual uint32_t get_pofid() const = 0;
    virtual uint32_t get_legacy_prog_mode() const = 0;
};

class HOST_EXPORT POF_ISECTORS : public POF_IMETADATA {
public:
    virtual void set_creator(const std::string& text) = 0;
    virtual void set_device_name(const std::string& text) = 0;
    virtual void set_icd_device(const std::string& text) = 0;
    virtual void set_comment(const std::string& text) = 0;

    virtual uint32_t get_jtag_user_code() const = 0;
    // Empty, or 16 or 32 bytes.
    virtual const std::string& get_design_hash() const = 0;

    virtual int32_t get_n_sectors() const;
    virtual const POF_ITYPE_SECTORS& get_type_sectors() const = 0;
    virtual const POF_ISECTOR& get_sector(uint32_t index) const = 0;
    virtual POF_ISWIZZLE* get_swizzle() const;
    virtual POF_IHASH* get_hash() const;

    // The section of the sector at (x1, x0) of that CNT type whose data name is data_name; found in
    // constant time. Null when there is none.
    virtual POF_ISECTION* find_section(const std::string& type_name, const std::string& data_name, uint32_t x1,
                                       uint32_t x0) const = 0;

    // Presence of the sector of that kind at (x0, x1); false when there is none. The defaults do
    // nothing and answer true.
    virtual bool mark_present_sector(POF_ITYPE_SECTOR_ID::SECTOR_TYPE type, uint32_t x0, uint32_t x1,
                                     const std::string& salto_type);
    virtual bool mark_unused_location(POF_ITYPE_SECTOR_ID::SECTOR_TYPE type, uint32_t x0, uint32_t x1);

    virtual const POF_IVSECTIONS& get_vsections() const = 0;
    virtual void clear_vsections() = 0;
    // Copies the entries and their data.
    virtual void add_vsections(const POF_IVSECTIONS& vsections) = 0;
};

// Base-class defaults of the interfaces, under the names that callers rely on.
namespace POF_BASES {
using SECTORS = POF_ISECTORS;
using TSECTORS = POF_ITYPE_SECTORS;
using SECTOR = POF_ISECTOR;
using SECTION = POF_ISECTION;
using TSECTION = POF_ITYPE_SECTION;
using TSECTOR_ID = POF_ITYPE_SECTOR_ID;
}  // namespace POF_BASES

// A vsection record that refers to its payload, and an ordered list of them.
class HOST_EXPORT POF_VSECTION : public POF_IVSECTION {
public:
    POF_VSECTION(std::string name, TYPE type, SUBTYPE subtype, const std::string& data, uint16_t tag = 0xFFFF)
        : m_name(std::move(name)), m_type(type), m_subtype(subtype), m_data(&data), m_tag(tag) {}
    const std::string& get_name() const override { return m_name; }
    TYPE get_type() const override { return m_type; }
    SUBTYPE get_subtype() const override { return m_subtype; }
    const std::string& get_data() const override { return *m_data; }
    uint16_t get_tag() const override { return m_tag; }

private:
    std::string m_name;
    TYPE m_type;
    SUBTYPE m_subtype;
    const std::string* m_data;
    uint16_t m_tag;
};

class HOST_EXPORT POF_VSECTIONS : public POF_IVSECTIONS {
public:
    POF_VSECTIONS() = default;
    // Entries in order; the payloads stay the source's.
    explicit POF_VSECTIONS(const POF_IVSECTIONS& source);
    uint32_t get_n_vsections() const override { return uint32_t(m_entries.size()); }
    // Refuses an index past the end with std::out_of_range.
    const POF_IVSECTION& get_vsection(uint32_t index) const override { return m_entries.at(index); }
    void add(POF_VSECTION entry) { m_entries.push_back(std::move(entry)); }

private:
    std::vector<POF_VSECTION> m_entries;
};

// One section to be laid out by POF_SECTORS::add_section.
struct POF_SECTION_SHAPE {
    uint32_t section = 0;
    std::string name;
    uint32_t width0 = 0;
    uint32_t width1 = 0;
    uint32_t num_bytes = 0;
};

class POF_SECTORS_IMPL;

// The library's sector set: what a read fills and a write stores. Besides the interface it can be
// laid out by hand, for templates and designs built from scratch.
class HOST_EXPORT POF_SECTORS : public POF_ISECTORS {
public:
    POF_SECTORS();
    ~POF_SECTORS() override;
    POF_SECTORS(const POF_SECTORS&) = delete;
    POF_SECTORS& operator=(const POF_SECTORS&) = delete;

    const std::string& get_creator() const override;
    const std::string& get_device_name() const override;
    const std::string& get_icd_device() const override;
    const std::string& get_metadata_text4() const override;
    const std::string& get_comment() const override;
    uint32_t get_pofid() const override;
    uint32_t get_legacy_prog_mode() const override;
    void set_creator(const std::string& text) override;
    void set_device_name(const std::string& text) override;
    void set_icd_device(const std::string& text) override;
    void set_comment(const std::string& text) override;
    uint32_t get_jtag_user_code() const override;
    const std::string& get_design_hash() const override;
    int32_t get_n_sectors() const override;
    const POF_ITYPE_SECTORS& get_type_sectors() const override;
    const POF_ISECTOR& get_sector(uint32_t index) const override;
    POF_ISWIZZLE* get_swizzle() const override;
    POF_IHASH* get_hash() const override;
    POF_ISECTION* find_section(const std::string& type_name, const std::string& data_name, uint32_t x1,
                               uint32_t x0) const override;
    bool mark_present_sector(POF_ITYPE_SECTOR_ID::SECTOR_TYPE type, uint32_t x0, uint32_t x1,
                             const std::string& salto_type) override;
    bool mark_unused_location(POF_ITYPE_SECTOR_ID::SECTOR_TYPE type, uint32_t x0, uint32_t x1) override;
    const POF_IVSECTIONS& get_vsections() const override;
    void clear_vsections() override;
    void add_vsections(const POF_IVSECTIONS& vsections) override;

    void set_metadata_text4(const std::string& text);
    void set_pofid(uint32_t value);
    void set_legacy_prog_mode(uint32_t value);
    void set_jtag_user_code(uint32_t value);
    // Empty, 16 or 32 bytes; false for any other length.
    bool set_design_hash(const std::string& hash);
    // The layout's own device, which a design without its texts falls back on.
    void set_layout_device(const std::string& device);
    const std::string& get_layout_device() const;
    // Appends a present sector with zeroed sections (ascending types, each type once); returns its
    // index. False from add_sector when the position already holds a sector of that type name.
    bool add_sector(const std::string& type_name, uint32_t x0, uint32_t x1, const std::string& salto_type,
                    const std::vector<POF_SECTION_SHAPE>& sections, uint32_t* index = nullptr);

    POF_SECTORS_IMPL& impl() const { return *m_impl; }

private:
    std::unique_ptr<POF_SECTORS_IMPL> m_impl;
};

// Wraps an opened stream.
class HOST_EXPORT POF_ITRANSPORT {
public:
    virtual ~POF_ITRANSPORT() = default;
    virtual const std::string& get_path() const = 0;
    // False when there is no input stream or it cannot be read.
    virtual bool read_all(std::string& bytes) = 0;
    // The same into a new buffer that the read fills without zeroing it first (a design is large).
    virtual bool read_image(std::unique_ptr<char[]>& bytes, size_t& size) {
        std::string text;
        if (!read_all(text)) return false;
        bytes.reset(new char[text.size()]);
        std::copy(text.begin(), text.end(), bytes.get());
        size = text.size();
        return true;
    }
    // False when there is no output stream or a write fails; the stream is closed afterwards.
    virtual bool write_all(const std::string& bytes) = 0;
    // The size of an input file that can be read at any offset, and such reads, which several threads
    // may make at once; false where the stream cannot be read so.
    virtual bool get_size(uint64_t& /*size*/) const { return false; }
    virtual bool read_at(uint64_t /*offset*/, void* /*bytes*/, size_t /*count*/) const { return false; }
};

class HOST_EXPORT POF_TRANSPORT_FACTORY {
public:
    POF_ITRANSPORT* create_transport(ZRL_ZIFSTREAM& stream) const;
    POF_ITRANSPORT* create_transport(ZRL_ZOFSTREAM& stream) const;
};

// A sector layout without data, for designs made from it.
class HOST_EXPORT POF_TEMPLATE {
public:
    explicit POF_TEMPLATE(std::string directory) : m_directory(std::move(directory)) {}
    const std::string& get_directory() const { return m_directory; }

private:
    std::string m_directory;
};

class HOST_EXPORT POF_IO_FACTORY {
public:
    POF_ISECTORS* create_sectors(int flags) const;
    POF_IMETADATA* create_metadata() const;
    // Each read returns success and keeps its error text for get_error_message, empty on success.
    bool read_sof(POF_ITRANSPORT* transport, POF_ISECTORS* sectors, int flags);
    bool read_metadata(POF_ITRANSPORT* transport, POF_IMETADATA* metadata);
    // Writes the design; the type text follows the output path's extension. Packets of an embedded
    // bitstream and its version are dropped, since they no longer match the sectors.
    bool write_sof(POF_ITRANSPORT* transport, POF_ISECTORS* sectors, int flags, int options, uint32_t mask);
    const std::string& get_error_message() const { return m_error; }

    // Templates: the sector directory alone. check tests that the layout is sound.
    POF_TEMPLATE* parse_template(const std::string& bytes, bool check);
    POF_ISECTORS* create_sectors_from_template(const POF_TEMPLATE& layout);
    // The file form of a template made from a sector set's layout.
    static std::string make_template(const POF_ISECTORS& sectors);

private:
    std::string m_error;
};

class HOST_EXPORT POF_IPARSE_LISTENER {
public:
    virtual ~POF_IPARSE_LISTENER() = default;
    virtual void on_packet(uint16_t tag, uint32_t size) = 0;
    virtual void on_error(const std::string& text) = 0;
};

// Writes a line per packet to its report and keeps the verdict: empty for a sound file, else the
// reason it is not.
class HOST_EXPORT POF_PARSE_LISTENER : public POF_IPARSE_LISTENER {
public:
    explicit POF_PARSE_LISTENER(std::ostream& report) : m_report(report) {}
    void on_packet(uint16_t tag, uint32_t size) override;
    void on_error(const std::string& text) override;
    const std::string& get_text() const { return m_text; }

private:
    std::ostream& m_report;
    std::string m_text;
};

class HOST_EXPORT POF_PARSER_FACTORY {
public:
    POF_PARSE_LISTENER* create_listener(std::ostream& report, int flags) const;
    // Parses the whole design, sectors included; false when it is damaged.
    bool parse(POF_ITRANSPORT* transport, POF_IPARSE_LISTENER* listener, int flags) const;
};

HOST_EXPORT POF_TRANSPORT_FACTORY* pof_get_transport_factory();
HOST_EXPORT POF_IO_FACTORY* pof_get_io_factory();
HOST_EXPORT POF_PARSER_FACTORY* pof_get_parser_factory();
