#pragma once

#include "host/msg/mem_initializer.h"

// Builds the library's unload hook on its first call, so that the hook outlives every unit's tables.
void ruroze_dll_attach();

namespace {

// What every source unit of the library does before it builds anything of its own: register with the
// host's memory manager under the library's name, for as long as the unit is loaded. Being defined in a
// header that every unit includes first, it gives each unit one such object.
struct RUROZE_UNIT_PROLOGUE {
    MEM_INITIALIZER mem_initializer{"RUROZE"};
    RUROZE_UNIT_PROLOGUE() { ruroze_dll_attach(); }
};

const RUROZE_UNIT_PROLOGUE ruroze_unit_prologue;

}  // namespace
