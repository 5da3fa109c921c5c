#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The records that a SOF keeps of an embedded bitstream: packet 60 holds the version record,
// packet 61 the bitstream record. The host serialises both (NPCF_DATA_SERVER).

struct PGM_RUROZE_BITSTEAM_VERSION_ENTRY {
    std::string text;
};

struct PGM_RUROZE_BITSTEAM_VERSION {
    uint32_t format_version = 0;  // the readers accept 1
    uint32_t build = 0;           // the full version number of the tool that embedded it
    std::string text;
    std::vector<PGM_RUROZE_BITSTEAM_VERSION_ENTRY> entries;
};

// One byte block of the bitstream record; the bytes stay their owner's.
struct PGM_RUROZE_BITSTEAM_DATA {
    uint32_t size = 0;
    const uint8_t* data = nullptr;
};

struct PGM_RUROZE_BITSTEAM {
    PGM_RUROZE_BITSTEAM_DATA device_info;  // the serialised device information of the SOF
    PGM_RUROZE_BITSTEAM_DATA data1;        // the record list of the full bitstream
    PGM_RUROZE_BITSTEAM_DATA data2;        // the record list of the peripheral bitstream, or none
    PGM_RUROZE_BITSTEAM_DATA data3;
    PGM_RUROZE_BITSTEAM_DATA data4;
    PGM_RUROZE_BITSTEAM_DATA data5;
};
