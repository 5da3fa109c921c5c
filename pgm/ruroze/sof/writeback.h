#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/device/pgm_dev_info.h"
#include "pgm/ruroze/ruroze.h"

namespace PB {
class WRITEBACK;
}

// The writeback message's places: the location word of every entry.
namespace writeback_location {
constexpr uint32_t Y_MASK = 0xF;  // sector row, bits 0-3
constexpr uint32_t X_SHIFT = 4;   // sector column, bits 4-7
constexpr uint32_t X_MASK = 0xF;
constexpr uint32_t SECTOR_MASK = 0xFF;  // the sector's key in the device information
constexpr uint32_t INDEX_SHIFT = 8;
constexpr uint32_t REGSCAN_INDEX_MASK = 0xFFFFFF;  // all 24 bits: the bit id
constexpr uint32_t BLOCK_INDEX_MASK = 0xFFFF;      // bits 8-23: the M20K block or the LUTRAM
constexpr uint32_t SELECTOR_SHIFT = 24;            // bits 24-31: a LUTRAM's word selector
constexpr uint32_t M20K_BYTES = 2560;              // 512 rows of 5 bytes
constexpr uint32_t M20K_ROW_BYTES = 5;
constexpr uint32_t LUTRAM_BYTES = 4;
}  // namespace writeback_location

// Whether a name refers to a message in memory.
bool is_writeback_pointer_name(const std::string& file);

// The per-sector buffers of a writeback message, checked against the device's sectors. Keys are
// "<kind>_x<X>_y<Y>"; a sector gets a kind's buffers on its first entry of that kind.
class RUROZE_WRITEBACK_MGR {
public:
    // Reads the message that a description names (any of its three forms) for a part of device
    // pcf. With device null the manager reads the device's information itself.
    RUROZE_WRITEBACK_MGR(const std::string& pcf, const std::string& file, PGM_DEV_INFO* device);
    RUROZE_WRITEBACK_MGR(const RUROZE_WRITEBACK_MGR&) = delete;
    RUROZE_WRITEBACK_MGR& operator=(const RUROZE_WRITEBACK_MGR&) = delete;
    ~RUROZE_WRITEBACK_MGR();

    uint32_t get_sector_x_count() const { return m_sector_x_count; }
    uint32_t get_sector_y_count() const { return m_sector_y_count; }
    std::string get_part_name() const { return m_part_name; }
    // A copy of one buffer (array new, registered unless untracked), or null with size 0 when the
    // sector has none. The kind is taken in any letter case.
    uint8_t* get_sector_data(const std::string& kind, uint32_t x, uint32_t y, uint32_t& size, uint32_t& sector_type,
                             uint32_t& columns, uint32_t& rows, bool untracked) const;

    // --- Messages (writeback_messages.cpp) ------------------------------------------------------------
    // The message that a name gives: ".wbfptr" names a message in memory, which is returned and stays
    // its maker's (only a name that convert_writeback_proto_ptr_to_file handed out, for a message not
    // yet released, is taken); ".wbftxt" is read as text, anything else as the wire form. A file's
    // message is new and registered; release it with delete_writeback_base_on_file and the same name.
    static PB::WRITEBACK* get_writeback_proto(const std::string& file);
    // A new, registered message parsed from the caller's bytes.
    static PB::WRITEBACK* get_writeback_proto(uint32_t size, const uint8_t* data, bool is_text);
    // The ".wbfptr" name of a message in memory, which descriptions may then name while it lives.
    static std::string convert_writeback_proto_ptr_to_file(PB::WRITEBACK* wb);
    // Frees a message read for file, unless file is a ".wbfptr" name; an empty name always frees.
    static void delete_writeback_base_on_file(PB::WRITEBACK*& wb, const std::string& file);

    // The sector whose bit columns and rows hold (bcol, brow); indent 0xFFFFFFFF prints nothing.
    static bool query_sector_from_bcol_brow(const PGM_DEV_INFO* device, uint32_t bcol, uint32_t brow, uint32_t& x,
                                            uint32_t& y, uint8_t& unique_id, uint32_t& bcol_offset,
                                            uint32_t& brow_offset, uint32_t indent);

private:
    struct RELEASE {
        void operator()(RUROZE_BYTE* record) const;
    };
    using BUFFER = std::unique_ptr<RUROZE_BYTE, RELEASE>;
    // One entry's sector, checked against the grid.
    struct PLACE {
        uint32_t x, y;
        const PGM_SECTOR_INFO& sector;
        const PGM_UNIQUE_SECTOR_INFO& unique;
    };

    void build(const PB::WRITEBACK& wb, const PGM_DEV_INFO& device);
    PLACE place_of(uint32_t location, const PGM_DEV_INFO& device) const;
    void add_regscan(uint32_t location, bool value, const PGM_DEV_INFO& device);
    void add_m20k(uint32_t location, const std::string& bytes, const PGM_DEV_INFO& device);
    void add_lutram(uint32_t location, const std::string& bytes, const PGM_DEV_INFO& device);
    void mark_lutram_mask(const PLACE& place, uint32_t cram_col, uint32_t cram_row, RUROZE_BYTE& mask,
                          const PGM_DEV_INFO& device);
    // The record of a key, or null when there is none.
    RUROZE_BYTE* find(const std::string& key) const;
    RUROZE_BYTE& create(const std::string& key, uint32_t bytes, uint32_t columns, uint32_t rows, const PLACE& place);

    std::map<std::string, BUFFER> m_datas;
    uint32_t m_sector_x_count = 0;
    uint32_t m_sector_y_count = 0;
    std::string m_part_name;
};

struct RUROZE_SOF_DATA;

// The data kinds of a writeback SOF and the writeback buffers that carry each, walked in key order.
extern const std::map<std::string, std::vector<std::string>> RUROZE_WRITEBACK_SOF_DATA_LIST;

// What the SOF manager's writeback entry holds: the message's part and one record a sector and
// buffer, kind by kind, buffer name by buffer name, x-major. The records are the caller's (release
// them with ruroze_release_sof_datas).
struct RUROZE_WRITEBACK_SOF {
    std::string part_name;
    std::vector<RUROZE_SOF_DATA*> datas;

    RUROZE_WRITEBACK_SOF() = default;
    RUROZE_WRITEBACK_SOF(const RUROZE_WRITEBACK_SOF&) = delete;
    RUROZE_WRITEBACK_SOF& operator=(const RUROZE_WRITEBACK_SOF&) = delete;
    ~RUROZE_WRITEBACK_SOF();

    // Reads the writeback file that a description names, for device_pcf.
    void read(const std::string& device_pcf, const std::string& writeback_file, PGM_DEV_INFO* device_info);
};
