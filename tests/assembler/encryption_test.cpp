/*
 * Tests how the kx5 assembler encrypts a bitstream, in two stages. While a section is built, its
 * data streams are noted in a list and, if a comment block is open, also written into that block,
 * from which the encryption later reads them back. Finished sections are then handed over with an
 * XML description and perhaps an opened design, which together decide whether and how they are
 * encrypted. The fixtures share one base that tracks memory, so their objects have to go before
 * the leak check in TearDown. Refused calls are also tested for leaving their inputs as they were.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/zip/pgm_common_zip.h"
#include "pgm/h/ruroze_data_info_format.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/section_output.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "security/encryption_fixture.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::BLOCK;
using ruroze_test::BYTES;
using ruroze_test::error_of;
using ruroze_test::reference_crc;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uint32_t COMMENT_ACTION = 15;
// Byte offsets into a main descriptor, read from the start of a main section's first block once
// the section is encrypted.
constexpr uint32_t KEY_SELECT_WORD = 0xFF0;
constexpr uint32_t UPDATE_RATIO_WORD = 0x114;
constexpr uint32_t CNOC_SCRAMBLING_WORD = 0x11C;
// Top bit of the key select word, expected in each encrypted case here. The low bits hold the
// selection: the settings' value as it is, or the design's value plus one. A design value of 2
// gives 0x80000003, and a settings value of 0 gives 0x80000000 alone.
constexpr uint32_t DIRECT_KEY = 0x80000000;

// A kx5 assembler with memory tracking on; whatever is left registered after it is gone is a leak.
class AssemblerTest : public SampleProgrammer {
protected:
    // Tracking goes on before the assembler is made, so that whatever its constructor registers is
    // counted too. The assembler is given the address of m_argument, which therefore has to
    // outlive it.
    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        m_argument.device_pcf = "kx5";
        m_argument.family_pcf = "tolven";
        m_argument.thread_count = 1;
        m_assembler = std::make_unique<RUROZE_TOLVEN>(&m_argument, false, false);
    }
    // release() is virtual and runs before the leak check, so a derived fixture's own objects are
    // gone by then. Tracking stays on until the check has read the registered blocks.
    void TearDown() override {
        release();
        EXPECT_THAT(ruroze_test::leaked_blocks(), ::testing::ElementsAre());
        RUROZE_SETTING_MGR::set_memory_track(false);
        SampleProgrammer::TearDown();
    }
    // An override calls this one as well, and frees its own objects before or after that call,
    // depending on which of them the assembler still points to.
    virtual void release() { m_assembler.reset(); }

    RUROZE_TOLVEN_ARG m_argument;
    std::unique_ptr<RUROZE_TOLVEN> m_assembler;
};

// ---- Data-info comment blocks ----

class EncryptionComment : public AssemblerTest {
protected:
    // The base runs first because m_assembler is used here. The section starts with two descriptor
    // blocks, so the first comment block is expected at index 2. The assembler keeps a pointer to
    // m_blocks and adds to this very list. The data-info list begins with a section start of size
    // 0, which is why its counts are one above the number of streams.
    void SetUp() override {
        AssemblerTest::SetUp();
        m_blocks.push_back(ruroze_test::patterned_block(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, 1));
        m_blocks.push_back(ruroze_test::patterned_block(RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, 2));
        m_assembler->m_section_bitstream = &m_blocks;
        m_assembler->m_encryption_data_info.push_back({RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK, 0});
    }
    // The blocks have to be freed before the leak check in TearDown. m_blocks itself is a member,
    // so the pointer that the assembler holds stays valid until the assembler is gone.
    void release() override {
        RUROZE_BLOCK_LIST_GUARD(m_blocks).free_all();
        AssemblerTest::release();
    }
    RUROZE_BLOCK_LIST m_blocks;
};

// The streams must keep the order in which they are reported. The middle one has the size
// 0xFFFFFF, the largest that fits into the 24 bits above the type code.
TEST_F(EncryptionComment, BlockFollowsTheDescriptorsWithItsStreams) {
    m_assembler->create_encryption_comment_block();
    m_assembler->update_encryption_comment_block(RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK, 5000);
    m_assembler->update_encryption_comment_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 0xFFFFFF);
    m_assembler->update_encryption_comment_block(RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK, 4096);

    ASSERT_EQ(m_blocks.size(), 3u);
    const RUROZE_BITSTREAM_BLOCK& block = m_blocks[2];
    EXPECT_EQ(block.type, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    EXPECT_EQ(block.size, BLOCK);
    EXPECT_EQ(block.name, "");
    EXPECT_FALSE(block.pause_point);
    EXPECT_EQ(block.data, m_assembler->m_encryption_data_info_pointer);

    // The layout written out by hand: action code and size, the 64-character marker, the block's
    // number, one word a stream, and a CRC that is stored as computed.
    BYTES want(BLOCK, 0);
    put_dword(want.data(), COMMENT_ACTION);
    put_dword(want.data() + 4, 4096);
    const std::string marker = data_info_block::MARKER;
    ASSERT_EQ(marker.size(), 64u);
    std::copy(marker.begin(), marker.end(), want.begin() + 8);
    put_dword(want.data() + 72, 0);
    // A stream's word holds the size above an 8-bit type code: 5000 is 0x1388, so with code 4 the
    // word is 0x138804. The u suffix on the next line is needed because 0xFFFFFF << 8 does not fit
    // a signed int.
    put_dword(want.data() + 76, 4 | 5000 << 8);
    put_dword(want.data() + 80, 1 | 0xFFFFFFu << 8);
    put_dword(want.data() + 84, 5 | 4096 << 8);
    // Computed last, since the CRC covers the 4092 bytes before it. The comparison therefore also
    // shows that the block's own CRC takes in the last entry.
    put_dword(want.data() + 4092, reference_crc(want.data(), 4092));
    EXPECT_EQ(BYTES(block.data, block.data + BLOCK), want);
    // A header of 76 bytes and three words of 4 bytes put the next entry at 88.
    EXPECT_EQ(m_assembler->m_encryption_data_info_index, 88u);

    const std::vector<RUROZE_ENCRYPTION_DATA_INFO>& info = m_assembler->m_encryption_data_info;
    // Entry 0 is the section start from SetUp, so the three streams are entries 1 to 3. The block
    // has no word for the section start, and reading it back gives three entries.
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(info[1].type, RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK);
    EXPECT_EQ(info[1].size, 5000u);
    EXPECT_EQ(info[3].type, RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK);

    // The encryption reads back what was written.
    std::vector<RUROZE_ENCRYPTION_DATA_INFO> read;
    RUROZE_BITSTREAM_ENCRYPTION::retrieve_encryption_data_info(m_blocks, read);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1].type, RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK);
    EXPECT_EQ(read[1].size, 0xFFFFFFu);

    // The dump knows the block by the same marker and shows no comment text for it.
    std::string* names = RUROZE_COMMON::get_action_debug_bitstream(block.data, 8, nullptr, nullptr, false);
    // Copied before the array is freed. It has one name for each byte of the block.
    const std::vector<std::string> named(names, names + BLOCK);
    RUROZE_COMMON::free_comment_array(names);
    EXPECT_EQ(named[0], "COMMENT_ACTION");
    for (const std::string& name : named) EXPECT_THAT(name, Not(HasSubstr("encryption data info"))) << name;
}

// PER_BLOCK updates fill the first block exactly, and the last of them already opens the second,
// before there is an entry for it. The new block is inserted directly behind the full one, so a
// data block emitted in between moves back by one.
TEST_F(EncryptionComment, FullBlockIsFollowedByTheNextDirectlyBehindIt) {
    m_assembler->create_encryption_comment_block();
    // Data blocks that the section emits meanwhile stay behind every comment block.
    m_blocks.push_back(ruroze_test::patterned_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 3));
    const unsigned char* data_block = m_blocks.back().data;
    // The words that fit between the header's end at 76 and the CRC at 4092: 4016 / 4 = 1004. The
    // last of them starts at 76 + 1003 * 4 = 4088.
    constexpr uint32_t PER_BLOCK = (4092 - 76) / 4;
    for (uint32_t i = 0; i < PER_BLOCK; ++i)
        m_assembler->update_encryption_comment_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, i + 1);
    ASSERT_EQ(m_blocks.size(), 5u);
    const unsigned char* first = m_blocks[2].data;
    const unsigned char* second = m_blocks[3].data;
    EXPECT_EQ(m_blocks[4].data, data_block);
    EXPECT_EQ(get_dword(first + 4088), 1 | PER_BLOCK << 8);
    EXPECT_EQ(get_dword(first + 4092), reference_crc(first, 4092));
    EXPECT_EQ(get_dword(second + 72), 1u);
    EXPECT_EQ(get_dword(second + 76), 0u);
    EXPECT_EQ(m_assembler->m_encryption_data_info_pointer, second);
    EXPECT_EQ(m_assembler->m_encryption_data_info_index, 76u);

    m_assembler->update_encryption_comment_block(RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK, 7);
    EXPECT_EQ(get_dword(second + 76), 2 | 7 << 8);
    EXPECT_EQ(get_dword(second + 4092), reference_crc(second, 4092));
    // 1004 streams in the first block, one in the second and the section start from SetUp make
    // 1006. The read below has no section start and gives 1005.
    EXPECT_EQ(m_assembler->m_encryption_data_info.size(), PER_BLOCK + 2);

    std::vector<RUROZE_ENCRYPTION_DATA_INFO> read;
    RUROZE_BITSTREAM_ENCRYPTION::retrieve_encryption_data_info(m_blocks, read);
    EXPECT_EQ(read.size(), PER_BLOCK + 1);

    // The third goes behind the second, so that the streams read back in the order they were listed.
    for (uint32_t i = 1; i < PER_BLOCK; ++i)
        m_assembler->update_encryption_comment_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, i + 1);
    // The second block held one entry already, so the 1003 updates of the loop filled it and
    // opened the third, where this stream is the first entry.
    m_assembler->update_encryption_comment_block(RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK, 9);
    ASSERT_EQ(m_blocks.size(), 6u);
    EXPECT_EQ(m_blocks[3].data, second);
    EXPECT_EQ(get_dword(m_blocks[4].data + 72), 2u);
    EXPECT_EQ(m_blocks[5].data, data_block);
    read.clear();
    RUROZE_BITSTREAM_ENCRYPTION::retrieve_encryption_data_info(m_blocks, read);
    ASSERT_EQ(read.size(), 2 * PER_BLOCK + 1);
    // Index 1004 is the first entry of the second block, the stream of size 7. Behind it comes the
    // loop's first stream, with i = 1 and so size 2.
    EXPECT_EQ(read[PER_BLOCK].size, 7u);
    EXPECT_EQ(read[PER_BLOCK + 1].size, 2u);
    EXPECT_EQ(read.back().size, 9u);
}

// With no block open, an update just extends the data-info list, and the 24-bit limit does not
// apply: 0x1000000 is taken here but refused below once a block is open. The check on the kind of
// stream and on an empty one applies without a block too.
TEST_F(EncryptionComment, StreamsAreListedWithoutABlockAndBadOnesRefused) {
    m_assembler->update_encryption_comment_block(RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK, 0x1000000);
    EXPECT_EQ(m_blocks.size(), 2u);
    ASSERT_EQ(m_assembler->m_encryption_data_info.size(), 2u);
    EXPECT_EQ(m_assembler->m_encryption_data_info[1].size, 0x1000000u);

    const std::string entry_text = "(type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK && size == 0)";
    const struct {
        const char* what;
        bool open_block;
        RUROZE_BISTREAM_BLOCK_TYPE type;
        uint32_t size;
        std::string text;
    } cases[] = {
        {"empty stream", false, RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 0, entry_text},
        {"not a stream", false, RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 16, entry_text},
        {"sized section start", false, RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK, 16, entry_text},
        {"too long for its word", true, RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK, 0x1000000, "size <= 0xFFFFFF"},
        {"a second first block", true, RUROZE_INVALID_BITSTREAM_BLOCK, 0, "m_encryption_data_info_pointer == NULL"},
    };
    for (const auto& c : cases) {
        // The rows that need an open block share the one opened here, because create refuses to
        // run while a block is open. They stand last, so the rows before them run without one.
        if (c.open_block && m_assembler->m_encryption_data_info_pointer == nullptr)
            m_assembler->create_encryption_comment_block();
        // RUROZE_INVALID_BITSTREAM_BLOCK marks the row that calls create a second time; the other
        // rows call update.
        const std::string error = c.type == RUROZE_INVALID_BITSTREAM_BLOCK
                                      ? error_of([&] { m_assembler->create_encryption_comment_block(); })
                                      : error_of([&] { m_assembler->update_encryption_comment_block(c.type, c.size); });
        EXPECT_THAT(error, HasSubstr(c.text)) << c.what;
    }
    // Two descriptors and the one block opened in the loop: the refused second create added
    // nothing.
    EXPECT_EQ(m_blocks.size(), 3u);
}

// The open block's write position is checked before every entry goes in.
TEST_F(EncryptionComment, AnOpenBlocksWritePositionMustBeInsideOnAWordAndBehindTheSection) {
    const std::string inside = "m_encryption_data_info_index > 0 && m_encryption_data_info_index < _4K_SIZE_";
    const struct {
        const char* what;
        uint32_t index;
        int comment_block_past_end;  // where the full block's successor goes, past the section's end
        std::string text;
    } cases[] = {
        {"nothing written yet", 0, 0, inside},
        {"at the block's end", 4096, 0, inside},
        {"off a word", 13, 0, "(m_encryption_data_info_index % 4) == 0"},
        {"a last entry whose successor would go past the section", data_info_block::CRC - 4, 1,
         "m_encryption_comment_block_index <= m_section_bitstream->size()"},
    };
    for (const auto& c : cases) {
        if (m_assembler->m_encryption_data_info_pointer == nullptr) m_assembler->create_encryption_comment_block();
        m_assembler->m_encryption_data_info_index = c.index;
        // This is where the next comment block would be inserted. The section's size is still
        // allowed and means behind its last block; one more is out of range. That comes to light
        // when an entry fills the block, as the one at CRC - 4 does.
        m_assembler->m_encryption_comment_block_index = uint32_t(m_blocks.size()) + c.comment_block_past_end;
        EXPECT_EQ(
            error_of([&] { m_assembler->update_encryption_comment_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 16); }),
            c.text)
            << c.what;
        // The block stays in the section; the next row opens another.
        m_assembler->m_encryption_data_info_pointer = nullptr;
        m_assembler->m_encryption_data_info_index = 0;
    }
    // A position left behind without a block is refused when the next block opens.
    m_assembler->m_encryption_data_info_index = 8;
    EXPECT_EQ(error_of([&] { m_assembler->create_encryption_comment_block(); }), "m_encryption_data_info_index == 0");
    m_assembler->m_encryption_data_info_index = 0;
}

// The failed create has to leave the pointer null, because update tells by it whether a block is
// open. The last call depends on this: it lists the stream and needs no section.
TEST_F(EncryptionComment, BlockWithoutASectionIsNotLeftOpen) {
    m_assembler->m_section_bitstream = nullptr;
    EXPECT_THAT(error_of([&] { m_assembler->create_encryption_comment_block(); }),
                HasSubstr("m_section_bitstream != NULL"));
    EXPECT_EQ(m_assembler->m_encryption_data_info_pointer, nullptr);
    EXPECT_EQ(m_assembler->m_encryption_data_info_index, 0u);
    m_assembler->update_encryption_comment_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 8);
}

// ---- Encryption of a finished bitstream ----

BYTES zip_member(const std::string& zip, const std::string& name) {
    // get_file returns its error as text, empty on success, and leaves the data in an array that
    // has to be deleted here once it is copied.
    PGM_COMMON_ZIP_FILE file{name, 0, nullptr, 0};
    EXPECT_EQ(PGM_COMMON_ZIP::get_file(zip, file), "") << name;
    BYTES bytes(file.data, file.data + file.size);
    delete[] file.data;
    return bytes;
}

// A section list of the bytes: one block, or 4 KB blocks starting with the main descriptor.
RUROZE_BLOCK_LIST* section_of(const BYTES& bytes, bool cmf) {
    RUROZE_BLOCK_LIST* blocks = ruroze_new_section_blocks();
    if (cmf) {
        blocks->emplace_back(RUROZE_CPU_BISTREAM_CMF_BLOCK, bytes.data(), static_cast<unsigned>(bytes.size()));
        return blocks;
    }
    // The length has to be a multiple of BLOCK, since each step hands over a full block. Offset 0
    // becomes the main descriptor, the second block the signature descriptor, and the rest
    // hashable action blocks.
    for (size_t at = 0; at < bytes.size(); at += BLOCK) {
        const auto type = at == 0       ? RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK
                          : at == BLOCK ? RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK
                                        : RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK;
        blocks->emplace_back(type, bytes.data() + at, BLOCK);
    }
    return blocks;
}

// Joins the blocks in list order, so sections are compared by content, however they are cut into
// blocks.
BYTES bytes_of(const RUROZE_BLOCK_LIST& blocks) {
    BYTES bytes;
    for (const RUROZE_BITSTREAM_BLOCK& block : blocks) bytes.insert(bytes.end(), block.data, block.data + block.size);
    return bytes;
}

// Hands finished sections to encrypt_bitstream. encrypt() uses m_sections, so make_sections() has
// to come before it. A test that never calls design_sdm() runs without a reader.
class EncryptionHandoff : public AssemblerTest {
protected:
    void SetUp() override {
        AssemblerTest::SetUp();
        m_description = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN>(PGM_COMMON_XML_ENUM_FBGEN);
        m_cmf = zip_member(std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/tolven_kx5.zip", "kx5/SHA_256/main.cmf");
        m_main = ruroze_test::sector_group_section(false);
    }
    // The sections go first, ahead of the leak check. The reader goes last, because the assembler
    // holds the raw pointer given to setup_sof_reader.
    void release() override {
        m_sections.reset();
        AssemblerTest::release();
        m_reader.reset();
    }

    // The CMF section and two main sections, with the data-info list that the walk would make.
    void make_sections(bool empty_main = false) {
        // Replaces the lists of an earlier table row, so that each row starts from plain sections.
        // The data-info list is refilled with two copies of three entries, one copy for each main
        // section, even when the second section is empty.
        m_sections = std::make_unique<RUROZE_SECTION_LISTS>();
        m_sections->bitstreams.push_back(section_of(m_cmf, true));
        m_sections->bitstreams.push_back(section_of(m_main, false));
        m_sections->bitstreams.push_back(empty_main ? ruroze_new_section_blocks() : section_of(m_main, false));
        m_assembler->m_encryption_data_info.clear();
        for (int i = 0; i < 2; ++i)
            for (const auto& entry : ruroze_test::sector_group_data_info())
                m_assembler->m_encryption_data_info.push_back(entry);
    }
    // An empty encryption string gives an element that is present but decides nothing. An absent
    // key select or ratio leaves the attribute at its default; for the ratio this is 128, as the
    // refusals below show.
    void settings(const char* encryption, std::optional<uint32_t> key_select, std::optional<uint32_t> ratio) {
        auto* element = new PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS(PGM_COMMON_XML_ENUM_SETTINGS);
        element->attribute.encryption = encryption;
        if (key_select) element->attribute.encryption_key_select = *key_select;
        if (ratio) element->attribute.encryption_update_ratio = *ratio;
        m_description->add_child(element);
    }
    // The sample design, opened as the host would hand it over.
    PB::OPTIONS_SDM& design_sdm() {
        // Built on the first call and kept for the rest of the test, so changes to the options
        // carry over from one table row to the next. It also ties the reader to the assembler,
        // which from then on takes the design into account.
        if (!m_reader) {
            ruroze_samples::DESIGN_REQUEST request;
            request.device = "kx5";
            const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
            const std::string path = m_dir.file("design.sof");
            EXPECT_EQ(ruroze_samples::write_sample_design(*design, path), "");
            m_reader = std::make_unique<RUROZE_SOF_READER>(path, "", "", false, false, 3, false,
                                                           RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
            EXPECT_EQ(m_reader->get_device_info()->error_info.msg, "");
            m_assembler->setup_sof_reader(m_reader.get());
        }
        return *m_reader->get_option_data()->mutable_device()->mutable_sdm();
    }
    void design_asks(uint32_t key_select, uint32_t ratio, bool scrambling = false) {
        PB::OPTIONS_SDM& sdm = design_sdm();
        sdm.set_encryption(true);
        sdm.set_encryption_key_select(key_select);
        sdm.set_encryption_update_ratio(ratio);
        sdm.set_cnoc_scrambling(scrambling);
    }
    // Tells three outcomes apart: encrypted, not encrypted, and nothing recorded. It reads through
    // m_reader, so design_sdm() must have run.
    std::optional<bool> recorded() const {
        bool found = false;
        const bool value =
            m_reader->get_device_info()->feature_info.bool_map.get_value("bitstream_encryption", &found, false, false);
        return found ? std::optional<bool>(value) : std::nullopt;
    }
    std::string encrypt() {
        return error_of([&] { m_assembler->encrypt_bitstream(m_description.get(), m_sections->bitstreams); });
    }
    std::vector<RUROZE_BLOCK_LIST*>& sections() { return m_sections->bitstreams; }
    std::vector<BYTES> section_bytes() {
        std::vector<BYTES> all;
        for (const RUROZE_BLOCK_LIST* blocks : sections()) all.push_back(bytes_of(*blocks));
        return all;
    }

    ruroze_test::TempDir m_dir;
    std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN> m_description;
    std::unique_ptr<RUROZE_SOF_READER> m_reader;
    std::unique_ptr<RUROZE_SECTION_LISTS> m_sections;
    BYTES m_cmf;
    BYTES m_main;
};

// The settings decide when they say ON or OFF. A missing element, an empty value or another word
// such as TRUE leaves the choice to the design.
TEST_F(EncryptionHandoff, SettingsOrElseTheDesignDecide) {
    const struct {
        const char* what;
        const char* encryption;  // null: no SETTINGS element
        std::optional<uint32_t> key_select, ratio;
        bool design_encrypts;
        uint32_t design_key_select, design_ratio;
        bool scrambling;
        bool encrypted;
        uint32_t key_word, ratio_word, scrambling_word;
    } cases[] = {
        {"settings OFF over the design", "OFF", 1, 0, true, 0, 0, false, false, 0, 0, 0},
        {"design's key select 2 and ratio 31", "", std::nullopt, std::nullopt, true, 2, 31, false, true, DIRECT_KEY | 3,
         31, 0},
        {"design's scrambling", nullptr, {}, {}, true, 0, 1, true, true, DIRECT_KEY | 1, 1, 0xFFFFFFFF},
        {"settings ON over the design", "ON", 1, 0, false, 0, 0, false, true, DIRECT_KEY | 1, 0, 0},
        {"design asks nothing", "TRUE", {}, {}, false, 0, 0, false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_description = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN>(PGM_COMMON_XML_ENUM_FBGEN);
        if (c.encryption != nullptr) settings(c.encryption, c.key_select, c.ratio);
        if (c.design_encrypts) {
            design_asks(c.design_key_select, c.design_ratio, c.scrambling);
        } else {
            // The rows share one reader, so the request of an earlier row has to be taken back.
            // The scrambling flag stays set from the third row, yet the fourth, where the settings
            // decide, expects a scrambling word of 0.
            design_sdm().clear_encryption();
        }
        make_sections();
        // Pointers and bytes are both kept: equal pointers show that no list was replaced, equal
        // bytes that none was changed in place.
        const std::vector<RUROZE_BLOCK_LIST*> before = sections();
        const std::vector<BYTES> plain = section_bytes();
        ASSERT_EQ(encrypt(), "");
        // A run that decides against encryption records false; it does not leave the entry out.
        EXPECT_EQ(recorded(), std::optional<bool>(c.encrypted));
        if (!c.encrypted) {
            EXPECT_EQ(sections(), before);
            EXPECT_EQ(section_bytes(), plain);
            EXPECT_EQ(m_assembler->m_encryption_data_info.size(), 6u);
            continue;
        }
        ASSERT_EQ(sections().size(), 3u);
        // The CMF section is its one block, of its old size and bytes; the main sections start with
        // their descriptors and no longer hold their plain data.
        ASSERT_EQ(sections()[0]->size(), 1u);
        EXPECT_EQ(sections()[0]->front().type, RUROZE_CPU_BISTREAM_CMF_BLOCK);
        EXPECT_EQ(section_bytes()[0], m_cmf);
        for (size_t s = 1; s < 3; ++s) {
            const RUROZE_BLOCK_LIST& blocks = *sections()[s];
            ASSERT_GT(blocks.size(), 2u);
            EXPECT_EQ(blocks.front().type, RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK);
            for (const RUROZE_BITSTREAM_BLOCK& block : blocks) EXPECT_EQ(block.size, BLOCK);
            const unsigned char* main = blocks.front().data;
            EXPECT_EQ(get_dword(main + KEY_SELECT_WORD), c.key_word);
            EXPECT_EQ(get_dword(main + UPDATE_RATIO_WORD), c.ratio_word);
            EXPECT_EQ(get_dword(main + CNOC_SCRAMBLING_WORD), c.scrambling_word);
            for (const BYTES& data : ruroze_test::sector_group_data())
                EXPECT_FALSE(ruroze_test::contains_any_window(bytes_of(blocks), data));
        }
        // Key rolling has taken every section's streams.
        EXPECT_EQ(m_assembler->m_encryption_data_info.empty(), c.ratio_word != 0);
    }
}

// A ratio has to be of the form 2^k - 1: 31 is taken in the test above, 30 is not. In the last row
// the first main section is whole and the second is empty, so the row shows that nothing is handed
// back unless the whole call succeeds.
TEST_F(EncryptionHandoff, RefusalsChangeNothing) {
    const struct {
        const char* what;
        const char* encryption;
        std::optional<uint32_t> ratio;
        uint32_t design_key_select;
        bool empty_main;
        const char* text;
    } cases[] = {
        {"design's key select 3", nullptr, {}, 3, false, "Key Select 3 is not supported"},
        {"the default ratio", "ON", std::nullopt, 0, false, "ratio must be ((power of 2) - 1), but found 128"},
        {"a ratio of no 2^k-1", "ON", 30, 0, false, "but found 30"},
        {"a section without blocks", "ON", 0, 0, true, "bitstream->size()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_description = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN>(PGM_COMMON_XML_ENUM_FBGEN);
        if (c.encryption != nullptr) settings(c.encryption, 0, c.ratio);
        design_asks(c.design_key_select, 0);
        // Removed so that a missing entry afterwards shows that the refused call recorded nothing.
        m_reader->get_device_info()->feature_info.bool_map.m_map.erase("bitstream_encryption");
        make_sections(c.empty_main);
        const std::vector<RUROZE_BLOCK_LIST*> before = sections();
        const std::vector<BYTES> plain = section_bytes();
        EXPECT_THAT(encrypt(), HasSubstr(c.text));
        EXPECT_EQ(sections(), before);
        EXPECT_EQ(section_bytes(), plain);
        EXPECT_EQ(m_assembler->m_encryption_data_info.size(), 6u);
        EXPECT_EQ(recorded(), std::nullopt);
    }
}

// The description has no SETTINGS element, so the design is asked. Each lambda takes one part out
// of its options, and the error is compared in full, so the check that fires has to be the one for
// that part.
TEST_F(EncryptionHandoff, ADesignThatAsksForEncryptionMustSayHow) {
    const struct {
        void (*damage)(PB::OPTIONS&);
        const char* text;
    } cases[] = {
        {[](PB::OPTIONS& o) { o.mutable_device()->mutable_sdm()->clear_encryption_key_select(); },
         "device.sdm().has_encryption_key_select()"},
        {[](PB::OPTIONS& o) { o.mutable_device()->mutable_sdm()->clear_encryption_update_ratio(); },
         "device.sdm().has_encryption_update_ratio()"},
        {[](PB::OPTIONS& o) { o.mutable_device()->clear_sdm(); }, "device.has_sdm()"},
        {[](PB::OPTIONS& o) { o.clear_device(); }, "option->has_device()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        m_description = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN>(PGM_COMMON_XML_ENUM_FBGEN);
        // Puts back what the previous row cleared, since mutable_device() and mutable_sdm() create
        // a missing message anew. The damage therefore has to come after it.
        design_asks(0, 0);
        c.damage(*m_reader->get_option_data());
        make_sections();
        const std::vector<RUROZE_BLOCK_LIST*> before = sections();
        EXPECT_EQ(encrypt(), c.text);
        EXPECT_EQ(sections(), before);
    }
}

// Without settings the call succeeds and keeps the lists; with ON it puts new lists in their
// place. recorded() cannot be used here, as there is no reader to ask.
TEST_F(EncryptionHandoff, WithoutAReaderOnlyTheSettingsCount) {
    make_sections();
    const std::vector<RUROZE_BLOCK_LIST*> before = sections();
    ASSERT_EQ(encrypt(), "");
    EXPECT_EQ(sections(), before);

    settings("ON", 0, 0);
    ASSERT_EQ(encrypt(), "");
    ASSERT_EQ(sections().size(), 3u);
    EXPECT_NE(sections()[1], before[1]);
    EXPECT_EQ(get_dword(sections()[1]->front().data + KEY_SELECT_WORD), DIRECT_KEY);
}

}  // namespace
