#pragma once

#include <cstdint>
#include <vector>

#include "pgm/h/pgm_ruroze_bootloader.h"

// The design's HPS data as a SOF reader holds it (reader is a RUROZE_SOF_READER). Kept apart from the
// assembler's header, which names the reader only by pointer.
const std::vector<PGM_RUROZE_BOOTLOADER*>* ruroze_reader_bootloaders(void* reader);
const unsigned char* ruroze_reader_handoff(void* reader, unsigned int& size);
