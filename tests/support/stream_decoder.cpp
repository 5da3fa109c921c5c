#include "support/stream_decoder.h"

#include <zlib.h>

#include <stdexcept>

namespace ruroze_test {
namespace {

uint32_t word(const std::vector<unsigned char>& b, size_t at) {
    if (at + 4 > b.size()) throw std::runtime_error("read past the end");
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool bit(const std::vector<unsigned char>& b, uint64_t n) {
    return (b.at(n / 8) >> (n % 8)) & 1;
}

void set_bit(std::vector<unsigned char>& b, uint64_t n, bool v) {
    if (v)
        b.at(n / 8) |= static_cast<unsigned char>(1u << (n % 8));
    else
        b.at(n / 8) &= static_cast<unsigned char>(~(1u << (n % 8)));
}

// The descriptor tells, chunk by chunk, which side's stream a data block continues.
void split_chunks(const std::vector<unsigned char>& d, const std::vector<std::vector<unsigned char>>& chunks,
                  std::vector<unsigned char> streams[2]) {
    if (word(d, 0) != 23 || word(d, 4) != d.size()) throw std::runtime_error("not a sector-group action");
    const uint32_t blocks = word(d, 8);
    if (blocks != chunks.size()) throw std::runtime_error("block count differs from the data");
    size_t at = 24;
    for (int side = 0; side < 2; ++side) {
        const uint32_t threads = word(d, at), templates = word(d, at + 4) & 0xFF;
        at += 12 + threads * 68 + templates * 24;
    }
    for (uint32_t i = 0; i < blocks; ++i) {
        const bool east = (d.at(at + i / 8) >> (i % 8)) & 1;
        streams[east].insert(streams[east].end(), chunks[i].begin(), chunks[i].end());
    }
}

std::vector<unsigned char> stream_records(const std::vector<unsigned char>& s, uint32_t& flags, uint32_t& count) {
    if (word(s, 0) != 0x54534246) throw std::runtime_error("not a stream");
    flags = word(s, 8);
    count = word(s, 12);
    const uint32_t body = word(s, 16), raw = word(s, 20);
    if (24 + uint64_t(body) > s.size()) throw std::runtime_error("stream body past the data");
    std::vector<unsigned char> out(s.begin() + 24, s.begin() + 24 + body);
    if (flags & 1) {
        std::vector<unsigned char> inflated(raw);
        uLongf size = raw;
        if (uncompress(inflated.data(), &size, out.data(), body) != Z_OK || size != raw)
            throw std::runtime_error("stream does not inflate");
        out = std::move(inflated);
    }
    if (out.size() != raw) throw std::runtime_error("stream size mismatch");
    return out;
}

DECODED_SECTOR record_at(const std::vector<unsigned char>& r, size_t& at) {
    if (word(r, at) != 0x52534246) throw std::runtime_error("not a record");
    const uint32_t size = word(r, at + 4);
    DECODED_SECTOR s;
    s.data_type = word(r, at + 8);
    s.x = word(r, at + 12) & 0xFFFF;
    s.y = word(r, at + 12) >> 16;
    s.frame_bits = word(r, at + 16);
    s.frame_count = word(r, at + 20);
    const uint32_t ranges = word(r, at + 24), flags = word(r, at + 28);
    s.eram_blocks = flags & 1;
    s.data_bits = word(r, at + 32);
    const uint32_t payload_bytes = (word(r, at + 36) + 7) / 8;
    size_t p = at + 40;
    for (uint32_t i = 0; i < ranges; ++i, p += 12) s.ranges.push_back({word(r, p), word(r, p + 4), word(r, p + 8)});
    if (p + payload_bytes * ((flags & 2) ? 2 : 1) > at + size) throw std::runtime_error("record payload too long");
    s.payload.assign(r.begin() + long(p), r.begin() + long(p + payload_bytes));
    if (flags & 2) s.second.assign(r.begin() + long(p + payload_bytes), r.begin() + long(p + 2 * payload_bytes));
    at += size;
    return s;
}

}  // namespace

DECODED_GROUP decode_group(const std::vector<unsigned char>& descriptor,
                           const std::vector<std::vector<unsigned char>>& chunks) {
    std::vector<unsigned char> streams[2];
    split_chunks(descriptor, chunks, streams);
    DECODED_GROUP group;
    for (int side = 0; side < 2; ++side) {
        if (streams[side].empty()) continue;
        uint32_t count = 0;
        const auto records = stream_records(streams[side], group.side_flags[side], count);
        size_t at = 0;
        for (uint32_t i = 0; i < count; ++i) group.sides[side].push_back(record_at(records, at));
        if (at != records.size()) throw std::runtime_error("bytes after the last record");
    }
    return group;
}

std::vector<unsigned char> apply_sector(const DECODED_SECTOR& s, std::vector<unsigned char> image) {
    if (s.ranges.empty()) return s.payload;
    image.resize((uint64_t(s.data_bits) + 7) / 8);
    uint64_t from = 0;
    auto put = [&](uint64_t to, uint64_t count, uint32_t opcode) {
        for (uint64_t i = 0; i < count; ++i) {
            const unsigned index = (bit(s.payload, from + i) ? 2 : 0) + (bit(image, to + i) ? 1 : 0);
            set_bit(image, to + i, (opcode >> index) & 1);
        }
        from += count;
    };
    for (const auto& r : s.ranges) {
        if (!s.eram_blocks) {
            put(uint64_t(r.first) * s.frame_bits, uint64_t(r.last - r.first + 1) * s.frame_bits, r.opcode);
            continue;
        }
        const uint32_t per_row = s.frame_bits / 40;
        for (uint32_t b = r.first; b <= r.last; ++b)
            for (uint32_t row = 0; row < 512; ++row)
                put((uint64_t(b / per_row) * 512 + row) * s.frame_bits + (b % per_row) * 40, 40, r.opcode);
    }
    return image;
}

}  // namespace ruroze_test
