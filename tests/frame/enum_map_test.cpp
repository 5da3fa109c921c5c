/*
 * Pins down the tables that translate between words and numeric codes, grouped in categories. The
 * tests go from word to code, from vocabulary value to code and from code back to word, and
 * compare failures by their exact text through error_of. Others walk SUPPORTED_ENUM_MAP itself to
 * check its order, its coding schemes and its repeated codes, ending with a comparison of every
 * row against a text list. The test of the notice changes process-wide settings and puts them back
 * before it reads the mail. A change to a table row therefore tends to need a matching change in
 * several tests and in the list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/settings/host_settings.h"

#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

using ruroze_test::error_of;

TEST(EnumMap, CategoriesInBuildOrderWithTheirRowCounts) {
    const struct {
        const char* category;
        size_t rows;
    } expected[] = {
        {"PIN_STATE", 2},
        {"PIN_ROLE", 39},
        {"ACTION", 31},
        {"IPC_MESSAGE", 12},
        {"IPC_SOURCE", 8},
        {"IPC_FORMAT", 7},
        {"SOF_OPERATION", 7},
        {"IPC_TARGET", 10},
        {"COMMON_IPC_COMMAND", 13},
        {"LSM_IPC_COMMAND", 50},
        {"IOSSM_IPC_COMMAND", 14},
        {"AIB_IPC_COMMAND", 34},
        {"SALTO_IPC_COMMAND", 25},
        {"CVP_IPC_COMMAND", 11},
        {"UIB_IPC_COMMAND", 27},
        {"DIB_IPC_COMMAND", 3},
        {"BITLINE_OPCODE", 16},
        {"IF_VARIABLE", 10},
        {"PR_MODE", 4},
    };
    const auto categories = SUPPORTED_ENUM_MAP.categories();
    // This has to stop the test on a mismatch, because the loop uses the same index for both
    // lists.
    ASSERT_EQ(categories.size(), std::size(expected));
    size_t total = 0;
    for (size_t i = 0; i < categories.size(); ++i) {
        EXPECT_EQ(categories[i].name, expected[i].category);
        EXPECT_EQ(categories[i].rows.size(), expected[i].rows) << expected[i].category;
        // The addresses must be equal, not just the contents: find points into the table itself,
        // and categories() gives a view of those same elements.
        EXPECT_EQ(SUPPORTED_ENUM_MAP.find(expected[i].category), &categories[i]);
        total += categories[i].rows.size();
    }
    EXPECT_EQ(total, 323u);
    // A miss gives a null pointer here, while get_enum_from_string raises an error for the same
    // unknown category. Category names are matched with their case.
    EXPECT_EQ(SUPPORTED_ENUM_MAP.find("ipc_message"), nullptr);
    EXPECT_EQ(SUPPORTED_ENUM_MAP.find("DFT_IPC_COMMAND"), nullptr);
}

// Every command category is named after a target; the two test targets have none.
TEST(EnumMap, CommandCategoriesFollowTheTargets) {
    // The category name is put together from the target's name, so LSM leads to LSM_IPC_COMMAND.
    // Ten targets less DFT and DV leave eight, which is the number of command categories in the
    // table of the test above.
    for (const auto& target : SUPPORTED_ENUM_MAP.find("IPC_TARGET")->rows) {
        const bool has_commands = SUPPORTED_ENUM_MAP.find(std::string(target.name) + "_IPC_COMMAND") != nullptr;
        EXPECT_EQ(has_commands, target.name != "DFT" && target.name != "DV") << target.name;
    }
}

TEST(EnumMap, WordToCode) {
    // A word has a meaning only within its category: ENTER_USER_MODE is 11 for COMMON, 28 for LSM,
    // 20 for AIB and 37 for SALTO. Looking a command up under the wrong target can therefore
    // succeed and give a wrong code.
    const struct {
        const char* category;
        const char* word;
        uint32_t code;
    } cases[] = {
        {"LSM_IPC_COMMAND", "POST_USER_MODE ", 38},  // the trailing blank is part of the word
        {"COMMON_IPC_COMMAND", "POST_USER_MODE", 10},
        {"COMMON_IPC_COMMAND", "CVP_CREDIT", 253},
        {"COMMON_IPC_COMMAND", "ERAM_ABORT_FLUSH", 240},
        {"COMMON_IPC_COMMAND", "ENTER_USER_MODE", 11},
        {"LSM_IPC_COMMAND", "ENTER_USER_MODE", 28},
        {"AIB_IPC_COMMAND", "ENTER_USER_MODE", 20},
        {"SALTO_IPC_COMMAND", "ENTER_USER_MODE", 37},
        {"SALTO_IPC_COMMAND", "EXIT_USER_MODE", 38},
        {"AIB_IPC_COMMAND", "REGISTER_GET", 34},
        {"SALTO_IPC_COMMAND", "REGISTER_GET", 32},
        {"AIB_IPC_COMMAND", "TEST_READ_SALTO_EFUSE", 257},
        {"UIB_IPC_COMMAND", "NFRZDRV_ASSERTION", 8},
        {"DIB_IPC_COMMAND", "NFRZDRV_ASSERTION", 2},
        {"UIB_IPC_COMMAND", "TEST_UIB_FREEZE", 47},
        {"CVP_IPC_COMMAND", "SDM_CVP_ERROR_TO_HOST", 10},
        {"IOSSM_IPC_COMMAND", "IO_TRISTATE_ENABLE", 13},
        {"IPC_SOURCE", "LSM", 1},
        {"IPC_TARGET", "LSM", 1},
        {"IPC_TARGET", "IOSSM", 5},
        {"IPC_SOURCE", "USER", 7},
        {"IPC_FORMAT", "WRINCINT", 6},
        {"IPC_MESSAGE", "COMBI_MODE", 5},
        {"IPC_MESSAGE", "SEQ_MODE", 12},
        {"SOF_OPERATION", "!", 3},
        {"SOF_OPERATION", "=", 6},
        {"IF_VARIABLE", "PROTECT_CVP", 1},
        {"IF_VARIABLE", "HPS_FIRST", 259},
        {"PR_MODE", "CHECK", 3},
        {"ACTION", "CONFIG_TNM_ESRAM_ACTION", 47},
        {"ACTION", "COMMENT_ACTION", 15},
        {"ACTION", "PADDING_ACTION", 0},
        {"PIN_ROLE", "NA", 0},
        {"PIN_ROLE", "PWRMGT_PWM", 0x13},
        {"PIN_ROLE", "CONF_DONE", 128},
        {"PIN_ROLE", "nCONF_DONE", 129},
        {"PIN_ROLE", "FUNC28", 184},
        {"PIN_ROLE", "FUNC31", 190},
        {"PIN_ROLE", "nLOADFACTORY", 197},
        {"PIN_STATE", "DEASSERT", 0},
        {"PIN_STATE", "ASSERT", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_enum_from_string(c.category, c.word), c.code) << c.category << " " << c.word;
    }
}

TEST(EnumMap, UnknownWordsAndCategoriesFail) {
    // The two texts tell the causes apart: an unknown category is reported as such, an unknown
    // word together with its category. ASSERT is a pin state and NA a pin role, and each fails in
    // the other's category, so a lookup does not spill over into related tables. LSM's
    // POST_USER_MODE fails here because its row ends in a blank.
    const struct {
        const char* category;
        const char* word;
        const char* text;
    } cases[] = {
        {"LSM_IPC_COMMAND", "POST_USER_MODE", "Category LSM_IPC_COMMAND, Name POST_USER_MODE"},
        {"IPC_MESSAGE", "unicast", "Category IPC_MESSAGE, Name unicast"},
        {"ipc_message", "UNICAST", "Category ipc_message is invalid for enum mapping"},
        {"SOF_OPERATION", "~|", "Category SOF_OPERATION, Name ~|"},
        {"PIN_ROLE", "conf_done", "Category PIN_ROLE, Name conf_done"},
        {"PIN_ROLE", "nFUNC28", "Category PIN_ROLE, Name nFUNC28"},
        {"PIN_ROLE", "ASSERT", "Category PIN_ROLE, Name ASSERT"},
        {"PIN_STATE", "NA", "Category PIN_STATE, Name NA"},
        {"ACTION", "COMMENT", "Category ACTION, Name COMMENT"},
        {"ACTION", "comment_action", "Category ACTION, Name comment_action"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { get_enum_from_string(c.category, c.word); }), c.text);
    }
}

TEST(EnumMap, UnknownWordAllowedTellsFoundApart) {
    // A missing word gives 0, but COND has the code 0 as well, so the flag is what tells them
    // apart. It starts as true so that the check for false proves the call wrote to it.
    bool found = true;
    EXPECT_EQ(get_enum_from_string("IF_VARIABLE", "NOT_A_VARIABLE", true, &found), 0u);
    EXPECT_FALSE(found);
    EXPECT_EQ(get_enum_from_string("IF_VARIABLE", "COND", true, &found), 0u);
    EXPECT_TRUE(found);
    // found is set before the category is checked.
    found = false;
    EXPECT_THAT(error_of([&] { get_enum_from_string("NO_SUCH", "COND", true, &found); }),
                ::testing::HasSubstr("is invalid for enum mapping"));
    // The flag says true although the call failed, so a caller must not read it after an error.
    EXPECT_TRUE(found);
}

TEST(EnumMap, VocabularyValueToCode) {
    EXPECT_EQ(get_enum_from_string_enum("ACTION", PGM_COMMON_XML_ENUM_COMMENT_ACTION, false), 15u);
    EXPECT_EQ(get_enum_from_string_enum("ACTION", PGM_COMMON_XML_ENUM_MULTICAST_ACTION, false), 19u);
    EXPECT_EQ(get_enum_from_string_enum("BITLINE_OPCODE", PGM_COMMON_XML_ENUM_LUT2_A, false), 12u);
    EXPECT_EQ(get_enum_from_string_enum("PR_MODE", PGM_COMMON_XML_ENUM_SPARSE, false), 2u);
    EXPECT_EQ(get_enum_from_string_enum("IPC_MESSAGE", PGM_COMMON_XML_ENUM_MULTICAST, false), 2u);
    // GENERIC_ACTION is a word of the vocabulary without a row in ACTION. The message names the
    // word, not the number, which shows that the value is turned into its word before the category
    // is searched.
    EXPECT_EQ(error_of([] { get_enum_from_string_enum("ACTION", PGM_COMMON_XML_ENUM_GENERIC_ACTION, false); }),
              "Category ACTION, Name GENERIC_ACTION");
    // The end marker is refused by a range check of its own, whose condition is the error text,
    // and never gets as far as a category.
    EXPECT_EQ(error_of([] { get_enum_from_string_enum("ACTION", PGM_COMMON_XML_ENUM__MAX__, false); }),
              "value < PGM_COMMON_XML_ENUM__MAX__");
}

// Each category whose words the description language also has spells them as the vocabulary does.
TEST(EnumMap, DescriptionWordsMatchTheVocabulary) {
    // Each word goes to its vocabulary value and from there back to a code in the same category. A
    // spelling that differs in either table breaks the round trip, even if it is only a blank.
    for (const char* category :
         {"PIN_STATE", "PIN_ROLE", "IPC_MESSAGE", "IPC_SOURCE", "IPC_FORMAT", "BITLINE_OPCODE", "PR_MODE"}) {
        for (const auto& row : SUPPORTED_ENUM_MAP.find(category)->rows) {
            const auto value = RUROZE_COMMON::get_string_xml_enum(std::string(row.name));
            EXPECT_EQ(get_enum_from_string_enum(category, value, false), row.value) << category << " " << row.name;
        }
    }
    // The pin roles and states are the vocabulary's values 34 to 74, in row order.
    unsigned int value = PGM_COMMON_XML_ENUM_NA;
    // The counter runs on from the roles into the states, so the two categories must stay in this
    // order and have no gap between them.
    for (const char* category : {"PIN_ROLE", "PIN_STATE"}) {
        for (const auto& row : SUPPORTED_ENUM_MAP.find(category)->rows) {
            EXPECT_EQ(PGM_COMMON_XML_ENUM_STRING[value++], row.name);
        }
    }
    // The 39 roles and 2 states take 41 steps from 34, which leaves the counter at 75, one past
    // ASSERT.
    EXPECT_EQ(value, PGM_COMMON_XML_ENUM_ASSERT + 1u);
}

TEST(EnumMap, CodeToWord) {
    // An unknown code has two shapes of text. Without a label it is "Unknown" with two blanks
    // after the decimal number, and that number is signed, so 0xFFFFFFFF shows as -1. With a
    // label, the label takes the place of "Unknown" and one blank follows the number. The blanks
    // are part of the expected text.
    const struct {
        const char* category;
        uint32_t code;
        bool allow_unknown;
        const char* label;
        const char* word;
    } cases[] = {
        {"IF_VARIABLE", 1, false, "", "CVP"},  // the first of two rows with code 1
        {"LSM_IPC_COMMAND", 38, false, "", "POST_USER_MODE "},
        {"ACTION", 43, false, "", "HPS_DOWNLOAD_ACTION"},
        {"PIN_ROLE", 0xC5, false, "", "nLOADFACTORY"},
        {"IPC_MESSAGE", 4, true, "", "Unknown { 4  or 0x4 }"},
        {"ACTION", 99, true, "UNKNOWN_ACTION", "UNKNOWN_ACTION { 99 or 0x63 }"},
        {"ACTION", 40, true, "UNKNOWN_ACTION", "UNKNOWN_ACTION { 40 or 0x28 }"},
        {"ACTION", 0xFFFFFFFF, true, "", "Unknown { -1  or 0xFFFFFFFF }"},
        {"IF_VARIABLE", 5, true, "", "Unknown { 5  or 0x5 }"},
        {"IPC_TARGET", 10, true, "", "Unknown { 10  or 0xA }"},
        {"PIN_ROLE", 0xB9, true, "", "Unknown { 185  or 0xB9 }"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_string_from_enum(c.category, c.code, c.allow_unknown, c.label), c.word)
            << c.category << " " << c.code;
    }
}

TEST(EnumMap, UnknownCodesFailUnlessAllowed) {
    // This is the wording of the failed condition itself, so it is the same for every category and
    // code. Rephrasing that condition in the lookup, even without changing what it does, makes
    // this test fail.
    const char* const text = "(m != (* map).second.end() && !string.empty()) || allow_unknown";
    // Most of these codes are gaps inside a category, others lie just past its end: 48 follows the
    // last action, 47, and 198 follows the highest pin role, 0xC5 or 197.
    const struct {
        const char* category;
        uint32_t code;
    } cases[] = {{"IPC_MESSAGE", 4},      {"COMMON_IPC_COMMAND", 1},
                 {"LSM_IPC_COMMAND", 37}, {"ACTION", 3},
                 {"ACTION", 14},          {"ACTION", 45},
                 {"ACTION", 48},          {"PIN_ROLE", 5},
                 {"PIN_ROLE", 20},        {"PIN_ROLE", 148},
                 {"PIN_ROLE", 198},       {"PIN_STATE", 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { get_string_from_enum(c.category, c.code, false, ""); }), text)
            << c.category << " " << c.code;
    }
    // Allowing unknown values covers the code alone; an unknown category still fails.
    EXPECT_EQ(error_of([] { get_string_from_enum("Action", 0, true, ""); }),
              "Category Action is invalid for enum mapping");
}

TEST(EnumMap, ReadableListOfACategory) {
    // Words are quoted and parted by commas, except that the last two are joined by "or" with no
    // comma. A category of two words therefore has no comma at all.
    EXPECT_EQ(get_supported_enum_from_category("PR_MODE"), R"("NONE", "DENSE", "SPARSE" or "CHECK")");
    EXPECT_EQ(get_supported_enum_from_category("PIN_STATE"), R"("DEASSERT" or "ASSERT")");
    EXPECT_EQ(get_supported_enum_from_category("IF_VARIABLE"),
              R"("COND", "CVP", "PROTECT_CVP", "PROTECT_FPGA", "PROTECT_HPIO", "PROTECT_HPS", "DDR", )"
              R"("HPS_PRESENT", "HPS_HOLD" or "HPS_FIRST")");
    // Only the two ends of this long list are compared here; the order in between is held by the
    // row-by-row test at the end.
    const std::string roles = get_supported_enum_from_category("PIN_ROLE");
    EXPECT_TRUE(roles.starts_with(R"("NA", "KRST", "QSPI", )")) << roles;
    EXPECT_TRUE(roles.ends_with(R"("LOADFACTORY" or "nLOADFACTORY")")) << roles;
    EXPECT_EQ(error_of([] { get_supported_enum_from_category(""); }), "Category  is invalid for enum mapping");
}

// Codes that other formats rest on follow fixed schemes.
TEST(EnumMap, CodesFollowTheirSchemes) {
    for (const auto& row : SUPPORTED_ENUM_MAP.find("BITLINE_OPCODE")->rows) {
        const std::string name(row.name);
        for (unsigned int a = 0; a < 2; ++a) {
            for (unsigned int b = 0; b < 2; ++b) {
                // The code is the truth table of its function, with the result for inputs a and b
                // in bit 2a + b. LUT2_A is 12, binary 1100: bits 2 and 3 are set, the two cases
                // where a is 1.
                const bool result = (row.value >> (2 * a + b)) & 1;
                // Fifteen of the sixteen words are spelled out. A word that is not in this chain
                // is expected to give 1 for all four inputs, so a misspelt row shows up as a wrong
                // result.
                const bool expected = name == "LUT2_ZERO"      ? false
                                      : name == "LUT2_NOR"     ? !(a | b)
                                      : name == "LUT2_ANDINVA" ? (!a && b)
                                      : name == "LUT2_INVA"    ? !a
                                      : name == "LUT2_ANDINVB" ? (a && !b)
                                      : name == "LUT2_INVB"    ? !b
                                      : name == "LUT2_XOR"     ? (a != b)
                                      : name == "LUT2_NAND"    ? !(a && b)
                                      : name == "LUT2_AND"     ? (a && b)
                                      : name == "LUT2_XNOR"    ? (a == b)
                                      : name == "LUT2_B"       ? b
                                      : name == "LUT2_ORINVA"  ? (!a || b)
                                      : name == "LUT2_A"       ? a
                                      : name == "LUT2_ORINVB"  ? (a || !b)
                                      : name == "LUT2_OR"      ? (a || b)
                                                               : true;
                EXPECT_EQ(result, expected) << name << " a=" << a << " b=" << b;
            }
        }
    }
    // Signal roles: bit 7, the function number in bits 1-6, the "n" form in bit 0.
    for (const auto& row : SUPPORTED_ENUM_MAP.find("PIN_ROLE")->rows) {
        // FUNC28 is 184: 128 for bit 7 plus 56, which is 28 shifted left by one, and bit 0 is
        // clear as the name has no leading "n". Roles without bit 7, such as NA and PWRMGT_PWM, do
        // not follow this scheme and are passed over.
        if (row.value & 0x80) {
            EXPECT_EQ((row.value & 1) != 0, row.name.starts_with('n')) << row.name;
        }
        EXPECT_LE(row.value, 0xC5u);
    }
    // Actions run in ascending code order, every name ending in "_ACTION".
    uint32_t previous = 0;
    for (const auto& row : SUPPORTED_ENUM_MAP.find("ACTION")->rows) {
        EXPECT_TRUE(row.name.ends_with("_ACTION")) << row.name;
        // PADDING_ACTION has the code 0 and cannot be greater than the starting value, so 0 is let
        // through. A second row with code 0 would pass here too, but the test for repeats below
        // would catch it.
        EXPECT_TRUE(row.value == 0 || row.value > previous) << row.name;
        previous = row.value;
    }
    EXPECT_EQ(previous, 47u);
}

// Within a category only the rows known to repeat share a code, and no word repeats.
TEST(EnumMap, RepeatsOnlyWhereKnown) {
    for (const auto& category : SUPPORTED_ENUM_MAP.categories()) {
        // Both sets start empty for each category, because different categories may share words
        // and codes.
        std::set<std::string_view> words;
        std::set<uint32_t> codes;
        for (const auto& row : category.rows) {
            EXPECT_TRUE(words.insert(row.name).second) << category.name << " " << row.name;
            const bool repeats = !codes.insert(row.value).second;
            // The check works in both directions: PROTECT_CVP must repeat a code, and no other row
            // may. As only the later of two equal rows counts as the repeat, it also keeps CVP
            // ahead of PROTECT_CVP, and so code 1 keeps turning into "CVP".
            EXPECT_EQ(repeats, category.name == "IF_VARIABLE" && row.name == "PROTECT_CVP") << row.name;
        }
    }
}

TEST(EnumMap, SectorGroupDataTypeNames) {
    // The names are found by position, so a name inserted early in the array would shift the later
    // ones and be noticed at 3 or 5.
    EXPECT_EQ(M_RUROZE_SECTOR_GROUP_DATA_TYPE_NAME_MAP[0], "Others");
    EXPECT_EQ(M_RUROZE_SECTOR_GROUP_DATA_TYPE_NAME_MAP[3], "Serial Channel");
    EXPECT_EQ(M_RUROZE_SECTOR_GROUP_DATA_TYPE_NAME_MAP[5], "Regscan");
}

TEST(VocabularyLookup, WordToValue) {
    EXPECT_EQ(RUROZE_COMMON::get_string_xml_enum("_INVALID__"), PGM_COMMON_XML_ENUM__INVALID__);
    EXPECT_EQ(RUROZE_COMMON::get_string_xml_enum("CNOC_SEND_ACTION"), PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION);
    EXPECT_EQ(RUROZE_COMMON::get_string_xml_enum("ACTIVE"), PGM_COMMON_XML_ENUM_ACTIVE);
    // The end marker also serves as the result for a word that was not found, so asking for the
    // marker by name fails in the same way as the misspelt "active".
    EXPECT_EQ(error_of([] { RUROZE_COMMON::get_string_xml_enum("_MAX__"); }), "str_enum != PGM_COMMON_XML_ENUM__MAX__");
    EXPECT_EQ(error_of([] { RUROZE_COMMON::get_string_xml_enum("active"); }), "str_enum != PGM_COMMON_XML_ENUM__MAX__");
    EXPECT_EQ(error_of([] { RUROZE_COMMON::get_string_xml_enum(""); }), "!string.empty()");
}

// With neither a found flag nor a failure to stop at, a missing word is warned of (stand-alone) and mailed.
TEST(EnumMap, UnknownWordWithoutFoundSendsANotice) {
    ruroze_test::TempDir outbox;
    // This sends the mail to a file in the temporary folder, where the test can read it back.
    HOST_SETTINGS::set("host", HOST_SETTINGS::MAIL_OUTBOX, outbox.path().string());
    ruroze_test::MessageSink sink;
    const char* const notice = "Not able to find \"XYZ\" in category \"IF_VARIABLE\" to get the enum";
    const struct {
        // Running stand-alone decides whether the notice is printed, and the unit test flag then
        // changes only the type of the message. The mail goes out in every case, including the
        // silent first one.
        bool standalone;
        bool unit_test;
        std::vector<ruroze_test::PrintedLine> printed;
    } cases[] = {
        {false, false, {}},
        {true, false, {{PGM_COMMON_MSG_TYPE_WARNING, 0, notice}}},
        {true, true, {{PGM_COMMON_MSG_TYPE_UT_WARNING, 0, notice}}},
    };
    for (const auto& c : cases) {
        RUROZE_SETTING_MGR::set_standalone_exe(c.standalone);
        RUROZE_SETTING_MGR::set_unit_test(c.unit_test);
        // Without this, the lines printed for one case would be counted again in the next.
        sink.clear();
        EXPECT_EQ(get_enum_from_string("IF_VARIABLE", "XYZ", true), 0u);
        ASSERT_EQ(sink.lines().size(), c.printed.size());
        for (size_t i = 0; i < c.printed.size(); ++i) {
            EXPECT_EQ(sink.lines()[i].type, c.printed[i].type);
            EXPECT_EQ(sink.lines()[i].level, c.printed[i].level);
            EXPECT_EQ(sink.lines()[i].text, c.printed[i].text);
        }
    }
    // The flags and the outbox are settings of the whole process, reached through static calls, so
    // they are dropped here for the sake of the tests that follow.
    RUROZE_SETTING_MGR::delete_mgr();
    HOST_SETTINGS::erase("host", HOST_SETTINGS::MAIL_OUTBOX);
    const auto mail = ruroze_test::read_file(outbox.file("outbox.txt"));
    const std::string text(mail.begin(), mail.end());
    size_t mails = 0;
    // Each subject line marks one mail, and its body starts after the first blank line that
    // follows. The search goes on from at + 1 so that it does not find the same mail again.
    for (size_t at = text.find("Subject: RUROZE notification\n"); at != std::string::npos;
         at = text.find("Subject: RUROZE notification\n", at + 1)) {
        ++mails;
        EXPECT_EQ(text.compare(text.find("\n\n", at) + 2, strlen(notice), notice), 0);
    }
    // One mail for each of the three cases, whether or not anything was printed.
    EXPECT_EQ(mails, 3u);
}

// Every row of every category, in table order, against the list in named_codes.txt: both the word
// lookup and the code lookup depend on the order, and the dump prints the first word of a code.
TEST(EnumMap, EveryRowAsListed) {
    std::ifstream file(RUROZE_SOURCE_DIR "/tests/frame/named_codes.txt");
    ASSERT_TRUE(file) << "named_codes.txt is missing";
    std::vector<std::string> expected;
    for (std::string line; std::getline(file, line);) {
        // Empty lines and lines starting with "#" are not rows, so they do not count in the row
        // number reported below.
        if (!line.empty() && line[0] != '#') expected.push_back(line);
    }
    std::vector<std::string> actual;
    for (const auto& category : SUPPORTED_ENUM_MAP.categories()) {
        for (const auto& row : category.rows) {
            std::ostringstream line;
            // The quotes keep a trailing blank visible, as in LSM_IPC_COMMAND "POST_USER_MODE "
            // 38. The lines of the list must have exactly this form.
            line << category.name << " \"" << row.name << "\" " << row.value;
            actual.push_back(line.str());
        }
    }
    // A row inserted in the middle shifts all that follow it, so the test stops at the first
    // difference instead of reporting each one.
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i)
        ASSERT_EQ(actual[i], expected[i]) << "row " << i + 1 << " is the first that differs";
    // Rows missing or added at the very end get past the loop, which stops at the shorter list;
    // the sizes reveal them.
    EXPECT_EQ(actual.size(), expected.size());
}
