#pragma once

#include <cstdint>
#include <string>

#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/ruroze/sof/sof_container.h"
#include "pgm/ruroze/sof/sof_data_struct.h"

class POF_ISECTORS;
class PGM_PROTOBUF;
namespace PB {
class OPTIONS;
class HANDOFF_HPS;
}  // namespace PB

// A byte that is unset, false or true.
constexpr unsigned char RUROZE_BYTE_HAS_NOT_INITIALIZE = 0;
constexpr unsigned char RUROZE_BYTE_BOOLEAN_FALSE = 1;
constexpr unsigned char RUROZE_BYTE_BOOLEAN_TRUE = 2;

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
    static void read_sof(const std::string& file, RUROZE_POF_DATA& sof_data, bool legacy);
    // Writes sof_data and consumes its packets, each freed once written; ptag_count is written as
    // stored. A path that cannot be opened is refused before any packet is consumed, and a failed
    // write leaves the packets not yet written. The output may be the input: it replaces the file
    // only once it is complete.
    static void write_sof(const std::string& file, RUROZE_POF_DATA& sof_data);
    // The tag's name, "UNKNOWN" for a tag without one.
    static std::string get_ptag_name(unsigned short ptag);
    // Each appends its bytes (numbers low byte first) and runs the CRC over them.
    static void write_word_to_sof(std::string& stream, unsigned short value, unsigned short& running_crc);
    static void write_dword_to_sof(std::string& stream, unsigned int value, unsigned short& running_crc);
    static void write_data_to_sof(std::string& stream, const unsigned char* data, unsigned int size,
                                  unsigned short& running_crc);

    // --- Opening a design (sof_open.cpp) --------------------------------------------------------------
    // Opens the design through the object-file library and fills info; the sector set is the
    // caller's. The first handle says what a recorded problem does, the second what an unsupported
    // device does.
    static POF_ISECTORS* read_sof_sectors(const std::string& file, RUROZE_SOF_DEVICE_INFO& info,
                                          const std::string& fallback_pcf, RUROZE_SOF_ERROR_HANDLE error_handle,
                                          RUROZE_SOF_ERROR_HANDLE support_handle);
    static void get_sof_device_info(const POF_ISECTORS* sectors, RUROZE_SOF_DEVICE_INFO& info, const std::string& file,
                                    const std::string& fallback_pcf);
    // The device and family PCF of a device name: the device model, then the pre-production names,
    // then the fallback device PCF.
    static void get_device_pcfs(const std::string& device_name, RUROZE_SOF_BASIC_INFO& info,
                                const std::string& fallback_pcf);
    static void hardcode_pcfs_name(const std::string& device_name, RUROZE_SOF_BASIC_INFO& info,
                                   const std::string& fallback_pcf);

    // --- Error records (sof_errors.cpp) --------------------------------------------------------------
    // Records a problem unless one is recorded already: the first stays, and the later one is only
    // reported on standard output.
    static void update_sof_error(RUROZE_SOF_ERROR_INFO& info, PGM_RUROZE_GENERIC_ENUM_TYPE reason_type,
                                 std::string reason, const char* format, ...) __attribute__((format(printf, 4, 5)));
    static void copy_ruroze_sof_error_info(const RUROZE_SOF_ERROR_INFO& source, RUROZE_SOF_ERROR_INFO& destination);
    static void copy_ruroze_sof_device_info(const RUROZE_SOF_DEVICE_INFO& source, RUROZE_SOF_DEVICE_INFO& destination);

    // --- Build-version and option compatibility (sof_compatible.cpp) -----------------------------------
    // The row of the compatibility table for a family and file kind, or null.
    static const RUROZE_SOF_COMPATIBLE_CHECK* get_sof_compatible_check(const std::string& family,
                                                                       const std::string& file);
    // Records "incompatible" when the design tool that wrote the file is older than the table allows.
    static void check_build_version(const std::string& creator, const std::string& file, const std::string& family,
                                    RUROZE_SOF_ERROR_INFO& error_info);
    // Reads "major.minor.update " from the front of creator, which loses that text.
    static bool get_creator_version(std::string& creator, uint32_t& major, uint32_t& minor, uint32_t& update);
    // Strips the tool's header and every " Patches <word>" segment.
    static void get_rid_creator_header_and_patches(std::string& creator);
    // Records "incompatible" at the first option feature that the table does not allow.
    static void check_sof_option_compatible(const std::string& file, const std::string& family,
                                            const PB::OPTIONS* option_data, RUROZE_SOF_ERROR_INFO& error_info);
    // Merges the internal-oscillator and ASIC settings of a design into two three-state bytes.
    static void get_none_conflict_option(const PB::OPTIONS* option_data, unsigned char& intosc, unsigned char& asic);

    // --- Sector data, options and vsections (sof_data.cpp) ---------------------------------------------
    // One record per section of every present sector, in sector and section order; the records are
    // the caller's. The library's swizzle or unswizzle runs first when asked for. With take, the records
    // take the sections' bytes over where the host lets them go (the sectors are only freed afterwards).
    static void get_sof_data(std::vector<RUROZE_SOF_DATA*>& sof_data, POF_ISECTORS* sectors, bool swizzle,
                             bool unswizzle, bool verbose, bool take = false);
    // Parses the OPTIONS, PR_OPTIONS and HANDOFF vsections into new messages and keeps every other
    // vsection as a record; all are the caller's. Message bytes that do not parse are refused: an
    // internal error, or, for a caller that takes problems back in a record, the file's problem
    // "corrupted" in problems, where the sorting stops.
    static void get_sof_option_data_and_vdata(std::vector<RUROZE_SOF_VDATA*>& sof_vdata, PB::OPTIONS** option_data,
                                              PB::OPTIONS** pr_option_data, PB::HANDOFF_HPS** hps_handoff,
                                              const POF_ISECTORS* sectors, bool verbose,
                                              RUROZE_SOF_ERROR_INFO* problems = nullptr);
    // The option message as the host's text-form tree, made from its debug text; null for a null
    // message or a text the host cannot take. The tree is the caller's and is not registered.
    static PGM_PROTOBUF* convert_option_to_pgm_protobuf(const PB::OPTIONS* option);

    // --- Device information (sof_device_features.cpp) ------------------------------------------------
    // "crc", "jtag_user_code" and, when the design has one, the 32-byte "design_hash".
    static void get_device_info(const POF_ISECTORS* sectors, RUROZE_SOF_DEVICE_INFO& info);
    // The named features of the design's options; a VID part without power management is recorded.
    static void get_device_info(const PB::OPTIONS* option_data, RUROZE_SOF_DEVICE_INFO& info);
};
