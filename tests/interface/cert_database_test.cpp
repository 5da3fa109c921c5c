#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_system.h"
#include "host/python/pgm_python_mgr.h"
#include "host/security/pgm_common_security.h"
#include "host/settings/host_settings.h"
#include "pgm/h/ruroze_sql_request.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/interface/cert_database.h"
#include "pgm/ruroze/ruroze.h"
#include "security/signing_fixture.h"
#include "support/allocations.h"

using ruroze_test::BYTES;
using ruroze_test::error_of;
using ruroze_test::key_files;
using ruroze_test::read_file;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

constexpr unsigned char UID[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr uint64_t START = 1000000000000ULL;
constexpr uint64_t LATE = 122000000000ULL;

std::atomic<uint64_t> fake_now{START};
uint64_t fake_clock() {
    return fake_now.load();
}

// Standard input for the confirmation: each answer is asked for only when the library reads on, so
// an answer may depend on what was mailed meanwhile.
class CONSOLE : public std::streambuf {
public:
    explicit CONSOLE(std::vector<std::function<std::string()>> answers)
        : m_answers(std::move(answers)), m_in(std::cin.rdbuf(this)), m_out(std::cout.rdbuf(m_printed.rdbuf())) {}
    ~CONSOLE() override {
        std::cin.rdbuf(m_in);
        std::cout.rdbuf(m_out);
        std::cin.clear();
    }
    CONSOLE(const CONSOLE&) = delete;
    CONSOLE& operator=(const CONSOLE&) = delete;

    size_t asked() const { return m_next; }
    std::string printed() const { return m_printed.str(); }

protected:
    int_type underflow() override {
        if (m_next >= m_answers.size()) return traits_type::eof();
        m_line = m_answers[m_next++]() + "\n";
        setg(m_line.data(), m_line.data(), m_line.data() + m_line.size());
        return traits_type::to_int_type(m_line[0]);
    }

private:
    std::vector<std::function<std::string()>> m_answers;
    size_t m_next = 0;
    std::string m_line;
    std::ostringstream m_printed;
    std::streambuf* m_in;
    std::streambuf* m_out;
};

class CertDatabase : public ruroze_test::SigningTest {
protected:
    void SetUp() override {
        SigningTest::SetUp();
        fake_now = START;
        m_previous_clock = PGM_COMMON::set_nano_clock(&fake_clock);
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::CERT_DATABASE, database());
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::MAIL_OUTBOX, file("spool"));
        // The test run's key files live in the usual temporary folder, made before it is replaced.
        key_files("secp384r1", 0);
        key_files("secp384r1", 1);
        const char* tmp = std::getenv("TMPDIR");
        m_tmpdir = tmp != nullptr ? tmp : "";
        std::filesystem::create_directories(file("tmp"));
        setenv("TMPDIR", file("tmp").c_str(), 1);
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        m_zky = chain("secp384r1", signing_permission::SIGN_CERT, "eng");
        unsigned char* fuse = nullptr;
        uint32_t size = 0;
        RUROZE_BITSTREAM_SIGNING("", "", 0).fuse_info(m_zky, &fuse, &size);
        const std::unique_ptr<unsigned char[]> owned(fuse);
        HOST_SETTINGS::set("config", TESTING_ROOT_KEY_HASH_KEY,
                           PGM_COMMON::convert_byte_array_to_standard_hex_string(fuse, size));
    }
    void TearDown() override {
        PGM_COMMON::set_nano_clock(m_previous_clock);
        if (m_tmpdir.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", m_tmpdir.c_str(), 1);
        SigningTest::TearDown();
    }

    std::string database() const { return file("db/cert_table.db"); }

    // A signed engineering certificate of the uid; seed changes its device identity.
    BYTES certificate(const unsigned char* uid, unsigned char seed = 0x31, bool signed_cert = true,
                      unsigned flag = 0x100) const {
        const std::string cert = file("made.cert");
        BYTES id(32, seed);
        RUROZE_BITSTREAM_SIGNING(cert, "", 0).make_cert(uid, 8, flag, nullptr, {id.data()}, 32, false, "");
        if (signed_cert) RUROZE_BITSTREAM_SIGNING(cert, "", 0).sign(cert, m_zky, key_files("secp384r1", 1).private_pem);
        return read_file(cert);
    }
    static std::string uid_text() { return PGM_COMMON::convert_byte_array_to_standard_hex_string(UID, 8); }
    // A statement run on the table behind the library's back; the host's response.
    static std::string run_statement(const std::string& statement, const std::vector<std::string>& values = {}) {
        bool ok = false;
        // The host's table is the one that its setting names; the connection texts need only be there.
        const std::vector<std::string> request = {
            "", "host", "port", "database", "table", "user", "password", ruroze_sql_request::bind(statement, values)};
        const std::string response = PGM_PYTHON_MGR::execute_mysql(request, ok);
        EXPECT_TRUE(ok) << statement;
        return response;
    }

    std::string spool() const {
        const BYTES bytes = read_file(file("spool/outbox.txt"));
        return {bytes.begin(), bytes.end()};
    }
    // The password of the last mail.
    std::string mailed_password() const {
        const std::string mail = spool();
        const std::string mark = "Password is \\\"";
        const size_t start = mail.rfind(mark);
        if (start == std::string::npos) return "none";
        const size_t from = start + mark.size();
        return mail.substr(from, mail.find("\\\"", from) - from);
    }
    // The mail of a confirmation: its recipients, subject and body with the password last mailed.
    std::string mail(const std::string& user, const std::string& request) const {
        return "To: ruroze-admin@localhost, " + user +
               "\nSubject: Password to modify Engineering Cert database\n\nYou are about to " + request +
               " database. Password is \\\"" + mailed_password() + "\\\", which is valid for 2mins\n.\n";
    }
    std::function<std::string()> word(const std::string& text) const {
        return [text] { return text; };
    }
    std::function<std::string()> password() const {
        return [this] { return mailed_password(); };
    }

    void add(const BYTES& cert, std::vector<std::function<std::string()>> answers) {
        CONSOLE console(std::move(answers));
        BYTES copy = cert;
        RUROZE_MGR::add_cert_database(copy.data(), static_cast<unsigned>(copy.size()), "");
    }
    // The stored certificate, or nothing.
    BYTES stored(std::string* family = nullptr, std::string* user = nullptr) const {
        const std::unique_ptr<unsigned char[]> cert(RUROZE_MGR::read_cert_database(uid_text(), false, family, user));
        return cert ? BYTES(cert.get(), cert.get() + 8192) : BYTES();
    }

    // The first printed line that holds the text: its type and level.
    ruroze_test::PrintedLine line_of(const std::string& text) const {
        for (const auto& line : m_sink.lines())
            if (line.text.find(text) != std::string::npos) return line;
        return {-1, 0, "no line holds " + text};
    }
    // Refusals print as errors, the root user's notice as a warning, each at level 0; in unit-test
    // mode on their own types.
    // The operations' own information lines stand one level in from the message offset.
    void expect_information(const std::string& text) const {
        EXPECT_EQ(line_of(text), (ruroze_test::PrintedLine{0, RUROZE_SETTING_MGR::get_info_offset() + 1, text}));
    }
    static int error_type() { return RUROZE_SETTING_MGR::is_unit_test() ? 7 : 3; }
    static int warning_type() { return RUROZE_SETTING_MGR::is_unit_test() ? 5 : 1; }

    ruroze_test::MessageSink m_sink;
    std::string m_zky;
    std::string m_tmpdir;
    PGM_COMMON::NANO_CLOCK m_previous_clock = nullptr;
};

TEST_F(CertDatabase, AddsListsReadsAndDeletesWithTheMailedPassword) {
    const BYTES cert = certificate(UID);
    // Typed just within the two minutes.
    add(cert, {word("alice"), [this] {
                   fake_now += 120000000000ULL;
                   return mailed_password();
               }});
    expect_information("Successfully add cert");
    // The look for an existing row says nothing.
    EXPECT_THAT(m_sink.texts(), testing::Not(Contains("Cert not found")));
    EXPECT_THAT(spool(), HasSubstr("To: ruroze-admin@localhost, alice\n"));
    EXPECT_THAT(spool(), HasSubstr("You are about to add engineering cert with UID of " + uid_text() +
                                   " into database. Password is \\\""));
    // A password of 32 letters and digits.
    const std::string mailed = mailed_password();
    EXPECT_EQ(mailed.size(), 32U);
    EXPECT_TRUE(
        std::all_of(mailed.begin(), mailed.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
    // The whole mail: no date, no attachment, the password quoted with backslashes.
    const std::string added_mail = mail("alice", "add engineering cert with UID of " + uid_text() + " into");
    EXPECT_EQ(spool(), added_mail);
    // The statement file is gone once it has been sent.
    EXPECT_TRUE(std::filesystem::is_empty(file("tmp")));

    std::string family;
    std::string user;
    EXPECT_EQ(stored(&family, &user), cert);
    EXPECT_EQ(family, "TESTING");
    EXPECT_EQ(user, "alice");

    m_sink.clear();
    RUROZE_MGR::query_cert_database();
    EXPECT_THAT(m_sink.texts(), Contains(" family       | uid                 | user"));
    EXPECT_THAT(m_sink.texts(), Contains(std::string(71, '-')));
    EXPECT_THAT(m_sink.texts(), Contains(" TESTING      | " + uid_text() + "    | alice"));

    // Lower case finds the row; the file form writes it out.
    std::string lower = uid_text();
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    EXPECT_TRUE(RUROZE_MGR::read_cert_database(lower, file("read.cert"), true, nullptr, nullptr));
    EXPECT_EQ(read_file(file("read.cert")), cert);
    expect_information("Successfully read cert (family: TESTING, user: alice)");

    // The row as the database's own tool sees it.
    if (std::filesystem::exists("/usr/bin/sqlite3")) {
        const std::string command = "/usr/bin/sqlite3 -separator / '" + database() +
                                    "' 'SELECT family, uid, user, length(cert) FROM CERT_TABLE;'";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        ASSERT_NE(pipe, nullptr);
        char line[256] = {};
        ASSERT_NE(fgets(line, sizeof line, pipe.get()), nullptr);
        EXPECT_EQ(std::string(line), "TESTING/" + uid_text() + "/alice/16384\n");
    }

    {
        CONSOLE console({word("alice"), password()});
        EXPECT_TRUE(RUROZE_MGR::delete_cert_database(uid_text(), file("backup.cert")));
    }
    expect_information("Successfully delete cert");
    EXPECT_EQ(spool(), added_mail + mail("alice", "delete engineering cert with UID of " + uid_text() + " from"));
    EXPECT_EQ(read_file(file("backup.cert")), cert);
    EXPECT_TRUE(stored().empty());
    m_sink.clear();
    EXPECT_FALSE(RUROZE_MGR::delete_cert_database(uid_text(), ""));
    expect_information("Cert not found");
    EXPECT_EQ(RUROZE_MGR::read_cert_database(uid_text(), true, nullptr, nullptr), nullptr);
}

TEST_F(CertDatabase, RefusedConfirmationsChangeNothing) {
    const BYTES cert = certificate(UID);
    const auto late_password = [this] {
        fake_now += LATE;
        return mailed_password();
    };
    const auto one_letter_off = [this] {
        std::string typed = mailed_password();
        typed.back() = typed.back() == 'a' ? 'b' : 'a';
        return typed;
    };
    const struct {
        const char* what;
        std::vector<std::function<std::string()>> answers;
        const char* text;
        bool mailed;
    } cases[] = {
        {"wrong password", {word("alice"), word("not-the-password")}, "Invalid password", true},
        {"wrong password of the right length", {word("alice"), one_letter_off}, "Invalid password", true},
        {"late password", {word("alice"), late_password}, "Password has expired", true},
        {"SQL in the name",
         {word("alice');DELETE-FROM-CERT_TABLE;--"), password()},
         "may hold only letters, digits",
         false},
        {"a mail address",
         {word("alice@elsewhere.example,mallory"), password()},
         "may hold only letters, digits",
         false},
    };
    // Adding.
    for (const auto& c : cases) {
        m_sink.clear();
        const std::string before = spool();
        add(cert, c.answers);
        EXPECT_THAT(m_sink.texts(), Contains(HasSubstr(c.text))) << c.what;
        EXPECT_EQ(line_of(c.text).type, error_type()) << c.what;
        EXPECT_EQ(line_of(c.text).level, 0u) << c.what;
        EXPECT_EQ(spool() != before, c.mailed) << c.what;
        EXPECT_TRUE(stored().empty()) << c.what;
    }
    add(cert, {word("alice"), password()});
    ASSERT_EQ(stored(), cert);
    // Deleting, and by someone who is not the owner.
    for (const auto& c : cases) {
        m_sink.clear();
        CONSOLE console(c.answers);
        EXPECT_TRUE(RUROZE_MGR::delete_cert_database(uid_text(), "")) << c.what;
        EXPECT_THAT(m_sink.texts(), Contains(HasSubstr(c.text))) << c.what;
        EXPECT_EQ(stored(), cert) << c.what;
    }
    m_sink.clear();
    const std::string before = spool();
    {
        CONSOLE console({word("bob"), password()});
        EXPECT_TRUE(RUROZE_MGR::delete_cert_database(uid_text(), ""));
        EXPECT_EQ(console.asked(), 1U);
    }
    EXPECT_THAT(m_sink.texts(), Contains("Engineering cert with UID " + uid_text() +
                                         " is belong to alice, you (bob) are not allowed to delete it"));
    EXPECT_EQ(line_of("is belong to alice").type, error_type());
    EXPECT_EQ(spool(), before);
    EXPECT_EQ(stored(), cert);

    // A UID that is not hexadecimal never reaches the database.
    EXPECT_EQ(error_of([] { RUROZE_MGR::read_cert_database("0011' OR '1'='1'", false, nullptr, nullptr); }),
              "id_bytes != NULL");
    EXPECT_EQ(error_of([] { RUROZE_MGR::read_cert_database("00112233445566778", false, nullptr, nullptr); }),
              "id.size() == 16");
    EXPECT_EQ(stored(), cert);
}

TEST_F(CertDatabase, TheRootUserMayDeleteAnyRow) {
    add(certificate(UID), {word("alice"), password()});
    m_sink.clear();
    {
        CONSOLE console({word("ruroze-admin"), password()});
        EXPECT_TRUE(RUROZE_MGR::delete_cert_database(uid_text(), ""));
    }
    EXPECT_EQ(line_of("This is root user"), (ruroze_test::PrintedLine{warning_type(), 0, "This is root user"}));
    EXPECT_EQ(line_of("Successfully delete cert"),
              (ruroze_test::PrintedLine{0, RUROZE_SETTING_MGR::get_info_offset() + 1, "Successfully delete cert"}));
    EXPECT_TRUE(stored().empty());
}

TEST_F(CertDatabase, DuplicatesAreNeverOverwritten) {
    const BYTES cert = certificate(UID);
    add(cert, {word("alice"), password()});
    m_sink.clear();
    const std::string before = spool();
    add(cert, {});
    EXPECT_THAT(m_sink.texts(), Contains(HasSubstr("but it is OK since first 4K block are identical")));
    EXPECT_THAT(m_sink.texts(), testing::Not(Contains(HasSubstr("Successfully read cert"))));
    EXPECT_EQ(line_of("but it is OK").type, 0);
    EXPECT_EQ(line_of("but it is OK").level, RUROZE_SETTING_MGR::get_info_offset() + 1);
    add(certificate(UID, 0x77), {});
    EXPECT_THAT(m_sink.texts(), Contains(HasSubstr("you need to delete the exisiting cert first")));
    EXPECT_EQ(line_of("you need to delete").type, error_type());
    EXPECT_EQ(line_of("you need to delete").level, 0u);
    EXPECT_EQ(spool(), before);
    EXPECT_EQ(stored(), cert);
}

TEST_F(CertDatabase, RefusesCertificatesThatCannotBeStored) {
    const BYTES unsigned_cert = certificate(UID, 0x31, false);
    EXPECT_EQ(error_of([&] { add(unsigned_cert, {}); }), "Cannot store unsigned certificate with UID of " + uid_text());

    const BYTES cert = certificate(UID);
    // Another hash, none that reads as one, and one of zeros, which counts as none: the built-in one serves.
    for (const std::string& configured : {std::string(96, 'E'), std::string("not hexadecimal"), std::string(96, '0')}) {
        HOST_SETTINGS::set("config", TESTING_ROOT_KEY_HASH_KEY, configured);
        EXPECT_EQ(error_of([&] { add(cert, {}); }),
                  "Cannot store certificate because root hash does not match any family")
            << configured;
    }

    BYTES short_cert(4096, 0);
    EXPECT_EQ(error_of([&] { RUROZE_MGR::add_cert_database(short_cert.data(), 4096, ""); }),
              "data != NULL && size == (2 * _4K_SIZE_)");
    EXPECT_EQ(error_of([&] { RUROZE_MGR::add_cert_database(file("none.cert"), ""); }),
              "PGM_COMMON::match_extension(file, {\".cert\"}) && FIO_FILE_SYSTEM::exists(file.c_str())");
    std::filesystem::create_directories(file("folder.cert"));
    EXPECT_EQ(error_of([&] { RUROZE_MGR::add_cert_database(file("folder.cert"), ""); }),
              "Fail to read " + file("folder.cert"));
    EXPECT_TRUE(stored().empty());
}

TEST_F(CertDatabase, ADeletionWithoutItsBackupDoesNotGoOn) {
    const BYTES cert = certificate(UID);
    add(cert, {word("alice"), password()});
    const std::string before = spool();
    // A backup that cannot be opened, and one that cannot be written whole.
    ruroze_test::write_file(file("blocker"), {1});
    for (const bool write_fails : {false, true}) {
        CONSOLE console({word("alice"), password()});
        const std::string backup = write_fails ? file("backup.cert") : file("blocker/backup.cert");
        std::string error;
        {
            const ruroze_test::FILE_SIZE_LIMIT limit(write_fails ? 4096 : RLIM_INFINITY);
            error = error_of([&] { RUROZE_MGR::delete_cert_database(uid_text(), backup); });
        }
        EXPECT_EQ(error, "cert_file.good()") << write_fails;
        EXPECT_EQ(console.asked(), 0U);
        EXPECT_FALSE(std::filesystem::exists(backup));
    }
    EXPECT_EQ(spool(), before);
    EXPECT_EQ(stored(), cert);
}

constexpr const char* INSERT = "INSERT INTO CERT_TABLE (family, uid, user, cert) VALUES (?, ?, ?, ?);";

std::string hex_of(const BYTES& bytes) {
    return PGM_COMMON::convert_byte_array_to_standard_hex_string(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Rows that no addition writes: reading one is refused, whatever the table holds.
TEST_F(CertDatabase, ReadingRefusesRowsThatNoAdditionWrites) {
    const std::string uid = uid_text();
    const std::string good = hex_of(certificate(UID));
    constexpr unsigned char OTHER_UID[8] = {0x99, 0, 0, 0, 0, 0, 0, 0x01};
    const struct {
        const char* what;
        std::string family, user, cert, error;
    } cases[] = {
        {"another family", "OTHER", "alice", good,
         "PGM_COMMON::compare_strings(words.at(0), {\"TESTING\", \"TOLVEN\"})"},
        {"no owner", "TESTING", "", good, "words.at(1).size()"},
        {"a tab in the owner", "TESTING", "al\tice", good, "words.size() == 3"},
        {"a byte short", "TOLVEN", "alice", good.substr(2), "words.at(2).size() == (4 * _4K_SIZE_)"},
        {"not hexadecimal", "TESTING", "alice", std::string(16384, 'G'), "cert != NULL"},
        {"another UID inside", "TESTING", "alice", hex_of(certificate(OTHER_UID)),
         "Certificate corrupted (UID -> " + uid + "): Data in cert shows UID of 9900000000000001"},
        {"unsigned", "TESTING", "alice", hex_of(certificate(UID, 0x31, false)),
         "Certificate corrupted (UID -> " + uid + "): Impossible unsigned certificate being stored"},
        {"an RMA certificate", "TESTING", "alice", hex_of(certificate(UID, 0x31, false, 0x2)),
         "The certificate flag is 0x00000002, which is not an engineering cert"},
    };
    for (const auto& c : cases) {
        run_statement(INSERT, {c.family, uid, c.user, c.cert});
        EXPECT_EQ(error_of([&] { stored(); }), c.error) << c.what;
        run_statement("DELETE FROM CERT_TABLE WHERE uid = ?;", {uid});
    }
}

// A database that cannot be opened answers nothing, and nothing is printed for it.
TEST_F(CertDatabase, AnUnreachableDatabaseAnswersNothing) {
    ruroze_test::write_file(file("blocker"), {1});
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::CERT_DATABASE, file("blocker/cert_table.db"));
    m_sink.clear();
    RUROZE_MGR::query_cert_database();
    EXPECT_EQ(RUROZE_MGR::read_cert_database(uid_text(), true, nullptr, nullptr), nullptr);
    EXPECT_THAT(m_sink.texts(), testing::IsEmpty());
}

// Each row prints as it stands: columns padded to their width, longer words followed at once by the
// bar, a "%" as itself.
TEST_F(CertDatabase, TheListingPrintsEveryRowAsItStands) {
    // An empty table prints nothing, not even its header.
    m_sink.clear();
    RUROZE_MGR::query_cert_database();
    EXPECT_THAT(m_sink.texts(), testing::IsEmpty());
    run_statement(INSERT, {"TOLVEN", "00000000000000AA", "x%s%d", "AB"});
    run_statement(INSERT, {"A_FAMILY_LONGER_THAN_ITS_COLUMN", "A_UID_THAT_IS_LONGER_THAN_ITS_COLUMN", "bob", "CD"});
    m_sink.clear();
    RUROZE_MGR::query_cert_database();
    EXPECT_THAT(m_sink.texts(),
                testing::ElementsAre(" family       | uid                 | user", std::string(71, '-'),
                                     " TOLVEN       | 00000000000000AA    | x%s%d",
                                     " A_FAMILY_LONGER_THAN_ITS_COLUMN| A_UID_THAT_IS_LONGER_THAN_ITS_COLUMN| bob"));
    for (const auto& line : m_sink.lines()) {
        EXPECT_EQ(line.type, 0) << line.text;
        EXPECT_EQ(line.level, RUROZE_SETTING_MGR::get_info_offset()) << line.text;
    }
}

// A statement that the database refuses is reported, and the table stays as it was.
TEST_F(CertDatabase, StatementsThatTheDatabaseRefusesAreReported) {
    const BYTES cert = certificate(UID);
    add(cert, {word("alice"), password()});
    run_statement("CREATE TRIGGER kept BEFORE DELETE ON CERT_TABLE BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    m_sink.clear();
    {
        CONSOLE console({word("alice"), password()});
        EXPECT_TRUE(RUROZE_MGR::delete_cert_database(uid_text(), ""));
    }
    expect_information("Fail to delete cert");
    EXPECT_EQ(stored(), cert);

    // Without the owner's column nothing can be read or added, and the listing is no table.
    run_statement("DROP TRIGGER kept;");
    run_statement("ALTER TABLE CERT_TABLE DROP COLUMN user;");
    m_sink.clear();
    EXPECT_EQ(RUROZE_MGR::read_cert_database(uid_text(), false, nullptr, nullptr), nullptr);
    EXPECT_THAT(m_sink.lines(), testing::ElementsAre(ruroze_test::PrintedLine{
                                    0, RUROZE_SETTING_MGR::get_info_offset() + 1, "Fail to read cert"}));
    const BYTES other = certificate(UID, 0x77);
    m_sink.clear();
    add(other, {word("alice"), password()});
    EXPECT_THAT(m_sink.texts(), testing::ElementsAre("Fail to read cert", "Fail to add cert"));
    expect_information("Fail to add cert");
    EXPECT_EQ(error_of([] { RUROZE_MGR::query_cert_database(); }), "words.size() == 3");
}

// The statement of an addition travels in a temporary file; without a temporary folder, or with a
// statement file that cannot be written whole, nothing is added and no file is left behind.
TEST_F(CertDatabase, AnAdditionNeedsItsStatementFile) {
    BYTES cert = certificate(UID);
    const std::string tmp = file("tmp");
    std::filesystem::create_directories(tmp);
    const struct {
        const char* what;
        std::string folder;
        rlim_t file_size;
    } cases[] = {
        {"no temporary folder", file("no-such-folder"), RLIM_INFINITY},
        // The statement holds the certificate as 16 384 hexadecimal digits.
        {"a statement file cut short", tmp, 4096},
    };
    for (const auto& c : cases) {
        setenv("TMPDIR", c.folder.c_str(), 1);
        CONSOLE console({word("alice"), password()});
        std::string error;
        {
            const ruroze_test::FILE_SIZE_LIMIT limit(c.file_size);
            error =
                error_of([&] { RUROZE_MGR::add_cert_database(cert.data(), static_cast<unsigned>(cert.size()), ""); });
        }
        EXPECT_EQ(error, "output != NULL") << c.what;
        EXPECT_EQ(console.asked(), 2U) << c.what;
        EXPECT_TRUE(stored().empty()) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << c.what;
    }
}

TEST_F(CertDatabase, TheFileFormAddsWhatTheFileHolds) {
    const BYTES cert = certificate(UID);
    ruroze_test::write_file(file("good.cert"), cert);
    {
        CONSOLE console({word("alice"), password()});
        RUROZE_MGR::add_cert_database(file("good.cert"), "");
    }
    EXPECT_EQ(stored(), cert);
}

// An earlier failed read of the console (the host's own, say) does not answer the confirmation.
TEST_F(CertDatabase, TheConfirmationReadsPastAnEarlierFailedRead) {
    BYTES cert = certificate(UID);
    {
        CONSOLE console({word("alice"), password()});
        std::cin.setstate(std::ios::failbit);
        RUROZE_MGR::add_cert_database(cert.data(), static_cast<unsigned>(cert.size()), "");
    }
    EXPECT_THAT(m_sink.texts(), Contains("Successfully add cert"));
    EXPECT_EQ(stored(), cert);
}

// The connection settings, the mailed body and both the mailed and the typed password are wiped
// before their memory is given back.
TEST_F(CertDatabase, LeavesNoSecretInFreedMemory) {
    if (!ruroze_test::FREED_MEMORY_WATCHED) GTEST_SKIP() << "freed memory is not watched under the sanitizers";
    // The library's six connection settings, in the host's encoded form as the library holds them.
    const std::string connection = PGM_COMMON_SECURITY::decode_string_data_string(
        "ZE2:"
        "UlpFTgLL3jhtV4MysaW4hbN1UJohhGcpsDzRf5t9bBuOkwh8xuUP9vfv8yzX1C3EFOqVDXbYtN0VJXAwsF9fkW7STYB7hU6wcVVT357uZwO"
        "z5ttUGX8ffO6MEj7p7R/+5QBgQkrYUwQ7CHTjQ5tpZl94O5kOIj2ULoYh/ZBYmd3MAG4=");
    ASSERT_EQ(std::count(connection.begin(), connection.end(), ','), 5);
    {
        const ruroze_test::FreedMemoryWatch watch(connection);
        RUROZE_MGR::query_cert_database();
        EXPECT_EQ(watch.blocks_holding_text(), 0U) << "connection settings";
    }

    // The password is watched from the moment it is typed; the mailed body holds it too. The answer is
    // made where it stays, so that the console's own copies free no block that holds it.
    BYTES cert = certificate(UID);
    std::optional<ruroze_test::FreedMemoryWatch> watch;
    {
        CONSOLE console({word("alice"), [&] {
                             std::string typed = mailed_password();
                             typed.reserve(64);
                             watch.emplace(typed);
                             return typed;
                         }});
        RUROZE_MGR::add_cert_database(cert.data(), static_cast<unsigned>(cert.size()), "");
        ASSERT_TRUE(watch.has_value());
        EXPECT_EQ(watch->blocks_holding_text(), 0U) << "mailed and typed password";
        watch.reset();
    }
    EXPECT_EQ(stored(), cert);
}

}  // namespace
