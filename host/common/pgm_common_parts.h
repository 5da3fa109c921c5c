#pragma once

#include <cstdint>
#include <string>

#include "host/host_export.h"

// The programmer's part list (npcf_file::PART_LIST) and the folder it ships in.
namespace PGM_COMMON {

// The path of the part list in the programmer folder. Without required it is given whether or not
// the file exists; with required a missing part list is an internal error of the host.
HOST_EXPORT std::string pgm_try_get_pgm_parts(bool required);
// The part list's text in a new array (freed by the caller with array delete) of size + 1 bytes, the
// last a zero; null when the file cannot be read.
HOST_EXPORT uint8_t* read_pgm_parts(const std::string& path, uint32_t& size);

}  // namespace PGM_COMMON

// The folder the programmer's modules ship in, which holds the part list: the programmer folder,
// without a trailing "/".
HOST_EXPORT std::string gen_get_module_path();
// The device database folder, which holds the design templates of each device under a folder of its
// process and device: the programmer folder's "device_db", without a trailing "/".
HOST_EXPORT std::string gen_get_device_db_fullpath();
