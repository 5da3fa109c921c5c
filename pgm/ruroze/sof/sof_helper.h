#pragma once

#include <cstdint>
#include <string>

#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/ruroze/sof/sof_container.h"

class POF_ISECTORS;
namespace PB {
class OPTIONS;
}

// What a recorded problem of a design file does.
enum RUROZE_SOF_ERROR_HANDLE : uint32_t {
    RUROZE_SOF_ERROR_HANDLE_CONTINUE = 0,
    RUROZE_SOF_ERROR_HANDLE_FATAL = 1,
    RUROZE_SOF_ERROR_HANDLE_RETURN = 2,
};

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

    // --- Error records (sof_errors.cpp) --------------------------------------------------------------
    // Records a problem unless one is recorded already: the first stays, and the later one is only
    // reported on standard output.
    static void update_sof_error(RUROZE_SOF_ERROR_INFO& info, PGM_RUROZE_GENERIC_ENUM_TYPE reason_type,
                                 std::string reason, const char* format, ...) __attribute__((format(printf, 4, 5)));
    static void copy_ruroze_sof_error_info(const RUROZE_SOF_ERROR_INFO& source, RUROZE_SOF_ERROR_INFO& destination);
    static void copy_ruroze_sof_device_info(const RUROZE_SOF_DEVICE_INFO& source,
                                            RUROZE_SOF_DEVICE_INFO& destination);

    // --- Device information (sof_device_features.cpp) ------------------------------------------------
    // "crc", "jtag_user_code" and, when the design has one, the 32-byte "design_hash".
    static void get_device_info(const POF_ISECTORS* sectors, RUROZE_SOF_DEVICE_INFO& info);
    // The named features of the design's options; a VID part without power management is recorded.
    static void get_device_info(const PB::OPTIONS* option_data, RUROZE_SOF_DEVICE_INFO& info);
};
