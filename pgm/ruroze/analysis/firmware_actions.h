#pragma once

#include <cstdint>

#include "pgm/h/ruroze_action_layouts.h"

// The digest kind of a firmware's FIXED action, as the manifest record keeps it.
enum RUROZE_FIRMWARE_DIGEST : uint8_t {
    RUROZE_FIRMWARE_DIGEST_SHA256 = 0,
    RUROZE_FIRMWARE_DIGEST_SHA384 = 1,
    RUROZE_FIRMWARE_DIGEST_NONE = 2,
};

// The code of the UPGRADE action, looked up once per process.
uint32_t ruroze_upgrade_action_code();
