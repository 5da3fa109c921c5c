// One-call analyses: each makes an analyser for the input, checks what the input turned out to be,
// copies the results out and lets the analyser go. And the order check of a finished block list.
#include <string>
#include <vector>

#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/check.h"

using block_4k::_4K_SIZE_;

namespace {

// File-type bits of the analyser.
constexpr uint32_t CMF_SECTION = 1;
constexpr uint32_t MAIN_SECTION = 2;
constexpr uint32_t FIRMWARE = 4;
constexpr uint32_t CERTIFICATE = 8;

constexpr unsigned int ONE_THREAD = 1;
constexpr bool NO_REPAIR = false;
constexpr bool STRICT_MFEST = true;
constexpr bool AS_BITSTREAM = true;

void check_bitstream_kind(uint32_t file_type) {
    RUROZE_CHECK((file_type & 0xFFFFFFF4) == 0, "(file_type & 0xFFFFFFF4) == 0");
    RUROZE_CHECK((file_type & 0xB) != 0, "(file_type & 0xB) != 0");
}

void check_firmware_kind(uint32_t file_type) {
    RUROZE_CHECK((file_type & 0xFFFFFFF4) == FIRMWARE, "(file_type & 0xFFFFFFF4) == 4");
    RUROZE_CHECK((file_type & 0xB) == 0, "(file_type & 0xB) == 0");
}

void free_blocks(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    while (!blocks.empty()) {
        ruroze_free_block_data(blocks.back());
        blocks.pop_back();
    }
}

}  // namespace

void RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(const std::string& file, std::string family,
                                                  unsigned int thread_count,
                                                  std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                  PGM_COMMON_XML_ENUM& hash, bool keep_hash_blocks, bool quiet,
                                                  unsigned char* file_type, RUROZE_CERT_INFO* cert_info) {
    RUROZE_BITSTREAM_ANALYZER analyzer(file, std::move(family), thread_count, NO_REPAIR, STRICT_MFEST, quiet);
    check_bitstream_kind(analyzer.get_file_type());
    if (file_type != nullptr) *file_type = analyzer.get_file_type();
    if (cert_info != nullptr) analyzer.get_cert_info(*cert_info);
    analyzer.get_bitstream(bitstream, keep_hash_blocks);
    hash = analyzer.get_hash();
}

void RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(const unsigned char* data, unsigned int size, std::string family,
                                                  unsigned int thread_count,
                                                  std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                  RUROZE_BITSTREAM_INFO& info, PGM_COMMON_XML_ENUM& hash,
                                                  bool keep_hash_blocks, bool quiet) {
    RUROZE_BITSTREAM_ANALYZER analyzer(data, size, std::move(family), thread_count, AS_BITSTREAM, NO_REPAIR,
                                       STRICT_MFEST, quiet);
    check_bitstream_kind(analyzer.get_file_type());
    analyzer.get_bitstream(bitstream, keep_hash_blocks);
    analyzer.get_bitstream_info(info);
    hash = analyzer.get_hash();
}

void RUROZE_BITSTREAM_ANALYZER::analyze_firmware(const unsigned char* data, unsigned int size, std::string family,
                                                 std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                 RUROZE_FIRMWARE_MFEST_INFO& info, bool strict_mfest, bool quiet) {
    RUROZE_BITSTREAM_ANALYZER analyzer(data, size, std::move(family), ONE_THREAD, !AS_BITSTREAM, NO_REPAIR,
                                       strict_mfest, quiet);
    check_firmware_kind(analyzer.get_file_type());
    analyzer.get_bitstream(bitstream, true);
    analyzer.get_mfest_info(info);
}

void RUROZE_BITSTREAM_ANALYZER::analyze_firmware(const unsigned char* data, unsigned int size, std::string family,
                                                 RUROZE_FIRMWARE_MFEST_INFO& info, bool strict_mfest, bool quiet) {
    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    analyze_firmware(data, size, std::move(family), blocks, info, strict_mfest, quiet);
    free_blocks(blocks);
}

void RUROZE_BITSTREAM_ANALYZER::analyze_cmf(const unsigned char* data, unsigned int size, std::string family,
                                            RUROZE_CMF_INFO& info, bool quiet) {
    RUROZE_BITSTREAM_ANALYZER analyzer(data, size, std::move(family), ONE_THREAD, AS_BITSTREAM, NO_REPAIR, STRICT_MFEST,
                                       quiet);
    RUROZE_CHECK(analyzer.get_file_type() == CMF_SECTION, "file_type == 1");
    analyzer.get_cmf_info(info);
}

void RUROZE_BITSTREAM_ANALYZER::analyze_cert(const unsigned char* data, unsigned int size, std::string family,
                                             RUROZE_CERT_INFO& info, bool quiet) {
    RUROZE_BITSTREAM_ANALYZER analyzer(data, size, std::move(family), ONE_THREAD, AS_BITSTREAM, NO_REPAIR, STRICT_MFEST,
                                       quiet);
    RUROZE_CHECK(analyzer.get_file_type() == CERTIFICATE, "file_type == 8");
    analyzer.get_cert_info(info);
}

uint32_t RUROZE_BITSTREAM_ANALYZER::check_bitstream_sequence(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream) {
    uint32_t bitstream_sequence = 0;
    bool is_section_main_descriptor = false;
    bool is_section_signature_descriptor = false;
    for (const RUROZE_BITSTREAM_BLOCK& block : bitstream) {
        RUROZE_CHECK(block.size >= _4K_SIZE_ && (block.size % _4K_SIZE_) == 0,
                     "block.size >= _4K_SIZE_ && (block.size % _4K_SIZE_) == 0");
        if (block.type == RUROZE_CPU_BISTREAM_CERT_BLOCK) {
            RUROZE_CHECK(block.size == (2 * _4K_SIZE_), "block.size == (2 * _4K_SIZE_)");
            RUROZE_CHECK(bitstream_sequence == 0, "bitstream_sequence == 0");
            bitstream_sequence = CERTIFICATE;
            continue;
        }
        if (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK) {
            RUROZE_CHECK(block.size > (2 * _4K_SIZE_), "block.size > (2 * _4K_SIZE_)");
            RUROZE_CHECK((bitstream_sequence & CMF_SECTION) == 0, "(bitstream_sequence & 1) == 0");
            RUROZE_CHECK((bitstream_sequence & MAIN_SECTION) == 0, "(bitstream_sequence & 2) == 0");
            bitstream_sequence |= CMF_SECTION;
            continue;
        }
        RUROZE_CHECK(block.size == _4K_SIZE_, "block.size == _4K_SIZE_");
        if (block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK) {
            RUROZE_CHECK(is_section_main_descriptor == is_section_signature_descriptor,
                         "is_section_main_descriptor == is_section_signature_descriptor");
            is_section_signature_descriptor = false;
        } else if (block.type == RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK) {
            RUROZE_CHECK(is_section_main_descriptor && !is_section_signature_descriptor,
                         "is_section_main_descriptor && !is_section_signature_descriptor");
            is_section_signature_descriptor = true;
        } else {
            RUROZE_CHECK(is_section_main_descriptor && is_section_signature_descriptor,
                         "is_section_main_descriptor && is_section_signature_descriptor");
        }
        bitstream_sequence |= MAIN_SECTION;
        is_section_main_descriptor = true;
    }
    return bitstream_sequence;
}
