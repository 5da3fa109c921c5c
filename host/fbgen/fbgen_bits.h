#pragma once

#include <cstdint>
#include <vector>

// Little-endian words and bit strings of the generator's formats.
inline void fbgen_put_dword(unsigned char* p, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A growing bit string: bit n is bit n % 8 of byte n / 8.
class FBGEN_BIT_WRITER {
public:
    void append(const unsigned char* source, uint64_t from, uint64_t count) {
        if (m_bits % 8 == 0 && from % 8 == 0) {
            const uint64_t whole = count / 8;
            m_bytes.insert(m_bytes.end(), source + from / 8, source + from / 8 + whole);
            m_bits += whole * 8;
            from += whole * 8;
            count -= whole * 8;
        }
        for (uint64_t i = 0; i < count; ++i, ++m_bits) {
            if (m_bits % 8 == 0) m_bytes.push_back(0);
            const uint64_t bit = from + i;
            if ((source[bit / 8] >> (bit % 8)) & 1) m_bytes.back() |= static_cast<unsigned char>(1u << (m_bits % 8));
        }
    }
    uint64_t bits() const { return m_bits; }
    const unsigned char* data() const { return m_bytes.data(); }

private:
    std::vector<unsigned char> m_bytes;
    uint64_t m_bits = 0;
};
