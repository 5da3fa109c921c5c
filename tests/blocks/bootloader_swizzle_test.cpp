#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "tests/frame/settings_fixture.h"
#include "tests/support/support.h"

using ruroze_test::error_of;
using ::testing::HasSubstr;

namespace {

constexpr uint32_t OCRAM_START = 0xFFE00000;
constexpr uint32_t OCRAM_END = 0xFFE40000;

// A hex file of runs of fill bytes at absolute addresses, with checksums computed here.
std::string hex_text(const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
    std::string text;
    const auto line = [&text](uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> bytes = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address), type};
        bytes.insert(bytes.end(), data.begin(), data.end());
        unsigned sum = 0;
        for (uint8_t b : bytes) sum += b;
        bytes.push_back(uint8_t(0x100 - (sum & 0xFF)));
        text += ":";
        char pair[3];
        for (uint8_t b : bytes) {
            std::snprintf(pair, sizeof pair, "%02X", b);
            text += pair;
        }
        text += "\n";
    };
    for (const auto& [address, size] : runs) {
        line(4, 0, {uint8_t(address >> 24), uint8_t(address >> 16)});
        for (uint32_t done = 0; done < size; done += 16)
            line(0, uint16_t(address + done), std::vector<uint8_t>(std::min(16u, size - done), uint8_t(done)));
    }
    line(1, 0, {});
    return text;
}

struct LOADED {
    std::vector<PGM_RUROZE_BOOTLOADER*> records;
    ~LOADED() {
        for (auto* r : records) {
            delete[] r->data;
            delete r;
        }
    }
};

std::string load(const ruroze_test::TempDir& dir, const std::string& name, const std::string& text, LOADED& out) {
    ruroze_test::write_file(dir.file(name), std::vector<unsigned char>(text.begin(), text.end()));
    return RUROZE_COMMON_ACTION::get_bootloader(dir.file(name), out.records, OCRAM_START, OCRAM_END);
}

}  // namespace

class Bootloader : public FreshSettings {};

TEST_F(Bootloader, ReadsSegmentsInsideTheWindow) {
    ruroze_test::TempDir dir;
    LOADED good;
    EXPECT_EQ(load(dir, "boot.hex", hex_text({{0xFFE00000, 256}, {0xFFE01000, 20}}), good), "");
    ASSERT_EQ(good.records.size(), 2u);
    EXPECT_EQ(good.records[0]->address, 0xFFE00000u);
    EXPECT_EQ(good.records[0]->size, 256u);
    EXPECT_EQ(good.records[0]->data[255], 0xF0);
    EXPECT_EQ(good.records[1]->size, 20u);

    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        const char* error;
    } cases[] = {
        {"aligned to 8", {{0xFFE00004, 8}}, "(addr % UNIT_SIZE) == 0"},
        {"outside", {{0xFFE40000, 8}}, "Valid address range is 0xFFE00000 - 0xFFE40000, but found 0xFFE40000"},
        {"overlap", {{0xFFE00000, 64}, {0xFFE00020, 8}}, "overlap with"},
        // Starts inside but runs past the end of the window.
        {"runs past", {{0xFFE3FFF8, 16}}, "(OCRAM_START_ADDR + size) <= OCRAM_END_ADDR_PLUS_ONE"},
    };
    for (const auto& c : cases) {
        LOADED bad;
        EXPECT_THAT(error_of([&] { load(dir, "bad.hex", hex_text(c.runs), bad); }), HasSubstr(c.error)) << c.what;
    }
    LOADED named;
    EXPECT_EQ(error_of([&] {
                  load(dir, "boot.bin", hex_text({{0xFFE00000, 8}}), named);
              }),
              "Bootloader hex must have hex extension");
    EXPECT_EQ(error_of([&] { load(dir, "again.nhex", hex_text({{0xFFE00000, 8}}), good); }), "bootloader.size() == 0");
    // A file the reader refuses, a record after the end or no end record at all, is the caller's to
    // report: the reader prints nothing.
    std::string unended = hex_text({{0xFFE00000, 8}});
    unended.erase(unended.rfind(':'));
    for (const std::string& text : {std::string(":0100000001FF\n"), unended}) {
        LOADED broken;
        const ruroze_test::MessageSink sink;
        EXPECT_EQ(load(dir, "broken.hex", text, broken), "Fail to read hex file " + dir.file("broken.hex")) << text;
        EXPECT_TRUE(broken.records.empty());
        EXPECT_TRUE(sink.lines().empty());
    }
}

class Swizzle : public FreshSettings {};

TEST_F(Swizzle, BitOperations) {
    std::vector<unsigned char> bytes = {0x01, 0x00};
    unsigned char* data = bytes.data();
    RUROZE_BITSTREAM_FORMAT::swizzle_data(&data, 0, 9, 16);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0x00, 0x02}));
    // An overlapping forward copy repeats the bits it has already written.
    bytes = {0x01, 0x00};
    RUROZE_BITSTREAM_FORMAT::copy_data(&data, 0, 1, 4, 16);
    EXPECT_EQ(bytes[0], 0x1F);
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::swizzle_data(&data, 16, 0, 16); }), "bit0 < max_bit");
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::copy_data(&data, 0, 14, 3, 16); }), "dest < max_bit");
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::apply_swizzle_data(&data, 16, true, 37, "cl", "zorvane", ""); }),
              "Unsupported family (zorvane) for data swizzling");
    unsigned char* none = nullptr;
    const struct {
        const char* what;
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {"second bit past the end", [&] { RUROZE_BITSTREAM_FORMAT::swizzle_data(&data, 0, 16, 16); }, "bit1 < max_bit"},
        {"source past the end", [&] { RUROZE_BITSTREAM_FORMAT::copy_data(&data, 14, 0, 3, 16); }, "src < max_bit"},
        {"last bits in reach", [&] { RUROZE_BITSTREAM_FORMAT::copy_data(&data, 14, 12, 2, 16); }, ""},
        {"no data pointer",
         [&] { RUROZE_BITSTREAM_FORMAT::apply_swizzle_data(nullptr, 16, true, 37, "cl", "tolven", ""); },
         "data != NULL"},
        {"no data", [&] { RUROZE_BITSTREAM_FORMAT::apply_swizzle_data(&none, 16, true, 37, "cl", "tolven", ""); },
         "(* data) != NULL"},
        {"no bytes", [&] { RUROZE_BITSTREAM_FORMAT::apply_swizzle_data(&data, 0, true, 37, "cl", "tolven", ""); },
         "size > 0"},
        {"no sector type", [&] { RUROZE_BITSTREAM_FORMAT::apply_swizzle_data(&data, 16, true, 37, "", "tolven", ""); },
         "!type_name.empty()"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.text) << c.what;
}
