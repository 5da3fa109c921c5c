/*
 * Checks how RUROZE_SOF_HELPER turns sector sets and vsections into records and option messages,
 * and how the data lists map a data name to its kind. The tests build small sector sets in memory,
 * call the helper and look at the vectors and message pointers that the fixture owns. Those
 * outputs are raw pointers that pile up from call to call, so they have to be released between two
 * calls in one test as well as at its end. A last group reads the lookup tables alone and needs no
 * fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "frame/settings_fixture.h"
#include "host/pof/pof.h"
#include "host/settings/host_settings.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/sof/sof_data_lists.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "pgm/ruroze/sof/writeback.h"
#include "support/support.h"

using ruroze_test::error_of;
using ::testing::HasSubstr;

namespace {

// Owns everything the helper hands out, so that a test which stops at a failed assertion still
// frees it.
class SofData : public FreshSettings {
protected:
    // Some tests also call this between their cases, and the framework calls it once more at the
    // end, so it has to stand being repeated: each pointer is set to null as it is deleted, and
    // the release calls leave the vectors ready to be filled again.
    void TearDown() override {
        ruroze_release_sof_datas(m_datas);
        ruroze_release_sof_vdatas(m_vdatas);
        delete std::exchange(m_options, nullptr);
        delete std::exchange(m_pr_options, nullptr);
        delete std::exchange(m_handoff, nullptr);
        // One test sets this key; left in place, it would give a type to the tiles that later
        // tests expect to be refused.
        HOST_SETTINGS::erase("config", "ruroze_overwrite_salto_name");
        FreshSettings::TearDown();
    }
    // Gives the text of the error, or an empty string when the vsections are accepted. Whatever
    // the call produced is left in the fixture's members.
    std::string error_of_vdata(POF_SECTORS& sectors) {
        return error_of([&] {
            RUROZE_SOF_HELPER::get_sof_option_data_and_vdata(m_vdatas, &m_options, &m_pr_options, &m_handoff, &sectors,
                                                             false);
        });
    }
    std::vector<RUROZE_SOF_DATA*> m_datas;
    std::vector<RUROZE_SOF_VDATA*> m_vdatas;
    PB::OPTIONS* m_options = nullptr;
    PB::OPTIONS* m_pr_options = nullptr;
    PB::HANDOFF_HPS* m_handoff = nullptr;
};

void fill(POF_SECTORS& sectors) {
    unsigned char value = 1;
    // The value runs on from one section to the next, by sector and then in the order of the
    // section map, so each byte tells where it came from. In the first test the cram of the first
    // sector gets 1 and 2. After 255 the value wraps to 0, far beyond the few bytes used here.
    for (int32_t i = 0; i < sectors.get_n_sectors(); ++i)
        for (const auto& [type, section] : sectors.get_sector(uint32_t(i)).get_sections())
            for (uint32_t b = 0; b < section->get_type_section().get_num_bytes(); ++b) section->get_data()[b] = value++;
}

TEST_F(SofData, RecordsFollowSectorsAndSectionTypes) {
    POF_SECTORS sectors;
    // The coordinates are given as y, then x: 3, 1 ends up as x1_y3 in the block name. The eram of
    // type 5 is listed before the cram of type 2 on purpose, since the records are expected in the
    // order of the types.
    ASSERT_TRUE(sectors.add_sector("core", 3, 1, "N/A", {{5, "eram", 1, 16, 2}, {2, "cram", 2, 8, 2}}));
    ASSERT_TRUE(sectors.add_sector("core", 0, 2, "N/A", {{2, "cram", 2, 8, 2}}));
    ASSERT_TRUE(sectors.add_sector("hssi", 1, 4, "k2301a", {{1, "krmm2", 1, 8, 1}}));
    ASSERT_TRUE(sectors.add_sector("hssi", 2, 4, "k2402b", {{1, "krmm2", 1, 8, 1}}));
    fill(sectors);
    // Takes the second core sector out. Five sections were added, and without the cram of this one
    // four records remain.
    sectors.mark_unused_location(POF_ITYPE_SECTOR_ID::CORE, 0, 2);
    RUROZE_SOF_HELPER::get_sof_data(m_datas, &sectors, false, false, false);
    ASSERT_EQ(m_datas.size(), 4u);
    EXPECT_EQ(m_datas[0]->full_name, "cnt_core_data_cram_x1_y3");
    EXPECT_EQ(m_datas[0]->col, 8u);
    EXPECT_EQ(m_datas[0]->row, 2u);
    EXPECT_EQ(std::vector<unsigned char>(m_datas[0]->data.begin(), m_datas[0]->data.end()),
              (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(m_datas[1]->data_name, "eram");
    // The tile type decides the name: with k2301a krmm2 becomes krmm, in the full name too, while
    // k2402b below keeps krmm2.
    EXPECT_EQ(m_datas[2]->full_name, "cnt_hssi_data_krmm_x4_y1");  // a renaming tile
    EXPECT_EQ(m_datas[2]->salto_type, "k2301a");
    EXPECT_EQ(m_datas[3]->data_name, "krmm2");  // a keeping tile
}

// A krmm2 section needs a known tile type to settle its name, and N/A is none. The settings key
// supplies the type instead, and the record carries it.
TEST_F(SofData, AnUnknownKrmm2TileNeedsTheOverwriteKey) {
    POF_SECTORS sectors;
    ASSERT_TRUE(sectors.add_sector("hssi", 1, 4, "N/A", {{1, "krmm2", 1, 8, 1}}));
    EXPECT_EQ(
        error_of([&] { RUROZE_SOF_HELPER::get_sof_data(m_datas, &sectors, false, false, false); }),
        "Configure data krmm2 expects to have salto type of k2301a, k2301b , k2402a or k2402b, but found \"N/A\"");
    // Clears whatever the refused call may have added, so that the size below counts the second
    // call alone.
    ruroze_release_sof_datas(m_datas);
    HOST_SETTINGS::set("config", "ruroze_overwrite_salto_name", "k2301b");
    RUROZE_SOF_HELPER::get_sof_data(m_datas, &sectors, false, false, false);
    ASSERT_EQ(m_datas.size(), 1u);
    EXPECT_EQ(m_datas[0]->salto_type, "k2301b");
    EXPECT_EQ(m_datas[0]->data_name, "krmm");
}

TEST_F(SofData, SwizzlesOnlyWhenAsked) {
    POF_SECTORS sectors;
    ASSERT_TRUE(sectors.add_sector("core", 0, 0, "N/A", {{1, "cram", 1, 24, 3}}));
    fill(sectors);
    // The section holds 1, 2, 3. With the first flag set the middle place of the three is expected
    // to hold 3, without it the stored 2. The second call reads the same sectors, so it also shows
    // that the swizzled order was not left behind in them.
    RUROZE_SOF_HELPER::get_sof_data(m_datas, &sectors, true, true, false);
    EXPECT_EQ(m_datas[0]->data[1], 3);
    ruroze_release_sof_datas(m_datas);
    RUROZE_SOF_HELPER::get_sof_data(m_datas, &sectors, false, true, false);
    EXPECT_EQ(m_datas[0]->data[1], 2);
    // A set without sectors is an error and not an empty list of records.
    POF_SECTORS empty;
    ruroze_release_sof_datas(m_datas);
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_sof_data(m_datas, &empty, false, false, false); }),
              "n_sectors > 0 && type_n_sectors == n_sectors");
}

TEST_F(SofData, SortsVsections) {
    PB::OPTIONS options;
    options.mutable_device()->set_cvp_capable(true);
    const std::string encoded = options.SerializeAsString(), empty, table = "abc";
    POF_SECTORS sectors;
    POF_VSECTIONS list;
    list.add(POF_VSECTION("OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, encoded));
    list.add(POF_VSECTION("HANDOFF", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, empty));
    // The type is looked at before the name: as T_DATA even a vsection called OPTIONS becomes a
    // plain record, and two of the same name are both kept, where a second options message would
    // be refused.
    list.add(POF_VSECTION("OPTIONS", POF_IVSECTION::T_DATA, POF_IVSECTION::NONE, table));
    list.add(POF_VSECTION("OPTIONS", POF_IVSECTION::T_DATA, POF_IVSECTION::NONE, table));
    sectors.add_vsections(list);
    ASSERT_EQ(error_of_vdata(sectors), "");
    ASSERT_NE(m_options, nullptr);
    EXPECT_TRUE(m_options->device().cvp_capable());
    ASSERT_NE(m_handoff, nullptr);  // empty bytes give a default message
    EXPECT_FALSE(m_handoff->has_device());
    EXPECT_EQ(m_pr_options, nullptr);
    ASSERT_EQ(m_vdatas.size(), 2u);
    EXPECT_EQ(m_vdatas[1]->size, 3u);
}

TEST_F(SofData, RefusesBrokenVsections) {
    // All three bytes have their top bit set, which in the protobuf wire format means that another
    // byte follows, so the first tag is cut off and parsing fails.
    const std::string junk = "\xff\xff\xff", empty;
    const struct {
        const char* what;
        const char* name;
        POF_IVSECTION::TYPE type;
        POF_IVSECTION::SUBTYPE subtype;
        const std::string* data;
        // How often the same vsection goes into the list; 2 is for the messages that may be there
        // only once.
        int copies;
        const char* error;
    } cases[] = {
        {"options of the PR subtype", "OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG,
         &empty, 1, "vsection.get_subtype() == POF_IVSECTION::OPTIONS_GENERIC"},
        {"PR options of the generic subtype", "PR_OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC,
         &empty, 1, "vsection.get_subtype() == POF_IVSECTION::SUBTYPE::OPTIONS_PARTIAL_RECONFIG"},
        {"two option messages", "OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, &empty, 2,
         "There should be one option data"},
        {"two PR option messages", "PR_OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG,
         &empty, 2, "There should be one PR option data"},
        {"two hand-offs", "HANDOFF", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, &empty, 2,
         "There should be one handoff data"},
        {"another option name", "options", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, &empty, 1,
         "Currently POF_IVSECTION::TYPE::T_OPTIONS only support \"OPTIONS\" and \"HANDOFF\" and \"PR_OPTIONS\""},
        {"unparsable options", "OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, &junk, 1,
         "Fail to parse the data of vsection OPTIONS"},
        {"empty data", "IO_TABLE", POF_IVSECTION::T_DATA, POF_IVSECTION::NONE, &empty, 1,
         "Try to set data for IO_TABLE RUROZE_SOF_VDATA, but the size is 0 and data pointer is not NULL"},
    };
    for (const auto& c : cases) {
        POF_SECTORS sectors;
        POF_VSECTIONS list;
        for (int i = 0; i < c.copies; ++i) list.add(POF_VSECTION(c.name, c.type, c.subtype, *c.data));
        sectors.add_vsections(list);
        EXPECT_EQ(error_of_vdata(sectors), c.error) << c.what;
        // Frees what the refused call left and sets the message pointers to null. Otherwise a
        // message from one case could count as the first of two in the next.
        TearDown();
    }
}

// A vsection refused after messages were parsed takes them along: the caller is handed none.
TEST_F(SofData, ARefusedVsectionReleasesTheMessagesBeforeIt) {
    const std::string empty;
    const std::pair<const char*, POF_IVSECTION::SUBTYPE> messages[] = {
        {"OPTIONS", POF_IVSECTION::OPTIONS_GENERIC},
        {"PR_OPTIONS", POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG},
        {"HANDOFF", POF_IVSECTION::OPTIONS_GENERIC},
        {"options", POF_IVSECTION::OPTIONS_GENERIC},  // refused
    };
    // The three good messages go in first, so they are parsed by the time the fourth, with its
    // name in lower case, is refused.
    POF_VSECTIONS list;
    for (const auto& [name, subtype] : messages) list.add(POF_VSECTION(name, POF_IVSECTION::T_OPTIONS, subtype, empty));
    POF_SECTORS sectors;
    sectors.add_vsections(list);
    EXPECT_THAT(error_of_vdata(sectors), HasSubstr("only support"));
    EXPECT_EQ(m_options, nullptr);
    EXPECT_EQ(m_pr_options, nullptr);
    EXPECT_EQ(m_handoff, nullptr);
}

// A sector set whose first sector lists only its first section, under the given type.
class MISFILED_SECTORS : public POF_SECTORS {
public:
    // Borrows the section from the base class, so a sector with at least one section must have
    // been added before. The qualified call is needed because the override below would return the
    // replacement, which is still empty at that point.
    void misfile(uint32_t type) {
        const POF_ISECTOR& real = POF_SECTORS::get_sector(0);
        m_sector.sections[type] = real.get_sections().begin()->second;
    }
    // Only the sections of sector 0 are replaced. The type information still comes from the base
    // class, and that is what makes the two disagree.
    const POF_ISECTOR& get_sector(uint32_t index) const override {
        return index == 0 ? m_sector : POF_SECTORS::get_sector(index);
    }

private:
    // Answers from its own small map; a type that is not in it gives null, as for a section that
    // the sector lacks.
    struct SECTOR : POF_ISECTOR {
        POF_ISECTION* get_section_of_type(uint32_t type) const override {
            const auto i = sections.find(type);
            return i == sections.end() ? nullptr : i->second;
        }
        const SECTIONS& get_sections() const override { return sections; }
        SECTIONS sections;
    } m_sector;
};

TEST_F(SofData, RefusesASectorWhoseSectionsDisagreeWithItsType) {
    // In the first case the cram is of type 2 but filed under 3, so key and section differ. In the
    // second the cram is filed correctly, but the sector type has two sections, cram and eram, and
    // only one is listed.
    const struct {
        std::vector<POF_SECTION_SHAPE> shapes;
        uint32_t filed_under;
        const char* error;
    } cases[] = {
        {{{2, "cram", 2, 8, 2}}, 3, "section_type == section_type_obj.get_section()"},
        {{{2, "cram", 2, 8, 2}, {5, "eram", 1, 16, 2}}, 2, "type_sector.get_section_set().size() == n_blocks"},
    };
    for (const auto& c : cases) {
        MISFILED_SECTORS sectors;
        ASSERT_TRUE(sectors.add_sector("core", 3, 1, "N/A", c.shapes));
        sectors.misfile(c.filed_under);
        EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_sof_data(m_datas, &sectors, false, false, false); }), c.error)
            << c.error;
        TearDown();
    }
    // Filed under its own type, the section is read.
    MISFILED_SECTORS sectors;
    ASSERT_TRUE(sectors.add_sector("core", 3, 1, "N/A", {{2, "cram", 2, 8, 2}}));
    // The same override is in place here and the read succeeds, so the errors above come from the
    // mismatch and not from the replaced sector as such.
    sectors.misfile(2);
    RUROZE_SOF_HELPER::get_sof_data(m_datas, &sectors, false, false, false);
    ASSERT_EQ(m_datas.size(), 1u);
    EXPECT_EQ(m_datas[0]->full_name, "cnt_core_data_cram_x1_y3");
}

}  // namespace

namespace {

// The lists map a kind to the data names that belong to it, and ruroze_sof_data_kind goes the
// other way, from a name to its kind.
TEST(SofDataLists, SortNamesIntoKinds) {
    const RUROZE_SOF_DATA_LIST& pr = ruroze_pr_sof_data_list();
    EXPECT_EQ(pr.begin()->first, "cram");
    EXPECT_EQ(pr.at("cram").size(), 16u);
    EXPECT_EQ(pr.at("eram").size(), 3u);
    // The table that writeback designs are built from, whole.
    const RUROZE_SOF_DATA_LIST writeback = {
        {"cram", {"cram", "cram_clear", "region_mask_lutram"}},
        {"eram", {"eram", "region_mask_eram"}},
        {"regscan", {"regscan"}},
    };
    EXPECT_EQ(RUROZE_WRITEBACK_SOF_DATA_LIST, writeback);
    // The match is exact: another case, a trailing space or a name cut short finds nothing. A name
    // may also contain the word of another kind, as region_mask_initialized_eram shows by being an
    // eram entry beside the region_mask names of cram.
    const struct {
        const char* name;
        const char* kind;  // null: none
    } cases[] = {
        {"regscan", "cram"},
        {"cram_clear", "cram"},
        {"hipi", "cram"},
        {"region_mask_initialized_eram", "eram"},
        {"region_mask_cram_aclr", "cram"},
        {"CRAM", nullptr},
        {"cram ", nullptr},
        {"region_mask_cra", nullptr},
    };
    for (const auto& c : cases) {
        const std::string* kind = ruroze_sof_data_kind(pr, c.name);
        // Null on either side is turned into the word none, so that a missing kind is compared as
        // text and no null pointer is read.
        EXPECT_EQ(kind != nullptr ? *kind : "none", c.kind != nullptr ? c.kind : "none") << c.name;
    }
    // The same name has another kind in the other list: regscan counts as cram for the PR list but
    // is a kind of its own for writeback.
    EXPECT_EQ(*ruroze_sof_data_kind(RUROZE_WRITEBACK_SOF_DATA_LIST, "regscan"), "regscan");
}

}  // namespace
