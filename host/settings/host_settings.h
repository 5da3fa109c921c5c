#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_export.h"

// The host's settings: one INI-style file, named by the environment variable RUROZE_HOST_SETTINGS and
// read at the first query, and whatever code sets on top of it.
//
//   # or ; begins a comment line
//   [section]
//   key = value            blanks around key and value are dropped
//   any other line         kept as a line of the section, less its outer blanks (the patch log
//                          is such a list)
//
// Sections in use: "host" (the host's own settings, below), "config" (configuration keys), "ini"
// (indexed settings, under the names of the INI tables) and "patch_log" (lines "key: value").
class HOST_EXPORT HOST_SETTINGS {
public:
    static constexpr const char* ENVIRONMENT_VARIABLE = "RUROZE_HOST_SETTINGS";

    static constexpr const char* HOST_SECTION = "host";
    // Keys of the "host" section, with their defaults where the code has one.
    static constexpr const char* THREAD_COUNT = "thread_count";                  // 8
    static constexpr const char* COMMON_PROGRAMMER = "common_programmer";        // "programmer/"
    static constexpr const char* UNSHIPPED_PROGRAMMER = "unshipped_programmer";  // "<common>unshipped/"
    static constexpr const char* PASS_PHRASE = "pass_phrase";                    // see the security service
    static constexpr const char* MAIL_OUTBOX = "mail_outbox";                    // empty: no mail is kept
    static constexpr const char* CERT_DATABASE = "cert_database";                // "<script folder>cert_table.db"
    static constexpr const char* VERSION = "version";                            // "0.1.0"
    static constexpr const char* BUILD = "build";                                // 0

    // Replaces every setting by those of the file; false (and nothing read) when it cannot be read.
    static bool load(const std::string& path);
    // Forgets every setting; the next query reads the file of the environment variable again.
    static void reset();
    static void set(const std::string& section, const std::string& key, const std::string& value);
    static void erase(const std::string& section, const std::string& key);
    static void add_line(const std::string& section, const std::string& line);

    static std::optional<std::string> get(const std::string& section, const std::string& key);
    static std::string get(const std::string& section, const std::string& key, const std::string& fallback);
    static std::vector<std::string> lines(const std::string& section);

    // A switch's text: on for "ON", "TRUE", "YES" and "1", off for "OFF", "FALSE", "NO" and "0", in any
    // letter case; fallback for any other text.
    static bool switch_value(const std::string& text, bool fallback);
};
