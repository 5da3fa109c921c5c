#include <cstring>

#include "host/protobuf/pgm_protobuf.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_helper.h"

PGM_PROTOBUF* RUROZE_SOF_HELPER::convert_option_to_pgm_protobuf(const PB::OPTIONS* option) {
    if (option == nullptr) return nullptr;
    const std::string debug = option->DebugString();
    return PGM_COMMON::convert_string_to_pgm_protobuf(std::string(debug.c_str(), strnlen(debug.c_str(), debug.size())));
}
