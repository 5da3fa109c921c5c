#include "host/common/digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "host/common/pgm_common_system.h"

namespace {

// SHA-2 digests by their length in bytes.
struct SHA_KIND {
    uint32_t width;
    const char* name;
};
constexpr SHA_KIND SHA_KINDS[] = {{32, "SHA2-256"}, {48, "SHA2-384"}, {64, "SHA2-512"}};

// The digest fetched once for the process: fetching it at every call costs more than hashing a 4 KB
// block.
const EVP_MD* fetched_md(const SHA_KIND& kind) {
    static const std::array<EVP_MD*, std::size(SHA_KINDS)> fetched = [] {
        std::array<EVP_MD*, std::size(SHA_KINDS)> mds{};
        for (size_t k = 0; k < mds.size(); ++k) mds[k] = EVP_MD_fetch(nullptr, SHA_KINDS[k].name, nullptr);
        return mds;
    }();
    return fetched[size_t(&kind - SHA_KINDS)];
}

// Slicing-by-8 tables of a CRC-32 shifted most significant bit first: TABLE[0] advances the register
// by one byte, TABLE[k] by one byte followed by k zero bytes.
using CRC32_TABLES = std::array<std::array<uint32_t, 256>, 8>;

constexpr CRC32_TABLES make_crc32_tables(uint32_t polynomial) {
    CRC32_TABLES tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t reg = n << 24;
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x80000000u) != 0 ? (reg << 1) ^ polynomial : reg << 1;
        tables[0][n] = reg;
    }
    for (size_t k = 1; k < tables.size(); ++k)
        for (uint32_t n = 0; n < 256; ++n) tables[k][n] = (tables[k - 1][n] << 8) ^ tables[0][tables[k - 1][n] >> 24];
    return tables;
}

constexpr uint32_t BLOCK_POLYNOMIAL = 0x04C11DB7;
constexpr CRC32_TABLES BLOCK_CRC32_TABLES = make_crc32_tables(BLOCK_POLYNOMIAL);

constexpr std::array<uint8_t, 256> make_bit_reversal() {
    std::array<uint8_t, 256> reversed{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t r = 0;
        for (int bit = 0; bit < 8; ++bit) r |= ((n >> bit) & 1u) << (7 - bit);
        reversed[n] = static_cast<uint8_t>(r);
    }
    return reversed;
}
constexpr std::array<uint8_t, 256> BIT_REVERSAL = make_bit_reversal();

class CRC32_RUN {
public:
    CRC32_RUN(uint32_t initial, uint32_t polynomial, const CRC32_TABLES& tables, bool msb_first)
        : m_reg(initial), m_polynomial(polynomial), m_tables(tables), m_msb_first(msb_first) {}

    uint32_t reg() const { return m_reg; }

    void add_bit(uint32_t bit) {
        m_reg ^= bit << 31;
        m_reg = (m_reg & 0x80000000u) != 0 ? (m_reg << 1) ^ m_polynomial : m_reg << 1;
    }

    // Bits [first, first + count) of one byte, in the run's bit order.
    void add_bits_of(uint8_t byte, uint32_t first, uint32_t count) {
        for (uint32_t k = first; k < first + count; ++k) add_bit((m_msb_first ? byte >> (7 - k) : byte >> k) & 1u);
    }

    void add_bytes(const unsigned char* data, size_t count) {
        const auto& t = m_tables;
        size_t k = 0;
        for (; k + 8 <= count; k += 8) {
            const uint32_t hi = m_reg ^ word_at(data + k);
            const uint32_t lo = word_at(data + k + 4);
            m_reg = t[7][hi >> 24] ^ t[6][(hi >> 16) & 0xFF] ^ t[5][(hi >> 8) & 0xFF] ^ t[4][hi & 0xFF] ^
                    t[3][lo >> 24] ^ t[2][(lo >> 16) & 0xFF] ^ t[1][(lo >> 8) & 0xFF] ^ t[0][lo & 0xFF];
        }
        for (; k < count; ++k) m_reg = (m_reg << 8) ^ t[0][(m_reg >> 24) ^ byte_at(data + k)];
    }

private:
    uint32_t byte_at(const unsigned char* p) const { return m_msb_first ? *p : BIT_REVERSAL[*p]; }
    // Four bytes in the order they enter the register.
    uint32_t word_at(const unsigned char* p) const {
        return (byte_at(p) << 24) | (byte_at(p + 1) << 16) | (byte_at(p + 2) << 8) | byte_at(p + 3);
    }

    uint32_t m_reg;
    uint32_t m_polynomial;
    const CRC32_TABLES& m_tables;
    bool m_msb_first;
};

// Slicing-by-8 tables of the CRC-16/X-25 (reflected 0x1021): TABLE[0] advances the register by one
// byte, TABLE[k] by one byte followed by k zero bytes.
using CRC16_TABLES = std::array<std::array<uint16_t, 256>, 8>;

constexpr CRC16_TABLES make_sof_crc16_tables() {
    constexpr uint16_t REFLECTED_POLYNOMIAL = 0x8408;
    CRC16_TABLES tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t reg = n;
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1u) != 0 ? (reg >> 1) ^ REFLECTED_POLYNOMIAL : reg >> 1;
        tables[0][n] = static_cast<uint16_t>(reg);
    }
    for (size_t k = 1; k < tables.size(); ++k)
        for (uint32_t n = 0; n < 256; ++n)
            tables[k][n] = static_cast<uint16_t>((tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF]);
    return tables;
}
constexpr CRC16_TABLES SOF_CRC16_TABLES = make_sof_crc16_tables();

// The register moved on by `count` zero bytes: the one-byte step is a linear map of the 16 register
// bits, raised to the count by squaring. A map is kept as the images of the 16 single bits.
using CRC16_MAP = std::array<uint16_t, 16>;

uint16_t apply_map(const CRC16_MAP& map, uint16_t reg) {
    uint16_t image = 0;
    for (uint32_t bit = 0; bit < 16; ++bit)
        if ((reg >> bit) & 1) image ^= map[bit];
    return image;
}

uint16_t crc16_after_zeros(uint16_t reg, uint64_t count) {
    CRC16_MAP step{};
    for (uint32_t bit = 0; bit < 16; ++bit) {
        const auto single = static_cast<uint16_t>(1u << bit);
        step[bit] = static_cast<uint16_t>((single >> 8) ^ SOF_CRC16_TABLES[0][single & 0xFF]);
    }
    for (; count != 0; count >>= 1) {
        if (count & 1) reg = apply_map(step, reg);
        CRC16_MAP squared{};
        for (uint32_t bit = 0; bit < 16; ++bit) squared[bit] = apply_map(step, step[bit]);
        step = squared;
    }
    return reg;
}

}  // namespace

namespace PGM_COMMON {

unsigned char* get_block_sha(const unsigned char* data, size_t size, uint32_t width) {
    for (const auto& kind : SHA_KINDS) {
        if (kind.width != width) continue;
        auto digest = std::make_unique<unsigned char[]>(width);
        unsigned int length = 0;
        const EVP_MD* md = fetched_md(kind);
        if (md == nullptr || EVP_Digest(data, size, digest.get(), &length, md, nullptr) != 1 || length != width)
            return nullptr;
        return digest.release();
    }
    return nullptr;
}

unsigned char* get_block_sha256(const unsigned char* data, size_t size) {
    return get_block_sha(data, size, 32);
}
unsigned char* get_block_sha384(const unsigned char* data, size_t size) {
    return get_block_sha(data, size, 48);
}
unsigned char* get_block_sha512(const unsigned char* data, size_t size) {
    return get_block_sha(data, size, 64);
}

uint32_t msb_calculate_crc32(const unsigned char* data, uint32_t start_bit, uint32_t bit_count, uint32_t initial,
                             uint32_t polynomial, bool msb_first) {
    // Only the block polynomial is asked for in bulk; another one gets its tables per call.
    std::unique_ptr<CRC32_TABLES> own_tables;
    if (polynomial != BLOCK_POLYNOMIAL) own_tables = std::make_unique<CRC32_TABLES>(make_crc32_tables(polynomial));
    CRC32_RUN run(initial, polynomial, own_tables ? *own_tables : BLOCK_CRC32_TABLES, msb_first);

    const unsigned char* byte = data + start_bit / 8;
    uint64_t left = bit_count;
    if (const uint32_t lead = start_bit % 8; lead != 0 && left != 0) {
        const uint32_t count = left < 8 - lead ? static_cast<uint32_t>(left) : 8 - lead;
        run.add_bits_of(*byte++, lead, count);
        left -= count;
    }
    run.add_bytes(byte, left / 8);
    if (left % 8 != 0) run.add_bits_of(byte[left / 8], 0, left % 8);
    return run.reg();
}

uint16_t calculate_sof_crc16(const unsigned char* bytes, uint32_t count, uint16_t start, bool final,
                             const uint16_t* table) {
    uint16_t reg = start;
    uint32_t k = 0;
    if (table == nullptr) {
        // Eight bytes a step: the register meets the first two, the other six go in through the tables
        // of the zero bytes that follow them.
        const auto& t = SOF_CRC16_TABLES;
        for (; k + 8 <= count; k += 8) {
            const unsigned char* b = bytes + k;
            reg = static_cast<uint16_t>(t[7][(reg ^ b[0]) & 0xFF] ^ t[6][((reg >> 8) ^ b[1]) & 0xFF] ^ t[5][b[2]] ^
                                        t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
        }
    }
    const uint16_t* updates = table != nullptr ? table : SOF_CRC16_TABLES[0].data();
    for (; k < count; ++k) reg = static_cast<uint16_t>((reg >> 8) ^ updates[(reg ^ bytes[k]) & 0xFF]);
    return final ? static_cast<uint16_t>(~reg) : reg;
}

namespace {

// The register after a span of any length, from reg, not complemented.
uint16_t crc16_of_span(const unsigned char* bytes, uint64_t count, uint16_t reg) {
    for (uint64_t done = 0; done < count; done += UINT32_MAX)
        reg = calculate_sof_crc16(bytes + done, static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, count - done)),
                                  reg, false);
    return reg;
}

}  // namespace

uint16_t calculate_sof_crc16_in_runs(const unsigned char* bytes, uint64_t count, uint16_t start, bool final,
                                     uint32_t threads) {
    return calculate_sof_crc16_of_pieces({{bytes, count}}, start, final, threads);
}

uint16_t calculate_sof_crc16_of_pieces(const std::vector<BYTE_PIECE>& pieces, uint16_t start, bool final,
                                       uint32_t threads) {
    // The register is linear: after a run it is the run's register from 0, plus the start moved on by
    // as many zero bytes. So each run is taken from 0 on its own, and the registers are joined in order.
    constexpr uint64_t LEAST_RUN = uint64_t(1) << 20;
    std::vector<uint64_t> starts;  // of each piece in the whole
    uint64_t count = 0;
    for (const BYTE_PIECE& piece : pieces) starts.push_back(count), count += piece.count;
    const uint64_t runs = std::max<uint64_t>(1, std::min<uint64_t>(threads, count / LEAST_RUN));
    const uint64_t share = (count + runs - 1) / runs;
    std::vector<uint16_t> registers(runs, 0);
    run_jobs(size_t(runs), [&](size_t run) {
        const uint64_t from = run * share;
        const uint64_t end = std::min(count, from + share);
        uint16_t reg = 0;
        if (from < end) {
            // From the last piece that starts at or before the run.
            auto index = size_t(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
            for (uint64_t at = from; at < end; ++index) {
                const uint64_t left = std::min(end, starts[index] + pieces[index].count) - at;
                reg = crc16_of_span(pieces[index].bytes + (at - starts[index]), left, reg);
                at += left;
            }
        }
        registers[run] = reg;
    });
    uint16_t reg = start;
    for (uint64_t run = 0; run < runs; ++run) {
        const uint64_t length = std::min(count, (run + 1) * share) - std::min(count, run * share);
        reg = static_cast<uint16_t>(crc16_after_zeros(reg, length) ^ registers[run]);
    }
    return final ? static_cast<uint16_t>(~reg) : reg;
}

}  // namespace PGM_COMMON
