/*
 * Checks a table of command arguments that is built from a fixed list of names and fails on a name
 * outside it.
 */
#include <gtest/gtest.h>

#include "pgm/ruroze/frame/cmd_args.h"
#include "tests/frame/settings_fixture.h"
#include "tests/support/support.h"

using ruroze_test::error_of;

class CmdArgs : public FreshSettings {};

TEST_F(CmdArgs, LooksUpKnownNamesExactly) {
    RUROZE_CMD_ARG cmd(ruroze_tolven_cmd_arg_names());
    ASSERT_EQ(cmd.args.size(), RUROZE_TOLVEN_CMD_ARGS.size());
    EXPECT_EQ(cmd.args.front().name, "firmware_id");
    EXPECT_EQ(cmd.args.back().name, "indexsize_aregs");
    // A listed name that was never set reads as empty text and counts as undefined, without an
    // error.
    EXPECT_EQ(cmd.get_cmd_arg("jtagid"), "");
    EXPECT_FALSE(cmd.is_cmd_arg_defined("jtagid"));
    cmd.set_cmd_arg("jtagid", " 0x1234 ");
    EXPECT_EQ(cmd.get_cmd_arg("jtagid"), " 0x1234 ");
    EXPECT_TRUE(cmd.is_cmd_arg_defined("jtagid"));

    // Case and blanks count in a name, so near misses fail like a wholly unknown one.
    for (const char* name : {"JTAGID", "jtagid ", "unknown"}) {
        EXPECT_EQ(error_of([&] { cmd.get_cmd_arg(name); }), "i != args.end()") << name;
        EXPECT_EQ(error_of([&] { cmd.is_cmd_arg_defined(name); }), "i != args.end()") << name;
    }
    EXPECT_EQ(error_of([&] { cmd.get_cmd_arg(""); }), "!arg.empty()");
    EXPECT_EQ(error_of([&] { cmd.is_cmd_arg_defined(""); }), "!arg.empty()");
}
