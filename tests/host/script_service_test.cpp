#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/python/pgm_python_mgr.h"
#include "host/settings/host_settings.h"
#include "pgm/h/ruroze_sql_request.h"
#include "support/support.h"

namespace {

class ScriptService : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_SETTINGS::reset();
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::CERT_DATABASE, database());
    }
    void TearDown() override { HOST_SETTINGS::reset(); }

    std::string database() const { return m_dir.file("db/certs.db"); }

    std::string run(const std::string& statement, bool* ok_out = nullptr) const {
        std::vector<std::string> request = {m_dir.file("scripts/"), "h", "p", "d", "t", "u", "w", statement};
        bool ok = false;
        std::string response = PGM_PYTHON_MGR::execute_mysql(request, ok);
        if (ok_out != nullptr) *ok_out = ok;
        return response;
    }
    std::string insert(const std::string& uid, const std::string& user) const {
        return run(ruroze_sql_request::bind("INSERT INTO CERT_TABLE (family, uid, user, cert) VALUES (?, ?, ?, ?);",
                                            {"TESTING", uid, user, "00"}));
    }

    ruroze_test::TempDir m_dir;
};

TEST_F(ScriptService, KeepsTheTableInAPrivateFileWithBoundValues) {
    EXPECT_EQ(insert("00000000000000AA", "alice"), "");
    struct stat status {};
    ASSERT_EQ(::stat(database().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A value is only ever a value: quotes and statements in it are stored as written.
    const std::string hostile = "x'); DELETE FROM CERT_TABLE; --";
    EXPECT_EQ(insert("00000000000000BB", hostile), "");
    EXPECT_EQ(run("SELECT uid, user FROM CERT_TABLE ORDER BY uid;"),
              "uid\tuser\n00000000000000AA\talice\n00000000000000BB\t" + hostile);
    // uid is the primary key.
    EXPECT_EQ(insert("00000000000000AA", "bob"), "-1");
    EXPECT_EQ(run(ruroze_sql_request::bind("SELECT user FROM CERT_TABLE WHERE uid = ?;", {"00000000000000CC"})), "");

    // The statement may travel in a file.
    const std::string sql = m_dir.file("delete.sql");
    const std::string text = ruroze_sql_request::bind("DELETE FROM CERT_TABLE WHERE uid = ?;", {"00000000000000BB"});
    ruroze_test::write_file(sql, {text.begin(), text.end()});
    EXPECT_EQ(run(sql), "");

    // Another connection sees what the service wrote.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database().c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT uid, user FROM CERT_TABLE;", -1, &statement, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) + "/" +
                       reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    sqlite3_finalize(statement);
    sqlite3_close(other);
    EXPECT_THAT(rows, ::testing::ElementsAre("00000000000000AA/alice"));
}

TEST_F(ScriptService, RefusesWhatItCannotRunSafely) {
    bool ok = true;
    const struct {
        const char* what;
        std::string statement;
    } failing[] = {
        {"two statements", "SELECT uid FROM CERT_TABLE; DROP TABLE CERT_TABLE;"},
        {"a parameter short",
         ruroze_sql_request::bind("SELECT uid FROM CERT_TABLE WHERE uid = ? AND user = ?;", {"A"})},
        {"a parameter over", ruroze_sql_request::bind("SELECT uid FROM CERT_TABLE;", {"A"})},
        {"not hexadecimal",
         std::string(ruroze_sql_request::MAGIC) + "\nSELECT uid FROM CERT_TABLE WHERE uid = ?;\nZZ\n"},
        {"no statement", "SELEKT nothing;"},
    };
    for (const auto& c : failing) {
        EXPECT_EQ(run(c.statement, &ok), "-1") << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
    EXPECT_EQ(run("SELECT count(*) AS n FROM CERT_TABLE;"), "n\n0");

    // A request that the service cannot take at all.
    EXPECT_EQ(run(m_dir.file("missing.sql"), &ok), "");
    EXPECT_FALSE(ok);
    std::vector<std::string> short_request = {"folder", "statement"};
    EXPECT_EQ(PGM_PYTHON_MGR::execute_mysql(short_request, ok), "");
    EXPECT_FALSE(ok);
}

}  // namespace
