// The integrity check of an RBF file: a structural look at the leading sections that settles the
// family, then the full analysis twice, silently and then reporting, each followed by the check that
// no section is missing, repeated or out of place. The image is hashed once: the reporting pass takes
// its digests from the silent one.

#include <cstdarg>
#include <exception>
#include <memory>
#include <optional>
#include <string>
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
// of place. The order check of the block list refuses a second CMF, a CMF after a main section and a
// certificate after anything. The counts do the rest: the assembler writes into the CMF pointer block
// the number of sections that follow the CMF, and into each signature descriptor the number of sections
// that follow its own (none after the last, where the word stays 0).
class SECTION_COUNTS {
public:
    explicit SECTION_COUNTS(const std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
        for (const RUROZE_BITSTREAM_BLOCK& block : blocks)
            if (opens_counted_section(block)) ++m_sections;
    }

    void check(const std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
        uint64_t offset = 0;
        for (const RUROZE_BITSTREAM_BLOCK& block : blocks) {
            if (opens_counted_section(block)) {
                ++m_seen;
                m_name = block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK ? "CMF" : type_of(block);
                m_block = uint32_t(offset / _4K_SIZE_);
            }
            if (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK)
                check_count(get_dword(block.data + cmf_pointer_block::ADDRESS_COUNT));
            if (block.type == RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK)
                check_count(get_dword(block.data + signature_descriptor::ADDRESS_COUNT));
            offset += block.size;
        }
    }

private:
    static bool opens_counted_section(const RUROZE_BITSTREAM_BLOCK& block) {
        return block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK || block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK;
    }
    static std::string type_of(const RUROZE_BITSTREAM_BLOCK& main_descriptor) {
        return PGM_COMMON::get_null_termination_string(main_descriptor.data + section_descriptor::TYPE,
                                                       section_descriptor::TYPE_SIZE);
    }
    void check_count(uint32_t count) const {
        const uint32_t following = m_sections - m_seen;
        RUROZE_CHECKF(count == following, "%s section at block #%d counts %d following section(s), but %d follow",
                      m_name.c_str(), int(m_block), int(count), int(following));
    }

    uint32_t m_sections = 0;
    uint32_t m_seen = 0;
    std::string m_name;
    uint32_t m_block = 0;
};

void check_section_order(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    RUROZE_BITSTREAM_ANALYZER::check_bitstream_sequence(blocks);
    SECTION_COUNTS(blocks).check(blocks);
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
