#include "pgm/ruroze/frame/golden_results.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "host/common/pgm_common.h"
#include "host/fio/fio_file_system.h"
#include "pgm/ruroze/frame/check.h"

namespace {

const std::vector<std::string> BYTE_WISE_EXTENSIONS = {".fw", ".rbf", ".sof", ".zek"};
constexpr const char* SOF_EXTENSION = ".sof";
// Differs between SOF files of equal content.
constexpr size_t SOF_UNCOMPARED_OFFSET = 9;

bool has_extension(const std::string& path, const std::string& extension) {
    return PGM_COMMON::match_extension(path, {extension}) != 0;
}

bool is_skipped(const std::string& golden, const std::vector<std::string>& skip_files,
                const std::vector<std::string>& restricted_extensions, const std::vector<std::string>& allowed_files) {
    if (PGM_COMMON::compare_strings(golden, skip_files)) return true;
    for (const auto& extension : restricted_extensions)
        if (has_extension(golden, extension) && !PGM_COMMON::compare_strings(golden, allowed_files)) return true;
    return false;
}

// The texts of a differing pair: "Mismatch <kind>: <golden path>" and a line feed.
constexpr const char* DATA_SIZE = "data size";
constexpr const char* DATA = "data";
constexpr const char* LINE_SIZE = "line size";
constexpr const char* LINE_DATA = "line data";

std::string mismatch(const char* kind, const std::string& golden) {
    return "Mismatch " + std::string(kind) + ": " + golden + "\n";
}

uint64_t size_of_existing_file(const std::string& path) {
    FIO_FILE_STATUS status{};
    RUROZE_CHECK(FIO_FILE_SYSTEM::status(path, status), path.c_str());
    return status.size;
}

std::vector<char> read_whole(std::ifstream& input, uint64_t size) {
    std::vector<char> bytes(size);
    input.read(bytes.data(), static_cast<std::streamsize>(size));
    return bytes;
}

std::string compare_bytes(const std::string& golden, const std::string& result) {
    const uint64_t size = size_of_existing_file(golden);
    if (size_of_existing_file(result) != size) return mismatch(DATA_SIZE, golden);
    std::ifstream golden_input(golden, std::ios::binary);
    RUROZE_CHECK(golden_input.good(), "golden_input.good()");
    std::ifstream result_input(result, std::ios::binary);
    RUROZE_CHECK(result_input.good(), "result_input.good()");
    const std::vector<char> golden_bytes = read_whole(golden_input, size);
    const std::vector<char> result_bytes = read_whole(result_input, size);
    const bool is_sof = has_extension(golden, SOF_EXTENSION);
    for (size_t at = 0; at < golden_bytes.size(); ++at) {
        if (golden_bytes[at] != result_bytes[at] && !(is_sof && at == SOF_UNCOMPARED_OFFSET))
            return mismatch(DATA, golden);
    }
    return {};
}

// A stream stops being good at the end of its file, so a file that lacks its final line feed differs
// from one that has it.
std::string compare_lines(const std::string& golden, const std::string& result) {
    std::ifstream golden_input(golden);
    RUROZE_CHECKF(golden_input.is_open(), "Cannot open file %s, maybe it is bad or does not exist", golden.c_str());
    std::ifstream result_input(result);
    RUROZE_CHECK(result_input.is_open(), result.c_str());
    std::string golden_line;
    std::string result_line;
    while (golden_input.good()) {
        if (!result_input.good()) return mismatch(LINE_SIZE, golden);
        std::getline(golden_input, golden_line);
        std::getline(result_input, result_line);
        // Whole lines: a C-string comparison would stop at a zero byte.
        if (golden_line != result_line) return mismatch(LINE_DATA, golden);
    }
    if (result_input.good()) return mismatch(LINE_SIZE, golden);
    return {};
}

}  // namespace

void compare_golden_results(const std::vector<std::string>& golden_files, const std::vector<std::string>& result_files,
                            const std::vector<std::string>& skip_files,
                            const std::vector<std::string>& restricted_extensions,
                            const std::vector<std::string>& allowed_files) {
    RUROZE_CHECK(golden_files.size() == result_files.size(), "golden_files.size() == result_files.size()");
    for (size_t k = 0; k < golden_files.size(); ++k) {
        const std::string& golden = golden_files[k];
        const std::string& result = result_files[k];
        if (is_skipped(golden, skip_files, restricted_extensions, allowed_files)) continue;
        const bool byte_wise = PGM_COMMON::match_extension(golden, BYTE_WISE_EXTENSIONS) != 0;
        const std::string difference = byte_wise ? compare_bytes(golden, result) : compare_lines(golden, result);
        RUROZE_CHECK(difference.empty(), difference.c_str());
    }
}
