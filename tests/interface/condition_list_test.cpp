// The example host cannot include the library's list of bitstream conditions (no installed header
// gives it), so it keeps its own copy: this holds the copy to the library's list.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "pgm/ruroze/assembler/bitstream_conditions.h"
#include "support/support.h"

namespace {

// The quoted texts of the host's CONDITIONS array, in order.
std::vector<std::string> host_conditions(const std::string& source) {
    const std::string opening = "const char* const CONDITIONS[] = {";
    const size_t from = source.find(opening);
    if (from == std::string::npos) return {};
    const size_t to = source.find("};", from);
    const std::string list = source.substr(from + opening.size(), to - from - opening.size());
    std::vector<std::string> names;
    const std::regex quoted("\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

TEST(ConditionList, TheExampleHostListsTheLibrarysConditions) {
    const std::vector<unsigned char> bytes =
        ruroze_test::read_file(std::string(RUROZE_SOURCE_DIR) + "/examples/assemble.cpp");
    std::vector<std::string> library;
    for (const auto& condition : BITSTREAM_CONDITIONS) library.emplace_back(condition.name);
    EXPECT_EQ(host_conditions(std::string(bytes.begin(), bytes.end())), library);
}

}  // namespace
