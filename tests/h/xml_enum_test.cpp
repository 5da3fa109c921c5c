/*
 * Pins the numbers of PGM_COMMON_XML_ENUM and the words of PGM_COMMON_XML_ENUM_STRING, the table
 * indexed by those numbers. The first test samples values across the range, so an enumerator
 * slipped in between two samples shifts the later ones and fails. The second checks the whole
 * table for size, duplicates and reserved slots.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "h/pgm_common_xml_enum.h"

TEST(XmlVocabulary, NumbersThatOthersRelyOn) {
    const struct {
        PGM_COMMON_XML_ENUM value;
        unsigned int number;
        // The enumerator's name without the prefix PGM_COMMON_XML_ENUM_, which is why the two
        // markers keep one leading underscore.
        const char* word;
    } cases[] = {
        {PGM_COMMON_XML_ENUM__INVALID__, 0, "_INVALID__"},
        {PGM_COMMON_XML_ENUM_WRINC, 5, "WRINC"},
        {PGM_COMMON_XML_ENUM_WRINCINT, 7, "WRINCINT"},
        {PGM_COMMON_XML_ENUM_LSM, 9, "LSM"},
        {PGM_COMMON_XML_ENUM_USER, 15, "USER"},
        {PGM_COMMON_XML_ENUM_SECTOR, 16, "SECTOR"},
        {PGM_COMMON_XML_ENUM_DIB, 20, "DIB"},
        {PGM_COMMON_XML_ENUM_MULTICAST, 24, "MULTICAST"},
        {PGM_COMMON_XML_ENUM_SEQ_MODE, 33, "SEQ_MODE"},
        {PGM_COMMON_XML_ENUM_NA, 34, "NA"},
        {PGM_COMMON_XML_ENUM_CONF_DONE, 43, "CONF_DONE"},
        {PGM_COMMON_XML_ENUM_CATTRIP, 53, "CATTRIP"},
        {PGM_COMMON_XML_ENUM_nLOADFACTORY, 72, "nLOADFACTORY"},
        {PGM_COMMON_XML_ENUM_ASSERT, 74, "ASSERT"},
        {PGM_COMMON_XML_ENUM_SALTO_CAL, 80, "SALTO_CAL"},
        {PGM_COMMON_XML_ENUM_REGULATOR_7, 89, "REGULATOR_7"},
        {PGM_COMMON_XML_ENUM_LUT2_A, 129, "LUT2_A"},
        {PGM_COMMON_XML_ENUM_LUT2_ONE, 132, "LUT2_ONE"},
        {PGM_COMMON_XML_ENUM_ERAM_ONLY_SEMI_TARGET_ON, 163, "ERAM_ONLY_SEMI_TARGET_ON"},
        {PGM_COMMON_XML_ENUM_NONE, 166, "NONE"},
        {PGM_COMMON_XML_ENUM_CHECK, 169, "CHECK"},
        {PGM_COMMON_XML_ENUM_IF_ACTION_END, 177, "IF_ACTION_END"},
        {PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION, 178, "CNOC_SEND_ACTION"},
        {PGM_COMMON_XML_ENUM_PIN_STATE, 188, "PIN_STATE"},
        {PGM_COMMON_XML_ENUM_OPERATION_ACTION, 196, "OPERATION_ACTION"},
        {PGM_COMMON_XML_ENUM_INTERRUPT_WAIT_ACTION, 204, "INTERRUPT_WAIT_ACTION"},
        {PGM_COMMON_XML_ENUM_CASTING_ACTION, 211, "CASTING_ACTION"},
        {PGM_COMMON_XML_ENUM_SEND_REDUNDANCY_ACTION, 214, "SEND_REDUNDANCY_ACTION"},
        {PGM_COMMON_XML_ENUM_TEST_MAIN_SECTION, 236, "TEST_MAIN_SECTION"},
        {PGM_COMMON_XML_ENUM_PIN_TABLE, 253, "PIN_TABLE"},
        {PGM_COMMON_XML_ENUM_CONFIG_TNM_ESRAM_ACTION, 256, "CONFIG_TNM_ESRAM_ACTION"},
        {PGM_COMMON_XML_ENUM_ESRAM_BBUS, 276, "ESRAM_BBUS"},
        {PGM_COMMON_XML_ENUM_INFO, 278, "INFO"},
        {PGM_COMMON_XML_ENUM_DAT_DIRECTORY, 285, "DAT_DIRECTORY"},
        {PGM_COMMON_XML_ENUM_ACTIVE, 300, "ACTIVE"},
        {PGM_COMMON_XML_ENUM_HPS_DATA, 322, "HPS_DATA"},
        {PGM_COMMON_XML_ENUM_QUAD, 333, "QUAD"},
        {PGM_COMMON_XML_ENUM_T1100A, 334, "T1100A"},
        {PGM_COMMON_XML_ENUM_T5100A, 347, "T5100A"},
        {PGM_COMMON_XML_ENUM__MAX__, 405, "_MAX__"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<unsigned int>(c.value), c.number) << c.word;
        // Looking the word up by number catches a table that has slipped against the enum even
        // when the numbers themselves are right.
        EXPECT_STREQ(PGM_COMMON_XML_ENUM_STRING[c.number], c.word);
    }
}

TEST(XmlVocabulary, EveryWordOnceAndGapsReserved) {
    // The end marker is number 405 and has a word of its own, so indexes 0 to 405 make 406
    // entries.
    ASSERT_EQ(PGM_COMMON_XML_ENUM_STRING.size(), 406u);
    std::set<std::string> seen;
    for (const char* word : PGM_COMMON_XML_ENUM_STRING) {
        // The second member is false when the word is already in the set. Holding std::string
        // makes equal text count as a duplicate, whatever its address.
        EXPECT_TRUE(seen.insert(word).second) << word;
    }
    // Samples of reserved numbers, among them 348 just after T5100A and 404 just before the end
    // marker; each slot spells its own index.
    for (const unsigned int gap : {111u, 176u, 179u, 348u, 404u}) {
        EXPECT_EQ(PGM_COMMON_XML_ENUM_STRING[gap], "RESERVED_" + std::to_string(gap));
    }
    const auto reserved = std::count_if(PGM_COMMON_XML_ENUM_STRING.begin(), PGM_COMMON_XML_ENUM_STRING.end(),
                                        [](const char* word) { return std::string(word).starts_with("RESERVED_"); });
    // That makes 118 reserved slots. Turning one into a real enumerator means raising 288 as well.
    EXPECT_EQ(reserved, 406 - 288) << "288 numbers have an enumerator, the two markers included";
}
