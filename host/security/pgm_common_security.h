#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_export.h"

// The host's encoded texts and files, and its one-time passwords.
//
// Encoded form: AES-256-GCM under a key that PBKDF2-HMAC-SHA256 (ITERATIONS rounds) derives from a pass
// phrase and a random salt; the authentication tag makes a damaged text or a wrong pass phrase fail.
//   bytes:  MAGIC (4) | VERSION (1) | salt (16) | IV (12) | cipher text | tag (16)
//   text:   TEXT_PREFIX followed by the bytes in base64
// The magic and version are authenticated as additional data. Texts use the host's pass phrase, the
// setting "pass_phrase" of the "host" section (DEFAULT_PASS_PHRASE when unset); the built-in tables of
// encoded names are encoded under the default. Files take the pass phrase from the caller.
class HOST_EXPORT PGM_COMMON_SECURITY {
public:
    static constexpr const char* MAGIC = "RZEN";
    static constexpr uint8_t VERSION = 2;
    static constexpr const char* TEXT_PREFIX = "ZE2:";
    static constexpr uint32_t ITERATIONS = 10000;
    static constexpr const char* DEFAULT_PASS_PHRASE = "TRAVELHUSK";

    // Why decode_data_from_file failed.
    enum FAIL_REASON : int { FAIL_NONE = 0, FAIL_UNREADABLE = 1, FAIL_NOT_ENCODED = 2, FAIL_DAMAGED = 3 };

    static std::vector<uint8_t> encode_data(const std::vector<uint8_t>& plain, const std::string& pass_phrase);
    // False when the bytes are not in the encoded form, are damaged or need another pass phrase.
    static bool decode_data(const std::vector<uint8_t>& encoded, const std::string& pass_phrase,
                            std::vector<uint8_t>& plain);

    // The encoded text of text under the host's pass phrase.
    static std::string encode_string_data_string(const std::string& text);
    // The text that encoded denotes; empty when it cannot be decoded.
    static std::string decode_string_data_string(const std::string& encoded);
    // The same, also as a new zero-terminated array (freed by the caller with array delete) of size
    // bytes, the terminator not counted; null when it cannot be decoded.
    static uint8_t* decode_string_data(const std::string& encoded, uint32_t& size, std::string& text);

    // Writes text encoded under pass_phrase to path, through a sibling file that is renamed.
    static bool encode_data_to_file(const std::string& text, const std::string& path, const std::string& pass_phrase);
    // Reads an encoded file of format version at least min_version into text. fail_reason tells why
    // it failed.
    static bool decode_data_from_file(std::string& text, const std::string& path, const std::string& pass_phrase,
                                      int& fail_reason, int min_version = VERSION);

    // A one-time password of length characters, drawn from the system's cryptographic generator over
    // the letters and digits that the flags allow (all of them when none is set). Text and time, what
    // the password is for, do not enter it: no two calls are meant to give the same password.
    static std::string gen_password(const std::string& text, uint32_t time, uint32_t length, bool upper_case,
                                    bool lower_case, bool digits);

    // The host's pass phrase.
    static std::string pass_phrase();
};
