#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

// The pieces of parsing that work on plain texts: condition words and the settings substitution.
namespace pgm_xml {

using WORDS = std::set<std::string>;
using SETTINGS = std::map<std::string, std::string>;

// The words of a list joined by "|", trimmed, the empty ones left out.
WORDS split_words(const std::string& text);

// Whether an element with these condition attributes is kept: its continue words are empty or one is
// among continue_words, and none of its skip words is among skip_words.
bool is_kept(const std::string& if_continue, const std::string& if_skip, const WORDS& continue_words,
             const WORDS& skip_words);

// The KEY=VALUE pairs of a settings text; the first of two equal keys wins. Empty pairs are ignored;
// a pair without "=" is named in error.
std::optional<SETTINGS> parse_settings(const std::string& text, std::string& error);

// text with every "${KEY}" replaced by its value, once; an unknown key is named in error.
std::optional<std::string> substitute(const std::string& text, const SETTINGS& settings, std::string& error);

}  // namespace pgm_xml
