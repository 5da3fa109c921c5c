#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assembler/emission_fixture.h"
#include "host/security/pgm_common_security.h"
#include "host/settings/host_settings.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/h/ruroze_data_info_format.h"
#include "pgm/ruroze/assembler/emission_support.h"
#include "pgm/ruroze/frame/bytes.h"

namespace {

using ruroze_test::BYTES;
using ::testing::ElementsAre;

constexpr uint32_t FIRST_ENTRY = 76;

// Emission with the host's data-info setting on or off.
class EncryptionEmission : public EmissionFixture {
protected:
    void SetUp() override {
        EmissionFixture::SetUp();
        m_setting = PGM_COMMON_SECURITY::decode_string_data_string(
            PGM_COMMON_INI_BOOLEAN_ENUM_LIST[PGM_COMMON_INI_BOOLEAN_ENCRYPTION_COMMENT]);
        ASSERT_FALSE(m_setting.empty());
    }
    void TearDown() override {
        HOST_SETTINGS::erase("ini", m_setting);
        EmissionFixture::TearDown();
    }
    void comment_setting(bool on) {
        if (on) {
            HOST_SETTINGS::set("ini", m_setting, "ON");
        } else {
            HOST_SETTINGS::erase("ini", m_setting);
        }
    }
    // Emits a main descriptor with its signature descriptor, as a section's first batch does.
    void emit_main_descriptor() {
        PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN fbgen{PGM_COMMON_XML_ENUM_FBGEN};
        PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS settings{PGM_COMMON_XML_ENUM_SETTINGS};
        fbgen.init_check();
        settings.init_check();
        auto* bitstream = new PGM_COMMON_XML_FBGEN_ASSEMBLER_BITSTREAM(PGM_COMMON_XML_ENUM_BITSTREAM);
        bitstream->init_check();
        fbgen.add_child(bitstream);
        auto descriptor = ruroze_test::element<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR>(
            PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR, {{"signature", "true"}});
        RUROZE_ELEMENT_LIST elements{descriptor.get()};
        auto it = elements.begin();
        std::vector<FBGEN_IMBLOCK_GROUP*> groups;
        std::vector<PGM_RUROZE_FIRMWARE_HASH> hashes;
        std::vector<RUROZE_DATA> startup;
        assembler->fillup_bitstream(it, elements.end(), &fbgen, groups, &settings, hashes, startup);
    }
    void clear_blocks() {
        for (auto& block : blocks.list) ruroze_free_block_data(block);
        blocks.list.clear();
        assembler->m_encryption_data_info_pointer = nullptr;
        assembler->m_encryption_data_info_index = 0;
    }
    uint32_t entry(size_t n) const {
        return get_dword(assembler->m_encryption_data_info_pointer + FIRST_ENTRY + 4 * n);
    }

    std::string m_setting;
};

TEST_F(EncryptionEmission, DescriptorsBringTheDataInfoBlockOnlyWithTheSettingAndAHash) {
    const struct {
        bool setting;
        PGM_COMMON_XML_ENUM hash;
        bool block;
    } cases[] = {
        {true, PGM_COMMON_XML_ENUM_SHA_256, true},   {true, PGM_COMMON_XML_ENUM_SHA_384, true},
        {true, PGM_COMMON_XML_ENUM_SHA_NONE, false}, {true, PGM_COMMON_XML_ENUM_OFF, false},
        {false, PGM_COMMON_XML_ENUM_SHA_256, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.setting) + " " + std::to_string(c.hash));
        tracker = RUROZE_TRACKER();
        tracker.bitstream_type_name = "CORE";
        tracker.hash = c.hash;
        comment_setting(c.setting);
        emit_main_descriptor();
        ASSERT_EQ(blocks.list.size(), c.block ? 3u : 2u);
        if (c.block) {
            const RUROZE_BITSTREAM_BLOCK& block = blocks.list[2];
            EXPECT_EQ(block.type, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
            EXPECT_EQ(block.data, assembler->m_encryption_data_info_pointer);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data + 8), 64), data_info_block::MARKER);
        } else {
            EXPECT_EQ(assembler->m_encryption_data_info_pointer, nullptr);
        }
        clear_blocks();
    }
}

TEST_F(EncryptionEmission, DataStreamsAreListedAsTheyAreEmitted) {
    tracker.hash = PGM_COMMON_XML_ENUM_SHA_256;
    comment_setting(true);
    emit_main_descriptor();
    ASSERT_NE(assembler->m_encryption_data_info_pointer, nullptr);
    assembler->m_encryption_data_info.clear();

    // A sector group's two streams; the firmware's hex data is not listed.
    ruroze_test::STREAM_GROUP group({BYTES(5000, 1), BYTES(100, 2)});
    std::vector<uint8_t*> data;
    std::vector<FBGEN_KX_BLOCK_ROUTING> routing;
    assembler->get_group_data(&group, data, routing, false, true);
    assembler->add_group_to_bitstream(data, routing, "CRAM");
    assembler->get_group_data(&group, data, routing, true, false);
    assembler->add_group_to_bitstream(data, routing, "HEX_FIRMWARE");
    // Set-up data of the EAST side.
    uint8_t* setup = emission_new_data(5000);
    assembler->add_large_data_to_bitstream(setup, 5000, RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK, "SETUP_DATA");

    EXPECT_EQ(entry(0), 1u | 5000u << 8);
    EXPECT_EQ(entry(1), 2u | 100u << 8);
    EXPECT_EQ(entry(2), 4u | 5000u << 8);
    EXPECT_EQ(entry(3), 0u);
    std::vector<uint32_t> sizes;
    for (const auto& info : assembler->m_encryption_data_info) sizes.push_back(info.size);
    EXPECT_THAT(sizes, ElementsAre(5000u, 100u, 5000u));
    clear_blocks();
}

}  // namespace
