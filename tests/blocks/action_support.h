#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/frame/bytes.h"

namespace ruroze_test {

// An element made in code, with its attributes given as texts, as the parser gives them.
template <class ELEMENT>
std::unique_ptr<ELEMENT> element(PGM_COMMON_XML_ENUM kind,
                                 const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
    auto made = std::make_unique<ELEMENT>(kind);
    made->init_check();
    for (const auto& [name, text] : attributes) made->write_attribute_string(name, text);
    return made;
}

// Adds a child whose text content is value; the parent owns it.
template <class CHILD>
CHILD* add_child(PGM_COMMON_XML_ELEMENT& parent, PGM_COMMON_XML_ENUM kind,
                 const std::vector<std::pair<std::string, std::string>>& attributes = {},
                 const std::string& value = "") {
    auto child = element<CHILD>(kind, attributes);
    if (!value.empty()) child->write_string(value);
    CHILD* kept = child.get();
    parent.add_child(child.release());
    return kept;
}

// The words of a record, little-endian.
inline std::vector<uint32_t> words_of(const RUROZE_BITSTREAM_BLOCK& block) {
    std::vector<uint32_t> words;
    for (uint32_t at = 0; at + 4 <= block.size; at += 4) words.push_back(get_dword(block.data + at));
    return words;
}

// Frees the records of a test's block vector.
struct BLOCKS {
    std::vector<RUROZE_BITSTREAM_BLOCK> list;
    BLOCKS() = default;
    BLOCKS(const BLOCKS&) = delete;
    BLOCKS& operator=(const BLOCKS&) = delete;
    ~BLOCKS() {
        for (auto& block : list) ruroze_free_block_data(block);
    }
};

}  // namespace ruroze_test
