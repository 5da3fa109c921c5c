#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "frame/settings_fixture.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::read_file;
using ruroze_test::TempDir;
using ruroze_test::write_file;
using ::testing::HasSubstr;

namespace {

using BYTES = std::vector<unsigned char>;

// CRC-16/X-25 worked bit by bit, apart from the host's table-driven routine.
uint16_t x25(const BYTES& bytes, size_t count) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return uint16_t(~crc);
}

void seal(BYTES& file) {
    const uint16_t crc = x25(file, file.size() - 2);
    file[file.size() - 2] = uint8_t(crc & 0xFF);
    file[file.size() - 1] = uint8_t(crc >> 8);
}

void put_packet(BYTES& file, uint16_t tag, const BYTES& data) {
    file.insert(file.end(), {uint8_t(tag), uint8_t(tag >> 8)});
    const auto size = uint32_t(data.size());
    file.insert(file.end(), {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)});
    file.insert(file.end(), data.begin(), data.end());
}

// A container of the given packets, its count and terminator filled in.
BYTES container(const char* type, const std::vector<std::pair<uint16_t, BYTES>>& packets) {
    BYTES file(type, type + strlen(type));
    file.resize(6, 0);
    file.insert(file.end(), {0x02, 0x00});  // version
    const auto count = uint32_t(packets.size() + 1);
    file.insert(file.end(), {uint8_t(count), 0, 0, 0});
    for (const auto& [tag, data] : packets) put_packet(file, tag, data);
    put_packet(file, 8, {0, 0});
    seal(file);
    return file;
}

// The smallest valid file: header, one packet of one byte, terminator.
BYTES tiny() {
    return container("SOF", {{1, {'Z'}}});
}

class SofContainer : public FreshSettings {
protected:
    std::string write(const std::string& name, const BYTES& bytes) const {
        write_file(m_dir.file(name), bytes);
        return m_dir.file(name);
    }
    std::string error_of_reading(const std::string& name, const BYTES& bytes, bool legacy = false) const {
        const std::string path = write(name, bytes);
        RUROZE_POF_DATA data;
        return error_of([&] { RUROZE_SOF_HELPER::read_sof(path, data, legacy); });
    }
    TempDir m_dir;
};

TEST_F(SofContainer, ReadsAndWritesBackAHandMadeFile) {
    const BYTES file = tiny();
    ASSERT_EQ(file.size(), 27u);
    const std::string path = write("tiny.sof", file);
    RUROZE_POF_DATA data;
    RUROZE_SOF_HELPER::read_sof(path, data, false);
    EXPECT_STREQ(data.file_type, "SOF");
    EXPECT_EQ(data.version, 2);
    EXPECT_EQ(data.ptag_count, 2u);
    ASSERT_EQ(data.datas.size(), 1u);
    EXPECT_EQ(data.datas[0]->ptag, 1);
    ASSERT_EQ(data.datas[0]->size, 1u);
    EXPECT_EQ(data.datas[0]->data[0], 'Z');

    const std::string copy = m_dir.file("copy.sof");
    RUROZE_SOF_HELPER::write_sof(copy, data);
    EXPECT_TRUE(data.datas.empty());
    EXPECT_EQ(read_file(copy), file);

    RUROZE_POF_DATA legacy;
    RUROZE_SOF_HELPER::read_sof(path, legacy, true);
    ASSERT_EQ(legacy.datas.size(), 2u);
    EXPECT_EQ(legacy.datas[1]->ptag, 8);
    EXPECT_EQ(legacy.datas[1]->data[0] | (legacy.datas[1]->data[1] << 8), x25(file, file.size() - 2));
}

TEST_F(SofContainer, AnAppendedPacketReadsBackLast) {
    const std::string path = write("in.pmsf", container("PMSF", {{1, {'a', 'b'}}, {17, {1, 2, 3}}}));
    RUROZE_POF_DATA data;
    RUROZE_SOF_HELPER::read_sof(path, data, false);
    const unsigned char bootloader[] = {9, 8, 7};
    data.datas.push_back(RUROZE_POF_PTAG_DATA::create(62, bootloader, 3));
    ++data.ptag_count;
    RUROZE_SOF_HELPER::write_sof(path, data);  // the output is the input
    EXPECT_EQ(read_file(path), container("PMSF", {{1, {'a', 'b'}}, {17, {1, 2, 3}}, {62, {9, 8, 7}}}));
    RUROZE_POF_DATA again;
    RUROZE_SOF_HELPER::read_sof(path, again, false);
    ASSERT_EQ(again.datas.size(), 3u);
    EXPECT_EQ(again.datas.back()->ptag, 62);
}

TEST_F(SofContainer, RefusesDamage) {
    using DAMAGE = std::function<BYTES()>;
    // The first bytes of the smallest file, which hold a type "SOF" and a first tag of 1.
    const auto prefix = [](size_t size) {
        return [=] {
            BYTES file = tiny();
            file.resize(size);
            return file;
        };
    };
    const auto changed = [](size_t at, uint8_t value, bool reseal) {
        return [=] {
            BYTES file = tiny();
            file[at] = value;
            if (reseal) seal(file);
            return file;
        };
    };
    const struct {
        const char* what;
        const char* name;
        DAMAGE damage;
        const char* text;
    } cases[] = {
        {"6 bytes", "a.sof", [] { return BYTES(6, 0); }, "does not have enought space to get file type"},
        {"type and version only", "a.sof", prefix(8), "(8 BYTE) does not have enought space to get file version"},
        {"header and a tag", "a.sof", prefix(14), "(14 BYTE) does not have enought space to get ptag"},
        {"header, tag and size", "a.sof", prefix(18),
         "(18 BYTE) does not have enought space to get ptag (1) data size"},
        {"a zero tag where the size would not fit", "a.sof",
         [&] {
             BYTES file = prefix(18)();
             file[12] = 0;
             return file;
         },
         "contain ptag with ZERO value"},
        {"header only", "a.sof",
         [] {
             BYTES file = tiny();
             file.resize(12);
             return file;
         },
         "(12 BYTE) does not have enought space to get ptag count"},
        {"count of one", "a.sof", changed(8, 1, true), "must at least have two ptags"},
        {"a PMSF named .sof", "a.sof",
         [] {
             return container("PMSF", {{1, {'Z'}}});
         },
         "SOF file %s does not match the file type - PMSF"},
        {"padding not zero", "a.sof", changed(3, 'X', true), "SOF file %s does not match the file type - SOFX"},
        {"a SOF named .dmsf", "a.dmsf", [] { return tiny(); }, "DMSF file %s does not match the file type - SOF"},
        {"zero tag", "a.sof", changed(12, 0, true), "contain ptag with ZERO value"},
        {"zero size", "a.sof",
         [] {
             return container("SOF", {{1, {}}});
         },
         "ptag 1 must have data"},
        {"size past the end", "a.sof", changed(17, 0xFF, true), "does not have enought space to get ptag (1) data"},
        {"early terminator", "a.sof",
         [] {
             return container("SOF", {{8, {1, 2}}, {1, {'Z'}}});
         },
         "should not find terminator ptag before file end"},
        {"no terminator", "a.sof", changed(19, 9, false), "must end with terminator ptag"},
        {"long terminator", "a.sof",
         [] {
             BYTES file = container("SOF", {{1, {'Z'}}});
             file.resize(file.size() - 8);
             put_packet(file, 8, {0, 0, 0, 0});
             return file;
         },
         "terminator ptag CRC data should be 2 BYTE, but found"},
        {"changed data", "a.sof", changed(18, 'Y', false), "does not match with file CRC 0x"},
        {"count one too high", "a.sof", changed(8, 3, true), "cannot match the read ptag (2) with file ptag count (3)"},
        {"more packets than counted", "a.sof",
         [] {
             BYTES file = container("SOF", {{1, {'Z'}}, {3, {'c'}}});
             file[8] = 2;
             seal(file);
             return file;
         },
         "ptag_index <= sof_data.ptag_count"},
        {"wrong extension", "a.rbf", [] { return tiny(); }, "should have .sof, .pmsf and .dmsf extension"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, m_dir.file(c.name));
        EXPECT_THAT(error_of_reading(c.name, c.damage()), HasSubstr(text)) << c.what;
    }
}

TEST_F(SofContainer, TheCrcMessageShowsTheStoredWordHighByteFirst) {
    BYTES file = tiny();
    const uint16_t good = x25(file, file.size() - 2);
    file[18] = 'Y';
    const std::string error = error_of_reading("a.sof", file);
    char expected[64];
    snprintf(expected, sizeof expected, "CRC 0x%04X does not match with file CRC 0x%02X%02X",
             x25(file, file.size() - 2), good >> 8, good & 0xFF);
    EXPECT_THAT(error, HasSubstr(expected));
}

TEST_F(SofContainer, TakesEachAcceptedTypeOfItsExtension) {
    EXPECT_EQ(error_of_reading("one.sof", container("SOF_1", {{1, {'Z'}}})), "");
    EXPECT_EQ(error_of_reading("d.dmsf", container("DMSF", {{1, {'Z'}}})), "");
    EXPECT_THAT(error_of_reading("two.sof", container("SOF_12", {{1, {'Z'}}})),
                HasSubstr("does not match the file type - SOF_12"));
    EXPECT_THAT(error_of_reading("p.pmsf", container("PMSF_1", {{1, {'Z'}}})),
                HasSubstr("PMSF file " + m_dir.file("p.pmsf") + " does not match the file type - PMSF_1"));
}

// In stand-alone mode reading names every packet, the terminator included, and shows the texts of the
// first three tags up to their first zero byte; writing names the packets it writes.
TEST_F(SofContainer, StandAloneLinesNameThePackets) {
    const std::string path = write("lines.sof", container("SOF", {{1, {'Z', 'q'}}, {3, {'c', 0, 'd'}}, {4, {'x'}}}));
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_info_offset(3);
    const ruroze_test::MessageSink sink;
    RUROZE_POF_DATA data;
    RUROZE_SOF_HELPER::read_sof(path, data, false);
    const std::string copy = m_dir.file("copy.sof");
    RUROZE_SOF_HELPER::write_sof(copy, data);
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    std::vector<std::string> got;
    for (const ruroze_test::PrintedLine& line : sink.lines())
        got.push_back(std::to_string(line.type) + " " + std::to_string(line.level) + " " + line.text);
    const std::vector<std::string> expected = {
        "0 4 Read " + path + " ...",    "0 5 PTAG CREATOR_ID (2 BYTE) - Zq", "0 5 PTAG COMMENT_TEXT (3 BYTE) - c",
        "0 5 PTAG TURBO_BIT (1 BYTE)",  "0 5 PTAG TERMINATOR (2 BYTE)",      "0 4 Write " + copy + " ...",
        "0 5 PTAG CREATOR_ID (2 BYTE)", "0 5 PTAG COMMENT_TEXT (3 BYTE)",    "0 5 PTAG TURBO_BIT (1 BYTE)",
        "0 5 PTAG TERMINATOR (2 BYTE)",
    };
    EXPECT_EQ(got, expected);
}

TEST_F(SofContainer, LegacyReadsAnyExtensionButStillChecksTheKnownOnes) {
    EXPECT_EQ(error_of_reading("old.pof", container("XYZ", {{1, {'Z'}}}), true), "");
    EXPECT_THAT(error_of_reading("old.pmsf", tiny(), true), HasSubstr("PMSF file"));
    RUROZE_POF_DATA data;
    EXPECT_THAT(error_of([&] { RUROZE_SOF_HELPER::read_sof(m_dir.file("missing.rbf"), data, false); }),
                HasSubstr("should have .sof"));
    EXPECT_THAT(error_of([&] { RUROZE_SOF_HELPER::read_sof(m_dir.file("missing.sof"), data, false); }),
                HasSubstr("does not exist"));
}

TEST_F(SofContainer, NamesItsTags) {
    // Every tag with its name, in ascending order; tags 10 to 16 have none.
    const struct {
        uint16_t tag;
        const char* name;
    } names[] = {
        {1, "CREATOR_ID"},
        {2, "DEVICE_NAME"},
        {3, "COMMENT_TEXT"},
        {4, "TURBO_BIT"},
        {5, "SECURITY_BIT"},
        {6, "LOGICAL_ADDRESS_DATA"},
        {7, "ADDRESS_AND_DATA"},
        {8, "TERMINATOR"},
        {9, "SYMBOL_TABLE"},
        {17, "CRAM_DATA"},
        {18, "OPTIONS"},
        {19, "JTAG_USER"},
        {20, "MEMORY_IMAGE"},
        {21, "CFF_DATA"},
        {22, "CORE_STRINGS"},
        {23, "POFID"},
        {24, "UNVM_DATA"},
        {25, "CLAMP_STRING"},
        {26, "FLASH_OPTIONS"},
        {27, "FLASH_DEVICE_NAME"},
        {28, "FLASH_LOGICAL_ADDR_DATA"},
        {29, "SLD_DATA"},
        {30, "JIC_SCHEME"},
        {31, "SENSITIVITY_MAP"},
        {32, "PR_MASK"},
        {33, "PR_FREEZE_HIGH"},
        {34, "PR_RAM_POWERDOWN_HIGH"},
        {35, "ASC_MODE_INFO"},
        {36, "DEBUG_FILES"},
        {37, "PR_FREEZE_RAM_HIGH"},
        {38, "PR_INITIALIZED_BLOCK_RAM"},
        {39, "HPS_IOCSR_INFO"},
        {40, "HPS_IOCSR"},
        {41, "ERAM_DATA"},
        {42, "MCU_DATA"},
        {43, "ICD_DEVICE_NAME"},
        {44, "OPTIONS_DATA"},
        {45, "SP_CRAM_MASK"},
        {46, "SP_CFF_MASK"},
        {47, "ICD_DEVICE_NAME2"},
        {48, "PR_ERAM_MASK"},
        {49, "PR_LUTRAM_HIGH"},
        {50, "PR_LUTRAM_PREV_HIGH"},
        {51, "PRPOF_ID"},
        {52, "PROG_MODE"},
        {53, "UNVM_AVAILABLE_SIZE"},
        {54, "PB_META"},
        {55, "PB_DATA "},
        {56, "ICB_INFO"},
        {57, "PR_RE_BIDIR_HIGH"},
        {58, "PB_DATAV2"},
        {59, "PROJECT_HASH"},
        {60, "RUROZE_VERSION"},
        {61, "RUROZE"},
        {62, "BOOTLOADER"},
    };
    for (const auto& n : names) EXPECT_EQ(RUROZE_SOF_HELPER::get_ptag_name(n.tag), n.name) << n.tag;
    for (const uint16_t unnamed : {0, 10, 16, 63, 0xFFFF})
        EXPECT_EQ(RUROZE_SOF_HELPER::get_ptag_name(unnamed), "UNKNOWN") << unnamed;
}

TEST_F(SofContainer, WritingRefusesBadListsAndUnwritablePaths) {
    RUROZE_POF_DATA empty;
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::write_sof(m_dir.file("x.sof"), empty); }), "sof_data.datas.size()");

    const unsigned char byte = 1;
    RUROZE_POF_DATA data;
    std::memcpy(data.file_type, "SOF", 3);
    data.ptag_count = 4;
    data.datas.push_back(RUROZE_POF_PTAG_DATA::create(1, &byte, 1));
    data.datas.push_back(RUROZE_POF_PTAG_DATA::create(3, &byte, 1));
    data.datas.push_back(RUROZE_POF_PTAG_DATA::create(8, &byte, 1));
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::write_sof(m_dir.file("x.sof"), data); }),
              "sof_data.datas.front()->ptag != 8");
    EXPECT_EQ(data.datas.size(), 1u);  // the first two were written and freed

    // A path that cannot be opened is refused before any packet is consumed.
    RUROZE_POF_DATA good;
    std::memcpy(good.file_type, "SOF", 3);
    good.ptag_count = 11;
    for (int i = 0; i < 10; ++i) good.datas.push_back(RUROZE_POF_PTAG_DATA::create(1, &byte, 1));
    const std::string path = m_dir.file("no/such/folder/x.sof");
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::write_sof(path, good); }), "Fail to open file " + path + " to write");
    EXPECT_EQ(good.datas.size(), 10u);

    // A write that fails part way leaves the packets not yet written, and the path as it was.
    const BYTES forty(40, 7);
    RUROZE_POF_DATA large;
    std::memcpy(large.file_type, "SOF", 3);
    large.ptag_count = 6;
    for (int i = 0; i < 5; ++i) large.datas.push_back(RUROZE_POF_PTAG_DATA::create(1, forty.data(), 40));
    const std::string big = m_dir.file("big.sof");
    {
        const ruroze_test::FILE_SIZE_LIMIT limit(64);  // the header and the first packet, 58 bytes, fit
        EXPECT_THAT(error_of([&] { RUROZE_SOF_HELPER::write_sof(big, large); }), HasSubstr("Cannot write file " + big));
    }
    EXPECT_EQ(large.datas.size(), 4u);
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind("big.sof", 0), 0u) << entry.path();
}

}  // namespace
