/*
 * Fetches one record by its name from a reader that must not be null.
 */
#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_reader.h"

const RUROZE_SOF_DATA* data_find_sof_data(RUROZE_SOF_READER* reader, const std::string& name) {
    RUROZE_CHECK(reader != nullptr, "sof != NULL");
    return reader->get_data(name, "");
}
