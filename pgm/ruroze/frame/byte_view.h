#pragma once

#include <cstdint>

#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

// Read-only window on bytes that came from outside (files, archives, the host). Every read and
// sub-window is checked against the window's end, with offsets and sizes summed in 64 bits, and a
// refusal is a failed check that names the window. Fields are little-endian.
class RUROZE_BYTE_VIEW {
public:
    RUROZE_BYTE_VIEW() = default;
    // what names the bytes in refusals ("SOF file", "key file"); it must outlive the view.
    RUROZE_BYTE_VIEW(const unsigned char* data, uint64_t size, const char* what = "byte view")
        : m_data(data), m_size(data != nullptr ? size : 0), m_what(what) {}

    const unsigned char* data() const { return m_data; }
    uint64_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const char* what() const { return m_what; }

    bool contains(uint64_t offset, uint64_t size) const { return offset <= m_size && size <= m_size - offset; }

    // The size bytes at offset, as a pointer that may be read that far.
    const unsigned char* bytes(uint64_t offset, uint64_t size) const {
        require(offset, size);
        return m_data + offset;
    }
    RUROZE_BYTE_VIEW sub(uint64_t offset, uint64_t size) const {
        return RUROZE_BYTE_VIEW(bytes(offset, size), size, m_what);
    }
    // Everything from offset to the end.
    RUROZE_BYTE_VIEW from(uint64_t offset) const {
        require(offset, 0);
        return sub(offset, m_size - offset);
    }

    uint8_t byte_at(uint64_t offset) const { return *bytes(offset, 1); }
    uint16_t word_at(uint64_t offset) const {
        const unsigned char* field = bytes(offset, 2);
        return static_cast<uint16_t>(field[0] | (field[1] << 8));
    }
    uint32_t dword_at(uint64_t offset) const { return get_dword(bytes(offset, 4)); }
    uint64_t qword_at(uint64_t offset) const { return get_qword(bytes(offset, 8)); }

private:
    void require(uint64_t offset, uint64_t size) const {
        RUROZE_CHECKF(contains(offset, size),
                      "Reading 0x%llX bytes at offset 0x%llX passes the end of %s (0x%llX bytes)",
                      static_cast<unsigned long long>(size), static_cast<unsigned long long>(offset), m_what,
                      static_cast<unsigned long long>(m_size));
    }

    const unsigned char* m_data = nullptr;
    uint64_t m_size = 0;
    const char* m_what = "byte view";
};
