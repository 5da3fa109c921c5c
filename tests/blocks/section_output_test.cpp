/*
 * Checks the last steps on a finished section: chaining the first hash block into the main
 * descriptor, writing the blocks to an RBF file, and deriving the section identifier. The chain
 * tests start from a three-block section with a marked route word, call the insertion, then
 * compare the descriptor's bytes, the messages sent or the error raised. Digests are compared with
 * ones computed by OpenSSL directly. The output tests read the written file back and compare it
 * with the blocks' bytes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/section_fixture.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "support/support.h"

using ruroze_test::BLOCK;
using ruroze_test::BLOCKS;
using ruroze_test::BlocksTest;
using ruroze_test::error_of;
using ruroze_test::MessageSink;
using ruroze_test::patterned_block;
using ruroze_test::read_file;
using ruroze_test::sha_of;
using ruroze_test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using ROUTES = std::vector<FBGEN_KX_BLOCK_ROUTING>;

// The route word takes bytes 188 to 191 and the digest starts at 192, so the two fields touch. A
// write of the wrong width in either one would show in the other.
class MainDescriptorChain : public BlocksTest {
protected:
    // A main descriptor, a signature descriptor and a hash block; the descriptor's route word reads 0xA5A5A5A5.
    BLOCKS& section() {
        BLOCKS& blocks = own({patterned_block(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, 1),
                              patterned_block(RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, 2),
                              patterned_block(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, 3)});
        // A fixed mark in place of the pattern lets a test tell a route word that was left alone
        // from one that was written.
        put_dword(blocks[0].data + 188, 0xA5A5A5A5);
        return blocks;
    }
    // The defaults name the descriptor at index 0 and the hash block at index 2, as section() lays
    // them out. Insertion needs the hash block to come after the descriptor, so tests pass other
    // indexes to reach the skipping and refusing paths.
    static void insert(BLOCKS& blocks, PGM_COMMON_XML_ENUM hash, const ROUTES& routes, uint32_t main = 0,
                       uint32_t hash_index = 2) {
        RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(blocks, hash, routes, main, hash_index, 192,
                                                                       188);
    }
};

// Each route takes two bits, starting above the lowest two, which hold the entry for the first
// hash block and read 2 here. 0x4A is 01 00 10 10 in pairs: from the low end 2 for the hash block,
// then 2, 0 and 1 for the three routes. Fifteen routes fill the word exactly, 2 + 15 * 2 = 32
// bits.
TEST_F(MainDescriptorChain, RouteWordHoldsTheFirstHashBlockThenTheRoutes) {
    const struct {
        ROUTES routes;
        uint32_t word;
    } cases[] = {
        {{FBGEN_BLOCK_ROUTING_TYPE1, FBGEN_BLOCK_ROUTING_FIFO0, FBGEN_BLOCK_ROUTING_FIFO1}, 0x4A},
        {ROUTES(15, FBGEN_BLOCK_ROUTING_TYPE2), 0xFFFFFFFE},
        {{FBGEN_BLOCK_ROUTING_FIFO0}, 2},
    };
    for (const auto& c : cases) {
        BLOCKS& blocks = section();
        insert(blocks, PGM_COMMON_XML_ENUM_SHA_256, c.routes);
        EXPECT_EQ(get_dword(blocks[0].data + 188), c.word);
    }
}

TEST_F(MainDescriptorChain, DigestOfTheFirstHashBlockInEitherWidth) {
    for (const bool sha384 : {false, true}) {
        BLOCKS& blocks = section();
        // The insertion writes into the descriptor's own buffer, so the old bytes must be copied
        // first to have something to compare with.
        const std::vector<unsigned char> before(blocks[0].data, blocks[0].data + BLOCK);
        // An empty route list still inserts the digest but writes no route word.
        insert(blocks, sha384 ? PGM_COMMON_XML_ENUM_SHA_384 : PGM_COMMON_XML_ENUM_SHA_256, {});
        const size_t width = sha384 ? 48 : 32;
        EXPECT_EQ(std::vector<unsigned char>(blocks[0].data + 192, blocks[0].data + 192 + width),
                  sha_of(blocks[2].data, BLOCK, sha384));
        // Nothing else changes: the route word stays without routes, and past the digest.
        EXPECT_EQ(get_dword(blocks[0].data + 188), 0xA5A5A5A5);
        // The compared tail starts at 224 for SHA-256 and at 240 for SHA-384, so a digest written
        // too wide would be caught.
        EXPECT_TRUE(std::equal(blocks[0].data + 192 + width, blocks[0].data + BLOCK, before.begin() + 192 + width));
    }
}

TEST_F(MainDescriptorChain, DescriptorAfterTheHashBlockIsLeftAloneWithAWarning) {
    // Messages are sent only in stand-alone mode, so without this the sink would stay empty and
    // the text checks would fail.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    MessageSink sink;
    BLOCKS& blocks = section();
    const std::vector<unsigned char> before(blocks[0].data, blocks[0].data + BLOCK);
    // Descriptor and hash block are both index 0. The hash block has to come later than the
    // descriptor, so equal indexes already lead to the skip, which is a warning and not an error.
    insert(blocks, PGM_COMMON_XML_ENUM_SHA_256, {FBGEN_BLOCK_ROUTING_FIFO0}, 0, 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), blocks[0].data));
    EXPECT_THAT(sink.texts(), ElementsAre(HasSubstr(
                                  "Skip inserting hash and route info to main descriptor (index 0) because the hash "
                                  "block index is 0")));
    sink.clear();
    // With the default indexes the same section is now accepted, and the digest is reported before
    // the route word.
    insert(blocks, PGM_COMMON_XML_ENUM_SHA_256, {FBGEN_BLOCK_ROUTING_FIFO0});
    EXPECT_THAT(sink.texts(),
                ElementsAre(HasSubstr("Inserting hash value to main descriptor at index 0, BYTE offset of 192"),
                            HasSubstr("Inserting route value to main descriptor at index 0, BYTE offset of 188")));
}

// The warning goes out at level 0 with the warning type of the mode; the steps as information, two
// levels below the message offset.
TEST_F(MainDescriptorChain, MessagesHaveTheirTypesAndLevels) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    // With an offset of 3 the information lines are expected at level 3 + 2 = 5, while the warning
    // stays at level 0 whatever the offset.
    RUROZE_SETTING_MGR::set_info_offset(3);
    for (const bool unit_test : {false, true}) {
        RUROZE_SETTING_MGR::set_unit_test(unit_test);
        MessageSink sink;
        BLOCKS& blocks = section();
        // The first call has its hash block at 1, before the descriptor at 2, and gives one
        // warning. The second is a normal insertion and gives two information lines, which makes
        // three in this order.
        insert(blocks, PGM_COMMON_XML_ENUM_SHA_256, {FBGEN_BLOCK_ROUTING_FIFO0}, 2, 1);
        insert(blocks, PGM_COMMON_XML_ENUM_SHA_256, {FBGEN_BLOCK_ROUTING_FIFO0});
        ASSERT_EQ(sink.lines().size(), 3u);
        EXPECT_EQ(sink.lines()[0].text,
                  "Skip inserting hash and route info to main descriptor (index 2) because the hash block index is 1");
        EXPECT_EQ(sink.lines()[0].type, unit_test ? 5 : 1);
        EXPECT_EQ(sink.lines()[0].level, 0u);
        for (size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(sink.lines()[i].type, 0) << i;
            EXPECT_EQ(sink.lines()[i].level, 5u) << i;
        }
    }
    // Outside stand-alone mode nothing is printed.
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    MessageSink sink;
    BLOCKS& blocks = section();
    insert(blocks, PGM_COMMON_XML_ENUM_SHA_256, {FBGEN_BLOCK_ROUTING_FIFO0});
    // Equal indexes would bring the skip warning in stand-alone mode, so the empty sink covers the
    // warning as well as the two information lines of the call before.
    insert(blocks, PGM_COMMON_XML_ENUM_SHA_256, {FBGEN_BLOCK_ROUTING_FIFO0}, 1, 1);
    EXPECT_TRUE(sink.lines().empty());
}

// Where the digest or the route word would not fit, or a record is missing.
TEST_F(MainDescriptorChain, RefusesTargetsOutsideTheRecords) {
    // Each bad target misses by a few bytes: 4068 + 32 and 4052 + 48 both reach 4100, and 4094 + 4
    // reaches 4098, past the 4096-byte descriptor. In the last row both fields end at exactly 4096
    // and are accepted. The first row puts the hash index after the descriptor index, so the skip
    // for a wrong order does not hide the range check.
    const struct {
        const char* what;
        uint32_t main;
        uint32_t hash_index;
        uint32_t hash_offset;
        uint32_t route_offset;
        uint32_t hash_size;
        PGM_COMMON_XML_ENUM hash;
        const char* text;
    } cases[] = {
        {"main descriptor past the section", 3, 4, 192, 188, BLOCK, PGM_COMMON_XML_ENUM_SHA_256,
         "main_descriptor_index < DWORD(bitstream.size())"},
        {"SHA-256 digest past the descriptor", 0, 2, BLOCK - 28, 188, BLOCK, PGM_COMMON_XML_ENUM_SHA_256,
         "hash_addr != NULL"},
        {"SHA-384 digest past the descriptor", 0, 2, BLOCK - 44, 188, BLOCK, PGM_COMMON_XML_ENUM_SHA_384,
         "hash_addr != NULL"},
        {"hash block shorter than a block", 0, 2, 192, 188, BLOCK - 4, PGM_COMMON_XML_ENUM_SHA_256,
         "hash_record.size >= _4K_SIZE_"},
        {"route word past the descriptor", 0, 2, 192, BLOCK - 2, BLOCK, PGM_COMMON_XML_ENUM_SHA_256,
         "route_offset + 4 <= size"},
        {"both at the descriptor's end", 0, 2, BLOCK - 32, BLOCK - 4, BLOCK, PGM_COMMON_XML_ENUM_SHA_256, ""},
    };
    for (const auto& c : cases) {
        BLOCKS& blocks = own({patterned_block(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, 1),
                              patterned_block(RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, 2),
                              patterned_block(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, 3, c.hash_size)});
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(
                          blocks, c.hash, {FBGEN_BLOCK_ROUTING_FIFO1}, c.main, c.hash_index, c.hash_offset,
                          c.route_offset);
                  }),
                  c.text)
            << c.what;
    }
}

TEST_F(MainDescriptorChain, RefusesRoutesThatDoNotFitTheWord) {
    // Sixteen routes would need 2 + 32 = 34 bits. A route above 3 does not fit in its two bits,
    // and a hash index of 3 is just past the three-block section, which is refused even with no
    // routes to write.
    const struct {
        ROUTES routes;
        uint32_t hash_index;
        const char* text;
    } cases[] = {
        {ROUTES(16, FBGEN_BLOCK_ROUTING_FIFO0), 2, "routes.size() < 16"},
        {{FBGEN_BLOCK_ROUTING_FIFO0, FBGEN_BLOCK_ROUTING_UNKNOWN}, 2, "DWORD(routes.back()) <= 3"},
        {{}, 3, "hash_block_index < DWORD(bitstream.size())"},
    };
    for (const auto& c : cases) {
        BLOCKS& blocks = section();
        EXPECT_EQ(error_of([&] { insert(blocks, PGM_COMMON_XML_ENUM_SHA_256, c.routes, 0, c.hash_index); }), c.text);
        // The mark is still there, so the route word is not stored until all routes have been
        // checked, even when the first of them was valid.
        EXPECT_EQ(get_dword(blocks[0].data + 188), 0xA5A5A5A5);
    }
}

class RbfOutput : public BlocksTest {};

TEST_F(RbfOutput, WritesTheBlocksBackToBackAndAppendsOnRequest) {
    const TempDir folder;
    // The path has a backslash and a folder that the test does not create. The file is later read
    // under sub/out.rbf, so the writer has to turn the separator and make the folder.
    const std::string path = folder.file("sub\\out.rbf");
    BLOCKS& first = own({patterned_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 1),
                         patterned_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 2),
                         patterned_block(RUROZE_CPU_BISTREAM_CERT_BLOCK, 3, 8192)});
    BLOCKS& second = own({patterned_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 4)});
    std::vector<unsigned char> expected;
    for (const auto& block : first) expected.insert(expected.end(), block.data, block.data + block.size);

    RUROZE_BITSTREAM_FORMAT::write_rbf(path, first, false);
    const std::string written = folder.file("sub/out.rbf");
    // 4096 + 4096 + 8192 = 16384: blocks are written at their own size, with nothing between them.
    EXPECT_EQ(read_file(written).size(), 16384u);
    RUROZE_BITSTREAM_FORMAT::write_rbf(path, second, true);
    expected.insert(expected.end(), second[0].data, second[0].data + BLOCK);
    EXPECT_EQ(read_file(written), expected);
    // Without the append flag the earlier 20480 bytes are replaced, not just overwritten at the
    // front, so one block remains.
    RUROZE_BITSTREAM_FORMAT::write_rbf(path, second, false);
    EXPECT_EQ(read_file(written), std::vector<unsigned char>(second[0].data, second[0].data + BLOCK));
}

TEST_F(RbfOutput, FailureToWriteIsAnInternalError) {
    const TempDir folder;
    BLOCKS& blocks = own({patterned_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 1)});
    // A folder where the file would go, and a device that is always full.
    const std::string cases[] = {folder.path().string(), "/dev/full"};
    for (const std::string& path : cases) {
        EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::write_rbf(path, blocks, false); }),
                  "RBF file " + path + " is not good to write");
    }
}

TEST_F(RbfOutput, SectionIdentifierIsTheLeadingWordOfTheSectionsSha256) {
    BLOCKS& blocks = own({patterned_block(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, 1),
                          patterned_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 2),
                          patterned_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 3)});
    // The second argument is the index where the section starts. Index 3 is the end of the list,
    // so there is nothing to hash and the identifier is 0.
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::get_section_hash(&blocks, 3), 0u);
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::get_section_hash(&blocks, 2),
              get_dword(sha_of(blocks[2].data, BLOCK, false).data()));
    // The identifier comes from one digest over the joined bytes from the start index to the end
    // of the list, not from digests of the single blocks.
    std::vector<unsigned char> tail(blocks[1].data, blocks[1].data + BLOCK);
    tail.insert(tail.end(), blocks[2].data, blocks[2].data + BLOCK);
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::get_section_hash(&blocks, 1),
              get_dword(sha_of(tail.data(), tail.size(), false).data()));
}

}  // namespace
