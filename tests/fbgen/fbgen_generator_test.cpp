/*
 * Runs sector data through the generator and proves the result by decoding the descriptor and
 * stream chunks back to the input. Data is set on a sector's inner block, the sector joins a
 * group, the blocks are processed, the group collects their records, and after that the descriptor
 * and streams are read. Several groups share one generator, so each pass has to take its data away
 * and finish the block reset before the next begins. Further tests check field positions and
 * parameters, and the last function hands out sample descriptors.
 */
#include "host/fbgen/fbgen_generator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <random>
#include <set>

#include "device/layout_generator.h"
#include "fbgen/group_samples.h"
#include "frame/settings_fixture.h"
#include "h/npcf_ob_data_type.h"
#include "host/fbgen/fbgen_format.h"
#include "pgm/ruroze/assembler/fbgen_thread_mgr.h"
#include "support/stream_decoder.h"
#include "support/support.h"

namespace {

using ruroze_test::decode_group;
using ruroze_test::error_of;
using ruroze_test::SAMPLE_FOLDER;
using ::testing::HasSubstr;
using BYTES = std::vector<unsigned char>;

constexpr uint32_t CHUNK = 4096;

// The data path's cut of a group's two streams into 4 KB chunks (stream 0 first in each 4 KB step).
std::vector<BYTES> chunk_streams(FBGEN_IMBLOCK_GROUP& group) {
    BYTES s[2];
    for (uint32_t i = 0; i < 2; ++i) {
        s[i].resize(group.get_stream_size(i));
        if (!s[i].empty()) group.copy_stream_data(s[i].data(), 0, uint32_t(s[i].size()), i);
    }
    std::vector<BYTES> chunks;
    // The longer stream sets the number of steps, and a stream that has ended drops out: sizes
    // 9000 and 5000 give chunks from streams 0, 1, 0, 1, 0. A stream of size 0 adds none.
    for (size_t k = 0; k * CHUNK < std::max(s[0].size(), s[1].size()); ++k)
        for (auto& stream : s)
            if (stream.size() > k * CHUNK) {
                // The chunk starts as zeros, so a short tail is padded: the second chunk of a
                // 5000-byte stream holds 904 bytes of data and 3192 zeros.
                BYTES c(CHUNK, 0);
                std::copy(stream.begin() + long(k * CHUNK),
                          stream.begin() + long(std::min(stream.size(), (k + 1) * CHUNK)), c.begin());
                chunks.push_back(std::move(c));
            }
    return chunks;
}

BYTES descriptor_of(FBGEN_IMBLOCK_GROUP& group) {
    BYTES d(group.get_descriptor_size());
    group.copy_descriptor(d.data(), uint32_t(d.size()));
    return d;
}

// A sector's place in the grid and the side, 0 or 1, whose stream carries it. The order of the
// sectors in a list is the order of their records within a side.
struct SECTOR {
    uint32_t x, y, side;
};

struct RUN {
    BYTES descriptor;
    std::vector<BYTES> chunks;
};

class FbgenGenerator;
// The fixture's run is protected; this friend opens it to sample_group_descriptors, which is no
// member of the fixture. The body follows the fixture, since it needs the complete class.
struct FbgenGeneratorAccess {
    static RUN run(FBGEN_IGEN& g, const std::string& kind, const std::vector<SECTOR>& sectors,
                   const std::vector<BYTES>& data);
};

class FbgenGenerator : public FreshSettings {
    friend struct FbgenGeneratorAccess;

protected:
    // The generator comes from a factory and is given back through release, not delete.
    struct GEN_DELETER {
        void operator()(FBGEN_IGEN* g) const { g->release(); }
    };
    using GEN = std::unique_ptr<FBGEN_IGEN, GEN_DELETER>;

    static GEN load(const std::string& family, const std::string& device) {
        GEN g(fbgen_get_factory()->create_generator());
        g->set_family_npcf(family + "_family");
        g->set_device_npcf(device);
        EXPECT_EQ(g->process_pcfs(true, true, 1, 0, 0x43), FBGEN_NO_ERROR);
        return g;
    }

    // One group of kind over the sectors, each with its data; processed by the given number of
    // threads (through the thread manager) or by the generator alone.
    static RUN run(FBGEN_IGEN& g, const std::string& kind, const std::vector<SECTOR>& sectors,
                   const std::vector<BYTES>& data, unsigned threads, bool compression,
                   const std::vector<FBGEN_RANGE>& pr_ranges = {}) {
        g.get_mgr_param()->compression = compression;
        std::unique_ptr<FBGEN_IMBLOCK_GROUP> group(g.create_block_group());
        group->initialize(kind, "");
        RUROZE_FBGEN_THREAD_MGR mgr;
        // The next free place on each side: sectors on sides 0, 0, 1 get places 0, 1, 0. A frame
        // range names its sector by side and place, so the count goes up after the ranges are
        // added.
        uint32_t places[2] = {0, 0};
        for (size_t i = 0; i < sectors.size(); ++i) {
            FBGEN_IMBLOCK* sector = g.get_block("SECTOR", sectors[i].x, sectors[i].y);
            // The data goes to a block of the sector's own generator, while the group is given the
            // sector itself.
            FBGEN_IBLOCK* block = sector->get_generator()->get_block(kind, 0);
            block->set_data(1, data[i].data(), uint32_t(data[i].size() * 8), nullptr);
            group->add_group_block(sector, sectors[i].side);
            for (const auto& r : pr_ranges)
                group->add_pr_frame_range(r.first, r.last, sectors[i].side, places[sectors[i].side], r.opcode, kind,
                                          kind != "ERAM");
            ++places[sectors[i].side];
            if (threads > 1) mgr.set_block("SECTOR_" + std::to_string(i % 2), block);
        }
        // With threads, the manager works on the blocks before the generator's own pass, and
        // collect_data is told so. With one thread the manager is given no blocks and
        // process_all_blocks does the work.
        if (threads > 1) mgr.execute(threads);
        g.process_all_blocks();
        group->collect_data(threads > 1);
        RUN result{descriptor_of(*group), chunk_streams(*group)};
        // The output is already copied at this point. A null pointer with size 0 takes the data
        // off each block, and the reset below completes that, so the next group starts from blocks
        // without data.
        for (const auto& s : sectors)
            g.get_block("SECTOR", s.x, s.y)->get_generator()->get_block(kind, 0)->set_data(1, nullptr, 0, nullptr);
        g.finish_block_reset();
        g.end_batch();
        return result;
    }

    static BYTES random_bytes(std::mt19937& rng, size_t n) {
        BYTES b(n);
        for (auto& c : b) c = static_cast<unsigned char>(rng());
        return b;
    }

    // Asks the block for its dimensions, so the data fits the sector's type: rows times columns
    // for ERAM, frames times bits per frame for any other kind, divided by 8.
    static uint32_t bytes_of(FBGEN_IGEN& g, const std::string& kind, uint32_t x, uint32_t y) {
        FBGEN_IBLOCK* b = g.get_block("SECTOR", x, y)->get_generator()->get_block(kind, 0);
        const std::string f = kind == "ERAM" ? "ERAM_ROW_COUNT" : "CRAM_FRAME_COUNT";
        const std::string c = kind == "ERAM" ? "ERAM_COL_COUNT" : "CRAM_BIT_COUNT";
        return b->get_parameter(f, 0) * b->get_parameter(c, 0) / 8;
    }

    SAMPLE_FOLDER m_folder;
};

RUN FbgenGeneratorAccess::run(FBGEN_IGEN& g, const std::string& kind, const std::vector<SECTOR>& sectors,
                              const std::vector<BYTES>& data) {
    return FbgenGenerator::run(g, kind, sectors, data, 1, false);
}

// Each trial sends the same data four ways, with and without compression and by one or eight
// threads. The thread count must not change a byte; compression may change the streams but not
// what they decode to.
TEST_F(FbgenGenerator, RandomGroupsDecodeToTheirInputWithAnyThreadCountAndCompression) {
    GEN g = load("tolven", "kx5");
    std::mt19937 rng(7);
    const std::vector<SECTOR> all = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 0, 1}, {0, 1, 0}, {2, 1, 1}, {3, 1, 1}};
    for (int trial = 0; trial < 6; ++trial) {
        std::vector<SECTOR> sectors;
        // The first sector is taken whatever is drawn, as the list is still empty then. A group
        // thus has at least sector (0, 0), and the flag of side 0 can be checked in every trial.
        for (const auto& s : all)
            if (rng() % 2 || sectors.empty()) sectors.push_back(s);
        std::vector<BYTES> data;
        for (const auto& s : sectors) data.push_back(random_bytes(rng, bytes_of(*g, "CRAM", s.x, s.y)));
        for (const bool compression : {false, true}) {
            const RUN one = run(*g, "CRAM", sectors, data, 1, compression);
            const RUN eight = run(*g, "CRAM", sectors, data, 8, compression);
            EXPECT_EQ(one.descriptor, eight.descriptor);
            EXPECT_EQ(one.chunks, eight.chunks);
            const auto decoded = decode_group(one.descriptor, one.chunks);
            size_t next[2] = {0, 0};
            for (size_t i = 0; i < sectors.size(); ++i) {
                // Records are matched by their order within a side: next counts up per side, and
                // at throws if the decoder found fewer sectors than were added.
                const auto& sector = decoded.sides[sectors[i].side].at(next[sectors[i].side]++);
                EXPECT_EQ(sector.x, sectors[i].x);
                EXPECT_EQ(sector.y, sectors[i].y);
                EXPECT_EQ(ruroze_test::apply_sector(sector, {}), data[i]) << trial << " " << i;
            }
            EXPECT_EQ(decoded.side_flags[0] & fbgen_stream::DEFLATED, compression ? fbgen_stream::DEFLATED : 0u);
        }
    }
}

// A stream is handed out in pieces of any size, the same bytes as whole; deflated, its body is what
// zlib's compress2 makes of the records back to back. Once released, the records are gone, the sizes
// stay and no piece can be had.
TEST_F(FbgenGenerator, StreamsAreCopiedInAnyPieceAndReleasedAfterTheirLastReader) {
    GEN g = load("tolven", "kx5");
    std::mt19937 rng(11);
    const std::vector<SECTOR> sectors = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const bool compression : {false, true}) {
        g->get_mgr_param()->compression = compression;
        std::vector<BYTES> data;
        std::unique_ptr<FBGEN_IMBLOCK_GROUP> group(g->create_block_group());
        group->initialize("CRAM", "");
        std::vector<FBGEN_IBLOCK*> blocks;
        for (const auto& s : sectors) {
            data.push_back(random_bytes(rng, bytes_of(*g, "CRAM", s.x, s.y)));
            FBGEN_IMBLOCK* sector = g->get_block("SECTOR", s.x, s.y);
            blocks.push_back(sector->get_generator()->get_block("CRAM", 0));
            blocks.back()->set_data(1, data.back().data(), uint32_t(data.back().size() * 8), nullptr);
            group->add_group_block(sector, 0);
        }
        g->process_all_blocks();
        group->collect_data(false);
        const uint32_t size = group->get_stream_size(0);
        BYTES whole(size);
        group->copy_stream_data(whole.data(), 0, size, 0);
        BYTES raw;
        for (auto* block : blocks) {
            BYTES record(block->get_size());
            block->copy_block_data(record.data());
            raw.insert(raw.end(), record.begin(), record.end());
        }
        if (compression) {
            // On entry compress2 reads the buffer's capacity from deflated and on return leaves
            // the length written there, so the buffer starts at the worst case and is cut
            // afterwards.
            uLongf deflated = compressBound(uLong(raw.size()));
            BYTES body(deflated);
            // Level 1 has to match the group's own level, or the bytes could differ although they
            // inflate to the same records.
            ASSERT_EQ(compress2(body.data(), &deflated, raw.data(), uLong(raw.size()), 1), Z_OK);
            body.resize(deflated);
            EXPECT_EQ(BYTES(whole.begin() + fbgen_stream::HEADER_SIZE, whole.end()), body);
        } else {
            EXPECT_EQ(BYTES(whole.begin() + fbgen_stream::HEADER_SIZE, whole.end()), raw);
        }
        // Pieces that start in the header, end in it, and cross from one record into the next.
        const uint32_t first_record = uint32_t(blocks[0]->get_size());
        for (const auto& [from, count] : std::vector<std::pair<uint32_t, uint32_t>>{
                 {0, 1}, {3, 30}, {fbgen_stream::HEADER_SIZE - 1, 4096}, {first_record, 4096}, {size - 7, 7}}) {
            BYTES piece(count);
            group->copy_stream_data(piece.data(), from, count, 0);
            EXPECT_EQ(piece, BYTES(whole.begin() + from, whole.begin() + from + count)) << from << " " << compression;
        }
        // One byte is left at size - 1 and two are asked for: the copy is refused and not cut
        // short.
        BYTES past(2);
        EXPECT_THAT(error_of([&] { group->copy_stream_data(past.data(), size - 1, 2, 0); }), HasSubstr("past the end"));
        group->release_data();
        EXPECT_EQ(group->get_stream_size(0), size);
        for (auto* block : blocks) EXPECT_EQ(block->get_size(), 0u);
        EXPECT_THAT(error_of([&] { group->copy_stream_data(past.data(), 0, 1, 0); }), HasSubstr("released"));
        for (auto* block : blocks) block->set_data(1, nullptr, 0, nullptr);
        g->finish_block_reset();
    }
}

TEST_F(FbgenGenerator, PartialRangesCarryOnlyTheirFramesAndApplyToAnImage) {
    GEN g = load("tolven", "kx5");
    std::mt19937 rng(11);
    // CRAM frames 3-5 and 9 of one sector, replaced and OR-ed; ERAM block ranges of a jl sector (two
    // block rows of one block), where tolven's range 0 is the second block row.
    struct CASE {
        const char* kind;
        SECTOR sector;
        std::vector<FBGEN_RANGE> ranges;
    } cases[] = {{"CRAM", {0, 0, 0}, {{3, 5, 12}, {9, 9, 14}}}, {"ERAM", {2, 3, 1}, {{0, 0, 12}}}};
    for (const auto& c : cases) {
        const uint32_t size = bytes_of(*g, c.kind, c.sector.x, c.sector.y);
        const BYTES data = random_bytes(rng, size), image = random_bytes(rng, size);
        const RUN r = run(*g, c.kind, {c.sector}, {data}, 1, true, c.ranges);
        const auto decoded = decode_group(r.descriptor, r.chunks);
        const auto& s = decoded.sides[c.sector.side].at(0);
        BYTES expected = image;
        FBGEN_IBLOCK* b = g->get_block("SECTOR", c.sector.x, c.sector.y)->get_generator()->get_block(c.kind, 0);
        const uint32_t frame_bits =
            b->get_parameter(std::string(c.kind) == "ERAM" ? "ERAM_COL_COUNT" : "CRAM_BIT_COUNT", 0);
        // Model of a partial write, bit by bit: the data bit and the old bit form an index from 0
        // to 3, and that bit of the opcode is the new value. 12 is binary 1100, which gives 1 for
        // indexes 2 and 3, so the data replaces the old bit; 14 is 1110, which adds index 1 and so
        // ORs the two.
        auto apply_bits = [&](uint64_t from, uint64_t n, uint32_t op) {
            for (uint64_t i = from; i < from + n; ++i) {
                const unsigned idx = ((data[i / 8] >> (i % 8)) & 1) * 2 + ((expected[i / 8] >> (i % 8)) & 1);
                expected[i / 8] =
                    static_cast<unsigned char>((expected[i / 8] & ~(1u << (i % 8))) | (((op >> idx) & 1) << (i % 8)));
            }
        };
        if (std::string(c.kind) == "CRAM") {
            // Ranges include their last frame: 3 to 5 are three frames and 9 to 9 is one, hence
            // the payload of four frames.
            for (const auto& range : c.ranges)
                apply_bits(uint64_t(range.first) * frame_bits, uint64_t(range.last - range.first + 1) * frame_bits,
                           range.opcode);
            EXPECT_EQ(s.payload.size(), 4u * frame_bits / 8);
        } else {
            // Range 0 covers rows 512 to 1023 of the 1024 and 40 bits of each row, which makes 512
            // * 40 / 8 = 2560 bytes of payload.
            for (uint32_t row = 512; row < 1024; ++row) apply_bits(uint64_t(row) * frame_bits, 40, 12);
            EXPECT_EQ(s.payload.size(), 512u * 40 / 8);
        }
        EXPECT_EQ(ruroze_test::apply_sector(s, image), expected) << c.kind;
    }
}

TEST_F(FbgenGenerator, GroupDescriptorsStayBelowTheSplitSize) {
    for (const auto& d : ruroze_test::sample_group_descriptors()) {
        EXPECT_LT(d.descriptor.size(), 0xF00u);
        EXPECT_EQ(d.descriptor.size() % 4, 0u);
    }
}

// Compares the generator's answers with the table, then some positions with byte offsets written
// out here, so that an entry moved by mistake is caught even where table and generator agree.
TEST_F(FbgenGenerator, MainDescriptorFieldsComeFromOneTableAtTheirFixedPlacesWithoutOverlap) {
    GEN g = load("tolven", "kx5");
    FBGEN_IBLOCK* block = g->get_block("KX_MAIN_DESCR", 0);
    ASSERT_NE(block, nullptr);
    std::vector<int> owner(4096 * 8, -1);
    std::set<std::string_view> names;
    for (const auto& f : npcf_ob::FIELDS) {
        uint32_t p1 = 0, p2 = 0, count = 0;
        // The position comes back in two parts that add up to the bit offset; the test fixes their
        // sum and not the split.
        block->get_option_position(f.type, "KX_MAIN_DESCR", p1, p2, count);
        EXPECT_EQ(p1 + p2, f.bit) << f.name;
        EXPECT_EQ(count, f.width) << f.name;
        EXPECT_GT(count, 0u) << f.name;
        EXPECT_EQ(NPCF_OB_DATA_TYPE_NAMES[f.type], f.name);
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        // Stops the test before the loop below could index past owner.
        ASSERT_LE(f.bit + f.width, owner.size()) << f.name;
        for (uint32_t b = f.bit; b < f.bit + f.width; ++b) {
            EXPECT_EQ(owner[b], -1) << f.name << " overlaps at bit " << b;
            owner[b] = int(f.type);
        }
    }
    const struct {
        uint32_t type, byte;
    } fixed[] = {{300, 0x00},  {304, 0x08},  {305, 0x0C},  {307, 0x20}, {309, 0x28}, {311, 0x2B},  {393, 0x3C},
                 {390, 0x70},  {391, 0x78},  {328, 0x90},  {332, 0x99}, {306, 0x9B}, {338, 0xA0},  {357, 0x330},
                 {358, 0x400}, {359, 0x800}, {360, 0xFFC}, {318, 0xBC}, {319, 0xC0}, {346, 0x114}, {347, 0x11C}};
    for (const auto& f : fixed) {
        uint32_t p1 = 0, p2 = 0, count = 0;
        block->get_option_position(f.type, "KX_MAIN_DESCR", p1, p2, count);
        EXPECT_EQ(p1 + p2, f.byte * 8) << f.type;
    }
    EXPECT_EQ(block->get_option_size(395, "KX_MAIN_DESCR") > 0 && block->get_option_size(9999, "KX_MAIN_DESCR") == 0,
              true);
    BYTES templ(block->get_size());
    block->copy_block_data(templ.data());
    EXPECT_EQ(templ[0], 0x93);
    EXPECT_EQ(templ[3], 0x97);
    EXPECT_TRUE(std::all_of(templ.begin() + 8, templ.end(), [](unsigned char c) { return c == 0; }));
}

// Changing a manager parameter changes the later answers without loading the device again, so each
// default is checked before its switch is set.
TEST_F(FbgenGenerator, AnswersTheSectorParametersAndModeData) {
    GEN g = load("tolven", "kx5");
    FBGEN_IMBLOCK* sector = g->get_block("SECTOR", 2, 3);  // a jl sector
    EXPECT_EQ(sector->get_generator()->get_block("CRAM", 0)->get_parameter("CRAM_FRAME_COUNT", 0), 256u);
    EXPECT_EQ(sector->get_generator()->get_block("ERAM", 0)->get_parameter("ERAM_ROW_COUNT", 0), 1024u);
    EXPECT_EQ(g->get_block("SECTOR", 2, 3), sector);
    EXPECT_NE(sector->get_generator(), g.get());
    EXPECT_EQ(g->get_block("NO_SUCH", 0), nullptr);
    EXPECT_EQ(g->get_block("SECTOR_ARRAY", 0)->get_parameter_length("BBUS_CHAIN_SIZES"), 16u);
    EXPECT_EQ(g->get_lib_count(), 0u);
    g->get_mgr_param()->kx_2d_compression = 1;
    EXPECT_EQ(g->get_lib_count(), 5u);
    EXPECT_GT(g->get_2d_lib_size(), 0u);
    EXPECT_EQ(g->get_s4_setup_size(), 12u * 4);
    g->get_mgr_param()->sdm_full_feature = true;
    EXPECT_EQ(g->get_s4_setup_size(), 34u * 4);
    EXPECT_EQ(g->get_codebook_size(37), 0u);
    g->get_mgr_param()->gzip_vexlar_mode = 1;
    BYTES book(g->get_codebook_size(37));
    EXPECT_EQ(g->copy_vexlar_codebook(book.data(), uint32_t(book.size()), 37, true), book.size());
}

}  // namespace

namespace ruroze_test {
// Works outside a test: it has its own deleter and load steps because the fixture's are protected,
// and a failed load gives an empty result. The engine's fixed seed keeps the sector data equal
// from call to call.
std::vector<SAMPLE_GROUP> sample_group_descriptors() {
    // Declared before the generator, so the folder is there for the load and until the generator
    // is released.
    SAMPLE_FOLDER folder;
    struct GEN_DELETER {
        void operator()(FBGEN_IGEN* g) const { g->release(); }
    };
    std::unique_ptr<FBGEN_IGEN, GEN_DELETER> g(fbgen_get_factory()->create_generator());
    g->set_family_npcf("tolven_family");
    g->set_device_npcf("kx5");
    if (g->process_pcfs(true, true, 1, 0, 0x43) != FBGEN_NO_ERROR) return {};
    std::mt19937 rng(3);
    const std::vector<std::vector<SECTOR>> groups = {
        {{0, 0, 0}}, {{2, 0, 1}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 0, 1}}};
    std::vector<SAMPLE_GROUP> result;
    for (const auto& sectors : groups) {
        std::vector<BYTES> data;
        for (const auto& s : sectors) {
            FBGEN_IBLOCK* b = g->get_block("SECTOR", s.x, s.y)->get_generator()->get_block("CRAM", 0);
            BYTES bytes(b->get_parameter("CRAM_FRAME_COUNT", 0) * b->get_parameter("CRAM_BIT_COUNT", 0) / 8);
            for (auto& c : bytes) c = static_cast<unsigned char>(rng());
            data.push_back(std::move(bytes));
        }
        const RUN r = FbgenGeneratorAccess::run(*g, "CRAM", sectors, data);
        // The two flags tell whether side 0 and side 1 are used. They rely on the lists having
        // side 0 first: the sector {2, 0, 1} alone gives false and true, the four sectors give
        // true for both.
        result.push_back({r.descriptor, uint32_t(r.chunks.size()), sectors.front().side == 0 || sectors.size() > 1,
                          sectors.back().side == 1});
    }
    return result;
}
}  // namespace ruroze_test
