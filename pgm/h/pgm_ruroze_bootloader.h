#pragma once

#include <cstdint>

// One contiguous segment of an HPS boot loader, as SOF files store it. The record owns data, an array
// made with array new; lists of records are handed to whoever asked for them.
struct PGM_RUROZE_BOOTLOADER {
    uint32_t address = 0;  // HPS address of the first byte
    uint32_t size = 0;
    uint8_t* data = nullptr;
};
