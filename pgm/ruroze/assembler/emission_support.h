#pragma once

#include <cstdint>

#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/unit_prologue.h"

// Messages of the section emission: printed through the host's message service in stand-alone mode
// only. Information lines stand at the message offset plus their level; warnings are unindented.
inline constexpr auto& emission_info = ruroze_standalone_info;
inline constexpr auto& emission_warning = ruroze_standalone_warning;

// A zero-filled buffer that is to become a block's data, registered with the memory tracker.
unsigned char* emission_new_data(uint32_t size);
// Frees a buffer of emission_new_data that no block took over.
void emission_free_data(unsigned char*& data);

#include <vector>

#include "pgm/ruroze/assembler/family_var1.h"

// What one call of fillup_bitstream walks through: the batch's sector groups, one per data element in
// element order, and its CRAM start-up records, taken in order (a taken record's data is null).
struct RUROZE_EMISSION_BATCH {
    std::vector<FBGEN_IMBLOCK_GROUP*>& groups;
    std::vector<FBGEN_IMBLOCK_GROUP*>::iterator group_iter;
    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings;
    std::vector<RUROZE_DATA>* cram_startup;  // null in the firmware-file form
    size_t next_startup = 0;
    uint32_t cram_group_count = 0;
};

// Whether the generator's golden data of a batch under these settings is dumped once it is emitted.
bool emission_dumps_golden(const PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings);

// Emits one data element with its sector group: set-up actions, sector list, CRAM start-up, group
// descriptor and the group's data.
void emit_data_group(RUROZE_FAMILY_VAR1& assembler, PGM_COMMON_XML_ELEMENT* element, RUROZE_EMISSION_BATCH& batch);
