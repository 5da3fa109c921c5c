#include "pgm/ruroze/sof/sof_data_struct.h"

#include "pgm/ruroze/frame/check.h"

void RUROZE_SOF_DATA::set_data(uint32_t s, const unsigned char* d) {
    RUROZE_CHECK(s > 0 && d != nullptr, "s > 0 && d != NULL");
    data = RUROZE_BUFFER::copy_of(d, s);
    size = s;
    RUROZE_CHECK(size == s && !data.empty(), "size == s && data != NULL");
}

void RUROZE_SOF_VDATA::set_data(uint32_t s, const unsigned char* d) {
    RUROZE_CHECKF(s > 0 && d != nullptr,
                  "Try to set data for %s RUROZE_SOF_VDATA, but the size is %d and data pointer is%s NULL",
                  name.c_str(), s, d != nullptr ? " not" : "");
    data = RUROZE_BUFFER::copy_of(d, s);
    size = s;
    RUROZE_CHECK(size == s && !data.empty(), "size == s && data != NULL");
}

namespace {
template <class RECORD>
void release_all(std::vector<RECORD*>& list) {
    for (RECORD* record : list) {
        ruroze_untrack_object_if_known(record);
        delete record;
    }
    list.clear();
}
}  // namespace

void ruroze_release_sof_datas(std::vector<RUROZE_SOF_DATA*>& list) {
    release_all(list);
}
void ruroze_release_sof_vdatas(std::vector<RUROZE_SOF_VDATA*>& list) {
    release_all(list);
}
