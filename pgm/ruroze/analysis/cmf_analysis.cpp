// The CMF section: its facts, its digest kind and its descriptor block (format, byte sums, CRC and
// digest), then its signature descriptor. What follows the two descriptor blocks is carried, not checked.

#include <array>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

namespace {

using block_4k::_4K_SIZE_;

// Descriptor format codes, in the order of SUPPORT_DESCRIPTOR_FORMAT_NAMES.
constexpr std::array<uint32_t, 3> CMF_DESCRIPTOR_FORMATS = {0x00, 0x10, 0x20};
using cmf_descriptor::FULL_FORMAT_BIT;
using cmf_descriptor::LITE_FORMAT;
using cmf_descriptor::RIVERSTONE_FORMAT;
constexpr uint32_t CMF_SHA384 = 1;
constexpr unsigned int LITE_DIGEST_TAG = 468;
constexpr unsigned int FULL_DIGEST_TAG = 473;
constexpr unsigned char SHA384_KIND = 1;
constexpr unsigned char SHA512_KIND = 2;

}  // namespace

void RUROZE_BITSTREAM_ANALYZER::analyze_cmf_bitstream(const unsigned char* data, unsigned int size) {
    m_file_type |= 1;
    RUROZE_CHECK(size > 2 * _4K_SIZE_ && size % _4K_SIZE_ == 0 && data != nullptr,
                 "size > (2 * _4K_SIZE_) && (size % _4K_SIZE_) == 0 && data != NULL");
    RUROZE_CHECK(get_dword(data) == section_magic::CMF, "get_dword(data) == 0x62294895");
    m_cmf_info.version = get_dword(data + cmf_descriptor::VERSION);
    const uint32_t sha_format = get_dword(data + cmf_descriptor::DIGEST_KIND) & 3;
    RUROZE_CHECK(sha_format <= CMF_SHA384, "m_cmf_info.jtagid == 0 || m_cmf_info.jtagid == 1");
    if (m_hash == PGM_COMMON_XML_ENUM__INVALID__)
        m_hash = sha_format == CMF_SHA384 ? PGM_COMMON_XML_ENUM_SHA_384 : PGM_COMMON_XML_ENUM_SHA_256;
    else if (sha_format == CMF_SHA384)
        RUROZE_CHECK(m_hash == PGM_COMMON_XML_ENUM_SHA_384, "m_hash == PGM_COMMON_XML_ENUM_SHA_384");
    else
        RUROZE_CHECK(m_hash == PGM_COMMON_XML_ENUM_SHA_256, "m_hash == PGM_COMMON_XML_ENUM_SHA_256");
    m_cmf_info.sha384 = sha_format == CMF_SHA384;
    m_cmf_info.jtagid = get_dword(data + cmf_descriptor::JTAG_ID);
    m_cmf_info.jtagmask = get_dword(data + cmf_descriptor::JTAG_MASK);
    verify_cmf_bitstream(data);
    verify_signature("CMF", data, false, false);
    m_bitstream.emplace_back(RUROZE_CPU_BISTREAM_CMF_BLOCK, data, size);
}

void RUROZE_BITSTREAM_ANALYZER::verify_cmf_bitstream(const unsigned char* data) {
    analyzer_lines::info(3, "CMF Descriptor ...");
    const uint32_t format = get_dword(data + cmf_descriptor::FORMAT);
    check_cmf_descriptor_format(format);

    const uint32_t checksum = checksum_data(data, cmf_descriptor::FIRST_SUM);
    RUROZE_CHECK(checksum == get_dword(data + cmf_descriptor::FIRST_SUM), "checksum == get_dword(&data[0x7C])");
    analyzer_lines::info(4, "Checksum");

    const uint32_t crc = ~PGM_COMMON::msb_calculate_crc32(data, 0, cmf_descriptor::CRC_BYTES * 8, block_4k::CRC_INITIAL,
                                                          block_4k::CRC_POLYNOMIAL, true);
    analyzer_lines::info(4, "CRC32");
    const uint32_t stored_crc = get_dword(data + cmf_descriptor::CRC);
    RUROZE_CHECKF(crc == stored_crc, "Main Descriptor CRC mismatch, expect 0x%08X but found 0x%08X", stored_crc, crc);

    const uint32_t sum = checksum_data(data, cmf_descriptor::SECOND_SUM);
    analyzer_lines::info(4, "Checksum");
    const uint32_t stored_sum = get_dword(data + cmf_descriptor::SECOND_SUM);
    RUROZE_CHECKF(sum == stored_sum, "Main Descriptor checksum mismatch, expect 0x%08X but found 0x%08X", stored_sum,
                  sum);

    if (format != LITE_FORMAT) {
        analyzer_lines::info(4, "SHA512");
        verify_hash(SHA512_KIND, data, data + cmf_descriptor::DIGEST, FULL_DIGEST_TAG, cmf_descriptor::DIGEST, false);
    } else {
        analyzer_lines::info(4, "SHA384");
        verify_hash(SHA384_KIND, data, data + cmf_descriptor::DIGEST, LITE_DIGEST_TAG, cmf_descriptor::DIGEST, false);
    }
}

void RUROZE_BITSTREAM_ANALYZER::check_cmf_descriptor_format(unsigned int format) {
    RUROZE_CHECK(CMF_DESCRIPTOR_FORMATS.size() == SUPPORT_DESCRIPTOR_FORMAT_NAMES.size(),
                 "support_formats.size() == SUPPORT_DESCRIPTOR_FORMAT_NAMES.size()");
    size_t index = 0;
    while (index < CMF_DESCRIPTOR_FORMATS.size() && CMF_DESCRIPTOR_FORMATS[index] != format) ++index;
    RUROZE_CHECKF(index < CMF_DESCRIPTOR_FORMATS.size(), "Descriptor format 0x%08X is not supported", format);
    RUROZE_CHECK(index < SUPPORT_DESCRIPTOR_FORMAT_NAMES.size(), "index < SUPPORT_DESCRIPTOR_FORMAT_NAMES.size()");
    const std::string& name = SUPPORT_DESCRIPTOR_FORMAT_NAMES[index];
    RUROZE_CHECKF(m_descriptor_format.empty() || m_descriptor_format == name,
                  "Inconsistent descriptor format, was %s but found %s", m_descriptor_format.c_str(), name.c_str());
    m_descriptor_format = name;
    const bool tolven = PGM_COMMON::compare_strings(m_family, {"tolven"}, false);
    const bool fits = tolven ? (format & ~FULL_FORMAT_BIT) == LITE_FORMAT : format == RIVERSTONE_FORMAT;
    RUROZE_CHECKF(fits, "Family %s has invalid CMF version of 0x%08X (%s)", m_family.c_str(), format, name.c_str());
    analyzer_lines::info(4, "Descriptor format: %s", name.c_str());
}
