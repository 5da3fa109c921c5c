#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/pof/pof.h"

// The records behind POF_SECTORS. Sections own their bytes; the sector set owns its sectors.

class POF_TYPE_SECTION_REC : public POF_ITYPE_SECTION {
public:
    explicit POF_TYPE_SECTION_REC(POF_SECTION_SHAPE shape) : m_shape(std::move(shape)) {}
    uint32_t get_section() const override { return m_shape.section; }
    const std::string& get_name() const override { return m_shape.name; }
    uint32_t get_num_bytes() const override { return m_shape.num_bytes; }
    uint32_t get_width0() const override { return m_shape.width0; }
    uint32_t get_width1() const override { return m_shape.width1; }
    const POF_SECTION_SHAPE& shape() const { return m_shape; }

private:
    POF_SECTION_SHAPE m_shape;
};

class POF_SECTION_REC : public POF_ISECTION {
public:
    // Zeroed unless its filler writes every byte at once (a design's read).
    explicit POF_SECTION_REC(POF_SECTION_SHAPE shape, bool zeroed = true)
        : m_type(std::move(shape)),
          m_data(zeroed ? new unsigned char[m_type.get_num_bytes()]() : new unsigned char[m_type.get_num_bytes()]) {}
    const POF_ITYPE_SECTION& get_type_section() const override { return m_type; }
    unsigned char* get_data() const override { return m_data.get(); }
    unsigned char* release_data() override { return m_data.release(); }
    uint32_t size() const { return m_type.get_num_bytes(); }

private:
    POF_TYPE_SECTION_REC m_type;
    std::unique_ptr<unsigned char[]> m_data;
};

class POF_SECTOR_ID_REC : public POF_ITYPE_SECTOR_ID {
public:
    POF_SECTOR_ID_REC(std::string type_name, uint32_t x0, uint32_t x1, std::string salto_type)
        : m_type_name(std::move(type_name)), m_x0(x0), m_x1(x1), m_salto_type(std::move(salto_type)) {}
    uint32_t get_x0() const override { return m_x0; }
    uint32_t get_x1() const override { return m_x1; }
    std::string get_salto_type() const override { return m_salto_type; }
    const std::string& get_type_name() const override { return m_type_name; }
    void set_salto_type(std::string salto_type) { m_salto_type = std::move(salto_type); }

private:
    std::string m_type_name;
    uint32_t m_x0;
    uint32_t m_x1;
    std::string m_salto_type;
};

// One sector: its identity and section set (the type sector) and its sections.
class POF_SECTOR_REC : public POF_ISECTOR, public POF_ITYPE_SECTOR {
public:
    // ordered: the sections' shapes in ascending types, each type once.
    POF_SECTOR_REC(POF_SECTOR_ID_REC id, const std::vector<POF_SECTION_SHAPE>& ordered, bool zeroed = true);
    POF_ISECTION* get_section_of_type(uint32_t type) const override;
    const SECTIONS& get_sections() const override { return m_map; }
    bool is_present() const override { return m_present; }
    const POF_ITYPE_SECTOR_ID& get_sector_id() const override { return m_id; }
    const std::vector<uint32_t>& get_section_set() const override { return m_set; }

    POF_SECTOR_ID_REC& id() { return m_id; }
    void set_present(bool present) { m_present = present; }
    const std::vector<std::unique_ptr<POF_SECTION_REC>>& sections() const { return m_sections; }

private:
    POF_SECTOR_ID_REC m_id;
    bool m_present = true;
    std::vector<std::unique_ptr<POF_SECTION_REC>> m_sections;  // ascending types
    SECTIONS m_map;
    std::vector<uint32_t> m_set;
};

class POF_VSECTION_REC : public POF_IVSECTION {
public:
    POF_VSECTION_REC(std::string name, TYPE type, SUBTYPE subtype, std::string data, uint16_t tag)
        : m_name(std::move(name)), m_type(type), m_subtype(subtype), m_data(std::move(data)), m_tag(tag) {}
    const std::string& get_name() const override { return m_name; }
    TYPE get_type() const override { return m_type; }
    SUBTYPE get_subtype() const override { return m_subtype; }
    const std::string& get_data() const override { return m_data; }
    uint16_t get_tag() const override { return m_tag; }

private:
    std::string m_name;
    TYPE m_type;
    SUBTYPE m_subtype;
    std::string m_data;
    uint16_t m_tag;
};

class POF_VSECTION_LIST : public POF_IVSECTIONS {
public:
    uint32_t get_n_vsections() const override { return uint32_t(m_entries.size()); }
    const POF_IVSECTION& get_vsection(uint32_t index) const override { return *m_entries.at(index); }
    std::vector<std::unique_ptr<POF_VSECTION_REC>>& entries() { return m_entries; }

private:
    std::vector<std::unique_ptr<POF_VSECTION_REC>> m_entries;
};

class POF_SECTORS_IMPL : public POF_ITYPE_SECTORS, public POF_ISWIZZLE, public POF_IHASH {
public:
    int32_t get_n_sectors() const override { return int32_t(m_sectors.size()); }
    const POF_ITYPE_SECTOR& get_type_sector(uint32_t index) const override { return *m_sectors.at(index); }
    void swizzle() override;
    void unswizzle() override;
    uint32_t get_crc() const override;

    POF_SECTOR_REC* sector_at(const std::string& type_name, uint32_t x0, uint32_t x1) const;
    // Key of a section in the name index.
    static std::string section_key(const std::string& type_name, const std::string& data_name, uint32_t x1,
                                   uint32_t x0);

    std::string creator, device_name, icd_device, metadata_text4, comment, design_hash, layout_device;
    uint32_t pofid = 0;
    uint32_t legacy_prog_mode = 0;
    uint32_t jtag_user_code = 0;
    std::vector<std::unique_ptr<POF_SECTOR_REC>> m_sectors;
    std::unordered_map<std::string, POF_SECTION_REC*> m_by_name;
    std::unordered_map<std::string, POF_SECTOR_REC*> m_by_position;
    POF_VSECTION_LIST m_vsections;
    // Packets that this library does not interpret, carried over in file order.
    std::vector<std::pair<uint16_t, std::string>> m_foreign_packets;
    // Set while a design's read lays out sections that its sector data fill whole.
    bool m_sections_filled_next = false;
};

// A run of whole sections, first to end, of length bytes.
struct POF_SECTION_RUN {
    size_t first, end;
    uint64_t length;
};
// The sections cut into runs of about equal length, as many as the host's threads, for work that takes
// the runs on threads of their own.
std::vector<POF_SECTION_RUN> pof_section_runs(const std::vector<const POF_SECTION_REC*>& sections);

// The kind name of a marking operation's sector kind; empty for MAX_TYPE and any value without a kind.
std::string pof_sector_type_name(POF_ITYPE_SECTOR_ID::SECTOR_TYPE type);
