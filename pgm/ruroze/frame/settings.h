#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "pgm/ruroze/frame/export.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/unit_prologue.h"
#include "ruroze/settings.h"

// One registered block of the memory tracker.
struct RUROZE_MEM_PTR_INFO {
    std::string type_name;
    unsigned int file_index;  // into the tracker's table of source-file base names
    unsigned int line;
    bool is_array;
    void* ptr;
    // How the leak check frees the block, and its size for the routines that wipe.
    RUROZE_MEM_RELEASE release;
    size_t bytes;
    uint64_t order;  // registration count, for reporting oldest first
};

// The tracker's records, indexed by address so that every registration costs constant time.
struct RUROZE_MEM_PTR_LIST {
    std::unordered_map<void*, RUROZE_MEM_PTR_INFO> records;
    uint64_t registrations = 0;
};

// Lends stand-alone mode to one job, so that it lists its work as the stand-alone tool does, for a
// caller that does not run stand-alone. A failed check inside the job still reaches that caller as
// the operation's error, and the mode is switched back on every way out. A process that runs
// stand-alone keeps its own mode, failures included.
class RUROZE_STANDALONE_LISTING {
public:
    RUROZE_STANDALONE_LISTING();
    ~RUROZE_STANDALONE_LISTING();
    RUROZE_STANDALONE_LISTING(const RUROZE_STANDALONE_LISTING&) = delete;
    RUROZE_STANDALONE_LISTING& operator=(const RUROZE_STANDALONE_LISTING&) = delete;

private:
    bool m_lent;
};
