#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pgm/ruroze/frame/unit_prologue.h"

// What the units of the key object share beyond its header.

struct RUROZE_BIGNUM_FREE {
    // Cleared first: numbers may be parts of a signature or a key.
    void operator()(BIGNUM* number) const;
};
using RUROZE_BIGNUM = std::unique_ptr<BIGNUM, RUROZE_BIGNUM_FREE>;

// The NIDs of the curve table.
bool ruroze_supported_nid(uint32_t nid);

// The size-byte big-endian number at bytes; null when OpenSSL cannot make it.
RUROZE_BIGNUM ruroze_big_endian_number(const unsigned char* bytes, uint32_t size);

// Writes number big-endian into the size bytes at field, whose leading bytes the caller has zeroed;
// written_text is the failure text of a short write.
void ruroze_put_big_endian(const BIGNUM* number, unsigned char* field, uint32_t size, const char* written_text);
