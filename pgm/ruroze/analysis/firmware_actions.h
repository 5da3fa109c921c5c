#pragma once

#include <cstdint>

// The UPGRADE action of a firmware upgrade: [code][size][data block count][word][magic]...
namespace upgrade_action {
constexpr uint32_t SIZE = 4;
constexpr uint32_t DATA_COUNT = 8;
constexpr uint32_t MAGIC = 16;
constexpr uint32_t HEADER = 24;  // the smallest action
constexpr uint32_t MAGIC_VALUE = 0x6DABF6E8;
}  // namespace upgrade_action

// The digest kind of a firmware's FIXED action, as the manifest record keeps it.
enum RUROZE_FIRMWARE_DIGEST : uint8_t {
    RUROZE_FIRMWARE_DIGEST_SHA256 = 0,
    RUROZE_FIRMWARE_DIGEST_SHA384 = 1,
    RUROZE_FIRMWARE_DIGEST_NONE = 2,
};

// The code of the UPGRADE action, looked up once per process.
uint32_t ruroze_upgrade_action_code();
