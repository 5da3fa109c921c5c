#include <algorithm>
#include <memory>

#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

template <class RECORD>
RECORD* first_named(const std::vector<RECORD*>& list, const std::string& name) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const RECORD* r) { return r->name == name; });
    return found == list.end() ? nullptr : *found;
}

}  // namespace

// --- Records ---------------------------------------------------------------------------------------

void RUROZE_SOF_RECORDS::release() {
    release_data();
    release_bootloaders();
}

void RUROZE_SOF_RECORDS::release_bootloaders() {
    for (PGM_RUROZE_BOOTLOADER* record : bootloaders) {
        delete[] record->data;
        delete record;
    }
    bootloaders.clear();
}

void RUROZE_SOF_RECORDS::release_data() {
    while (!datas.empty()) {
        RUROZE_SOF_DATA* record = datas.back();
        datas.pop_back();
        ruroze_untrack_object_if_known(record);
        delete record;
    }
    while (!vdatas.empty()) {
        RUROZE_SOF_VDATA* record = vdatas.back();
        vdatas.pop_back();
        ruroze_untrack_object_if_known(record);
        delete record;
    }
    forget_index();
}

void RUROZE_SOF_RECORDS::forget_index() {
    m_index.clear();
    m_indexed = 0;
}

void RUROZE_SOF_RECORDS::index_new_records() {
    if (datas.size() < m_indexed) forget_index();
    for (; m_indexed < datas.size(); ++m_indexed) {
        RUROZE_SOF_DATA* record = datas[m_indexed];
        if (record != nullptr) m_index[record->full_name].push_back(record);
    }
}

RUROZE_SOF_DATA* RUROZE_SOF_RECORDS::find(const std::string& full_name, const std::string& data_name) {
    index_new_records();
    const auto found = m_index.find(full_name);
    if (found == m_index.end()) return nullptr;
    for (RUROZE_SOF_DATA* record : found->second)
        if (data_name.empty() || record->data_name == data_name) return record;
    return nullptr;
}

// --- The reader's data lists -----------------------------------------------------------------------

void RUROZE_SOF_READER::add_data(const std::string& cnt_name, const std::string& data_name,
                                 const std::string& full_name, const std::string& tile_type, uint32_t x, uint32_t y,
                                 uint32_t col, uint32_t row, uint32_t size, const unsigned char* data) {
    RUROZE_CHECK(cnt_name.size() && data_name.size() && full_name.size() && size > 0 && data != nullptr,
                 "t1.size() && t2.size() && t3.size() && t9 > 0 && t10 != NULL");
    RUROZE_CHECK(get_data(full_name, data_name) == nullptr, "get_data(t3, t2) == NULL");
    auto record = std::make_unique<RUROZE_SOF_DATA>();
    record->cnt_name = cnt_name;
    record->data_name = data_name;
    record->full_name = full_name;
    record->salto_type = tile_type;
    record->x = x;
    record->y = y;
    record->col = col;
    record->row = row;
    record->set_data(size, data);
    ruroze_track_object(record.get());
    m_records.datas.push_back(record.release());
}

void RUROZE_SOF_READER::add_data(RUROZE_SOF_DATA* data) {
    RUROZE_CHECK(data != nullptr, "data != NULL");
    m_records.datas.push_back(data);
}

RUROZE_SOF_DATA* RUROZE_SOF_READER::search_data(const std::string& full_name, const std::string& data_name) {
    return m_records.find(full_name, data_name);
}

RUROZE_SOF_DATA* RUROZE_SOF_READER::get_data(const std::string& full_name, const std::string& data_name) {
    return search_data(full_name, data_name);
}

RUROZE_SOF_DATA* RUROZE_SOF_READER::get_data_with_data_name(const std::string& data_name) {
    auto& list = m_records.datas;
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const RUROZE_SOF_DATA* r) { return r->data_name == data_name; });
    if (found == list.end()) return nullptr;
    RUROZE_SOF_DATA* record = *found;
    list.erase(found);
    m_records.forget_index();
    return record;
}

std::vector<RUROZE_SOF_DATA*> RUROZE_SOF_READER::take_datas_with_data_name(const std::string& data_name) {
    std::vector<RUROZE_SOF_DATA*> taken;
    auto& list = m_records.datas;
    const auto kept = std::stable_partition(
        list.begin(), list.end(), [&](const RUROZE_SOF_DATA* r) { return r == nullptr || r->data_name != data_name; });
    taken.assign(kept, list.end());
    list.erase(kept, list.end());
    m_records.forget_index();
    return taken;
}

RUROZE_SOF_VDATA* RUROZE_SOF_READER::get_vdata(const std::string& name) const {
    return first_named(m_records.vdatas, name);
}

RUROZE_SOF_VDATA* RUROZE_SOF_READER::search_vdata(const std::string& name) const {
    return get_vdata(name);
}

void RUROZE_SOF_READER::invert_data() {
    for (RUROZE_SOF_DATA* record : m_records.datas) {
        RUROZE_CHECK(record != nullptr, "data != NULL");
        std::transform(record->data.begin(), record->data.end(), record->data.begin(),
                       [](unsigned char b) { return static_cast<unsigned char>(~b); });
    }
}

void RUROZE_SOF_READER::delete_data() {
    m_records.release_data();
    m_option_data.reset();
    m_pr_option_data.reset();
    m_hps_handoff_data.reset();
    m_hps_handoff_raw_data.reset();
    m_hps_handoff_raw_data_size = 0;
}
