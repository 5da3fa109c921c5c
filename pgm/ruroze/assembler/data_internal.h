#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "h/pgm_common_xml_enum.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/owned.h"

// Shared by the sector-data files of the family assembler: their stand-alone messages and the tracked
// byte arrays that are handed to the generator or to the emitter by plain pointer.

// An information line at the settings' message offset plus `nesting`; a warning at indentation 0; a
// detail line, printed only from the given debug level on.
inline constexpr auto& data_info = ruroze_standalone_info;
inline constexpr auto& data_warning = ruroze_standalone_warning;
inline constexpr auto& data_detail = ruroze_standalone_detail;
bool data_messages_on();

// The generator's S4 mode of an enable_s4 value: its position in OFF, ON, FULL, FRAGMENTED (any other
// word is a failed check).
uint32_t s4_mode_of(PGM_COMMON_XML_ENUM value);
// The generator's 2D-compression code of a two_d_compression value (a SEMI form has the code of its
// plain form); false for a value that names no 2D mode.
bool find_two_d_code(PGM_COMMON_XML_ENUM value, uint32_t& code);

// An array of count bytes (zeroed unless the caller fills it whole at once), registered with the
// memory tracker; its holder releases it with free_tracked_bytes.
unsigned char* new_tracked_bytes(size_t count, bool zeroed = true, const RUROZE_WHERE& where = RUROZE_WHERE::current());
void free_tracked_bytes(unsigned char*& data, const RUROZE_WHERE& where = RUROZE_WHERE::current());

// Holds a tracked array until it is handed on, so that a failed check in between frees it.
class TRACKED_BYTES_GUARD {
public:
    explicit TRACKED_BYTES_GUARD(unsigned char* data) : m_data(data) {}
    ~TRACKED_BYTES_GUARD() {
        if (m_data != nullptr) free_tracked_bytes(m_data);
    }
    TRACKED_BYTES_GUARD(const TRACKED_BYTES_GUARD&) = delete;
    TRACKED_BYTES_GUARD& operator=(const TRACKED_BYTES_GUARD&) = delete;
    unsigned char* get() const { return m_data; }
    unsigned char* release() {
        unsigned char* data = m_data;
        m_data = nullptr;
        return data;
    }

private:
    unsigned char* m_data;
};

// An array that a host reader made with new[].
using HOST_BYTES = std::unique_ptr<unsigned char[]>;

// The kinds whose data is taken whole, its size given by the source rather than by the generator.
inline bool is_krmm_related_data_name(const std::string& kind) {
    return kind == "HIP_KRMM" || kind == "EHIP_KRMM" || kind == "KRMM2" || kind == "AIBAUX_REFCLK";
}
inline bool is_whole_data_kind(const std::string& kind) {
    return is_krmm_related_data_name(kind) || kind == "REGSCAN";
}

// A data source without a pattern of its own takes the sector's data from the design.
inline bool is_sof_source(PGM_COMMON_XML_ENUM pattern) {
    return pattern != PGM_COMMON_XML_ENUM_DAT && pattern != PGM_COMMON_XML_ENUM_FIX &&
           pattern != PGM_COMMON_XML_ENUM_RANDOM;
}
