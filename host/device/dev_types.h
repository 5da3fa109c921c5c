#pragma once

#include <cstdint>

// The codes of the host's part database. Parts, devices and dies are numbered by the database that
// the programmer folder holds; only the fixed codes below are known at build time.

using DEV_DEVICE_ENUM = uint32_t;
// Devices are numbered 1 to DEV_DEVICE_MAX - 1.
constexpr DEV_DEVICE_ENUM DEV_DEVICE_INVALID = 0;
constexpr DEV_DEVICE_ENUM DEV_DEVICE_MAX = 859;

using DEV_PART_ENUM = uint32_t;
// Parts are numbered from DEV_PART_FIRST in the order of the part database.
constexpr DEV_PART_ENUM DEV_PART_INVALID = 0;
constexpr DEV_PART_ENUM DEV_PART_GENERIC = 1;
constexpr DEV_PART_ENUM DEV_PART_FIRST = 2;
constexpr DEV_PART_ENUM DEV_PART_MAX = 0x00100000;

enum DEV_DIE_TYPE_ENUM : uint32_t {
    // Main dies.
    DEV_DIE_TYPE_KX4_HBM_REVA = 7,
    DEV_DIE_TYPE_KX4_HBM_REVB = 8,
    DEV_DIE_TYPE_KX_MAIN = 12,
    DEV_DIE_TYPE_RQ6_REVA = 23,
    // Interface-bus dies.
    DEV_DIE_TYPE_UIB_HBM_REVA = 42,
    DEV_DIE_TYPE_UIB_HBM_REVB = 43,
    DEV_DIE_TYPE_UIB_ASIC = 44,
    DEV_DIE_TYPE_NULL = 45,
    // Transceiver tiles, one per tile part code, in the order of the codes.
    DEV_DIE_TYPE_T1100A = 60,
    DEV_DIE_TYPE_T1100B,
    DEV_DIE_TYPE_T1100C,
    DEV_DIE_TYPE_T2100A,
    DEV_DIE_TYPE_T2100B,
    DEV_DIE_TYPE_T2100C,
    DEV_DIE_TYPE_T2200A,
    DEV_DIE_TYPE_T2200B,
    DEV_DIE_TYPE_T2200C,
    DEV_DIE_TYPE_T3100A,
    DEV_DIE_TYPE_T3100B,
    DEV_DIE_TYPE_T3100C,
    DEV_DIE_TYPE_T4100A,
    DEV_DIE_TYPE_T5100A,
};

// Where a die sits in its package.
enum DEV_DIE_LOCATION_ENUM : uint32_t {
    DEV_DIE_LOCATION_INVALID = 0,
    DEV_DIE_LOCATION_MAIN = 6,
    DEV_DIE_LOCATION_HSSI_0_0 = 10,
    DEV_DIE_LOCATION_HSSI_0_1,
    DEV_DIE_LOCATION_HSSI_1_0,
    DEV_DIE_LOCATION_HSSI_1_1,
    DEV_DIE_LOCATION_HSSI_2_0,
    DEV_DIE_LOCATION_HSSI_2_1,
    DEV_DIE_LOCATION_UIB_00 = 20,
    DEV_DIE_LOCATION_UIB_01,
    DEV_DIE_LOCATION_UIB_10,
    DEV_DIE_LOCATION_UIB_11,
};

// Part traits of test_part_trait_of.
using DEV_PART_TRAIT_ENUM = uint32_t;
constexpr DEV_PART_TRAIT_ENUM DEV_PART_TRAIT_AS_OPN = 48;

// Resource kinds of get_device_resource_count_of.
constexpr uint32_t DEV_RESOURCE_HPS = 32;
// Family variant of the parts that carry interface-bus dies.
constexpr uint32_t DEV_FAMILY_VARIANT_UIB = 37;
