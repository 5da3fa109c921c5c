#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pgm/ruroze/frame/common.h"
#include "support/support.h"

using ruroze_test::error_of;

namespace {

const std::vector<std::string> ABC = {"A", "B", "C"};

}  // namespace

TEST(NameLists, LinearIndex) {
    const struct {
        bool case_sensitive;
        const char* input;
        std::vector<std::string> supported;
        uint32_t index;
    } cases[] = {
        {false, "io", {"IO", "AIB"}, 0},  {true, "AIB", {"IO", "AIB"}, 1},
        {false, "Aib", {"io", "aib"}, 1},  // the list is upper-cased too, in a copy
        {true, "B", {"A", "B", "B"}, 1},   // a name listed twice gives its first position
        {true, " A", {"A", " A"}, 1},      // blanks belong to the name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RUROZE_COMMON::find_string_to_linear_index(c.case_sensitive, "caller.cpp", 7, c.input, c.supported),
                  c.index)
            << c.input;
        EXPECT_EQ(
            RUROZE_COMMON::convert_string_to_linear_index(c.case_sensitive, "caller.cpp", 7, c.input, c.supported),
            c.index)
            << c.input;
    }
}

TEST(NameLists, LinearIndexFailures) {
    const struct {
        bool case_sensitive;
        const char* input;
        std::vector<std::string> supported;
        const char* text;
    } cases[] = {
        {true,
         "io",
         {"IO", "AIB"},
         "File caller.cpp at line 7 - String \"io\" is not supported, supported combination is \"IO|AIB\""},
        {false,
         "xy",
         {"IO", "aib"},
         "File caller.cpp at line 7 - String \"XY\" is not supported, supported combination is \"IO|aib\""},
        {false, "", {"IO", "AIB"}, "find_string_to_linear_index() File caller.cpp at line 7: Input argument is empty"},
        {false,
         "IO",
         {"IO"},
         "find_string_to_linear_index() File caller.cpp at line 7: Check string must be more than 1"},
        {false,
         "IO",
         {"IO", "", "AIB"},
         "find_string_to_linear_index() File caller.cpp at line 7: Check string is empty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] {
                      RUROZE_COMMON::find_string_to_linear_index(c.case_sensitive, "caller.cpp", 7, c.input,
                                                                 c.supported);
                  }),
                  c.text)
            << c.input;
    }
}

TEST(NameLists, BitMask) {
    const struct {
        const char* input;
        uint64_t mask;
    } cases[] = {{"A|C", 5}, {"C|A|C", 5}, {"b", 2}, {"c|b|a", 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(RUROZE_COMMON::convert_string_to_bit_index(false, "caller.cpp", 7, c.input, ABC), c.mask) << c.input;
    }
    std::vector<std::string> wide;
    for (int i = 0; i < 64; ++i) {
        wide.push_back("N" + std::to_string(i));
    }
    EXPECT_EQ(RUROZE_COMMON::convert_string_to_bit_index(true, "caller.cpp", 7, "N63|N0", wide), 0x8000000000000001ull);
    wide.emplace_back("N64");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON::convert_string_to_bit_index(true, "caller.cpp", 7, "N64", wide); }),
              "File: caller.cpp at line 7 -> \"N64\" lies beyond the 64 bits of a mask");
}

TEST(NameLists, BitMaskFailures) {
    const struct {
        const char* input;
        const char* text;
    } cases[] = {
        {"", "File: caller.cpp at line 7 -> input string is empty"},
        {"|A", "File: caller.cpp at line 7 -> input string \"|A\" cannot start and end with \"|\""},
        {"A|", "File: caller.cpp at line 7 -> input string \"A|\" cannot start and end with \"|\""},
        {"A||B", "File: caller.cpp at line 7 -> cannot have two continuous \"|\""},
        {"A| B", "File caller.cpp at line 7 - String \" B\" is not supported, supported combination is \"A|B|C\""},
        // The whole input is split before a name is looked up.
        {"D|A||B", "File: caller.cpp at line 7 -> cannot have two continuous \"|\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { RUROZE_COMMON::convert_string_to_bit_index(true, "caller.cpp", 7, c.input, ABC); }),
                  c.text)
            << c.input;
    }
}

TEST(NameLists, CntKind) {
    const struct {
        PGM_COMMON_XML_ENUM type;
        PGM_COMMON_XML_ENUM sub_type;
        const char* kind;
    } cases[] = {
        {PGM_COMMON_XML_ENUM_LSM, PGM_COMMON_XML_ENUM__INVALID__, "SECTOR"},
        {PGM_COMMON_XML_ENUM_SECTOR, PGM_COMMON_XML_ENUM__INVALID__, "SECTOR"},
        {PGM_COMMON_XML_ENUM_IO, PGM_COMMON_XML_ENUM_UIB, "UIB"},
        {PGM_COMMON_XML_ENUM_SALTO, PGM_COMMON_XML_ENUM__INVALID__, "AIB"},
        {PGM_COMMON_XML_ENUM_SALTO_CAL, PGM_COMMON_XML_ENUM__INVALID__, "AIB"},
        {PGM_COMMON_XML_ENUM__INVALID__, PGM_COMMON_XML_ENUM_DIB, "DIB"},
        {PGM_COMMON_XML_ENUM_CRAM, PGM_COMMON_XML_ENUM_IO, "IO"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RUROZE_COMMON::get_sector_cnt_type_string(c.type, c.sub_type, "caller.cpp", 7), c.kind);
    }
    EXPECT_EQ(error_of([] {
                  RUROZE_COMMON::get_sector_cnt_type_string(PGM_COMMON_XML_ENUM__INVALID__,
                                                            PGM_COMMON_XML_ENUM__INVALID__, "caller.cpp", 7);
              }),
              "Unsupported SECTOR CNT type at file caller.cpp line 7 - _INVALID__");
    // The sub-kind decides even when the kind alone would map.
    EXPECT_EQ(error_of([] {
                  RUROZE_COMMON::get_sector_cnt_type_string(PGM_COMMON_XML_ENUM_IO, PGM_COMMON_XML_ENUM_ESRAM,
                                                            "caller.cpp", 7);
              }),
              "Unsupported SECTOR CNT type at file caller.cpp line 7 - ESRAM");
}
