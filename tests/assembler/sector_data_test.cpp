/*
 * Drives the data path of the family assembler on sample devices: DATA elements are read in
 * batches, sized, filled from patterns, files or SOF records and handed to the generator.
 * SectorData connects an assembler with a reduced group hook to the sample generator, an empty SOF
 * reader, a tracker and a settings element. Tests that read data build elements with add_data, run
 * read_batch or read_data_xml, and check the payload, the messages or the error text. Records,
 * sector history and generator parameters outlive a batch, so a test has to clear or set them
 * before the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "blocks/action_support.h"
#include "host/fbgen/fbgen_format.h"
#include "host/fbgen/fbgen_generator.h"
#include "host/settings/host_settings.h"
#include "pgm/ruroze/assembler/block_records.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/group_blocks.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/device/die_info.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "support/empty_group.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using BYTES = std::vector<unsigned char>;
using DATA = PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA;
using INFO = PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO;

// The place written into an INFO's x and y. It stays an aggregate so that tests can write lists
// such as {{0, 0}, {1, 0}}.
struct SECTOR {
    uint32_t x, y;
};

// The family hook reduced to what the data path needs: one sub-block per INFO on its DC thread, its
// frames by start and end.
class DATA_ASSEMBLER : public RUROZE_FAMILY_VAR1 {
public:
    using RUROZE_FAMILY_VAR1::RUROZE_FAMILY_VAR1;
    // Handles the INFOs in order, and the steps inside the loop depend on each other: the address
    // lookup makes the sector current in the database, the sector's type name is noted for the
    // sub-block, and only the finished sub-block gives the frame count that the start and end
    // frames are checked against.
    void check_data_group(const RUROZE_CNT_SECTOR_INFO*, PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* data,
                          FBGEN_IBLOCK* top_param_block, PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings,
                          FBGEN_IMBLOCK_GROUP* group, RUROZE_ELEMENT_ITERATOR&) override {
        for (auto* info : data->info) {
            // A reference into the INFO, so what the lookup fills in is still there when
            // info->attribute goes to create_sub_block.
            auto& address = info->attribute.xy_address;
            m_database->get_xy_address_info(RUROZE_COMMON_ACTION::check_address_xy(info, __FILE__, __LINE__), address,
                                            m_cnt_name);
            // Without arguments this returns the sector that the lookup just above selected, so
            // nothing may select another one in between.
            const RUROZE_SECTOR_INFO* sector = m_database->get_sector_info();
            m_sector_type_name = sector->type_name;
            unsigned int frames = 0;
            FBGEN_IMBLOCK* block =
                create_sub_block(top_param_block, settings, info->attribute, data->attribute.sof_label,
                                 data->attribute.second_sof_label, frames, false, true);
            // The thread follows from the sector's CNOC column and, in CNOC test mode, from its
            // test direction.
            group->add_group_block(block, get_sector_thread(sector->cnoc_x, sector->test_dir));
            assign_start_end_frame(info, block, frames);
        }
    }
};

// A die model of the size the sample devices have, its tiles set by the test.
struct TEST_DIE : RUROZE_DIE_INFO {
    // The KRMM test relies on these sizes: x = 0 has a tile whose type it sets, while x = 3 lies
    // outside the model.
    TEST_DIE() : RUROZE_DIE_INFO(3, 2, 1, 1, 16, "test") {}
};

// The assembler gets plain pointers to the argument, tracker, input file, settings and reader held
// here, so a test can change any of them between two calls and the next call sees it. Derived
// fixtures choose another device through device() and family().
class SectorData : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        // Every test ends with nothing of its run still registered.
        RUROZE_SETTING_MGR::set_memory_track(true);
        // Starts without records; a test that wants SOF data adds its own under the name that
        // sof_name gives.
        m_reader = std::make_unique<RUROZE_SOF_READER>();
        m_argument.device_pcf = device();
        m_argument.family_pcf = family();
        // With one thread a data block is not queued, so tests that need a queue raise the count
        // themselves.
        m_argument.thread_count = 1;
        m_assembler = std::make_unique<DATA_ASSEMBLER>(&m_argument, false, false);
        FBGEN_IGEN* generator = sample_generator(family() + "_family", device());
        // Fatal, as the assembler and the database below are built on this generator.
        ASSERT_NE(generator, nullptr);
        m_assembler->m_generator = generator;
        // The assembler takes the database over: TearDown deletes only the assembler and still
        // expects nothing registered.
        m_assembler->m_database = new RUROZE_DATABASE(generator, family(), device());
        ruroze_track_object(m_assembler->m_database);
        // The full feature set accepts CRAM 2D compression without S4, which the lite one refuses.
        m_assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_FULL;
        m_assembler->m_family_short_name = "kx";
        // The section's name decides how data is treated: in CORE a repeated sector is an error,
        // in PR or ASIC it ends the batch, and TEST turns the CNOC test mode on.
        m_tracker.bitstream_type_name = "CORE";
        m_assembler->m_tracker = &m_tracker;
        m_assembler->m_input_file = &m_input_file;
        m_assembler->m_sof_reader = m_reader.get();
    }
    void TearDown() override {
        // Whatever stands in the list at the end is deleted, including an action that has taken
        // the place of an eSRAM DATA.
        for (auto* element : m_children) delete element;
        // Goes before the reader, to which it holds a plain pointer, and before the leak check,
        // since it still owns the database.
        m_assembler.reset();
        m_reader.reset();
        EXPECT_TRUE(M_RUROZE_BLOCKS.empty());
        EXPECT_THAT(ruroze_test::leaked_blocks(), ::testing::IsEmpty());
        SampleProgrammer::TearDown();
    }

    // Virtual and called from SetUp, not from a constructor, so that a derived fixture's choice is
    // already in force.
    virtual std::string device() const { return "kx5"; }
    virtual std::string family() const { return "tolven"; }

    // Builds a DATA with one INFO for each sector, the same pattern in all of them, and queues it
    // at the end of m_children, which owns it. The pointer returned is for setting further
    // attributes. An empty sector list gives a DATA without INFOs, which the settings tests use
    // and the reading refuses.
    DATA* add_data(PGM_COMMON_XML_ENUM kind, const std::vector<SECTOR>& sectors, const char* pattern = "FIX",
                   uint32_t value = 0, uint32_t incr = 0) {
        auto* data = new DATA(kind);
        for (const auto& s : sectors) {
            auto* info = new INFO(PGM_COMMON_XML_ENUM_INFO);
            info->write_attribute_value("x", s.x);
            info->write_attribute_value("y", s.y);
            // With a null pattern the attribute stays unset, and the bytes are then taken from the
            // SOF reader.
            if (pattern != nullptr) info->write_attribute_string("data_pattern", pattern);
            info->write_attribute_value("value", value);
            info->write_attribute_value("incr", incr);
            // The DATA takes the INFO over, so only the DATA itself is listed for deletion.
            data->add_child(info);
        }
        m_children.push_back(data);
        return data;
    }
    // Any kind but FLUSH becomes an action that carries no data and so neither ends a batch nor
    // adds a group.
    void add(PGM_COMMON_XML_ENUM kind) {
        if (kind == PGM_COMMON_XML_ENUM_FLUSH)
            m_children.push_back(new PGM_COMMON_XML_FBGEN_ASSEMBLER_FLUSH(kind));
        else
            m_children.push_back(new PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION(kind));
    }

    // One batch as the section builder reads it: the groups are dropped, the data detached and the
    // history cleared before the next.
    size_t read_batch(RUROZE_ELEMENT_ITERATOR& child, bool& restart) {
        auto* settings = &m_settings;
        // child is moved to the first element not read, and restart tells whether a FLUSH or a
        // change of settings ended the batch. When the read throws, none of the clearing below
        // happens, so a test that expects an error clears the records and the history itself.
        auto groups = m_assembler->read_data_xml(child, m_children.end(), nullptr, settings, restart);
        // Counted before the groups are deleted.
        const size_t count = groups.size();
        for (auto* g : groups) delete g;
        ruroze_clear_block_records();
        // Forgets which sectors were named; otherwise the next batch could not name one of them
        // again.
        m_assembler->m_database->reset_history_info();
        return count;
    }

    // What a reading printed as warnings (in stand-alone mode, the warning type at indentation 0).
    template <class READ>
    static std::vector<std::string> warnings_of(READ&& read) {
        // Messages are printed, and so reach the sink, in stand-alone mode. The mode is on only
        // around the reading.
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        ruroze_test::MessageSink sink;
        std::forward<READ>(read)();
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        // A warning is printed under another type number when the unit-test setting is on.
        const int warning = RUROZE_SETTING_MGR::is_unit_test() ? 5 : 1;
        std::vector<std::string> texts;
        for (const auto& line : sink.lines())
            if (line.type == warning && line.level == 0) texts.push_back(line.text);
        return texts;
    }

    // What the generator received for one sector: its processed record's payload.
    BYTES payload(const std::string& kind, SECTOR s) {
        // The place selects the outer SECTOR block, whose own generator holds one block for each
        // data kind; index 0 is the only one needed here.
        auto* block = m_assembler->m_generator->get_block("SECTOR", s.x, s.y)->get_generator()->get_block(kind, 0);
        // The size and the bytes of a record exist only after processing, so this comes first.
        block->process(false);
        BYTES record(block->get_size());
        block->copy_block_data(record.data());
        uint32_t bits = 0;
        // Copied bytewise, as the offset in a byte buffer promises no alignment for a 32-bit read.
        std::memcpy(&bits, record.data() + fbgen_record::OFF_PAYLOAD_BITS, 4);
        // The length is in bits and rounded up to bytes: 100 bits give 13 bytes. The header before
        // the payload and anything after it are left out.
        return BYTES(record.begin() + fbgen_record::HEADER_SIZE,
                     record.begin() + fbgen_record::HEADER_SIZE + (bits + 7) / 8);
    }
    // Frames times bits of a frame, in bytes, as the layout states them. The product has to fit 32
    // bits, which holds for the sample device but not for the counts set in the size test.
    uint32_t sector_bytes(const std::string& kind, SECTOR s) {
        auto* block = m_assembler->m_generator->get_block("SECTOR", s.x, s.y)->get_generator()->get_block(kind, 0);
        return block->get_parameter("CRAM_FRAME_COUNT", 0) * block->get_parameter("CRAM_BIT_COUNT", 0) / 8;
    }
    // Takes the kind in lower case, while payload and sector_bytes want it in upper case. The name
    // serves both as the key of a SOF record and as the stem of a data file.
    std::string sof_name(const std::string& kind, SECTOR s) {
        PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS address{};
        address.x = s.x;
        address.y = s.y;
        // The family is fixed to tolven here, so tests on another family cannot use this name.
        return RUROZE_DATABASE::get_sof_data_name_from_cnt_info("tolven", "SECTOR", kind, address);
    }

    // Declared before the assembler, which keeps its address: a thread count or family written
    // here later takes effect in the next call.
    RUROZE_TOLVEN_ARG m_argument;
    std::unique_ptr<DATA_ASSEMBLER> m_assembler;
    RUROZE_TRACKER m_tracker;
    // Also written by the reading: a DATA that changes S4 or 2D compression changes it here too,
    // for the DATA elements after it.
    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS m_settings{PGM_COMMON_XML_ENUM_SETTINGS};
    PGM_COMMON_XML_FBGEN_ASSEMBLER_INPUT_FILE m_input_file{PGM_COMMON_XML_ENUM_INPUT_FILE};
    std::unique_ptr<RUROZE_SOF_READER> m_reader;
    // Owns its elements. A test that clears the list deletes them first and takes a new iterator,
    // as the old one is void by then.
    RUROZE_ELEMENT_LIST m_children;
};

// Bytes that look irregular yet can be computed again. i * 131 repeats every 256 bytes, so i >> 8
// is mixed in: with seed 2, byte 0 is 14 and byte 256 is 15, and data moved by 256 bytes is
// noticed.
BYTES pattern_bytes(size_t n, uint32_t seed) {
    BYTES b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 131 + seed * 7) ^ (i >> 8));
    return b;
}

TEST_F(SectorData, PatternsAndDataFilesGiveTheSectorsExactBytes) {
    // One sector for each source of data, so that a single batch covers all four.
    const SECTOR fix_sector{1, 0}, bin_sector{2, 0}, dat_sector{3, 0}, random_sector{0, 1};
    const uint32_t size = sector_bytes("CRAM", fix_sector);
    // Both data files of a sector exist: the binary one wins. A short file leaves the rest zero.
    ruroze_test::TempDir folder;
    // Handed to the input file, which is where the reading looks for the folder.
    auto* directory = new PGM_COMMON_XML_FBGEN_ASSEMBLER_DAT_DIRECTORY(PGM_COMMON_XML_ENUM_DAT_DIRECTORY);
    directory->write_attribute_string("path", folder.path().string());
    m_input_file.add_child(directory);
    const BYTES bin = pattern_bytes(100, 2);
    ruroze_test::write_file(folder.file(sof_name("cram", bin_sector) + ".bin"), bin);
    // Differs from the binary file from the first byte, so the payload shows which of the two was
    // read.
    ruroze_test::write_file(folder.file(sof_name("cram", bin_sector) + ".dat"), {'0', '1', '\n'});
    // This file uses the short name made of kind and place. The 0x token is a number stored low
    // byte first and the plain token is a single byte, so the text gives 01 02 7F.
    ruroze_test::write_file(folder.file("cram_x3_y0.dat"), {'0', 'x', '0', '2', '0', '1', ' ', '7', 'f', '\n'});

    // Starts two below the 32-bit limit, so the third dword shows that the pattern wraps to 0 and
    // goes on.
    add_data(PGM_COMMON_XML_ENUM_CRAM, {fix_sector}, "FIX", 0xFFFFFFFE, 1);
    add_data(PGM_COMMON_XML_ENUM_CRAM, {bin_sector, dat_sector}, "DAT");
    add_data(PGM_COMMON_XML_ENUM_CRAM, {random_sector}, "RANDOM");
    auto child = m_children.begin();
    bool restart = false;
    auto* settings = &m_settings;
    auto groups = m_assembler->read_data_xml(child, m_children.end(), nullptr, settings, restart);
    // One group for each DATA, though the second holds two sectors.
    EXPECT_EQ(groups.size(), 3u);
    EXPECT_FALSE(restart);
    EXPECT_EQ(child, m_children.end());

    BYTES fix = payload("CRAM", fix_sector);
    ASSERT_EQ(fix.size(), size);
    // 0xFFFFFFFE + 1 is 0xFFFFFFFF, the next step wraps to 0, and then comes 1.
    const uint32_t words[] = {0xFFFFFFFE, 0xFFFFFFFF, 0, 1};
    EXPECT_EQ(std::memcmp(fix.data(), words, sizeof(words)), 0);
    // 100 bytes come from the file; the rest of the sector stays zero.
    BYTES expected_bin(sector_bytes("CRAM", bin_sector), 0);
    std::copy(bin.begin(), bin.end(), expected_bin.begin());
    EXPECT_EQ(payload("CRAM", bin_sector), expected_bin);
    BYTES expected_dat(sector_bytes("CRAM", dat_sector), 0);
    expected_dat[0] = 0x01, expected_dat[1] = 0x02, expected_dat[2] = 0x7F;
    EXPECT_EQ(payload("CRAM", dat_sector), expected_dat);
    const BYTES random = payload("CRAM", random_sector);
    EXPECT_EQ(random.size(), sector_bytes("CRAM", random_sector));
    // Random bytes cannot be foretold, so only their number is checked and that they are not all
    // zero.
    EXPECT_NE(random, BYTES(random.size(), 0));
    // One record per sub-block, in creation order; detaching them leaves the blocks without data.
    ASSERT_EQ(M_RUROZE_BLOCKS.size(), 4u);
    // Index 1 is the second sub-block made, which belongs to the first sector of the second DATA.
    EXPECT_EQ(M_RUROZE_BLOCKS[1].block, m_assembler->m_generator->get_block("SECTOR", 2, 0));
    for (auto* g : groups) delete g;
    ruroze_clear_block_records();
    auto* block = m_assembler->m_generator->get_block("SECTOR", 1, 0)->get_generator()->get_block("CRAM", 0);
    // Processed again, as the size read next has to reflect that the data is gone.
    block->process(false);
    EXPECT_EQ(block->get_size(), 0u);

    // Without any of the four files, the error names them all in the folder.
    m_assembler->m_database->reset_history_info();
    // The iterator and the elements are renewed together, since the old ones were already read to
    // the end.
    for (auto* e : m_children) delete e;
    m_children.clear();
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{1, 1}}, "DAT");
    child = m_children.begin();
    const std::string f = folder.path().string() + "/";
    // The binary files are looked for before the text ones, and the error keeps the order of the
    // search: both forms of the long name, then the two short ones.
    EXPECT_THAT(error_of([&] { read_batch(child, restart); }),
                HasSubstr(f + sof_name("cram", {1, 1}) + ".bin, " + f + sof_name("cram", {1, 1}) + ".dat, " + f +
                          "x1_y1.cram and " + f + "cram_x1_y1.dat do not exist"));
    ruroze_clear_block_records();
}

// The generator reads a design's record where it stands, so that no sector is copied; a record that
// lacks the sector's last bytes is copied and padded with zeros instead.
TEST_F(SectorData, SofDataIsReadInPlaceAndPaddedWhenShort) {
    const SECTOR whole_sector{0, 0}, short_sector{1, 0};
    const uint32_t size = sector_bytes("CRAM", whole_sector);
    // The SOF record has to state the same bits and frames as this block, so both are read from
    // the layout and not written as numbers.
    auto* sof_block = m_assembler->m_generator->get_block("SECTOR", 0, 0)->get_generator()->get_block("CRAM", 0);
    const uint32_t bits = sof_block->get_parameter("CRAM_BIT_COUNT", 0),
                   frames = sof_block->get_parameter("CRAM_FRAME_COUNT", 0);
    const BYTES sof = pattern_bytes(size, 1);
    m_reader->add_data("SECTOR", "CRAM", sof_name("cram", whole_sector), "", 0, 0, bits, frames, size, sof.data());
    // The same bytes, but a record size one short, so the sector's last byte is missing.
    m_reader->add_data("SECTOR", "CRAM", sof_name("cram", short_sector), "", 1, 0, bits, frames, size - 1, sof.data());
    // Without a pattern, both sectors are looked up in the reader by name.
    add_data(PGM_COMMON_XML_ENUM_CRAM, {whole_sector, short_sector}, nullptr);
    auto child = m_children.begin();
    bool restart = false;
    auto* settings = &m_settings;
    // With debug level 2 a stand-alone run names each record it reads, three steps in.
    std::vector<ruroze_test::PrintedLine> said;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_debug_level(2);
    // Declared outside the block below, because the groups are needed after the sink has gone.
    std::vector<FBGEN_IMBLOCK_GROUP*> groups;
    {
        ruroze_test::MessageSink sink;
        groups = m_assembler->read_data_xml(child, m_children.end(), nullptr, settings, restart);
        // Other messages are printed too at this debug level, so only those that name a record are
        // kept, in their order.
        for (const auto& line : sink.lines())
            if (line.text.rfind("Get data from SOF", 0) == 0) said.push_back(line);
    }
    // Debug level and mode go back before the checks, so that a failed check cannot leave them on
    // for the next test.
    RUROZE_SETTING_MGR::set_debug_level(0);
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    const int detail = RUROZE_SETTING_MGR::is_unit_test() ? 6 : 2;
    const unsigned int at = RUROZE_SETTING_MGR::get_info_offset() + 3;
    EXPECT_THAT(
        said,
        ElementsAre(ruroze_test::PrintedLine{detail, at, "Get data from SOF: " + sof_name("cram", whole_sector)},
                    ruroze_test::PrintedLine{detail, at, "Get data from SOF: " + sof_name("cram", short_sector)}));
    EXPECT_EQ(groups.size(), 1u);
    RUROZE_SOF_DATA* record = m_reader->get_data(sof_name("cram", whole_sector), "");
    // Changes the record after the batch was read. Flipping all bits ensures a different byte, and
    // the payload shows it only if the generator reads the record itself.
    record->data[0] ^= 0xFF;
    BYTES expected = sof;
    expected[0] ^= 0xFF;
    EXPECT_EQ(payload("CRAM", whole_sector), expected);
    expected = sof;
    // The record lacks just this byte, so it alone is expected as padding; the first byte is the
    // unflipped one, as only the other record was changed.
    expected.back() = 0;
    EXPECT_EQ(payload("CRAM", short_sector), expected);
    for (auto* g : groups) delete g;
    ruroze_clear_block_records();
}

// Asks the assembler to swizzle CRAM taken from a SOF and compares the payload with the same bytes
// swizzled directly by the format function.
TEST_F(SectorData, SwizzlesSofCramWhenAsked) {
    const SECTOR s{1, 1};
    auto* block = m_assembler->m_generator->get_block("SECTOR", 1, 1)->get_generator()->get_block("CRAM", 0);
    const uint32_t size = sector_bytes("CRAM", s);
    const BYTES sof = pattern_bytes(size, 3);
    m_reader->add_data("SECTOR", "CRAM", sof_name("cram", s), "", 1, 1, block->get_parameter("CRAM_BIT_COUNT", 0),
                       block->get_parameter("CRAM_FRAME_COUNT", 0), size, sof.data());
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, RUROZE_PROGRAMMER_DIR);
    // Set before the reading, as the data is swizzled while the sub-block is made.
    m_assembler->m_swizzle_sof = PGM_COMMON_XML_ENUM_BA_ON;
    add_data(PGM_COMMON_XML_ENUM_CRAM, {s}, nullptr);
    bool restart = false;
    auto child = m_children.begin();
    auto* settings = &m_settings;
    auto groups = m_assembler->read_data_xml(child, m_children.end(), nullptr, settings, restart);
    BYTES expected = sof;
    // The function takes the address of a pointer, so it needs a variable of its own; the bytes
    // are changed in expected.
    unsigned char* p = expected.data();
    // Makes sector 1,1 current, so that the call without arguments below returns its type and not
    // that of a sector looked up earlier.
    m_assembler->m_database->get_sector_info("SECTOR", 1, 1);
    RUROZE_BITSTREAM_FORMAT::apply_swizzle_data(&p, size * 8, true, 37,
                                                m_assembler->m_database->get_sector_info()->type_name, "tolven", "kx5");
    // If the swizzle changed nothing for this sector, the comparison below would pass without any
    // swizzling.
    ASSERT_NE(expected, sof);
    EXPECT_EQ(payload("CRAM", s), expected);
    for (auto* g : groups) delete g;
    ruroze_clear_block_records();
}

TEST_F(SectorData, SofBlocksThatDoNotFitTheSectorAreRefused) {
    const SECTOR s{0, 0};
    auto* block = m_assembler->m_generator->get_block("SECTOR", 0, 0)->get_generator()->get_block("CRAM", 0);
    const uint32_t bits = block->get_parameter("CRAM_BIT_COUNT", 0),
                   frames = block->get_parameter("CRAM_FRAME_COUNT", 0);
    const uint32_t size = sector_bytes("CRAM", s);
    // Four bytes more than the sector, so that the longest record below is still backed by real
    // bytes.
    const BYTES sof = pattern_bytes(size + 4, 4);
    // The text of the refused condition. A record may be up to 3 bytes short, the gap that
    // rounding up to a dword leaves: 4 bytes too many break the first half, 4 too few the second.
    const std::string aligned =
        "data_dword_aligned_size >= sof_data->size && (data_dword_aligned_size - sof_data->size) <= 3";
    // Each case departs from a fitting record in one respect only, so the text tells which check
    // refused it: x, y, bits, frames, then the size both ways.
    const struct {
        uint32_t x, y, col, row, size;
        std::string text;
    } cases[] = {
        {1, 0, bits, frames, size, "SOF x index and NPCF x index mismatch: 1 vs 0"},
        {0, 2, bits, frames, size, "SOF y index and NPCF y index mismatch: 2 vs 0"},
        {0, 0, bits + 1, frames, size,
         "SOF col data and NPCF col data mismatch: " + std::to_string(bits + 1) + " vs (" + std::to_string(bits) +
             " + 0)"},
        {0, 0, bits, frames - 1, size,
         "SOF row data and NPCF row data mismatch: " + std::to_string(frames - 1) + " vs " + std::to_string(frames)},
        {0, 0, bits, frames, size + 4, aligned},
        {0, 0, bits, frames, size - 4, aligned},
    };
    add_data(PGM_COMMON_XML_ENUM_CRAM, {s}, nullptr);
    for (const auto& c : cases) {
        // A new reader for each case, since all of them use the same record name.
        RUROZE_SOF_READER reader;
        reader.add_data("SECTOR", "CRAM", sof_name("cram", s), "", c.x, c.y, c.col, c.row, c.size, sof.data());
        m_assembler->m_sof_reader = &reader;
        auto child = m_children.begin();
        bool restart = false;
        // Compared in full, unlike the other errors, because both numbers of the mismatch belong
        // to the message.
        EXPECT_EQ(error_of([&] { read_batch(child, restart); }), c.text);
        ruroze_clear_block_records();
        m_assembler->m_database->reset_history_info();
    }
    // The readers of the cases are destroyed, so the pointer has to return to the fixture's
    // reader, which has no record for the sector.
    m_assembler->m_sof_reader = m_reader.get();
    auto child = m_children.begin();
    bool restart = false;
    EXPECT_THAT(error_of([&] { read_batch(child, restart); }),
                HasSubstr("Could not locate CRAM data from SECTOR SSM X0Y0"));
    ruroze_clear_block_records();
}

TEST_F(SectorData, BatchesEndAtFlushSettingsChangesAndRepeatedSectors) {
    // Actions only; a FLUSH first; a DATA whose S4 differs from the settings read first and then after
    // another DATA.
    add(PGM_COMMON_XML_ENUM_COMMENT_ACTION);
    auto child = m_children.begin();
    // Set to true so that the check shows the reading clears it, not just leaves it alone.
    bool restart = true;
    // A list without data is read to its end and gives no group.
    EXPECT_EQ(read_batch(child, restart), 0u);
    EXPECT_FALSE(restart);
    EXPECT_EQ(child, m_children.end());

    for (auto* e : m_children) delete e;
    m_children.clear();
    add(PGM_COMMON_XML_ENUM_FLUSH);
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{0, 0}});
    // The DATA in the middle asks for S4 off, which sets it apart from the one before it.
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{1, 0}})->write_attribute_string("enable_s4", "OFF");
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{2, 0}});
    child = m_children.begin();
    // A FLUSH that comes first still ends the batch: no group, restart set, and the iterator just
    // past the FLUSH.
    EXPECT_EQ(read_batch(child, restart), 0u);
    EXPECT_TRUE(restart);
    EXPECT_EQ(child, m_children.begin() + 1);
    // S4 is on in the generator from here, so that the OFF of the next DATA but one counts as a
    // change.
    m_assembler->m_generator->get_mgr_param()->s4_mode = 1;
    // The batch takes the first DATA and stops before the second, whose settings differ. The
    // change is only announced, because the group already read still needs the old ones.
    EXPECT_THAT(warnings_of([&] { EXPECT_EQ(read_batch(child, restart), 1u); }),
                ElementsAre("Setting will be changed from \"CRAM 2D Compression: 0, S4: 1, PR Mode: 0\" to \"CRAM 2D "
                            "Compression: 0, S4: 0, PR Mode: 0\" onwards, flush out existing data"));
    EXPECT_TRUE(restart);
    EXPECT_EQ(child, m_children.begin() + 2);
    // Still 1: the generator's setting must not move under a group that is pending.
    EXPECT_EQ(m_assembler->m_generator->get_mgr_param()->s4_mode, 1u);
    // Read first in its batch, the change applies and sticks for the DATA after it.
    EXPECT_THAT(warnings_of([&] { EXPECT_EQ(read_batch(child, restart), 2u); }),
                ElementsAre("Overwrite had been changed setting from \"CRAM 2D Compression: 0, S4: 1, PR Mode: 0\" to "
                            "\"CRAM 2D Compression: 0, S4: 0, PR Mode: 0\" onwards"));
    EXPECT_FALSE(restart);
    EXPECT_EQ(m_assembler->m_generator->get_mgr_param()->s4_mode, 0u);
    // The change also reaches the settings element, which is why the DATA after it, which asks for
    // nothing, joins the same batch.
    EXPECT_EQ(m_settings.attribute.enable_s4, PGM_COMMON_XML_ENUM_OFF);

    // A test section runs its data in CNOC test mode unless a DATA turns it off.
    for (auto* e : m_children) delete e;
    m_children.clear();
    m_tracker.bitstream_type_name = "TEST";
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{0, 0}});
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{1, 0}})->write_attribute_string("cnoc4", "false");
    child = m_children.begin();
    // The first DATA says nothing about cnoc4 and gets the test section's default, ON. The second
    // wants OFF, which cannot apply while the first is pending, so the batch ends in front of it.
    EXPECT_THAT(warnings_of([&] { EXPECT_EQ(read_batch(child, restart), 1u); }),
                ElementsAre("CNOC4 setting had been changed from \"OFF\" to \"ON\"",
                            "CNOC4 setting will be changed from \"ON\" to \"OFF\", flush out existing data"));
    EXPECT_TRUE(restart);
    // The second DATA now comes first in its batch, so the change is applied and reported as done.
    EXPECT_THAT(warnings_of([&] { EXPECT_EQ(read_batch(child, restart), 1u); }),
                ElementsAre("CNOC4 setting had been changed from \"ON\" to \"OFF\""));
    EXPECT_EQ(child, m_children.end());
}

TEST_F(SectorData, ARepeatedSectorFlushesInPrAndAsicAndIsAnErrorElsewhere) {
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{0, 0}, {1, 0}});
    // Names again the second sector of the first DATA, so the repeat lies in another element, not
    // in the same one.
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{1, 0}});
    for (const char* section : {"PR", "ASIC"}) {
        m_tracker.bitstream_type_name = section;
        auto child = m_children.begin();
        bool restart = true;
        // The batch is cut in front of the second DATA, and the warning gives the sector's place
        // along with its CNOC address.
        EXPECT_THAT(warnings_of([&] { EXPECT_EQ(read_batch(child, restart), 1u) << section; }),
                    ElementsAre("SECTOR X1Y0 (CNOC X8Y2) had been duplicated, flushing out existing CRAM data"));
        // Unlike a FLUSH or a change of settings, a repeated sector does not ask for a restart.
        EXPECT_FALSE(restart);
        EXPECT_EQ(child, m_children.begin() + 1);
        // read_batch has cleared the history, so the same sector is accepted now.
        EXPECT_EQ(read_batch(child, restart), 1u);
        EXPECT_EQ(child, m_children.end());
    }
    // The other section names, where cutting the batch is not allowed and the same list is
    // refused.
    for (const char* section : {"CORE", "IO", "HPIO", "DCIO", "HPS", "TEST"}) {
        m_tracker.bitstream_type_name = section;
        auto child = m_children.begin();
        bool restart = false;
        EXPECT_THAT(error_of([&] { read_batch(child, restart); }),
                    HasSubstr("Duplication definition of sector SECTOR X1Y0 (CNOC X8Y2) for CRAM data"))
            << section;
        // The first DATA was already read when the second failed, so its record and its sectors
        // are dropped before the next section name is tried.
        ruroze_clear_block_records();
        m_assembler->m_database->reset_history_info();
    }
}

TEST_F(SectorData, ADataWithoutSectorsIsAnError) {
    // No INFO at all; the element is refused when it is reached, not skipped.
    add_data(PGM_COMMON_XML_ENUM_CRAM, {});
    auto child = m_children.begin();
    bool restart = false;
    EXPECT_EQ(error_of([&] { read_batch(child, restart); }), "Data info cannot be empty");
    ruroze_clear_block_records();
}

// A batch that fails while it is read runs what it had queued, so that the next section finds the
// queue empty: here one sector's block is queued before the failing element.
TEST_F(SectorData, AFailedBatchLeavesNoQueuedBlockBehind) {
    // Two threads, so that the first sector's block goes into the queue instead of being processed
    // at once.
    m_argument.thread_count = 2;
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{0, 0}});
    add_data(PGM_COMMON_XML_ENUM_CRAM, {});
    auto cur = m_children.begin();
    auto end = m_children.end();
    EXPECT_EQ(error_of([&] { m_assembler->create_section_bitstream(false, nullptr, &m_settings, cur, end); }),
              "Data info cannot be empty");
    // The error comes through unchanged, and the queue is empty by the time it arrives.
    EXPECT_EQ(m_assembler->m_fbgen_thread_mgr.pending(), 0u);
    ruroze_clear_block_records();
    m_assembler->m_database->reset_history_info();
    m_argument.thread_count = 1;
}

TEST_F(SectorData, ADataThatNamesASectorTwiceIsAnErrorOnceNothingIsPending) {
    // Read again after the flush, it would flush for ever.
    m_tracker.bitstream_type_name = "PR";
    // A sector unrelated to the repeat, so that one group is pending when the faulty DATA is first
    // read.
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{2, 0}});
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{0, 0}, {0, 0}});
    auto child = m_children.begin();
    bool restart = false;
    // With a group pending, the repeat is taken as a reason to flush: the batch ends in front of
    // the second DATA, as if the clash were with earlier data.
    EXPECT_EQ(read_batch(child, restart), 1u);
    EXPECT_EQ(child, m_children.begin() + 1);
    // Now the DATA comes first and nothing is pending, so a flush could not help, and the repeat
    // is an error even in a PR section.
    EXPECT_THAT(error_of([&] { read_batch(child, restart); }),
                HasSubstr("Duplication definition of sector SECTOR X0Y0 (CNOC X4Y2) for CRAM data"));
    ruroze_clear_block_records();
}

TEST_F(SectorData, SizesThatWouldWrapIn32BitsAreRefused) {
    auto* sector = m_assembler->m_generator->get_block("SECTOR", 0, 0);
    auto* cram = dynamic_cast<FBGEN_PLAIN_BLOCK*>(sector->get_generator()->get_block("CRAM", 0));
    // The cast fails if the block is of another class, and the parameters below could not be set
    // on it.
    ASSERT_NE(cram, nullptr);
    // 0x10001 frames of 0x10000 bits: 2^32 + 2^16 bits, a small size once wrapped.
    cram->set_parameter("CRAM_FRAME_COUNT", {{0x10001}});
    // Wrapped to 32 bits the product would be 65536 bits, or 8192 bytes, a size that looks quite
    // ordinary.
    cram->set_parameter("CRAM_BIT_COUNT", {{0x10000}});
    add_data(PGM_COMMON_XML_ENUM_CRAM, {{0, 0}});
    auto child = m_children.begin();
    bool restart = false;
    EXPECT_THAT(error_of([&] { read_batch(child, restart); }), HasSubstr("CRAM sector X0Y0 of 65537 frames"));
    ruroze_clear_block_records();

    // BBUS chains whose sum passes 2^32.
    auto* top = dynamic_cast<FBGEN_ARRAY_BLOCK*>(m_assembler->m_generator->get_block("SECTOR_ARRAY", 0));
    ASSERT_NE(top, nullptr);
    // 0xFFFFFFF0 + 0x20 + 3 is 2^32 + 19, so a wrapped sum would pass for 19 bits. The table holds
    // the same chains 16 times, whichever entry the address selects.
    top->set_parameter("BBUS_CHAIN_SIZES", FBGEN_ARRAY_BLOCK::TABLE(16, {0xFFFFFFF0u, 0x20, 3}));
    // The size function chooses its rule by this name, which the reading would otherwise have set.
    m_assembler->m_uppercase_data_name = "BBUS";
    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS address{};
    unsigned int frames = 0, col = 0, pad = 0;
    EXPECT_THAT(error_of([&] { m_assembler->get_fbgen_sector_size(sector, top, address, 4, frames, col, pad); }),
                HasSubstr("more than 32 bits can count"));
    top->set_parameter("BBUS_CHAIN_SIZES", FBGEN_ARRAY_BLOCK::TABLE(16, {10, 16, 3}));
    // The same call with chains that fit, to show that the refusal came from the sum alone. 10 +
    // 16 + 3 gives 29 bits; filling each chain to whole bytes takes 6 + 0 + 5 = 11 more.
    m_assembler->get_fbgen_sector_size(sector, top, address, 4, frames, col, pad);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(col, 29u);
    EXPECT_EQ(pad, 11u);
}

// An IO sector's register ranges (64, 40 and 20 bits in the family) are loaded whole, each padded to a
// byte: 124 bits and 4 pad bits. Where the IO layout says the sector has no auxiliary master (0 at
// its location, x + 2 * y in the 2 x 1 layout), the last range is left out: 104 bits, no pad.
TEST_F(SectorData, AnIoSectorWithoutItsAuxiliaryMasterLeavesItsLastRegisterRangeOut) {
    auto* io = m_assembler->m_generator->get_block("IO", 1, 0);
    auto* top = dynamic_cast<FBGEN_ARRAY_BLOCK*>(m_assembler->m_generator->get_block("IO_ARRAY", 0));
    ASSERT_NE(io, nullptr);
    ASSERT_NE(top, nullptr);
    m_assembler->m_uppercase_data_name = "IO_CSR";
    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS address{};
    // With x = 1 and y = 0 the location is 1, so the second entry of the table counts.
    address.x = 1;
    // Without the master the ranges are 64 + 40 = 104 bits, which are whole bytes already. With it
    // 20 more bits follow, and 4 pad bits bring 124 to 128.
    const struct {
        const char* what;
        // The first two cases hold the same two values in opposite order, so reading the wrong
        // entry would swap their results.
        FBGEN_ARRAY_BLOCK::TABLE aux_master;  // by location; empty: the layout has no such parameter
        unsigned int col, pad;
    } cases[] = {
        {"no auxiliary master at the sector", {{1}, {0}}, 104, 0},
        {"an auxiliary master at the sector", {{0}, {1}}, 124, 4},
        {"no parameter", {}, 124, 4},
    };
    for (const auto& c : cases) {
        // An empty table stands for a layout without the parameter, in which case the last range
        // is kept.
        top->set_parameter("IOSSM_AUX_MASTER", c.aux_master);
        // Set to zero for each case, so that a value left by the one before cannot pass for a
        // result.
        unsigned int frames = 0, col = 0, pad = 0;
        m_assembler->get_fbgen_sector_size(io, top, address, 2, frames, col, pad);
        EXPECT_EQ(frames, 1u) << c.what;
        EXPECT_EQ(col, c.col) << c.what;
        EXPECT_EQ(pad, c.pad) << c.what;
    }
    // With no range at all there is none to leave out.
    auto* csr = dynamic_cast<FBGEN_PLAIN_BLOCK*>(io->get_generator()->get_block("IO_CSR", 0));
    ASSERT_NE(csr, nullptr);
    // Takes away the ranges; the master is then set as absent, so the code is asked to drop a last
    // range that does not exist.
    csr->set_parameter("CSR_OFFSETS", {});
    top->set_parameter("IOSSM_AUX_MASTER", {{1}, {0}});
    unsigned int frames = 0, col = 0, pad = 0;
    EXPECT_EQ(error_of([&] { m_assembler->get_fbgen_sector_size(io, top, address, 2, frames, col, pad); }),
              "iblock->get_parameter_length(\"CSR_OFFSETS\") > 0");
}

TEST_F(SectorData, KrmmOffsetsStayInsideTheSofBlockAndTheDieModel) {
    auto* aib = m_assembler->m_generator->get_block("AIB", 0, 0);
    auto* krmm = dynamic_cast<FBGEN_PLAIN_BLOCK*>(aib->get_generator()->get_block("HIP_KRMM", 0));
    ASSERT_NE(krmm, nullptr);
    m_assembler->m_uppercase_data_name = "HIP_KRMM";
    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS address{};
    unsigned int offset = 0, size = 0;
    // Catches address by reference, so the changes to address.x below take effect in the next
    // call.
    auto krmm_of = [&](uint32_t data_size) {
        return error_of([&] { m_assembler->get_krmm_data_offset_and_size(aib, address, data_size, offset, size); });
    };
    // Without a die model, or outside it, the tile has no type.
    const char* unknown_tile = "fbgen_type == 1 ||";
    EXPECT_THAT(krmm_of(64), HasSubstr(unknown_tile));
    TEST_DIE die;
    // Points at a variable of this test, so it has to be taken back before the test ends.
    m_assembler->m_die_info = &die;
    // One past the last column of the model: the tile must not be looked up there.
    address.x = 3;
    EXPECT_THAT(krmm_of(64), HasSubstr(unknown_tile));
    address.x = 0;
    // Gives the tile a type that is accepted, so the cases below get as far as the offsets.
    die.salto_die[0][0].fbgen_type = 3;
    // Start and end count words, and extra is added to both. {2, 5, 10} starts at (2 + 10) * 4 =
    // 48 and covers 4 words, 16 bytes. Its last byte is (5 + 10) * 4 + 3 = 63, which fits 64 bytes
    // of data but not 60. In the wrapping case 0x10 + 0x3FFFFFF0 is 0x40000000 words, or 2^32
    // bytes.
    const struct {
        uint32_t start, end, extra, data_size, offset, size;
        const char* text;
    } cases[] = {
        {2, 5, 10, 64, 48, 16, nullptr},
        {2, 5, 10, 60, 0, 0, "[End address 63 must be less than data size 60 (BYTE)"},
        {5, 2, 0, 64, 0, 0, "[End must be equal or great than start]"},
        // Word positions whose byte offset wraps to 0 in 32 bits.
        {0x10, 0x10, 0x3FFFFFF0, 64, 0, 0, "[Start address 4294967296 must be less than data size 64"},
        {0, 0x3FFFFFFF, 0, 64, 0, 0, "[End address 4294967295 must be less than data size 64"},
    };
    for (const auto& c : cases) {
        // Only the first of the three rows holds numbers, and the expected offset and size come
        // from it.
        krmm->set_parameter("SOF_OFFSETS", {{c.start, c.end, c.extra}, {0, 0, 0}, {0, 0, 0}});
        const std::string error = krmm_of(c.data_size);
        // A null text marks a case that succeeds. Offset and size are compared only then, as a
        // refused call promises nothing about them.
        if (c.text == nullptr) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(size, c.size);
        } else {
            EXPECT_THAT(error, HasSubstr(c.text)) << c.start;
        }
    }
    m_assembler->m_die_info = nullptr;
}

TEST_F(SectorData, SplitsIntoZeroPaddedPiecesAndFreesItsInput) {
    // Nothing at all, exactly two pieces, and one byte over, which needs a third piece that is
    // nearly all padding.
    for (const uint32_t size : {0u, 8192u, 8193u}) {
        // Even for size 0 there is a buffer of one byte, so that freeing the input is tested in
        // that case too.
        unsigned char* data = new unsigned char[size ? size : 1];
        for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
        // The split releases its input through the tracker, so the buffer has to be registered as
        // the assembler's own buffers are.
        RUROZE_SETTING_MGR::store_mem_ptr("h", true, data, __FILE__, __LINE__);
        std::vector<unsigned char*> pieces;
        m_assembler->split_data_into_4k(&data, size, pieces);
        // The pointer is passed by address and cleared, which keeps the caller from freeing the
        // buffer again.
        EXPECT_EQ(data, nullptr);
        // Rounded up: 8192 gives 2, while 8193 gives (8193 + 4095) / 4096 = 3, and 0 gives none.
        ASSERT_EQ(pieces.size(), (size + 4095) / 4096) << size;
        for (size_t p = 0; p < pieces.size(); ++p)
            for (uint32_t i = 0; i < 4096; ++i) {
                const uint64_t at = p * 4096 + i;
                // The position in the whole stream decides: below size the byte is the input's,
                // from there on it is zero. For 8193 bytes the third piece has one data byte and
                // 4095 zeros.
                ASSERT_EQ(pieces[p][i], at < size ? static_cast<unsigned char>(at * 7 + 1) : 0) << size << " " << at;
            }
        for (auto* piece : pieces) {
            // The pieces belong to the caller and are registered, so each is taken off the tracker
            // before it is deleted.
            RUROZE_SETTING_MGR::delete_mem_ptr(piece, true, __FILE__, __LINE__);
            delete[] piece;
        }
    }
}

// Where the pieces of a stream begin and how long each is, up to the largest size a stream can have.
// Nothing is allocated: only the positions are walked.
TEST(DataPieces, PositionsReachTheEndOfAnyStream) {
    // The last sizes sit at the 32-bit limit. 0xFFFFF001 needs 0x100000 pieces, the last starting
    // at 0xFFFFF000 with one byte; a 32-bit position advanced by 4096 from there would be 0 again.
    const struct {
        uint32_t size;
        uint32_t pieces, last_from, last_count;
    } cases[] = {
        {0, 0, 0, 0},
        {1, 1, 0, 1},
        {4096, 1, 0, 4096},
        {8193, 3, 8192, 1},
        {0xFFFFF000u, 0xFFFFFu, 0xFFFFE000u, 4096},
        {0xFFFFF001u, 0x100000u, 0xFFFFF000u, 1},
        {0xFFFFFFFFu, 0x100000u, 0xFFFFF000u, 0xFFF},
    };
    for (const auto& c : cases) {
        uint32_t pieces = 0, last_from = 0, last_count = 0;
        // 64 bits wide, so that the end of the last piece is counted without wrapping.
        uint64_t next = 0;
        // Throws instead of recording a failure, because only an exception gets out of a walk that
        // would not end by itself.
        ruroze_for_each_4k_piece(c.size, [&](uint32_t from, uint32_t count) {
            // A position that wraps would start the stream again and never end.
            if (pieces == c.pieces || from != next) throw std::runtime_error("piece out of order");
            ++pieces;
            last_from = from;
            last_count = count;
            next = uint64_t{from} + count;
        });
        EXPECT_EQ(pieces, c.pieces) << c.size;
        EXPECT_EQ(last_from, c.last_from) << c.size;
        EXPECT_EQ(last_count, c.last_count) << c.size;
        // The pieces join without a gap and end exactly at the size.
        EXPECT_EQ(next, c.size) << c.size;
    }
}

}  // namespace

namespace {

// The file helper takes bytes, so the text is copied into a byte list first.
void write_text(const std::string& path, const std::string& text) {
    ruroze_test::write_file(path, BYTES(text.begin(), text.end()));
}

TEST_F(SectorData, DataFileHeadCommentsGiveFrameSizesAndDelay) {
    ruroze_test::TempDir folder;
    const std::string file = folder.file("regscan.dat");
    // The text after the colon is kept as it stands, blank included: "Delay: 7" gives " 7". In the
    // second case the Delay line just after the data line is still read, but the Frame Size line
    // after that is not. A second Delay is refused.
    const struct {
        const char* text;
        const char* frame_size;
        const char* delay;
        const char* error;
    } cases[] = {
        {"// Delay: 7\n// Frame Size: 100,28\n00\n", " 100,28", " 7", nullptr},
        {"00\n// Delay: 7\n// Frame Size: 1\n", "", " 7", nullptr},
        {"// Delay:\n// Frame Size:2\n", "2", "", nullptr},
        {"// Delay: 1\n// Delay: 2\n", "", "", "(*delay).empty()"},
    };
    for (const auto& c : cases) {
        write_text(file, c.text);
        // Starts with a value that no case expects, so an empty result shows that the call itself
        // cleared the strings.
        std::string frame_size = "x", delay = "x";
        const std::string error =
            error_of([&] { m_assembler->get_frame_size_and_delay_comment(file, &frame_size, &delay); });
        // After an error the two strings are not compared, since the call stopped half way.
        if (c.error != nullptr) {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.text;
            continue;
        }
        EXPECT_EQ(error, "") << c.text;
        EXPECT_EQ(frame_size, c.frame_size) << c.text;
        EXPECT_EQ(delay, c.delay) << c.text;
    }
}

TEST_F(SectorData, RegscanFrameSizesMustAddUpToItsData) {
    // 128 words from a data file whose head says 100 and 28; the INFO's own text wins over the file's.
    ruroze_test::TempDir folder;
    auto* directory = new PGM_COMMON_XML_FBGEN_ASSEMBLER_DAT_DIRECTORY(PGM_COMMON_XML_ENUM_DAT_DIRECTORY);
    directory->write_attribute_string("path", folder.path().string());
    m_input_file.add_child(directory);
    std::string text = "// Frame Size: 100,28\n// Delay: 5\n";
    // One dword on each line, 128 in all, which is what 100 + 28 adds up to.
    for (int i = 0; i < 128; ++i) text += "0x01020304\n";
    write_text(folder.file("regscan_x0_y0.dat"), text);
    // Null means no frame_size on the INFO, so the file's 100,28 is used. 64 + 64 also makes 128
    // and is accepted, while 64 + 63 is 127 and one dword short.
    const struct {
        const char* info_frame_size;
        const char* error;
    } cases[] = {
        {nullptr, nullptr},
        {"64,64", nullptr},
        {"64,63", "user_data_bit_size == (total_size * 32)"},
    };
    for (const auto& c : cases) {
        // A new DATA for each case, because the reading writes the data size into the INFO and a
        // frame_size set once would remain.
        for (auto* e : m_children) delete e;
        m_children.clear();
        DATA* data = add_data(PGM_COMMON_XML_ENUM_REGSCAN, {{0, 0}}, "DAT");
        if (c.info_frame_size != nullptr) data->info[0]->write_attribute_string("frame_size", c.info_frame_size);
        auto child = m_children.begin();
        bool restart = false;
        // Stand-alone mode sends the messages to the sink, which the checks on the announced size
        // need.
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        RUROZE_SETTING_MGR::set_test_assertion(true);
        ruroze_test::MessageSink sink;
        const std::string error = error_of([&] { read_batch(child, restart); });
        // Both modes are switched off straight after the call, before a check can fail.
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        RUROZE_SETTING_MGR::set_test_assertion(false);
        if (c.error == nullptr) {
            EXPECT_EQ(error, "");
            // Counted in dwords, not in bytes.
            EXPECT_EQ(data->info[0]->attribute.data_size, 128u);
            // The file's words, every byte of them.
            std::vector<unsigned char> words;
            // The text 0x01020304 is a number, stored low byte first as 04 03 02 01.
            for (int i = 0; i < 128; ++i) words.insert(words.end(), {0x04, 0x03, 0x02, 0x01});
            // The branch reports a missing buffer without leaving the test, so that the records
            // and the history are still cleared at the end of the loop.
            if (!m_assembler->m_sub_block_data.empty()) {
                const uint8_t* whole = m_assembler->m_sub_block_data.back();
                EXPECT_EQ(std::vector<unsigned char>(whole, whole + words.size()), words);
            } else {
                ADD_FAILURE() << "no data kept";
            }
            // Data taken whole is announced two steps in and its size three.
            const unsigned int at = RUROZE_SETTING_MGR::get_info_offset();
            std::vector<ruroze_test::PrintedLine> said;
            // Keeps the two announcements of interest and cuts them at " for ", so that the
            // sector's full name need not be repeated here.
            for (const auto& line : sink.lines())
                if (line.text.rfind("Create REGSCAN data for ", 0) == 0 || line.text.rfind("Data size: ", 0) == 0)
                    said.push_back({line.type, line.level, line.text.substr(0, line.text.find(" for "))});
            EXPECT_THAT(
                said, ElementsAre(ruroze_test::PrintedLine{PGM_COMMON_MSG_TYPE_INFO, at + 2, "Create REGSCAN data"},
                                  ruroze_test::PrintedLine{PGM_COMMON_MSG_TYPE_INFO, at + 3, "Data size: 128 DWORD"}));
        } else {
            EXPECT_THAT(error, HasSubstr(c.error));
        }
        // Needed after the refused case, where read_batch stopped before its own clearing; after
        // the others it finds nothing left to do.
        ruroze_clear_block_records();
        m_assembler->m_database->reset_history_info();
    }
}

// Picks out the rules one by one: CRAM counts 1 and ERAM 2, a target form adds 8, and an advance
// form adds 16 for CRAM only. A semi form applies only when semi forms are allowed, a form for one
// kind skips the other, and BBUS has no 2D compression.
TEST_F(SectorData, TwoDCompressionAppliesByKindAndMode) {
    const struct {
        const char* kind;
        PGM_COMMON_XML_ENUM value;
        bool semi;
        bool applies;
        unsigned mode;
    } cases[] = {
        {"ERAM", PGM_COMMON_XML_ENUM_ADVANCE_ON, false, true, 2},
        {"ERAM", PGM_COMMON_XML_ENUM_TARGET_ON, false, true, 10},
        {"ERAM", PGM_COMMON_XML_ENUM_CRAM_ONLY_ON, false, false, 0},
        {"CRAM", PGM_COMMON_XML_ENUM_SEMI_ON, false, false, 0},
        {"CRAM", PGM_COMMON_XML_ENUM_SEMI_ON, true, true, 1},
        {"CRAM", PGM_COMMON_XML_ENUM_CRAM_ONLY_SEMI_ADVANCE_ON, true, true, 17},
        {"CRAM", PGM_COMMON_XML_ENUM_ERAM_ONLY_ON, true, false, 0},
        {"BBUS", PGM_COMMON_XML_ENUM_ON, true, false, 0},
    };
    for (const auto& c : cases) {
        // Zero beforehand, as the cases that do not apply expect it to stay so.
        unsigned mode = 0;
        EXPECT_EQ(m_assembler->final_2d_compression(true, c.kind, c.value, c.semi, &mode), c.applies) << c.kind;
        EXPECT_EQ(mode, c.mode) << c.kind << " " << c.value;
        // With the first argument false, 2D compression applies to no kind and no value.
        EXPECT_FALSE(m_assembler->final_2d_compression(false, c.kind, c.value, c.semi, &mode));
    }
    // The two columns on either side of the boundary: up to 31 on thread 0, from 32 on thread 1.
    EXPECT_EQ(m_assembler->get_sector_thread(31, RUROZE_DIRECTION_WEST), 0u);
    EXPECT_EQ(m_assembler->get_sector_thread(32, RUROZE_DIRECTION_EAST), 1u);
}

// Every value, for both kinds, with and without the semi forms: whether 2D compression applies, and
// its mode (0: it does not apply).
TEST_F(SectorData, EveryTwoDValueAppliesToItsKindsInItsMode) {
    const struct {
        PGM_COMMON_XML_ENUM value;
        // Such a value counts only when semi forms are allowed; with semi false, both kinds expect
        // 0.
        bool semi_only;
        // The mode for each kind: 1 or 2 for the kind itself, 8 more for target, and 16 more for
        // advance on CRAM. ADVANCE_ON therefore gives 17 for CRAM but plain 2 for ERAM.
        unsigned cram, eram;
    } cases[] = {
        {PGM_COMMON_XML_ENUM_OFF, false, 0, 0},
        {PGM_COMMON_XML_ENUM_ON, false, 1, 2},
        {PGM_COMMON_XML_ENUM_TARGET_ON, false, 9, 10},
        {PGM_COMMON_XML_ENUM_ADVANCE_ON, false, 17, 2},
        {PGM_COMMON_XML_ENUM_CRAM_ONLY_ON, false, 1, 0},
        {PGM_COMMON_XML_ENUM_CRAM_ONLY_TARGET_ON, false, 9, 0},
        {PGM_COMMON_XML_ENUM_CRAM_ONLY_ADVANCE_ON, false, 17, 0},
        {PGM_COMMON_XML_ENUM_ERAM_ONLY_ON, false, 0, 2},
        {PGM_COMMON_XML_ENUM_ERAM_ONLY_TARGET_ON, false, 0, 10},
        {PGM_COMMON_XML_ENUM_SEMI_ON, true, 1, 2},
        {PGM_COMMON_XML_ENUM_SEMI_TARGET_ON, true, 9, 10},
        {PGM_COMMON_XML_ENUM_SEMI_ADVANCE_ON, true, 17, 2},
        {PGM_COMMON_XML_ENUM_CRAM_ONLY_SEMI_ON, true, 1, 0},
        {PGM_COMMON_XML_ENUM_CRAM_ONLY_SEMI_TARGET_ON, true, 9, 0},
        {PGM_COMMON_XML_ENUM_CRAM_ONLY_SEMI_ADVANCE_ON, true, 17, 0},
        {PGM_COMMON_XML_ENUM_ERAM_ONLY_SEMI_ON, true, 0, 2},
        {PGM_COMMON_XML_ENUM_ERAM_ONLY_SEMI_TARGET_ON, true, 0, 10},
    };
    for (const auto& c : cases) {
        for (const bool semi : {false, true}) {
            for (const char* kind : {"CRAM", "ERAM"}) {
                // SEMI_TARGET_ON, for example, expects 0 without semi forms; with them 9 for CRAM
                // and 10 for ERAM.
                const unsigned expected = (c.semi_only && !semi) ? 0 : std::string(kind) == "CRAM" ? c.cram : c.eram;
                unsigned mode = 0;
                EXPECT_EQ(m_assembler->final_2d_compression(true, kind, c.value, semi, &mode), expected != 0)
                    << kind << " " << int(c.value) << " semi " << semi;
                // Zero and "does not apply" go together, so a mode left set by a refused value
                // would fail here.
                EXPECT_EQ(mode, expected) << kind << " " << int(c.value) << " semi " << semi;
            }
        }
    }
}

TEST_F(SectorData, DataSettingsFollowTheElementAndTheGeneratorsState) {
    // The generator parameters before and after a call. The defaults are the usual start, so a
    // case writes {} where nothing differs from it.
    struct STATE {
        bool compression = true;
        uint32_t two_d = 0, s4 = 1, pr_mode = FBGEN_KX_PR_NONE;
    };
    // Each row gives a start state, what the DATA asks for, and the state, texts and return value
    // expected. The fields at the end have defaults, so only rows about another kind, section or
    // SDM spell them out.
    const struct {
        const char* what;
        STATE before;
        std::vector<std::pair<const char*, const char*>> asked;  // the DATA's attributes
        // False stands for groups still pending: the change is then reported through the return
        // value and the new text, but not applied.
        bool can_change;
        bool changed;
        // The text describes what was asked, so it can differ from the state after the call.
        const char* new_setting;
        STATE after;
        // What the settings element holds afterwards; it follows a 2D value only when that value
        // was really applied.
        PGM_COMMON_XML_ENUM settings_two_d;
        const char* error;
        PGM_COMMON_XML_ENUM kind = PGM_COMMON_XML_ENUM_CRAM;
        const char* section = "CORE";
        PGM_COMMON_XML_ENUM sdm = PGM_COMMON_XML_ENUM_FULL;
    } cases[] = {
        {"nothing asked",
         {},
         {},
         true,
         false,
         "CRAM 2D Compression: 0, S4: 1, PR Mode: 0",
         {},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"S4 as the settings have it",
         {},
         {{"enable_s4", "ON"}},
         true,
         false,
         "CRAM 2D Compression: 0, S4: 1, PR Mode: 0",
         {},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"S4 applied",
         {},
         {{"enable_s4", "FULL"}},
         true,
         true,
         "CRAM 2D Compression: 0, S4: 2, PR Mode: 0",
         {true, 0, 2},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"S4 only reported while groups are pending",
         {},
         {{"enable_s4", "FRAGMENTED"}},
         false,
         true,
         "CRAM 2D Compression: 0, S4: 3, PR Mode: 0",
         {},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"2D applied",
         {},
         {{"two_d_compression", "TARGET_ON"}},
         true,
         true,
         "CRAM 2D Compression: 11, S4: 1, PR Mode: 0",
         {true, 11},
         PGM_COMMON_XML_ENUM_TARGET_ON,
         ""},
        {"2D only reported",
         {},
         {{"two_d_compression", "ON"}},
         false,
         true,
         "CRAM 2D Compression: 3, S4: 1, PR Mode: 0",
         {},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"2D ignored and forced off without compression",
         {false, 3},
         {{"two_d_compression", "TARGET_ON"}},
         false,
         false,
         "CRAM 2D Compression: 0, S4: 1, PR Mode: 0",
         {false, 0},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"a 2D code left on without compression is forced off, the text kept",
         {false, 3},
         {{"enable_s4", "FULL"}},
         true,
         true,
         "CRAM 2D Compression: 3, S4: 2, PR Mode: 0",
         {false, 0, 2},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"sparse PR mode",
         {},
         {{"pr_mode", "SPARSE"}},
         true,
         true,
         "CRAM 2D Compression: 0, S4: 1, PR Mode: 2",
         {true, 0, 1, FBGEN_KX_PR_SPARSE},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"check PR mode",
         {},
         {{"pr_mode", "CHECK"}},
         true,
         true,
         "CRAM 2D Compression: 0, S4: 1, PR Mode: 3",
         {true, 0, 1, 3},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"PR mode as it is",
         {true, 0, 1, FBGEN_KX_PR_SPARSE},
         {{"pr_mode", "SPARSE"}},
         true,
         false,
         "CRAM 2D Compression: 0, S4: 1, PR Mode: 2",
         {true, 0, 1, FBGEN_KX_PR_SPARSE},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"no PR mode returns to none",
         {true, 0, 1, 1},
         {},
         true,
         true,
         "CRAM 2D Compression: 0, S4: 1, PR Mode: 0",
         {},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"no PR mode, only reported",
         {true, 0, 1, 1},
         {},
         false,
         true,
         "CRAM 2D Compression: 0, S4: 1, PR Mode: 0",
         {true, 0, 1, 1},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"sparse PR data with 2D",
         {true, 1, 1, FBGEN_KX_PR_SPARSE},
         {{"pr_mode", "SPARSE"}},
         true,
         false,
         "",
         {true, 1, 1, FBGEN_KX_PR_SPARSE},
         PGM_COMMON_XML_ENUM_OFF,
         "(m_generator->get_mgr_param()->pr_mode == FBGEN_KX_PR_SPARSE && "
         "m_generator->get_mgr_param()->kx_2d_compression) == false",
         PGM_COMMON_XML_ENUM_CRAM,
         "PR"},
        {"sparse PR data with 2D outside a PR section",
         {true, 1, 1, FBGEN_KX_PR_SPARSE},
         {{"pr_mode", "SPARSE"}},
         true,
         false,
         "CRAM 2D Compression: 1, S4: 1, PR Mode: 2",
         {true, 1, 1, FBGEN_KX_PR_SPARSE},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
        {"sparse PR ERAM data with 2D",
         {true, 2, 1, FBGEN_KX_PR_SPARSE},
         {{"pr_mode", "SPARSE"}},
         true,
         false,
         "CRAM 2D Compression: 2, S4: 1, PR Mode: 2",
         {true, 2, 1, FBGEN_KX_PR_SPARSE},
         PGM_COMMON_XML_ENUM_OFF,
         "",
         PGM_COMMON_XML_ENUM_ERAM,
         "PR"},
        {"CRAM 2D without S4 on a lite SDM",
         {true, 1},
         {{"enable_s4", "OFF"}},
         true,
         true,
         "",
         {true, 1, 0},
         PGM_COMMON_XML_ENUM_OFF,
         "Illegal setting to turn ON 2d compression but turn OFF S4 redundancy",
         PGM_COMMON_XML_ENUM_CRAM,
         "CORE",
         PGM_COMMON_XML_ENUM_LITE},
        {"ERAM-only 2D without S4 on a lite SDM",
         {true, 2},
         {{"enable_s4", "OFF"}},
         true,
         true,
         "CRAM 2D Compression: 2, S4: 0, PR Mode: 0",
         {true, 2, 0},
         PGM_COMMON_XML_ENUM_OFF,
         "",
         PGM_COMMON_XML_ENUM_CRAM,
         "CORE",
         PGM_COMMON_XML_ENUM_LITE},
        {"CRAM 2D without S4 on a full SDM",
         {true, 1},
         {{"enable_s4", "OFF"}},
         true,
         true,
         "CRAM 2D Compression: 1, S4: 0, PR Mode: 0",
         {true, 1, 0},
         PGM_COMMON_XML_ENUM_OFF,
         ""},
    };
    FBGEN_MGR_PARAM* param = m_assembler->m_generator->get_mgr_param();
    for (const auto& c : cases) {
        // The generator is shared by the rows, so its parameters are written anew for each one.
        param->compression = c.before.compression;
        param->kx_2d_compression = c.before.two_d;
        param->s4_mode = c.before.s4;
        param->pr_mode = c.before.pr_mode;
        // An earlier row may have written its own S4 or 2D value here, so both go back to the
        // common start.
        m_settings.write_attribute_string("enable_s4", "ON");
        m_settings.write_attribute_string("two_d_compression", "OFF");
        m_tracker.bitstream_type_name = c.section;
        m_assembler->m_sdm_feature = c.sdm;
        // Without sectors, since only the attributes of the DATA are looked at.
        DATA* data = add_data(c.kind, {});
        for (const auto& [name, value] : c.asked) data->write_attribute_string(name, value);
        auto* settings = &m_settings;
        std::string old_setting, new_setting;
        bool changed = false;
        // The return value reaches changed only if nothing is thrown, and the error text is
        // compared in full; an empty one means success.
        EXPECT_EQ(error_of([&] {
                      changed = m_assembler->do_data_setting(data, settings, old_setting, new_setting, c.can_change);
                  }),
                  c.error)
            << c.what;
        // A refused row ends here, so the state and texts in its table entry are not compared.
        if (*c.error != '\0') continue;
        EXPECT_EQ(changed, c.changed) << c.what;
        EXPECT_EQ(old_setting, "CRAM 2D Compression: " + std::to_string(c.before.two_d) + ", S4: " +
                                   std::to_string(c.before.s4) + ", PR Mode: " + std::to_string(c.before.pr_mode))
            << c.what;
        // With FRAGMENTED asked while groups are pending, this text says S4: 3 although s4_mode
        // stays 1 in the check below.
        EXPECT_EQ(new_setting, c.new_setting) << c.what;
        EXPECT_EQ(param->kx_2d_compression, c.after.two_d) << c.what;
        EXPECT_EQ(param->s4_mode, c.after.s4) << c.what;
        EXPECT_EQ(param->pr_mode, c.after.pr_mode) << c.what;
        EXPECT_EQ(m_settings.attribute.two_d_compression, c.settings_two_d) << c.what;
    }
    m_tracker.bitstream_type_name = "CORE";
}

// The codes are sums: 1 for CRAM, 2 for ERAM, 8 for target and 16 for advance. TARGET_ON covers
// both kinds and gives 1 + 2 + 8 = 11, while CRAM_ONLY_ADVANCE_ON gives 1 + 16 = 17. A semi form
// has the code of its plain form.
TEST_F(SectorData, EveryTwoDValueGivesItsGeneratorCode) {
    const struct {
        const char* value;
        uint32_t code;
    } cases[] = {
        {"ON", 3},
        {"SEMI_ON", 3},
        {"TARGET_ON", 11},
        {"SEMI_TARGET_ON", 11},
        {"ADVANCE_ON", 19},
        {"SEMI_ADVANCE_ON", 19},
        {"CRAM_ONLY_ON", 1},
        {"CRAM_ONLY_SEMI_ON", 1},
        {"CRAM_ONLY_TARGET_ON", 9},
        {"CRAM_ONLY_SEMI_TARGET_ON", 9},
        {"CRAM_ONLY_ADVANCE_ON", 17},
        {"CRAM_ONLY_SEMI_ADVANCE_ON", 17},
        {"ERAM_ONLY_ON", 2},
        {"ERAM_ONLY_SEMI_ON", 2},
        {"ERAM_ONLY_TARGET_ON", 10},
        {"ERAM_ONLY_SEMI_TARGET_ON", 10},
    };
    FBGEN_MGR_PARAM* param = m_assembler->m_generator->get_mgr_param();
    // Needed, because without compression a 2D request is ignored and the code forced to 0.
    param->compression = true;
    for (const auto& c : cases) {
        // Back to 0 for each value, so that each one is a change and the call returns true.
        param->kx_2d_compression = 0;
        m_settings.write_attribute_string("two_d_compression", "OFF");
        DATA* data = add_data(PGM_COMMON_XML_ENUM_CRAM, {});
        data->write_attribute_string("two_d_compression", c.value);
        auto* settings = &m_settings;
        std::string old_setting, new_setting;
        EXPECT_TRUE(m_assembler->do_data_setting(data, settings, old_setting, new_setting, true)) << c.value;
        EXPECT_EQ(param->kx_2d_compression, c.code) << c.value;
    }
}

// Records the interleave flag that the data check gives the group.
class INTERLEAVE_GROUP : public ruroze_test::EMPTY_GROUP {
public:
    void set_interleave(bool on) override { m_interleave = on; }
    // Starts at -1, which neither true nor false gives, so a check that does not set the flag at
    // all is noticed.
    int m_interleave = -1;
};

TEST_F(SectorData, InterleaveIsForcedByKindAndCompressionAndTheBatchNotesItsKinds) {
    // BBUS is interleaved whatever is asked. CRAM is too when the code contains CRAM 2D, as 1 does
    // and 2 does not. ERAM is not on tolven, while on riverstone it follows the request. The other
    // kinds take the DATA's value, or that of the settings when the DATA has none.
    const struct {
        PGM_COMMON_XML_ENUM kind;
        const char* data_interleave;  // "" when the DATA leaves it to the settings
        const char* settings_interleave;
        const char* family;
        uint32_t two_d;
        bool interleave;
        // Only CRAM and ERAM leave a mark in the tracker; CRAM_HIPI, though close to CRAM, leaves
        // none.
        uint8_t data_flags;
    } cases[] = {
        {PGM_COMMON_XML_ENUM_BBUS, "false", "false", "tolven", 0, true, 0},
        {PGM_COMMON_XML_ENUM_BBUS, "", "true", "tolven", 0, true, 0},
        {PGM_COMMON_XML_ENUM_ERAM, "true", "true", "tolven", 0, false, RUROZE_TRACKER_HAS_ERAM},
        {PGM_COMMON_XML_ENUM_ERAM, "", "true", "riverstone", 0, true, RUROZE_TRACKER_HAS_ERAM},
        {PGM_COMMON_XML_ENUM_ERAM, "false", "true", "riverstone", 3, false, RUROZE_TRACKER_HAS_ERAM},
        {PGM_COMMON_XML_ENUM_CRAM, "false", "false", "tolven", 1, true, RUROZE_TRACKER_HAS_CRAM},
        {PGM_COMMON_XML_ENUM_CRAM, "false", "true", "tolven", 2, false, RUROZE_TRACKER_HAS_CRAM},
        {PGM_COMMON_XML_ENUM_CRAM, "", "true", "tolven", 0, true, RUROZE_TRACKER_HAS_CRAM},
        {PGM_COMMON_XML_ENUM_CRAM_HIPI, "false", "true", "tolven", 1, false, 0},
        {PGM_COMMON_XML_ENUM_IO_CSR, "", "false", "tolven", 0, false, 0},
        {PGM_COMMON_XML_ENUM_IO_CSR, "true", "false", "tolven", 0, true, 0},
    };
    const std::string family = m_argument.family_pcf;
    for (const auto& c : cases) {
        // The rule for ERAM depends on the family named in the argument, so the name is changed
        // here while device and generator stay the same.
        m_argument.family_pcf = c.family;
        m_assembler->m_generator->get_mgr_param()->kx_2d_compression = c.two_d;
        m_settings.write_attribute_string("interleave", c.settings_interleave);
        DATA* data = add_data(c.kind, {});
        if (*c.data_interleave != '\0') data->write_attribute_string("interleave", c.data_interleave);
        // Cleared for each row, so that the flags compared are those of this DATA alone.
        m_tracker.data_flags = 0;
        INTERLEAVE_GROUP group;
        FBGEN_IMBLOCK_GROUP* g = &group;
        auto* settings = &m_settings;
        m_assembler->do_data_checking(g, data, settings);
        const std::string what = std::string(PGM_COMMON_XML_ENUM_STRING[c.kind]) + " " + c.family + " " +
                                 c.data_interleave + "/" + c.settings_interleave + " 2D " + std::to_string(c.two_d);
        EXPECT_EQ(group.m_interleave, c.interleave ? 1 : 0) << what;
        EXPECT_EQ(m_tracker.data_flags, c.data_flags) << what;
    }
    m_argument.family_pcf = family;
}

// On riverstone the mode follows cnoc4, and an unset value leaves it as it is. On tolven a TEST
// section has it on unless cnoc4 is false; in any other section asking for it is refused, and so
// is a mode that is still on.
TEST_F(SectorData, CnocTestModeFollowsTheFamilyAndTheSection) {
    const struct {
        uint32_t family;
        const char* section;
        uint32_t mode;
        unsigned char cnoc4;
        // As with the other settings, false means that groups are pending: the change is reported,
        // but the mode keeps its value.
        bool can_change;
        bool changes;
        uint32_t mode_after;
        const char* error;
    } cases[] = {
        {FBGEN_KX_FAMILY_RIVERSTONE, "CORE", 0, PGM_XML_BOOL_TRUE, true, true, 1, ""},
        {FBGEN_KX_FAMILY_RIVERSTONE, "CORE", 0, PGM_XML_BOOL_TRUE, false, true, 0, ""},
        {FBGEN_KX_FAMILY_RIVERSTONE, "CORE", 1, PGM_XML_BOOL_TRISTATE, true, false, 1, ""},
        {FBGEN_KX_FAMILY_RIVERSTONE, "CORE", 1, PGM_XML_BOOL_FALSE, true, true, 0, ""},
        {FBGEN_KX_FAMILY_RIVERSTONE, "CORE", 1, PGM_XML_BOOL_TRUE, true, false, 1, ""},
        {FBGEN_KX_FAMILY_TOLVEN, "TEST", 0, PGM_XML_BOOL_TRISTATE, true, true, 1, ""},
        {FBGEN_KX_FAMILY_TOLVEN, "TEST", 0, PGM_XML_BOOL_TRUE, true, true, 1, ""},
        {FBGEN_KX_FAMILY_TOLVEN, "TEST", 1, PGM_XML_BOOL_FALSE, true, true, 0, ""},
        {FBGEN_KX_FAMILY_TOLVEN, "TEST", 1, PGM_XML_BOOL_TRUE, true, false, 1, ""},
        {FBGEN_KX_FAMILY_TOLVEN, "CORE", 0, PGM_XML_BOOL_FALSE, true, false, 0, ""},
        {FBGEN_KX_FAMILY_TOLVEN, "CORE", 0, PGM_XML_BOOL_TRISTATE, true, false, 0, ""},
        {FBGEN_KX_FAMILY_TOLVEN, "CORE", 0, PGM_XML_BOOL_TRUE, true, false, 0,
         "cnoc4 == PGM_XML_BOOL_TRISTATE || cnoc4 == PGM_XML_BOOL_FALSE"},
        {FBGEN_KX_FAMILY_TOLVEN, "CORE", 1, PGM_XML_BOOL_FALSE, true, false, 1,
         "!m_generator->get_mgr_param()->kx_cnoc_test_mode"},
    };
    FBGEN_MGR_PARAM* param = m_assembler->m_generator->get_mgr_param();
    const uint32_t family = param->fbgen_family;
    for (const auto& c : cases) {
        param->fbgen_family = c.family;
        param->kx_cnoc_test_mode = c.mode;
        m_tracker.bitstream_type_name = c.section;
        bool changes = false;
        const std::string what = std::string(c.family == FBGEN_KX_FAMILY_TOLVEN ? "tolven " : "riverstone ") +
                                 c.section + " mode " + std::to_string(c.mode) + " cnoc4 " + std::to_string(c.cnoc4) +
                                 (c.can_change ? "" : " pending");
        // When the call throws, changes keeps its false, which is why the refused rows expect
        // false.
        EXPECT_EQ(error_of([&] { changes = m_assembler->do_cnoc4_checking(c.cnoc4, c.can_change); }), c.error) << what;
        EXPECT_EQ(changes, c.changes) << what;
        EXPECT_EQ(param->kx_cnoc_test_mode, c.mode_after) << what;
    }
    param->fbgen_family = family;
    param->kx_cnoc_test_mode = 0;
    m_tracker.bitstream_type_name = "CORE";
}

// A range is passed on in frames, both ends included. It is dropped when the end reaches the frame
// count, when the end comes before the start, when either bound is missing, when the sector has a
// single frame, or when the kind is neither ERAM nor a CRAM kind.
TEST_F(SectorData, AFrameRangeReachesTheGeneratorOnlyWhenItIsAProperPartOfTheSector) {
    // All bits set marks a bound that is not given, on the INFO as well as in the generator's
    // parameters.
    constexpr uint32_t NONE = 0xFFFFFFFF;
    const struct {
        // CRAM_HIPI shares the CRAM fields, and a range given for one kind must leave the other
        // kind's fields untouched.
        const char* kind;
        uint32_t start, end, frame_count;
        uint32_t cram_first, cram_last, eram_first, eram_last;
    } cases[] = {
        {"ERAM", 0, 3, 4, NONE, NONE, 0, 3},          {"ERAM", 0, 4, 4, NONE, NONE, NONE, NONE},
        {"CRAM", 1, 2, 4, 1, 2, NONE, NONE},          {"CRAM_HIPI", 2, 2, 3, 2, 2, NONE, NONE},
        {"CRAM", 2, 1, 4, NONE, NONE, NONE, NONE},    {"CRAM", 0, 0, 1, NONE, NONE, NONE, NONE},
        {"CRAM", NONE, 2, 4, NONE, NONE, NONE, NONE}, {"CRAM", 0, NONE, 4, NONE, NONE, NONE, NONE},
        {"BBUS", 0, 1, 4, NONE, NONE, NONE, NONE},
    };
    FBGEN_IMBLOCK* sector = m_assembler->m_generator->get_block("SECTOR", 0, 0);
    // The range belongs to the sector's own generator, not to the one that holds the sectors.
    FBGEN_MGR_PARAM* param = sector->get_generator()->get_mgr_param();
    for (const auto& c : cases) {
        // Written back to "not given" for each row, so that a range from an earlier row cannot be
        // taken for this one's.
        param->cram_first_frame = param->cram_last_frame = NONE;
        param->eram_first_frame = param->eram_last_frame = NONE;
        m_assembler->m_uppercase_data_name = c.kind;
        INFO element(PGM_COMMON_XML_ENUM_INFO);
        element.attribute.gen_start_frame = c.start;
        element.attribute.gen_end_frame = c.end;
        INFO* info = &element;
        m_assembler->assign_start_end_frame(info, sector, c.frame_count);
        const std::string what = std::string(c.kind) + " " + std::to_string(int(c.start)) + ".." +
                                 std::to_string(int(c.end)) + " of " + std::to_string(c.frame_count);
        EXPECT_EQ(param->cram_first_frame, c.cram_first) << what;
        EXPECT_EQ(param->cram_last_frame, c.cram_last) << what;
        EXPECT_EQ(param->eram_first_frame, c.eram_first) << what;
        EXPECT_EQ(param->eram_last_frame, c.eram_last) << what;
    }
    param->eram_first_frame = param->eram_last_frame = NONE;

    INFO element(PGM_COMMON_XML_ENUM_INFO);
    element.attribute.gen_start_frame = 0;
    element.attribute.gen_end_frame = 1;
    INFO* info = &element;
    INFO* no_info = nullptr;
    FBGEN_IMBLOCK* no_block = nullptr;
    // A missing block and a missing INFO are refused by the same condition, so both calls give the
    // same text.
    EXPECT_EQ(error_of([&] { m_assembler->assign_start_end_frame(info, no_block, 4); }),
              "info != NULL && block != NULL");
    EXPECT_EQ(error_of([&] { m_assembler->assign_start_end_frame(no_info, sector, 4); }),
              "info != NULL && block != NULL");
}

// Checks two small mappings: from the name of a data kind to the generator's type number, and from
// a sector's column and direction to its thread.
TEST_F(SectorData, DataKindsHaveTheirGeneratorTypeAndSectorsTheirThread) {
    const struct {
        const char* name;
        uint32_t type;
    } types[] = {{"CRAM", 0},      {"CRAM_HIPI", 0}, {"ERAM", 1},      {"IO_CSR", 3},   {"AIB_CSR", 3},
                 {"SALTO_CSR", 3}, {"UIB_CSR", 3},   {"UIB_BBUS", 3},  {"DIB_BBUS", 3}, {"BBUS", 4},
                 {"REGSCAN", 7},   {"HIP_KRMM", 8},  {"EHIP_KRMM", 8}, {"KRMM2", 8},    {"AIBAUX_REFCLK", 8}};
    for (const auto& t : types) EXPECT_EQ(convert_data_name_to_type(t.name), t.type) << t.name;
    // A name outside the table is an error and gets no default type. ESRAM is one, as eSRAM data
    // becomes an action instead.
    EXPECT_EQ(error_of([] { convert_data_name_to_type("ESRAM"); }), "Unsupported convert_data_name_to_type()");

    // Tolven columns 0 to 31 run west to east (thread 0), from 32 on the other way (thread 1); in CNOC
    // test mode a test sector keeps its own side.
    const struct {
        uint32_t test_mode;
        uint32_t column;
        RUROZE_DIRECTION direction;
        uint32_t thread;
    } threads[] = {
        {0, 0, RUROZE_DIRECTION_WEST, 0},       {0, 31, RUROZE_DIRECTION_TEST_EAST, 0},
        {0, 32, RUROZE_DIRECTION_TEST_WEST, 1}, {0, 40, RUROZE_DIRECTION_EAST, 1},
        {1, 40, RUROZE_DIRECTION_TEST_WEST, 0}, {1, 0, RUROZE_DIRECTION_TEST_EAST, 1},
        {1, 0, RUROZE_DIRECTION_EAST, 0},       {1, 33, RUROZE_DIRECTION_WEST, 1},
    };
    FBGEN_MGR_PARAM* param = m_assembler->m_generator->get_mgr_param();
    for (const auto& t : threads) {
        param->kx_cnoc_test_mode = t.test_mode;
        EXPECT_EQ(m_assembler->get_sector_thread(t.column, t.direction), t.thread)
            << "column " << t.column << " direction " << t.direction << " test mode " << t.test_mode;
    }
    param->kx_cnoc_test_mode = 0;
}

}  // namespace

namespace {

// The same fixture on a device of the other family; SetUp picks both names up through the virtual
// functions.
class RiverstoneSectorData : public SectorData {
protected:
    std::string device() const override { return "rq6"; }
    std::string family() const override { return "riverstone"; }
};

// An eSRAM DATA yields no group: the reading computes its bytes, replaces the element in the list
// with a configuration action, and writes a golden file when a folder is set.
TEST_F(RiverstoneSectorData, EsramDataBecomesAnActionInItsPlace) {
    ruroze_test::TempDir golden;
    m_settings.write_attribute_string("dump_golden", golden.path().string());
    add(PGM_COMMON_XML_ENUM_COMMENT_ACTION);
    DATA* esram = add_data(PGM_COMMON_XML_ENUM_ESRAM_BBUS, {{1, 0}}, "FIX", 0x11111111, 0x01010101);
    auto child = m_children.begin();
    bool restart = false;
    // A name that no sector has, so the check below can tell whether the reading set the type
    // itself.
    m_assembler->m_sector_type_name = "left from before";
    std::vector<ruroze_test::PrintedLine> lines;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    {
        ruroze_test::MessageSink sink;
        // Zero groups, as the only DATA in the list has become an action.
        EXPECT_EQ(read_batch(child, restart), 0u);
        lines = sink.lines();
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_EQ(child, m_children.end());
    // The data is named by the addressed sector's own type, and its golden folder is announced.
    const std::string type = m_assembler->m_database->get_sector_info(m_assembler->m_cnt_name, 1, 0)->type_name;
    ASSERT_NE(type, "left from before");
    EXPECT_EQ(m_assembler->m_sector_type_name, type);
    const unsigned int at = RUROZE_SETTING_MGR::get_info_offset();
    // The registers form one row of 64 + 40 + 24 = 128 bits, so no padding is needed. Other lines
    // may be printed as well, hence the superset.
    EXPECT_THAT(
        lines,
        ::testing::IsSupersetOf(std::vector<ruroze_test::PrintedLine>{
            {0, at + 1, "Create ESRAM_BBUS data for kx_esram_bbus_" + type + ", x=1, y=0, row=1, col=128, pad=0"},
            {0, at + 2,
             "Create folder " + golden.path().string() + "/ESRAM_ARRAYX1Y0/ if not exists for dumping eSRAM golden"}}));
    (void)esram;  // destroyed in favour of the action
    // Index 1 is where the DATA stood, after the comment action; the cast shows that another kind
    // of element is there now.
    auto* action = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_TNM_ESRAM_ACTION*>(m_children[1]);
    ASSERT_NE(action, nullptr);
    // The family's eSRAM registers: 64, 40 and 24 bits.
    EXPECT_EQ(action->attribute.bitsize, 128u);
    EXPECT_EQ(action->attribute.cnoc_x, 32u);
    EXPECT_EQ(action->attribute.cnoc_y, 16u);
    // 128 bits are 16 bytes, or four dwords: 0x11111111 and three steps of 0x01010101.
    const BYTES words = {0x11, 0x11, 0x11, 0x11, 0x12, 0x12, 0x12, 0x12,
                         0x13, 0x13, 0x13, 0x13, 0x14, 0x14, 0x14, 0x14};
    EXPECT_EQ(action->attribute.data.data, words);
    // The encoder takes it as it stands.
    ruroze_test::BLOCKS blocks;
    RUROZE_COMMON_ACTION::create_config_tnm_esram_action(action, blocks.list);
    EXPECT_FALSE(blocks.list.empty());
    const auto dump = ruroze_test::read_file(golden.file("ESRAM_ARRAYX1Y0/ESRAM_BBUS.img"));
    // One character for each of the 128 bits and one more after them.
    ASSERT_EQ(dump.size(), 129u);
    // The first byte, 0x11, written lowest bit first; highest bit first would read 00010001.
    EXPECT_EQ(std::string(dump.begin(), dump.begin() + 8), "10001000");

    // One eSRAM sector per DATA.
    add_data(PGM_COMMON_XML_ENUM_ESRAM_BBUS, {{0, 0}, {1, 0}});
    // The iterator skips the two elements already read, as adding to the list may have moved it.
    child = m_children.begin() + 2;
    // Two sectors in one DATA cannot become a single action, so the reading refuses them.
    EXPECT_THAT(error_of([&] { read_batch(child, restart); }), HasSubstr("data->info.size() == 1"));
}

}  // namespace

namespace {

TEST_F(SectorData, SubBlocksCountEramBlocksQueueByThreadCountAndTakeSecondLabelsOnlyForCram) {
    // create_sub_block is called directly here, so the names and the current sector that the group
    // hook normally prepares are set by hand.
    m_assembler->m_database->get_cnt_sector_info("SECTOR");
    m_assembler->m_cnt_name = "SECTOR";
    m_assembler->m_sector_type_name = "jl";
    auto* top = m_assembler->m_generator->get_block("SECTOR_ARRAY", 0);
    auto* sector = m_assembler->m_generator->get_block("SECTOR", 2, 3);
    auto* eram = dynamic_cast<FBGEN_PLAIN_BLOCK*>(sector->get_generator()->get_block("ERAM", 0));
    ASSERT_NE(eram, nullptr);
    // A local element serves here, since it is not part of a DATA and only its attributes are
    // passed on.
    INFO info(PGM_COMMON_XML_ENUM_INFO);
    info.write_attribute_value("x", 2);
    info.write_attribute_value("y", 3);
    info.write_attribute_string("data_pattern", "FIX");
    // Whole blocks of 20480 bits.
    const struct { uint32_t rows, cols, frames; } sizes[] = {{2, 40960, 4}, {512, 40, 1}};
    m_assembler->m_uppercase_data_name = "ERAM";
    // Frames are counted in blocks of 20480 bits: 2 * 40960 = 81920 bits make 4, and 512 * 40 =
    // 20480 make 1.
    for (const auto& c : sizes) {
        eram->set_parameter("ERAM_ROW_COUNT", {{c.rows}});
        eram->set_parameter("ERAM_COL_COUNT", {{c.cols}});
        unsigned int frames = 0;
        m_assembler->create_sub_block(top, &m_settings, info.attribute, "", "", frames, false, true);
        EXPECT_EQ(frames, c.frames) << c.rows;
    }
    // One thread so far, so neither of the two sub-blocks was queued.
    EXPECT_EQ(m_assembler->m_fbgen_thread_mgr.pending(), 0u);
    // The same call with a second label is refused for ERAM before any data is made.
    EXPECT_THAT(error_of([&] {
                    unsigned int frames = 0;
                    m_assembler->create_sub_block(top, &m_settings, info.attribute, "", "second", frames, false, true);
                }),
                HasSubstr("data_second_sof_label.empty() || m_uppercase_data_name == \"CRAM\""));

    // FIX data never has a second image; with two threads the data block is queued.
    m_argument.thread_count = 2;
    m_assembler->m_uppercase_data_name = "CRAM";
    // Remembered first, because the ERAM calls above may already have left buffers in the list.
    const size_t buffers = m_assembler->m_sub_block_data.size();
    unsigned int frames = 0;
    m_assembler->create_sub_block(top, &m_settings, info.attribute, "", "second", frames, false, true);
    // Just one buffer more: the second label is accepted for CRAM, but the fixed pattern gives a
    // single image.
    EXPECT_EQ(m_assembler->m_sub_block_data.size(), buffers + 1);
    EXPECT_EQ(m_assembler->m_fbgen_thread_mgr.pending(), 1u);
    // The queued block is run before the records are cleared, since clearing them takes the data
    // away from their blocks. TearDown also expects no record to be left.
    m_assembler->m_fbgen_thread_mgr.execute(2);
    ruroze_clear_block_records();
}

}  // namespace
