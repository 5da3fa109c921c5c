#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "host/common/pgm_common.h"
#include "host/fio/fio_file_system.h"
#include "host/pgmio/pgmio_hex_reader.h"
#include "host/python/pgm_python_mgr.h"
#include "host/security/pgm_common_security.h"
#include "host/settings/cfg.h"
#include "host/settings/host_settings.h"
#include "host/settings/pgm_common_ini.h"
#include "host/thread/pgm_common_thread.h"
#include "host/zip/pgm_common_zip.h"
#include "keys/crypto_fixture.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "support/allocations.h"
#include "support/support.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

std::vector<unsigned char> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Every test starts from empty settings and leaves none behind.
class HostServices : public ::testing::Test {
protected:
    void SetUp() override { HOST_SETTINGS::reset(); }
    void TearDown() override { HOST_SETTINGS::reset(); }
    ruroze_test::TempDir m_dir;
};

}  // namespace

// The readers of named files take regular files alone, a link to one included; what else a name gives
// (a FIFO without a writer, a device that never ends) is refused without waiting or reading. Each read
// runs in a child of bounded memory, so that a reader that reads a device without end fails alone.
TEST_F(HostServices, ReadersRefuseWhatIsNoRegularFile) {
    const std::string fifo = m_dir.file("fifo.dat"), zero = m_dir.file("zero.dat"), null = m_dir.file("null.pem");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", null.c_str()), 0);
    const std::string text_file = m_dir.file("file.dat"), hex_file = m_dir.file("boot.hex");
    const std::string zek_file = m_dir.file("keys.zek"), password = "correct horse battery";
    ruroze_test::write_file(text_file, bytes_of("0A0B\n"));
    ruroze_test::write_file(hex_file, bytes_of(":0100000041BE\n:00000001FF\n"));
    HOST_SETTINGS::set("ini", "ruroze_pbkdf2_iteration_count", "1000");
    RUROZE_ENCRYPTION_KEY(zek_file, std::string(64, 'A'), password, 2, 4, 1);
    // "refused", "read" when the reader gives what the reader's own file holds, else "misread".
    using READER = std::function<std::string(const std::string&)>;
    const READER text_read = [](const std::string& path) -> std::string {
        std::vector<std::string> lines;
        if (!PGM_COMMON::pgm_open_input_file(path, lines)) return "refused";
        return lines == std::vector<std::string>{"0A0B"} ? "read" : "misread";
    };
    const READER binary_read = [](const std::string& path) -> std::string {
        uint32_t size = 0;
        const std::unique_ptr<uint8_t[]> bytes(PGM_COMMON::pgm_open_input_bin_file(path, size));
        if (bytes == nullptr) return "refused";
        return size == 5 && std::memcmp(bytes.get(), "0A0B\n", 5) == 0 ? "read" : "misread";
    };
    const READER hex_read = [](const std::string& path) -> std::string {
        PGMIO_HEX_READER reader;
        reader.set_path(path);
        if (!reader.read_hex_file(false, false)) return "refused";
        const auto& runs = *reader.get_segments();
        return runs.size() == 1 && runs[0].bytes == std::vector<uint8_t>{0x41} ? "read" : "misread";
    };
    const READER root_key_read = [&password](const std::string& path) -> std::string {
        unsigned size = 0;
        const std::unique_ptr<unsigned char[]> key(PGM_PYTHON_MGR::get_zek_root_key(path, size, password));
        if (key == nullptr) return "refused";
        return size == 32 && std::all_of(key.get(), key.get() + size, [](unsigned char b) { return b == 0xAA; })
                   ? "read"
                   : "misread";
    };
    const struct {
        const char* name;
        READER read;
        std::string own_file;
    } readers[] = {
        {"text", text_read, text_file},
        {"binary", binary_read, text_file},
        {"hex", hex_read, hex_file},
        {"ZEK root key", root_key_read, zek_file},
    };
    for (const auto& reader : readers) {
        const std::string link = m_dir.file(std::string("link to ") + reader.name);
        ASSERT_EQ(::symlink(reader.own_file.c_str(), link.c_str()), 0);
        const struct {
            const char* what;
            std::string path;
            const char* verdict;
        } cases[] = {
            {"a FIFO", fifo, "refused"},
            {"a link to /dev/zero", zero, "refused"},
            {"a link to /dev/null", null, "refused"},
            {"a link to a regular file", link, "read"},
        };
        for (const auto& c : cases) {
            EXPECT_EXIT(
                {
                    ruroze_test::limit_spare_memory(size_t(256) << 20);
                    std::cerr << "verdict: " << ruroze_test::without_waiting_for_a_writer(c.path, [&] {
                        return reader.read(c.path);
                    }) << std::endl;
                    ::_exit(0);
                },
                ::testing::ExitedWithCode(0), std::string("verdict: ") + c.verdict + "\n")
                << reader.name << " reader, " << c.what;
        }
    }
}

TEST_F(HostServices, ReadsBinaryAndTextFiles) {
    const std::string bin = m_dir.file("a.bin");
    ruroze_test::write_file(bin, {1, 2, 3});
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data(PGM_COMMON::pgm_open_input_bin_file(bin, size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[2], 3);
    EXPECT_EQ(data[3], 0) << "one spare byte";
    EXPECT_EQ(PGM_COMMON::pgm_open_input_bin_file(m_dir.file("none"), size), nullptr);
    EXPECT_EQ(size, 0u);
    const std::string fifo = m_dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ruroze_test::without_waiting_for_a_writer(
                  fifo, [&] { return std::unique_ptr<uint8_t[]>(PGM_COMMON::pgm_open_input_bin_file(fifo, size)); }),
              nullptr);

    const std::string text = m_dir.file("a.txt");
    ruroze_test::write_file(text, bytes_of("one\r\n\r\n\ttwo\t\n\n  \nthree"));
    std::vector<std::string> lines{"old"};
    ASSERT_TRUE(PGM_COMMON::pgm_open_input_file(text, lines));
    EXPECT_THAT(lines, ElementsAre("one", "\ttwo\t", "  ", "three"));
    ASSERT_TRUE(PGM_COMMON::pgm_open_input_file(text, lines, 2, true, true));
    EXPECT_THAT(lines, ElementsAre("one", "\ttwo\t", "  ", "three", "one", "two"));
    EXPECT_FALSE(PGM_COMMON::pgm_open_input_file(m_dir.file("none"), lines));

    FIO_FILE_STATUS status;
    EXPECT_TRUE(FIO_FILE_SYSTEM::status(bin, status));
    EXPECT_EQ(status.size, 3u);
    EXPECT_FALSE(FIO_FILE_SYSTEM::status(m_dir.file("none"), status));
    EXPECT_TRUE(FIO_FILE_SYSTEM::exists(bin));
}

TEST_F(HostServices, ConvertsDatFiles) {
    const std::string dat = m_dir.file("a.dat");
    ruroze_test::write_file(dat, bytes_of("# header\n0x01 A2B3, ff\n\n c4 # tail\n00000011 // Hash #1 { Block #2 }\n"));
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data(PGM_COMMON::convert_dat_to_rbf(dat, size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data.get(), data.get() + size),
              (std::vector<uint8_t>{1, 0xB3, 0xA2, 0xFF, 0xC4, 0x11, 0, 0, 0}));
    // Comments cut words short; CR line ends and a last line without an end count as they should.
    ruroze_test::write_file(dat, bytes_of("0A0B//x\r\n0c0d#y 77\r\n 0X1e\t,\r\nFF"));
    data.reset(PGM_COMMON::convert_dat_to_rbf(dat, size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data.get(), data.get() + size),
              (std::vector<uint8_t>{0x0B, 0x0A, 0x0D, 0x0C, 0x1E, 0xFF}));
}

// LF, CR LF and a lone CR end a DAT line alike: the same bytes, and a fault named by the same line. A
// text without a number is refused rather than taken for an empty conversion; an empty file is none.
TEST_F(HostServices, DatLinesEndInLfCrLfOrALoneCr) {
    const std::string dat = m_dir.file("a.dat");
    const std::vector<std::string> lines = {"# header 0A", "0x01 A2B3 // note 77", "", "c4 # tail FF",
                                            "00000011 // Hash #1"};
    for (const auto& c : ruroze_test::LINE_ENDS) {
        const std::string text = ruroze_test::joined_lines(lines, c.end);
        ruroze_test::write_file(dat, bytes_of(text));
        uint32_t size = 0;
        std::string error;
        std::unique_ptr<uint8_t[]> data(PGM_COMMON::convert_dat_to_rbf(dat, size, error));
        ASSERT_NE(data, nullptr) << c.what << ": " << error;
        EXPECT_EQ(std::vector<uint8_t>(data.get(), data.get() + size),
                  (std::vector<uint8_t>{1, 0xB3, 0xA2, 0xC4, 0x11, 0, 0, 0}))
            << c.what;
        ruroze_test::write_file(dat, bytes_of(text + "0G" + c.end));
        EXPECT_EQ(PGM_COMMON::convert_dat_to_rbf(dat, size, error), nullptr) << c.what;
        EXPECT_EQ(error, "DAT file " + dat + ", line 6: \"0G\" is no hexadecimal number of whole bytes") << c.what;
    }

    const std::string none = "DAT file " + dat + " holds no number, only comments and blanks";
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } empty[] = {
        {"comments", "# one\r// two\n", none},
        {"blanks", " \t\r\n,\n", none},
        {"an empty file", "", ""},
    };
    for (const auto& c : empty) {
        ruroze_test::write_file(dat, bytes_of(c.text));
        uint32_t size = 7;
        std::string error;
        std::unique_ptr<uint8_t[]> data(PGM_COMMON::convert_dat_to_rbf(dat, size, error));
        EXPECT_EQ(data == nullptr, !c.error.empty()) << c.what;
        EXPECT_EQ(size, 0u) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

// A refused DAT text is named by its line and the start of its word at fault.
TEST_F(HostServices, DatRefusalsNameTheLine) {
    const std::string dat = m_dir.file("a.dat");
    const std::string at = "DAT file " + dat + ", line ";
    const std::string no_number = "\" is no hexadecimal number of whole bytes";
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"an odd count of digits", "01 2", at + "1: \"2" + no_number},
        {"a letter", "# head\n00\r\n0A0G // field\n", at + "3: \"0A0G" + no_number},
        {"a prefix alone", "00\n0x\n", at + "2: \"0x" + no_number},
        {"a slash inside a word", "00 0A/0B\n", at + "1: \"0A/0B" + no_number},
        {"a lone slash", "00\n/ 00\n", at + "2: \"/" + no_number},
        {"the last line, without its end", "00\n11\n1", at + "3: \"1" + no_number},
        {"a long word", "\n\n" + std::string(40, 'Z') + "\n", at + "3: \"" + std::string(24, 'Z') + "..." + no_number},
        {"a control character", "0\x01\n", at + "1: \"0?" + no_number},
    };
    for (const auto& c : cases) {
        ruroze_test::write_file(dat, bytes_of(c.text));
        uint32_t size = 7;
        std::string error;
        EXPECT_EQ(PGM_COMMON::convert_dat_to_rbf(dat, size, error), nullptr) << c.what;
        EXPECT_EQ(size, 0u) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    uint32_t size = 0;
    std::string error;
    EXPECT_EQ(PGM_COMMON::convert_dat_to_rbf(m_dir.file("none.dat"), size, error), nullptr);
    EXPECT_EQ(error, "DAT file " + m_dir.file("none.dat") + " is missing, no regular file or cannot be read");
}

// A DAT file is converted as it is read, in memory about the size of the bytes it makes: a dump of 1 Mi
// words with their field names (26 MiB of text, 4 MiB of bytes) converts within 40 MiB to spare, where
// its text held line by line would take several times its own size.
TEST_F(HostServices, DatConversionNeedsMemoryOfItsBytesOnly) {
    constexpr uint32_t WORDS = uint32_t(1) << 20;
    std::string text = "# a dump\n";
    std::vector<uint8_t> expected;
    char line[64];
    for (uint32_t k = 0; k < WORDS; ++k) {
        const uint32_t word = k * 2654435761u;
        std::snprintf(line, sizeof line, "%08X // Block #%u { Data }\n", word, k / 1024);
        text += line;
        for (int shift = 0; shift < 32; shift += 8) expected.push_back(uint8_t(word >> shift));
    }
    const std::string dat = m_dir.file("dump.dat");
    ruroze_test::write_file(dat, bytes_of(text));
    text.clear();
    text.shrink_to_fit();
    EXPECT_EXIT(
        {
            ruroze_test::limit_spare_memory(size_t(40) << 20);
            uint32_t size = 0;
            const std::unique_ptr<uint8_t[]> bytes(PGM_COMMON::convert_dat_to_rbf(dat, size));
            const bool same = bytes != nullptr && size == expected.size() &&
                              std::equal(expected.begin(), expected.end(), bytes.get());
            std::cerr << (same ? "converted" : "misconverted") << std::endl;
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "^converted\n");
}

TEST_F(HostServices, MakesOnlyTheFoldersOfAFilePath) {
    const std::string file = m_dir.file("x/y/out.rbf");
    EXPECT_EQ(PGM_COMMON::create_folder(file), file);
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.path() / "x/y"));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(PGM_COMMON::create_folder(m_dir.file("z/")), m_dir.file("z/"));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.path() / "z"));
    ruroze_test::write_file(m_dir.file("plain"), {1});
    EXPECT_EQ(PGM_COMMON::create_folder(m_dir.file("plain/sub/f")), "");
}

TEST_F(HostServices, ReadsSettingsFromAFileAndFromCode) {
    const std::string ini = m_dir.file("host.ini");
    ruroze_test::write_file(ini, bytes_of("# settings\n[config]\nRUROZE_DEBUG_LEVEL = 0x3\nRUROZE_ALLOW_CMF_IN_RBF=on\n"
                                          "BAD = ten\n[ini]\nruroze_key_swizzle_format = 5\n"
                                          "ruroze_base_key_file = /keys/base.bin\n"
                                          "[patch_log]\nruroze_patch_xml: patch.xml\nruroze_patch_xml:  second.xml \n"
                                          "ruroze_patch_xml_skip: a=b\n[host]\ncommon_programmer = /opt/pgm\n"
                                          "thread_count = 3\n"));
    ::setenv(HOST_SETTINGS::ENVIRONMENT_VARIABLE, ini.c_str(), 1);
    HOST_SETTINGS::reset();
    EXPECT_EQ(cfg_get_int_value("RUROZE_DEBUG_LEVEL", 7), 3);
    ::unsetenv(HOST_SETTINGS::ENVIRONMENT_VARIABLE);
    EXPECT_EQ(cfg_get_int_value("BAD", 7), 7);
    EXPECT_EQ(cfg_get_int_value("MISSING", 7), 7);
    EXPECT_TRUE(cfg_is_on("RUROZE_ALLOW_CMF_IN_RBF", false));
    EXPECT_TRUE(cfg_is_on("MISSING", true));
    EXPECT_EQ(cfg_get_value("MISSING"), "");
    EXPECT_EQ(PGM_COMMON_INI::get_integer(PGM_COMMON_INI_INTEGER_KEY_SWIZZLE_FORMAT, 2), 5);
    EXPECT_EQ(PGM_COMMON_INI::get_integer(PGM_COMMON_INI_INTEGER_UPDATE_SWIZZLE_FORMAT, 3), 3);
    EXPECT_EQ(PGM_COMMON_INI::get_string(PGM_COMMON_INI_STRING_BASE_KEY_FILE), "/keys/base.bin");
    EXPECT_THAT(ruroze_test::error_of([] { PGM_COMMON_INI::get_boolean(3); }), HasSubstr("index 3"));

    std::string value;
    uint32_t count = 0;
    EXPECT_TRUE(PGM_COMMON::check_patch_log("ruroze_patch_xml:", 0, true, &value, &count));
    EXPECT_EQ(value, "patch.xml");
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(PGM_COMMON::check_patch_log("ruroze_patch_xml:", 1, false, &value));
    EXPECT_EQ(value, "  second.xml");
    EXPECT_TRUE(PGM_COMMON::check_patch_log("ruroze_patch_xml_skip:", 0, true, &value));
    EXPECT_EQ(value, "a=b");
    EXPECT_FALSE(PGM_COMMON::check_patch_log("ruroze_patch_xml_replace:", 0, true, &value));

    EXPECT_EQ(PGM_COMMON::pgm_get_common_programmer(), "/opt/pgm/");
    EXPECT_EQ(PGM_COMMON::pgm_get_unshipped_programmer(true), "/opt/pgm/unshipped/");
    EXPECT_EQ(PGM_COMMON::pgm_get_unshipped_programmer(false), "");
    uint32_t threads = 0;
    EXPECT_EQ(PGM_COMMON::get_thread_count(threads), 3u);

    HOST_SETTINGS::set("config", "RUROZE_DEBUG_LEVEL", "-1");
    EXPECT_EQ(cfg_get_int_value("RUROZE_DEBUG_LEVEL", 0), -1);
    HOST_SETTINGS::reset();
    threads = 0;
    EXPECT_EQ(PGM_COMMON::get_thread_count(threads), 8u);
    EXPECT_EQ(PGM_COMMON::pgm_get_common_programmer(), "programmer/");
    EXPECT_FALSE(HOST_SETTINGS::load(m_dir.file("none.ini")));
}

// A settings file that is not there, or a folder, leaves every default in place and says so once, on
// the error stream, when the settings are first asked.
TEST_F(HostServices, SaysWhenTheSettingsFileCannotBeRead) {
    std::filesystem::create_directory(m_dir.file("folder.ini"));
    for (const std::string& named : {m_dir.file("missing.ini"), m_dir.file("folder.ini")}) {
        ::setenv(HOST_SETTINGS::ENVIRONMENT_VARIABLE, named.c_str(), 1);
        HOST_SETTINGS::reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(cfg_get_int_value("RUROZE_DEBUG_LEVEL", 7), 7);
        EXPECT_EQ(cfg_get_int_value("RUROZE_DEBUG_LEVEL", 7), 7);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "RUROZE_HOST_SETTINGS names " + named +
                      ", which is no file that can be read; every setting keeps "
                      "its default\n");
    }
    ::unsetenv(HOST_SETTINGS::ENVIRONMENT_VARIABLE);
    HOST_SETTINGS::reset();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cfg_get_int_value("RUROZE_DEBUG_LEVEL", 7), 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no file named, nothing said";
}

// The library asks with use_setting set; the caller's count wins all the same.
TEST_F(HostServices, TheCallersThreadCountWinsThenTheSettingThenEight) {
    const struct {
        uint32_t asked;
        const char* setting;  // null: not set
        uint32_t settled;
    } cases[] = {
        {2, "5", 2}, {1, "5", 1}, {0, "5", 5}, {0, nullptr, 8}, {0, "many", 8}, {3, nullptr, 3}, {0, "0", 1},
    };
    for (const auto& c : cases) {
        HOST_SETTINGS::reset();
        if (c.setting) HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT, c.setting);
        for (const bool use_setting : {true, false}) {
            uint32_t count = c.asked;
            EXPECT_EQ(PGM_COMMON::get_thread_count(count, use_setting), c.settled)
                << c.asked << " with " << (c.setting ? c.setting : "no setting");
            EXPECT_EQ(count, c.settled);
        }
    }
    HOST_SETTINGS::reset();
}

TEST_F(HostServices, HiddenSettingsAreFoundUnderTheirDecodedNames) {
    EXPECT_EQ(PGM_COMMON_SECURITY::decode_string_data_string(
                  PGM_COMMON_INI_DUMMY_STRING_ENUM_LIST[PGM_COMMON_INI_DUMMY_STRING_CMF_FIRMWARE_SOURCE]),
              "ruroze_cmf_firmware_source");
    HOST_SETTINGS::set("ini", "ruroze_cmf_firmware_source", "/fw/prod.zip");
    HOST_SETTINGS::set("ini", "ruroze_debug_feature", "0x2");
    HOST_SETTINGS::set("ini", "ruroze_hidden_boolean_1", PGM_COMMON_SECURITY::encode_string_data_string("yes"));
    HOST_SETTINGS::set("ini", "ruroze_bypass_firmware_check", "ON, 1000");
    EXPECT_EQ(PGM_COMMON_INI::get_encrypted_string(PGM_COMMON_INI_DUMMY_STRING_CMF_FIRMWARE_SOURCE), "/fw/prod.zip");
    EXPECT_EQ(PGM_COMMON_INI::get_encrypted_string(PGM_COMMON_INI_DUMMY_STRING_JTAG_ID), "");
    EXPECT_EQ(PGM_COMMON_INI::get_encrypted_integer(PGM_COMMON_INI_DUMMY_INTEGER_DEBUG_FEATURE, 0), 2);
    EXPECT_TRUE(PGM_COMMON_INI::get_encrypted_boolean(PGM_COMMON_INI_DUMMY_BOOLEAN_1, false, true));
    EXPECT_FALSE(PGM_COMMON_INI::get_encrypted_boolean(PGM_COMMON_INI_DUMMY_BOOLEAN_1, false, false));
    ruroze_test::MessageSink sink;
    char value[4] = {};
    uint32_t length = sizeof value;
    EXPECT_FALSE(PGM_COMMON_INI::get_encrypted_timing_boolean(3, false, true, true, value, &length)) << "lapsed";
    EXPECT_STREQ(value, "ON,");
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(sink.lines().size(), 1u);
    EXPECT_TRUE(PGM_COMMON_INI::get_encrypted_timing_boolean(3, false, false, true));
    EXPECT_EQ(PGM_COMMON_INI::get_email_address(PGM_COMMON_INI_EMAIL_ADDR_ROOT), "ruroze-admin@localhost");
}

TEST_F(HostServices, EncodedTextsRoundTripAndRefuseDamage) {
    const std::string encoded = PGM_COMMON_SECURITY::encode_string_data_string("secret name");
    ASSERT_THAT(encoded, StartsWith(PGM_COMMON_SECURITY::TEXT_PREFIX));
    EXPECT_EQ(encoded.find("secret"), std::string::npos);
    EXPECT_EQ(PGM_COMMON_SECURITY::decode_string_data_string(encoded), "secret name");
    uint32_t size = 0;
    std::string text;
    std::unique_ptr<uint8_t[]> buffer(PGM_COMMON_SECURITY::decode_string_data(encoded, size, text));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(buffer[11], 0);

    std::string damaged = encoded;
    damaged[damaged.size() - 6] = damaged[damaged.size() - 6] == 'A' ? 'B' : 'A';
    EXPECT_EQ(PGM_COMMON_SECURITY::decode_string_data_string(damaged), "");
    EXPECT_EQ(PGM_COMMON_SECURITY::decode_string_data_string("plain text"), "");
    EXPECT_EQ(PGM_COMMON_SECURITY::decode_string_data(damaged, size, text), nullptr);
    HOST_SETTINGS::set("host", HOST_SETTINGS::PASS_PHRASE, "another phrase");
    EXPECT_EQ(PGM_COMMON_SECURITY::decode_string_data_string(encoded), "") << "other pass phrase";

    const std::string file = m_dir.file("options.db");
    ASSERT_TRUE(PGM_COMMON_SECURITY::encode_data_to_file("A=1\nB=2\n", file, "TRAVELHUSK"));
    int reason = -1;
    EXPECT_TRUE(PGM_COMMON_SECURITY::decode_data_from_file(text, file, "TRAVELHUSK", reason, 2));
    EXPECT_EQ(text, "A=1\nB=2\n");
    EXPECT_EQ(reason, 0);
    EXPECT_FALSE(PGM_COMMON_SECURITY::decode_data_from_file(text, file, "WRONG", reason, 2));
    EXPECT_EQ(reason, PGM_COMMON_SECURITY::FAIL_DAMAGED);
    auto bytes = ruroze_test::read_file(file);
    bytes[bytes.size() / 2] ^= 1;
    ruroze_test::write_file(file, bytes);
    EXPECT_FALSE(PGM_COMMON_SECURITY::decode_data_from_file(text, file, "TRAVELHUSK", reason, 2));
    EXPECT_EQ(reason, PGM_COMMON_SECURITY::FAIL_DAMAGED);
    EXPECT_FALSE(PGM_COMMON_SECURITY::decode_data_from_file(text, m_dir.file("none"), "TRAVELHUSK", reason, 2));
    EXPECT_EQ(reason, PGM_COMMON_SECURITY::FAIL_UNREADABLE);
}

// A file's decoded text often holds passwords: the working copy goes wiped, only the caller's text keeps it.
TEST_F(HostServices, ADecodedFileLeavesNoCopyInFreedMemory) {
    if (!ruroze_test::FREED_MEMORY_WATCHED) GTEST_SKIP() << "freed memory is not watched under the sanitizers";
    const std::string secret = "PASSWORD=a long enough secret to live on the heap\n";
    const std::string file = m_dir.file("options.db");
    ASSERT_TRUE(PGM_COMMON_SECURITY::encode_data_to_file(secret, file, "TRAVELHUSK"));
    std::string text;
    text.reserve(2 * secret.size());
    int reason = -1;
    {
        const ruroze_test::FreedMemoryWatch watch(secret);
        ASSERT_TRUE(PGM_COMMON_SECURITY::decode_data_from_file(text, file, "TRAVELHUSK", reason, 2));
        EXPECT_EQ(watch.blocks_holding_text(), 0U);
    }
    EXPECT_EQ(text, secret);
}

// Whether the process's writable memory holds the bytes whose complements are given anywhere. Read
// through /proc/self/mem, so that freed or guarded bytes can be read too; the bytes are only ever
// formed one at a time, so that the search itself leaves no copy of them behind.
bool memory_holds_complement_of(const std::vector<uint8_t>& complement) {
    constexpr size_t LARGEST_REGION = size_t(1) << 30;  // reservations of a sanitizer, never touched
    constexpr size_t CHUNK = size_t(1) << 20;
    std::ifstream maps("/proc/self/maps");
    const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (memory < 0) throw std::runtime_error("cannot read /proc/self/mem");
    std::vector<uint8_t> chunk(CHUNK + complement.size());
    bool found = false;
    for (std::string line; !found && std::getline(maps, line);) {
        uintptr_t begin = 0;
        uintptr_t end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) != 3) continue;
        if (permissions[0] != 'r' || permissions[1] != 'w' || end - begin > LARGEST_REGION) continue;
        for (uintptr_t at = begin; !found && at < end; at += CHUNK) {
            const size_t wanted = std::min<uintptr_t>(CHUNK + complement.size() - 1, end - at);
            const ssize_t got = ::pread(memory, chunk.data(), wanted, static_cast<off_t>(at));
            for (ssize_t i = 0; !found && i + ssize_t(complement.size()) <= got; ++i) {
                size_t k = 0;
                while (k < complement.size() && chunk[size_t(i) + k] == uint8_t(~complement[k])) ++k;
                found = k == complement.size();
            }
        }
    }
    ::close(memory);
    return found;
}

// A derived key is kept under a name that only this process can make: the plain SHA-256 of pass
// phrase and salt (worked out by the openssl tool) would let whoever reads the memory test guesses at
// one digest each instead of the derivation's rounds.
TEST_F(HostServices, KeepsNoPlainDigestOfAPassPhraseAndSalt) {
    constexpr size_t SHA256_SIZE = 32;
    if (!ruroze_test::FREED_MEMORY_WATCHED) {
        GTEST_SKIP() << "the sanitizers' own heaps are too large to read through";
    }
    const std::string pass_phrase = "naming test phrase";
    const std::vector<uint8_t> encoded = PGM_COMMON_SECURITY::encode_data({1, 2, 3}, pass_phrase);
    std::vector<uint8_t> plain;
    ASSERT_TRUE(PGM_COMMON_SECURITY::decode_data(encoded, pass_phrase, plain));
    const size_t salt_at = std::strlen(PGM_COMMON_SECURITY::MAGIC) + 1;
    const std::vector<uint8_t> salt(encoded.begin() + salt_at, encoded.begin() + salt_at + 16);
    // The plain digest: SHA-256 of the phrase's length (8 bytes, little-endian), the phrase and the salt.
    std::vector<unsigned char> input;
    for (size_t i = 0; i < sizeof(uint64_t); ++i) input.push_back(uint8_t(uint64_t(pass_phrase.size()) >> (8 * i)));
    input.insert(input.end(), pass_phrase.begin(), pass_phrase.end());
    input.insert(input.end(), salt.begin(), salt.end());
    const std::string input_file = m_dir.file("phrase_and_salt");
    ruroze_test::write_file(input_file, input);
    // Read as text and complemented digit by digit, so that the digest itself is never in this
    // process's memory.
    const std::string hex =
        ruroze_test::command_output("openssl dgst -sha256 -r '" + input_file + "'").substr(0, 2 * SHA256_SIZE);
    std::vector<uint8_t> complement;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        complement.push_back(uint8_t(~std::stoul(hex.substr(i, 2), nullptr, 16)));
    ASSERT_EQ(complement.size(), SHA256_SIZE);
    EXPECT_FALSE(memory_holds_complement_of(complement));
    // The search does find what is there.
    std::vector<uint8_t> present(complement.size());
    for (size_t i = 0; i < present.size(); ++i) present[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> inverted;
    for (const uint8_t byte : present) inverted.push_back(uint8_t(~byte));
    EXPECT_TRUE(memory_holds_complement_of(inverted));
}

TEST_F(HostServices, OneTimePasswordsAreFreshEachTime) {
    const auto password = PGM_COMMON_SECURITY::gen_password("Email: a, ID: 1", 42, 32, true, true, true);
    EXPECT_EQ(password.size(), 32u);
    EXPECT_EQ(password.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
    // The same request at the same time must not give the same password.
    EXPECT_NE(password, PGM_COMMON_SECURITY::gen_password("Email: a, ID: 1", 42, 32, true, true, true));
    const auto digits = PGM_COMMON_SECURITY::gen_password("x", 1, 50, false, false, true);
    EXPECT_EQ(digits.size(), 50u);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(HostServices, WritesAnArchiveThatUnzipAccepts) {
    const std::string zip = m_dir.file("out/fw.zip");
    PGM_COMMON::create_folder(zip);
    const auto record = [](const std::string& name, const std::string& text) {
        auto* file = new PGM_COMMON_ZIP_FILE{name, static_cast<uint32_t>(text.size()), new uint8_t[text.size()], 0};
        std::copy(text.begin(), text.end(), file->data);
        return file;
    };
    std::vector<PGM_COMMON_ZIP_FILE*> files{record("kx/SHA_256/b.cmf", std::string(5000, 'b')),
                                            record("a.txt", "first"), record("empty", "")};
    EXPECT_EQ(PGM_COMMON_ZIP::add_files(files, zip, true, true), "");
    EXPECT_TRUE(files.empty()) << "the records are taken over";
    const std::string command = "unzip -tq '" + zip + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);

    files = {record("a.txt", "second")};
    EXPECT_EQ(PGM_COMMON_ZIP::add_files(files, zip, false, false), "");
    std::vector<PGM_COMMON_ZIP_FILE*> read;
    ASSERT_EQ(PGM_COMMON_ZIP::get_files(zip, read), "");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0]->name, "kx/SHA_256/b.cmf");
    EXPECT_EQ(read[0]->size, 5000u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read[1]->data), read[1]->size), "second");
    EXPECT_EQ(read[2]->size, 0u);
    PGM_COMMON_ZIP::delete_files(read);

    PGM_COMMON_ZIP_FILE one{"kx/SHA_256/b.cmf"};
    EXPECT_EQ(PGM_COMMON_ZIP::get_file(zip, one), "");
    EXPECT_EQ(one.size, 5000u);
    delete[] one.data;
    PGM_COMMON_ZIP_FILE missing{"nothing"};
    EXPECT_THAT(PGM_COMMON_ZIP::get_file(zip, missing), HasSubstr("nothing"));
    EXPECT_EQ(missing.data, nullptr);

    files = {record("b", "x")};
    EXPECT_EQ(PGM_COMMON_ZIP::add_files(files, zip, true, true), "");
    ASSERT_EQ(PGM_COMMON_ZIP::get_files(zip, read), "");
    EXPECT_EQ(read.size(), 1u) << "replaced";
    PGM_COMMON_ZIP::delete_files(read);

    ruroze_test::write_file(m_dir.file("bad.zip"), {'P', 'K', 1, 2});
    EXPECT_THAT(PGM_COMMON_ZIP::get_files(m_dir.file("bad.zip"), read), HasSubstr("bad.zip"));
    EXPECT_FALSE(PGM_COMMON_ZIP::get_files(m_dir.file("none.zip"), read).empty());
    files = {record("c", "y")};
    EXPECT_FALSE(PGM_COMMON_ZIP::add_files(files, m_dir.file("no/such/folder.zip"), true, true).empty());
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(read.empty());
}

namespace {

void* count_up(void* argument) {
    ++*static_cast<std::atomic<int>*>(argument);
    return nullptr;
}

void* fail(void*) {
    throw std::runtime_error("worker failed");
}

}  // namespace

TEST_F(HostServices, ThreadsRethrowTheirFailureWhereTheyAreAwaited) {
    std::atomic<int> done{0};
    const THR_THREAD_ID id = thr_thread_create(count_up, &done, 0);
    ASSERT_NE(id, 0u);
    thr_thread_wait(id);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(thr_thread_is_running(id), 0);

    const THR_THREAD_ID failing = thr_thread_create(fail, nullptr, 0);
    EXPECT_EQ(ruroze_test::error_of([&] { thr_thread_wait(failing); }), "worker failed");

    constexpr uint32_t SLOTS = 3;
    THR_THREAD_ID* slots = PGM_COMMON_THREAD::create_threads(SLOTS);
    for (int i = 0; i < 10; ++i) {
        const uint32_t slot = PGM_COMMON_THREAD::get_active_thread(slots, SLOTS, 1);
        ASSERT_EQ(slots[slot], 0u);
        slots[slot] = thr_thread_create(count_up, &done, 0);
    }
    PGM_COMMON_THREAD::wait_and_terminate_threads(slots, SLOTS, true);
    EXPECT_EQ(done, 11);

    slots = PGM_COMMON_THREAD::create_threads(SLOTS);
    slots[0] = thr_thread_create(fail, nullptr, 0);
    slots[1] = thr_thread_create(count_up, &done, 0);
    EXPECT_EQ(ruroze_test::error_of([&] { PGM_COMMON_THREAD::wait_and_terminate_threads(slots, SLOTS, true); }),
              "worker failed");
    EXPECT_EQ(done, 12);
}

TEST_F(HostServices, VersionsTimeAndMachine) {
    EXPECT_EQ(PGM_COMMON::get_zorvane_version("23.4.1"), 0x17410000u);
    EXPECT_EQ(PGM_COMMON::get_zorvane_version("23.4"), 0x17400000u);
    EXPECT_EQ(PGM_COMMON::get_zorvane_version("23.16"), 0u);
    EXPECT_EQ(PGM_COMMON::get_zorvane_version("23"), 0u);
    HOST_SETTINGS::set("host", HOST_SETTINGS::VERSION, "2.1.3");
    HOST_SETTINGS::set("host", HOST_SETTINGS::BUILD, "77");
    EXPECT_EQ(PGM_COMMON::get_zorvane_full_version(), 0x0213004Du);
    EXPECT_EQ(PGM_COMMON::get_zorvane_full_version_string(0x0213004D), "2.1.3 Build 77");
    const uint64_t now = PGM_COMMON::get_nano_time();
    EXPECT_GT(now, 1600000000ULL * 1000000000ULL) << "wall clock";
    std::unique_ptr<uint8_t[]> one(PGM_COMMON::get_unique_info(false));
    std::unique_ptr<uint8_t[]> two(PGM_COMMON::get_unique_info(false));
    ASSERT_NE(one, nullptr);
    EXPECT_TRUE(std::equal(one.get(), one.get() + 32, two.get()));
    EXPECT_NE(PGM_COMMON::get_random_dword(true), 0u);
    const std::vector<uint8_t> data(4096, 7);
    const auto packed = PGM_COMMON::zlib_compress(data.data(), data.size(), 8);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_LT(packed.size(), 100u);
}

TEST_F(HostServices, MailGoesToTheOutboxOnly) {
    EXPECT_FALSE(PGM_COMMON::send_auto_email_file({PGM_COMMON_INI_EMAIL_ADDR_ROOT}, "s", "b", true, "", {}));
    HOST_SETTINGS::set("host", HOST_SETTINGS::MAIL_OUTBOX, m_dir.file("mail"));
    EXPECT_TRUE(PGM_COMMON::send_auto_email_file({PGM_COMMON_INI_EMAIL_ADDR_ROOT}, "RUROZE notification", "notice",
                                                 false, "", {"alice"}));
    const auto text = ruroze_test::read_file(m_dir.file("mail/outbox.txt"));
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "To: ruroze-admin@localhost, alice\nSubject: RUROZE notification\n\nnotice\n.\n");
    // Mails carry passwords: only their owner may read the spool.
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat(m_dir.file("mail").c_str(), &folder), 0);
    ASSERT_EQ(::stat(m_dir.file("mail/outbox.txt").c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // A spool file that is a link to somewhere else is not written through.
    const std::string elsewhere = m_dir.file("elsewhere.txt");
    ruroze_test::write_file(elsewhere, {});
    std::filesystem::remove(m_dir.file("mail/outbox.txt"));
    std::filesystem::create_symlink(elsewhere, m_dir.file("mail/outbox.txt"));
    EXPECT_FALSE(PGM_COMMON::send_auto_email_file({}, "s", "b", false, "", {"bob"}));
    EXPECT_TRUE(ruroze_test::read_file(elsewhere).empty());
    HOST_SETTINGS::erase("host", HOST_SETTINGS::MAIL_OUTBOX);
}
