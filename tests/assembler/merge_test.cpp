#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "blocks/section_fixture.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

using ruroze_test::BLOCK;
using ruroze_test::BLOCKS;
using ruroze_test::error_of;
using ruroze_test::MessageSink;
using ruroze_test::patterned_block;
using ruroze_test::sha_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using BYTES = std::vector<unsigned char>;
constexpr auto MAIN = RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK;
constexpr auto SIGNATURE = RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK;
constexpr auto DATA = RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK;
constexpr auto CPU = RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK;
constexpr uint32_t DELAY_ACTION = 24;

// A short action record whose payload carries its seed.
RUROZE_BITSTREAM_BLOCK action_record(uint32_t size, uint32_t seed) {
    BYTES bytes(size, static_cast<unsigned char>(seed));
    put_dword(bytes.data(), DELAY_ACTION);
    put_dword(bytes.data() + 4, size);
    return RUROZE_BITSTREAM_BLOCK(CPU, bytes.data(), size);
}

// A block of the given size without bytes, for the address arithmetic.
RUROZE_BITSTREAM_BLOCK sized_block(uint32_t size) {
    RUROZE_BITSTREAM_BLOCK block;
    block.size = size;
    return block;
}

std::vector<uint32_t> types_of(const BLOCKS& blocks) {
    std::vector<uint32_t> types;
    for (const auto& block : blocks) types.push_back(block.type);
    return types;
}

BYTES bytes_of(const RUROZE_BITSTREAM_BLOCK& block, uint32_t offset = 0, uint32_t size = BLOCK) {
    return BYTES(block.data + offset, block.data + offset + size);
}

// Sections and their trackers, as a generation hands them over; the sections' buffers are freed at
// the end.
class Sections : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        argument.device_pcf = "kx5";
        assembler = std::make_unique<RUROZE_FAMILY_VAR1>(&argument, false, false);
    }
    void TearDown() override {
        assembler.reset();
        for (auto& section : kept) RUROZE_BLOCK_LIST_GUARD(*section).free_all();
        SampleProgrammer::TearDown();
    }

    BLOCKS& add(const std::string& kind, BLOCKS blocks, PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM_SHA_256) {
        kept.push_back(std::make_unique<BLOCKS>(std::move(blocks)));
        auto tracker = std::make_unique<RUROZE_TRACKER>();
        tracker->bitstream_type_name = kind;
        tracker->hash = hash;
        trackers_kept.push_back(std::move(tracker));
        sections.push_back(kept.back().get());
        trackers.push_back(trackers_kept.back().get());
        return *kept.back();
    }
    RUROZE_TRACKER& tracker(size_t i) { return *trackers.at(i); }
    void merge(bool optimize = false, uint32_t preroutes = 15, uint32_t route_buffer_count = 240, bool is_fw = false) {
        assembler->merge_bitstream_data(sections, trackers, optimize, preroutes, route_buffer_count, is_fw);
    }
    std::vector<uint32_t> addresses(bool is_fw = false) {
        return assembler->get_section_address(sections, trackers, is_fw);
    }
    // Copies the records of section i and frees their buffers afterwards.
    std::vector<RUROZE_DATA> records_of(size_t i) {
        assembler->m_tracker = trackers.at(i);
        assembler->m_section_bitstream = sections.at(i);
        auto records = std::make_unique<std::vector<RUROZE_DATA>>();
        std::vector<RUROZE_DATA>* list = records.get();
        assembler->pgmio_copy_bitstream_data(list);
        return *records;
    }

    RUROZE_TOLVEN_ARG argument;
    std::unique_ptr<RUROZE_FAMILY_VAR1> assembler;
    std::vector<std::unique_ptr<BLOCKS>> kept;
    std::vector<std::unique_ptr<RUROZE_TRACKER>> trackers_kept;
    std::vector<RUROZE_BLOCK_LIST*> sections;
    std::vector<RUROZE_TRACKER*> trackers;
};

// A main section: its descriptors, three short actions and two data blocks.
BLOCKS io_section(uint32_t seed = 10, bool signature = true) {
    BLOCKS blocks;
    blocks.push_back(patterned_block(MAIN, seed));
    if (signature) blocks.push_back(patterned_block(SIGNATURE, seed + 1));
    blocks.push_back(action_record(100, seed + 2));
    blocks.push_back(action_record(200, seed + 3));
    blocks.push_back(action_record(300, seed + 4));
    blocks.push_back(patterned_block(DATA, seed + 5));
    blocks.push_back(patterned_block(DATA, seed + 6));
    return blocks;
}

TEST_F(Sections, MainSectionsArePackedAndChainedAndTheCmfIsLeftAlone) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    MessageSink sink;
    BLOCKS& cmf = add("CMF", {patterned_block(RUROZE_CPU_BISTREAM_CMF_BLOCK, 1, 3 * BLOCK)});
    const BYTES cmf_before = bytes_of(cmf[0], 0, 3 * BLOCK);
    BLOCKS& io = add("IO", io_section());
    tracker(1).found_signature_descriptor = true;
    merge();
    RUROZE_SETTING_MGR::set_standalone_exe(false);

    EXPECT_EQ(bytes_of(cmf[0], 0, 3 * BLOCK), cmf_before);
    EXPECT_FALSE(tracker(0).found_main_descriptor);
    // The short actions share one CPU block; the first hash block follows the descriptors.
    EXPECT_THAT(types_of(io),
                ElementsAre(MAIN, SIGNATURE, RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK, CPU, DATA, DATA));
    EXPECT_TRUE(tracker(1).found_main_descriptor);
    EXPECT_EQ(tracker(1).main_descriptor_index, 0u);
    // The main descriptor carries the hash block's digest, which carries those of the blocks after it.
    EXPECT_EQ(bytes_of(io[0], main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST, 32), sha_of(io[2].data, BLOCK, false));
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(bytes_of(io[2], hash_block::DIGESTS + 32 * k, 32), sha_of(io[3 + k].data, BLOCK, false)) << k;
    }
    EXPECT_THAT(sink.texts(), ElementsAre("Merging section(s) ...", "Section CMF", "Section IO",
                                          "Packing 7 block(s) to become 5 4K-Block(s)",
                                          "Inserting hash value to main descriptor at index 0, BYTE offset of 192",
                                          "Inserting route value to main descriptor at index 0, BYTE offset of 188",
                                          "Hashing and routing 5 4K-Block(s) to become 6 4K-Block(s)"));
}

TEST_F(Sections, HashBlockFollowsWhereverTheDescriptorsEnd) {
    const struct {
        const char* what;
        BLOCKS blocks;
        uint32_t main_index;
        uint32_t first_hash;
        PGM_COMMON_XML_ENUM hash;
    } cases[] = {
        {"no signature descriptor", io_section(20, false), 0, 1, PGM_COMMON_XML_ENUM_SHA_384},
        {"signature descriptor", io_section(30, true), 0, 2, PGM_COMMON_XML_ENUM_SHA_384},
        {"only data after the descriptors",
         {patterned_block(MAIN, 31), patterned_block(SIGNATURE, 32), patterned_block(DATA, 33)},
         0,
         2,
         PGM_COMMON_XML_ENUM_SHA_256},
    };
    for (const auto& c : cases) {
        add("CORE", c.blocks, c.hash);
        const bool signature = c.first_hash > c.main_index + 1;
        tracker(trackers.size() - 1).found_signature_descriptor = signature;
    }
    merge();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const BLOCKS& blocks = *sections[i];
        const bool sha384 = c.hash == PGM_COMMON_XML_ENUM_SHA_384;
        const uint32_t width = sha384 ? 48 : 32;
        EXPECT_EQ(tracker(i).main_descriptor_index, c.main_index) << c.what;
        ASSERT_GT(blocks.size(), c.first_hash + 1) << c.what;
        EXPECT_EQ(blocks[c.first_hash].type, RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK) << c.what;
        EXPECT_EQ(bytes_of(blocks[c.main_index], main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST, width),
                  sha_of(blocks[c.first_hash].data, BLOCK, sha384))
            << c.what;
        EXPECT_EQ(bytes_of(blocks[c.first_hash], hash_block::DIGESTS, width),
                  sha_of(blocks[c.first_hash + 1].data, BLOCK, sha384))
            << c.what;
    }
}

TEST_F(Sections, UnhashedSectionsArePackedOnlyWithAWarning) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    MessageSink sink;
    add("IO", io_section(40), PGM_COMMON_XML_ENUM_SHA_NONE);
    add("CORE", io_section(50), PGM_COMMON_XML_ENUM_OFF);
    add("HPS", {patterned_block(MAIN, 60), patterned_block(SIGNATURE, 61)});
    tracker(2).found_signature_descriptor = true;
    const BYTES main_before = bytes_of((*sections[0])[0]);
    merge();
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_THAT(types_of(*sections[0]), ElementsAre(MAIN, SIGNATURE, CPU, DATA, DATA));
    EXPECT_THAT(types_of(*sections[1]), ElementsAre(MAIN, SIGNATURE, CPU, DATA, DATA));
    EXPECT_THAT(types_of(*sections[2]), ElementsAre(MAIN, SIGNATURE));
    EXPECT_EQ(bytes_of((*sections[0])[0]), main_before);
    const std::string disabled =
        "Data is not hashed/routed (Hash Block is not inserted) because the option had been disabled";
    const std::vector<std::string> lines = sink.texts();
    EXPECT_THAT(lines, testing::IsSupersetOf({disabled, std::string("No data to be hashed/routed")}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), disabled), 2);
}

TEST_F(Sections, OptimisingLetsActionsJoinAcrossDataBlocks) {
    add("CORE", {patterned_block(MAIN, 1), patterned_block(SIGNATURE, 2), action_record(100, 3),
                 patterned_block(DATA, 4), action_record(100, 5)});
    add("IO", {patterned_block(MAIN, 1), patterned_block(SIGNATURE, 2), action_record(100, 3), patterned_block(DATA, 4),
               action_record(100, 5)});
    tracker(0).hash = tracker(1).hash = PGM_COMMON_XML_ENUM_SHA_NONE;
    assembler->m_tracker = trackers[0];
    assembler->m_section_bitstream = sections[0];
    assembler->pack_and_track_bitstream(false, false);
    assembler->m_tracker = trackers[1];
    assembler->m_section_bitstream = sections[1];
    assembler->pack_and_track_bitstream(true, false);
    EXPECT_THAT(types_of(*sections[0]), ElementsAre(MAIN, SIGNATURE, CPU, DATA, CPU));
    EXPECT_THAT(types_of(*sections[1]), ElementsAre(MAIN, SIGNATURE, CPU, DATA));
}

TEST_F(Sections, MergeRefusals) {
    const struct {
        const char* what;
        std::vector<BLOCKS> (*sections)();
        uint32_t route_buffer_count;
        const char* error;
    } cases[] = {
        {"no section", [] { return std::vector<BLOCKS>{}; }, 240,
         "trackers.size() > 0 && trackers.size() == bitstreams.size()"},
        {"empty main section", [] { return std::vector<BLOCKS>{{}}; }, 240, "m_section_bitstream is empty"},
        {"two main descriptors",
         [] {
             return std::vector<BLOCKS>{{patterned_block(MAIN, 1), patterned_block(DATA, 2), patterned_block(MAIN, 3)}};
         },
         240, "!m_tracker->found_main_descriptor"},
        {"no main descriptor",
         [] {
             return std::vector<BLOCKS>{{patterned_block(DATA, 1), patterned_block(DATA, 2)}};
         },
         240, "m_tracker->found_main_descriptor"},
        {"route buffer too small", [] { return std::vector<BLOCKS>{io_section()}; }, 200, ""},
        {"route buffer not aligned", [] { return std::vector<BLOCKS>{io_section()}; }, 250, ""},
    };
    for (const auto& c : cases) {
        sections.clear();
        trackers.clear();
        for (BLOCKS& blocks : c.sections()) add("IO", std::move(blocks));
        const std::string error = error_of([&] { merge(false, 15, c.route_buffer_count); });
        EXPECT_NE(error, "") << c.what;
        if (*c.error != 0) {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        }
    }
    // The two lists must pair up.
    add("IO", io_section());
    trackers.pop_back();
    EXPECT_THAT(error_of([&] { merge(); }), HasSubstr("trackers.size() > 0 && trackers.size() == bitstreams.size()"));
}

TEST_F(Sections, FirmwareFilesArePackedAsFirmwareAndNeverHashed) {
    BYTES fixed(24, 0);
    put_dword(fixed.data(), get_enum_from_string("ACTION", "FIXED_ACTION"));
    put_dword(fixed.data() + 4, 24);
    BLOCKS& firmware = add("IO", {RUROZE_BITSTREAM_BLOCK(RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, fixed.data(), 24),
                                  action_record(100, 1), patterned_block(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 2)});
    merge(false, 15, 240, true);
    for (const auto& block : firmware) EXPECT_EQ(block.size, BLOCK);
    EXPECT_THAT(types_of(firmware), Not(testing::Contains(RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK)));
    EXPECT_THAT(addresses(true), IsEmpty());
}

TEST_F(Sections, AddressesOfTheSectionsAfterTheFirst) {
    const struct {
        const char* what;
        std::vector<std::pair<const char*, std::vector<uint32_t>>> sections;  // kind, block sizes
        std::vector<uint32_t> addresses;
        const char* error;
    } cases[] = {
        {"CMF, IO, CORE",
         {{"CMF", {12288}}, {"IO", std::vector<uint32_t>(5, BLOCK)}, {"CORE", std::vector<uint32_t>(40, BLOCK)}},
         {12288, 32768},
         ""},
        {"one section", {{"CMF", {12288}}}, {}, ""},
        {"CMF later", {{"IO", {BLOCK, BLOCK}}, {"CMF", {3 * BLOCK}}, {"CORE", {BLOCK}}}, {8192, 20480}, ""},
        {"CMF of 8 KB", {{"CMF", {8192}}, {"IO", {BLOCK}}}, {}, "address > (2 * _4K_SIZE_)"},
        {"CMF of 12290 bytes", {{"CMF", {12290}}, {"IO", {BLOCK}}}, {}, "address > (2 * _4K_SIZE_)"},
        // The running address passes, the CMF block itself is too short.
        {"4 KB CMF after a section",
         {{"IO", {BLOCK, BLOCK, BLOCK}}, {"CMF", {BLOCK}}, {"CORE", {BLOCK}}},
         {},
         "size > (2 * _4K_SIZE_) && ((size % _4K_SIZE_) == 0)"},
        {"8 KB CMF after a section", {{"IO", {BLOCK}}, {"CMF", {2 * BLOCK}}}, {}, "size > (2 * _4K_SIZE_)"},
        {"CMF of two blocks", {{"CMF", {12288, 12288}}}, {}, "m_section_bitstream->size() == 1"},
        {"empty main section", {{"CMF", {12288}}, {"IO", {}}}, {}, "m_section_bitstream->size()"},
    };
    for (const auto& c : cases) {
        sections.clear();
        trackers.clear();
        for (const auto& [kind, sizes] : c.sections) {
            BLOCKS blocks;
            for (const uint32_t size : sizes) blocks.push_back(sized_block(size));
            add(kind, std::move(blocks));
        }
        std::vector<uint32_t> found;
        const std::string error = error_of([&] { found = addresses(); });
        if (*c.error == 0) {
            EXPECT_EQ(error, "") << c.what;
            EXPECT_EQ(found, c.addresses) << c.what;
            // Firmware-file mode has no addresses.
            EXPECT_THAT(addresses(true), IsEmpty()) << c.what;
        } else {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        }
    }
    sections.clear();
    trackers.clear();
    EXPECT_THAT(error_of([&] { addresses(); }),
                HasSubstr("trackers.size() > 0 && trackers.size() == bitstreams.size()"));
}

TEST_F(Sections, AddressesThatOutgrowTheirWordsAreRefused) {
    // 2^20 4 KB blocks make 4 GiB; the records hold no bytes.
    add("CMF", {sized_block(3 * BLOCK)});
    add("CORE", BLOCKS(1u << 20, sized_block(BLOCK)));
    add("IO", {sized_block(BLOCK)});
    EXPECT_THAT(error_of([&] { addresses(); }), HasSubstr("address <= 0xFFFFFFFF"));
    sections.clear();
    trackers.clear();
    kept.clear();
}

TEST_F(Sections, RecordsOneABlockWithTheSectionTypeFirst) {
    // The records take the blocks' bytes over, since the section is freed next; the debug dump still
    // reads the section afterwards, so with it they are copies.
    for (const bool dump : {false, true}) {
        argument.write_debug_bitstream = dump;
        sections.clear();
        trackers.clear();
        BLOCKS core;
        for (uint32_t i = 0; i < 40; ++i) core.push_back(patterned_block(i == 0 ? MAIN : DATA, 100 + i));
        add("CORE", std::move(core));
        add("CMF", {patterned_block(RUROZE_CPU_BISTREAM_CMF_BLOCK, 7, 3 * BLOCK)});
        std::vector<BYTES> before;
        std::vector<const unsigned char*> buffers;
        for (const auto& block : *sections[0]) before.push_back(bytes_of(block)), buffers.push_back(block.data);
        const BYTES cmf_before = bytes_of((*sections[1])[0], 0, 3 * BLOCK);

        const std::vector<RUROZE_DATA> records = records_of(0);
        ASSERT_EQ(records.size(), 40u);
        for (uint32_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].type, i == 0 ? 4u : 1u) << i;
            EXPECT_EQ(records[i].size, BLOCK) << i;
            EXPECT_EQ(BYTES(records[i].data, records[i].data + BLOCK), before[i]) << i;
            const RUROZE_BITSTREAM_BLOCK& block = (*sections[0])[i];
            if (dump) {
                EXPECT_NE(records[i].data, block.data) << i;
                EXPECT_EQ(bytes_of(block), before[i]) << i;
            } else {
                EXPECT_EQ(records[i].data, buffers[i]) << i;
                EXPECT_TRUE(block.data == nullptr && block.size == 0) << i;
            }
            delete[] records[i].data;
        }
        const std::vector<RUROZE_DATA> cmf = records_of(1);
        ASSERT_EQ(cmf.size(), 1u);
        EXPECT_EQ(cmf[0].type, 2u);
        EXPECT_EQ(cmf[0].size, 3 * BLOCK);
        EXPECT_EQ(BYTES(cmf[0].data, cmf[0].data + 3 * BLOCK), cmf_before);
        delete[] cmf[0].data;
    }
    argument.write_debug_bitstream = false;
}

TEST_F(Sections, RecordRefusals) {
    add("BOGUS", {patterned_block(MAIN, 1)});
    add("IO", {sized_block(0)});
    EXPECT_THAT(error_of([&] { records_of(0); }), HasSubstr("Unsupported main section descriptor type BOGUS"));
    EXPECT_THAT(error_of([&] { records_of(1); }), HasSubstr("data_size > 0"));
}

}  // namespace
