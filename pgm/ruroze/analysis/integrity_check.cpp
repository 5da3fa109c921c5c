// The integrity check of an RBF file: a structural look at the leading sections that settles the
// family, then the full analysis twice, silently and then reporting, each followed by the check that
// no section is missing, repeated, out of place or taken from another bitstream. The image is hashed
// once: the reporting pass takes its digests from the silent one.

#include <cstdarg>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/digest_memo.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/analysis/section_identity.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

using block_4k::_4K_SIZE_;

const std::vector<std::string> MAIN_SECTION_NAMES = {"IO", "CORE", "PR", "TEST", "HPIO", "DCIO", "HPS", "ASIC"};
constexpr uint32_t CMF_FULL_BIT = 0x10;
constexpr uint32_t CMF_RIVERSTONE = 0x20;
constexpr uint8_t MAIN_RIVERSTONE = 2;
constexpr int PASSES = 2;

// The family that the leading sections give, or the finding that stops the check.
struct PRE_CHECK {
    std::string family = "tolven";
    std::string error;
};

PRE_CHECK pre_check(const unsigned char* image, uint32_t size) {
    PRE_CHECK result;
    for (uint64_t offset = 0; offset < size;) {
        const unsigned char* section = image + offset;
        const uint32_t block = uint32_t(offset / _4K_SIZE_);
        const uint32_t magic = get_dword(section);
        if (magic == section_magic::CMF) {
            const uint32_t format = get_dword(section + 4);
            if ((format & ~CMF_FULL_BIT) == 0) return result;
            if (format == CMF_RIVERSTONE) return {"riverstone", ""};
            return {"", stl_format("Unrecognized CMF descriptor format 0x%08X", format)};
        }
        if (magic != section_magic::DESCRIPTOR)
            return {"", stl_format("Unrecognized section magic number 0x%08X at block #%d", magic, int(block))};
        const uint32_t section_size = get_dword(section + section_descriptor::SIZE);
        const std::string name =
            PGM_COMMON::get_null_termination_string(section + section_descriptor::TYPE, section_descriptor::TYPE_SIZE);
        if (PGM_COMMON::compare_strings(name, MAIN_SECTION_NAMES, false)) {
            const uint8_t format = section[main_descriptor::SECTION_MODE_FLAGS_DEVICE_TYPE];
            if (format < MAIN_RIVERSTONE) return result;
            if (format == MAIN_RIVERSTONE) return {"riverstone", ""};
            return {"", stl_format("Unrecognized main section %s descriptor format 0x%02X", name.c_str(), format)};
        }
        if (!PGM_COMMON::compare_strings(name, {"CERT"}, false))
            return {"", stl_format("Unrecognized section %s at block #%d", name.c_str(), int(block))};
        if (section_size != certificate::SIZE)
            return {"", stl_format("Invalid CERT section size %d Bytes at block #%d", int(section_size), int(block))};
        offset += section_size;
    }
    return result;
}

// The analysis takes the sections one at a time; what it cannot see is a section lost, repeated or out
// of place, or one taken from another bitstream. The order of the sections, their counts and what each
// says of its origin tell.
//
// Order: a certificate comes first, at most one CMF section comes before every main section, and no
// main section type comes twice.
//
// Counts: the assembler writes into each signature descriptor the number of sections that follow its
// own (none after the last, where the word stays 0), and into the CMF pointer block the number of
// sections that follow the CMF. The CMF's word is also its main-image count, which a flash layout
// rewrites (0, then one more per image, at most 4) after it has set the main-image or RSU pointers,
// which an assembly leaves 0. A CMF count that differs is therefore taken for a main-image count when
// it is 0, or at most 4 with a pointer set; and even then only while the main sections' own counts
// hold, for where one of them fails the CMF's count was the first word to tell of the loss. A count
// raised while no pointer is set is the same bytes as a bitstream that lost a section.
//
// Origin: one assembly writes the same JTAG identity and mask into every main section, and one
// encryption covers every main section of the bitstream with the same key select, update ratio and
// CNOC scrambling (all 0 without one). The CMF's identity comes with its firmware and may be wider or
// narrower than the one a host asked for, but some device must answer to both.
class SECTIONS_AS_WHOLE {
public:
    explicit SECTIONS_AS_WHOLE(const std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
        uint64_t offset = 0;
        for (const RUROZE_BITSTREAM_BLOCK& block : blocks) {
            const auto at = uint32_t(offset / _4K_SIZE_);
            offset += block.size;
            if (block.type == RUROZE_CPU_BISTREAM_CERT_BLOCK) m_sections.push_back({"CERT", at, CERTIFICATE, block});
            if (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK) m_sections.push_back({"CMF", at, CMF, block});
            if (block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK)
                m_sections.push_back({type_of(block), at, MAIN, block});
            if (block.type == RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK && !m_sections.empty())
                m_sections.back().count = get_dword(block.data + signature_descriptor::ADDRESS_COUNT);
        }
        uint32_t after = 0;
        for (auto section = m_sections.rbegin(); section != m_sections.rend(); ++section) {
            section->following = after;
            if (section->kind != CERTIFICATE) ++after;
        }
    }

    void check() const {
        check_order();
        check_counts();
        check_origin();
    }

private:
    enum KIND { CERTIFICATE, CMF, MAIN };
    struct SECTION {
        SECTION(std::string section_name, uint32_t first_block, KIND section_kind, const RUROZE_BITSTREAM_BLOCK& first)
            : name(std::move(section_name)), block(first_block), kind(section_kind), data(first.data) {
            if (kind == CMF) {
                count = get_dword(data + cmf_pointer_block::ADDRESS_COUNT);
                jtag_id = get_dword(data + cmf_descriptor::JTAG_ID);
                jtag_mask = get_dword(data + cmf_descriptor::JTAG_MASK);
            }
            if (kind == MAIN) {
                jtag_id = get_dword(data + main_descriptor::JTAGID_VALUE);
                jtag_mask = get_dword(data + main_descriptor::JTAGID_MASK);
            }
        }
        std::string name;
        uint32_t block;
        KIND kind;
        const unsigned char* data;  // the CMF section, or the main descriptor
        uint32_t count = 0;         // of the sections that follow, as stored
        uint32_t following = 0;     // CMF and main sections after it in the file
        uint32_t jtag_id = 0;       // CMF and main sections
        uint32_t jtag_mask = 0;
    };

    // The words of a main descriptor that one encryption writes alike into every main section.
    struct ENCRYPTION_WORD {
        uint32_t offset;
        const char* name;
    };
    static constexpr ENCRYPTION_WORD ENCRYPTION_WORDS[] = {
        {encryption_descriptor::KEY_SELECT, "key select"},
        {encryption_descriptor::ENCRYPTION_MODE, "key update ratio"},
        {encryption_descriptor::ENCRYPTION_KEY_OFFSET, "CNOC scrambling"},
    };

    static std::string type_of(const RUROZE_BITSTREAM_BLOCK& main_descriptor) {
        return PGM_COMMON::get_null_termination_string(main_descriptor.data + section_descriptor::TYPE,
                                                       section_descriptor::TYPE_SIZE);
    }
    static bool any_pointer_set(const SECTION& cmf, uint32_t first, uint32_t pointers) {
        for (uint32_t i = 0; i < pointers; ++i)
            if (get_qword(cmf.data + first + cmf_pointer_block::POINTER_SIZE * i) != 0) return true;
        return false;
    }
    static bool laid_out_for_flash(const SECTION& cmf) {
        return any_pointer_set(cmf, cmf_pointer_block::MAIN_IMAGE_POINTERS, cmf_pointer_block::MOST_IMAGES) ||
               any_pointer_set(cmf, cmf_pointer_block::RSU_POINTERS, cmf_pointer_block::MOST_RSU_POINTERS);
    }
    static bool may_be_image_count(const SECTION& cmf) {
        return cmf.count == 0 || (cmf.count <= cmf_pointer_block::MOST_IMAGES && laid_out_for_flash(cmf));
    }
    void check_order() const {
        const SECTION* cmf = nullptr;
        const SECTION* main = nullptr;
        // One assembly makes at most one main section of each type, whatever its description asks.
        std::map<std::string, const SECTION*> main_types;
        for (const SECTION& section : m_sections) {
            if (section.kind == CERTIFICATE && &section != &m_sections.front()) fail_order(section, m_sections.front());
            if (section.kind == CMF && cmf != nullptr) fail_order(section, *cmf);
            if (section.kind == CMF && main != nullptr) fail_order(section, *main);
            if (section.kind == MAIN) {
                const auto [first, fresh] = main_types.emplace(section.name, &section);
                if (!fresh) fail_repeat(section, *first->second);
            }
            if (section.kind == CMF) cmf = &section;
            if (section.kind == MAIN && main == nullptr) main = &section;
        }
    }

    static void fail_order(const SECTION& late, const SECTION& earlier) {
        RUROZE_FAILF("%s section at block #%d follows the %s section at block #%d", late.name.c_str(), int(late.block),
                     earlier.name.c_str(), int(earlier.block));
    }

    static void fail_repeat(const SECTION& again, const SECTION& first) {
        RUROZE_FAILF("%s section at block #%d repeats the %s section at block #%d", again.name.c_str(),
                     int(again.block), first.name.c_str(), int(first.block));
    }

    // The first fault in file order; a CMF count that may be a main-image count is one only where
    // something else is wrong.
    void check_counts() const {
        const SECTION* cmf_fault = nullptr;
        for (const SECTION& section : m_sections) {
            if (section.kind == CERTIFICATE || section.count == section.following) continue;
            if (section.kind == CMF && cmf_fault == nullptr && may_be_image_count(section)) {
                cmf_fault = &section;
                continue;
            }
            fail_count(cmf_fault != nullptr ? *cmf_fault : section);
        }
    }

    static void fail_count(const SECTION& section) {
        RUROZE_FAILF("%s section at block #%d counts %d following section(s), but %d follow", section.name.c_str(),
                     int(section.block), int(section.count), int(section.following));
    }

    // The identities by their shared rule; then every main section's encryption words against the first.
    void check_origin() const {
        std::optional<RUROZE_SECTION_IDENTITY> cmf_identity;
        std::vector<RUROZE_SECTION_IDENTITY> mains;
        for (const SECTION& section : m_sections) {
            if (section.kind == CMF && !cmf_identity) cmf_identity = identity_of(section);
            if (section.kind == MAIN) mains.push_back(identity_of(section));
        }
        const std::string fault = ruroze_identity_fault(cmf_identity ? &*cmf_identity : nullptr, mains);
        if (!fault.empty()) RUROZE_FAIL(fault.c_str());
        const SECTION* first = nullptr;
        for (const SECTION& section : m_sections) {
            if (section.kind != MAIN) continue;
            if (first == nullptr) first = &section;
            for (const ENCRYPTION_WORD& word : ENCRYPTION_WORDS) {
                const uint32_t value = get_dword(section.data + word.offset);
                const uint32_t expected = get_dword(first->data + word.offset);
                RUROZE_CHECKF(value == expected,
                              "%s section at block #%d has %s 0x%08X, but the %s section at block #%d has 0x%08X",
                              section.name.c_str(), int(section.block), word.name, value, first->name.c_str(),
                              int(first->block), expected);
            }
        }
    }

    static RUROZE_SECTION_IDENTITY identity_of(const SECTION& section) {
        return {section.name, section.block, section.jtag_id, section.jtag_mask};
    }

    std::vector<SECTION> m_sections;
};

void check_section_order(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    SECTIONS_AS_WHOLE(blocks).check();
    // The blocks inside each section, as the analysis made them.
    RUROZE_BITSTREAM_ANALYZER::check_bitstream_sequence(blocks);
}

// The print level and assertion mode of one pass, put back however the pass ends.
class PASS_SETTINGS {
public:
    explicit PASS_SETTINGS(int pass)
        : m_print_level(RUROZE_SETTING_MGR::set_print_level(pass)), m_assertion(RUROZE_SETTING_MGR::get_assertion()) {}
    void quiet_failures() { RUROZE_SETTING_MGR::set_assertion(false); }
    ~PASS_SETTINGS() {
        RUROZE_SETTING_MGR::set_assertion(m_assertion);
        RUROZE_SETTING_MGR::set_print_level(m_print_level);
    }
    PASS_SETTINGS(const PASS_SETTINGS&) = delete;
    PASS_SETTINGS& operator=(const PASS_SETTINGS&) = delete;

private:
    int m_print_level;
    bool m_assertion;
};

std::string analysis_pass(int pass, const unsigned char* image, uint32_t size, const std::string& family) {
    PASS_SETTINGS settings(pass);
    if (pass == 1)
        PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_INFO, ruroze_info_indent(1), "%s", "Integrity status: OK");
    settings.quiet_failures();
    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    RUROZE_BITSTREAM_INFO info;
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
    try {
        RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(image, size, family, 1, blocks, info, hash, true, true);
        check_section_order(blocks);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Fail to check bitstream integrity";
    }
    return "";
}

}  // namespace

std::string RUROZE_BITSTREAM_ANALYZER::check_bitstream_integrity(const std::string& file, int /*level*/) {
    uint32_t size = 0;
    const std::unique_ptr<uint8_t[]> image(PGM_COMMON::pgm_open_input_bin_file(file, size));
    if (!image || size == 0) return stl_format("Fail to read %s or the file is empty", file.c_str());
    if (size % _4K_SIZE_ != 0) return stl_format("File size is %d Bytes, which is not multiple of 4 KBytes", int(size));
    const PRE_CHECK family = pre_check(image.get(), size);
    if (!family.error.empty()) return family.error;
    // A caller's memo, when one is in force, serves as well.
    std::optional<RUROZE_DIGEST_MEMO> digests;
    if (!RUROZE_DIGEST_MEMO::in_force()) digests.emplace();
    RUROZE_DIGEST_MEMO::serve_image(image.get(), size);
    std::string result;
    for (int pass = 0; pass < PASSES && result.empty(); ++pass)
        result = analysis_pass(pass, image.get(), size, family.family);
    return result;
}
