#pragma once

#include <deque>
#include <string>

#include "host/host_export.h"

class POF_ISECTORS;

// The legality check of a partial-reconfiguration design (PMSF) against the static design (SMSF) it
// was compiled with: both for the same device, and every sector of the PMSF one of the SMSF at the
// same place, of the same kind and with sections of the same names and shapes.
class HOST_EXPORT PRSEC_FACTORY {
public:
    // True when the PMSF is legal; otherwise its messages are held, one per fault.
    bool check_pmsf_legality(const POF_ISECTORS* pmsf, const std::string& smsf_file);
    size_t get_error_count() const { return m_errors.size(); }
    // The oldest message held, which is then dropped; empty when none is held.
    std::string pop_error_message();

private:
    std::deque<std::string> m_errors;
};

// One per thread, since it holds the messages of its last check.
HOST_EXPORT PRSEC_FACTORY* prsec_get_factory();
