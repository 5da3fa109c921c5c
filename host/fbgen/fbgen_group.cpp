#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "host/fbgen/fbgen_bits.h"
#include "host/fbgen/fbgen_firmware.h"
#include "host/fbgen/fbgen_format.h"
#include "host/fbgen/fbgen_generator.h"
#include "host/msg/msg_internal_error.h"

namespace {

namespace gd = fbgen_group_descriptor;
namespace sg = sector_group_action;

[[noreturn]] void fail(const std::string& text, int line) {
    MSG_INTERNAL_ERROR::report(text.c_str(), "FBGEN", __FILE__, line);
}

constexpr uint32_t SIDES = 2;
constexpr uint32_t PARAM_SIZE = 16;
constexpr uint32_t MULTICAST_BYTE = 0;
constexpr uint32_t SETUP_2D_ENTRY = 16;

uint32_t chunks(uint64_t size) {
    return uint32_t((size + gd::CHUNK_SIZE - 1) / gd::CHUNK_SIZE);
}

uint32_t descriptor_type(const std::string& kind) {
    if (kind == "CRAM" || kind == "CRAM_HIPI") return gd::TYPE_CRAM;
    if (kind == "ERAM") return gd::TYPE_ERAM;
    if (kind == "REGSCAN") return gd::TYPE_REGSCAN;
    return gd::TYPE_OTHERS;
}

// The records deflated as one zlib stream, behind what `out` holds: the bytes that compress2 gives for
// them back to back, without their being copied together first.
void deflate_records(const std::vector<const FBGEN_RECORD*>& records, uint64_t raw_size,
                     std::vector<unsigned char>& out) {
    const uLong bound = compressBound(uLong(raw_size));
    if (bound > UINT32_MAX) fail("A group's records are too large to deflate", __LINE__);
    // Room for the worst case, of which only what the body takes is ever written.
    std::unique_ptr<unsigned char[]> body(new unsigned char[bound]);
    z_stream z{};
    if (deflateInit(&z, fbgen_stream::DEFLATE_LEVEL) != Z_OK) fail("Cannot deflate the group's stream", __LINE__);
    z.next_out = body.get();
    z.avail_out = uInt(bound);
    int status = Z_OK;
    for (size_t i = 0; i < records.size() && status == Z_OK; ++i) {
        const bool last = i + 1 == records.size();
        if (records[i]->empty() && !last) continue;
        z.next_in = const_cast<Bytef*>(records[i]->data());
        z.avail_in = uInt(records[i]->size());
        status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (!last && status == Z_OK && z.avail_in != 0) status = Z_BUF_ERROR;
    }
    const uLong size = z.total_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END) fail("Cannot deflate the group's stream", __LINE__);
    out.insert(out.end(), body.get(), body.get() + size);
}

// The sector data of one DATA element: a stream per side and the group descriptor that announces them.
class FBGEN_GROUP : public FBGEN_IMBLOCK_GROUP {
public:
    explicit FBGEN_GROUP(FBGEN_GENERATOR* top) : m_top(top) {}

    void initialize(const std::string& data_name, const std::string& second_name) override {
        m_data_name = data_name;
        m_second_name = second_name;
    }
    unsigned char* get_param() override { return m_param; }
    void set_interleave(bool on) override { m_interleave = on; }
    void add_group_block(FBGEN_IBLOCK* block, uint32_t side) override {
        if (block == nullptr || side >= SIDES) fail("A group block needs a block and a side 0 or 1", __LINE__);
        m_sides[side].push_back(block);
    }
    void set_group_name(const std::string& name, uint32_t kind) override {
        m_group_name = name;
        m_group_kind = kind;
    }
    void set_group_mode(uint32_t mode) override { m_group_mode = mode; }
    void add_pr_frame_range(uint32_t first, uint32_t last, uint32_t thread, uint32_t place, uint32_t bitline_code,
                            const std::string& data_name, bool flag) override;
    uint32_t get_descriptor_size() override { return uint32_t(collected().m_descriptor.size()); }
    uint32_t get_stream_size(uint32_t stream) override { return uint32_t(collected().stream(stream).size()); }
    void copy_stream_data(unsigned char* buffer, uint32_t from, uint32_t size, uint32_t stream) override;
    void copy_descriptor(unsigned char* buffer, uint32_t size) override;
    void collect_data(bool threaded) override;
    void release_data() override;
    uint32_t get_2d_setup_data_size(uint32_t side) override;
    uint32_t get_2d_setup_data(unsigned char* buffer, uint32_t side) override;

private:
    // A side's stream as the data path sends it, in pieces: its bytes (the header, and the body when
    // deflated), then, stored, each record where its block holds it, so that no stream is copied
    // whole before its 4 KB chunks are cut.
    struct STREAM {
        std::vector<unsigned char> bytes;
        std::vector<const FBGEN_RECORD*> records;
        std::vector<uint64_t> ends;  // where each piece ends: the bytes, then each record
        uint64_t size() const { return ends.empty() ? 0 : ends.back(); }
    };

    FBGEN_DATA_BLOCK* data_block(FBGEN_IBLOCK* block) const;
    // The parameters that shape a block's stream: a hex firmware block's are the generator's own.
    FBGEN_MGR_PARAM params_of(FBGEN_IBLOCK* block) const {
        if (dynamic_cast<FBGEN_FIRMWARE_PART*>(block) == nullptr) return *data_block(block)->sector()->get_mgr_param();
        // A firmware has no sectors, so none of its frames is 2D-compressed, whatever the section's
        // settings ask of sector data.
        FBGEN_MGR_PARAM param = *m_top->get_mgr_param();
        param.kx_2d_compression = 0;
        return param;
    }
    const FBGEN_GROUP& collected() const {
        if (!m_collected) fail("The group's data was not collected", __LINE__);
        return *this;
    }
    const STREAM& stream(uint32_t side) const {
        if (side >= SIDES) fail("A group has streams 0 and 1", __LINE__);
        return m_streams[side];
    }
    void make_stream(uint32_t side);
    void make_descriptor();
    void put_side(unsigned char* d, uint32_t& at, uint32_t side) const;

    FBGEN_GENERATOR* m_top;
    std::string m_data_name, m_second_name, m_group_name;
    uint32_t m_group_kind = 0, m_group_mode = 0;
    unsigned char m_param[PARAM_SIZE] = {};
    bool m_interleave = false;
    bool m_collected = false;
    bool m_released = false;
    std::vector<FBGEN_IBLOCK*> m_sides[SIDES];
    STREAM m_streams[SIDES];
    std::deque<FBGEN_RECORD> m_firmware_records;  // never moved: the streams point into them
    std::vector<unsigned char> m_descriptor;
    std::vector<uint32_t> m_2d_record_sizes[SIDES];  // taken when the records are released
};

FBGEN_DATA_BLOCK* FBGEN_GROUP::data_block(FBGEN_IBLOCK* block) const {
    if (block == nullptr) fail("A sector group holds no block", __LINE__);
    if (auto* data = dynamic_cast<FBGEN_DATA_BLOCK*>(block)) return data;
    auto* data = dynamic_cast<FBGEN_DATA_BLOCK*>(block->get_generator()->get_block(m_data_name, 0));
    if (data == nullptr) fail("Block " + block->get_name() + " has no " + m_data_name + " data", __LINE__);
    return data;
}

void FBGEN_GROUP::add_pr_frame_range(uint32_t first, uint32_t last, uint32_t thread, uint32_t place,
                                     uint32_t bitline_code, const std::string& data_name, bool flag) {
    if (thread >= SIDES || place >= m_sides[thread].size())
        fail("No sector " + std::to_string(place) + " on DC thread " + std::to_string(thread), __LINE__);
    if (data_name != m_data_name) fail("A " + data_name + " range in a " + m_data_name + " group", __LINE__);
    data_block(m_sides[thread][place])->add_pr_range({first, last, bitline_code & 0xF}, !flag);
}

void FBGEN_GROUP::collect_data(bool /*threaded*/) {
    for (uint32_t side = 0; side < SIDES; ++side) make_stream(side);
    make_descriptor();
    m_collected = true;
}

void FBGEN_GROUP::make_stream(uint32_t side) {
    STREAM& s = m_streams[side];
    s = STREAM();
    if (m_sides[side].empty()) return;
    std::vector<const FBGEN_RECORD*> records;
    uint64_t raw_size = 0;
    for (FBGEN_IBLOCK* block : m_sides[side]) {
        if (auto* firmware = dynamic_cast<FBGEN_FIRMWARE_PART*>(block)) {
            const std::vector<unsigned char> bytes = firmware->firmware_record(side);
            m_firmware_records.emplace_back(bytes.begin(), bytes.end());
            records.push_back(&m_firmware_records.back());
        } else {
            FBGEN_DATA_BLOCK* data = data_block(block);
            if (!data->has_data()) fail("Block " + block->get_name() + " of the group has no data", __LINE__);
            if (!data->processed()) data->process(false);
            records.push_back(&data->record());
        }
        raw_size += records.back()->size();
    }
    const FBGEN_MGR_PARAM& top = *m_top->get_mgr_param();
    const FBGEN_MGR_PARAM first = params_of(m_sides[side][0]);
    uint32_t flags = (m_interleave ? fbgen_stream::INTERLEAVE : 0) |
                     (m_param[MULTICAST_BYTE] ? fbgen_stream::MULTICAST : 0) |
                     (first.kx_2d_compression ? fbgen_stream::TWO_D : 0) | (first.s4_mode ? fbgen_stream::S4 : 0);
    s.bytes.assign(fbgen_stream::HEADER_SIZE, 0);
    if (top.compression) {
        deflate_records(records, raw_size, s.bytes);
        flags |= fbgen_stream::DEFLATED;
    }
    const uint64_t body_size = top.compression ? s.bytes.size() - fbgen_stream::HEADER_SIZE : raw_size;
    const uint64_t total = fbgen_stream::HEADER_SIZE + body_size;
    if (total > fbgen_stream::MAX_SIZE) {
        s = STREAM();
        fail("A stream of " + std::to_string(total) + " bytes is larger than 0xFFFFFF", __LINE__);
    }
    fbgen_put_dword(s.bytes.data(), fbgen_stream::OFF_MAGIC, fbgen_stream::MAGIC);
    fbgen_put_dword(s.bytes.data(), fbgen_stream::OFF_VERSION, fbgen_stream::VERSION);
    fbgen_put_dword(s.bytes.data(), fbgen_stream::OFF_FLAGS, flags);
    fbgen_put_dword(s.bytes.data(), fbgen_stream::OFF_RECORD_COUNT, uint32_t(m_sides[side].size()));
    fbgen_put_dword(s.bytes.data(), fbgen_stream::OFF_BODY_SIZE, uint32_t(body_size));
    fbgen_put_dword(s.bytes.data(), fbgen_stream::OFF_RAW_SIZE, uint32_t(raw_size));
    s.ends.push_back(s.bytes.size());
    if (top.compression) return;
    for (const auto* record : records) {
        s.records.push_back(record);
        s.ends.push_back(s.ends.back() + record->size());
    }
}

// One SECTOR_GROUP_ACTION; a side has one decompression thread and one user template exactly when it
// has data. The routing table follows the order in which the data path interleaves the chunks.
void FBGEN_GROUP::make_descriptor() {
    const uint64_t s0 = m_streams[0].size(), s1 = m_streams[1].size();
    const uint32_t blocks = chunks(s0) + chunks(s1);
    if (blocks == 0) fail("A group without data", __LINE__);
    const uint32_t routing_words = (blocks + sg::ROUTING_BLOCKS_PER_WORD - 1) / sg::ROUTING_BLOCKS_PER_WORD;
    uint32_t size = sg::SIDES + routing_words * 4;
    for (uint32_t side = 0; side < SIDES; ++side)
        size += sg::SIDE_HEADER_SIZE + (m_streams[side].size() == 0 ? 0 : sg::THREAD_SETUP_SIZE + sg::TEMPLATE_SIZE);
    m_descriptor.assign(size, 0);
    unsigned char* d = m_descriptor.data();
    FBGEN_IBLOCK* any = m_sides[0].empty() ? m_sides[1][0] : m_sides[0][0];
    const FBGEN_MGR_PARAM p = params_of(any);
    const uint32_t flags = (p.one_cnoc ? sg::FLAG_1_CNOC : 0) | (p.gzip_vexlar_mode ? sg::FLAG_VEXLAR_GZIP : 0) |
                           (p.kx_2d_compression ? sg::FLAG_2D : 0) |
                           (p.kx_2d_compression && p.pr_mode != FBGEN_KX_PR_NONE ? sg::FLAG_2D_PR : 0) |
                           (p.s4_mode ? sg::FLAG_S4_MASK : 0);
    fbgen_put_dword(d, action_format::CODE, gd::ACTION_CODE);
    fbgen_put_dword(d, action_format::SIZE, size);
    fbgen_put_dword(d, sg::BLOCK_COUNT, blocks);
    fbgen_put_dword(d, sg::FLAGS, flags);
    fbgen_put_dword(d, sg::DATA_TYPE, descriptor_type(m_data_name));
    fbgen_put_dword(d, sg::AES_KEY_SELECT, 0);
    uint32_t at = sg::SIDES;
    for (uint32_t side = 0; side < SIDES; ++side) put_side(d, at, side);
    uint32_t chunk = 0;
    for (uint64_t k = 0; k * gd::CHUNK_SIZE < std::max(s0, s1); ++k) {
        if (s0 > k * gd::CHUNK_SIZE) ++chunk;
        if (s1 > k * gd::CHUNK_SIZE) {
            d[at + chunk / 8] |= static_cast<unsigned char>(1u << (chunk % 8));
            ++chunk;
        }
    }
}

void FBGEN_GROUP::put_side(unsigned char* d, uint32_t& at, uint32_t side) const {
    const bool has_data = m_streams[side].size() != 0;
    fbgen_put_dword(d, at + sg::SIDE_THREAD_COUNT, has_data ? 1 : 0);
    fbgen_put_dword(d, at + sg::SIDE_TEMPLATE_COUNT, has_data ? 1 : 0);
    fbgen_put_dword(d, at + sg::SIDE_2D_ROW_INFO, uint32_t(m_sides[side].size()));
    at += sg::SIDE_HEADER_SIZE;
    if (!has_data) return;
    // A hex firmware side has no sectors: no frame size and no sector registers.
    const bool firmware = dynamic_cast<FBGEN_FIRMWARE_PART*>(m_sides[side][0]) != nullptr;
    FBGEN_DATA_BLOCK* first = firmware ? nullptr : data_block(m_sides[side][0]);
    const FBGEN_MGR_PARAM p = params_of(m_sides[side][0]);
    fbgen_put_dword(d, at + sg::THREAD_FRAME_SIZES, firmware ? 0 : first->frame_bits());
    fbgen_put_dword(d, at + sg::THREAD_2D_PARAMS, p.kx_2d_compression);
    fbgen_put_dword(d, at + sg::THREAD_PR_START_END, p.cram_first_frame);
    fbgen_put_dword(d, at + (sg::THREAD_PR_START_END + 4), p.cram_last_frame);
    fbgen_put_dword(d, at + sg::THREAD_S4, (p.s4_mode & 0xFF) << 16);
    for (uint32_t i = 0; !firmware && i < sg::THREAD_SECTOR_REGISTER_COUNT && i < m_sides[side].size(); ++i) {
        const auto& place = data_block(m_sides[side][i])->sector()->place();
        fbgen_put_dword(d, at + sg::THREAD_SECTOR_REGISTERS + 4 * i, gd::SECTOR_REG_VALID | place.y << 16 | place.x);
    }
    at += sg::THREAD_SETUP_SIZE;
    fbgen_put_dword(d, at, descriptor_type(m_data_name));  // a user template: bit 8 clear
    fbgen_put_dword(d, at + gd::TEMPLATE_STREAM_SIZE, uint32_t(m_streams[side].size()));
    fbgen_put_dword(d, at + gd::TEMPLATE_RECORD_COUNT, uint32_t(m_sides[side].size()));
    at += sg::TEMPLATE_SIZE;
}

void FBGEN_GROUP::copy_stream_data(unsigned char* buffer, uint32_t from, uint32_t size, uint32_t stream) {
    const STREAM& s = collected().stream(stream);
    if (m_released) fail("The group's streams were released", __LINE__);
    if (uint64_t(from) + size > s.size()) fail("Stream copy past the end of the stream", __LINE__);
    // The piece that holds `from`, then those after it until size bytes are copied.
    size_t piece = size_t(std::upper_bound(s.ends.begin(), s.ends.end(), uint64_t(from)) - s.ends.begin());
    uint64_t at = from;
    for (uint64_t left = size; left > 0; ++piece) {
        const uint64_t start = piece == 0 ? 0 : s.ends[piece - 1];
        const unsigned char* bytes = piece == 0 ? s.bytes.data() : s.records[piece - 1]->data();
        const uint64_t count = std::min(left, s.ends[piece] - at);
        std::memcpy(buffer, bytes + (at - start), count);
        buffer += count;
        at += count;
        left -= count;
    }
}

void FBGEN_GROUP::release_data() {
    // The 2D set-up names each sector's record size, which is asked for after the records are gone.
    for (uint32_t side = 0; side < SIDES && !m_released; ++side) {
        m_2d_record_sizes[side].clear();
        if (get_2d_setup_data_size(side) == 0) continue;
        for (FBGEN_IBLOCK* block : m_sides[side]) m_2d_record_sizes[side].push_back(data_block(block)->get_size());
    }
    for (uint32_t side = 0; side < SIDES; ++side) {
        for (FBGEN_IBLOCK* block : m_sides[side])
            if (dynamic_cast<FBGEN_FIRMWARE_PART*>(block) == nullptr) data_block(block)->release_record();
        // The sizes stay for the descriptor and the caller.
        std::vector<unsigned char>().swap(m_streams[side].bytes);
        m_streams[side].records.clear();
    }
    m_firmware_records.clear();
    m_released = true;
}

void FBGEN_GROUP::copy_descriptor(unsigned char* buffer, uint32_t size) {
    if (size != collected().m_descriptor.size()) fail("Descriptor copy of the wrong size", __LINE__);
    std::memcpy(buffer, m_descriptor.data(), size);
}

uint32_t FBGEN_GROUP::get_2d_setup_data_size(uint32_t side) {
    if (side >= SIDES) return 0;
    for (FBGEN_IBLOCK* block : m_sides[side])
        if (params_of(block).kx_2d_compression != 0) return uint32_t(m_sides[side].size()) * SETUP_2D_ENTRY;
    return 0;
}

// A 2D sector entry: position, frame bits, 2D mode and record size of each sector of the side.
uint32_t FBGEN_GROUP::get_2d_setup_data(unsigned char* buffer, uint32_t side) {
    const uint32_t size = get_2d_setup_data_size(side);
    for (uint32_t i = 0; size != 0 && i < m_sides[side].size(); ++i) {
        FBGEN_DATA_BLOCK* data = data_block(m_sides[side][i]);
        const auto& place = data->sector()->place();
        fbgen_put_dword(buffer, i * SETUP_2D_ENTRY, place.y << 16 | place.x);
        fbgen_put_dword(buffer, i * SETUP_2D_ENTRY + 4, data->frame_bits());
        fbgen_put_dword(buffer, i * SETUP_2D_ENTRY + 8, data->sector()->get_mgr_param()->kx_2d_compression);
        fbgen_put_dword(buffer, i * SETUP_2D_ENTRY + 12, m_released ? m_2d_record_sizes[side][i] : data->get_size());
    }
    return size;
}

}  // namespace

FBGEN_IMBLOCK_GROUP* FBGEN_GENERATOR::create_block_group() {
    return new FBGEN_GROUP(top());
}
