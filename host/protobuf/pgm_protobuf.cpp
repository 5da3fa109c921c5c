#include "host/protobuf/pgm_protobuf.h"

#include <cctype>
#include <cstdint>

#include "host/common/pgm_common_string.h"

namespace {

constexpr const char* OPEN = " {";
constexpr const char* FIELD = ": ";
constexpr char CLOSE = '}';
constexpr size_t INDENT = 2;

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

size_t name_length(const std::string& line) {
    size_t n = 0;
    while (n < line.size() && is_name_char(line[n])) ++n;
    return n;
}

std::string trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// Adds one line's field to the innermost open message; false when the line is no field.
bool add_line(std::vector<PGM_PROTOBUF*>& open, const std::string& line) {
    if (line == std::string(1, CLOSE)) {
        if (open.size() < 2) return false;
        open.pop_back();
        return true;
    }
    const size_t n = name_length(line);
    if (n == 0) return false;
    auto node = std::make_unique<PGM_PROTOBUF>();
    node->name = line.substr(0, n);
    const std::string rest = line.substr(n);
    PGM_PROTOBUF* parent = open.back();
    if (rest == OPEN) {
        node->is_message = true;
        open.push_back(node.get());
    } else if (rest.rfind(FIELD, 0) == 0 && rest.size() > 2) {
        node->value = rest.substr(2);
    } else {
        return false;
    }
    parent->children.push_back(std::move(node));
    return true;
}

void write_node(const PGM_PROTOBUF& node, size_t depth, std::string& text) {
    const std::string indent(depth * INDENT, ' ');
    if (!node.is_message) {
        text += indent + node.name + FIELD + node.value + "\n";
        return;
    }
    text += indent + node.name + OPEN + "\n";
    for (const auto& child : node.children) write_node(*child, depth + 1, text);
    text += indent + CLOSE + "\n";
}

std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The lexical kind of a scalar of the text form: so that a request cannot make a number of a word.
enum class SCALAR { NUMBER, BOOLEAN, STRING, NAME, OTHER };

SCALAR scalar_kind(const std::string& value) {
    if (value == "true" || value == "false") return SCALAR::BOOLEAN;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return SCALAR::STRING;
    const size_t digits = value.find_first_not_of("0123456789", value.front() == '-' ? 1 : 0);
    if (digits == std::string::npos && value.size() > (value.front() == '-' ? 1u : 0u)) return SCALAR::NUMBER;
    if (value.find_first_of("0123456789") != 0 && name_length(value) == value.size()) return SCALAR::NAME;
    return SCALAR::OTHER;
}

// The step "name" or "name[index]" of a path.
bool parse_step(const std::string& step, std::string& name, uint32_t& index) {
    index = 0;
    const size_t open = step.find('[');
    name = step.substr(0, open);
    if (name.empty() || name_length(name) != name.size()) return false;
    if (open == std::string::npos) return true;
    if (step.back() != ']' || open + 2 >= step.size()) return false;
    const std::string digits = step.substr(open + 1, step.size() - open - 2);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return false;
    index = uint32_t(std::stoul(digits));
    return true;
}

PGM_PROTOBUF* find_child(PGM_PROTOBUF& node, const std::string& name, uint32_t index) {
    for (const auto& child : node.children)
        if (child->name == name && index-- == 0) return child.get();
    return nullptr;
}

}  // namespace

PGM_PROTOBUF* PGM_COMMON::convert_string_to_pgm_protobuf(const std::string& text) {
    auto root = std::make_unique<PGM_PROTOBUF>();
    root->is_message = true;
    std::vector<PGM_PROTOBUF*> open = {root.get()};
    for (const std::string& raw : split_string(text, "\n")) {
        const std::string line = trimmed(raw);
        if (!line.empty() && !add_line(open, line)) return nullptr;
    }
    return open.size() == 1 ? root.release() : nullptr;
}

bool PGM_COMMON::overwrite_pgm_protobuf(PGM_PROTOBUF* tree, const std::string& request, std::string& reason,
                                        std::string& option, std::string& value) {
    const size_t equal = request.find('=');
    option = trimmed(request.substr(0, equal));
    value = equal == std::string::npos ? std::string() : trimmed(request.substr(equal + 1));
    if (tree == nullptr) {
        reason = "there is no option message";
        return false;
    }
    if (equal == std::string::npos || option.empty() || value.empty()) {
        reason = "the request is not of the form option=value";
        return false;
    }
    PGM_PROTOBUF* node = tree;
    for (const std::string& step : split_string(option, ".", false)) {
        std::string name;
        uint32_t index = 0;
        if (!parse_step(step, name, index)) {
            reason = "\"" + step + "\" is not a field name";
            return false;
        }
        node = node->is_message ? find_child(*node, name, index) : nullptr;
        if (node == nullptr) {
            reason = "the design has no option " + option;
            return false;
        }
    }
    if (node->is_message) {
        reason = option + " is a message, not a value";
        return false;
    }
    std::string written = value;
    if (scalar_kind(node->value) == SCALAR::STRING && scalar_kind(value) != SCALAR::STRING) written = quoted(value);
    const SCALAR kind = scalar_kind(node->value);
    if (scalar_kind(written) != kind || kind == SCALAR::OTHER) {
        reason = "\"" + value + "\" is not a value of the kind of " + option;
        return false;
    }
    node->value = written;
    return true;
}

std::string PGM_COMMON::convert_pgm_protobuf_to_string(const PGM_PROTOBUF* tree, std::string& text,
                                                       const std::string& extra) {
    if (tree == nullptr) return "there is no option tree";
    text.clear();
    for (const auto& child : tree->children) write_node(*child, 0, text);
    text += extra;
    return {};
}
