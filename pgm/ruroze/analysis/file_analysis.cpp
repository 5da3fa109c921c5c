// File to file: the annotated dump of an analysed file, or the repaired bitstream and its dump.
#include <cstdarg>
#include <cstdint>
#include <memory>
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

// The kind that a repaired file keeps: that of its input, a .dat input being read as an RBF image.
struct REPAIRED_KIND {
    const char* input;
    const char* output;
};
constexpr REPAIRED_KIND REPAIRED_KINDS[] = {
    {".rbf", ".rbf"}, {".dat", ".rbf"}, {".cmf", ".cmf"}, {".fw", ".fw"}, {".cert", ".cert"},
};

const char* repaired_extension(const std::string& input_file) {
    for (const REPAIRED_KIND& kind : REPAIRED_KINDS)
        if (PGM_COMMON::match_extension(input_file, {kind.input}) != 0) return kind.output;
    return "";
}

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

// The blocks of an analysis, hash blocks included, once its file type says that it found something.
void take_blocks(RUROZE_BITSTREAM_ANALYZER& analyzer, std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    const unsigned char file_type = analyzer.get_file_type();
    RUROZE_CHECK((file_type & ~KNOWN_FILE_TYPES) == 0, "(file_type & ~15) == 0");
    RUROZE_CHECK((file_type & KNOWN_FILE_TYPES) != 0, "(file_type & 15) != 0");
    analyzer.get_bitstream(blocks, true);
}

uint32_t digest_width(const RUROZE_BITSTREAM_ANALYZER& analyzer) {
    return analyzer.get_hash() == PGM_COMMON_XML_ENUM_SHA_384 ? 48 : 32;
}

std::string dump_of(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, unsigned char mode, uint32_t hash_size,
                    const std::string& family) {
    std::ostringstream text;
    SUMMARY_DUMP dump(text, mode, hash_size, family);
    for (auto& block : blocks) dump.add(block);
    dump.finish();
    return text.str();
}

// A full dump reads back as the bytes it shows, so it may take the place of a .dat input, which is of
// its kind; any other input it would destroy.
void refuse_dump_over_input(const std::string& dump_file, const std::string& input_file) {
    if (PGM_COMMON::match_extension(input_file, {".dat"}) == 0)
        ruroze_refuse_output_over(dump_file, "Dump file", input_file, "input file");
}

// A dump that cannot be opened keeps its own text; a failed write or close names its path and reason.
std::unique_ptr<RUROZE_FILE_WRITER> open_dump(const std::string& path, RUROZE_WRITE_MODE mode) {
    std::string error;
    auto writer = RUROZE_FILE_WRITER::try_create(path, mode, error);
    RUROZE_CHECKF(writer != nullptr, "Fail to open file %s for writing", path.c_str());
    return writer;
}

void write_dump(const std::string& path, const std::string& text) {
    const auto writer = open_dump(path, RUROZE_WRITE_MODE::DIRECT);
    writer->write(text.data(), text.size());
    writer->finish();
}

// The repaired file and its dump change together or not at all: each is written whole beside its
// path, and the dump takes its place first, so that no failure leaves a repaired file beside the dump
// of the file it replaced. The output may be the input.
void write_repair(std::string output_file, const std::vector<unsigned char>& image, std::string dump_file,
                  const std::string& dump_text) {
    PGM_COMMON::change_folder_slash(output_file);
    PGM_COMMON::change_folder_slash(dump_file);
    // A link at either path is followed once, here, so that the files take the place of what the links
    // name and the links stay, as a plain analysis writes its dump through a link.
    output_file = ruroze_link_target(output_file);
    dump_file = ruroze_link_target(dump_file);
    PGM_COMMON::create_folder(output_file);
    const auto dump = open_dump(dump_file, RUROZE_WRITE_MODE::REPLACE);
    dump->write(dump_text.data(), dump_text.size());
    std::string error;
    const auto repaired = RUROZE_FILE_WRITER::try_create(output_file, RUROZE_WRITE_MODE::REPLACE, error);
    RUROZE_CHECKF(repaired != nullptr, "RBF file %s is not good to write", output_file.c_str());
    repaired->write(image.data(), image.size());
    ruroze_put_in_place({dump.get(), repaired.get()});
}

// The repaired file as it will be written: the blocks back to back, then the manifest block of a
// firmware (the analyser keeps a manifest as text, not as a block).
std::vector<unsigned char> repaired_image(const std::vector<RUROZE_BITSTREAM_BLOCK>& blocks,
                                          const std::vector<unsigned char>& manifest_block) {
    uint64_t size = manifest_block.size();
    for (const RUROZE_BITSTREAM_BLOCK& block : blocks) size += block.size;
    RUROZE_CHECK(size <= UINT32_MAX, "size <= UINT32_MAX");
    std::vector<unsigned char> image;
    image.reserve(size);
    for (const RUROZE_BITSTREAM_BLOCK& block : blocks) image.insert(image.end(), block.data, block.data + block.size);
    image.insert(image.end(), manifest_block.begin(), manifest_block.end());
    return image;
}

// The full dump of a repaired file, made from its image before the file is written, as an analysis of
// the written file would list and dump it.
std::string dump_of_repaired(const std::string& file, const std::vector<unsigned char>& image,
                             const std::string& family, unsigned int thread_count, bool quiet) {
    const auto size = static_cast<uint32_t>(image.size());
    if (!quiet) analyzer_lines::input_file(file, size);
    const bool firmware = PGM_COMMON::match_extension(file, {".fw"}) != 0;
    RUROZE_BITSTREAM_ANALYZER analyzer(image.data(), size, family, thread_count, !firmware, false, true, quiet);
    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    take_blocks(analyzer, blocks);
    return dump_of(blocks, FULL_DUMP, digest_width(analyzer), family);
}

}  // namespace

// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_BITSTREAM_ANALYZER::analyze_file(std::string input_file, std::string output_file, std::string family,
                                             unsigned int thread_count, bool repair, bool quiet,
                                             unsigned char dump_mode) {
    RUROZE_BITSTREAM_ANALYZER analyzer(input_file, family, thread_count, repair, true, quiet);
    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    take_blocks(analyzer, blocks);

    if (PGM_COMMON::match_extension(output_file, {".dat"}) == 0) {
        RUROZE_CHECK(repair, "repair");
        // Everything that can fail comes before the write, so that a failure leaves the output as it
        // was: a name of another kind would replace a file that the dump then cannot read back.
        const std::string dump_file = repair_dump_name(output_file);
        RUROZE_CHECKF(!dump_file.empty(), "Repaired file %s must end in .rbf, .fw, .cmf or .cert", output_file.c_str());
        const char* kind = repaired_extension(input_file);
        RUROZE_CHECKF(PGM_COMMON::match_extension(output_file, {kind}) != 0,
                      "Repaired file %s must end in %s, the kind of its input %s", output_file.c_str(), kind,
                      input_file.c_str());
        // The repaired file may be its input; its dump is no repaired file.
        refuse_dump_over_input(dump_file, input_file);
        ruroze_refuse_output_over(dump_file, "Dump file", output_file, "repaired file");
        std::vector<unsigned char> manifest_block;
        if ((analyzer.get_file_type() & FIRMWARE_FILE) != 0) {
            RUROZE_FIRMWARE_MFEST_INFO manifest;
            analyzer.get_mfest_info(manifest);
            manifest_block = ruroze_mfest_block(manifest.mfest_string);
        }
        const std::vector<unsigned char> image = repaired_image(blocks, manifest_block);
        guard.free_all();
        analyzer_lines::info(0, "%s", "");
        write_repair(output_file, image, dump_file, dump_of_repaired(output_file, image, family, thread_count, quiet));
        return;
    }

    RUROZE_CHECK(!repair, "!repair");
    refuse_dump_over_input(output_file, input_file);
    if (PGM_COMMON::match_extension(input_file, {".rbf"}) == 0) dump_mode = FULL_DUMP;
    const std::string dump_text = dump_of(blocks, dump_mode, digest_width(analyzer), family);
    guard.free_all();
    write_dump(output_file, dump_text);
}
// NOLINTEND(performance-unnecessary-value-param)
