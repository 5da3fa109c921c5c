#pragma once

#include <cstdint>
#include <string>

#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/common.h"

// What the annotated dump's sources share: the owner of a comment array.

// Holds a comment array from RUROZE_COMMON::create_comment_array until it is handed on, so that a
// failed check frees it. Names are written only inside the array and only once.
class RUROZE_COMMENTS {
public:
    explicit RUROZE_COMMENTS(uint32_t size) : m_entries(RUROZE_COMMON::create_comment_array(size)), m_size(size) {}
    // Takes over an array of that size from create_comment_array.
    RUROZE_COMMENTS(std::string* entries, uint32_t size) : m_entries(entries), m_size(size) {}
    ~RUROZE_COMMENTS() { RUROZE_COMMON::free_comment_array(m_entries); }
    RUROZE_COMMENTS(const RUROZE_COMMENTS&) = delete;
    RUROZE_COMMENTS& operator=(const RUROZE_COMMENTS&) = delete;

    uint32_t size() const { return m_size; }
    std::string* get() const { return m_entries; }
    std::string* release() {
        std::string* entries = m_entries;
        m_entries = nullptr;
        return entries;
    }
    bool inside(uint64_t index) const { return index < m_size; }
    const std::string& at(uint64_t index, const char* check_text) const;
    // Names the field that starts at index; it must lie in the array and be unnamed so far.
    void name(uint64_t index, const std::string& text, const char* check_text);
    // The same where a name may be written again.
    void rename(uint64_t index, const std::string& text, const char* check_text);

private:
    std::string* m_entries;
    uint32_t m_size;
};

// The names of a main descriptor's bits, its decoded fields rewritten with their values.
std::string* ruroze_main_descriptor_names(const unsigned char* data, const std::string& family);

// Reads and names the content words of one action inside a block of block_size words; every read and
// name is bounded by the block, and a name is written only once.
class RUROZE_ACTION_CURSOR {
public:
    RUROZE_ACTION_CURSOR(const unsigned char* data, std::string* comments, uint32_t block_size, uint32_t position)
        : m_data(data), m_comments(comments), m_block_size(block_size), m_position(position) {}

    uint32_t position() const { return m_position; }
    // The word at the position, which stays.
    uint32_t peek() const;
    // The word at the position; the position moves on.
    uint32_t take();
    // Names byte `byte` of the word at the position.
    void name(const std::string& text, uint32_t byte = 0, const char* check_text = "(*comments)[byte_index].empty()");
    uint32_t take_named(const std::string& text) {
        name(text);
        return take();
    }
    // Passes words without a name; they must lie in the block.
    void skip(uint64_t words);
    // Fails unless the block holds words more words from the position.
    void require(uint64_t words, const char* check_text = "index <= block_size") const;

private:
    const unsigned char* m_data;
    std::string* m_comments;
    uint32_t m_block_size;
    uint32_t m_position;
};

// What the decoder of one kind of action works with.
struct RUROZE_ACTION_DECODING {
    RUROZE_ACTION_CURSOR& cursor;
    uint32_t size;          // in bytes, header included
    uint32_t content_size;  // in words
    uint32_t digest_dwords;
    RUROZE_CNOC_NAME_CALLBACK cnoc_name_callback;
    void* user;
};

// The decoder of an action kind built outside the encoders: set-up, sector-group, key and upgrade
// actions. False when the name is no such kind.
bool ruroze_decode_layout_action(const std::string& action, RUROZE_ACTION_DECODING& decoding);
