#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/msg/msg_internal_error.h"
#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "support/support.h"

using ::testing::ElementsAre;

TEST(HostMessages, PrintsFinishedTextVerbatimAndCapsTheLevel) {
    ruroze_test::MessageSink sink;
    PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_INFO, 3, "%s", "100% done");
    PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_WARNING, 0xFFFFFFFFu, "%d items", 4);
    ASSERT_EQ(sink.lines().size(), 2u);
    EXPECT_EQ(sink.lines()[0].level, 3u);
    EXPECT_EQ(sink.lines()[1].level, PGM_COMMON_MSG::MAX_LEVEL);
    EXPECT_THAT(sink.texts(), ElementsAre("100% done", "4 items"));
}

TEST(HostMessages, InternalErrorCarriesItsOrigin) {
    try {
        MSG_INTERNAL_ERROR::report("a % b", "RUROZE", "pgm/ruroze/x.cpp", 12);
        FAIL() << "report returned";
    } catch (const HOST_INTERNAL_ERROR& error) {
        EXPECT_STREQ(error.what(), "a % b");
        EXPECT_EQ(error.component(), "RUROZE");
        EXPECT_EQ(error.file(), "pgm/ruroze/x.cpp");
        EXPECT_EQ(error.line(), 12);
    }
}

TEST(HostStrings, FormatsIntoItsOwnOldText) {
    std::string text = "abc";
    stl_sprintf(text, "%s-%s", text.c_str(), text.c_str());
    EXPECT_EQ(text, "abc-abc");
    char small[2] = {};
    EXPECT_NE(memcpy_s(small, sizeof small, "xyz", 3), 0);
    EXPECT_EQ(small[0], 0);
}
