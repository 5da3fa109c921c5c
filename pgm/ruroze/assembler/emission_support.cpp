#include "pgm/ruroze/assembler/emission_support.h"

#include <cstdarg>
#include <string>

#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"

unsigned char* emission_new_data(uint32_t size) {
    return ruroze_new_block_data(size);
}

void emission_free_data(unsigned char*& data) {
    if (data == nullptr) return;
    ruroze_untrack_block(data, true, RUROZE_WHERE::current());
    delete[] data;
    data = nullptr;
}

bool emission_dumps_golden(const PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings) {
    if (settings == nullptr) return false;
    const std::string& golden = settings->attribute.dump_golden;
    return !golden.empty() && golden != "OFF";
}
