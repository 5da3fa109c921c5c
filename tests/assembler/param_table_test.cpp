/*
 * Calls the assembler's param table functions and checks the bitstream blocks they queue. The
 * fixture points the assembler at its own block list; the tables come from raw bytes, a design
 * file or a text file, and decode() splits the list back into sends and the delays and waits
 * behind them. The tests then compare data, addresses and trailing actions, or the text of a
 * refusal. Calls within a test append to the same list, so it has to be cleared between tables
 * that are decoded separately.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fstream>
#include "assembler/sample_assembler.h"

#include "host/pof/pof.h"
#include "host/xml/pgm_common_xml.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Reads by memcpy, so block.data needs no alignment. The index counts words, not bytes: index 6
// reads bytes 24 to 27. Nothing checks the bounds, so the block must reach that far.
uint32_t word(const RUROZE_BITSTREAM_BLOCK& block, uint32_t index) {
    uint32_t value = 0;
    std::memcpy(&value, block.data + 4 * index, 4);
    return value;
}

// A send's words: the action header (code, size), the direction, the sync word, the command header
// (hdr0, hdr1, address) and then its IPC data.
constexpr uint32_t SEND_ADDRESS_WORD = 6;
constexpr uint32_t SEND_FIRST_DATA_WORD = 7;

struct PACKAGE {
    uint32_t address;
    std::vector<uint32_t> words;
};

// The sends of a table, and how many other actions (delays and waits) follow each.
struct DECODED_TABLE {
    std::vector<PACKAGE> packages;
    std::vector<uint32_t> actions_after;
    std::vector<uint32_t> others;  // the one word of each delay (cycles) and wait (milliseconds)
};

class ParamTable : public SampleAssembler {
protected:
    void SetUp() override {
        SampleAssembler::SetUp();
        assembler->m_section_bitstream = &m_blocks;
    }
    // The assembler holds raw pointers to the block list and the reader, so it is dropped before
    // the reader is destroyed.
    void TearDown() override {
        clear_blocks();
        assembler.reset();
        m_reader.reset();
        SampleAssembler::TearDown();
    }

    // The data of each block needs its own release call before the entries that point to it are
    // dropped.
    void clear_blocks() {
        for (RUROZE_BITSTREAM_BLOCK& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
    }

    // The first block is a send; every block with its code is one.
    DECODED_TABLE decode() const {
        DECODED_TABLE table;
        // at(0) throws on an empty list, so at least one block must be queued. The send code is
        // learned from the data, which works only because a table opens with a send.
        const uint32_t send_code = word(m_blocks.at(0), 0);
        for (const RUROZE_BITSTREAM_BLOCK& block : m_blocks) {
            EXPECT_EQ(word(block, 1), block.size);
            if (word(block, 0) != send_code) {
                // back() is valid here: the first block matches send_code by definition and has
                // already added an entry.
                ++table.actions_after.back();
                EXPECT_EQ(block.size, 12u);
                table.others.push_back(word(block, 2));
                continue;
            }
            PACKAGE package{word(block, SEND_ADDRESS_WORD), {}};
            for (uint32_t i = SEND_FIRST_DATA_WORD; i < block.size / 4; ++i) package.words.push_back(word(block, i));
            table.packages.push_back(package);
            table.actions_after.push_back(0);
        }
        return table;
    }

    // Gives 3, 10, 17 and so on, modulo 256. As 7 is odd, 256 bytes in a row all differ before the
    // pattern repeats, so a dropped or shifted word shows in a comparison.
    static std::vector<uint8_t> counting_bytes(uint32_t size) {
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
        return bytes;
    }
    // The size must be a multiple of four: the vector is sized in whole words, while the copy
    // takes every byte.
    static std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes) {
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        return words;
    }

    // The sample design with one more vsection.
    void open_design(const std::string& name, POF_IVSECTION::TYPE type, uint32_t subtype, const std::string& bytes) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = "kx5";
        auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        POF_VSECTIONS list;
        list.add(POF_VSECTION(name, type, POF_IVSECTION::SUBTYPE(subtype), bytes));
        design->add_vsections(list);
        const std::string path = m_dir.file("design.sof");
        ASSERT_EQ(ruroze_samples::write_sample_design(*design, path), "");
        // Assigning a new reader destroys the previous one, so the assembler must be given the new
        // pointer before it looks up another table.
        m_reader = std::make_unique<RUROZE_SOF_READER>(path, "", "", false, false, 3, false,
                                                       RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
        ASSERT_EQ(m_reader->get_device_info()->error_info.msg, "");
        assembler->setup_sof_reader(m_reader.get());
    }

    ruroze_test::TempDir m_dir;
    RUROZE_BLOCK_LIST m_blocks;
    std::unique_ptr<RUROZE_SOF_READER> m_reader;
};

// An IO package spends its first word on a header, so 2048 bytes carry 2044 bytes of data. The
// 4092 bytes therefore split into 2044, 2044 and 4.
TEST_F(ParamTable, IoPackagesCarryANumberedHeaderAndEachWaits) {
    const std::vector<uint8_t> bytes = counting_bytes(4092);
    assembler->create_param_table(1, 0, 4092, bytes.data(), 0, 2048, PGM_COMMON_XML_ENUM_IO);
    const DECODED_TABLE table = decode();
    ASSERT_EQ(table.packages.size(), 3u);
    std::vector<uint32_t> data;
    // The low half numbers the packages from 0, and 0x00010000 is added on the last one. A table
    // of a single package is first and last at once and gets 0x01010000.
    const uint32_t headers[] = {0x01000000, 0x01000001, 0x01010002};
    for (size_t i = 0; i < 3; ++i) {
        const PACKAGE& p = table.packages[i];
        EXPECT_EQ(p.address, 0u);
        EXPECT_EQ(p.words.at(0), headers[i]);
        data.insert(data.end(), p.words.begin() + 1, p.words.end());
    }
    EXPECT_EQ(table.packages[0].words.size(), 512u);
    EXPECT_EQ(data, words_of(bytes));
    EXPECT_THAT(table.actions_after, ElementsAre(2, 2, 2));
    // A wait time of 0 waits the default.
    EXPECT_THAT(table.others, ElementsAre(200, 1000, 200, 1000, 200, 1000));
}

TEST_F(ParamTable, UibAndDibTablesGoAtRisingOffsetsAndWaitOnce) {
    for (const PGM_COMMON_XML_ENUM type : {PGM_COMMON_XML_ENUM_UIB, PGM_COMMON_XML_ENUM_DIB}) {
        clear_blocks();
        const std::vector<uint8_t> bytes = counting_bytes(4100);
        // Without headers, 4100 bytes split into 2048, 2048 and 4, and a package's address is its
        // byte offset in the table. The wait time of 250 comes out unchanged, unlike a 0, which
        // becomes 1000.
        assembler->create_param_table(0, 0, 4100, bytes.data(), 250, 2048, type);
        const DECODED_TABLE table = decode();
        ASSERT_EQ(table.packages.size(), 3u);
        std::vector<uint32_t> data;
        for (const PACKAGE& p : table.packages) data.insert(data.end(), p.words.begin(), p.words.end());
        EXPECT_EQ(data, words_of(bytes));
        EXPECT_EQ(table.packages[1].address, 2048u);
        EXPECT_EQ(table.packages[2].address, 4096u);
        EXPECT_THAT(table.actions_after, ElementsAre(0, 0, 2));
        EXPECT_THAT(table.others, ElementsAre(200, 250));
    }
}

TEST_F(ParamTable, RefusesTablesThatCannotBeSent) {
    const std::vector<uint8_t> bytes = counting_bytes(64);
    // The first two rows fail one check for different reasons: 4072 is over the limit, while 2050
    // is under it but no multiple of four. In the same way 62 is no multiple of four and 0 is
    // empty.
    const struct {
        uint32_t size;
        uint32_t package_size;
        PGM_COMMON_XML_ENUM type;
        const char* text;
    } cases[] = {
        {64, 4072, PGM_COMMON_XML_ENUM_UIB, "package_size <= 4068"},
        {64, 2050, PGM_COMMON_XML_ENUM_UIB, "package_size <= 4068"},
        {62, 2048, PGM_COMMON_XML_ENUM_UIB, "data_size != 0 && ((data_size % 4) == 0)"},
        {0, 2048, PGM_COMMON_XML_ENUM_UIB, "data_size != 0 && ((data_size % 4) == 0)"},
        {64, 2048, PGM_COMMON_XML_ENUM_SECTOR, "type == PGM_COMMON_XML_ENUM_IO"},
        // An IO package of one word has no room for data: the table never shrinks.
        {64, 4, PGM_COMMON_XML_ENUM_IO, "cnoc_index < 0x00010000"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(
            error_of([&] { assembler->create_param_table(0, 0, c.size, bytes.data(), 0, c.package_size, c.type); }),
            HasSubstr(c.text))
            << c.text;
        // The one-word IO row runs until its package number no longer fits in 16 bits, so blocks
        // may already be queued when the call is refused.
        clear_blocks();
    }
    EXPECT_NO_THROW(assembler->create_param_table(0, 0, 64, bytes.data(), 0, 4068, PGM_COMMON_XML_ENUM_UIB));
}

TEST_F(ParamTable, TakesItsBytesFromTheDesignOrADatFile) {
    const std::vector<uint8_t> bytes = counting_bytes(40);
    open_design("UIB_PARAM_TABLE_SR0_SC1", POF_IVSECTION::T_FIRMWARE, POF_IVSECTION::FIRMWARE_DATA,
                std::string(bytes.begin(), bytes.end()));
    assembler->create_param_table(1, 0, "SOF", "UIB_PARAM_TABLE_SR0_SC1", 0, 2048, PGM_COMMON_XML_ENUM_UIB);
    EXPECT_EQ(decode().packages.at(0).words, words_of(bytes));

    // A table that the design lacks is skipped, with the same words for every kind.
    clear_blocks();
    ruroze_test::MessageSink sink;
    // This setting is static and would outlast the test, so it is switched back straight after the
    // call.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    assembler->create_param_table(0, 0, "SOF", "DIB_PARAM_TABLE_SR0_SC0", 0, 2048, PGM_COMMON_XML_ENUM_DIB);
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_TRUE(m_blocks.empty());
    EXPECT_THAT(sink.texts(),
                ElementsAre(HasSubstr("DIBSSM Param Table SOF: DIB_PARAM_TABLE_SR0_SC0"),
                            HasSubstr("Could not locate IOSSM Param Table DIB_PARAM_TABLE_SR0_SC0 from SOF.")));
    // The source is said one step in; the warning stands at the margin.
    if (sink.lines().size() == 2) {
        EXPECT_EQ(sink.lines()[0].type, PGM_COMMON_MSG_TYPE_INFO);
        EXPECT_EQ(sink.lines()[0].level, RUROZE_SETTING_MGR::get_info_offset() + 1);
        EXPECT_EQ(sink.lines()[1].type, PGM_COMMON_MSG_TYPE_WARNING);
        EXPECT_EQ(sink.lines()[1].level, 0u);
    }

    const std::string dat = m_dir.file("table.dat");
    ruroze_test::write_file(dat, {'0', 'x', '0', '4', '0', '3', '0', '2', '0', '1', '\n'});
    // The skipped table queued nothing, so package 0 is this one. The text 0x04030201 becomes a
    // single data word behind the IO header.
    assembler->create_param_table(0, 0, "USER", dat, 0, 2048, PGM_COMMON_XML_ENUM_IO);
    EXPECT_THAT(decode().packages.at(0).words, ElementsAre(0x01010000, 0x04030201));

    clear_blocks();
    // This time the name is found, but the vsection has the type T_DATA, so its bytes are refused.
    open_design("IO_PARAM_TABLE_0", POF_IVSECTION::T_DATA, POF_IVSECTION::PARAMETER_TABLE,
                std::string(bytes.begin(), bytes.end()));
    EXPECT_THAT(error_of([&] {
                    assembler->create_param_table(0, 0, "SOF", "IO_PARAM_TABLE_0", 0, 2048, PGM_COMMON_XML_ENUM_IO);
                }),
                HasSubstr("vdata->type == POF_IVSECTION::TYPE::T_FIRMWARE"));
    EXPECT_THAT(error_of([&] { assembler->create_param_table(0, 0, "ZIP", dat, 0, 2048, PGM_COMMON_XML_ENUM_IO); }),
                HasSubstr("source.empty() || source == \"USER\""));
    EXPECT_EQ(error_of([&] { assembler->create_param_table(0, 0, "", dat, 0, 2048, PGM_COMMON_XML_ENUM_IO); }),
              "!source.empty()");
    EXPECT_EQ(error_of([&] { assembler->create_param_table(0, 0, "USER", dat, 0, 2048, PGM_COMMON_XML_ENUM_SECTOR); }),
              "type == PGM_COMMON_XML_ENUM_IO || type == PGM_COMMON_XML_ENUM_UIB || type == PGM_COMMON_XML_ENUM_DIB");
    // This stands last because the earlier "SOF" calls need the reader. m_reader still owns the
    // object; only the assembler lets go of it.
    assembler->setup_sof_reader(nullptr);
    EXPECT_THAT(error_of([&] {
                    assembler->create_param_table(0, 0, "SOF", "UIB_PARAM_TABLE_SR0_SC1", 0, 2048,
                                                  PGM_COMMON_XML_ENUM_UIB);
                }),
                HasSubstr("Cannot locate PGMIO SOF Reader"));
}

// The tables that a template becomes are emitted where they stand, each to its own SSM; an address by
// CNOC position is completed first.
TEST_F(ParamTable, EmissionWritesEveryTableOfASection) {
    const std::string dat = m_dir.file("table.dat");
    ruroze_test::write_file(dat, {'1', '1', '2', '2', '3', '3', '4', '4', '\n'});
    const std::string path = m_dir.file("description.xml");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before parse_xml() reads it.
    std::ofstream(path) << "<fbgen><bitstream><io_main_section><uibssm_param_table/>"
                        << "<dibssm_param_table cnoc_x=\"16\" cnoc_y=\"34\" source=\"USER\" filepath=\"" << dat
                        << "\"/></io_main_section></bitstream></fbgen>";
    std::unique_ptr<PGM_COMMON_XML_ELEMENT> tree(PGM_COMMON_XML::parse_xml(0, path, "", false, "FULL", "", ""));
    ASSERT_NE(tree, nullptr);
    auto* fbgen = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN*>(tree.get());
    PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION* section = fbgen->bitstream.at(0)->main_section.at(0);
    argument.customized_xml = false;
    const std::vector<uint8_t> bytes = counting_bytes(8);
    open_design("UIB_PARAM_TABLE_SR0_SC1", POF_IVSECTION::T_FIRMWARE, POF_IVSECTION::FIRMWARE_DATA,
                std::string(bytes.begin(), bytes.end()));
    assembler->auto_create_core_data(section, false);
    auto& childs = const_cast<RUROZE_ELEMENT_LIST&>(section->get_childs());
    // The UIB template gives no position and becomes two tables, while the DIB one stays single.
    ASSERT_EQ(childs.size(), 3u);

    // The design holds the second UIB table only; the first is skipped.
    std::vector<FBGEN_IMBLOCK_GROUP*> groups;
    std::vector<PGM_RUROZE_FIRMWARE_HASH> hashes;
    std::vector<RUROZE_DATA> startup;
    auto first = childs.begin();
    assembler->fillup_bitstream(first, childs.end(), fbgen, groups, nullptr, hashes, startup);
    const DECODED_TABLE table = decode();
    ASSERT_EQ(table.packages.size(), 2u);
    EXPECT_EQ(table.packages[0].words, words_of(bytes));
    EXPECT_THAT(table.packages[1].words, ElementsAre(0x11223344));
    EXPECT_THAT(table.others, ElementsAre(200, 1000, 200, 1000));
}

}  // namespace
