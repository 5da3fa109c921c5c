#pragma once

#include <openssl/ec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/export.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/unit_prologue.h"
#include "ruroze/signing_key.h"

// Curve magic numbers: how the key structures of signing-key chains name a curve.
namespace curve_magic {
constexpr uint32_t PRIME256V1 = 0x21339360;
constexpr uint32_t SECP384R1 = 0x54326648;
constexpr uint32_t BRAINPOOLP384R1 = 0x38183011;
// Admitted by multi-root chains, but no key can be made on it.
constexpr uint32_t SM2 = 0x94912983;
}  // namespace curve_magic

// Digest magic numbers of signatures: the digest that was signed.
namespace hash_magic {
constexpr uint32_t SHA256 = 0x00113305;
constexpr uint32_t SHA384 = 0x30548820;
constexpr uint32_t SHA512 = 0x46652138;
}  // namespace hash_magic

// One supported curve.
struct RUROZE_CURVE_INFO {
    std::string name;  // OpenSSL short name
    uint32_t nid;
    uint32_t byte_size;  // of a coordinate, and of each signature half
    uint32_t magic_num;
    uint32_t hash_magic_num;  // digest of the signatures made on the curve
    std::vector<std::string> families;
};

// The supported curves, in lookup order.
extern const std::vector<RUROZE_CURVE_INFO> M_RUROZE_CURVE_INFO;

// The long name of a curve for messages; empty when OpenSSL has none.
std::string ruroze_curve_long_name(uint32_t nid);
