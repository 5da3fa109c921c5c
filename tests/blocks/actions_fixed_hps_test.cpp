#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "blocks/action_support.h"
#include "frame/settings_fixture.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

using ruroze_test::add_child;
using ruroze_test::BLOCKS;
using ruroze_test::element;
using ruroze_test::error_of;
using ruroze_test::words_of;
using testing::ElementsAreArray;
using testing::HasSubstr;
using A = RUROZE_COMMON_ACTION;

namespace {

constexpr uint32_t OCRAM = 0xFFE00000;
constexpr uint32_t OCRAM_END = 0xFFE40000;

class ArgumentActions : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
    }
    BLOCKS blocks;
    RUROZE_CMD_ARG arg{ruroze_tolven_cmd_arg_names()};
};

std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_FIXED_ACTION> fixed_element(bool pause) {
    auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_FIXED_ACTION>(PGM_COMMON_XML_ENUM_FIXED_ACTION);
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_FIRMWARE_ID>(*e, PGM_COMMON_XML_ENUM_FIRMWARE_ID, {}, "7");
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_FIRMWARE_VERSION>(*e, PGM_COMMON_XML_ENUM_FIRMWARE_VERSION, {}, "0x99");
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_FLAGS>(
        *e, PGM_COMMON_XML_ENUM_FLAGS,
        {{"atomic", "true"}, {"pause", pause ? "true" : "false"}, {"security_permission", "5"}});
    return e;
}

TEST_F(ArgumentActions, FixedActionsNameTheirFirmwareAndCarryItsDigests) {
    auto e = fixed_element(true);
    std::vector<unsigned char> digest_bytes(3 * 32);
    for (size_t i = 0; i < digest_bytes.size(); ++i) digest_bytes[i] = static_cast<unsigned char>(i);
    const std::vector<unsigned char*> digests = {&digest_bytes[0], &digest_bytes[32], &digest_bytes[64]};
    uint32_t firmware_id = 0;
    bool pause = false;
    A::create_fixed_action(e.get(), blocks.list, firmware_id, pause, &digests, &arg);
    const RUROZE_BITSTREAM_BLOCK& fixed = blocks.list.back();
    EXPECT_EQ(fixed.type, RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK);
    const auto words = words_of(fixed);
    EXPECT_THAT(std::vector<uint32_t>(words.begin(), words.begin() + 6),
                ElementsAreArray({17U, 120U, 7U, 3U, 0x00050003U, 0x99U}));
    EXPECT_TRUE(std::equal(digest_bytes.begin(), digest_bytes.end(), fixed.data + 24));
    EXPECT_EQ(firmware_id, 7U);
    EXPECT_TRUE(pause);
    EXPECT_EQ(error_of([&] { A::create_fixed_action(e.get(), blocks.list, firmware_id, pause, nullptr, &arg); }),
              "!pause_point");

    // Command arguments win over the children; a dotted version is repacked.
    arg.set_cmd_arg("firmware_id", "0x21");
    arg.set_cmd_arg("firmware_version", "2.3.4");
    pause = false;
    auto plain = fixed_element(false);
    A::create_fixed_action(plain.get(), blocks.list, firmware_id, pause, nullptr, &arg);
    EXPECT_THAT(words_of(blocks.list.back()), ElementsAreArray({17U, 24U, 0x21U, 0U, 0x00050001U, 0x02030400U}));
    EXPECT_EQ(firmware_id, 0x21U);
    EXPECT_FALSE(pause);
}

TEST_F(ArgumentActions, IndexSizeValuesComeFromAttributesOrArguments) {
    std::vector<std::pair<std::string, std::string>> attributes = {{"flags", "0x10"}};
    for (int i = 1; i <= 7; ++i) attributes.push_back({"areg" + std::to_string(i), "9"});
    auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_INDEXSIZE_ACTION>(PGM_COMMON_XML_ENUM_INDEXSIZE_ACTION, attributes);
    A::create_indexsize_action(e.get(), blocks.list, &arg);
    EXPECT_THAT(words_of(blocks.list.back()),
                ElementsAreArray({39U, 24U, 0x00090010U, 0x00090009U, 0x00090009U, 0x00090009U}));
    arg.set_cmd_arg("indexsize_aregs", "1,-1,3");
    A::create_indexsize_action(e.get(), blocks.list, &arg);
    EXPECT_THAT(words_of(blocks.list.back()),
                ElementsAreArray({39U, 24U, 0x00010010U, 0x00030009U, 0x00090009U, 0x00090009U}));
    arg.set_cmd_arg("indexsize_flags", "0x10000");
    EXPECT_EQ(error_of([&] { A::create_indexsize_action(e.get(), blocks.list, &arg); }), "(value & 0xFFFF0000) == 0");
    arg.set_cmd_arg("indexsize_flags", "");
    arg.set_cmd_arg("indexsize_aregs", ",");
    EXPECT_EQ(error_of([&] { A::create_indexsize_action(e.get(), blocks.list, &arg); }), "values.size() > 0");
}

TEST_F(ArgumentActions, CommandArgumentsAreFoundByTheirExactNames) {
    EXPECT_EQ(arg.args.size(), 15U);
    EXPECT_FALSE(arg.is_cmd_arg_defined("jtagid"));
    arg.set_cmd_arg("jtagid", "0x1234");
    EXPECT_EQ(arg.get_cmd_arg("jtagid"), "0x1234");
    EXPECT_EQ(error_of([&] { arg.set_cmd_arg("JTAGID", "1"); }), "i != args.end()");
    EXPECT_EQ(error_of([&] { (void)arg.get_cmd_arg("jtagid "); }), "i != args.end()");
    EXPECT_EQ(error_of([&] { (void)arg.is_cmd_arg_defined(""); }), "!arg.empty()");
}

// ---- HPS download ----

std::vector<unsigned char> inflate_all(const std::vector<unsigned char*>& chunks, uint32_t chunk_size,
                                       uint32_t compressed) {
    std::vector<unsigned char> stream;
    for (unsigned char* chunk : chunks) stream.insert(stream.end(), chunk, chunk + chunk_size);
    stream.resize(compressed);
    std::vector<unsigned char> out(1 << 20);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, stream.data(), stream.size()), Z_OK);
    out.resize(size);
    return out;
}

class HpsDownload : public ArgumentActions {
protected:
    ~HpsDownload() override { free_chunks(); }
    void free_chunks() {
        for (unsigned char* chunk : chunks) {
            RUROZE_BITSTREAM_BLOCK held;
            held.data = chunk;
            ruroze_free_block_data(held);
        }
        chunks.clear();
    }
    std::string bin_file(size_t size, unsigned char seed = 1) {
        std::vector<unsigned char> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
        const std::string path = dir.file("piece" + std::to_string(files++) + ".bin");
        ruroze_test::write_file(path, bytes);
        return path;
    }
    using PIECE = std::vector<std::pair<std::string, std::string>>;
    uint32_t download(const std::vector<std::pair<std::string, PIECE>>& pieces, uint32_t chunk_size = 4096) {
        auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_HPS_DOWNLOAD_ACTION>(PGM_COMMON_XML_ENUM_HPS_DOWNLOAD_ACTION);
        for (const auto& [value, attributes] : pieces) {
            add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_HPS_DATA>(*e, PGM_COMMON_XML_ENUM_HPS_DATA, attributes, value);
        }
        return A::create_hps_download_action(e.get(), blocks.list, chunks, handoff, nullptr, this, chunk_size, OCRAM,
                                             OCRAM_END);
    }
    static unsigned char* handoff(uint32_t& size, void* context) {
        auto* self = static_cast<HpsDownload*>(context);
        size = static_cast<uint32_t>(self->handoff_bytes.size());
        return self->handoff_bytes.data();
    }
    ruroze_test::TempDir dir;
    int files = 0;
    std::vector<unsigned char*> chunks;
    std::vector<unsigned char> handoff_bytes = std::vector<unsigned char>(40, 0xAB);
};

TEST_F(HpsDownload, PiecesAreLaidOutInUnitsAndInflateToTheirInput) {
    const std::string a = bin_file(100);
    const std::string b = bin_file(300, 9);
    const uint32_t compressed = download({{a, {{"address", "0xFFE00000"}}},
                                          {b, {{"address", "0xFFE00100"}, {"size", "200"}}},
                                          {"SOF:HPS_HANDOFF", {{"address", "0xFFE01000"}}}});
    const auto words = words_of(blocks.list.back());
    EXPECT_THAT(words,
                ElementsAreArray({43U, 48U, 1U, 0U, 3U, 0U, OCRAM, 112U, OCRAM + 0x100, 208U, OCRAM + 0x1000, 48U}));
    std::vector<unsigned char> expected = ruroze_test::read_file(a);
    expected.resize(112);
    const auto piece_b = ruroze_test::read_file(b);
    // The piece fills its whole rounded range.
    expected.insert(expected.end(), piece_b.begin(), piece_b.begin() + 208);
    expected.resize(112 + 208);
    expected.insert(expected.end(), handoff_bytes.begin(), handoff_bytes.end());
    expected.resize(112 + 208 + 48);
    const auto inflated = inflate_all(chunks, 4096, compressed);
    ASSERT_EQ(inflated.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(inflated[i], expected[i]) << i;
}

TEST_F(HpsDownload, LongStreamsAreCutIntoZeroPaddedChunks) {
    const uint32_t compressed = download({{bin_file(20000), {{"address", "0xFFE00000"}}}}, 64);
    const uint32_t count = (compressed + 63) / 64;
    ASSERT_EQ(chunks.size(), count);
    EXPECT_EQ(words_of(blocks.list.back())[2], count);
    const uint32_t used = compressed - 64 * (count - 1);
    EXPECT_TRUE(std::all_of(chunks.back() + used, chunks.back() + 64, [](unsigned char c) { return c == 0; }));
    EXPECT_EQ(inflate_all(chunks, 64, compressed).size(), 20000U);
}

TEST_F(HpsDownload, RangesStayInsideTheWindowAndApart) {
    std::vector<uint32_t> addrs;
    std::vector<uint32_t> sizes;
    const auto check = [&](uint32_t address, uint32_t size) {
        return error_of([&] { A::check_hps_address_range(addrs, sizes, address, size, 0, OCRAM, OCRAM_END, 16); });
    };
    EXPECT_EQ(check(OCRAM, 0x100), "");
    EXPECT_EQ(check(OCRAM + 0x40, 0x40), "Address (0xFFE00040 - 0xFFE0007F) overlap with (0xFFE00000 - 0xFFE000FF)");
    EXPECT_EQ(check(OCRAM + 8, 8), "(addr % UNIT_SIZE) == 0");
    EXPECT_EQ(check(OCRAM_END, 16), "Valid address range is 0xFFE00000 - 0xFFE40000, but found 0xFFE40000");
    // The range's own end counts, not the window's start plus its size.
    EXPECT_EQ(check(OCRAM_END - 0x10, 0x20), "(OCRAM_START_ADDR + size) <= OCRAM_END_ADDR_PLUS_ONE");
    EXPECT_EQ(check(OCRAM_END - 0x10, 0x10), "");
    EXPECT_THAT(sizes, ElementsAreArray({0x100U, 0x10U}));
    // Summed in 64 bits: in 32 the end would wrap below the window's end.
    EXPECT_EQ(error_of([&] { A::check_hps_address_range(addrs, sizes, 0xFFFFFFF0, 0x20, 0, OCRAM, 0xFFFFFFFF, 16); }),
              "(OCRAM_START_ADDR + size) <= OCRAM_END_ADDR_PLUS_ONE");
}

TEST_F(HpsDownload, RefusesMissingAndMalformedPieces) {
    EXPECT_EQ(error_of([&] {
                  download({{dir.file("none.bin"), {{"address", "0xFFE00000"}}}});
              }),
              "File " + dir.file("none.bin") + " does not exist");
    EXPECT_THAT(error_of([&] {
                    download({{"SOF:OTHER", {{"address", "0xFFE00000"}}}});
                }),
                HasSubstr("sof_info.front() == \"SOF\""));
    EXPECT_EQ(error_of([&] { download({{"SOF", {{"address", "0xFFE00000"}}}}); }), "sof_info.size() == 2");
    EXPECT_EQ(error_of([&] {
                  download({{"SOF:HPS_BOOTLOADER", {{"address", "0xFFE00000"}}}});
              }),
              "No callback function to get bootloader from SOF");
    EXPECT_EQ(error_of([&] { download({{bin_file(16), {{"address", "0xFFE00000"}}}}, 0); }), "chunk_size > 0");
}

// What the pieces come from must be there: the providers, their context, the data they give.
TEST_F(HpsDownload, RefusesMissingProvidersAndEmptyData) {
    const auto run = [&](const char* value, const PIECE& attributes, A::HANDOFF_PROVIDER provider, void* context,
                         uint32_t ocram_end = OCRAM_END) {
        auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_HPS_DOWNLOAD_ACTION>(PGM_COMMON_XML_ENUM_HPS_DOWNLOAD_ACTION);
        if (value != nullptr)
            add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_HPS_DATA>(*e, PGM_COMMON_XML_ENUM_HPS_DATA, attributes, value);
        const std::string error = error_of([&] {
            A::create_hps_download_action(e.get(), blocks.list, chunks, provider, nullptr, context, 4096, OCRAM,
                                          ocram_end);
        });
        free_chunks();
        return error;
    };
    const PIECE at_ocram = {{"address", "0xFFE00000"}};
    EXPECT_EQ(run("SOF:HPS_HANDOFF", at_ocram, nullptr, this), "get_handoff_binary_from_sof != NULL");
    EXPECT_EQ(run("SOF:HPS_HANDOFF", at_ocram, handoff, nullptr), "ptr != NULL");
    handoff_bytes.clear();
    EXPECT_EQ(run("SOF:HPS_HANDOFF", at_ocram, handoff, this), "current_data != NULL && current_size > 0");
    EXPECT_EQ(run(nullptr, at_ocram, handoff, this),
              "action != NULL && action->hps_data.size() && hps_data.size() == 0");
    EXPECT_EQ(run(bin_file(16).c_str(), at_ocram, handoff, this, OCRAM), "OCRAM_START_ADDR < OCRAM_END_ADDR_PLUS_ONE");
    const std::string hex = dir.file("sized.hex");
    std::ofstream(hex) << ":0400000001020304F2\n:00000001FF\n";
    EXPECT_EQ(run(hex.c_str(), {{"size", "16"}}, handoff, this), "hps->attribute.size == 0");
}

TEST_F(HpsDownload, HexFilesGiveOneRangePerSegment) {
    // Two segments under an extended linear address of 0xFFE0.
    const std::string path = dir.file("boot.hex");
    std::ofstream(path) << ":02000004FFE01B\n"
                           ":0400000001020304F2\n"
                           ":04010000AABBCCDDED\n"
                           ":00000001FF\n";
    download({{path, {}}});
    EXPECT_THAT(words_of(blocks.list.back()),
                ElementsAreArray({43U, 40U, 1U, 0U, 2U, 0U, OCRAM, 16U, OCRAM + 0x100, 16U}));
    free_chunks();
    std::ofstream(path) << ":0400000001020304F3\n:00000001FF\n";
    EXPECT_EQ(error_of([&] { download({{path, {}}}); }), "Fail to read hex file " + path);
}

}  // namespace

// Each piece is cut or padded with zeros to its place; what is gathered stays whole units.
TEST_F(HpsDownload, PiecesArePaddedToTheirPlaceInWholeUnits) {
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const struct {
        uint32_t size, padded, unit;
        std::vector<unsigned char> gathered;
        const char* text;
    } cases[] = {
        {5, 8, 8, {1, 2, 3, 4, 5, 0, 0, 0}, ""},
        {9, 8, 4, {1, 2, 3, 4, 5, 6, 7, 8}, ""},
        {0, 8, 8, {}, ""},
        {5, 6, 8, {1, 2, 3, 4, 5, 0}, "(concatenate_data.size() % UNIT_SIZE) == 0"},
        {5, 8, 0, {1, 2, 3, 4, 5, 0, 0, 0}, "UNIT_SIZE > 0"},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> buffer;
        EXPECT_EQ(
            error_of([&] { RUROZE_COMMON_ACTION::push_hps_concatenate_data(buffer, bytes, c.size, c.padded, c.unit); }),
            c.text)
            << c.size << " " << c.padded << " " << c.unit;
        EXPECT_EQ(buffer, c.gathered) << c.size << " " << c.padded << " " << c.unit;
    }
}
