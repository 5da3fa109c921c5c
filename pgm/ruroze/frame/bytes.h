#pragma once

#include <cstdint>

// The exported accessors: put_word, put_dword, put_qword, get_word, get_dword and get_qword.
#include "ruroze/frame.h"

// Library-internal zero tests.
// True when all byte_size bytes (at least one) are zero.
bool is_zero_byte_array(unsigned char* ptr, uint32_t byte_size);
// True when the column of every frame is zero. Frame k's column is the COL_BYTE_PER_FRAME bytes at
// BYTE0 - k * stride, so the frames step backwards through the SIZE bytes of the buffer; each column
// must lie inside the buffer, which is checked only when its frame is reached.
bool is_zero_eram_block(const unsigned char* data, uint32_t BYTE0, uint32_t COL_BYTE_PER_FRAME, uint32_t stride,
                        uint32_t frames, uint32_t SIZE);
