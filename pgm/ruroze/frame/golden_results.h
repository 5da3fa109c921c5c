#pragma once

#include <string>
#include <vector>

// Compares the files of a run with golden files, the i-th golden path with the i-th result path, and
// ends in a failed check at the first pair that differs or cannot be read; every mismatch text names
// the golden path. The golden path alone decides whether and how a pair is compared:
//   - a path listed in skip_files is passed over, as is one with an extension of restricted_extensions
//     (given with their dot, ".rbf") unless it is listed in allowed_files;
//   - ".fw", ".rbf", ".sof" and ".zek" files are compared byte for byte (byte 9 of a ".sof" file is not
//     compared), every other file line by line, each line whole, zero bytes and all.
void compare_golden_results(const std::vector<std::string>& golden_files, const std::vector<std::string>& result_files,
                            const std::vector<std::string>& skip_files,
                            const std::vector<std::string>& restricted_extensions,
                            const std::vector<std::string>& allowed_files);
