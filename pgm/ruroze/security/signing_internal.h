#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/unit_prologue.h"

// Helpers that the signing job's files share.
namespace signing_detail {

// The words of a chain's root-digest text; count_text and size_text are the failure texts of the
// word-count and word-width tests.
std::vector<uint32_t> root_digest_words(const std::string& public_key_hash, const char* count_text,
                                        const char* size_text);

// An information line at level, printed in stand-alone mode only.
void info(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A warning at indentation 0, printed in stand-alone mode only.
void warning(const char* text);

// The SHA-2 of the bytes for a coordinate size of 32 (SHA-256) or 48 (SHA-384).
std::vector<unsigned char> digest(const unsigned char* data, uint32_t size, uint32_t width);

}  // namespace signing_detail
