#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/frame/check.h"

// How the auto-creation rewrites a section: its children are taken off in one go, and each is kept,
// replaced by what was made for it, or dropped. Until the new list becomes the section's, every
// element is owned here, so that a failed check in between loses nothing and leaks nothing.
class RUROZE_SECTION_REWRITE {
public:
    using OWNED = std::unique_ptr<PGM_COMMON_XML_ELEMENT>;

    // Puts the customized comment, if any, at the head of the new list.
    RUROZE_SECTION_REWRITE(RUROZE_FAMILY_VAR1& assembler, PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section);
    RUROZE_SECTION_REWRITE(const RUROZE_SECTION_REWRITE&) = delete;
    RUROZE_SECTION_REWRITE& operator=(const RUROZE_SECTION_REWRITE&) = delete;

    // The section's children, in their order; each is taken with take().
    size_t count() const { return m_old.size(); }
    OWNED take(size_t index) { return std::move(m_old[index]); }

    void keep(OWNED child) { m_new.push_back(std::move(child)); }
    void append(RUROZE_ELEMENTS made);
    // Elements handed over by plain pointer, as the option-bit and burn-in operations return them.
    void append(std::vector<PGM_COMMON_XML_ELEMENT*>& made);
    // Lends the new list, as plain pointers, to an operation that reads it and appends to it (the PR
    // CRAM workaround); what it appended is owned here after.
    void extend(const std::function<void(std::vector<PGM_COMMON_XML_ELEMENT*>&)>& operation);

    // The new list becomes the section's children.
    void finish();

private:
    PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION* m_section;
    std::vector<OWNED> m_old;
    std::vector<OWNED> m_new;
};

// Gives a child up, as its class, to an operation that takes it over.
template <class ELEMENT>
ELEMENT* hand_over(RUROZE_SECTION_REWRITE::OWNED& child, const char* check) {
    RUROZE_CHECK(dynamic_cast<ELEMENT*>(child.get()) != nullptr, check);
    return static_cast<ELEMENT*>(child.release());
}

// The data kinds whose sectors the tile list selects: their grouping stamps the tile values first.
inline bool is_tile_data_kind(PGM_COMMON_XML_ENUM kind) {
    return kind == PGM_COMMON_XML_ENUM_SALTO_CSR || kind == PGM_COMMON_XML_ENUM_HIP_KRMM ||
           kind == PGM_COMMON_XML_ENUM_EHIP_KRMM || kind == PGM_COMMON_XML_ENUM_KRMM2 ||
           kind == PGM_COMMON_XML_ENUM_AIBAUX_REFCLK;
}

// The pass that PR and ASIC sections share. SALTO firmware is refused; `take_data` is offered every
// other child and reports whether it took it (kept it, or replaced it through the rewrite); option bits
// and CRAM workarounds are handed on, a filter mark opens a new multicast filter list, any other data
// kind is refused, and the rest is kept.
using RUROZE_PR_DATA_TAKER = std::function<bool(RUROZE_SECTION_REWRITE&, RUROZE_SECTION_REWRITE::OWNED&)>;
void rewrite_pr_section(RUROZE_FAMILY_VAR1& assembler, PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section,
                        const RUROZE_PR_DATA_TAKER& take_data);

// Elements that only a PR section may hold.
void refuse_pr_only_child(const PGM_COMMON_XML_ELEMENT* child);
