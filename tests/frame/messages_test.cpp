#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "frame/settings_fixture.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

using MGR = RUROZE_SETTING_MGR;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A check whose condition text holds a conversion that must not be expanded.
void fail_with_percent() {
    const unsigned int addr = 3;
    constexpr unsigned int UNIT_SIZE = 4;
    RUROZE_CHECK((addr % UNIT_SIZE) == 0, "(addr % UNIT_SIZE) == 0");
}

// Fails a check while a tracked buffer is alive, as real code would.
void fail_holding_a_buffer() {
    const RUROZE_BUFFER held(32);
    RUROZE_FAILF("lost %d of %s", 3, "100%");
}

}  // namespace

class Assertion : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        MGR::set_memory_track(true);
    }
    ruroze_test::MessageSink m_sink;
};

TEST_F(Assertion, ReportsTheTextAndLetsUnwindingFreeTheBlocks) {
    EXPECT_EQ(ruroze_test::error_of(fail_with_percent), "(addr % UNIT_SIZE) == 0");
    EXPECT_EQ(ruroze_test::error_of(fail_holding_a_buffer), "lost 3 of 100%");
    EXPECT_THAT(m_sink.lines(), IsEmpty());
    // The buffer was unregistered and freed while the error unwound: the leak check finds nothing.
    MGR::set_standalone_exe(true);
    MGR::delete_all_mem_ptr(true);
    EXPECT_THAT(m_sink.lines(), IsEmpty());
}

TEST_F(Assertion, HandsTheReportItsOrigin) {
    try {
        fail_with_percent();
        FAIL() << "the check returned";
    } catch (const HOST_INTERNAL_ERROR& error) {
        EXPECT_EQ(error.component(), "RUROZE");
        EXPECT_EQ(error.file(), "tests/frame/messages_test.cpp");
        EXPECT_GT(error.line(), 0);
    }
}

TEST_F(Assertion, TestAssertionFlagSuppressesPrintAndExit) {
    MGR::set_standalone_exe(true);
    MGR::set_test_assertion(true);
    const RUROZE_BUFFER held(8);
    EXPECT_EQ(assertion("a/b/c.cpp", 9, "%s", "kept 50%"), "kept 50%");
    EXPECT_THAT(m_sink.lines(), IsEmpty());
}

TEST_F(Assertion, WithAssertionModeOffThrowsAndKeepsTheLastText) {
    MGR::set_assertion(false);
    MGR::set_standalone_exe(true);
    EXPECT_THROW(assertion("x.cpp", 1, "first %d", 1), std::runtime_error);
    try {
        fail_holding_a_buffer();
        FAIL() << "the check returned";
    } catch (const HOST_INTERNAL_ERROR&) {
        FAIL() << "assertion mode off must throw before the report";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "lost 3 of 100%");
    }
    EXPECT_EQ(MGR::get_assertion_error(), "lost 3 of 100%");
    EXPECT_THAT(m_sink.lines(), IsEmpty());
}

TEST(AssertionDeathTest, StandAloneFailurePrintsAndExitsWithMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto fail_standalone = [] {
        MGR::set_standalone_exe(true);
        MGR::set_memory_track(true);
        const RUROZE_BUFFER held(8);
        assertion("pgm/ruroze/frame/x.cpp", 42, "%s", "50% (addr % UNIT) == 0");
    };
    EXPECT_EXIT(fail_standalone(), ::testing::ExitedWithCode(255),
                "File: x.cpp, Line: 42\n50% \\(addr % UNIT\\) == 0\n.*Deleting memory before internal "
                "error\n.*Successfully delete memory");
}

class ExternalInfo : public FreshSettings {
protected:
    ruroze_test::MessageSink m_sink;
    std::vector<RUROZE_MSG> m_msgs;
};

TEST_F(ExternalInfo, CollectsAndPrintsByMode) {
    const struct {
        const char* what;
        bool standalone;
        bool unit_test;
        bool with_list;
        unsigned char type;
        unsigned int level;
        size_t collected;
        std::vector<ruroze_test::PrintedLine> printed;
    } cases[] = {
        {"warning outside stand-alone is only collected", false, false, true, 1, 0, 1, {}},
        {"collect-only level never prints", true, false, true, 1, RUROZE_COLLECT_ONLY, 1, {}},
        {"information printed at level plus offset", true, false, false, 0, 2, 0, {{0, 5, "a 100% b"}}},
        {"warning printed at level 0", true, false, true, 1, 2, 1, {{1, 0, "a 100% b"}}},
        {"unit-test warning type", true, true, false, 1, 2, 0, {{5, 0, "a 100% b"}}},
        {"unit-test information keeps type 0", true, true, false, 0, 1, 0, {{0, 4, "a 100% b"}}},
    };
    for (const auto& c : cases) {
        MGR::set_standalone_exe(c.standalone);
        MGR::set_unit_test(c.unit_test);
        MGR::set_info_offset(3);
        m_sink.clear();
        m_msgs.clear();
        print_external_info(c.with_list ? &m_msgs : nullptr, c.type, c.level, "a %d%% %s", 100, "b");
        ASSERT_EQ(m_msgs.size(), c.collected) << c.what;
        if (c.collected != 0) {
            EXPECT_EQ(m_msgs[0].type, c.type) << c.what;
            EXPECT_EQ(m_msgs[0].text, "a 100% b") << c.what;
        }
        ASSERT_EQ(m_sink.lines().size(), c.printed.size()) << c.what;
        for (size_t i = 0; i < c.printed.size(); ++i) {
            EXPECT_EQ(m_sink.lines()[i].type, c.printed[i].type) << c.what;
            EXPECT_EQ(m_sink.lines()[i].level, c.printed[i].level) << c.what;
            EXPECT_EQ(m_sink.lines()[i].text, c.printed[i].text) << c.what;
        }
    }
}

TEST_F(ExternalInfo, OnlyTypesZeroAndOne) {
    print_external_info(nullptr, 9, RUROZE_COLLECT_ONLY, "%s", "ignored");
    EXPECT_EQ(ruroze_test::error_of([this] { print_external_info(&m_msgs, 2, 0, "%s", "x"); }),
              "type == 0 || type == 1");
    EXPECT_THAT(m_msgs, IsEmpty());
    EXPECT_THAT(m_sink.lines(), IsEmpty());
}
