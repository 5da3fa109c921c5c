#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_export.h"

// Text and file-name services of the host. Every comparison here is byte for byte unless a flag
// asks otherwise; a file name's folders may be separated by "/" or "\".
namespace PGM_COMMON {

// Splits text at each occurrence of separator. With whole_separator the separator is one string;
// without it every character of separator separates. Pieces are trimmed of blanks and tabs when
// trim is set, empty pieces are dropped when drop_empty is set, and the last piece keeps the rest of
// the text once max_pieces are made. Text from the first occurrence of a non-empty comment on is
// ignored. The pieces are appended to pieces, which is returned. An empty separator gives the whole
// text as one piece.
HOST_EXPORT std::vector<std::string> split_string(const std::string& text, const std::string& separator,
                                                  bool drop_empty = true, bool trim = false,
                                                  uint32_t max_pieces = 0xFFFFFFFF,
                                                  std::vector<std::string> pieces = {}, const std::string& comment = "",
                                                  bool whole_separator = true);

// Equality of two texts; letter case counts unless ignore_case is set.
HOST_EXPORT bool compare_string(const std::string& a, const std::string& b, bool ignore_case = false);
// True when text equals one entry of list (an empty entry matches an empty text).
HOST_EXPORT bool compare_strings(const std::string& text, const std::vector<std::string>& list,
                                 bool ignore_case = false);

// The text of at most size bytes, ending before the first zero byte.
HOST_EXPORT std::string get_null_termination_string(const uint8_t* bytes, uint32_t size);

// Bit i is set when path ends in extensions[i] (letter case counts); 0 when it ends in none. Entries
// past the 32nd are not looked at.
HOST_EXPORT uint32_t match_extension(const std::string& path, const std::vector<std::string>& extensions);
// The last component of path, extension kept.
HOST_EXPORT std::string get_filename(const std::string& path);
// The extension of the last component, with its dot; empty when it has none. A leading dot (".profile")
// begins a name, not an extension.
HOST_EXPORT std::string get_extension(const std::string& path);
// path with its ending from replaced by to; empty when path does not end in from, so that a caller
// can never write over its input by mistake.
HOST_EXPORT std::string change_extension(const std::string& path, const std::string& from, const std::string& to);
// Turns every "\" of path into "/", in place.
HOST_EXPORT void change_folder_slash(std::string& path);

}  // namespace PGM_COMMON
