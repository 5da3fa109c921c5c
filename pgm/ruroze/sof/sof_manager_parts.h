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

// Writes the sector data of a reader as a design file of its own, for debugging: the type follows
// the output's extension, and the file says that it must not configure a device. With swizzle the
// reader's data are swizzled and are stored unswizzled. A file that cannot be written is the
// internal error "Fail to open file %s to write".
void ruroze_write_sof_data_file(const std::string& device_name, const std::string& device_pcf,
                                const std::string& family_pcf, const RUROZE_SOF_READER& reader,
                                const std::string& output, bool swizzle);
