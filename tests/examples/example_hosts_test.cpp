// The example hosts run as a user runs them: what a user may get wrong is answered in the user's
// words, and a refused run writes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "interface/interface_fixture.h"
#include "keys/key_fixture.h"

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

std::string command_line(const char* program, const std::vector<std::string>& arguments) {
    std::string command = program;
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    return command;
}

class ExampleHosts : public ruroze_test::InterfaceTest {
protected:
    RUN assemble(const std::vector<std::string>& arguments) { return run(command_line(RUROZE_ASSEMBLE, arguments)); }
    RUN services(const std::vector<std::string>& arguments) { return run(command_line(RUROZE_SERVICES, arguments)); }
    // The arguments of a services run that succeeds: a bitstream that assemble made of a sample design,
    // a key pair and the bitstream's SHA-384, all in the test's folder, and the signature file.
    std::vector<std::string> services_arguments() {
        const std::string rbf = m_dir.file("t.rbf");
        EXPECT_EQ(assemble({design("kx5"), rbf}).status, 0);
        const ruroze_test::KEY_FILES& keys = ruroze_test::key_files("secp384r1");
        const std::string digest = m_dir.file("digest.bin");
        EXPECT_TRUE(ruroze_test::run_openssl("dgst -sha384 -binary -out " + quoted(digest) + " " + quoted(rbf)));
        return {rbf, "tolven", keys.private_pem, keys.public_pem, digest, m_dir.file("t.der")};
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
    ruroze_samples::DESIGN_REQUEST request;
    request.device = "kx5";
    const std::string pmsf = m_dir.file("tolven_pr.pmsf");
    ASSERT_EQ(
        ruroze_samples::write_sample_design(*ruroze_samples::build_sample_pr_design(RUROZE_SAMPLES_DIR, request), pmsf),
        "");
    std::filesystem::create_directory(m_dir.file("folder"));
    const std::string out = m_dir.file("out.rbf");
    const std::string threads = "assemble: THREADS must be a whole number from 0 to 1024, not ";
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
        {{sof, out, "FULL", "1025"}, 2, threads + "1025"},
        {{sof, out, "FULL", "2147483647"}, 2, threads + "2147483647"},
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
        {{pmsf, out, "FULL"},
         1,
         "assemble: " + pmsf + ": a partial-reconfiguration design (.pmsf) takes condition PR only, not FULL"},
        {{pmsf, out, "PERIPH"},
         1,
         "assemble: " + pmsf + ": a partial-reconfiguration design (.pmsf) takes condition PR only, not PERIPH"},
        {{sof, m_dir.file("folder")}, 1, "assemble: " + m_dir.file("folder") + ": is a folder"},
    };
    for (const auto& c : cases) {
        const RUN result = assemble(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.first_line;
        EXPECT_EQ(result.errors.substr(0, result.errors.find('\n')), c.first_line);
        EXPECT_THAT(result.errors, testing::Not(HasSubstr("bad_alloc")));
        EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"design.sof", "folder", "tolven_pr.pmsf"}))
            << c.first_line;
    }
}

// With THREADS 0 the host's setting chooses, so a setting that is no count, or a count above the
// library's bound, is refused before anything is written; a count given on the command line wins.
TEST_F(ExampleHosts, AssembleRefusesAThreadSettingThatIsNoCount) {
    const std::string sof = design("kx5");
    const std::string settings = m_dir.file("settings.ini");
    const std::string out = m_dir.file("out.rbf");
    const auto assemble_with_setting = [&](const std::string& setting, const std::vector<std::string>& threads) {
        const std::string text = "[host]\nthread_count = " + setting + "\n";
        ruroze_test::write_file(settings, {text.begin(), text.end()});
        std::vector<std::string> arguments = {sof, out, "FULL"};
        arguments.insert(arguments.end(), threads.begin(), threads.end());
        return run("RUROZE_HOST_SETTINGS=" + quoted(settings) + " " + command_line(RUROZE_ASSEMBLE, arguments));
    };
    for (const char* setting : {"-3", "4000000000", "1025", "many"}) {
        for (const std::vector<std::string>& threads : {std::vector<std::string>{}, {"0"}}) {
            const RUN result = assemble_with_setting(setting, threads);
            EXPECT_EQ(result.status, 1) << setting;
            EXPECT_EQ(result.errors, std::string("assemble: the host's setting host.thread_count is ") + setting +
                                         ", not a whole number from 0 to 1024\n");
            EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"design.sof", "settings.ini"})) << setting;
        }
        const RUN given = assemble_with_setting(setting, {"2"});
        EXPECT_EQ(given.status, 0) << setting << ": " << given.errors;
        std::filesystem::remove(out);
    }
    const RUN counted = assemble_with_setting("1024", {});
    EXPECT_EQ(counted.status, 0) << counted.errors;
}

// The output is written to a file that the run makes for itself beside it: a file or a link that
// stands at a name the run might have used is neither written through nor removed, and a failed
// write, named by the system's reason, leaves nothing behind.
TEST_F(ExampleHosts, AssembleWritesAndRemovesOnlyWhatItMade) {
    const std::string sof = design("kx5");
    const std::vector<unsigned char> bytes = ruroze_test::read_file(sof);
    const std::string mine = m_dir.file("mine.sof");
    ruroze_test::write_file(mine, bytes);
    std::filesystem::create_symlink(mine, m_dir.file("out.rbf.part"));
    const RUN written = assemble({sof, m_dir.file("out.rbf")});
    EXPECT_EQ(written.status, 0) << written.errors;
    EXPECT_EQ(ruroze_test::read_file(mine), bytes);
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir.file("out.rbf.part")));
    EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"design.sof", "mine.sof", "out.rbf", "out.rbf.part"}));

    // A design that fails to open, named as the output's part file of old.
    const std::string victim = m_dir.file("victim.rbf.part");
    ruroze_test::write_file(victim, bytes);
    const RUN failed = assemble({victim, m_dir.file("victim.rbf")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(ruroze_test::read_file(victim), bytes);

    const std::string design_only = m_dir.file("design.sof");
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        if (entry.path() != design_only) std::filesystem::remove(entry.path());
    {
        const ruroze_test::FILE_SIZE_LIMIT limit(4096);
        const RUN cut = assemble({sof, m_dir.file("out.rbf")});
        EXPECT_EQ(cut.status, 1);
        EXPECT_EQ(cut.errors, "assemble: cannot write " + m_dir.file("out.rbf") + ": File too large\n");
    }
    EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"design.sof"}));
}

// A FIFO or a device that the output leads to, itself or through a link, would become a plain file:
// it is refused in the user's words and stays as it was, and nothing is written.
TEST_F(ExampleHosts, AssembleRefusesAnOutputThatIsNoRegularFile) {
    const std::string sof = design("kx5");
    const std::string fifo = m_dir.file("pipe.rbf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, m_dir.file("to_pipe.rbf"));
    // A device only through a link: a host at fault replaces the link, never the device.
    std::filesystem::create_symlink("/dev/null", m_dir.file("to_null.rbf"));
    for (const char* output : {"pipe.rbf", "to_pipe.rbf", "to_null.rbf"}) {
        const RUN result = assemble({sof, m_dir.file(output)});
        EXPECT_EQ(result.status, 1) << output;
        EXPECT_EQ(result.errors, "assemble: " + m_dir.file(output) + ": is no regular file\n");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo)));
    for (const char* link : {"to_pipe.rbf", "to_null.rbf"}) EXPECT_TRUE(std::filesystem::is_symlink(m_dir.file(link)));
    EXPECT_EQ(files_in_folder(), (std::vector<std::string>{"design.sof", "pipe.rbf", "to_null.rbf", "to_pipe.rbf"}));
}

// A bitstream that the check refuses never takes the output's place: an earlier output stays byte for
// byte and only the run's part file goes. A description whose main sections name another device than
// the CMF's makes one. The output that is replaced keeps its permissions.
TEST_F(ExampleHosts, AssembleReplacesTheOutputOnlyWithACheckedBitstream) {
    const std::string sof = design("kx5");
    const std::string out = m_dir.file("out.rbf");
    ruroze_test::write_file(out, {1, 2, 3});
    std::filesystem::permissions(out, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const RUN first = assemble({sof, out});
    ASSERT_EQ(first.status, 0) << first.errors;
    EXPECT_EQ(std::filesystem::status(out).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::vector<unsigned char> earlier = ruroze_test::read_file(out);
    ASSERT_GT(earlier.size(), 3u);

    const std::string description = edited_description(
        "tolven_family", "</input_file>\n",
        "<sblock_info name=\"KX_MAIN_DESCR\"><dyn_val name=\"KX_MAIN_DESCR\"><ob_val name=\"JTAGID_VALUE\" "
        "data=\"78563412\" __hidden__=\"\"/></dyn_val></sblock_info>\n",
        "other_device.xml");
    ASSERT_FALSE(description.empty());
    const std::string settings = m_dir.file("settings.ini");
    const std::string text = "[ini]\n" +
                             PGM_COMMON_SECURITY::decode_string_data_string(PGM_COMMON_INI_DUMMY_STRING_ENUM_LIST[0]) +
                             " = " + description + "\n";
    ruroze_test::write_file(settings, {text.begin(), text.end()});
    const RUN refused =
        run("RUROZE_HOST_SETTINGS=" + quoted(settings) + " " + command_line(RUROZE_ASSEMBLE, {sof, out}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.errors, testing::AllOf(testing::StartsWith("assemble: " + out + ": IO section"),
                                               HasSubstr("names JTAG ID 0x12345678")));
    EXPECT_EQ(ruroze_test::read_file(out), earlier);
    EXPECT_EQ(files_in_folder(),
              (std::vector<std::string>{"design.sof", "other_device.xml", "out.rbf", "settings.ini"}));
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

// The signature file is refused when it is the bitstream or the digest under any name; both stay as
// they were, and the same run with another signature file succeeds.
TEST_F(ExampleHosts, ServicesRefusesASignatureFileThatIsAnInput) {
    std::vector<std::string> arguments = services_arguments();
    const std::string rbf = arguments[0];
    const std::string digest = arguments[4];
    const std::vector<unsigned char> bitstream = ruroze_test::read_file(rbf);
    const std::vector<unsigned char> digest_bytes = ruroze_test::read_file(digest);
    std::filesystem::create_symlink(rbf, m_dir.file("link.der"));
    std::filesystem::create_hard_link(rbf, m_dir.file("second.der"));
    const struct {
        std::string signature;
        const char* what;
    } cases[] = {
        {rbf, "the bitstream"},
        {m_dir.file("./t.rbf"), "the bitstream"},
        {m_dir.file("link.der"), "the bitstream"},
        {m_dir.file("second.der"), "the bitstream"},
        {digest, "the digest"},
    };
    for (const auto& c : cases) {
        arguments[5] = c.signature;
        const RUN result = services(arguments);
        EXPECT_EQ(result.status, 1) << c.signature;
        EXPECT_EQ(result.errors,
                  "services: " + c.signature + ": is " + c.what + " itself; name another signature file\n");
        EXPECT_EQ(ruroze_test::read_file(rbf), bitstream) << c.signature;
        EXPECT_EQ(ruroze_test::read_file(digest), digest_bytes) << c.signature;
    }
    arguments[5] = m_dir.file("t.der");
    const RUN signed_run = services(arguments);
    EXPECT_EQ(signed_run.status, 0) << signed_run.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(m_dir.file("t.der")));
}

// A file that is no bitstream, a design, an unknown family or one under another name and a digest file
// that holds no digest are answered in the user's words, and no signature is written.
TEST_F(ExampleHosts, ServicesAnswersMistakesInAUsersWords) {
    const std::vector<std::string> good = services_arguments();
    const std::string sof = m_dir.file("design.sof");
    const std::string short_rbf = m_dir.file("short.rbf");
    ruroze_test::write_file(short_rbf, std::vector<unsigned char>(100, 0x5A));
    const std::string empty_rbf = m_dir.file("empty.rbf");
    ruroze_test::write_file(empty_rbf, {});
    const std::string zeros = m_dir.file("zeros.rbf");
    ruroze_test::write_file(zeros, std::vector<unsigned char>(4096, 0));
    const std::string short_digest = m_dir.file("short.bin");
    ruroze_test::write_file(short_digest, std::vector<unsigned char>(5, 1));
    const struct {
        size_t argument;
        std::string value;
        std::string error;
    } cases[] = {
        {0, short_rbf, short_rbf + ": not a bitstream: its 100 bytes are no whole number of 4 KB blocks"},
        {0, empty_rbf, empty_rbf + ": not a bitstream: its 0 bytes are no whole number of 4 KB blocks"},
        {0, sof, sof + ": not a bitstream (an .rbf file)"},
        {0, zeros,
         zeros +
             ": not a tolven bitstream that the analyser reads (magic_num == 0x62294895 || magic_num == 0x97566593)"},
        {1, "nofamily", "unknown family \"nofamily\""},
        {1, "tolven_family", "family \"tolven_family\" is named tolven here"},
        {1, "", "unknown family \"\""},
        {4, short_digest,
         short_digest + ": holds 5 bytes, not a digest (32, 48 or 64 bytes: SHA-256, SHA-384 or SHA-512)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = good;
        arguments[c.argument] = c.value;
        const RUN result = services(arguments);
        EXPECT_EQ(result.status, 1) << c.value;
        EXPECT_EQ(result.errors, "services: " + c.error + "\n");
        EXPECT_FALSE(std::filesystem::exists(good[5])) << c.value;
    }
}

TEST_F(ExampleHosts, ServicesNamesAMissingInput) {
    const std::string missing = m_dir.file("missing.rbf");
    const RUN result = run(std::string(RUROZE_SERVICES) + " " + quoted(missing) + " tolven a.pem b.pem d.bin s.der");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "services: " + missing + ": no such file\n");
}

}  // namespace
