#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/support.h"

namespace ruroze_test {

// What a stand-alone run prints, a line each: message type, indentation and text, with the test's folder
// and the working folder named rather than spelled, and line breaks inside a text shown as \n.
inline std::string printed_text(const std::vector<ruroze_test::PrintedLine>& lines,
                                const std::vector<std::pair<std::string, std::string>>& names) {
    std::string text;
    for (const auto& line : lines) {
        std::string said = line.text;
        for (const auto& [spelled, name] : names)
            for (size_t at = said.find(spelled); at != std::string::npos; at = said.find(spelled, at + name.size()))
                said.replace(at, spelled.size(), name);
        for (size_t at = said.find('\n'); at != std::string::npos; at = said.find('\n', at + 2))
            said.replace(at, 1, "\\n");
        text += std::to_string(line.type) + " " + std::to_string(line.level) + " " + said + "\n";
    }
    return text;
}

}  // namespace ruroze_test
