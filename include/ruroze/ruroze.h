#pragma once

#include <cstdint>
#include <string>

#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "ruroze/export.h"

// The library's public header: its types, shared with its host, and the operations of RUROZE_MGR.
// A host links libruroze.so and the host layer libruroze_host.so (CMake: ruroze::ruroze, ruroze::host).

// One message for the user, appended to a list that the caller of an exported operation owns.
struct RUROZE_MSG {
    unsigned char type;  // 0 information, 1 warning
    std::string text;    // formatted before it is stored
};

// An owned byte buffer (array new). When tracked, `data` is registered with the memory tracker as an
// array of unsigned char. data is null exactly when size is 0; a holder that hands data on clears
// both, so that destruction frees nothing. The buffer is wiped before it is freed, since it may carry
// key material. For a sector's bits the two words give its shape.
struct RUROZE_EXPORT RUROZE_BYTE {
    // size bytes of fill; size 0 is a failed check.
    RUROZE_BYTE(uint32_t s, unsigned char fill, bool track);
    RUROZE_BYTE(const RUROZE_BYTE&) = delete;
    RUROZE_BYTE& operator=(const RUROZE_BYTE&) = delete;
    ~RUROZE_BYTE() noexcept(false);

    // Both data and size set; neither is "empty"; one without the other is an internal error.
    bool is_valid() const;
    // Copies s bytes of d to offset i; all of them must land inside the buffer.
    void copy_in(const unsigned char* d, uint32_t s, uint32_t i);

    unsigned char* data = nullptr;
    uint32_t size = 0;
    uint32_t sector_type = 0;  // the low 7 bits of the sector's unique-sector id
    uint32_t matrix_size = 0;  // columns in bits 0-15, rows in bits 16-31
    bool tracked = false;      // data is registered with the memory tracker
};

// One output record of a bitstream; whoever holds the list frees data with array delete. The records
// of a bitstream, written one after another in list order, are its RBF file.
struct RUROZE_DATA {
    unsigned int size;    // bytes
    unsigned char* data;  // from array new
    unsigned int type;    // 1 to 11: a section's first record names it (2 CMF, 3 IO, 4 CORE, 5 PR,
                          // 6 ASIC, 7 HPIO, 8 DCIO, 9 HPS, 10 TEST, 11 CERT), its later ones are 1
};
constexpr unsigned int RUROZE_DATA_TYPE_INVALID = 0;
constexpr unsigned int RUROZE_DATA_TYPE_DO_NOT_USE_MAX = 12;

// What every main descriptor of a bitstream must agree on.
struct RUROZE_BITSTREAM_INFO {
    std::string opn;     // filled by the library interface after the analysis
    std::string family;  // likewise
    uint32_t usercode = 0;
    uint32_t checksum = 0;
    uint32_t prog_mode = 0;  // 0xFFFFFFFF when the descriptor's code has no conversion
    PGM_RUROZE_GENERIC_ENUM_TYPE hps_dap_split_mode = PGM_RUROZE_GENERIC_ENUM_TYPE{};
    bool skip_conf_done_check = false;
    bool valid = false;  // set in every copy handed out; in the analyser, once a main descriptor was read
};

// The operations of the library for its host.
#include "ruroze/ruroze_mgr.h"
