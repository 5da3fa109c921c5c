// The integrity check of an RBF file: a structural look at the leading sections that settles the
// family, then the full analysis twice, silently and then reporting, each followed by the check that
// no section is missing, repeated or out of place. The image is hashed once: the reporting pass takes
// its digests from the silent one.

#include <cstdarg>
#include <exception>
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
            const uint8_t format = section[main_descriptor::FORMAT];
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
// of place. Three things tell: the order of the sections, the counts, and what a main section names.
//
// Order: a certificate comes first, and at most one CMF section comes before every main section.
//
// Counts: the assembler writes into each signature descriptor the number of sections that follow its
// own (none after the last, where the word stays 0), and into the CMF pointer block the number of
// sections that follow the CMF. The CMF's word is also its main-image count, which a flash layout
// rewrites (0, then one more per image, at most 4) and whose main-image pointers it sets, where an
// assembly leaves them 0. A CMF count that differs is therefore taken for a main-image count where
// nothing else tells of a loss: the sections' own counts hold, and the sections after the CMF open as
// an assembly opens them (with the IO section, or with a CORE section alone: the FPGA phase of an
// HPS-first design), or, with none after it, the CMF is laid out for flash.
//
// Names: the main sections of a bitstream with a CMF name it (its version and data-structure hash);
// one that starts without a CMF names none, unless it starts with a section of a kind that loads
// after the CMF of another file.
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
        check_names();
    }

private:
    enum KIND { CERTIFICATE, CMF, MAIN };
    struct SECTION {
        SECTION(std::string section_name, uint32_t first_block, KIND section_kind, const RUROZE_BITSTREAM_BLOCK& first)
            : name(std::move(section_name)), block(first_block), kind(section_kind), data(first.data) {
            if (kind == CMF) count = get_dword(data + cmf_pointer_block::ADDRESS_COUNT);
        }
        std::string name;
        uint32_t block;
        KIND kind;
        const unsigned char* data;  // the CMF section, or the main descriptor
        uint32_t count = 0;         // of the sections that follow, as stored
        uint32_t following = 0;     // CMF and main sections after it in the file
    };

    // Kinds of section that a bitstream without a CMF may start with while naming one: a PR region
    // and an ASIC writeback load after the CMF of the device's configuration, a CvP core image after
    // that of its periphery image.
    static bool loads_after_another_cmf(const std::string& name) {
        return name == "PR" || name == "ASIC" || name == "CORE";
    }
    static std::string type_of(const RUROZE_BITSTREAM_BLOCK& main_descriptor) {
        return PGM_COMMON::get_null_termination_string(main_descriptor.data + section_descriptor::TYPE,
                                                       section_descriptor::TYPE_SIZE);
    }
    static bool laid_out_for_flash(const SECTION& cmf) {
        for (uint32_t i = 0; i < cmf_pointer_block::MOST_IMAGES; ++i)
            if (get_qword(cmf.data + cmf_pointer_block::MAIN_IMAGE_POINTERS + cmf_pointer_block::POINTER_SIZE * i) != 0)
                return true;
        return false;
    }

    void check_order() const {
        const SECTION* cmf = nullptr;
        const SECTION* main = nullptr;
        for (const SECTION& section : m_sections) {
            if (section.kind == CERTIFICATE && &section != &m_sections.front()) fail_order(section, m_sections.front());
            if (section.kind == CMF && cmf != nullptr) fail_order(section, *cmf);
            if (section.kind == CMF && main != nullptr) fail_order(section, *main);
            if (section.kind == CMF) cmf = &section;
            if (section.kind == MAIN && main == nullptr) main = &section;
        }
    }

    static void fail_order(const SECTION& late, const SECTION& earlier) {
        RUROZE_FAILF("%s section at block #%d follows the %s section at block #%d", late.name.c_str(), int(late.block),
                     earlier.name.c_str(), int(earlier.block));
    }

    // The first fault in file order; a CMF count that may be a main-image count is one only where
    // something else is wrong.
    void check_counts() const {
        const SECTION* cmf_fault = nullptr;
        for (size_t i = 0; i < m_sections.size(); ++i) {
            const SECTION& section = m_sections[i];
            if (section.kind == CERTIFICATE || section.count == section.following) continue;
            if (section.kind == CMF && cmf_fault == nullptr && may_be_image_count(i)) {
                cmf_fault = &section;
                continue;
            }
            fail_count(cmf_fault != nullptr ? *cmf_fault : section);
        }
    }

    bool may_be_image_count(size_t cmf) const {
        if (m_sections[cmf].count > cmf_pointer_block::MOST_IMAGES) return false;
        if (cmf + 1 == m_sections.size()) return laid_out_for_flash(m_sections[cmf]);
        const std::string& first = m_sections[cmf + 1].name;
        return first == "IO" || (first == "CORE" && cmf + 2 == m_sections.size());
    }

    static void fail_count(const SECTION& section) {
        RUROZE_FAILF("%s section at block #%d counts %d following section(s), but %d follow", section.name.c_str(),
                     int(section.block), int(section.count), int(section.following));
    }

    void check_names() const {
        for (const SECTION& section : m_sections) {
            if (section.kind == CMF) return;
            if (section.kind != MAIN) continue;
            const uint32_t version = get_dword(section.data + section_descriptor::CMF_VERSION);
            const uint32_t structure = get_dword(section.data + section_descriptor::DATA_STRUCTURE_HASH);
            RUROZE_CHECKF((version == 0 && structure == 0) || loads_after_another_cmf(section.name),
                          "%s section at block #%d names CMF version 0x%08X (data structure hash 0x%08X), but the "
                          "bitstream has no CMF section",
                          section.name.c_str(), int(section.block), version, structure);
            return;
        }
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
