#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "assembler/emission_fixture.h"
#include "pgm/ruroze/frame/bytes.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAreArray;

constexpr uint32_t CNOC_SEND = 22;
constexpr uint32_t CNOC_DELAY = 24;

// Codes of the actions that a record holds, one after another.
std::vector<uint32_t> action_codes(const RUROZE_DATA& record) {
    std::vector<uint32_t> codes;
    for (uint32_t at = 0; at < record.size; at += get_dword(record.data + at + 4)) {
        codes.push_back(get_dword(record.data + at));
        if (codes.back() == CNOC_DELAY) {
            EXPECT_EQ(get_dword(record.data + at + 8), 0x4000u);
        }
    }
    return codes;
}

class CramStartup : public EmissionFixture {
protected:
    // CRAM DATA elements of two sectors each, with the given start-up modes, and one ERAM element.
    RUROZE_ELEMENT_LIST batch(const std::vector<const char*>& modes) {
        RUROZE_ELEMENT_LIST elements;
        uint32_t x = 0;
        for (const char* mode : modes) {
            auto data = ruroze_test::element<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA>(PGM_COMMON_XML_ENUM_CRAM,
                                                                                  {{"startup", mode}});
            for (int i = 0; i < 2; ++i, ++x)
                ruroze_test::add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO>(
                    *data, PGM_COMMON_XML_ENUM_INFO, {{"x", std::to_string(x % 4)}, {"y", std::to_string(x / 4)}});
            elements.push_back(data.get());
            m_owned.push_back(std::move(data));
        }
        auto eram = ruroze_test::element<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA>(PGM_COMMON_XML_ENUM_ERAM);
        elements.push_back(eram.get());
        m_owned.push_back(std::move(eram));
        return elements;
    }
    std::vector<std::vector<uint32_t>> startup(RUROZE_ELEMENT_LIST& elements, bool group_descriptor = true) {
        std::vector<RUROZE_DATA> records =
            assembler->create_cram_startup(elements.begin(), elements.end(), group_descriptor);
        std::vector<std::vector<uint32_t>> codes;
        for (auto& record : records) {
            EXPECT_EQ(record.type, 1u);
            codes.push_back(action_codes(record));
            ruroze_untrack_block(record.data, true, RUROZE_WHERE::current());
            delete[] record.data;
        }
        return codes;
    }

    std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>> m_owned;
};

TEST_F(CramStartup, TheModeDecidesHowSendsAndDelaysAreGathered) {
    const uint32_t S = CNOC_SEND, D = CNOC_DELAY;
    const struct {
        const char* mode;
        std::vector<std::vector<uint32_t>> records;
    } cases[] = {
        {"AGGRESSIVE_ON", {{S, S, D}, {S, S}, {S, S}}},
        {"PER_GROUP_ON", {{S, S, D}, {S, S, D}, {S, S, D}}},
        {"ALL_GROUP_ON", {{S, S, D, S, S, D, S, S, D}}},
        {"OFF", {}},
    };
    for (const auto& c : cases) {
        assembler->m_cram_startup = PGM_COMMON_XML_ENUM__INVALID__;
        auto elements = batch({c.mode, c.mode, c.mode});
        EXPECT_THAT(startup(elements), ElementsAreArray(c.records)) << c.mode;
    }
}

TEST_F(CramStartup, OneModeHoldsForTheRun) {
    auto mixed = batch({"AGGRESSIVE_ON", "PER_GROUP_ON"});
    EXPECT_EQ(error_of([&] { startup(mixed); }),
              "m_cram_startup == data->attribute.startup || m_cram_startup == PGM_COMMON_XML_ENUM__INVALID__");

    // Once gathered for the whole call, a later batch without CRAM has nothing to give.
    assembler->m_cram_startup = PGM_COMMON_XML_ENUM__INVALID__;
    auto all = batch({"ALL_GROUP_ON"});
    EXPECT_EQ(startup(all).size(), 1u);
    auto none = batch({});
    EXPECT_EQ(error_of([&] { startup(none); }), "all_group_data_size > 0 && all_group_startup_data != NULL");

    // Partial reconfiguration and sections without group descriptors have no start-up at all.
    assembler->m_cram_startup = PGM_COMMON_XML_ENUM__INVALID__;
    auto off = batch({"PER_GROUP_ON"});
    EXPECT_TRUE(startup(off, false).empty());
    generator().get_mgr_param()->pr_mode = FBGEN_KX_PR_DENSE;
    EXPECT_TRUE(startup(off).empty());
    EXPECT_EQ(assembler->m_cram_startup, PGM_COMMON_XML_ENUM__INVALID__);
}

}  // namespace
