#include "host/settings/host_settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

#include "host/common/blanks.h"
#include "host/common/pgm_common_string.h"

namespace {

struct SECTION {
    std::map<std::string, std::string> values;
    std::vector<std::string> lines;
};

struct STORE {
    std::mutex lock;
    bool loaded = false;
    std::map<std::string, SECTION> sections;
};

STORE& store() {
    static STORE instance;
    return instance;
}

// An identifier-like key before "=": patch-log lines ("key: a=b") must stay whole.
bool is_key(std::string_view key) {
    if (key.empty()) return false;
    for (const char c : key) {
        if (c == ' ' || c == '\t' || c == ':') return false;
    }
    return true;
}

// A folder opens as a stream that reads nothing, so the path must name a file.
bool parse_file(const std::string& path, std::map<std::string, SECTION>& sections) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream input(path);
    if (!input) return false;
    std::string current;
    std::string raw;
    while (std::getline(input, raw)) {
        const std::string_view line = host_text::trimmed(raw, " \t\r");
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            current = host_text::trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t equal = line.find('=');
        const std::string_view key = equal == std::string_view::npos ? "" : host_text::trimmed(line.substr(0, equal));
        if (is_key(key)) {
            sections[current].values[std::string(key)] = host_text::trimmed(line.substr(equal + 1));
        } else {
            sections[current].lines.emplace_back(line);
        }
    }
    return true;
}

// Reads the file of the environment variable once; the caller holds the lock.
std::map<std::string, SECTION>& sections(STORE& s) {
    if (!s.loaded) {
        s.loaded = true;
        const char* path = std::getenv(HOST_SETTINGS::ENVIRONMENT_VARIABLE);
        // Said on the error stream, since every setting keeping its default would otherwise pass unseen
        // by a user who named a file to change them.
        if (path != nullptr && *path != '\0' && !parse_file(path, s.sections))
            std::fprintf(stderr, "%s names %s, which is no file that can be read; every setting keeps its default\n",
                         HOST_SETTINGS::ENVIRONMENT_VARIABLE, path);
    }
    return s.sections;
}

}  // namespace

bool HOST_SETTINGS::load(const std::string& path) {
    std::map<std::string, SECTION> read;
    if (!parse_file(path, read)) return false;
    STORE& s = store();
    const std::lock_guard guard(s.lock);
    s.sections = std::move(read);
    s.loaded = true;
    return true;
}

void HOST_SETTINGS::reset() {
    STORE& s = store();
    const std::lock_guard guard(s.lock);
    s.sections.clear();
    s.loaded = false;
}

void HOST_SETTINGS::set(const std::string& section, const std::string& key, const std::string& value) {
    STORE& s = store();
    const std::lock_guard guard(s.lock);
    sections(s)[section].values[key] = value;
}

void HOST_SETTINGS::erase(const std::string& section, const std::string& key) {
    STORE& s = store();
    const std::lock_guard guard(s.lock);
    sections(s)[section].values.erase(key);
}

void HOST_SETTINGS::add_line(const std::string& section, const std::string& line) {
    STORE& s = store();
    const std::lock_guard guard(s.lock);
    sections(s)[section].lines.push_back(line);
}

std::optional<std::string> HOST_SETTINGS::get(const std::string& section, const std::string& key) {
    STORE& s = store();
    const std::lock_guard guard(s.lock);
    const auto& all = sections(s);
    const auto found = all.find(section);
    if (found == all.end()) return std::nullopt;
    const auto value = found->second.values.find(key);
    if (value == found->second.values.end()) return std::nullopt;
    return value->second;
}

std::string HOST_SETTINGS::get(const std::string& section, const std::string& key, const std::string& fallback) {
    return get(section, key).value_or(fallback);
}

std::vector<std::string> HOST_SETTINGS::lines(const std::string& section) {
    STORE& s = store();
    const std::lock_guard guard(s.lock);
    const auto& all = sections(s);
    const auto found = all.find(section);
    return found == all.end() ? std::vector<std::string>{} : found->second.lines;
}

bool HOST_SETTINGS::switch_value(const std::string& text, bool fallback) {
    if (PGM_COMMON::compare_strings(text, {"ON", "TRUE", "YES", "1"}, true)) return true;
    if (PGM_COMMON::compare_strings(text, {"OFF", "FALSE", "NO", "0"}, true)) return false;
    return fallback;
}
