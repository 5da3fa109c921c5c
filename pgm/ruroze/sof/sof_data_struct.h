#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/owned.h"

// A range of active frames of a mask design's data record, both ends included.
struct RUROZE_ACTIVE_FRAME {
    uint32_t first = 0;
    uint32_t last = 0;
};

// One section of one sector of a design; its key is full_name.
struct RUROZE_SOF_DATA {
    std::string cnt_name;
    std::string data_name;
    std::string full_name;  // "cnt_%s_data_%s_x%d_y%d"
    std::string salto_type;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t col = 0;  // bits per row
    uint32_t row = 0;  // rows
    uint32_t size = 0;
    RUROZE_BUFFER data;
    std::vector<RUROZE_ACTIVE_FRAME> active_frames;

    // Replaces the bytes with a copy of s bytes at d.
    void set_data(uint32_t s, const unsigned char* d);
};

// One vsection of a design other than its option and hand-off messages.
struct RUROZE_SOF_VDATA {
    std::string name;
    uint32_t type = 0;
    uint32_t subtype = 0;
    uint32_t size = 0;
    RUROZE_BUFFER data;

    void set_data(uint32_t s, const unsigned char* d);
};

// Unregister and free the records of a list, which is left empty.
void ruroze_release_sof_datas(std::vector<RUROZE_SOF_DATA*>& list);
void ruroze_release_sof_vdatas(std::vector<RUROZE_SOF_VDATA*>& list);
