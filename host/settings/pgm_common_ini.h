#pragma once

#include <cstdint>
#include <string>

#include "host/host_export.h"

// Indexed settings of the host. Each index names a setting of the "ini" section through the tables
// below; a name in the host's encoded form (PGM_COMMON_SECURITY) is decoded before it is looked up, so
// that the names of hidden settings never appear in the binary. A row without a name is no setting.

enum PGM_COMMON_INI_BOOLEAN_ENUM : uint32_t {
    PGM_COMMON_INI_BOOLEAN_ENCRYPTION_COMMENT = 9,
};
enum PGM_COMMON_INI_INTEGER_ENUM : uint32_t {
    PGM_COMMON_INI_INTEGER_KEY_SWIZZLE_FORMAT = 0,
    PGM_COMMON_INI_INTEGER_UPDATE_SWIZZLE_FORMAT = 1,
    PGM_COMMON_INI_INTEGER_PBKDF2_ITERATION_COUNT = 2,
};
enum PGM_COMMON_INI_STRING_ENUM : uint32_t {
    PGM_COMMON_INI_STRING_BASE_KEY_FILE = 1,
    PGM_COMMON_INI_STRING_KEY_PATTERN = 2,
};
// Hidden settings, read through the get_encrypted_ operations.
enum PGM_COMMON_INI_DUMMY_STRING_ENUM : uint32_t {
    PGM_COMMON_INI_DUMMY_STRING_0 = 0,
    PGM_COMMON_INI_DUMMY_STRING_JTAG_ID = 1,
    PGM_COMMON_INI_DUMMY_STRING_JTAG_MASK = 2,
    PGM_COMMON_INI_DUMMY_STRING_3 = 3,
    PGM_COMMON_INI_DUMMY_STRING_4 = 4,
    PGM_COMMON_INI_DUMMY_STRING_CMF_FIRMWARE_SOURCE = 5,
    PGM_COMMON_INI_DUMMY_STRING_6 = 6,
};
enum PGM_COMMON_INI_DUMMY_INTEGER_ENUM : uint32_t {
    PGM_COMMON_INI_DUMMY_INTEGER_DEBUG_FEATURE = 1,
};
enum PGM_COMMON_INI_DUMMY_BOOLEAN_ENUM : uint32_t {
    PGM_COMMON_INI_DUMMY_BOOLEAN_1 = 1,
    PGM_COMMON_INI_DUMMY_BOOLEAN_NON_AS_DEVICE = 2,  // the device boots from no active-serial flash
};
enum PGM_COMMON_INI_DUMMY_TIMING_BOOLEAN_ENUM : uint32_t {
    PGM_COMMON_INI_DUMMY_TIMING_BOOLEAN_BYPASS_FIRMWARE_CHECK = 3,
};
// E-mail address settings: the setting "ruroze_email_address_<index>" of the "ini" section holds an
// address in encoded form; unset, the row of PGM_COMMON_INI_EMAIL_ADDR_ENUM_LIST (encoded) serves.
enum PGM_COMMON_INI_EMAIL_ADDR_ENUM : uint32_t {
    PGM_COMMON_INI_EMAIL_ADDR_ROOT = 0,
};

// Setting names, one row an index. The encoded ones were made under the default pass phrase.
inline constexpr const char* PGM_COMMON_INI_BOOLEAN_ENUM_LIST[] = {
    "", "",
    "", "",
    "", "",
    "", "",
    "", "ZE2:UlpFTgLUahQhpD1YF0ZjBYXof8/VvsGZbHiw81d62PrPo5tLwoZtuFVZTKpkHwzmWJ5sjcj7xJztz2N1VFy8yhnG8e5ZWNTbt3M=",
};
inline constexpr const char* PGM_COMMON_INI_INTEGER_ENUM_LIST[] = {
    "ruroze_key_swizzle_format",
    "ruroze_update_swizzle_format",
    "ruroze_pbkdf2_iteration_count",
};
inline constexpr const char* PGM_COMMON_INI_STRING_ENUM_LIST[] = {
    "",
    "ZE2:UlpFTgLXe6n3ZlQ+JTTpi7DlC5gUt1t4mEdhZA4LY8POljsfVvr0FqLhGkdPZmEhl4SHoxDXgHZ11hJC+lDGbDx90r62",
    "ruroze_key_pattern",
};
inline constexpr const char* PGM_COMMON_INI_DUMMY_STRING_ENUM_LIST[] = {
    "ZE2:UlpFTgLCHIe2RdAai+tAXdqz2ola7dyNY3rFbLYmJoH8IZlwBZlxzVgFfppYyF0vVtIe6IStnnUP4WnBa3eggPe/8KFOQGk=",
    "ZE2:UlpFTgJyyeluFPNZsAoFzwHz8HTEt802sCEw9qbHuWCOvRzUTdOs4bYVZa8gZH8yppb6AJYr2tmYEIg+PiSU",
    "ZE2:UlpFTgKfUvKv7Q1tgcVeUFWZ2XsJFuNMKlNjDTRfEnmIqRP3s2vUW8CZZ3ijXB082ayAgF1GcEMe8D28nBE1JN4=",
    "ZE2:UlpFTgIWz5VM3iP9lhO2wPG7Cupv95/LeuXvpKqgZP5AY9yc92oOv+DhSSN8RBxZM8eJ9IftHxpI1th++plkRt/jokNWfjk=",
    "ZE2:UlpFTgLlqkh9xB4uAdzpx2dq4jYjCkIpeDna+nAHGpr7RdkzwhQWyE2pNjHNwTrvyOfgZYR3S2flI33R5Wt6/BlnsYM2ckM=",
    "ZE2:UlpFTgI66Qfl4LYtakHCEFiRn1svE65+ZeyXLWcsIZahtgpWWDx48EAcTEkNlGAirO42z3yXA8DO/cI7cEhuDTxLCVajrj0SK3r2",
    "ZE2:UlpFTgLI80Y42XEx3S8vHt6j9ItWXNSqJQ4/bnLGfJPxQnYHu4t78N9q5ov/umjyTn7ERlI35S6F4pwMLMFGwO9RhLqdTYk=",
};
inline constexpr const char* PGM_COMMON_INI_DUMMY_INTEGER_ENUM_LIST[] = {
    "",
    "ZE2:UlpFTgLkNV1atszTatd7G3hTHcoJdLSUqMs6OYZJATLOrjc5vg8o5qJQOK3GG21IEVPoASWwLJZwqHHaLNLq+OxHuZRC",
};
inline constexpr const char* PGM_COMMON_INI_DUMMY_BOOLEAN_ENUM_LIST[] = {
    "",
    "ZE2:UlpFTgKmQzwJWDYoRbO9qiuHAd9bAFJZE9ATygLrlvPOVHexd5MyYKLJBj0XLjOg1myIbJonpuNZoPN6nuTKN5RYggUuKI0X",
    "ZE2:UlpFTgJezXJ9+yNF0NxBMDvRc/VPsuY+EwcVbD4cwffQTepbAAy1Av6Z2MzHGuN5SPgMihq0gSSrQ8ROBmCoEB7adVTq",
};
inline constexpr const char* PGM_COMMON_INI_DUMMY_TIMING_BOOLEAN_ENUM_LIST[] = {
    "",
    "",
    "",
    "ZE2:UlpFTgJoSO449W07iI3lwEDKZDbt35Wng6cJDTfkzfk19KiQwwROSpHkHssEK4fyJ1qdUKdgtoF+mAA6IKT/gILUnxc7gIihnrOpKMM=",
};
// Built-in default addresses, encoded.
inline constexpr const char* PGM_COMMON_INI_EMAIL_ADDR_ENUM_LIST[] = {
    "ZE2:UlpFTgIxhhoekB/bIcuCJjNpsW4WkvQyr8tu7Pj2+p1NAK5ffZjIG4CdPeL6RonTBL1btjFAWNDaXgLoSlEFS37oUWewaLo=",
};

// Reading an index that no row names is an internal error of the host. With decode_value the
// setting's value is itself in encoded form; a value that does not decode counts as unset.
class HOST_EXPORT PGM_COMMON_INI {
public:
    static bool get_boolean(uint32_t index, bool fallback = false);
    static int get_integer(uint32_t index, int fallback = 0);
    static std::string get_string(uint32_t index, const std::string& fallback = "");

    static bool get_encrypted_boolean(uint32_t index, bool fallback = false, bool decode_value = false);
    static int get_encrypted_integer(uint32_t index, int fallback = 0, bool decode_value = false);
    static std::string get_encrypted_string(uint32_t index, bool decode_value = false);
    // A switch that may lapse: its value is "ON" or "OFF" (any switch text), optionally followed by
    // ",<time>" in seconds since 1970; once the time has passed, check_time makes it read as fallback
    // and warn_when_lapsed also prints a warning. The value text is copied into value (at most
    // *length - 1 bytes and a zero) and its length stored in *length when both are given.
    static bool get_encrypted_timing_boolean(uint32_t index, bool fallback = false, bool check_time = true,
                                             bool warn_when_lapsed = true, char* value = nullptr,
                                             uint32_t* length = nullptr);

    // The address of an e-mail address setting; empty when it does not decode.
    static std::string get_email_address(PGM_COMMON_INI_EMAIL_ADDR_ENUM index);
};
