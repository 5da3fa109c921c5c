/*
 * Checks how the assembler fills and seals the main descriptor of a section. A test usually opens
 * a sample design, edits its options, builds a packed section by hand, calls fill, and reads
 * fields back from the raw bytes with helpers that do not use the assembler's own writer. Hashes
 * and check words are recomputed here for the same reason. The fixture shares one assembler, one
 * block list and one tracker, which point at each other by raw address, so a change of design,
 * element or section has to be followed by the step that sets the pointer again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "h/npcf_ob_data_type.h"
#include "host/device/pgmdev.h"
#include "host/fbgen/fbgen.h"
#include "host/settings/host_settings.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/die_info.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using BYTES = std::vector<uint8_t>;

// The size of each block the tests build. A sealed block keeps its check word in the last four
// bytes, so it sits at 4096 - 4 = 0xFFC.
constexpr uint32_t BLOCK = 4096;

// A field's value, read straight from the one field table (bit n is bit n % 8 of byte n / 8).
uint64_t field(const uint8_t* descriptor, std::string_view name) {
    for (const auto& f : npcf_ob::FIELDS) {
        if (f.name != name) continue;
        uint64_t value = 0;
        // Field bit i becomes value bit i, lowest first. A field that starts at bit 100, for
        // example, begins in byte 12 at bit 4. The loop stops at 64 bits because a longer shift
        // would be undefined, so a wider field yields its low 64 bits.
        for (uint32_t i = 0; i < f.width && i < 64; ++i)
            value |= uint64_t((descriptor[(f.bit + i) / 8] >> ((f.bit + i) % 8)) & 1) << i;
        return value;
    }
    // Recorded as a failure as well as returning 0, since many tests expect 0 and a misspelt name
    // would otherwise pass unnoticed.
    ADD_FAILURE() << "no field " << name;
    return 0;
}

// Reads four bytes with the lowest first, at whatever alignment: 78 56 34 12 gives 0x12345678. The
// caller must leave four bytes from the offset on.
uint32_t word_at(const uint8_t* bytes, uint32_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

// The check word of a sealed block, computed bit by bit: CRC-32, polynomial 0x04C11DB7, register
// from all ones, most significant bit first, over the 4092 bytes before it, complemented.
uint32_t check_word(const uint8_t* block) {
    return ~ruroze_test::reference_crc(block, BLOCK - 4);
}

// The result is as long as the algorithm's digest, 32 bytes for SHA-256 and 48 for SHA-384, so
// comparing whole vectors also checks the length.
BYTES digest(const EVP_MD* md, const uint8_t* data, size_t size) {
    BYTES out(EVP_MD_size(md));
    unsigned int length = 0;
    EVP_Digest(data, size, out.data(), &length, md, nullptr);
    return out;
}

// A block that puts one field where a test wants it.
class ONE_FIELD_BLOCK : public FBGEN_IBLOCK {
public:
    ONE_FIELD_BLOCK(uint32_t field, uint32_t bit, uint32_t width) : m_field(field), m_bit(bit), m_width(width) {}
    FBGEN_IGEN* get_generator() override { return nullptr; }
    const std::string& get_name() const override { return m_name; }
    uint32_t has_parameter(const std::string&) override { return 0; }
    uint32_t get_parameter(const std::string&, uint32_t) override { return 0; }
    uint32_t get_parameter_field(const std::string&, uint32_t, uint32_t) override { return 0; }
    uint32_t get_parameter_length(const std::string&) override { return 0; }
    // The width is reported for the one field number the block was built with. Other numbers get
    // 0, the same answer as for a field of width 0.
    uint32_t get_option_size(uint32_t option, const std::string&) override { return option == m_field ? m_width : 0; }
    uint32_t get_option_position(uint32_t field, const std::string& block, uint32_t& part1, uint32_t& part2,
                                 uint32_t& count) override {
        // The outputs are cleared first, so a question about another field or another block name
        // gets zeros throughout. Otherwise the position is split into the bit where its byte
        // starts and the rest: bit 12 gives 8 and 4, and the return value is the undivided 12.
        part1 = part2 = count = 0;
        if (field != m_field || block != m_name) return 0;
        part1 = m_bit / 8 * 8;
        part2 = m_bit % 8;
        count = m_width;
        return m_bit;
    }
    uint32_t get_arg_size(const std::string&) override { return 0; }
    uint32_t get_arg_width(const std::string&) override { return 0; }
    void set_data(uint32_t, const unsigned char*, uint32_t, const unsigned char*) override {}
    void set_frame_size(const uint32_t*, uint32_t) override {}
    void set_delay(uint32_t) override {}
    void set_block_file(uint32_t, const std::string&) override {}
    uint32_t get_size() override { return BLOCK; }
    void copy_block_data(unsigned char*) override {}
    bool process(bool) override { return true; }

private:
    // get_option_position compares the block name it is asked about with this one, so the name has
    // to be the one the assembler uses for the main descriptor.
    std::string m_name = "KX_MAIN_DESCR";
    uint32_t m_field;
    uint32_t m_bit;
    uint32_t m_width;
};

// The shared stage for these tests: an assembler with a generator and die information, but at
// first no design and no section. A design comes from open_sample_design and a section from
// make_section, and fill then runs the code under test on both. The helpers can be called
// repeatedly within one test, which is how the table tests start each row afresh.
class MainDescriptor : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_unit_test(true);
        m_argument.device_pcf = "kx5";
        m_argument.family_pcf = "tolven";
        m_assembler = std::make_unique<RUROZE_FAMILY_VAR1>(&m_argument, false, false);
        FBGEN_IGEN* generator = sample_generator("tolven_family", "kx5");
        ASSERT_NE(generator, nullptr);
        m_assembler->m_generator = generator;
        auto* die = new RUROZE_TOLVEN_DIE_INFO();
        ruroze_track_object(die);
        // Twelve distinct bytes, so that a wrong word or byte order shows up. Bytes 4 to 7 of the
        // id are 14 15 16 17, read back as 0x17161514 in the second word, and bytes 8 to 11 of the
        // mask are F8 to FB, read back as 0xFBFAF9F8 in the third.
        for (uint32_t i = 0; i < 12; ++i) {
            die->compat_id[i] = static_cast<uint8_t>(0x10 + i);
            die->compat_id_mask[i] = static_cast<uint8_t>(0xF0 + i);
        }
        m_assembler->m_die_info = die;
        m_element =
            std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR>(PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR);
    }
    void TearDown() override {
        // Block data is freed by hand here and wherever a test empties the list; clearing the list
        // is a separate step. The assembler goes before the reader because it holds the reader's
        // raw address.
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_assembler.reset();
        m_reader.reset();
        SampleProgrammer::TearDown();
    }

    // A packed section: the generator's descriptor template, a signature descriptor and data blocks
    // of distinct bytes; pause points on the listed blocks.
    void make_section(const std::string& kind, uint32_t data_blocks, const std::vector<uint32_t>& pauses = {}) {
        BYTES bytes(BLOCK);
        m_assembler->m_generator->get_block("KX_MAIN_DESCR", 0)->copy_block_data(bytes.data());
        m_blocks.emplace_back(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, bytes.data(), BLOCK);
        m_blocks.emplace_back(RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, BYTES(BLOCK).data(), BLOCK);
        for (uint32_t b = 0; b < data_blocks; ++b) {
            // The byte pattern is shifted by the block number: data block 0 starts 0, 7, 14 and
            // data block 1 starts 1, 8, 15. A section hash that skipped or swapped blocks would
            // therefore come out different.
            for (uint32_t i = 0; i < BLOCK; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + b);
            m_blocks.emplace_back(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, bytes.data(), BLOCK);
        }
        // The numbers index the whole block list, not the data blocks: 0 is the main descriptor, 1
        // the signature descriptor and 2 the first data block.
        for (const uint32_t p : pauses) m_blocks[p].pause_point = true;
        // The tracker is put into the state that packing a section leaves behind, with the main
        // descriptor at index 0. It takes the raw address of the current element, so a test that
        // replaces the element has to do so before calling make_section.
        m_tracker.found_main_descriptor = true;
        m_tracker.found_signature_descriptor = true;
        m_tracker.main_descriptor_index = 0;
        m_tracker.bitstream_type_name = kind;
        m_tracker.hash = PGM_COMMON_XML_ENUM_SHA_384;
        m_tracker.main_descriptor = m_element.get();
        m_assembler->m_tracker = &m_tracker;
        m_assembler->m_section_bitstream = &m_blocks;
    }

    void open_sample_design() {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = "kx5";
        const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        const std::string path = m_dir.file("design.sof");
        ASSERT_EQ(ruroze_samples::write_sample_design(*design, path), "");
        m_reader = std::make_unique<RUROZE_SOF_READER>(path, "", "", false, false, 3, false,
                                                       RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
        ASSERT_EQ(m_reader->get_device_info()->error_info.msg, "");
        // The assembler gets the new reader's address straight after the old reader has been
        // destroyed by the assignment above. The device name is refreshed from the same file, so
        // that part lookups match the design.
        m_assembler->m_sof_reader = m_reader.get();
        m_assembler->m_device_name = m_reader->get_device_info()->metadata_info.device_name;
        // Cleared along with the design change. A test that wants an input element has to set it
        // after this call, or it is lost here.
        m_assembler->m_input_file = nullptr;
    }

    // No section and a descriptor element without children, for the next case.
    void fresh_descriptor() {
        // The tracker keeps the address of the old element until make_section runs again, so fill
        // must not be called in between.
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        m_element =
            std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR>(PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR);
    }
    void fill(std::vector<uint32_t> addresses = {}) {
        // An empty list of overrides; the tests that need some call the assembler directly.
        std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO*> none;
        m_assembler->update_main_descriptor(m_tracker.hash, std::move(addresses), none);
    }
    const uint8_t* main_data() const { return m_blocks[0].data; }

    ruroze_test::TempDir m_dir;
    RUROZE_TOLVEN_ARG m_argument;
    std::unique_ptr<RUROZE_FAMILY_VAR1> m_assembler;
    std::unique_ptr<RUROZE_SOF_READER> m_reader;
    std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR> m_element;
    RUROZE_TRACKER m_tracker;
    // Filled by make_section and handed to the assembler by address. Its position in the fixture
    // must not change while a section is in use, but its contents may be cleared and rebuilt.
    RUROZE_BLOCK_LIST m_blocks;
    // Keeps the override elements alive until the fixture goes, because the lists passed to the
    // assembler hold plain pointers to them.
    std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>> m_owned;
};

TEST_F(MainDescriptor, FieldWriterCopiesExactlyTheFieldsBitsAndReadsNoFurtherThanTheValue) {
    // In the second row the value is 0xABCD with its low byte first, and 12 bits of it are 0xBCD.
    // The D lands in the upper half of byte 0, giving 0xDA, and 0xBC fills byte 1. In the third
    // row the low two bits of 0x07 turn 0x5A into 0x5B. The last row declares one valid byte, so
    // the 0xFF bytes after it must not be read and the rest of the field becomes zero.
    const struct {
        const char* what;
        uint32_t bit, width;
        BYTES value;
        uint32_t value_size;
        BYTES expected_head;  // bytes 0-3 of a descriptor of 0x5A bytes afterwards
    } cases[] = {
        {"width 0 writes nothing", 4, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 4, {0x5A, 0x5A, 0x5A, 0x5A}},
        {"12 bits from bit 4 keep the first byte's low half", 4, 12, {0xCD, 0xAB, 0, 0}, 4, {0xDA, 0xBC, 0x5A, 0x5A}},
        {"a word into 2 bits gives its two lowest bits", 8, 2, {0x07, 0xFF, 0xFF, 0xFF}, 4, {0x5A, 0x5B, 0x5A, 0x5A}},
        {"a value shorter than its field leaves zeros above",
         0,
         32,
         {0xAB, 0xFF, 0xFF, 0xFF},
         1,
         {0xAB, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        ONE_FIELD_BLOCK block(316, c.bit, c.width);
        BYTES descriptor(BLOCK, 0x5A);
        m_assembler->update_main_descriptor(descriptor.data(), c.value.data(), c.value_size, &block, 316);
        EXPECT_THAT(BYTES(descriptor.begin(), descriptor.begin() + 4), ElementsAreArray(c.expected_head)) << c.what;
        // The bytes beyond the first four must keep the fill pattern, which catches a writer that
        // rounds up to whole words.
        EXPECT_TRUE(std::all_of(descriptor.begin() + 4, descriptor.end(), [](uint8_t b) { return b == 0x5A; }))
            << c.what;
    }
    // A field that the generator places past the descriptor's end is refused before a bit is written.
    ONE_FIELD_BLOCK outside(316, BLOCK * 8 - 8, 16);
    BYTES descriptor(BLOCK, 0x5A);
    const BYTES value = {1, 2, 3, 4};
    EXPECT_THAT(
        error_of([&] { m_assembler->update_main_descriptor(descriptor.data(), value.data(), 4, &outside, 316); }),
        HasSubstr("lies outside the descriptor"));
    EXPECT_EQ(descriptor, BYTES(BLOCK, 0x5A));
    // With a null block there is nobody to ask for the field's place, so the call stops before it
    // touches the descriptor.
    EXPECT_EQ(error_of([&] { m_assembler->update_main_descriptor(descriptor.data(), value.data(), nullptr, 316); }),
              "main_desc_block != NULL");
}

// The broadest test of the fixture: one IO section from a real design, checked field by field and
// then as a sealed whole. The values of the version, build number and internal hash are planted in
// the assembler first, and everything taken from the design is read back through the reader for
// comparison.
TEST_F(MainDescriptor, IoSectionCarriesTheDesignsOptionsTablesCheckWordAndDigest) {
    open_sample_design();
    make_section("IO", 3);
    m_assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_FULL;
    m_assembler->m_cmf_version = 0x01020304;
    m_assembler->m_cmf_build_number = 77;
    for (uint32_t i = 0; i < 32; ++i) m_assembler->m_cmf_internal_data_structure_hash[i] = uint8_t(0xC0 + i);
    // The description's pins win over the design's.
    auto* pins = new PGM_COMMON_XML_FBGEN_ASSEMBLER_PIN_TABLE(PGM_COMMON_XML_ENUM_PIN_TABLE);
    // Pin 31 is one that the design leaves without a role, and pin 0 is checked below against the
    // role given here. Together they cover adding a pin and overriding one.
    const struct {
        uint32_t index;
        PGM_COMMON_XML_ENUM role;
    } description_pins[] = {{31, PGM_COMMON_XML_ENUM_KRST}, {0, PGM_COMMON_XML_ENUM_SDMMC}};
    for (const auto& p : description_pins) {
        auto* pin = new PGM_COMMON_XML_FBGEN_ASSEMBLER_PIN(PGM_COMMON_XML_ENUM_PIN);
        pin->write_attribute_value("index", p.index);
        pin->write_attribute_enum("role", p.role);
        pins->add_child(pin);
    }
    m_element->add_child(pins);
    fill({0x1000, 0x2000});

    const uint8_t* d = main_data();
    const PB::OPTIONS_DEVICE& options = m_reader->get_option_data()->device();
    const auto& features = m_reader->get_device_info()->feature_info;
    EXPECT_EQ(word_at(d, 0), 0x97566593u);
    EXPECT_THAT(BYTES(d + 12, d + 16), ElementsAre('I', 'O', 0, 0));
    // Five blocks: the two descriptors and the three data blocks. The size counts the descriptors
    // too.
    EXPECT_EQ(field(d, "SECTION_SIZE"), 5u * BLOCK);
    EXPECT_EQ(field(d, "OSC_CLK_1_FREQ"), options.device_init_clock_hz());
    EXPECT_EQ(field(d, "AS_CLK"), options.active_serial_clock_hz());
    EXPECT_EQ(field(d, "CONFIGURATION_IMAGE_TYPE"), 9u);  // scheme 0
    EXPECT_EQ(field(d, "LSM_FLAGS"), 0u);
    EXPECT_EQ(field(d, "ENABLE_FAULT_INJECTION"), 0u);
    EXPECT_EQ(field(d, "USERCODE"), features.dword_map.get_value("jtag_user_code", nullptr, true, 0));
    EXPECT_EQ(field(d, "SOF_CHECKSUM"), features.dword_map.get_value("crc", nullptr, true, 0));
    // The stored flag is the opposite of the design's: a part marked for active-serial gives 0.
    // When the design does not record the feature, the lookup falls back to false and the flag is
    // 1.
    EXPECT_EQ(field(d, "NON_AS_DEVICE"), features.bool_map.get_value("is_as_opn", nullptr, false, false) ? 0u : 1u);
    EXPECT_EQ(field(d, "SECTION_MODE_FLAGS_HASH_MODE"), 1u);
    EXPECT_EQ(field(d, "SECTION_MODE_FLAGS_DEVICE_TYPE"), 1u);
    EXPECT_EQ(field(d, "TOOL_BUILD_NUMBER"), 0xFFFu);
    EXPECT_EQ(field(d, "TOOL_VERSION"), 0xFF0F0F00u);
    EXPECT_EQ(field(d, "CMF_VERSION"), 0x01020304u);
    EXPECT_EQ(field(d, "CMF_BUILD_NUMBER"), 77u);
    // The planted hash runs from 0x120 to 0x13F, 32 bytes, so its first byte is 0xC0 and its last
    // is 0xC0 + 31 = 0xDF. The pin table starts right behind it.
    EXPECT_EQ(d[0x120], 0xC0);
    EXPECT_EQ(d[0x13F], 0xDF);
    EXPECT_EQ(field(d, "COMPATIBLE_ID1_VALUE"), 0x17161514u);
    EXPECT_EQ(field(d, "COMPATIBLE_ID2_MASK"), 0xFBFAF9F8u);
    uint32_t id = 0, mask = 0;
    RUROZE_COMMON_DEV::get_part_jtag_info(m_assembler->m_device_name, "kx5", id, mask);
    EXPECT_EQ(field(d, "JTAGID_VALUE"), id);
    EXPECT_EQ(field(d, "JTAGID_MASK"), mask);
    // Which branch runs depends on whether the sample's part has an index. An index is stored plus
    // one, which leaves 0 for a part without a code. A hash is split over two fields and put
    // together again here by shifting the upper one 30 bits up.
    const uint32_t opn = PGMDEV_MGR::get_opn_enum(m_assembler->m_device_name);
    if (opn != PGMDEV_MGR::NO_OPN_ENUM) {
        EXPECT_EQ(field(d, "OPN_ENUM"), opn + 1);
        EXPECT_EQ(field(d, "OPN_ENUM_REVISION"), 0u);
    } else {
        const uint64_t hash = PGMDEV_MGR::get_opn_hash(m_assembler->m_device_name);
        EXPECT_EQ(field(d, "OPN_ENUM0") << 30 | field(d, "OPN_ENUM"), hash);
        EXPECT_EQ(field(d, "OPN_ENUM_REVISION"), 1u);
    }

    // Pin roles at their field: the design's flash pins and done signal, then the description's two.
    EXPECT_EQ(field(d, "PIN_TABLE_OFFSET"), 0x140u);
    // One byte per pin, starting from zero for pins without a role. The expected bytes are laid
    // out in full, so a role written to a neighbouring pin fails the comparison.
    BYTES roles(32, 0);
    for (uint32_t i = 1; i < 6; ++i) roles[i] = 0x02;  // QSPI
    roles[0] = 0x03;                                   // SDMMC, from the description
    roles[16] = 0x80;                                  // CONF_DONE
    roles[31] = 0x01;                                  // KRST
    EXPECT_THAT(BYTES(d + 0x140, d + 0x160), ElementsAreArray(roles));
    // The power table of the design's settings, byte by byte.
    EXPECT_EQ(field(d, "POWER_TABLE_OFFSET"), 0x160u);
    const BYTES power = {1, 0,    10, 20, 5, 0, 3, 0, 0x40, 0,    0x41, 0, 0x42, 0, 0x43, 0, 0x44, 0, 0x45, 0, 0x46,
                         0, 0x47, 0,  1,  0, 0, 0, 2, 1,    0xF4, 1,    0, 0,    0, 0,    0, 0,    0, 0,    1, 0};
    // The table is 42 bytes long and ends at 0x18A. The configuration table is expected at 0x190,
    // so a power table that grew by more than six bytes would run into it.
    EXPECT_THAT(BYTES(d + 0x160, d + 0x160 + 42), ElementsAreArray(power));
    EXPECT_EQ(field(d, "CONFIGURATION_TABLE_OFFSET"), 0x190u);

    // The section hash, the check word and the signature descriptor, each computed here.
    BYTES after;
    // The section hash covers the blocks from index 2 on, without the two descriptors. Its field
    // holds the first four bytes of a SHA-256 digest, read with the lowest byte first, although
    // the section itself uses SHA-384.
    for (size_t b = 2; b < m_blocks.size(); ++b) after.insert(after.end(), m_blocks[b].data, m_blocks[b].data + BLOCK);
    EXPECT_EQ(field(d, "SECTION_HASH"), word_at(digest(EVP_sha256(), after.data(), after.size()).data(), 0));
    EXPECT_EQ(word_at(d, 0xFFC), check_word(d));
    const uint8_t* signature = m_blocks[1].data;
    // The digest is taken over the complete main descriptor, including the check word at its end.
    // Sealing therefore has an order: fields first, then the main check word, then this digest,
    // and last the signature descriptor's own check word. Changing a field after the seal breaks
    // the values that follow it.
    EXPECT_EQ(BYTES(signature, signature + 48), digest(EVP_sha384(), d, BLOCK));
    EXPECT_EQ(word_at(signature, 0xF00), 2u);
    EXPECT_EQ(word_at(signature, 0xFFC), check_word(signature));
}

// A design has to list exactly 17 pin settings, while a description may name pins by index from 0
// to 31. Duplicates are found with a bit set: pin 7 is bit 7 of byte 0, and naming it a second
// time finds that bit already set. The 7 and 8 in the last row also cross from one byte of the set
// to the next.
TEST_F(MainDescriptor, PinTablesRefuseACountOtherThanTheDevicesAndPinsOutsideOrTwice) {
    const struct {
        const char* what;
        int design_pins;                  // the pin settings the design keeps
        std::vector<uint32_t> described;  // the description's pins, by index
        const char* error;
    } cases[] = {
        {"every pin once", 17, {0, 31}, ""},
        {"a design with a pin setting less", 16, {}, "sdm.pinmux_size() == 17"},
        {"a pin past the table", 17, {32}, "pin_index < 32"},
        {"a pin twice", 17, {7, 8, 7}, "(pin_set[pin_index >> 3] & (1 << (pin_index & 7))) == 0"},
    };
    for (const auto& c : cases) {
        // Comes first, so that the pins of the previous row are gone before new ones are added.
        // make_section follows later in the loop and points the tracker at the new element.
        fresh_descriptor();
        open_sample_design();
        auto* pinmux = m_reader->get_option_data()->mutable_device()->mutable_sdm()->mutable_pinmux();
        while (pinmux->size() > c.design_pins) pinmux->RemoveLast();
        if (!c.described.empty()) {
            auto* pins = new PGM_COMMON_XML_FBGEN_ASSEMBLER_PIN_TABLE(PGM_COMMON_XML_ENUM_PIN_TABLE);
            for (const uint32_t index : c.described) {
                auto* pin = new PGM_COMMON_XML_FBGEN_ASSEMBLER_PIN(PGM_COMMON_XML_ENUM_PIN);
                pin->write_attribute_value("index", index);
                pin->write_attribute_enum("role", PGM_COMMON_XML_ENUM_KRST);
                pins->add_child(pin);
            }
            m_element->add_child(pins);
        }
        make_section("IO", 1);
        EXPECT_EQ(error_of([&] { fill(); }), c.error) << c.what;
    }
}

// An entry is the offset of the block after the flagged one. With five blocks in the section, a
// flag on block 3 gives 4 x 0x1000 = 0x4000, and a flag on the last block, 4, gives 0x5000, which
// equals the section size and is not entered twice. A flag on block 2 leaves no entry; 0x3000 is
// missing from the second row's table. Without flags there is no table and its offset stays 0.
TEST_F(MainDescriptor, PausePointsAreTheOffsetsOfTheBlocksAfterThemClosedByTheSectionSize) {
    const struct {
        const char* what;
        std::vector<uint32_t> flags;
        std::vector<uint32_t> table;
    } cases[] = {
        {"the last block's pause point closes the table", {3, 4}, {0x4000, 0x5000}},
        {"one right after the signature descriptor is ignored", {2, 3}, {0x4000, 0x5000}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        make_section("CORE", 3, c.flags);
        fill();
        const uint8_t* d = main_data();
        EXPECT_EQ(field(d, "PAUSE_POINT_TABLE_OFFSET"), c.table.empty() ? 0u : 0x330u) << c.what;
        for (size_t i = 0; i < c.table.size(); ++i) EXPECT_EQ(word_at(d, 0x330 + 4 * i), c.table[i]) << c.what;
        // The word behind the last entry has to be zero. In the row without flags this reads the
        // first word of the area, which must be untouched.
        EXPECT_EQ(word_at(d, 0x330 + 4 * c.table.size()), 0u) << c.what;
    }
    // More pause points than the area holds are refused before the table is written.
    for (auto& block : m_blocks) ruroze_free_block_data(block);
    m_blocks.clear();
    std::vector<uint32_t> many;
    // Flags go on blocks 3 to 62 of a 64-block section, so none falls on the ignored block 2 or on
    // the last one. The 60 entries and the closing section size make 61 words, or 244 bytes.
    // Starting at 0x330, which is 816, they would end at 1060, beyond the limit of 1024 in the
    // message.
    for (uint32_t b = 2; b < 2 + 60; b += 1) many.push_back(b + 1);
    make_section("CORE", 62, many);
    EXPECT_EQ(error_of([&] { fill(); }), "vary_address <= 1024");
    EXPECT_EQ(word_at(main_data(), 0x330), 0u);
}

// Without a design a core section still offers one slot for partial reconfiguration, with an id of
// all ones and an empty digest. The second half checks that power, pin and QSPI tables in the
// description are refused for such a section.
TEST_F(MainDescriptor, CoreSectionWithoutDesignProvidesOneAnonymousPrSlotAndRefusesIoTables) {
    make_section("CORE", 1);
    fill();
    const uint8_t* d = main_data();
    EXPECT_THAT(BYTES(d + 12, d + 16), ElementsAre('C', 'O', 'R', 'E'));
    EXPECT_EQ(field(d, "PROVIDED_SLOT_TABLE_OFFSET"), 0x400u);
    EXPECT_EQ(field(d, "PROVIDED_SLOT_NUMBER"), 1u);
    EXPECT_EQ(field(d, "USED_SLOT_NUMBER"), 0u);
    // The layout of a slot entry is two mark bytes, a shift, a kind, a four-byte id, a 32-byte
    // digest and four zero bytes, 44 in total. Here the shift is 0 and the kind is 1, and the
    // resize supplies the zero digest and tail.
    BYTES entry = {0x2C, 0x2C, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    entry.resize(44, 0);
    EXPECT_THAT(BYTES(d + 0x400, d + 0x400 + 44), ElementsAreArray(entry));
    EXPECT_EQ(field(d, "PIN_TABLE_OFFSET"), 0u);
    EXPECT_EQ(word_at(d, 0xFFC), check_word(d));

    // The element is still the one the tracker points to, so the table can be added to it and fill
    // called again without a new section.
    m_element->add_child(new PGM_COMMON_XML_FBGEN_ASSEMBLER_POWER_TABLE(PGM_COMMON_XML_ENUM_POWER_TABLE));
    EXPECT_EQ(error_of([&] { fill(); }), "m_tracker->main_descriptor->power_table.size() == 0");
    const struct {
        // A plain function pointer is enough because the lambdas capture nothing. The element is
        // made anew for its row and handed over to the description.
        PGM_COMMON_XML_ELEMENT* (*make)();
        const char* error;
    } io_tables[] = {
        {[]() -> PGM_COMMON_XML_ELEMENT* {
             return new PGM_COMMON_XML_FBGEN_ASSEMBLER_PIN_TABLE(PGM_COMMON_XML_ENUM_PIN_TABLE);
         },
         "m_tracker->main_descriptor->pin_table.size() == 0"},
        {[]() -> PGM_COMMON_XML_ELEMENT* {
             return new PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE(PGM_COMMON_XML_ENUM_QSPI_TABLE);
         },
         "m_tracker->main_descriptor->qspi_table.size() == 0"},
    };
    for (const auto& t : io_tables) {
        // Without a new element the power table added earlier would still be there, and its
        // message could come before the one the row expects.
        fresh_descriptor();
        m_element->add_child(t.make());
        make_section("CORE", 1);
        EXPECT_EQ(error_of([&] { fill(); }), t.error);
    }
}

// Calls the entry writer directly and lets it append twice to the same table, so the second entry
// has to start at byte 44 and the counter has to reach 2. The id 0x00AB0000 is stored with its
// lowest byte first, which puts 0xAB in the third of its four bytes, and the shift of 16 appears
// as 0x10. The digest occupies bytes 8 to 39 of an entry.
TEST_F(MainDescriptor, SlotEntriesHoldMarkShiftKindIdAndDigest) {
    std::vector<uint8_t> table;
    uint32_t count = 0;
    BYTES hash(32);
    for (uint32_t i = 0; i < 32; ++i) hash[i] = uint8_t(i);
    m_assembler->update_provided_used_slot_table(count, table, 0, 0, hash.data(), "IO");
    m_assembler->update_provided_used_slot_table(count, table, 16, 0x00AB0000, hash.data(), "PR");
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(table.size(), 88u);
    EXPECT_THAT(BYTES(table.begin(), table.begin() + 8), ElementsAre(0x2C, 0x2C, 0, 0, 0, 0, 0, 0));
    EXPECT_THAT(BYTES(table.begin() + 44, table.begin() + 52), ElementsAre(0x2C, 0x2C, 0x10, 0x01, 0, 0, 0xAB, 0));
    EXPECT_EQ(BYTES(table.begin() + 52, table.begin() + 84), hash);
    EXPECT_THAT(BYTES(table.begin() + 84, table.end()), ElementsAre(0, 0, 0, 0));
    // An unknown slot name is refused by the list of four names. Kind numbers used by the other
    // tests are 0 for IO, 1 for PR, 2 for CVP and 3 for HPIO.
    EXPECT_EQ(error_of([&] { m_assembler->update_provided_used_slot_table(count, table, 0, 0, hash.data(), "X"); }),
              "slot == \"IO\" || slot == \"PR\" || slot == \"CVP\" || slot == \"HPIO\"");
}

// An id without a mask is compared in full, so the mask becomes all ones. A mask that is not a
// number is refused even when no id is given.
TEST_F(MainDescriptor, CommandArgumentsSetTheJtagIdentity) {
    const struct {
        const char* id;
        const char* mask;
        uint32_t value, expected_mask;
        const char* error;
    } cases[] = {
        {"0x12345678", "", 0x12345678, 0xFFFFFFFF, ""},
        {"0x12345678", "0xFFFF0000", 0x12345678, 0xFFFF0000, ""},
        {"", "zz", 0, 0, "valid_jtag"},
    };
    for (const auto& c : cases) {
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        make_section("CORE", 1);
        // Both arguments are set for each row, with an empty string standing for an argument not
        // given, so that a value from the row before cannot linger.
        m_argument.cmd_args.set_cmd_arg("jtagid", c.id);
        m_argument.cmd_args.set_cmd_arg("jtagmask", c.mask);
        EXPECT_EQ(error_of([&] { fill(); }), c.error) << c.id << " " << c.mask;
        if (*c.error != '\0') continue;
        EXPECT_EQ(field(main_data(), "JTAGID_VALUE"), c.value);
        EXPECT_EQ(field(main_data(), "JTAGID_MASK"), c.expected_mask);
    }
}

// Overrides are written after the computed fields and before the seal: each good row finds its
// bytes in the descriptor and still has a matching check word and digest. They can name a field or
// raw bits, and can be limited to certain sections by a list separated with bars. The rest of the
// test covers overlapping raw writes, refused names and a list that leaves the section out.
TEST_F(MainDescriptor, DescriptionOverridesWinForTheSectionsTheyNameAndAreSealed) {
    // Builds the nesting that a description would have: a block element holding a value group for
    // the main descriptor, which holds one named value. The group name stays fixed while the outer
    // block name varies, so a row can get the outer one wrong. The returned pointer stays valid
    // because m_owned holds the element.
    const auto sblock = [this](const char* block_name, const char* name, const char* data, const char* hidden) {
        auto* info = new PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO(PGM_COMMON_XML_ENUM_SBLOCK_INFO);
        info->write_attribute_string("name", block_name);
        auto* dyn = new PGM_COMMON_XML_FBGEN_ASSEMBLER_DYN_VAL(PGM_COMMON_XML_ENUM_DYN_VAL);
        dyn->write_attribute_string("name", "KX_MAIN_DESCR");
        auto* ob = new PGM_COMMON_XML_FBGEN_ASSEMBLER_OB_VAL(PGM_COMMON_XML_ENUM_OB_VAL);
        ob->write_attribute_string("name", name);
        ob->write_attribute_string("data", data);
        // An empty list leaves the attribute out altogether, and the override then applies without
        // a section filter.
        if (*hidden != '\0') ob->write_attribute_string("__hidden__", hidden);
        dyn->add_child(ob);
        info->add_child(dyn);
        m_owned.emplace_back(info);
        return info;
    };
    const struct {
        const char* what;
        const char* kind;
        const char* name;
        const char* data;
        const char* hidden;
        // The data text is taken as bytes in their written order, so 78563412 lies in the
        // descriptor as 78 56 34 12 and reads as 0x12345678. A raw name gives a start bit and a
        // width: 32728 / 8 is byte 4091, the last one before the check word at 4092.
        uint32_t byte;
        BYTES expected;
    } cases[] = {
        {"a field", "CORE", "JTAGID_VALUE", "78563412", "", 0x40, {0x78, 0x56, 0x34, 0x12}},
        {"a short value has zeros above", "CORE", "JTAGID_VALUE", "BEEF", "", 0x40, {0xBE, 0xEF, 0x00, 0x00}},
        {"a section the list names", "HPIO", "JTAGID_VALUE", "78563412", "IO|HPIO", 0x40, {0x78, 0x56, 0x34, 0x12}},
        {"the last byte the check covers", "CORE", "MANUAL_HACK_ADDR_AND_BIT.32728.8", "A5", "", 4091, {0xA5}},
    };
    for (const auto& c : cases) {
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        make_section(c.kind, 1);
        std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO*> sblocks = {
            sblock("KX_MAIN_DESCR", c.name, c.data, c.hidden)};
        // The overrides go in through the full update, not through overwrite_database, so that the
        // seal is computed over the changed bytes.
        m_assembler->update_main_descriptor(PGM_COMMON_XML_ENUM_SHA_384, {}, sblocks);
        const uint8_t* d = main_data();
        EXPECT_THAT(BYTES(d + c.byte, d + c.byte + c.expected.size()), ElementsAreArray(c.expected)) << c.what;
        EXPECT_EQ(word_at(d, 0xFFC), check_word(d)) << c.what;
        EXPECT_EQ(BYTES(m_blocks[1].data, m_blocks[1].data + 48), digest(EVP_sha384(), d, BLOCK)) << c.what;
    }
    // Raw bits replace exactly their own bits: three from bit 1 of a byte that was 0x10 leave its bit 4.
    for (auto& block : m_blocks) ruroze_free_block_data(block);
    m_blocks.clear();
    make_section("CORE", 1);
    std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO*> raw = {
        sblock("KX_MAIN_DESCR", "MANUAL_HACK_ADDR_AND_BIT.32728.8", "10", ""),
        sblock("KX_MAIN_DESCR", "MANUAL_HACK_ADDR_AND_BIT.32729.3", "07", "")};
    m_assembler->update_main_descriptor(PGM_COMMON_XML_ENUM_SHA_384, {}, raw);
    // The two writes run in list order. The first sets the byte to 0x10; the second puts 0x07 at
    // bit 1, which is 0x0E, and 0x10 with 0x0E gives 0x1E. The other order would leave 0x10.
    EXPECT_EQ(main_data()[4091], 0x1E);

    // The first row would end at bit 32761 + 8 = 32769, one past the block. The second name has
    // two parts instead of three, and the third asks for 16 bits although A5 supplies eight. The
    // last row is limited to PR sections, yet its wrong block name is refused in this core section
    // too.
    const struct {
        const char* block;
        const char* name;
        const char* hidden;
        const char* error;
    } bad[] = {
        {"KX_MAIN_DESCR", "MANUAL_HACK_ADDR_AND_BIT.32761.8", "", "(ob_index + ob_size) <= (_4K_SIZE_ * 8)"},
        {"KX_MAIN_DESCR", "MANUAL_HACK_ADDR_AND_BIT.100", "", "hackes.size() == 3"},
        {"KX_MAIN_DESCR", "MANUAL_HACK_ADDR_AND_BIT.0.16", "", "ob_size <= (hex_data.length * 8)"},
        // The block is asked for the field's width before the name's kind is looked up.
        {"KX_MAIN_DESCR", "NO_SUCH_FIELD", "",
         "0 from sblock:KX_MAIN_DESCR get_option_size of KX_MAIN_DESCR, NO_SUCH_FIELD"},
        {"OTHER", "JTAGID_VALUE", "PR", "XML element sblock_info only suppport \"KX_MAIN_DESCR\", but found \"OTHER\""},
    };
    for (const auto& c : bad) {
        // The section built before is used for all of these rows, because a refused override is
        // checked by its message and the descriptor is not read afterwards.
        std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO*> sblocks = {sblock(c.block, c.name, "A5", c.hidden)};
        EXPECT_EQ(error_of([&] { m_assembler->overwrite_database(sblocks); }), c.error) << c.name;
    }
    // A list that does not name the section leaves it alone.
    for (auto& block : m_blocks) ruroze_free_block_data(block);
    m_blocks.clear();
    make_section("CORE", 1);
    std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO*> sblocks = {
        sblock("KX_MAIN_DESCR", "JTAGID_VALUE", "78563412", "IO|HPIO")};
    m_assembler->update_main_descriptor(PGM_COMMON_XML_ENUM_SHA_384, {}, sblocks);
    EXPECT_NE(field(main_data(), "JTAGID_VALUE"), 0x12345678u);
}

// The power table mixes two sources: a value in the description stays, and what it leaves open
// comes from the design's settings. The first table checks single bytes for such mixes, the second
// removes or spoils one design setting at a time, and the last loop checks what happens when the
// table has no place to go.
TEST_F(MainDescriptor, PowerTableTakesWhatTheDescriptionLeavesFromTheDesign) {
    using PM = PB::OPTIONS_POWER_MANAGEMENT;
    // Every regulator at 0x3F, with VID on or off, in PMBus mode 0 (master) or 1 (slave).
    const auto regulators_at_3f = [](bool vid, uint32_t mode) {
        // The inner function holds copies of both arguments, so it stays usable in the table after
        // the outer call has returned.
        return [vid, mode](PM& pm) {
            pm.set_vid_enable(vid);
            pm.set_mode(mode);
            for (auto& a : *pm.mutable_slave_address()) a.set_slave_address(0x3F);
        };
    };
    const auto margin = [](uint32_t value) { return [value](PM& pm) { pm.set_feedback_read_error_margin(value); }; };
    // A row may change the design's settings, describe a power table, or do neither. The change is
    // applied to the design opened for that row and needs one, so the row without a design has no
    // change. Rows that expect an error list no bytes, since the table is not complete then.
    const struct {
        const char* what;
        bool design;
        std::function<void(PM&)> change;
        std::function<void(PGM_COMMON_XML_FBGEN_ASSEMBLER_POWER_TABLE&)> describe;
        std::vector<std::pair<uint32_t, uint8_t>> bytes;  // offset in the table, value
        const char* error;
        const char* warning;
    } cases[] = {
        {"the description's mode stays",
         true,
         nullptr,
         [](auto& t) { t.write_attribute_enum("mode", PGM_COMMON_XML_ENUM_PWM_MASTER); },
         {{0, 1}, {1, 2}, {2, 10}, {6, 3}},
         "",
         ""},
        {"an unknown regulator is another",
         true,
         [](PM& pm) { pm.set_slave_device_type(2); },
         nullptr,
         {{6, 255}},
         "",
         ""},
        {"no design: the element's defaults",
         false,
         nullptr,
         nullptr,
         {{0, 0}, {1, 0}, {5, 0}, {6, 255}, {7, 0}, {8, 0}, {29, 0}, {31, 0}, {40, 0}},
         "",
         ""},
        {"regulators at 0x3F with VID warn and are written",
         true,
         [](PM& pm) {
             pm.set_vid_enable(true);
             for (auto& a : *pm.mutable_slave_address()) a.set_slave_address(0x3F);
         },
         nullptr,
         {{7, 1}, {8, 0x3F}, {22, 0x3F}},
         "",
         "Skip Power Management"},
        {"regulators at 0x3F without VID are quiet",
         true,
         regulators_at_3f(false, 0),
         nullptr,
         {{1, 0}, {7, 0}, {8, 0x3F}},
         "",
         ""},
        {"regulators at 0x3F with VID as a PMBus slave are quiet",
         true,
         regulators_at_3f(true, 1),
         nullptr,
         {{1, 1}, {7, 1}},
         "",
         ""},
        {"one regulator away from 0x3F is quiet",
         true,
         [&](PM& pm) {
             regulators_at_3f(true, 0)(pm);
             // The eight regulator addresses start at offset 8 of the table and take two bytes
             // each, so address 7 lies at 8 + 2 x 7 = 22 and address 6 at 20. Changing the last
             // one makes sure that the check looks at the whole list and not just at its start.
             pm.mutable_slave_address(7)->set_slave_address(0x3E);
         },
         nullptr,
         {{20, 0x3F}, {22, 0x3E}},
         "",
         ""},
        {"the design's feedback error margin", true, margin(7), nullptr, {{41, 7}}, "", ""},
        {"the description's feedback error margin stays",
         true,
         margin(7),
         [](auto& t) { t.write_attribute_value("feedback_read_error_margin", 9); },
         {{41, 9}},
         "",
         ""},
        {"VID off on a VID part",
         true,
         [](PM& pm) { pm.set_vid_mode(PB::OPTIONS_POWER_MANAGEMENT_VID_MODE_DISABLE_ON_VID_PART); },
         nullptr,
         {},
         "power_management.has_vid_mode() && power_management.vid_mode() != "
         "::PB::OPTIONS_POWER_MANAGEMENT_VID_MODE_DISABLE_ON_VID_PART",
         ""},
        {"a missing setting, though described",
         true,
         [](PM& pm) { pm.clear_version(); },
         [](auto& t) { t.write_attribute_value("version", 3); },
         {},
         "power_management.has_version()",
         ""},
        {"an unknown mode", true, [](PM& pm) { pm.set_mode(3); }, nullptr, {}, "Unsupported Power Management Mode", ""},
        {"unknown option numbers are not judged where the description chose",
         true,
         [](PM& pm) {
             // These four numbers are refused elsewhere in this test when the description is
             // silent. Here the description has chosen each value, so they are not translated and
             // raise no error. This differs from a setting that is absent from the design: the row
             // with the cleared version is refused even though the description gives a version.
             pm.set_mode(3);
             pm.set_bus_speed_mode_khz(2);
             pm.set_vout_format(3);
             pm.set_voltage_unit(2);
         },
         [](auto& t) {
             t.write_attribute_enum("mode", PGM_COMMON_XML_ENUM_PWM_MASTER);
             t.write_attribute_enum("bus_speed_mode", PGM_COMMON_XML_ENUM_400KHZ);
             t.write_attribute_enum("vout_format", PGM_COMMON_XML_ENUM_LINEAR);
             t.write_attribute_enum("vout_unit", PGM_COMMON_XML_ENUM_MILIVOLT);
         },
         {{1, 2}, {5, 1}, {29, 2}, {31, 1}},
         "",
         ""},
    };
    for (const auto& c : cases) {
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        // Replaced for each row, so that a table described earlier does not supply values.
        // make_section further down connects the tracker to it.
        m_element =
            std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR>(PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR);
        // Disconnects the reader of the row before. The row without a design depends on this,
        // since the fixture still owns that reader.
        m_assembler->m_sof_reader = nullptr;
        if (c.design) open_sample_design();
        make_section("IO", 1);
        std::vector<RUROZE_MSG> msgs;
        // The assembler writes its messages into this local list, so the pointer is taken back at
        // the end of the loop body, before the list is destroyed.
        m_assembler->m_msgs = &msgs;
        if (c.change)
            c.change(*m_reader->get_option_data()->mutable_device()->mutable_sdm()->mutable_power_management());
        if (c.describe) {
            auto* table = new PGM_COMMON_XML_FBGEN_ASSEMBLER_POWER_TABLE(PGM_COMMON_XML_ENUM_POWER_TABLE);
            c.describe(*table);
            m_element->add_child(table);
        }
        EXPECT_EQ(error_of([&] { fill(); }), c.error) << c.what;
        for (const auto& [offset, value] : c.bytes) EXPECT_EQ(main_data()[0x160 + offset], value) << c.what << offset;
        bool warned = false;
        for (const auto& m : msgs) warned = warned || (m.type == 1 && m.text == c.warning);
        EXPECT_EQ(warned, *c.warning != '\0') << c.what;
        m_assembler->m_msgs = nullptr;
    }
    // Every setting the table takes from the design must be there.
    const struct {
        void (*clear)(PM&);
        const char* error;
    } missing[] = {
        {[](PM& pm) { pm.clear_vid_mode(); },
         "power_management.has_vid_mode() && power_management.vid_mode() != "
         "::PB::OPTIONS_POWER_MANAGEMENT_VID_MODE_DISABLE_ON_VID_PART"},
        {[](PM& pm) { pm.clear_version(); }, "power_management.has_version()"},
        {[](PM& pm) { pm.clear_mode(); }, "power_management.has_mode()"},
        {[](PM& pm) { pm.clear_voltage_stable_delay_millis(); }, "power_management.has_voltage_stable_delay_millis()"},
        {[](PM& pm) { pm.clear_fpga_release_delay_millis(); }, "power_management.has_fpga_release_delay_millis()"},
        {[](PM& pm) { pm.clear_initial_delay_millis(); }, "power_management.has_initial_delay_millis()"},
        {[](PM& pm) { pm.clear_bus_speed_mode_khz(); }, "power_management.has_bus_speed_mode_khz()"},
        {[](PM& pm) { pm.set_bus_speed_mode_khz(2); }, "Unsupported Power Management Bus Speed Mode"},
        {[](PM& pm) { pm.clear_slave_device_type(); }, "power_management.has_slave_device_type()"},
        {[](PM& pm) { pm.clear_vid_enable(); }, "power_management.has_vid_enable()"},
        {[](PM& pm) { pm.mutable_slave_address()->RemoveLast(); }, "power_management.slave_address_size() == 8"},
        {[](PM& pm) { pm.add_slave_address()->set_slave_address(1); }, "power_management.slave_address_size() == 8"},
        {[](PM& pm) { pm.mutable_slave_address(7)->clear_slave_address(); },
         "power_management.slave_address(i).has_slave_address()"},
        {[](PM& pm) { pm.clear_direct_format(); }, "power_management.has_direct_format()"},
        {[](PM& pm) { pm.mutable_direct_format()->clear_m(); }, "power_management.direct_format().has_m()"},
        {[](PM& pm) { pm.mutable_direct_format()->clear_b(); }, "power_management.direct_format().has_b()"},
        {[](PM& pm) { pm.mutable_direct_format()->clear_r(); }, "power_management.direct_format().has_r()"},
        {[](PM& pm) { pm.clear_vout_format(); }, "power_management.has_vout_format()"},
        {[](PM& pm) { pm.set_vout_format(3); }, "Unsupported Power Management VOUT Format"},
        {[](PM& pm) { pm.clear_linear_format_n(); }, "power_management.has_linear_format_n()"},
        {[](PM& pm) { pm.clear_voltage_unit(); }, "power_management.has_voltage_unit()"},
        {[](PM& pm) { pm.set_voltage_unit(2); }, "Unsupported Power Management VOUT Unit"},
        {[](PM& pm) { pm.clear_page_command_enable(); }, "power_management.has_page_command_enable()"},
    };
    for (const auto& c : missing) {
        fresh_descriptor();
        open_sample_design();
        make_section("IO", 1);
        // A fresh design is opened for each row, so a setting removed in one row is back in the
        // next and the message can be traced to one change. The regulator list has to have exactly
        // eight entries: removing one gives seven, adding one gives nine, and both are refused
        // with the same message.
        c.clear(*m_reader->get_option_data()->mutable_device()->mutable_sdm()->mutable_power_management());
        EXPECT_EQ(error_of([&] { fill(); }), c.error);
    }

    // A table needs its place in the descriptor, whether or not the design has options; the refusal comes
    // before the description's table is filled.
    for (const bool design : {false, true}) {
        m_element =
            std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR>(PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR);
        auto* table = new PGM_COMMON_XML_FBGEN_ASSEMBLER_POWER_TABLE(PGM_COMMON_XML_ENUM_POWER_TABLE);
        m_element->add_child(table);
        // Set by hand, because update_power_table is called here without make_section and would
        // otherwise go through the address of the replaced element.
        m_tracker.main_descriptor = m_element.get();
        uint8_t* nowhere = nullptr;
        // The reader is the one opened for the last row of the loop above, which is still in the
        // fixture.
        PB::OPTIONS* option = design ? m_reader->get_option_data() : nullptr;
        EXPECT_EQ(error_of([&] { m_assembler->update_power_table(option, nowhere); }), "power_data != NULL") << design;
        // An attribute that is still empty proves that the refusal came before values were copied
        // into the description's table.
        EXPECT_TRUE(table->is_attribute_empty("version")) << design;
    }
}

// One row sets a few design options and names the descriptor fields they should end up in, the
// error they should cause or the message they should leave. Several options are meant for certain
// section kinds, so the same setting appears in different kinds with different results: a value is
// written in one, and ignored without a range check in another.
TEST_F(MainDescriptor, OptionFieldsFollowTheDesignsSettings) {
    using DEVICE = PB::OPTIONS_DEVICE;
    // Temperatures are stored as signed eighths of a degree in 16 bits. For -40 that is -320,
    // stored as 0xFEC0; the casts keep the sign bits from spreading into the 64-bit value the
    // field is compared with.
    const auto temperature = [](int32_t t) { return uint64_t(uint16_t(int16_t(t * 8))); };
    const struct {
        const char* what;
        const char* kind;
        // The assembler's condition bits for the row. Nearly all rows use 2, the full bitstream,
        // and the CvP rows add 8.
        uint64_t condition;
        std::function<void(DEVICE&)> change;
        std::vector<std::pair<const char*, uint64_t>> fields;
        const char* error;
        const char* message;
    } cases[] = {
        {"scrubbing without detection",
         "IO",
         2,
         [](DEVICE& d) { d.mutable_sdm()->set_seu_auto_correction_enable(true); },
         {{"LSM_FLAGS", 0}},
         "",
         "Internal scrubbing will not be enabled when error detection is disabled"},
        {"scrubbing with detection",
         "IO",
         2,
         [](DEVICE& d) {
             d.mutable_sdm()->set_seu_auto_correction_enable(true);
             d.mutable_sdm()->set_seu_enable(true);
         },
         {{"LSM_FLAGS", 1}},
         "",
         ""},
        {"schemes",
         "IO",
         2,
         [](DEVICE& d) { d.set_configuration_scheme(6); },
         {{"CONFIGURATION_IMAGE_TYPE", 0}},
         "",
         ""},
        {"fuses, retries and ratio",
         "IO",
         2,
         [](DEVICE& d) {
             d.mutable_fuse()->set_jtag_disable(PB::OPTIONS_FUSE::ON_STICKY);
             d.mutable_fuse()->set_bbram_key_disable(PB::OPTIONS_FUSE::ON_CHECK);
             // The stored retry count is one less than the design's: 3 becomes 2 here, and the
             // later row with 1 gives 0. A count of 4 is refused, since the design's number has to
             // be at most 3.
             d.mutable_sdm()->set_remote_update_max_retry(3);
             d.set_scrambler_ratio(16);
         },
         {{"SO_JTAG_DISABLE", 2}, {"SO_BBRAM_KEY_DISABLE", 3}, {"RSU_MAX_RETRY", 2}, {"SCRAMBLER_RATIO", 16}},
         "",
         ""},
        {"anti-tamper in eighths of a degree",
         "IO",
         2,
         [](DEVICE& d) {
             d.mutable_anti_tamper()->set_temp_upper_bound(-40);
             d.mutable_anti_tamper()->set_response_level(PB::OPTIONS_ANTI_TAMPER::TYPEIII);
         },
         {{"ATO_TEMP_UPPER_BOUND_VALUE", temperature(-40)}, {"ATO_GLOBAL_TAMPER_DETECTION_ENABLE", 3}},
         "",
         ""},
        {"a temperature out of range",
         "IO",
         2,
         [](DEVICE& d) { d.mutable_anti_tamper()->set_temp_lower_bound(128); },
         {},
         "int(temp) >= -128 && int(temp) < 128",
         ""},
        {"a scrambler ratio out of the list",
         "CORE",
         2,
         [](DEVICE& d) { d.set_scrambler_ratio(3); },
         {},
         "temp == 0 || temp == 1 || temp == 2 || temp == 4 || temp == 8 || temp == 16 || temp == 32 || "
         "temp == 64 || temp == DWORD(-1)",
         ""},
        {"a core section uses the IO design's digest",
         "CORE",
         2,
         [](DEVICE& d) { d.set_io_hash(std::string(64, 'a')); },
         {{"USED_SLOT_NUMBER", 1}, {"USED_SLOT_TABLE_OFFSET", 0x800}, {"PROVIDED_SLOT_NUMBER", 1}},
         "",
         "IO hash is AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"fault injection with error detection",
         "IO",
         2,
         [](DEVICE& d) {
             // Fault injection needs error detection to be on. The next row sets injection alone
             // and gets 0 and a message instead of an error.
             d.mutable_sdm()->set_fault_injection(true);
             d.mutable_sdm()->set_seu_enable(true);
         },
         {{"ENABLE_FAULT_INJECTION", 1}},
         "",
         ""},
        {"fault injection without error detection",
         "IO",
         2,
         [](DEVICE& d) { d.mutable_sdm()->set_fault_injection(true); },
         {{"ENABLE_FAULT_INJECTION", 0}},
         "",
         "Fault injection will not be enabled when error detection is disabled"},
        {"fault injection needs the detection flag to be present",
         "IO",
         2,
         [](DEVICE& d) {
             // Injection is off here, yet the row is refused: the detection flag must be present
             // in the design, even where its value would make no difference.
             d.mutable_sdm()->set_fault_injection(false);
             d.mutable_sdm()->clear_seu_enable();
         },
         {},
         "device.sdm().has_seu_enable() && device.sdm().has_seu_auto_correction_enable()",
         ""},
        {"scheme 1",
         "IO",
         2,
         [](DEVICE& d) { d.set_configuration_scheme(1); },
         {{"CONFIGURATION_IMAGE_TYPE", 9}},
         "",
         ""},
        {"scheme 2",
         "IO",
         2,
         [](DEVICE& d) { d.set_configuration_scheme(2); },
         {{"CONFIGURATION_IMAGE_TYPE", 14}},
         "",
         ""},
        {"scheme 3",
         "IO",
         2,
         [](DEVICE& d) { d.set_configuration_scheme(3); },
         {{"CONFIGURATION_IMAGE_TYPE", 13}},
         "",
         ""},
        {"scheme 4",
         "IO",
         2,
         [](DEVICE& d) { d.set_configuration_scheme(4); },
         {{"CONFIGURATION_IMAGE_TYPE", 8}},
         "",
         ""},
        {"scheme 5",
         "IO",
         2,
         [](DEVICE& d) { d.set_configuration_scheme(5); },
         {{"CONFIGURATION_IMAGE_TYPE", 9}},
         "",
         ""},
        {"a core section takes neither clock",
         "CORE",
         2,
         [](DEVICE& d) {
             // Both clocks are removed and the core section still fills, with zeros in the two
             // fields. An IO section refuses the design when its flash clock is missing, as a
             // later row checks.
             d.clear_device_init_clock_hz();
             d.clear_active_serial_clock_hz();
         },
         {{"OSC_CLK_1_FREQ", 0}, {"AS_CLK", 0}},
         "",
         ""},
        {"the largest configuration clock",
         "HPIO",
         2,
         [](DEVICE& d) { d.set_device_init_clock_hz(0x0FFFFFFF); },
         {{"OSC_CLK_1_FREQ", 0x0FFFFFFF}},
         "",
         ""},
        {"a configuration clock beyond its field",
         "DCIO",
         2,
         [](DEVICE& d) { d.set_device_init_clock_hz(0x10000000); },
         {},
         "value <= 0xFFFFFFF",
         ""},
        {"an IO section needs the flash clock",
         "IO",
         2,
         [](DEVICE& d) { d.clear_active_serial_clock_hz(); },
         {},
         "device.has_active_serial_clock_hz()",
         ""},
        // Two rows, so that each pair of fuse fields differs in one of them and a swap shows.
        {"the eight fuses in their order",
         "CORE",
         2,
         [](DEVICE& d) {
             using F = PB::OPTIONS_FUSE;
             F& f = *d.mutable_fuse();
             f.set_jtag_disable(F::ON);
             f.set_secure_clock(F::ON_STICKY);
             f.set_aes_key_update(F::ON_CHECK);
             f.set_virtual_efuse_disable(F::OFF);
             f.set_security_efuse_crc_enable(F::ON);
             f.set_hps_fpga_debug_disable(F::ON_STICKY);
             f.set_efuse_key_disable(F::ON_CHECK);
             f.set_bbram_key_disable(F::OFF);
         },
         {{"SO_JTAG_DISABLE", 1},
          {"SO_SECURE_CLOCK", 2},
          {"SO_AES_KEY_UPDATE", 3},
          {"SO_VIRTUAL_EFUSE_DISABLE", 0},
          {"SO_SECURITY_EFUSE_CRC_ENABLE", 1},
          {"SO_HPS_FPGA_DEBUG_DISABLE", 2},
          {"SO_EFUSE_KEY_DISABLE", 3},
          {"SO_BBRAM_KEY_DISABLE", 0}},
         "",
         ""},
        {"the eight fuses the other way round",
         "CORE",
         2,
         [](DEVICE& d) {
             using F = PB::OPTIONS_FUSE;
             // Fields that share a value in the row before differ in this one. SO_JTAG_DISABLE and
             // SO_SECURITY_EFUSE_CRC_ENABLE are both 1 there, but 0 and 3 here, so exchanging them
             // fails in this row.
             F& f = *d.mutable_fuse();
             f.set_jtag_disable(F::OFF);
             f.set_secure_clock(F::ON);
             f.set_aes_key_update(F::ON_STICKY);
             f.set_virtual_efuse_disable(F::ON_CHECK);
             f.set_security_efuse_crc_enable(F::ON_CHECK);
             f.set_hps_fpga_debug_disable(F::ON_STICKY);
             f.set_efuse_key_disable(F::ON);
             f.set_bbram_key_disable(F::OFF);
         },
         {{"SO_JTAG_DISABLE", 0},
          {"SO_SECURE_CLOCK", 1},
          {"SO_AES_KEY_UPDATE", 2},
          {"SO_VIRTUAL_EFUSE_DISABLE", 3},
          {"SO_SECURITY_EFUSE_CRC_ENABLE", 3},
          {"SO_HPS_FPGA_DEBUG_DISABLE", 2},
          {"SO_EFUSE_KEY_DISABLE", 1},
          {"SO_BBRAM_KEY_DISABLE", 0}},
         "",
         ""},
        {"fuse cancellation in an IO section",
         "IO",
         2,
         [](DEVICE& d) { d.set_fuse_cancellation_permit(0xA5); },
         {{"FUSE_CANCELLATION_PERMIT", 0xA5}},
         "",
         ""},
        {"fuse cancellation in an HPIO section",
         "HPIO",
         2,
         [](DEVICE& d) { d.set_fuse_cancellation_permit(0x5A); },
         {{"FUSE_CANCELLATION_PERMIT", 0x5A}},
         "",
         ""},
        {"no fuse cancellation in a core section",
         "CORE",
         2,
         [](DEVICE& d) { d.set_fuse_cancellation_permit(0xA5); },
         {{"FUSE_CANCELLATION_PERMIT", 0}},
         "",
         ""},
        {"no fuse cancellation in a DCIO section",
         "DCIO",
         2,
         [](DEVICE& d) { d.set_fuse_cancellation_permit(0xA5); },
         {{"FUSE_CANCELLATION_PERMIT", 0}},
         "",
         ""},
        {"every anti-tamper field",
         "HPIO",
         2,
         [](DEVICE& d) {
             PB::OPTIONS_ANTI_TAMPER& at = *d.mutable_anti_tamper();
             at.set_response_level(PB::OPTIONS_ANTI_TAMPER::TYPEV);
             at.set_freq_tamper_detect_enable(true);
             // The thresholds use different digits throughout, so a truncated or exchanged value
             // cannot match. The two temperatures are the ends of the accepted range, -128 to 127.
             at.set_freq_diff_trigger_threshold(0x12345678);
             at.set_temp_tamper_detect_enable(true);
             at.set_temp_upper_bound(127);
             at.set_temp_lower_bound(-128);
             at.set_vccl_tamper_detect_enable(true);
             at.set_vccl_sdm_tamper_detect_enable(true);
             at.set_volt_diff_trigger_threshold(0x9ABCDEF0);
         },
         {{"ATO_GLOBAL_TAMPER_DETECTION_ENABLE", 5},
          {"ATO_FREQ_TAMPER_DETECT_ENABLE", 1},
          {"ATO_FREQ_DIFF_TRIGGER_THRESHOLD", 0x12345678},
          {"ATO_TEMP_TAMPER_DETECT_ENABLE", 1},
          {"ATO_TEMP_UPPER_BOUND_VALUE", 0x03F8},  // 127 x 8
          {"ATO_TEMP_LOWER_BOUND_VALUE", 0xFC00},  // -128 x 8
          {"ATO_VCCL_TAMPER_DETECT_ENABLE", 1},
          {"ATO_VCCL_SDM_TAMPER_DETECT_ENABLE", 1},
          {"ATO_VOLT_DIFF_TRIGGER_THRESHOLD", 0x9ABCDEF0}},
         "",
         ""},
        {"the lowest response level",
         "IO",
         2,
         [](DEVICE& d) { d.mutable_anti_tamper()->set_response_level(PB::OPTIONS_ANTI_TAMPER::HIDDEN_DISABLE); },
         {{"ATO_GLOBAL_TAMPER_DETECTION_ENABLE", 1}, {"ATO_FREQ_TAMPER_DETECT_ENABLE", 0}},
         "",
         ""},
        {"anti-tamper only in IO and HPIO sections",
         "CORE",
         2,
         [](DEVICE& d) {
             d.mutable_anti_tamper()->set_response_level(PB::OPTIONS_ANTI_TAMPER::TYPEIV);
             // 500 is far outside the range that an IO section accepts, but a core section does
             // not look at the anti-tamper options, so there is no error and the field stays 0.
             d.mutable_anti_tamper()->set_temp_upper_bound(500);
         },
         {{"ATO_GLOBAL_TAMPER_DETECTION_ENABLE", 0}, {"ATO_TEMP_UPPER_BOUND_VALUE", 0}},
         "",
         ""},
        {"a temperature just below the range",
         "IO",
         2,
         [](DEVICE& d) { d.mutable_anti_tamper()->set_temp_upper_bound(-129); },
         {},
         "int(temp) >= -128 && int(temp) < 128",
         ""},
        {"a retry count of one means none",
         "CORE",
         2,
         [](DEVICE& d) { d.mutable_sdm()->set_remote_update_max_retry(1); },
         {{"RSU_MAX_RETRY", 0}},
         "",
         ""},
        {"a retry count beyond three",
         "CORE",
         2,
         [](DEVICE& d) { d.mutable_sdm()->set_remote_update_max_retry(4); },
         {},
         "temp >= 0 && temp <= 3",
         ""},
        {"a core digest of the wrong length",
         "CORE",
         2,
         [](DEVICE& d) { d.set_io_hash(std::string(63, 'a')); },
         {},
         "io_hash.size() == 64",
         ""},
        {"a CvP condition without a capable design",
         "IO",
         2 | 8,
         [](DEVICE& d) { d.set_cvp_hash(std::string(64, '5')); },
         {},
         "SOF must be CvP capabled",
         ""},
        {"a CvP digest in a full bitstream is provided and used",
         "IO",
         2 | 8,
         [](DEVICE& d) {
             // The condition bit asks for CvP, the capability flag permits it and the digest
             // supplies the content; the row before lacks the flag and is refused. Keep this row
             // last, because the checks after the loop read the descriptor that it leaves behind.
             d.set_cvp_capable(true);
             d.set_cvp_hash(std::string(64, '5'));
         },
         {{"USED_SLOT_NUMBER", 1}, {"PROVIDED_SLOT_NUMBER", 1}},
         "",
         ""},
    };
    for (const auto& c : cases) {
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        open_sample_design();
        make_section(c.kind, 1);
        m_assembler->m_bitstream_condition = c.condition;
        std::vector<RUROZE_MSG> msgs;
        m_assembler->m_msgs = &msgs;
        // The options are edited after the design is opened and before fill reads them. Opening
        // the design again for the next row undoes the edit.
        c.change(*m_reader->get_option_data()->mutable_device());
        EXPECT_EQ(error_of([&] { fill(); }), c.error) << c.what;
        for (const auto& [name, value] : c.fields) EXPECT_EQ(field(main_data(), name), value) << c.what << " " << name;
        if (*c.message != '\0') {
            // The expected text may be one of several messages, so the whole list is searched.
            // Rows without a text make no claim about messages.
            bool said = false;
            for (const auto& m : msgs) said = said || m.text == c.message;
            EXPECT_TRUE(said) << c.what;
        }
        m_assembler->m_msgs = nullptr;
    }
    // The used IO slot carries the digest that the text spells.
    const uint8_t* d = main_data();
    EXPECT_EQ(d[0x800 + 3], 2);  // CVP, from the last good case
    EXPECT_EQ(d[0x800 + 8], 0x55);
}

// Which digests a section provides and uses in each boot order: the IO design's digest, the HPS IO
// digest (the design's own one when it has it, else the IO digest), none in a periphery image.
TEST_F(MainDescriptor, SlotEntriesFollowTheBootOrder) {
    // These bits are stored in the assembler's condition, one per row here. The section kind and
    // this bit together decide which slots are written.
    constexpr uint64_t PERIPH = 0x1, FULL = 0x2, HPS_PHASE = 0x10, FPGA_PHASE = 0x20, FPGA_FIRST = 0x40;
    struct ENTRY {
        uint8_t kind;  // 0 IO, 1 PR, 3 HPIO
        uint8_t hash;  // its first byte
        // Lets the vectors of found and expected entries be compared directly, which checks their
        // number and order as well.
        bool operator==(const ENTRY&) const = default;
    };
    // The digests are planted as repeated hex digits, so 'a' gives the first byte 0xAA and 'c'
    // gives 0xCC. HPIO_A is therefore an HPS IO slot that fell back to the IO digest, and
    // NO_REGION is the anonymous partial reconfiguration slot with an empty digest.
    constexpr ENTRY IO_A{0, 0xAA}, HPIO_C{3, 0xCC}, HPIO_A{3, 0xAA}, NO_REGION{1, 0};
    // Reading the first two rows: in the FPGA phase an IO section provides the IO digest and uses
    // the HPS IO digest, which is 0xCC when the design has one and 0xAA when it does not. An HPS
    // section provides nothing; it uses the HPS IO digest in the HPS phase, the IO digest when the
    // FPGA comes first, and none in the FPGA phase.
    const struct {
        const char* kind;
        uint64_t condition;
        bool hps_io_hash;
        std::vector<ENTRY> provided, used;
    } cases[] = {
        {"IO", FPGA_PHASE, true, {IO_A}, {HPIO_C}}, {"IO", FPGA_PHASE, false, {IO_A}, {HPIO_A}},
        {"IO", HPS_PHASE, true, {IO_A}, {}},        {"IO", PERIPH, true, {}, {}},
        {"HPIO", HPS_PHASE, true, {HPIO_C}, {}},    {"HPIO", HPS_PHASE, false, {HPIO_A}, {}},
        {"HPIO", FPGA_PHASE, true, {}, {}},         {"HPS", HPS_PHASE, true, {}, {HPIO_C}},
        {"HPS", FPGA_FIRST, true, {}, {IO_A}},      {"HPS", FPGA_PHASE, true, {}, {}},
        {"CORE", FULL, true, {NO_REGION}, {IO_A}},
    };
    // Collects the kind and first digest byte of each entry in the table that the two named fields
    // describe. Entries are 44 bytes apart. With a count of 0 the offset is not used, so an absent
    // table gives an empty list.
    const auto entries = [&](const char* offset_field, const char* count_field) {
        const uint8_t* d = main_data();
        std::vector<ENTRY> found;
        const uint64_t offset = field(d, offset_field);
        for (uint64_t i = 0; i < field(d, count_field); ++i) {
            const uint8_t* e = d + offset + 44 * i;
            EXPECT_EQ(e[0], 0x2C);
            EXPECT_EQ(e[1], 0x2C);
            found.push_back({e[3], e[8]});
        }
        return found;
    };
    for (const auto& c : cases) {
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        open_sample_design();
        make_section(c.kind, 1);
        m_assembler->m_bitstream_condition = c.condition;
        PB::OPTIONS_DEVICE& device = *m_reader->get_option_data()->mutable_device();
        device.set_io_hash(std::string(64, 'a'));
        // Left out in some rows to force the fallback to the IO digest. The design is opened again
        // for each row, so a digest from the row before is not still set.
        if (c.hps_io_hash) device.set_hps_io_hash(std::string(64, 'c'));
        fill();
        const std::string what = std::string(c.kind) + " in condition " + std::to_string(c.condition) +
                                 (c.hps_io_hash ? " with" : " without") + " an HPS IO digest";
        EXPECT_EQ(entries("PROVIDED_SLOT_TABLE_OFFSET", "PROVIDED_SLOT_NUMBER"), c.provided) << what;
        EXPECT_EQ(entries("USED_SLOT_TABLE_OFFSET", "USED_SLOT_NUMBER"), c.used) << what;
    }
}

// The same HPS options are filled twice, once without an input element and once with one, and they
// reach the descriptor in the second case only. The expected flags 0x12 are 0x02 for debug access
// on the HPS pins and 0x10 for the disabled cold reset.
TEST_F(MainDescriptor, HpsFlagsComeOnlyWithAnInputFile) {
    ruroze_samples::DESIGN_REQUEST request;
    request.device = "kx5";
    request.hps = true;
    const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
    const std::string path = m_dir.file("hps.sof");
    ASSERT_EQ(ruroze_samples::write_sample_design(*design, path), "");
    m_reader = std::make_unique<RUROZE_SOF_READER>(path, "", "", false, false, 3, false, RUROZE_SOF_ERROR_HANDLE_RETURN,
                                                   nullptr);
    m_assembler->m_sof_reader = m_reader.get();
    PB::OPTIONS_HPS& hps = *m_reader->get_option_data()->mutable_device()->mutable_hps();
    hps.set_hps_dap_split_mode(PB::OPTIONS_HPS::DAP_USE_HPS_PINS);
    hps.set_hps_cold_reset_enable(false);
    // Known width codes are single bits such as 1, 2 or 4. The 3 is not one of them, so the width
    // field stays 0 in both passes.
    hps.set_ddr_width(3);
    hps.set_hps_ddr_present(true);
    for (const bool with_input : {false, true}) {
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        make_section("HPS", 1);
        PGM_COMMON_XML_FBGEN_ASSEMBLER_INPUT_FILE input(PGM_COMMON_XML_ENUM_INPUT_FILE);
        m_assembler->m_input_file = with_input ? &input : nullptr;
        fill();
        // The input element is a local of the loop body, so its address is withdrawn before it is
        // destroyed.
        m_assembler->m_input_file = nullptr;
        EXPECT_EQ(field(main_data(), "HPS_FLAGS"), with_input ? 0x12u : 0u);
        EXPECT_EQ(field(main_data(), "DDR_WIDTH"), 0u);
        // HPS first (8), HPS present (2), DDR present (1).
        EXPECT_EQ(field(main_data(), "BITSTREAM_VARIABLES"), with_input ? 0xBu : 0u);
    }
}

// Starts from HPS options with only the required settings present and changes a little in each
// row, so a wrong bit can be traced to one option. An unknown memory width gives 0 instead of an
// error, while the four settings of the starting point have to be present.
TEST_F(MainDescriptor, HpsFieldsFollowTheHpsOptions) {
    using HPS = PB::OPTIONS_HPS;
    const struct {
        const char* what;
        std::function<void(HPS&)> change;
        uint64_t flags, ddr_width, variables;
        const char* error;
    } cases[] = {
        {"nothing set", [](HPS&) {}, 0, 0, 0, ""},
        {"debug access on the SDM pins", [](HPS& h) { h.set_hps_dap_split_mode(1); }, 0x01, 0, 0, ""},
        {"debug access on the HPS pins", [](HPS& h) { h.set_hps_dap_split_mode(2); }, 0x02, 0, 0, ""},
        {"JTAG mode 1", [](HPS& h) { h.set_hps_jtag_mode(1); }, 0x04, 0, 0, ""},
        {"JTAG mode 2", [](HPS& h) { h.set_hps_jtag_mode(2); }, 0x08, 0, 0, ""},
        {"JTAG mode 0", [](HPS& h) { h.set_hps_jtag_mode(0); }, 0, 0, 0, ""},
        {"no cold reset", [](HPS& h) { h.set_hps_cold_reset_enable(false); }, 0x10, 0, 0, ""},
        {"cold reset", [](HPS& h) { h.set_hps_cold_reset_enable(true); }, 0, 0, 0, ""},
        {"16-bit memory", [](HPS& h) { h.set_ddr_width(1); }, 0, 16, 0, ""},
        {"24-bit memory", [](HPS& h) { h.set_ddr_width(2); }, 0, 24, 0, ""},
        {"32-bit memory", [](HPS& h) { h.set_ddr_width(4); }, 0, 32, 0, ""},
        {"40-bit memory", [](HPS& h) { h.set_ddr_width(8); }, 0, 40, 0, ""},
        {"64-bit memory", [](HPS& h) { h.set_ddr_width(16); }, 0, 64, 0, ""},
        {"72-bit memory", [](HPS& h) { h.set_ddr_width(32); }, 0, 72, 0, ""},
        {"an unknown memory width", [](HPS& h) { h.set_ddr_width(64); }, 0, 0, 0, ""},
        {"memory present", [](HPS& h) { h.set_hps_ddr_present(true); }, 0, 0, 0x1, ""},
        {"HPS present", [](HPS& h) { h.set_hps_present(true); }, 0, 0, 0x2, ""},
        {"HPS configured by the FPGA", [](HPS& h) { h.set_config_order(HPS::HPS_BY_FPGA); }, 0, 0, 0x4, ""},
        {"HPS first", [](HPS& h) { h.set_config_order(HPS::HPS_FIRST); }, 0, 0, 0x8, ""},
        {"everything at once",
         [](HPS& h) {
             // The flags add up to 0x02 + 0x04 + 0x10 = 0x16, and the variables to 0x1 for memory,
             // 0x2 for the HPS and 0x8 for HPS first, which is 0xB. The width code 32 stands for
             // 72 bits.
             h.set_hps_dap_split_mode(2);
             h.set_hps_jtag_mode(1);
             h.set_hps_cold_reset_enable(false);
             h.set_ddr_width(32);
             h.set_hps_ddr_present(true);
             h.set_hps_present(true);
             h.set_config_order(HPS::HPS_FIRST);
         },
         0x16, 72, 0xB, ""},
        {"no debug access mode", [](HPS& h) { h.clear_hps_dap_split_mode(); }, 0, 0, 0,
         "hps->has_hps_dap_split_mode()"},
        {"the memory flag is asked first",
         [](HPS& h) {
             // Two settings are missing at once, and the message names the memory flag. This fixes
             // the order of the checks.
             h.clear_hps_ddr_present();
             h.clear_hps_present();
         },
         0, 0, 0, "hps->has_hps_ddr_present()"},
        {"no HPS flag", [](HPS& h) { h.clear_hps_present(); }, 0, 0, 0, "hps->has_hps_present()"},
        {"no configuration order", [](HPS& h) { h.clear_config_order(); }, 0, 0, 0, "hps->has_config_order()"},
    };
    PGM_COMMON_XML_FBGEN_ASSEMBLER_INPUT_FILE input(PGM_COMMON_XML_ENUM_INPUT_FILE);
    for (const auto& c : cases) {
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        open_sample_design();
        make_section("HPS", 1);
        // Has to come after open_sample_design, which clears the pointer. Without an input element
        // the HPS fields would stay 0 whatever the row sets.
        m_assembler->m_input_file = &input;
        HPS& hps = *m_reader->get_option_data()->mutable_device()->mutable_hps();
        // Removes what the sample design brought along, then puts back the settings that fill
        // insists on, at values that add no bits. The row's change comes after this, so it can
        // also take one of them away.
        hps.Clear();
        hps.set_hps_dap_split_mode(0);
        hps.set_hps_ddr_present(false);
        hps.set_hps_present(false);
        hps.set_config_order(HPS::HPS_AFTER_INIT_DONE);
        c.change(hps);
        EXPECT_EQ(error_of([&] { fill(); }), c.error) << c.what;
        m_assembler->m_input_file = nullptr;
        if (*c.error != '\0') continue;
        EXPECT_EQ(field(main_data(), "HPS_FLAGS"), c.flags) << c.what;
        EXPECT_EQ(field(main_data(), "DDR_WIDTH"), c.ddr_width) << c.what;
        EXPECT_EQ(field(main_data(), "BITSTREAM_VARIABLES"), c.variables) << c.what;
    }
}

// A part with an index is stored as that index plus one under revision 0. A part with a hash
// instead is stored as a 48-bit value in two fields under revision 1. An unknown part, an empty
// name or the switched-off option leaves the fields at 0, which the added one keeps distinct from
// index 0.
TEST_F(MainDescriptor, OrderingCodeIsTheIndexOrTheSplitHash) {
    const uint32_t index = PGMDEV_MGR::get_opn_enum("TV5X040S");
    const uint64_t hash = PGMDEV_MGR::get_opn_hash("TV5X040H");
    // Both sample parts must be known in the way the table assumes. Otherwise the expected values
    // would be computed from the marker for an unknown part.
    ASSERT_NE(index, PGMDEV_MGR::NO_OPN_ENUM);
    ASSERT_NE(hash, PGMDEV_MGR::NO_OPN_HASH);
    const struct {
        const char* device;
        bool write;
        uint64_t opn_enum, opn_enum0, revision;
    } cases[] = {
        {"TV5X040S", true, index + 1ULL, 0, 0},
        // The hash's low 30 bits, then the 18 above them, marked as revision 1.
        {"TV5X040H", true, hash & 0x3FFFFFFF, (hash >> 30) & 0x3FFFF, 1},
        {"NO-SUCH-PART", true, 0, 0, 0},
        {"", true, 0, 0, 0},
        {"TV5X040S", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        make_section("CORE", 1);
        // Set directly after the section is built. No design is opened in this test, as opening
        // one would replace the name.
        m_assembler->m_device_name = c.device;
        m_argument.write_opn = c.write;
        fill();
        const std::string what = std::string(c.device) + (c.write ? "" : " with the switch off");
        EXPECT_EQ(field(main_data(), "OPN_ENUM"), c.opn_enum) << what;
        EXPECT_EQ(field(main_data(), "OPN_ENUM0"), c.opn_enum0) << what;
        EXPECT_EQ(field(main_data(), "OPN_ENUM_REVISION"), c.revision) << what;
    }
    m_argument.write_opn = true;
}

// The state is a byte with three values, and only the explicit true switches the offload on. A
// state not yet initialised counts like false.
TEST_F(MainDescriptor, AnAsicDesignOffloadsTheFullChipFirmware) {
    const struct {
        uint8_t asic;
        uint64_t offload;
    } cases[] = {{RUROZE_BYTE_BOOLEAN_TRUE, 1}, {RUROZE_BYTE_BOOLEAN_FALSE, 0}, {RUROZE_BYTE_HAS_NOT_INITIALIZE, 0}};
    for (const auto& c : cases) {
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        open_sample_design();
        make_section("CORE", 1);
        m_assembler->m_asic = c.asic;
        fill();
        EXPECT_EQ(field(main_data(), "ENABLE_FULL_CHIP_OFFLOAD_FIRMWARE"), c.offload) << int(c.asic);
    }
}

TEST_F(MainDescriptor, TheHostsHiddenSwitchDecidesTheNonAsDeviceFlag) {
    // Without a design the part counts as one that does not boot from active-serial flash.
    const struct {
        // A null value means that the setting is not touched, so that row has to stay first,
        // before the loop sets the switch. OFF clears the flag although no design is present, and
        // ON gives the same result as the default.
        const char* value;
        uint64_t flag;
    } cases[] = {{nullptr, 1}, {"OFF", 0}, {"ON", 1}};
    for (const auto& c : cases) {
        if (c.value != nullptr) HOST_SETTINGS::set("ini", "ruroze_non_as_device", c.value);
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        make_section("CORE", 1);
        fill();
        EXPECT_EQ(field(main_data(), "NON_AS_DEVICE"), c.flag) << (c.value ? c.value : "unset");
    }
    // The switch lives outside the fixture and would otherwise still apply to tests that run
    // later.
    HOST_SETTINGS::erase("ini", "ruroze_non_as_device");
}

// A round trip: a section is chained, filled and sealed, and the analyser must accept it. One bit
// is then changed without sealing again, and the analyser must report the check word.
TEST_F(MainDescriptor, TheAnalyserAcceptsAFilledChainedSectionAndNoticesALaterChange) {
    open_sample_design();
    make_section("IO", 0);
    // Action blocks that hold one comment each, as the analyser reads them.
    for (uint32_t i = 0; i < 4; ++i) {
        // A zeroed block with four words at its start. The last word holds the block's number, so
        // the four blocks differ from one another and so do their hashes.
        BYTES bytes(BLOCK, 0);
        put_dword(bytes.data(), get_enum_from_string("ACTION", "COMMENT_ACTION"));
        put_dword(bytes.data() + 4, 16);
        put_dword(bytes.data() + 8, 0x746E6F63);  // "cont"
        put_dword(bytes.data() + 12, i);
        m_blocks.emplace_back(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, bytes.data(), BLOCK);
    }
    m_assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_FULL;
    // Chained as packing chains a section: a hash block after the descriptors, its digest and routes in
    // the main descriptor.
    const auto routes = RUROZE_BITSTREAM_FORMAT::hash_and_route_data(m_blocks, PGM_COMMON_XML_ENUM_SHA_384, 1, 2, 15,
                                                                     BLOCK, 192, 240, 16, false);
    RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(m_blocks, PGM_COMMON_XML_ENUM_SHA_384, routes, 0, 2,
                                                                   192, 188);
    // Comes after the chaining, because the hash and routes are written into the main descriptor
    // and the check word has to cover them. Filled first, the descriptor would carry a seal that
    // no longer matches.
    fill();
    BYTES section;
    for (const auto& block : m_blocks) section.insert(section.end(), block.data, block.data + block.size);
    // Takes the bytes by value, so the analyser works on a copy and the original section can be
    // used for the changed variant.
    const auto analyse = [](BYTES bytes) {
        return error_of([&] {
            RUROZE_BITSTREAM_ANALYZER(bytes.data(), static_cast<unsigned int>(bytes.size()), "tolven", 1, true, false,
                                      true, true);
        });
    };
    // The assertion switch is a global setting, so it is turned back on at the end of the test.
    RUROZE_SETTING_MGR::set_assertion(false);
    EXPECT_EQ(analyse(section), "");
    BYTES changed = section;
    // The byte lies in the JTAG id, well inside the 4092 bytes that the check word covers.
    changed[0x40] ^= 1;  // the JTAG id, after the seal
    EXPECT_THAT(analyse(changed), HasSubstr("Main Descriptor CRC mismatch"));
    RUROZE_SETTING_MGR::set_assertion(true);
}

// Region ids whose two upper digits (of the low six) are set and whose four lower ones are zero.
uint32_t region_id(uint32_t i) {
    // Both digits run from 1 to 15 and are never zero: region 0 gets 0x110000, region 1 gets
    // 0x210000 and region 15 gets 0x120000. The ids repeat after 225 regions, far more than the
    // tests use.
    return 0x100000 * (1 + i % 15) + 0x10000 * (1 + (i / 15) % 15);
}

// Adds designs with partial reconfiguration regions to the fixture. open_pr_design writes such a
// design to a file and connects its reader, and restart then builds a section of the wanted kind.
// Opening a design leaves an existing section alone, so restart belongs between opening and
// filling.
class MainDescriptorPr : public MainDescriptor {
protected:
    // The sample design with PR options that list count regions, region i with the digest of bytes i.
    void open_pr_design(uint32_t count, uint32_t (*id)(uint32_t) = region_id) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = "kx5";
        auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        PB::OPTIONS pr;
        for (uint32_t i = 0; i < count; ++i) {
            PB::OPTIONS_PRPOF_ID& entry = *pr.add_prpof_id();
            entry.set_id(id(i));
            // The digest is the region's number repeated 32 times, so one byte of a slot entry
            // tells which region it came from.
            entry.set_hash(std::string(32, char(i)));
        }
        // A list refers to its design's payloads, so they come from a second build.
        const auto source = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        POF_VSECTIONS kept;
        const POF_IVSECTIONS& all = source->get_vsections();
        for (uint32_t i = 0; i < all.get_n_vsections(); ++i)
            kept.add(POF_VSECTION(all.get_vsection(i).get_name(), all.get_vsection(i).get_type(),
                                  all.get_vsection(i).get_subtype(), all.get_vsection(i).get_data()));
        const std::string pr_bytes = pr.SerializeAsString();
        // The new section goes behind the copied ones. The serialised options are held in a named
        // string that stays in scope until the design has been written.
        kept.add(
            POF_VSECTION("PR_OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG, pr_bytes));
        // The design's own list is emptied first; adding to it would store the copied sections
        // twice. The second build stays alive to the end of the function because the list that was
        // added refers to its payloads.
        design->clear_vsections();
        design->add_vsections(kept);
        const std::string path = m_dir.file("pr" + std::to_string(count) + ".sof");
        ASSERT_EQ(ruroze_samples::write_sample_design(*design, path), "");
        m_reader = std::make_unique<RUROZE_SOF_READER>(path, "", "", false, false, 3, false,
                                                       RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
        ASSERT_EQ(m_reader->get_device_info()->error_info.msg, "");
        // Makes sure that the file really carries the regions. Without the options the slot tests
        // would be looking at a design without regions.
        ASSERT_NE(m_reader->get_pr_option_data(), nullptr);
        m_assembler->m_sof_reader = m_reader.get();
    }
    void restart(const std::string& kind) {
        for (auto& block : m_blocks) ruroze_free_block_data(block);
        m_blocks.clear();
        make_section(kind, 1);
    }
};

// In a PR section the first region is the one it uses and the remaining ones are provided; a core
// section provides them all. With two regions that is one and one, or two and none. Region 0 has
// the id 0x110000, so its entry has the shift 16 and 0x11 in the third id byte.
TEST_F(MainDescriptorPr, RegionsGoToTheTablesOfTheirSectionKind) {
    open_pr_design(2);
    const struct {
        const char* kind;
        uint32_t provided, used;
    } cases[] = {{"PR", 1, 1}, {"CORE", 2, 0}};
    for (const auto& c : cases) {
        restart(c.kind);
        fill();
        const uint8_t* d = main_data();
        EXPECT_EQ(field(d, "PROVIDED_SLOT_NUMBER"), c.provided) << c.kind;
        EXPECT_EQ(field(d, "USED_SLOT_NUMBER"), c.used) << c.kind;
        // The first region: used by a PR section, provided by a core section.
        const uint32_t first = c.used != 0 ? 0x800 : 0x400;
        EXPECT_THAT(BYTES(d + first, d + first + 8), ElementsAre(0x2C, 0x2C, 0x10, 0x01, 0, 0, 0x11, 0)) << c.kind;
        EXPECT_EQ(d[first + 8], 0);
        // The second region is the first provided entry of a PR section, so its digest starts at
        // 0x400 + 8. In a core section it follows region 0 and starts 44 bytes later.
        EXPECT_EQ(d[0x400 + (c.used != 0 ? 8 : 44 + 8)], 1) << c.kind;  // the second region's digest
    }
}

// The fixed provided area from 0x400 to 0x800 has 1024 bytes. Twenty-three entries take 1012 and
// fit; twenty-four take 1056, so both tables move to 0x330 and the used one follows directly, at
// 816 + 1056 = 1872. With 52 regions the tables need 2244 + 44 = 2288 bytes, more than the 2256
// available.
TEST_F(MainDescriptorPr, LargeSlotTablesMoveIntoTheVariableAreaWithinItsBounds) {
    const struct {
        uint32_t regions;
        uint32_t provided_offset, used_offset;
        const char* error;
    } cases[] = {
        {24, 0x400, 0x800, ""},            // 23 provided entries (1012 bytes) and one used
        {25, 0x330, 0x330 + 24 * 44, ""},  // 24 provided entries (1056 bytes): both move
        {52, 0, 0,
         "Total data size reserved for provided and used table is 2256 Bytes, but found 2244 Bytes of "
         "provided table and 44 Bytes of used table"},
    };
    for (const auto& c : cases) {
        open_pr_design(c.regions);
        restart("PR");
        EXPECT_EQ(error_of([&] { fill(); }), c.error) << c.regions;
        if (*c.error != '\0') {
            // The refusal comes before the tables are entered, so the count is still 0.
            EXPECT_EQ(field(main_data(), "PROVIDED_SLOT_NUMBER"), 0u);
            continue;
        }
        const uint8_t* d = main_data();
        EXPECT_EQ(field(d, "PROVIDED_SLOT_TABLE_OFFSET"), c.provided_offset) << c.regions;
        EXPECT_EQ(field(d, "USED_SLOT_TABLE_OFFSET"), c.used_offset) << c.regions;
        EXPECT_EQ(field(d, "PROVIDED_SLOT_NUMBER"), c.regions - 1) << c.regions;
        EXPECT_EQ(d[c.used_offset + 8], 0) << c.regions;                            // region 0's digest
        // Region 0 is used, so provided entry n belongs to region n + 1. With 24 regions the last
        // entry has index 22 and carries the digest byte 23.
        EXPECT_EQ(d[c.provided_offset + (c.regions - 2) * 44 + 8], c.regions - 1);  // the last region's
        EXPECT_EQ(word_at(d, 0xFFC), check_word(d));
    }
}

// The shift is the number of zero bits at the low end of the id's lower six hex digits, in steps
// of four: 0xABC000 has three zero digits and gives 12, and all zeros give 24. The digits above
// those zeros must not be zero themselves. In 0x0A0B00 and 0x010000 the top digit is zero, so both
// are refused. The upper two digits of 0x12ABCDEF do not matter.
TEST_F(MainDescriptorPr, RegionIdShifts) {
    const struct {
        uint32_t id;
        uint8_t shift;
        const char* error;
    } cases[] = {
        {0x00ABC000, 12, ""},
        {0x00A00000, 20, ""},
        {0x00000000, 24, ""},
        {0x12ABCDEF, 0, ""},
        {0x000A0B00, 0, "Invalid PRPOF ID"},
        {0x00010000, 0, "Invalid PRPOF ID"},
    };
    for (const auto& c : cases) {
        // open_pr_design takes a plain function pointer, and a lambda that captures cannot become
        // one. A static variable can be read without a capture, so it carries the row's id into
        // the function.
        static uint32_t current = 0;
        current = c.id;
        open_pr_design(1, [](uint32_t) { return current; });
        restart("PR");
        EXPECT_EQ(error_of([&] { fill(); }), c.error) << std::hex << c.id;
        if (*c.error == '\0') {
            // The only region is the one that a PR section uses, so its entry is the first at
            // 0x800, with the shift in byte 2.
            EXPECT_EQ(main_data()[0x800 + 2], c.shift) << std::hex << c.id;
        }
    }
}

}  // namespace
