#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "keys/crypto_fixture.h"
#include "support/support.h"

namespace {

// What the package's version file answers to a host that asks find_package for `requested`.
std::string answer_to(const std::string& requested) {
    const ruroze_test::TempDir folder;
    const std::string script = folder.file("ask.cmake");
    std::ofstream(script) << "set(PACKAGE_FIND_VERSION " << requested << ")\n"
                          << "string(REPLACE . \";\" parts ${PACKAGE_FIND_VERSION})\n"
                          << "list(LENGTH parts PACKAGE_FIND_VERSION_COUNT)\n"
                          << "list(APPEND parts 0 0)\n"
                          << "list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)\n"
                          << "list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)\n"
                          << "list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)\n"
                          << "include(" << RUROZE_PACKAGE_VERSION_FILE << ")\n"
                          << "message(STATUS \"${PACKAGE_VERSION} ${PACKAGE_VERSION_COMPATIBLE}\")\n";
    return ruroze_test::command_output(std::string(RUROZE_CMAKE) + " -P " + script);
}

}  // namespace

// The public headers of 0.2 renamed fields that a host built for 0.1 reads, so that host is told
// the package no longer fits it.
TEST(PackageVersion, AHostBuiltForAnotherMinorVersionIsRefused) {
    const struct {
        const char* requested;
        const char* answer;
    } cases[] = {
        {"0.1", "-- 0.2.0 FALSE\n"},  {"0.1.0", "-- 0.2.0 FALSE\n"}, {"0.2", "-- 0.2.0 TRUE\n"},
        {"0.2.0", "-- 0.2.0 TRUE\n"}, {"0.3", "-- 0.2.0 FALSE\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer_to(c.requested), c.answer) << c.requested;
}
