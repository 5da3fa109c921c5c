#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pgm/ruroze/frame/unit_prologue.h"

// Host setting ("config" section): the 48-byte root-key hash (96 hexadecimal digits) of the
// certificate table's "TESTING" family. Its "TOLVEN" family takes the engineering root-key hash.
constexpr const char* TESTING_ROOT_KEY_HASH_KEY = "testing_root_key_hash";

// The certificate table's families, in the order they are searched: each a name and the 64 bytes that
// a certificate of it carries from its root-key hash on (the hash and 16 zero bytes).
std::vector<std::pair<std::string, std::vector<unsigned char>>> ruroze_cert_families();
