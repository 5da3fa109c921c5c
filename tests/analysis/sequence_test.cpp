#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/analysis_fixture.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "support/support.h"

using namespace ruroze_test;

namespace {

struct ENTRY {
    RUROZE_BISTREAM_BLOCK_TYPE type;
    uint32_t size;
};

constexpr RUROZE_BISTREAM_BLOCK_TYPE CERT = RUROZE_CPU_BISTREAM_CERT_BLOCK;
constexpr RUROZE_BISTREAM_BLOCK_TYPE CMF = RUROZE_CPU_BISTREAM_CMF_BLOCK;
constexpr RUROZE_BISTREAM_BLOCK_TYPE MAIN = RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK;
constexpr RUROZE_BISTREAM_BLOCK_TYPE SIG = RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK;
constexpr RUROZE_BISTREAM_BLOCK_TYPE ACTION = RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK;

}  // namespace

class SequenceTest : public AnalysisTest {
protected:
    BLOCKS& list_of(const std::vector<ENTRY>& entries) {
        BLOCKS& blocks = own(BLOCKS());
        for (const ENTRY& e : entries) {
            const BYTES zero(e.size, 0);
            blocks.emplace_back(e.type, zero.data(), e.size);
        }
        return blocks;
    }
};

TEST_F(SequenceTest, ReportsWhatItMetAndRefusesDisorder) {
    const struct {
        const char* what;
        std::vector<ENTRY> entries;
        uint32_t result;
        const char* text;
    } cases[] = {
        {"empty", {}, 0, ""},
        {"certificate, CMF, section",
         {{CERT, 2 * BLOCK}, {CMF, 3 * BLOCK}, {MAIN, BLOCK}, {SIG, BLOCK}, {ACTION, BLOCK}, {ACTION, BLOCK}},
         11,
         ""},
        {"main descriptor alone", {{MAIN, BLOCK}}, 2, ""},
        {"CMF after a section", {{MAIN, BLOCK}, {SIG, BLOCK}, {CMF, 3 * BLOCK}}, 0, "(bitstream_sequence & 2) == 0"},
        {"two CMFs", {{CMF, 3 * BLOCK}, {CMF, 3 * BLOCK}}, 0, "(bitstream_sequence & 1) == 0"},
        {"certificate after a CMF", {{CMF, 3 * BLOCK}, {CERT, 2 * BLOCK}}, 0, "bitstream_sequence == 0"},
        {"block after a main descriptor",
         {{MAIN, BLOCK}, {ACTION, BLOCK}},
         0,
         "is_section_main_descriptor && is_section_signature_descriptor"},
        {"two signature descriptors",
         {{MAIN, BLOCK}, {SIG, BLOCK}, {SIG, BLOCK}},
         0,
         "is_section_main_descriptor && !is_section_signature_descriptor"},
        {"main descriptor twice",
         {{MAIN, BLOCK}, {MAIN, BLOCK}},
         0,
         "is_section_main_descriptor == is_section_signature_descriptor"},
        {"small CMF", {{CMF, 2 * BLOCK}}, 0, "block.size > (2 * _4K_SIZE_)"},
        {"large certificate", {{CERT, 3 * BLOCK}}, 0, "block.size == (2 * _4K_SIZE_)"},
        {"large action block", {{MAIN, BLOCK}, {SIG, BLOCK}, {ACTION, 2 * BLOCK}}, 0, "block.size == _4K_SIZE_"},
        {"partial block", {{MAIN, 100}}, 0, "block.size >= _4K_SIZE_ && (block.size % _4K_SIZE_) == 0"},
    };
    for (const auto& c : cases) {
        BLOCKS& blocks = list_of(c.entries);
        uint32_t result = 0;
        EXPECT_EQ(error_of([&] { result = RUROZE_BITSTREAM_ANALYZER::check_bitstream_sequence(blocks); }), c.text)
            << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
}
