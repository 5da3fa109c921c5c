#pragma once

#include <cstdint>
#include <vector>

#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/settings.h"

// The sections of one generation: one block list and one tracker a section, both registered with the
// memory tracker. Whatever the lists still hold when the owner ends (after a failed check, for
// example) is freed with it; a section handed on or freed early leaves null entries behind.
class RUROZE_SECTION_LISTS {
public:
    RUROZE_SECTION_LISTS() = default;
    // A failed release is reported, unless a failure is already unwinding.
    ~RUROZE_SECTION_LISTS() noexcept(false);
    RUROZE_SECTION_LISTS(const RUROZE_SECTION_LISTS&) = delete;
    RUROZE_SECTION_LISTS& operator=(const RUROZE_SECTION_LISTS&) = delete;

    std::vector<RUROZE_BLOCK_LIST*> bitstreams;
    std::vector<RUROZE_TRACKER*> trackers;
};

// A new, empty section, registered.
RUROZE_BLOCK_LIST* ruroze_new_section_blocks();
RUROZE_TRACKER* ruroze_new_section_tracker();
// Frees a section for good: its blocks' bytes from the last block to the first, then the block list and
// the tracker; both pointers end null. Null pointers are passed over.
void ruroze_free_section(RUROZE_BLOCK_LIST*& blocks, RUROZE_TRACKER*& tracker);

// Raises the indentation of the messages by one for as long as it lives.
class RUROZE_MESSAGE_INDENT {
public:
    RUROZE_MESSAGE_INDENT() { RUROZE_SETTING_MGR::modify_info_offset(1); }
    ~RUROZE_MESSAGE_INDENT() { RUROZE_SETTING_MGR::modify_info_offset(-1); }
    RUROZE_MESSAGE_INDENT(const RUROZE_MESSAGE_INDENT&) = delete;
    RUROZE_MESSAGE_INDENT& operator=(const RUROZE_MESSAGE_INDENT&) = delete;
};
