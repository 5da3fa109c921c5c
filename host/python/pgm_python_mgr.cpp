#include "host/python/pgm_python_mgr.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "host/common/pgm_common_file.h"
#include "host/groups/pgm_common_groups.h"
#include "host/settings/host_settings.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/h/ruroze_sql_request.h"
#include "pgm/h/ruroze_zek_format.h"

namespace {

// The script folder, then the six connection texts, then the statement.
constexpr size_t REQUEST_SIZE = 8;
constexpr size_t STATEMENT = REQUEST_SIZE - 1;
constexpr const char* DEFAULT_DATABASE = "cert_table.db";
constexpr const char* STATEMENT_FAILED = "-1";
constexpr const char* CREATE_TABLE =
    "CREATE TABLE IF NOT EXISTS CERT_TABLE (family TEXT NOT NULL, uid TEXT NOT NULL PRIMARY KEY, "
    "user TEXT NOT NULL, cert TEXT NOT NULL);";

struct DATABASE_CLOSE {
    void operator()(sqlite3* database) const { sqlite3_close(database); }
};
struct STATEMENT_FINALIZE {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DATABASE = std::unique_ptr<sqlite3, DATABASE_CLOSE>;
using PREPARED = std::unique_ptr<sqlite3_stmt, STATEMENT_FINALIZE>;

std::string database_path(const std::string& script_folder) {
    const auto setting = HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::CERT_DATABASE);
    if (setting && !setting->empty()) return *setting;
    return script_folder + (script_folder.empty() || script_folder.back() == '/' ? "" : "/") + DEFAULT_DATABASE;
}

// The statement text: the request's last text, or the content of the ".sql" file it names.
std::optional<std::string> statement_text(const std::string& text) {
    const bool names_file =
        text.find('\n') == std::string::npos && text.size() > 4 && text.compare(text.size() - 4, 4, ".sql") == 0;
    if (!names_file) return text;
    std::error_code error;
    if (!std::filesystem::is_regular_file(text, error)) return std::nullopt;
    std::ifstream file(text, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return content;
}

DATABASE open_database(const std::string& path) {
    if (PGM_COMMON::create_folder(path).empty()) return nullptr;
    // Made here so that it is the owner's alone; SQLite gives its journal the same mode.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) return nullptr;
    ::close(descriptor);
    sqlite3* handle = nullptr;
    const int status = sqlite3_open_v2(path.c_str(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr);
    DATABASE database(handle);
    if (status != SQLITE_OK || sqlite3_exec(database.get(), CREATE_TABLE, nullptr, nullptr, nullptr) != SQLITE_OK)
        return nullptr;
    return database;
}

std::string column_text(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// The response of one statement on the open database.
std::string run(sqlite3* database, const ruroze_sql_request::BOUND& bound) {
    sqlite3_stmt* handle = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(database, bound.statement.c_str(), -1, &handle, &tail) != SQLITE_OK || handle == nullptr)
        return STATEMENT_FAILED;
    const PREPARED statement(handle);
    // One statement a request: whatever follows it may only be blank.
    for (; tail != nullptr && *tail != '\0'; ++tail)
        if (std::strchr(" \t\r\n;", *tail) == nullptr) return STATEMENT_FAILED;
    if (sqlite3_bind_parameter_count(handle) != static_cast<int>(bound.values.size())) return STATEMENT_FAILED;
    for (size_t i = 0; i < bound.values.size(); ++i) {
        const std::string& value = bound.values[i];
        if (sqlite3_bind_text(handle, static_cast<int>(i + 1), value.data(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            return STATEMENT_FAILED;
    }
    const int columns = sqlite3_column_count(handle);
    std::string header;
    for (int c = 0; c < columns; ++c) header += (c > 0 ? "\t" : "") + std::string(sqlite3_column_name(handle, c));
    std::string rows;
    for (;;) {
        const int status = sqlite3_step(handle);
        if (status == SQLITE_DONE) break;
        if (status != SQLITE_ROW) return STATEMENT_FAILED;
        rows += "\n";
        for (int c = 0; c < columns; ++c) rows += (c > 0 ? "\t" : "") + column_text(handle, c);
    }
    return rows.empty() ? std::string() : header + rows;
}

// ---- ZEK root keys ----

using namespace zek_format;

struct WIPED {
    std::array<unsigned char, KEY_SIZE> bytes{};
    WIPED() = default;
    WIPED(const WIPED&) = delete;
    WIPED& operator=(const WIPED&) = delete;
    ~WIPED() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    unsigned char* data() { return bytes.data(); }
};

uint32_t word_at(const std::vector<unsigned char>& image, uint32_t offset) {
    return uint32_t(image[offset]) | uint32_t(image[offset + 1]) << 8 | uint32_t(image[offset + 2]) << 16 |
           uint32_t(image[offset + 3]) << 24;
}

// The byte order that the file's AES keys are used in; the formats are those of the host's key
// swizzle setting.
bool swizzle(unsigned char* key) {
    const int format = PGM_COMMON_INI::get_integer(PGM_COMMON_INI_INTEGER_KEY_SWIZZLE_FORMAT, DEFAULT_SWIZZLE) & 0xFF;
    switch (format) {
        case 1:
            std::reverse(key, key + KEY_SIZE / 2);
            std::reverse(key + KEY_SIZE / 2, key + KEY_SIZE);
            return true;
        case 2: std::reverse(key, key + KEY_SIZE); return true;
        case 3:
            for (uint32_t i = 0; i < KEY_SIZE / 2; ++i) std::swap(key[i], key[KEY_SIZE / 2 + i]);
            return true;
        case 4: {
            const std::string text = PGM_COMMON_INI::get_string(PGM_COMMON_INI_STRING_KEY_PATTERN);
            if (text.empty()) return true;
            for (const auto& pair : PGM_COMMON::get_dword_groups(text, 2)) {
                if (pair.size() != 2 || pair[0] >= KEY_SIZE || pair[1] >= KEY_SIZE) return false;
                std::swap(key[pair[0]], key[pair[1]]);
            }
            return true;
        }
        default: return true;
    }
}

// The 32-byte field at offset in the clear: AES-256 counter mode from the reversed root IV.
bool unwrap(const std::vector<unsigned char>& image, uint32_t offset, const unsigned char* key, unsigned char* out) {
    unsigned char counter[16];
    std::reverse_copy(image.begin() + ROOT_IV, image.begin() + ROOT_IV + 16, counter);
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  &EVP_CIPHER_CTX_free);
    int written = 0;
    return context != nullptr && EVP_DecryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, key, counter) == 1 &&
           EVP_DecryptUpdate(context.get(), out, &written, image.data() + offset, int(KEY_SIZE)) == 1 &&
           written == int(KEY_SIZE);
}

bool challenge_matches(const std::vector<unsigned char>& image, const unsigned char* key, unsigned char* root_key,
                       unsigned char* kdk) {
    WIPED challenge;
    if (!unwrap(image, CHALLENGE, key, challenge.data())) return false;
    std::array<unsigned char, CHALLENGE_INPUT_SIZE> input{};
    std::copy(image.begin() + SALT, image.begin() + SALT + SALT_SIZE, input.begin());
    std::copy(image.begin() + ROOT_IV, image.begin() + ROOT_IV + 16, input.begin() + 16);
    std::copy(root_key, root_key + KEY_SIZE, input.begin() + 32);
    std::copy(kdk, kdk + KEY_SIZE, input.begin() + 64);
    WIPED digest;
    unsigned int digest_size = 0;
    const bool made = EVP_Digest(input.data(), input.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) == 1;
    OPENSSL_cleanse(input.data(), input.size());
    return made && digest_size == CHALLENGE_SIZE && CRYPTO_memcmp(digest.data(), challenge.data(), CHALLENGE_SIZE) == 0;
}

// The bytes of a ZEK file, read straight into the image; empty for anything that is no regular file of
// a size that a ZEK file has (a FIFO or a device is not even opened) or cannot be read whole.
std::vector<unsigned char> read_zek_image(const std::string& path) {
    uint64_t size = 0;
    const int descriptor = PGM_COMMON::open_regular_file(path, size);
    if (descriptor < 0) return {};
    std::vector<unsigned char> image;
    if (size == SIZE_WITHOUT_CHALLENGE || size == SIZE_WITH_CHALLENGE) {
        image.resize(static_cast<size_t>(size));
        if (!PGM_COMMON::read_file_start(descriptor, image.data(), size)) {
            OPENSSL_cleanse(image.data(), image.size());
            image.clear();
        }
    }
    ::close(descriptor);
    return image;
}

}  // namespace

std::string PGM_PYTHON_MGR::execute_mysql(const std::vector<std::string>& request, bool& ok) {
    ok = false;
    // This host needs no server: the connection texts only have to be there.
    if (request.size() != REQUEST_SIZE ||
        std::any_of(request.begin() + 1, request.begin() + STATEMENT, [](const auto& text) { return text.empty(); }))
        return {};
    const std::optional<std::string> text = statement_text(request[STATEMENT]);
    if (!text) return {};
    const DATABASE database = open_database(database_path(request.front()));
    if (database == nullptr) return {};
    ok = true;
    const auto bound = ruroze_sql_request::unbind(*text);
    return bound ? run(database.get(), *bound) : STATEMENT_FAILED;
}

unsigned char* PGM_PYTHON_MGR::get_zek_root_key(const std::string& zek_file, unsigned int& size,
                                                const std::string& password) {
    size = 0;
    std::vector<unsigned char> image = read_zek_image(zek_file);
    const auto wipe_image = [&image] { OPENSSL_cleanse(image.data(), image.size()); };
    if (image.empty()) return nullptr;
    if (word_at(image, MAGIC) != MAGIC_VALUE || word_at(image, KEY_TYPE) != KEY_TYPE_VALUE ||
        word_at(image, FILE_LENGTH) != image.size() || password.size() < MIN_PASSWORD_SIZE)
        return wipe_image(), nullptr;
    const int iterations =
        PGM_COMMON_INI::get_integer(PGM_COMMON_INI_INTEGER_PBKDF2_ITERATION_COUNT, int(DEFAULT_ITERATIONS));
    WIPED key;
    WIPED root_key;
    WIPED kdk;
    const bool unwrapped =
        iterations > 0 &&
        PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), image.data() + SALT, int(SALT_SIZE), iterations,
                          EVP_sha256(), int(KEY_SIZE), key.data()) == 1 &&
        swizzle(key.data()) && unwrap(image, ROOT_KEY, key.data(), root_key.data()) &&
        unwrap(image, KDK, key.data(), kdk.data()) &&
        (image.size() == SIZE_WITHOUT_CHALLENGE || challenge_matches(image, key.data(), root_key.data(), kdk.data()));
    wipe_image();
    if (!unwrapped) return nullptr;
    auto* result = new unsigned char[KEY_SIZE];
    std::copy(root_key.bytes.begin(), root_key.bytes.end(), result);
    size = KEY_SIZE;
    return result;
}
