#pragma once

#include <memory>
#include <string>

#include "pgm/ruroze/frame/owned.h"

class RUROZE_SOF_READER;

// What the SOF manager's source files share.

// Hands a new object over registered; until then a failed check frees it unregistered.
template <class T>
T* ruroze_hand_over(std::unique_ptr<T>& object) {
    ruroze_track_object(object.get());
    return object.release();
}

// True for the text of a combination: "@base=", exactly one "+", and "@eram=", "@cram=" or
// "@cram_hipi=" after it.
bool ruroze_is_sof_combination(const std::string& text);
