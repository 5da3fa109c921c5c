/*
 * Decides from plain strings whether an element stays in a description and fills "${KEY}" places
 * with settings. Both work on lists joined by "|", which become a set of words or a map of pairs.
 * Failures are returned as nullopt with a reason in error, and nothing is printed here.
 */
#include "host/xml/pgm_common_xml_conditions.h"

#include <algorithm>

#include "host/common/pgm_common_string.h"

namespace pgm_xml {

namespace {

constexpr const char* WORD_SEPARATOR = "|";
constexpr const char* OPEN = "${";
constexpr char CLOSE = '}';

// False when either side is empty, so an element without skip words is not excluded by them.
bool any_in(const WORDS& words, const WORDS& set) {
    return std::any_of(words.begin(), words.end(), [&set](const std::string& word) { return set.count(word) != 0; });
}

}  // namespace

WORDS split_words(const std::string& text) {
    const std::vector<std::string> pieces = PGM_COMMON::split_string(text, WORD_SEPARATOR, true, true);
    return WORDS(pieces.begin(), pieces.end());
}

bool is_kept(const std::string& if_continue, const std::string& if_skip, const WORDS& continue_words,
             const WORDS& skip_words) {
    const WORDS continues = split_words(if_continue);
    // With "A|B" as continue words, the element needs A or B in continue_words; a matching skip
    // word still excludes it.
    return (continues.empty() || any_in(continues, continue_words)) && !any_in(split_words(if_skip), skip_words);
}

std::optional<SETTINGS> parse_settings(const std::string& text, std::string& error) {
    SETTINGS settings;
    for (const std::string& pair : PGM_COMMON::split_string(text, WORD_SEPARATOR, true, false)) {
        const size_t equal = pair.find('=');
        if (equal == std::string::npos) {
            error = "the setting \"" + pair + "\" has no \"=\"";
            return std::nullopt;
        }
        // Only the first "=" separates, so "A=B=C" gives key "A" and value "B=C". emplace leaves
        // an existing key as it is.
        settings.emplace(pair.substr(0, equal), pair.substr(equal + 1));
    }
    return settings;
}

std::optional<std::string> substitute(const std::string& text, const SETTINGS& settings, std::string& error) {
    std::string result;
    size_t at = 0;
    for (size_t open = text.find(OPEN); open != std::string::npos; open = text.find(OPEN, at)) {
        const size_t close = text.find(CLOSE, open);
        // An opening without a closing brace is not an error; the rest is copied as it stands.
        if (close == std::string::npos) break;
        const std::string key = text.substr(open + 2, close - open - 2);
        const auto found = settings.find(key);
        if (found == settings.end()) {
            error = "the setting \"" + key + "\" is unknown";
            return std::nullopt;
        }
        // For "a${K}b" with K=1, open is 1 and close is 4: "a" and "1" are appended, at becomes 5
        // and the tail adds "b". The search goes on in text, not in result, so a "${" inside a
        // value is not expanded.
        result.append(text, at, open - at).append(found->second);
        at = close + 1;
    }
    return result.append(text, at, std::string::npos);
}

}  // namespace pgm_xml
