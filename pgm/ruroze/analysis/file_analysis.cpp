// File to file: the annotated dump of an analysed file, or the repaired bitstream and its dump.
#include <cstdarg>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/file_writer.h"

using block_4k::_4K_SIZE_;

namespace {

// The file type bits that an analysis can report: CMF section, main section, firmware, certificate.
constexpr unsigned char KNOWN_FILE_TYPES = 15;
constexpr unsigned char FIRMWARE_FILE = 4;
constexpr unsigned char FULL_DUMP = 0;
constexpr unsigned char NUMBERED_SUMMARY = 1;

// What a repair may write: the kinds of file that the analyser reads back for the dump. The dump
// takes the repaired file's name with ".dat" in place of its extension.
const std::vector<std::string> REPAIRED_EXTENSIONS = {".rbf", ".fw", ".cmf", ".cert"};

std::string repair_dump_name(const std::string& output_file) {
    for (const std::string& extension : REPAIRED_EXTENSIONS)
        if (PGM_COMMON::match_extension(output_file, {extension}) != 0)
            return PGM_COMMON::change_extension(output_file, extension, ".dat");
    return {};
}

bool is_firmware_data_block(const RUROZE_BITSTREAM_BLOCK& block) {
    return block.type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || block.type == RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK;
}

bool is_firmware_action_block(const RUROZE_BITSTREAM_BLOCK& block) {
    return block.type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK || block.type == RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK;
}

// Writes the summary dump: the CMF section, hash blocks and runs of firmware blocks as one line each,
// every other block in full. A run opens at a firmware action block and closes at the next block
// that is not firmware data; only a named run writes its line.
class SUMMARY_DUMP {
public:
    SUMMARY_DUMP(std::ostream& output, unsigned char mode, uint32_t hash_size, const std::string& family)
        : m_output(output),
          m_numbered(mode == NUMBERED_SUMMARY),
          m_full(mode == FULL_DUMP),
          m_hash_size(hash_size),
          m_family(family) {}

    void add(RUROZE_BITSTREAM_BLOCK& block) {
        if (!is_firmware_data_block(block)) close_run();
        if (m_full || !is_summarised(block)) {
            RUROZE_BITSTREAM_FORMAT::debug_bitstream(&m_output, block, m_counter, m_hash_size, m_family, nullptr,
                                                     nullptr);
        } else if (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK) {
            const uint32_t units = block.size / _4K_SIZE_;
            if (m_numbered) {
                line("???????? // CMF { Block #%d => #%d - Routing: CPU }", m_counter, m_counter + units - 1);
                m_counter += units;
            } else {
                line("%s", "???????? // CMF { Routing: CPU }");
            }
        } else if (block.is_hash_block()) {
            if (m_numbered) {
                line("???????? // Hash Block { Block #%d - Routing: CPU }", m_counter);
                ++m_counter;
            } else {
                line("%s", "???????? // Hash Block { Routing: CPU }");
            }
        } else if (is_firmware_action_block(block)) {
            m_run_open = true;
            m_name = RUROZE_COMMON::search_firmware_name(block.data, block.size);
            count_firmware_block();
        } else {
            count_firmware_block();
        }
    }

    void finish() { close_run(); }

private:
    static bool is_summarised(const RUROZE_BITSTREAM_BLOCK& block) {
        return block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK || block.is_hash_block() ||
               is_firmware_action_block(block) || is_firmware_data_block(block);
    }

    void count_firmware_block() {
        ++m_count;
        if (m_numbered) ++m_counter;
    }

    // The count is cleared whatever the name, so that the run after an unnamed one starts afresh.
    void close_run() {
        if (!m_run_open) return;
        if (!m_name.empty()) {
            if (m_numbered)
                line("???????? // Firmware { Block #%d => #%d - %s }", m_counter - m_count, m_counter - 1,
                     m_name.c_str());
            else
                line("???????? // Firmware { %s }", m_name.c_str());
        }
        m_run_open = false;
        m_name.clear();
        m_count = 0;
    }

    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        std::string text;
        va_list args;
        va_start(args, format);
        stl_vsprintf(text, format, args);
        va_end(args);
        m_output << text << '\n';
    }

    std::ostream& m_output;
    bool m_numbered;
    bool m_full;
    uint32_t m_hash_size;
    const std::string& m_family;
    uint32_t m_counter = 0;
    bool m_run_open = false;
    std::string m_name;
    uint32_t m_count = 0;
};

}  // namespace

// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_BITSTREAM_ANALYZER::analyze_file(std::string input_file, std::string output_file, std::string family,
                                             unsigned int thread_count, bool repair, bool quiet,
                                             unsigned char dump_mode) {
    RUROZE_BITSTREAM_ANALYZER analyzer(input_file, family, thread_count, repair, true, quiet);
    const unsigned char file_type = analyzer.get_file_type();
    RUROZE_CHECK((file_type & ~KNOWN_FILE_TYPES) == 0, "(file_type & ~15) == 0");
    RUROZE_CHECK((file_type & KNOWN_FILE_TYPES) != 0, "(file_type & 15) != 0");
    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    analyzer.get_bitstream(blocks, true);

    if (PGM_COMMON::match_extension(output_file, {".dat"}) == 0) {
        RUROZE_CHECK(repair, "repair");
        // Refused before anything is written: a file that cannot be read back would be written and
        // then reported as a failure.
        const std::string dump_file = repair_dump_name(output_file);
        RUROZE_CHECKF(!dump_file.empty(), "Repaired file %s must end in .rbf, .fw, .cmf or .cert", output_file.c_str());
        // The analyser keeps a firmware's manifest as text, not as a block: without it the file would
        // no longer be a firmware file.
        std::vector<unsigned char> manifest_block;
        if ((file_type & FIRMWARE_FILE) != 0) {
            RUROZE_FIRMWARE_MFEST_INFO manifest;
            analyzer.get_mfest_info(manifest);
            manifest_block = ruroze_mfest_block(manifest.mfest_string);
        }
        // The output may be the input: it is put in place only once it is whole.
        ruroze_write_rbf(output_file, blocks, manifest_block, RUROZE_WRITE_MODE::REPLACE);
        guard.free_all();
        analyzer_lines::info(0, "%s", "");
        analyze_file(output_file, dump_file, family, thread_count, false, quiet, FULL_DUMP);
        return;
    }

    RUROZE_CHECK(!repair, "!repair");
    const uint32_t hash_size = analyzer.get_hash() == PGM_COMMON_XML_ENUM_SHA_384 ? 48 : 32;
    if (PGM_COMMON::match_extension(input_file, {".rbf"}) == 0) dump_mode = FULL_DUMP;
    std::ostringstream text;
    SUMMARY_DUMP dump(text, dump_mode, hash_size, family);
    for (auto& block : blocks) dump.add(block);
    dump.finish();
    guard.free_all();
    const std::string dump_text = text.str();
    const std::string error =
        write_whole_file(output_file, dump_text.data(), dump_text.size(), RUROZE_WRITE_MODE::DIRECT);
    RUROZE_CHECKF(error.empty(), "Fail to open file %s for writing", output_file.c_str());
}
// NOLINTEND(performance-unnecessary-value-param)
