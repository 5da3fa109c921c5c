// The example hosts run as a user runs them: what a user may get wrong is answered in the user's
// words, and a refused run writes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "interface/interface_fixture.h"

namespace {

using testing::HasSubstr;

// What a command printed on its error stream, and its exit status.
struct RUN {
    std::string errors;
    int status;
};

RUN run(const std::string& command) {
    RUN result{"", -1};
    FILE* pipe = popen((command + " 2>&1 >/dev/null").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.errors.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

class ExampleHosts : public ruroze_test::InterfaceTest {
protected:
    RUN assemble(const std::vector<std::string>& arguments) {
        std::string command = RUROZE_ASSEMBLE;
        for (const std::string& argument : arguments) command += " " + quoted(argument);
        return run(command);
    }
    std::vector<std::string> files_in_folder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Named as the output under any name, the design is refused and stays as it was.
TEST_F(ExampleHosts, AssembleRefusesTheDesignAsItsOutput) {
    const std::string sof = design("kx5");
    const std::vector<unsigned char> bytes = ruroze_test::read_file(sof);
    std::filesystem::create_hard_link(sof, m_dir.file("second_name.rbf"));
    std::filesystem::create_symlink(sof, m_dir.file("link.rbf"));
    for (const std::string& output :
         {sof, m_dir.file("./design.sof"), m_dir.file("second_name.rbf"), m_dir.file("link.rbf")}) {
        const RUN result = assemble({sof, output});
        EXPECT_EQ(result.status, 1) << output;
        EXPECT_EQ(result.errors, "assemble: " + output + ": is the design itself; name another output\n");
        EXPECT_EQ(ruroze_test::read_file(sof), bytes) << output;
    }
    EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"design.sof", "link.rbf", "second_name.rbf"}));
}

// A thread count that is no count, a condition that the design cannot take and a folder as the
// output are each refused before anything is written.
TEST_F(ExampleHosts, AssembleAnswersMistakesInAUsersWords) {
    const std::string sof = design("kx5");
    std::filesystem::create_directory(m_dir.file("folder"));
    const std::string out = m_dir.file("out.rbf");
    const std::string threads = "assemble: THREADS must be a whole number, 0 or more, not ";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string first_line;
    } cases[] = {
        {{sof, out, "FULL", "-1"}, 2, threads + "-1"},
        {{sof, out, "FULL", "abc"}, 2, threads + "abc"},
        {{sof, out, "FULL", "4x"}, 2, threads + "4x"},
        {{sof, out, "FULL", ""}, 2, threads},
        {{sof, out, "FULL", "99999999999"}, 2, threads + "99999999999"},
        {{sof, out, "FULL|CVP_CAPABLE"},
         1,
         "assemble: " + sof +
             ": condition FULL|CVP_CAPABLE needs a design made for configuration via protocol (CvP); this one is "
             "not"},
        {{sof, out, "PERIPH|CVP_CAPABLE"},
         1,
         "assemble: " + sof +
             ": condition PERIPH|CVP_CAPABLE needs a design made for configuration via protocol (CvP); this one is "
             "not"},
        {{sof, out, "PR"}, 1, "assemble: " + sof + ": condition PR needs a partial-reconfiguration design (.pmsf)"},
        {{sof, m_dir.file("folder")}, 1, "assemble: " + m_dir.file("folder") + ": is a folder"},
    };
    for (const auto& c : cases) {
        const RUN result = assemble(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.first_line;
        EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), c.first_line);
        EXPECT_THAT(result.errors, testing::Not(HasSubstr("bad_alloc")));
        EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"design.sof", "folder"})) << c.first_line;
    }
}

// The checks refuse only what they name: a count of threads and a CvP condition on a CvP design pass.
TEST_F(ExampleHosts, AssembleTakesWhatItsChecksAllow) {
    ruroze_samples::DESIGN_REQUEST request;
    request.device = "kx5";
    request.cvp = true;
    const std::string sof = design(request);
    for (const char* condition : {"FULL", "FULL|CVP_CAPABLE"}) {
        const RUN result = assemble({sof, m_dir.file("out.rbf"), condition, "2"});
        EXPECT_EQ(result.status, 0) << condition << ": " << result.errors;
        EXPECT_EQ(result.errors, "");
    }
}

TEST_F(ExampleHosts, ServicesNamesAMissingInput) {
    const std::string missing = m_dir.file("missing.rbf");
    const RUN result = run(std::string(RUROZE_SERVICES) + " " + quoted(missing) + " tolven a.pem b.pem d.bin s.der");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "services: " + missing + ": no such file\n");
}

}  // namespace
