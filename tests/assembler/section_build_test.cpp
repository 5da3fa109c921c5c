/*
 * Builds whole core sections from elements made in code and decodes the emitted blocks again, so
 * that each sector's bytes can be compared with the pattern asked for. SECTION owns the elements
 * and lends raw pointers to them, SectionBuild runs the family assembler over that list, and
 * decode_section gathers the sectors from the resulting blocks. take_section_bytes frees the
 * blocks, so decoding has to come first. Further tests cover huge thread counts, golden dumps, the
 * state left by a refused section and the freeing of a section.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <tuple>

#include "assembler/emission_fixture.h"
#include "pgm/ruroze/assembler/block_records.h"
#include "pgm/ruroze/assembler/section_output.h"
#include "pgm/ruroze/frame/bytes.h"
#include "support/stream_decoder.h"

namespace {

using BYTES = std::vector<unsigned char>;

// Compared with the first dword of a hashable action block; decode_section passes over such blocks
// when they start with another value.
constexpr uint32_t SECTOR_GROUP_ACTION = 23;

struct SECTOR {
    uint32_t x, y;
};

// A section's elements as the expansion leaves them, owned by the test.
class SECTION {
public:
    // No parser runs here, so init_check() is called by hand on each element. release() gives the
    // BITSTREAM child up to fbgen; nothing in this class deletes it.
    SECTION() {
        settings.init_check();
        fbgen.init_check();
        auto bitstream = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_BITSTREAM>(PGM_COMMON_XML_ENUM_BITSTREAM);
        bitstream->init_check();
        fbgen.add_child(bitstream.release());
    }

    void main_descriptor() {
        auto element =
            std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR>(PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR);
        element->init_check();
        keep(std::move(element));
    }

    // A DATA element whose every sector has its own fixed pattern: value, value + incr, ...
    void data(PGM_COMMON_XML_ENUM kind, const std::vector<SECTOR>& sectors) {
        auto element = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA>(kind);
        element->init_check();
        element->write_attribute_string("data_pattern", "FIX");
        for (const auto& s : sectors) {
            auto info = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO>(PGM_COMMON_XML_ENUM_INFO);
            info->init_check();
            info->write_attribute_value("x", s.x);
            info->write_attribute_value("y", s.y);
            info->write_attribute_string("data_pattern", "FIX");
            // The value depends on kind and place, so a sector written to the wrong place or taken
            // from the wrong DATA shows up as wrong bytes.
            info->write_attribute_value("value", pattern_value(kind, s));
            // Adds one to each byte of the dword, so consecutive dwords differ and a shifted or
            // repeated piece is noticed.
            info->write_attribute_value("incr", 0x01010101);
            element->add_child(info.release());
        }
        keep(std::move(element));
    }

    // An element without sector data. Placed between two DATA elements, it checks that the sectors
    // on both sides still come back.
    void comment(const std::string& text) {
        auto element =
            std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION>(PGM_COMMON_XML_ENUM_COMMENT_ACTION);
        element->init_check();
        element->write_string(text);
        keep(std::move(element));
    }

    // The top four bits come from the kind, the low ones from the place: x = 2, y = 3 gives 0x0302
    // below the kind's digit. x has to stay below 256, or it would run into y.
    static uint32_t pattern_value(PGM_COMMON_XML_ENUM kind, const SECTOR& s) {
        return 0x10000000u * uint32_t(kind % 16) + (s.y << 8) + s.x;
    }

    PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN fbgen{PGM_COMMON_XML_ENUM_FBGEN};
    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS settings{PGM_COMMON_XML_ENUM_SETTINGS};
    // Pointers only, in the order the builder walks them; m_owned keeps the objects alive, so the
    // SECTION has to outlive the build.
    RUROZE_ELEMENT_LIST elements;

private:
    template <class ELEMENT>
    void keep(std::unique_ptr<ELEMENT> element) {
        // The raw pointer has to be taken before the move, which leaves element empty.
        elements.push_back(element.get());
        m_owned.push_back(std::move(element));
    }
    std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>> m_owned;
};

// The bytes of every sector that the section's groups carry, by place, decoded from each group
// descriptor and the data blocks that follow it.
std::map<std::pair<uint32_t, uint32_t>, std::vector<BYTES>> decode_section(const RUROZE_BLOCK_LIST& blocks) {
    // A list for each place instead of one entry, so that a sector emitted twice is seen as two
    // results and not overwritten.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<BYTES>> sectors;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto& block = blocks[i];
        // The type is tested first, so the dword is read only from a block that is an action.
        if (block.type != RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK || get_dword(block.data) != SECTOR_GROUP_ACTION)
            continue;
        const BYTES descriptor(block.data, block.data + block.size);
        std::vector<BYTES> chunks;
        // Only the low 16 bits of the type are compared, so flags above them do not end the run.
        // The first block of another type does, which keeps the next group's data out of this one.
        for (size_t j = i + 1; j < blocks.size() && (blocks[j].type & 0xFFFF) == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK;
             ++j)
            chunks.emplace_back(blocks[j].data, blocks[j].data + blocks[j].size);
        const auto group = ruroze_test::decode_group(descriptor, chunks);
        for (const auto& side : group.sides)
            for (const auto& sector : side)
                sectors[{sector.x, sector.y}].push_back(ruroze_test::apply_sector(sector, {}));
    }
    return sectors;
}

// Fills whole dwords and then cuts to size: for 5 bytes, two dwords are written into 8 bytes and
// the last 3 dropped. The addition wraps at 32 bits.
BYTES fixed_pattern(uint32_t value, size_t size) {
    BYTES bytes((size + 3) / 4 * 4);
    for (size_t i = 0; i < bytes.size() / 4; ++i) put_dword(bytes.data() + 4 * i, value + uint32_t(i) * 0x01010101);
    bytes.resize(size);
    return bytes;
}

// Adds to the emission fixture one way to build a section from start to end and one to collect its
// bytes.
class SectionBuild : public EmissionFixture {
protected:
    // Builds the whole section as a core section of its own, on the thread count.
    void build_core_section(SECTION& section, uint32_t threads) {
        argument.thread_count = threads;
        // A fresh tracker for each build, so that counts and flags of an earlier section cannot
        // change the bytes of this one.
        tracker = RUROZE_TRACKER();
        tracker.bitstream_type_name = "CORE";
        auto cur = section.elements.begin();
        auto end = section.elements.end();
        assembler->create_section_bitstream(false, &section.fbgen, &section.settings, cur, end);
        // The builder advances cur as it consumes elements; anything short of the end would mean
        // that part of the section was not built.
        EXPECT_TRUE(cur == end);
    }
    // The bytes of the section's blocks, end to end; the blocks are freed.
    BYTES take_section_bytes() {
        BYTES all;
        for (auto& block : blocks.list) {
            all.insert(all.end(), block.data, block.data + block.size);
            ruroze_free_block_data(block);
        }
        // The entries still point at the freed bytes, so they must go before the next build adds
        // to the list.
        blocks.list.clear();
        return all;
    }
};

TEST_F(SectionBuild, EverySectorComesBackOnceAndThreadsChangeNoByte) {
    const std::vector<SECTOR> first = {{0, 0}, {1, 0}, {2, 0}};
    const std::vector<SECTOR> eram = {{2, 3}};
    const std::vector<SECTOR> second = {{3, 0}, {0, 1}};
    std::vector<BYTES> runs;
    // The third run repeats the first one's thread count. If it differed too, the cause would be
    // state kept between builds and not the threads.
    for (const unsigned threads : {1u, 8u, 1u}) {
        SECTION section;
        section.main_descriptor();
        section.data(PGM_COMMON_XML_ENUM_CRAM, first);
        section.comment("between the groups");
        section.data(PGM_COMMON_XML_ENUM_ERAM, eram);
        section.data(PGM_COMMON_XML_ENUM_CRAM, second);
        build_core_section(section, threads);
        // A finished build leaves neither a block record nor a queued block to leak into the next.
        EXPECT_TRUE(M_RUROZE_BLOCKS.empty());
        EXPECT_EQ(assembler->m_fbgen_thread_mgr.pending(), 0u);

        // Fatal, because the next two checks index the first two blocks.
        ASSERT_GE(blocks.list.size(), 2u);
        EXPECT_EQ(blocks.list[0].type, RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK);
        EXPECT_EQ(blocks.list[1].type, RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK);
        const auto decoded = decode_section(blocks.list);
        size_t listed = 0;
        for (const auto& [kind, sectors] :
             {std::pair(PGM_COMMON_XML_ENUM_CRAM, first), std::pair(PGM_COMMON_XML_ENUM_ERAM, eram),
              std::pair(PGM_COMMON_XML_ENUM_CRAM, second)}) {
            for (const auto& s : sectors) {
                ++listed;
                const auto found = decoded.find({s.x, s.y});
                ASSERT_NE(found, decoded.end()) << s.x << "," << s.y;
                // Exactly one copy: a sector carried by two groups would have two entries here.
                ASSERT_EQ(found->second.size(), 1u) << s.x << "," << s.y;
                const BYTES& bytes = found->second.front();
                EXPECT_EQ(bytes, fixed_pattern(SECTION::pattern_value(kind, s), bytes.size())) << s.x << "," << s.y;
            }
        }
        // 3 + 1 + 2 = 6 places were listed; an equal count rules out sectors nobody asked for.
        EXPECT_EQ(decoded.size(), listed);

        // Has to be the last use of the blocks in this round, as it frees them.
        runs.push_back(take_section_bytes());
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], runs[2]);
}

// The threads that collect the groups' data take a slot each, so a thread count far beyond the groups
// costs nothing: run where the address space leaves no room for a slot a requested thread.
TEST_F(SectionBuild, CollectingTakesASlotAGroupWhateverTheThreadCount) {
    const auto section_bytes = [&](uint32_t threads) {
        SECTION section;
        section.main_descriptor();
        section.data(PGM_COMMON_XML_ENUM_CRAM, {{0, 0}, {1, 0}});
        section.data(PGM_COMMON_XML_ENUM_ERAM, {{2, 3}});
        build_core_section(section, threads);
        return take_section_bytes();
    };
    // Built before the memory limit is set, so the child process inherits the expected bytes.
    const BYTES one_thread = section_bytes(1);
    ASSERT_FALSE(one_thread.empty());
    // The statement runs in a child process, so the 256 MB limit does not stay on the test
    // program. The verdict goes to cerr because the death test matches what the child writes
    // there, and _exit leaves without running static destructors.
    EXPECT_EXIT(
        {
            ruroze_test::limit_spare_memory(size_t(256) << 20);
            const BYTES most = section_bytes(UINT32_MAX);
            std::cerr << (most == one_thread ? "the same bytes" : "other bytes") << std::endl;
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "the same bytes");
}

TEST_F(SectionBuild, GoldenDataGoesToTheFolderFirstAndToNumberedFoldersAfter) {
    namespace fs = std::filesystem;
    ruroze_test::TempDir golden;
    // Where the dumps of one section land: the folder itself, or a numbered folder in it.
    const auto dump_places = [&] {
        // Collects the folders relative to the golden one: "." stands for the folder itself. Only
        // the dump of CRAM sector 0,0 is looked for, as both rounds write that one.
        std::vector<std::string> places;
        for (const auto& entry : fs::recursive_directory_iterator(golden.path()))
            if (entry.is_regular_file() && entry.path().filename() == "SECTOR_CRAM_x0_y0.bin")
                places.push_back(fs::relative(entry.path().parent_path(), golden.path()).string());
        std::sort(places.begin(), places.end());
        return places;
    };
    std::vector<std::string> seen;
    for (int round = 0; round < 2; ++round) {
        SECTION section;
        section.settings.write_attribute_string("dump_golden", golden.path().string());
        section.data(PGM_COMMON_XML_ENUM_CRAM, {{0, 0}});
        tracker = RUROZE_TRACKER();
        tracker.bitstream_type_name = "CORE";
        auto cur = section.elements.begin();
        auto end = section.elements.end();
        assembler->create_section_bitstream(false, &section.fbgen, &section.settings, cur, end);
        seen = dump_places();
        // One more dump after each round also shows that the second did not overwrite the first.
        ASSERT_EQ(seen.size(), size_t(round + 1));
    }
    // The process's first dump (if it was this one) goes to the folder, every later one to "<n>/".
    const std::string later = seen.back() == "." ? seen.front() : seen.back();
    EXPECT_NE(later, ".");
    EXPECT_GE(std::stoi(later), 1);
    if (seen.front() != ".") {
        EXPECT_EQ(std::stoi(seen.back()), std::stoi(seen.front()) + 1);
    }

    // "OFF" dumps nothing: the folder gets no third dump.
    SECTION section;
    section.settings.write_attribute_string("dump_golden", "OFF");
    section.data(PGM_COMMON_XML_ENUM_CRAM, {{0, 0}});
    tracker = RUROZE_TRACKER();
    tracker.bitstream_type_name = "CORE";
    auto cur = section.elements.begin();
    auto end = section.elements.end();
    assembler->create_section_bitstream(false, &section.fbgen, &section.settings, cur, end);
    EXPECT_EQ(dump_places(), seen);
}

TEST_F(SectionBuild, AFailedReadLeavesNothingQueuedForTheNextSection) {
    // More than one thread is needed, because with a single one blocks are not queued and there
    // would be nothing to leave behind.
    argument.thread_count = 8;
    {
        // The second DATA names a sector of the first again: refused once the first's block is queued.
        SECTION section;
        section.data(PGM_COMMON_XML_ENUM_CRAM, {{0, 0}, {1, 0}});
        section.data(PGM_COMMON_XML_ENUM_CRAM, {{2, 0}, {2, 0}});
        auto cur = section.elements.begin();
        auto end = section.elements.end();
        EXPECT_THAT(ruroze_test::error_of([&] {
                        assembler->create_section_bitstream(false, &section.fbgen, &section.settings, cur, end);
                    }),
                    ::testing::HasSubstr("Duplication definition of sector"));
        EXPECT_EQ(assembler->m_fbgen_thread_mgr.pending(), 0u);
        // The refused build did not clean up after itself here: the records, the sectors already
        // named and the open generator batch are dropped by hand. Sector 0,0 is used again below.
        ruroze_clear_block_records();
        assembler->m_database->reset_history_info();
        generator().end_batch();
    }
    SECTION section;
    section.data(PGM_COMMON_XML_ENUM_CRAM, {{0, 0}});
    auto cur = section.elements.begin();
    auto end = section.elements.end();
    assembler->create_section_bitstream(false, &section.fbgen, &section.settings, cur, end);
    // One sector, the one just asked for, and none of those named in the refused section.
    EXPECT_EQ(decode_section(blocks.list).size(), 1u);
}

// A freed section takes its blocks' bytes and its tracker with it and leaves both pointers empty, so that
// a second free is harmless (the fixture checks that nothing stays registered).
TEST_F(SectionBuild, AFreedSectionLeavesNoPointerBehind) {
    RUROZE_BLOCK_LIST* section_blocks = ruroze_new_section_blocks();
    section_blocks->emplace_back(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, BYTES(4096, 1).data(), 4096);
    RUROZE_TRACKER* section_tracker = ruroze_new_section_tracker();
    ruroze_free_section(section_blocks, section_tracker);
    EXPECT_EQ(section_blocks, nullptr);
    EXPECT_EQ(section_tracker, nullptr);
    // Both pointers are null by now, so this call has nothing to free.
    ruroze_free_section(section_blocks, section_tracker);
}

}  // namespace
