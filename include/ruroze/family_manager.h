#pragma once

#include <string>

#include "ruroze/argument_set.h"
#include "ruroze/export.h"

// The family assembler, RUROZE_FAMILY_VAR1, is the library's own: to a host it is a handle.
class RUROZE_FAMILY_VAR1;

// The one place where family assemblers are made: the assembler of the family ("tolven" or
// "riverstone", with or without "_family") for the device, reading the argument set while it runs.
// With owns_argument the assembler owns the argument set (made with new and registered with the
// memory tracker) and destroys it with itself; otherwise the set stays the caller's and must outlive
// the assembler. With read_device_info it loads the programmer's device information of the device
// when it is made. The result is registered with the memory tracker; the library's own callers
// unregister it and delete it through its virtual destructor. A host, which sees no more of the class
// than its name, passes it on as an ASIC writeback handle and releases it with
// RUROZE_MGR::delete_asic_writeback, which does both. A family that the device model does not support
// is the internal error "Family PCF \"%s\" is not supported", any family but the two "Fail to create
// family assembler for family PCF %s" (through assertion, ruroze/frame.h).
class RUROZE_EXPORT RUROZE_FAMILY_MANAGER {
public:
    static RUROZE_FAMILY_VAR1* create_family_assembler(std::string device_pcf, std::string family_pcf,
                                                       RUROZE_TOLVEN_ARG* argument, bool owns_argument,
                                                       bool read_device_info);
};
