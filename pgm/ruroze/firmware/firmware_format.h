#pragma once

#include <cstdint>

// The manifest block that ends a firmware file: [u32 0]["MFST"][u32 text length][text][zeros].
namespace mfst_block {
constexpr uint32_t ZERO = 0x0;
constexpr uint32_t TAG = 0x4;
constexpr uint32_t LENGTH = 0x8;
constexpr uint32_t TEXT = 0xC;
constexpr uint32_t MAX_TEXT = 4084;
constexpr uint32_t TAG_VALUE = 0x5453464D;  // "MFST" read little-endian
}  // namespace mfst_block
