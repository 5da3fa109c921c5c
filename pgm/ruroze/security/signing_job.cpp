// The signing job: its pass phrase, the key-fuse data of a chain and the engineering root-key hash.

#include <openssl/crypto.h>

#include <cstdarg>
#include <cstring>
#include <memory>

#include "host/common/pgm_common.h"
#include "host/fio/fio_file_system.h"
#include "host/msg/pgm_common_msg.h"
#include "host/settings/cfg.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/security/signing.h"
#include "pgm/ruroze/security/signing_internal.h"

namespace {

constexpr const char* PASS_PHRASE_PREFIX = "Pass phrase: ";
constexpr size_t SHORT_PASS_PHRASE = 4;

// Used when the host sets no engineering root-key hash.
constexpr unsigned char DEFAULT_ENGINEERING_ROOT_KEY_HASH[ENGINEERING_ROOT_KEY_HASH_SIZE] = {
    0x5A, 0x1C, 0x93, 0x0E, 0x77, 0xB2, 0x41, 0xD8, 0x2F, 0x66, 0xC0, 0x19, 0x8B, 0x34, 0xE5, 0x70,
    0x0D, 0xA9, 0x52, 0x3B, 0xF4, 0x87, 0x16, 0x6E, 0xC3, 0x28, 0x9F, 0x01, 0x74, 0xDB, 0x4A, 0xB5,
    0x60, 0x3E, 0x95, 0x2C, 0x81, 0xFA, 0x07, 0xD6, 0x49, 0xAE, 0x13, 0x6C, 0xE8, 0x35, 0x9A, 0x42};

const char* const FUSE_FILE_HEAD[] = {
    "#################################################",
    "#",
    "# This is ZKY root key",
    "#",
    nullptr,  // the chain's path
    "#",
    "#     Format (data is in hexadecimal character):",
    "#",
    "#        <Word #0> <Word #1> <Word #2> <Word #3> <Word #3> ... <Word #n-2> <Word #n-1>",
    "#",
    "#        Each word is 32bits or 4Bytes with following order",
    "#",
    "#           word = <Byte #3><Byte #2><Byte #1><Byte #0>",
    "#",
    "#           Example word = 12345678",
    "#                   Byte #0 is 0x78",
    "#                   Byte #1 is 0x56",
    "#                   Byte #2 is 0x34",
    "#                   Byte #3 is 0x12",
    "#",
    "#################################################",
    "",
};

std::string fuse_file_text(const std::string& zky, const std::string& fuse) {
    std::string text;
    for (const char* line : FUSE_FILE_HEAD)
        text += (line != nullptr ? std::string(line) : "# ZKY input: " + zky) + "\n";
    return text + "Fuse: " + fuse;
}

}  // namespace

namespace signing_detail {

std::vector<uint32_t> root_digest_words(const std::string& public_key_hash, const char* count_text,
                                        const char* size_text) {
    const std::vector<std::string> words = PGM_COMMON::split_string(public_key_hash, " ");
    RUROZE_CHECK(words.size() == 8 || words.size() == 12, count_text);
    std::vector<uint32_t> values;
    for (const std::string& word : words) {
        RUROZE_CHECK(word.size() == 8, size_text);
        values.push_back(PGM_COMMON::convert_string_to_dword("0x" + word));
    }
    return values;
}

void info(uint32_t level, const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    va_list args;
    va_start(args, format);
    char line[1024];
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    ruroze_print_info_line(level, "%s", line);
}

void warning(const char* text) {
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text);
}

std::vector<unsigned char> digest(const unsigned char* data, uint32_t size, uint32_t width) {
    const std::unique_ptr<unsigned char[]> sha(PGM_COMMON::get_block_sha(data, size, width));
    RUROZE_CHECK(sha != nullptr, "sha != NULL");
    return {sha.get(), sha.get() + width};
}

}  // namespace signing_detail

std::vector<unsigned char> ruroze_engineering_root_key_hash() {
    const std::string configured = cfg_get_value(ENGINEERING_ROOT_KEY_HASH_KEY);
    if (!configured.empty()) {
        const std::unique_ptr<uint8_t[]> bytes(
            PGM_COMMON::convert_standard_hex_string_to_byte_array(configured, ENGINEERING_ROOT_KEY_HASH_SIZE));
        // A zero hash would read as "no root-key hash" and is not taken.
        if (bytes != nullptr && !is_zero_byte_array(bytes.get(), ENGINEERING_ROOT_KEY_HASH_SIZE))
            return {bytes.get(), bytes.get() + ENGINEERING_ROOT_KEY_HASH_SIZE};
    }
    return {std::begin(DEFAULT_ENGINEERING_ROOT_KEY_HASH), std::end(DEFAULT_ENGINEERING_ROOT_KEY_HASH)};
}

RUROZE_BITSTREAM_SIGNING::RUROZE_BITSTREAM_SIGNING(std::string output_file, const std::string& pass_phrase_file,
                                                   uint32_t info_offset)
    : m_output_file(std::move(output_file)), m_info_offset(info_offset) {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    PGM_COMMON::create_folder(m_output_file);
    get_pem_password(pass_phrase_file);
}

RUROZE_BITSTREAM_SIGNING::~RUROZE_BITSTREAM_SIGNING() {
    m_pass_phrase.reset();
}

const char* RUROZE_BITSTREAM_SIGNING::pass_phrase() const {
    return m_pass_phrase.empty() ? nullptr : reinterpret_cast<const char*>(m_pass_phrase.data());
}

void RUROZE_BITSTREAM_SIGNING::get_pem_password(const std::string& file) {
    m_pass_phrase.reset();
    m_unreadable_pass_phrase_file.clear();
    m_pass_phrase_file = file;
    if (file.empty()) return;
    // A folder, or a file that cannot be read, names a pass phrase that cannot be had; an empty file
    // holds none.
    uint32_t size = 0;
    uint8_t* data = FIO_FILE_SYSTEM::exists(file) ? PGM_COMMON::pgm_open_input_bin_file(file, size) : nullptr;
    if (data == nullptr) {
        m_unreadable_pass_phrase_file = file;
        return;
    }
    const RUROZE_SECRET bytes = RUROZE_SECRET::adopt(data, size_t(size) + 1);
    const unsigned char* end = static_cast<const unsigned char*>(std::memchr(bytes.data(), '\n', size));
    const size_t line = end != nullptr ? static_cast<size_t>(end - bytes.data()) : size;
    const size_t prefix = std::strlen(PASS_PHRASE_PREFIX);
    if (line <= prefix || std::memcmp(bytes.data(), PASS_PHRASE_PREFIX, prefix) != 0) return;
    const size_t length = line - prefix;
    if (length < SHORT_PASS_PHRASE)
        signing_detail::warning("PEM pass phrase length is less than 4 characters, which might cause problem");
    m_pass_phrase = RUROZE_SECRET::zeroed(length + 1);
    std::memcpy(m_pass_phrase.data(), bytes.data() + prefix, length);
}

void RUROZE_BITSTREAM_SIGNING::refuse_output_over(
    std::initializer_list<std::pair<const char*, std::string>> inputs) const {
    if (m_output_file.empty()) return;
    ruroze_refuse_output_over(m_output_file, "Output file", m_pass_phrase_file, "pass phrase file");
    for (const auto& [kind, path] : inputs) ruroze_refuse_output_over(m_output_file, "Output file", path, kind);
}

void RUROZE_BITSTREAM_SIGNING::fuse_info(const std::string& zky, unsigned char** fuse, uint32_t* size) {
    refuse_output_over({{"ZKY file", zky}});
    signing_detail::info(0, "%s", "");
    const RUROZE_ZKY_READER reader(zky, true, 1);
    if (!reader.check_partial_zky()) {
        if (fuse != nullptr) {
            *fuse = nullptr;
            RUROZE_CHECK(size != nullptr, "size");
            *size = 0;
        }
        return;
    }
    const std::string hash = reader.get_info()->public_key_hash;
    RUROZE_CHECK(!hash.empty(), "!fuse_info.empty()");
    if (fuse != nullptr) {
        RUROZE_CHECK(size != nullptr, "size != NULL");
        RUROZE_CHECK(*fuse == nullptr, "(* fuse) == NULL");
        *size = 0;
        const std::vector<uint32_t> words = signing_detail::root_digest_words(
            hash, "fuse_strings.size() == 8 || fuse_strings.size() == 12", "fuse_string.size() == 8");
        RUROZE_BUFFER bytes = RUROZE_BUFFER::zeroed(words.size() * 4);
        for (const uint32_t word : words) {
            put_dword(bytes.data() + *size, word);
            *size += 4;
        }
        *fuse = bytes.release();
    } else {
        RUROZE_CHECK(size == nullptr, "size == NULL");
    }
    if (m_output_file.empty()) return;
    const std::string text = fuse_file_text(zky, hash);
    const std::string error = write_whole_file(m_output_file, text.data(), text.size(), RUROZE_WRITE_MODE::REPLACE);
    RUROZE_CHECKF(error.empty(), "Fail to open %s for writing", m_output_file.c_str());
}
