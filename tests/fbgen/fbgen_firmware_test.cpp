#include "host/fbgen/fbgen_firmware.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "host/fbgen/fbgen_generator.h"
#include "support/support.h"

namespace {

using ruroze_test::hex_record_line;

constexpr uint32_t FIRMWARE_FILE = 6;
constexpr uint32_t AREA = 96 * 1024 - 16;  // an IO firmware's area less 16 bytes kept back

std::string record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    return hex_record_line(type, address, data) + "\n";
}

class FbgenFirmware : public ::testing::Test {
protected:
    void SetUp() override {
        m_generator.get_mgr_param()->kx_fw_size = AREA;
        m_block = dynamic_cast<FBGEN_FIRMWARE_PART*>(m_generator.get_block("CNT_FW", 0));
        ASSERT_NE(m_block, nullptr);
        m_block->set_block_file(FIRMWARE_FILE, m_path);
    }
    void write(const std::string& text) const {
        ruroze_test::write_file(m_path, std::vector<unsigned char>(text.begin(), text.end()));
    }

    ruroze_test::TempDir m_dir;
    std::string m_path = m_dir.file("io_ssm.hex");
    FBGEN_GENERATOR m_generator;
    FBGEN_FIRMWARE_PART* m_block = nullptr;
};

}  // namespace

// The area takes the file record by record: a million one-byte records spread over it (14 MiB of text)
// are laid in within the file's size and a little more to spare, where runs kept for each would take
// several times the file.
TEST_F(FbgenFirmware, LaysTheFileIntoItsAreaRecordByRecord) {
    constexpr uint32_t RECORDS = uint32_t(1) << 20;
    std::vector<unsigned char> expected(AREA, 0);
    {
        std::string text;
        for (uint32_t k = 0; k < RECORDS; ++k) {
            // Every other byte, so that no record continues the one before.
            const auto address = uint16_t(k * 2);
            text += record(0, address, {uint8_t(k * 7 + 1)});
            expected[address] = uint8_t(k * 7 + 1);
        }
        write(text + ":00000001FF\n");
    }
    const size_t size = std::filesystem::file_size(m_path);
    EXPECT_EXIT(
        {
            ruroze_test::limit_spare_memory(size + (size_t(8) << 20));
            std::string verdict;
            try {
                verdict = m_block->firmware_record(0) == expected ? "laid in" : "misplaced";
            } catch (const std::bad_alloc&) {
                verdict = "out of memory";
            }
            std::cerr << "verdict: " << verdict << std::endl;
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "verdict: laid in\n");
}

// The last byte of the area can be given; the first byte past it refuses the file at its line.
TEST_F(FbgenFirmware, RefusesARecordPastTheAreaAtItsLine) {
    const std::string last_page = record(4, 0, {0, 1});
    write(last_page + record(0, 0x7FEF, {9}) + ":00000001FF\n");
    const std::vector<unsigned char> area = m_block->firmware_record(0);
    ASSERT_EQ(area.size(), AREA);
    EXPECT_EQ(area[AREA - 1], 9);

    write(last_page + record(0, 0x7FEF, {9}) + record(0, 0x7FF0, {8}) + ":0\n");
    EXPECT_EQ(ruroze_test::error_of([&] { m_block->firmware_record(0); }),
              m_path + ":3: data past the end of the area of 98288 bytes");
}
