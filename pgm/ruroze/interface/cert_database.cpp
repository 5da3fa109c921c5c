// The engineering-certificate table: listing, reading, adding and deleting rows through the host's
// script service. Every change is confirmed with a one-time password mailed to the user.

#include "pgm/ruroze/interface/cert_database.h"

#include <openssl/crypto.h>

#include <cctype>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/common/pgm_common_system.h"
#include "host/fio/fio_file_system.h"
#include "host/fio/gen_temp.h"
#include "host/msg/pgm_common_msg.h"
#include "host/python/pgm_python_mgr.h"
#include "host/security/pgm_common_security.h"
#include "host/settings/cfg.h"
#include "host/settings/pgm_common_ini.h"
#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_sql_request.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"
#include "pgm/ruroze/security/signing.h"

namespace {

using block_4k::_4K_SIZE_;

constexpr uint32_t CERT_SIZE = 2 * _4K_SIZE_;
constexpr uint32_t UID_TEXT_SIZE = 16;
constexpr uint32_t FAMILY_WORDS = 16;
constexpr uint64_t PASSWORD_LIFETIME = 120999999999ULL;  // nanoseconds, just under 121 seconds
constexpr uint32_t PASSWORD_SIZE = 32;
constexpr size_t FIRST_COLUMN_END = 14;
constexpr size_t SECOND_COLUMN_END = 36;
constexpr size_t RULE_SIZE = 71;

// The six database connection settings (host, port, database, table, user, password), in the host's
// encoded text form.
constexpr const char* CONNECTION =
    "ZE2:UlpFTgLL3jhtV4MysaW4hbN1UJohhGcpsDzRf5t9bBuOkwh8xuUP9vfv8yzX1C3EFOqVDXbYtN0VJXAwsF9fkW7STYB7hU6wcVVT357uZwOz"
    "5ttUGX8ffO6MEj7p7R/+5QBgQkrYUwQ7CHTjQ5tpZl94O5kOIj2ULoYh/ZBYmd3MAG4=";
// The library's copy of the built-in default of the host's e-mail address setting 0; its user name is
// the database's root user.
constexpr const char* ROOT_ADDRESS =
    "ZE2:UlpFTgIxhhoekB/bIcuCJjNpsW4WkvQyr8tu7Pj2+p1NAK5ffZjIG4CdPeL6RonTBL1btjFAWNDaXgLoSlEFS37oUWewaLo=";
constexpr const char* MAIL_DOMAIN = "norda.example";

// Used when the host sets no "TESTING" root-key hash; differs from the engineering one.
constexpr unsigned char DEFAULT_TESTING_ROOT_KEY_HASH[ENGINEERING_ROOT_KEY_HASH_SIZE] = {
    0xC7, 0x3D, 0x80, 0x5B, 0x12, 0xE9, 0x6A, 0xF1, 0x4E, 0x27, 0xB8, 0x93, 0x0C, 0xD5, 0x61, 0x3A,
    0x9F, 0x48, 0xE2, 0x17, 0x7C, 0xA3, 0x05, 0xDE, 0x36, 0x8B, 0xF0, 0x59, 0x24, 0xC1, 0x6D, 0x92,
    0xAE, 0x0B, 0x74, 0xD9, 0x33, 0x68, 0xE5, 0x1F, 0xB6, 0x42, 0x8D, 0x2A, 0xF7, 0x50, 0x9C, 0x0E};

constexpr const char* LIST_STATEMENT = "SELECT family, uid, user FROM CERT_TABLE;";
constexpr const char* READ_STATEMENT = "SELECT family, user, cert FROM CERT_TABLE WHERE uid = ?;";
constexpr const char* ADD_STATEMENT = "INSERT INTO CERT_TABLE (family, uid, user, cert) VALUES (?, ?, ?, ?);";
constexpr const char* DELETE_STATEMENT = "DELETE FROM CERT_TABLE WHERE uid = ?;";
constexpr const char* FAILED = "-1";

// An information line at the message offset plus level, in stand-alone mode only; printed as it stands.
void info(uint32_t level, const std::string& text) {
    if (RUROZE_SETTING_MGR::is_standalone_exe()) ruroze_print_info_line(level, "%s", text.c_str());
}

void error(const std::string& text) {
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_ERROR), 0, "%s", text.c_str());
}

void warning(const std::string& text) {
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text.c_str());
}

std::string send(std::vector<std::string> request, const std::string& statement, bool& ok) {
    request.push_back(statement);
    return PGM_PYTHON_MGR::execute_mysql(request, ok);
}

// The lines of a response, a CR before a line end dropped.
std::vector<std::string> response_lines(const std::string& response) {
    std::vector<std::string> lines;
    for (size_t start = 0; start <= response.size();) {
        size_t end = response.find('\n', start);
        if (end == std::string::npos) end = response.size();
        std::string line = response.substr(start, end - start);
        if (end < response.size() && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> tab_words(const std::string& line) {
    return PGM_COMMON::split_string(line, "\t", false);
}

std::string padded(std::string text, size_t length) {
    if (text.size() < length) text.append(length - text.size(), ' ');
    return text;
}

std::vector<unsigned char> root_key_area(std::vector<unsigned char> hash) {
    hash.resize(FAMILY_WORDS * 4, 0);
    return hash;
}

std::vector<unsigned char> testing_root_key_hash() {
    const std::string configured = cfg_get_value(TESTING_ROOT_KEY_HASH_KEY);
    if (!configured.empty()) {
        const std::unique_ptr<uint8_t[]> bytes(
            PGM_COMMON::convert_standard_hex_string_to_byte_array(configured, ENGINEERING_ROOT_KEY_HASH_SIZE));
        if (bytes != nullptr && !is_zero_byte_array(bytes.get(), ENGINEERING_ROOT_KEY_HASH_SIZE))
            return {bytes.get(), bytes.get() + ENGINEERING_ROOT_KEY_HASH_SIZE};
    }
    return {std::begin(DEFAULT_TESTING_ROOT_KEY_HASH), std::end(DEFAULT_TESTING_ROOT_KEY_HASH)};
}

std::string family_of(const unsigned char* cert) {
    const std::string area =
        PGM_COMMON::convert_byte_array_to_standard_hex_string(cert + certificate::ROOT_KEY_HASH, FAMILY_WORDS * 4);
    for (const auto& fuses : ruroze_cert_families()) {
        RUROZE_CHECK(!fuses.first.empty(), "fuses.first.size()");
        RUROZE_CHECK(fuses.second.size() == FAMILY_WORDS * 4, "fuses.second.size() == 16");
        if (PGM_COMMON::convert_byte_array_to_standard_hex_string(fuses.second.data(), FAMILY_WORDS * 4) == area)
            return fuses.first;
    }
    RUROZE_FAIL("Cannot store certificate because root hash does not match any family");
}

RUROZE_CERT_INFO analysed(const unsigned char* cert) {
    RUROZE_CERT_INFO info;
    RUROZE_BITSTREAM_ANALYZER::analyze_cert(cert, CERT_SIZE, "tolven", info, true);
    RUROZE_CHECK(info.uid.size() == UID_TEXT_SIZE, "cert_info.uid.size() == 16");
    RUROZE_CHECKF(info.cert_name == "ENGINEERING", "The certificate flag is 0x%08X, which is not an engineering cert",
                  info.flag);
    return info;
}

// A user name goes to the mailer as a recipient: nothing but letters, digits, ".", "_" and "-".
bool is_plain_user_name(const std::string& name) {
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

std::string root_user_name() {
    const std::string address = PGM_COMMON_SECURITY::decode_string_data_string(ROOT_ADDRESS);
    return address.substr(0, address.find('@'));
}

std::string read_word() {
    std::cin.clear();
    std::string word;
    std::cin >> word;
    return word;
}

void wipe(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// Removes the statement file whatever happens after it was written.
struct REMOVED_FILE {
    std::string path;
    explicit REMOVED_FILE(std::string file) : path(std::move(file)) {}
    REMOVED_FILE(const REMOVED_FILE&) = delete;
    REMOVED_FILE& operator=(const REMOVED_FILE&) = delete;
    ~REMOVED_FILE() {
        if (!path.empty()) FIO_FILE_SYSTEM::remove(path);
    }
};

}  // namespace

std::vector<std::pair<std::string, std::vector<unsigned char>>> ruroze_cert_families() {
    return {{"TESTING", root_key_area(testing_root_key_hash())},
            {"TOLVEN", root_key_area(ruroze_engineering_root_key_hash())}};
}

std::vector<std::string> RUROZE_MGR::get_sql_info() {
    uint32_t size = 0;
    std::string text;
    std::unique_ptr<uint8_t[]> dummy(PGM_COMMON_SECURITY::decode_string_data(CONNECTION, size, text));
    RUROZE_CHECK(dummy != nullptr, "dummy != NULL");
    OPENSSL_cleanse(dummy.get(), size);
    RUROZE_CHECK(size > 0 && size == uint32_t(text.size()), "size > 0 && size == DWORD(string.size())");
    std::vector<std::string> sql_info = PGM_COMMON::split_string(text, ",", false);
    wipe(text);
    RUROZE_CHECK(sql_info.size() == 6, "sql_info.size() == 6");
    std::string folder;
    stl_sprintf(folder, "%s/mysql/", PGM_COMMON::pgm_get_unshipped_programmer(true).c_str());
    sql_info.insert(sql_info.begin(), folder);
    return sql_info;
}

std::string RUROZE_MGR::generate_sql_file(std::string statement) {
    // The name is reserved by making the file (new, the owner's alone), and that file is written.
    std::string path = gen_create_temp_file_with_extension(gen_get_temp_path(), "SQL", ".sql");
    RUROZE_CHECK(!path.empty(), "output != NULL");
    const std::string failure = write_whole_file(path, statement.data(), statement.size(), RUROZE_WRITE_MODE::DIRECT);
    if (!failure.empty()) {
        FIO_FILE_SYSTEM::remove(path);
        RUROZE_FAIL("output != NULL");
    }
    return path;
}

unsigned char* RUROZE_MGR::check_cert_id(std::string& uid) {
    RUROZE_CHECK(uid.size() == UID_TEXT_SIZE, "id.size() == 16");
    for (char& c : uid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return PGM_COMMON::convert_standard_hex_string_to_byte_array(uid, PGM_COMMON::ANY_HEX_SIZE, nullptr, false,
                                                                 nullptr);
}

// The exported forms take their texts by value, as the host passes them.
// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_MGR::query_cert_database() {
    bool ok = false;
    const std::string response = send(get_sql_info(), LIST_STATEMENT, ok);
    if (!ok || response.empty()) return;
    const std::vector<std::string> lines = response_lines(response);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines) {
        RUROZE_CHECK(!line.empty(), "line.size()");
        rows.push_back(tab_words(line));
        RUROZE_CHECK(rows.back().size() == 3, "words.size() == 3");
    }
    const std::vector<std::string>& header = rows.front();
    RUROZE_CHECKF(header[0] == "family", "Expect 1st line 1st word is \"family\", but found \"%s\"", header[0].c_str());
    RUROZE_CHECKF(header[1] == "uid", "Expect 1st line 2nd word is \"uid\", but found \"%s\"", header[1].c_str());
    RUROZE_CHECKF(header[2] == "user", "Expect 1st line 3rd word is \"user\", but found \"%s\"", header[2].c_str());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& words = rows[i];
        info(0,
             padded(padded(" " + words[0], FIRST_COLUMN_END) + "| " + words[1], SECOND_COLUMN_END) + "| " + words[2]);
        if (i == 0) info(0, std::string(RULE_SIZE, '-'));
    }
}

unsigned char* RUROZE_MGR::read_cert_database(std::string uid, bool print, std::string* family, std::string* user) {
    RUROZE_CHECK(uid.size() == UID_TEXT_SIZE, "id.size() == 16");
    const std::unique_ptr<unsigned char[]> id_bytes(check_cert_id(uid));
    RUROZE_CHECK(id_bytes != nullptr, "id_bytes != NULL");
    bool ok = false;
    const std::string response = send(get_sql_info(), ruroze_sql_request::bind(READ_STATEMENT, {uid}), ok);
    if (!ok) return nullptr;
    if (response == FAILED) {
        info(1, "Fail to read cert");
        return nullptr;
    }
    if (response.empty()) {
        if (print) info(1, "Cert not found");
        return nullptr;
    }
    const std::vector<std::string> lines = response_lines(response);
    RUROZE_CHECK(lines.size() == 2 && lines[0] == "family\tuser\tcert",
                 "lines.size() == 2 && lines.at(0) == \"family\\tuser\\tcert\"");
    const std::vector<std::string> words = tab_words(lines[1]);
    RUROZE_CHECK(words.size() == 3, "words.size() == 3");
    RUROZE_CHECK(PGM_COMMON::compare_strings(words.at(0), {"TESTING", "TOLVEN"}),
                 "PGM_COMMON::compare_strings(words.at(0), {\"TESTING\", \"TOLVEN\"})");
    RUROZE_CHECK(!words.at(1).empty(), "words.at(1).size()");
    RUROZE_CHECK(words.at(2).size() == (4 * _4K_SIZE_), "words.at(2).size() == (4 * _4K_SIZE_)");
    std::unique_ptr<unsigned char[]> cert(
        PGM_COMMON::convert_standard_hex_string_to_byte_array(words.at(2), CERT_SIZE));
    RUROZE_CHECK(cert != nullptr, "cert != NULL");
    if (print) {
        std::string text;
        stl_sprintf(text, "Successfully read cert (family: %s, user: %s)", words[0].c_str(), words[1].c_str());
        info(1, text);
    }

    const RUROZE_CERT_INFO cert_info = analysed(cert.get());
    RUROZE_CHECKF(cert_info.uid == uid, "Certificate corrupted (UID -> %s): Data in cert shows UID of %s", uid.c_str(),
                  cert_info.uid.c_str());
    RUROZE_CHECKF(cert_info.is_signed,
                  "Certificate corrupted (UID -> %s): Impossible unsigned certificate being stored", uid.c_str());
    if (family != nullptr) *family = words[0];
    if (user != nullptr) *user = words[1];
    return cert.release();
}

bool RUROZE_MGR::read_cert_database(std::string uid, std::string cert_file, bool print, std::string* family,
                                    std::string* user) {
    const std::unique_ptr<unsigned char[]> cert(read_cert_database(std::move(uid), print, family, user));
    if (cert == nullptr) return false;
    if (!cert_file.empty()) {
        // A backup that was not written whole counts as not opened: what depends on it does not go on.
        const std::string failure = write_whole_file(cert_file, cert.get(), CERT_SIZE, RUROZE_WRITE_MODE::REPLACE);
        RUROZE_CHECK(failure.empty(), "cert_file.good()");
    }
    return true;
}

void RUROZE_MGR::add_cert_database(unsigned char* data, unsigned size, std::string /*unused*/) {
    RUROZE_CHECK(data != nullptr && size == CERT_SIZE, "data != NULL && size == (2 * _4K_SIZE_)");
    const RUROZE_CERT_INFO cert_info = analysed(data);
    RUROZE_CHECKF(cert_info.is_signed, "Cannot store unsigned certificate with UID of %s", cert_info.uid.c_str());
    const std::string family = family_of(data);

    const std::unique_ptr<unsigned char[]> existing(read_cert_database(cert_info.uid, false, nullptr, nullptr));
    if (existing != nullptr) {
        if (std::memcmp(existing.get(), data, _4K_SIZE_) == 0) {
            info(1,
                 "Duplicated cert. Skip adding the cert into database, but it is OK since first 4K block are "
                 "identical");
        } else {
            error(
                "Duplicated cert. Skip adding the cert into database, you need to delete the exisiting cert first, in "
                "order to add a new one");
        }
        return;
    }

    std::string username;
    if (!allow_to_modify_cert_database(username, cert_info.uid)) return;
    RUROZE_CHECK(!username.empty(), "username.size()");
    const std::string cert_text = PGM_COMMON::convert_byte_array_to_standard_hex_string(data, CERT_SIZE);
    const REMOVED_FILE sql_file(
        generate_sql_file(ruroze_sql_request::bind(ADD_STATEMENT, {family, cert_info.uid, username, cert_text})));
    RUROZE_CHECK(!sql_file.path.empty(), "sql_file.size()");
    bool ok = false;
    const std::string response = send(get_sql_info(), sql_file.path, ok);
    if (!ok) return;
    if (response == FAILED)
        info(1, "Fail to add cert");
    else if (response.empty())
        info(1, "Successfully add cert");
    else
        info(1, "Fail to add cert with respond: " + response);
}

void RUROZE_MGR::add_cert_database(std::string cert_file, std::string unused) {
    RUROZE_CHECK(PGM_COMMON::match_extension(cert_file, {".cert"}) != 0 && FIO_FILE_SYSTEM::exists(cert_file),
                 "PGM_COMMON::match_extension(file, {\".cert\"}) && FIO_FILE_SYSTEM::exists(file.c_str())");
    uint32_t size = 0;
    const std::unique_ptr<uint8_t[]> data(PGM_COMMON::pgm_open_input_bin_file(cert_file, size));
    RUROZE_CHECKF(data != nullptr, "Fail to read %s", cert_file.c_str());
    add_cert_database(data.get(), size, std::move(unused));
}

bool RUROZE_MGR::delete_cert_database(std::string uid, std::string backup_file) {
    std::string family;
    std::string user;
    if (!read_cert_database(uid, std::move(backup_file), false, &family, &user)) {
        info(1, "Cert not found");
        return false;
    }
    RUROZE_CHECK(!user.empty(), "user.size()");
    if (!allow_to_modify_cert_database(user, uid)) return true;
    const std::unique_ptr<unsigned char[]> id_bytes(check_cert_id(uid));
    RUROZE_CHECK(id_bytes != nullptr, "id_bytes != NULL");
    bool ok = false;
    const std::string response = send(get_sql_info(), ruroze_sql_request::bind(DELETE_STATEMENT, {uid}), ok);
    if (!ok) return true;
    if (response == FAILED)
        info(1, "Fail to delete cert");
    else if (response.empty())
        info(1, "Successfully delete cert");
    else
        info(1, "Fail to delete cert respond: " + response);
    return true;
}

// NOLINTEND(performance-unnecessary-value-param)

bool RUROZE_MGR::allow_to_modify_cert_database(std::string& user, std::string uid) {
    for (char& c : uid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::cout << "\nPlease enter your email user name (for example first_name.last_name), without \"@" << MAIL_DOMAIN
              << "\" :" << std::endl;
    const std::string email = read_word();
    RUROZE_CHECK(!email.empty(), "email.size()");
    if (!is_plain_user_name(email)) {
        std::string text;
        stl_sprintf(text, "Email user name \"%s\" may hold only letters, digits, \".\", \"_\" and \"-\"",
                    email.c_str());
        error(text);
        return false;
    }
    const bool deletion = !user.empty();
    if (deletion && email != user) {
        if (email == root_user_name()) {
            std::cout << std::endl;
            warning("This is root user");
        } else {
            std::string text;
            stl_sprintf(text, "Engineering cert with UID %s is belong to %s, you (%s) are not allowed to delete it",
                        uid.c_str(), user.c_str(), email.c_str());
            error(text);
            return false;
        }
    }
    std::cout << "\nPassword will be sent to your Norda email address" << std::endl;

    const uint64_t time = PGM_COMMON::get_nano_time();
    std::string seed;
    stl_sprintf(seed, "Email: %s, ID: %s, Time: %d%d", email.c_str(), uid.c_str(), static_cast<int>(time >> 32),
                static_cast<int>(time & 0xFFFFFFFF));
    std::string password =
        PGM_COMMON_SECURITY::gen_password(seed, static_cast<uint32_t>(time >> 16), PASSWORD_SIZE, true, true, true);
    std::string body;
    stl_sprintf(
        body,
        "You are about to %s engineering cert with UID of %s %s database. Password is \\\"%s\\\", which is valid for "
        "2mins",
        deletion ? "delete" : "add", uid.c_str(), deletion ? "from" : "into", password.c_str());
    // A copy goes to the address of e-mail setting 0, by default the root user's.
    PGM_COMMON::send_auto_email_file({PGM_COMMON_INI_EMAIL_ADDR_ROOT}, "Password to modify Engineering Cert database",
                                     body, false, "", {email});
    wipe(body);

    const uint64_t prompted = PGM_COMMON::get_nano_time();
    std::cout << "\nEnter password (within 2mins) :\n" << std::flush;
    std::string typed = read_word();
    const bool correct =
        typed.size() == password.size() && CRYPTO_memcmp(typed.data(), password.data(), password.size()) == 0;
    wipe(typed);
    wipe(password);
    if (!correct) {
        error("Invalid password");
        return false;
    }
    if (PGM_COMMON::get_nano_time() - prompted > PASSWORD_LIFETIME) {
        error("Password has expired");
        return false;
    }
    user = email;
    return true;
}
