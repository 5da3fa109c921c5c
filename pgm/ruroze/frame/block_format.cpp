#include "pgm/ruroze/frame/block_format.h"

#include "host/common/digest.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/unit_prologue.h"

namespace block_4k {

uint32_t compute_crc(const unsigned char* block) {
    constexpr bool MSB_FIRST = true;
    return ~PGM_COMMON::msb_calculate_crc32(block, 0, CRC_BITS, CRC_INITIAL, CRC_POLYNOMIAL, MSB_FIRST);
}

void seal(unsigned char* block) {
    put_dword(block + CRC, compute_crc(block));
}

bool is_sealed(const unsigned char* block) {
    return get_dword(block + CRC) == compute_crc(block);
}

}  // namespace block_4k
