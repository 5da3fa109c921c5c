#pragma once

#include <cstdint>
#include <string>

#include "pgm/ruroze/sof/sof_container.h"

class RUROZE_FILE_WRITER;

class RUROZE_SOF_HELPER {
public:
    // --- Packet container (sof_container.cpp) --------------------------------------------------------
    // Reads the whole file into sof_data, which the caller passes fresh. With legacy the terminator
    // stays as the last packet and a file of another extension is read with any type text. Every
    // fault is a failed check.
    static void read_sof(std::string file, RUROZE_POF_DATA& sof_data, bool legacy);
    // Writes sof_data and consumes its packets; ptag_count is written as stored. The output may be
    // the input: it replaces the file only once it is complete.
    static void write_sof(std::string file, RUROZE_POF_DATA& sof_data);
    // The tag's name, "UNKNOWN" for a tag without one.
    static std::string get_ptag_name(unsigned short ptag);
    // Each appends its bytes (numbers low byte first) and runs the CRC over them.
    static void write_word_to_sof(std::string& stream, unsigned short value, unsigned short& running_crc);
    static void write_dword_to_sof(std::string& stream, unsigned int value, unsigned short& running_crc);
    static void write_data_to_sof(std::string& stream, const unsigned char* data, unsigned int size,
                                  unsigned short& running_crc);
};
