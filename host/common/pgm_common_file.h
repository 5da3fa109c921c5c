#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_export.h"

// File input, folders and compression of the host.
namespace PGM_COMMON {

// A descriptor of the regular file at path, opened for reading, and its size; -1 for anything else (a
// folder, a FIFO, a device), which is not opened at all.
HOST_EXPORT int open_regular_file(const std::string& path, uint64_t& size);
// Reads the first size bytes of an open file straight into into, so that no buffer between keeps a copy
// of them (they may be a key); false when a read fails or the file holds fewer.
HOST_EXPORT bool read_file_start(int descriptor, uint8_t* into, uint64_t size);
// Hands the first size bytes of an open file to take as they are read, a piece of at most 64 KiB at a
// time, until take returns false or the file ends sooner; false when a read fails (errno says why).
HOST_EXPORT bool read_file_pieces(int descriptor, uint64_t size, const std::function<bool(std::string_view)>& take);
// The whole file in a new array (freed by the caller with array delete) of size + 1 bytes, the last a
// zero that callers may overwrite; null when it is no regular file (a folder, for example), cannot be
// read or is 4 GiB or more. The bytes pass through no other buffer, so a key read here leaves no copy.
HOST_EXPORT uint8_t* pgm_open_input_bin_file(const std::string& path, uint32_t& size);
// The lines of a text file without their line ends; CR bytes and blank lines are dropped, tabs kept.
// At most max_lines lines are read unless it is 0; trim drops blanks and tabs around each line; with
// append the lines are added to lines, else they replace it. False when it is no regular file (a
// FIFO, a device) or cannot be read; no more than the file's size is read.
HOST_EXPORT bool pgm_open_input_file(const std::string& path, std::vector<std::string>& lines, uint32_t max_lines = 0,
                                     bool trim = false, bool append = false);
// The bytes of a DAT file in a new array (freed with array delete) of size + 1 bytes, the last a zero,
// and their count; null when the file cannot be read or is no DAT text. A DAT file is text: "#" or
// "//" begins a comment to the line end and the rest holds hexadecimal numbers of an even count of
// digits (an optional "0x" before them), separated by blanks, tabs, commas or line ends (LF, CR LF or
// a lone CR). A text that holds no number is refused; an empty file gives no bytes. Each number
// is a little-endian value: its bytes are stored least significant first, so that the lines of an
// annotated dump ("%08X" of each word, then "// " and the names of its fields) give back the dumped
// bytes. The text is converted as it is read: the memory taken is about the size of the bytes made,
// twice that while they are joined at the end, whatever the length of the lines and comments.
HOST_EXPORT uint8_t* convert_dat_to_rbf(const std::string& path, uint32_t& size);
// The same; when the file is refused, error says why: the path and, for a fault in the text, the
// number of its line and the start of the word at fault.
HOST_EXPORT uint8_t* convert_dat_to_rbf(const std::string& path, uint32_t& size, std::string& error);

// Makes every folder of a file path, that is everything before its last "/" (a path ending in "/"
// is thus a folder), and returns path; empty when a folder cannot be made.
HOST_EXPORT std::string create_folder(const std::string& path);

// The programmer's common folder, ending in "/": the "host" setting "common_programmer" (default
// "programmer/").
HOST_EXPORT std::string pgm_get_common_programmer();
// The programmer's unshipped folder, ending in "/": the "host" setting "unshipped_programmer"; when
// it is unset, the common folder's "unshipped/" with fallback, else empty.
HOST_EXPORT std::string pgm_get_unshipped_programmer(bool fallback = true);

// Looks key up in the patch log: the lines of the "patch_log" settings that begin with key. The
// occurrence-th such line (from 0) answers: its rest goes to *value (trimmed of blanks and tabs with
// trim). *count (when given) receives how many lines begin with key. False when none answers.
HOST_EXPORT bool check_patch_log(const std::string& key, uint32_t occurrence = 0, bool trim = true,
                                 std::string* value = nullptr, uint32_t* count = nullptr);

// The zlib stream (deflate, zlib header and Adler-32) of size bytes at level 0 to 9; empty on failure.
HOST_EXPORT std::vector<uint8_t> zlib_compress(const uint8_t* data, uint64_t size, int level = 8);

}  // namespace PGM_COMMON
