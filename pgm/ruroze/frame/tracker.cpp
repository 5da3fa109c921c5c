#include "pgm/ruroze/frame/settings.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "host/common/pgm_common.h"
#include "host/msg/pgm_common_msg.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/handles.h"
#include "pgm/ruroze/frame/messages.h"

// The memory tracker of the settings object. Records are indexed by address and numbered in
// registration order, so each call costs constant time and the leak report can still run oldest first.
// Failures are reported after the lock is let go, since the failed check reaches the tracker again.

namespace {

// Where an earlier registration of a block came from, copied out for a failure text.
struct MEM_ORIGIN {
    std::string file;
    unsigned int line;
    std::string type_name;
};

void free_raw_array(void* ptr, size_t /*bytes*/) {
    ::operator delete[](ptr);
}

void leave_raw_array(void* /*ptr*/, size_t /*bytes*/) {}

void free_raw_object(void* ptr, size_t /*bytes*/) {
    ::operator delete(ptr);
}

// Whether a type name, as the run time gives it, is that of a built-in or a pointer type. new[] may
// keep the element count in front of an array of class type, where its storage begins; arrays of
// built-in and pointer types keep none, so their storage begins at the element pointer.
bool names_plain_elements(const char* type_name) {
    static constexpr std::string_view BUILT_IN = "vwbcahstijlmxynofdeg";
    static constexpr std::string_view BUILT_IN_D = "isun";  // char32_t, char16_t, char8_t, nullptr_t
    const std::string_view name = type_name != nullptr ? type_name : "";
    if (name.size() == 1) return BUILT_IN.find(name[0]) != std::string_view::npos;
    if (name.size() == 2 && name[0] == 'D') return BUILT_IN_D.find(name[1]) != std::string_view::npos;
    return name.size() > 1 && name[0] == 'P';
}

// Without the allocated type only storage that keeps no element count can be released as allocated;
// an array of any other type is reported by the leak check and left to its owner, since freeing it from
// the element pointer would free an address that was never allocated.
RUROZE_MEM_RELEASE raw_release(const char* type_name, bool is_array) {
    if (!is_array) return free_raw_object;
    return names_plain_elements(type_name) ? free_raw_array : leave_raw_array;
}

}  // namespace

std::string RUROZE_SETTING_MGR::file_name_of(unsigned int file_index) const {
    return file_index < m_mem_file_names.size() ? m_mem_file_names[file_index] : std::string();
}

unsigned int RUROZE_SETTING_MGR::file_index_of(const char* file) {
    std::string name = PGM_COMMON::get_filename(file != nullptr ? file : "");
    const auto [entry, added] = m_mem_file_index.try_emplace(name, static_cast<unsigned int>(m_mem_file_names.size()));
    if (added) m_mem_file_names.push_back(std::move(name));
    return entry->second;
}

void RUROZE_SETTING_MGR::store_mem_ptr(const char* type_name, bool is_array, void* ptr, const char* file,
                                       unsigned int line) {
    store_mem_ptr(type_name, is_array, ptr, file, line, raw_release(type_name, is_array), 0);
}

void RUROZE_SETTING_MGR::store_mem_ptr(const char* type_name, bool is_array, void* ptr, const char* file,
                                       unsigned int line, RUROZE_MEM_RELEASE release, size_t bytes) {
    RUROZE_SETTING_MGR& settings = mgr();
    if (!settings.m_memory_track) return;
    const char* const type = type_name != nullptr ? type_name : "";
    std::optional<MEM_ORIGIN> existing;
    {
        const std::lock_guard<std::mutex> guard(settings.m_mem_lock);
        if (!settings.m_mem_ptr_list) settings.m_mem_ptr_list = std::make_unique<RUROZE_MEM_PTR_LIST>();
        RUROZE_MEM_PTR_LIST& list = *settings.m_mem_ptr_list;
        const auto found = list.records.find(ptr);
        if (found != list.records.end()) {
            const RUROZE_MEM_PTR_INFO& record = found->second;
            existing = MEM_ORIGIN{settings.file_name_of(record.file_index), record.line, record.type_name};
        } else {
            list.records.emplace(ptr, RUROZE_MEM_PTR_INFO{type, settings.file_index_of(file), line, is_array, ptr,
                                                          release, bytes, list.registrations++});
            settings.m_mem_record_count = list.records.size();
        }
    }
    RUROZE_CHECKF(!existing,
                  "Memory pointer %p already exists.                                            \n"
                  "Existing at File: %s, Line: %d, Type: %s                                            \n"
                  "New at File: %s, Line: %d, Type: %s",
                  ptr, existing->file.c_str(), existing->line, existing->type_name.c_str(), file, line, type);
}

void RUROZE_SETTING_MGR::delete_mem_ptr(void* ptr, bool is_array, const char* file, unsigned int line) {
    RUROZE_SETTING_MGR& settings = mgr();
    if (!settings.m_memory_track) return;
    bool found_record = false;
    std::optional<MEM_ORIGIN> mismatch;
    {
        const std::lock_guard<std::mutex> guard(settings.m_mem_lock);
        if (!settings.m_mem_ptr_list) return;
        auto& records = settings.m_mem_ptr_list->records;
        const auto found = records.find(ptr);
        found_record = found != records.end();
        if (found_record && found->second.is_array != is_array) {
            const RUROZE_MEM_PTR_INFO& record = found->second;
            mismatch = MEM_ORIGIN{settings.file_name_of(record.file_index), record.line, record.type_name};
        } else if (found_record) {
            records.erase(found);
            settings.m_mem_record_count = records.size();
        }
    }
    RUROZE_CHECKF(found_record, "Not able to find memory delete at File: %s, Line: %d", file, line);
    RUROZE_CHECKF(
        !mismatch,
        "Invalid memory deletion.                                                            \n"
        "Creation at File: %s, Line: %d, Type: %s                                                            \n"
        "Deletion at FIle: %s, Line: %d",
        mismatch->file.c_str(), mismatch->line, mismatch->type_name.c_str(), file, line);
}

void RUROZE_SETTING_MGR::getrid_mem_ptr_from_list(void* ptr, const char* file, unsigned int line) {
    RUROZE_SETTING_MGR& settings = mgr();
    bool removed = false;
    {
        const std::lock_guard<std::mutex> guard(settings.m_mem_lock);
        if (!settings.m_mem_ptr_list) return;
        removed = settings.m_mem_ptr_list->records.erase(ptr) > 0;
        settings.m_mem_record_count = settings.m_mem_ptr_list->records.size();
    }
    RUROZE_CHECKF(removed, "Not able to find memory to remove at File: %s, Line: %d, Pointer: %p", file, line, ptr);
}

// Both look at the records whatever the switch says: a block registered while tracking was on keeps
// its record after tracking is switched off. With no record at all they return at once.
void RUROZE_SETTING_MGR::forget_mem_ptr(void* ptr) noexcept {
    RUROZE_SETTING_MGR& settings = *get_mgr();
    if (settings.m_mem_record_count == 0) return;
    const std::lock_guard<std::mutex> guard(settings.m_mem_lock);
    if (!settings.m_mem_ptr_list) return;
    settings.m_mem_ptr_list->records.erase(ptr);
    settings.m_mem_record_count = settings.m_mem_ptr_list->records.size();
}

bool RUROZE_SETTING_MGR::knows_mem_ptr(void* ptr) {
    RUROZE_SETTING_MGR& settings = mgr();
    if (settings.m_mem_record_count == 0) return false;
    const std::lock_guard<std::mutex> guard(settings.m_mem_lock);
    return settings.m_mem_ptr_list && settings.m_mem_ptr_list->records.count(ptr) != 0;
}

void RUROZE_SETTING_MGR::delete_all_mem_ptr(bool leak_check) {
    RUROZE_SETTING_MGR& settings = mgr();
    if (!leak_check) {
        // The blocks stay registered: their owners unregister and free them while the error unwinds,
        // or the process ends. Freeing them here would free them a second time.
        {
            const std::lock_guard<std::mutex> guard(settings.m_mem_lock);
            if (!settings.m_mem_ptr_list) return;
            if (settings.m_mem_ptr_list->records.empty()) {
                settings.m_mem_ptr_list.reset();
                return;
            }
        }
        if (!is_standalone_exe()) return;
        const PGM_COMMON_MSG_TYPE warning = host_msg_type(PGM_COMMON_MSG_TYPE_WARNING);
        PGM_COMMON_MSG::print_msg(warning, 0, "%s", "Deleting memory before internal error");
        PGM_COMMON_MSG::print_msg(warning, 0, "%s", "Successfully delete memory");
        return;
    }

    // Detached first, so that what the release reaches finds no list and nothing is freed twice.
    std::unique_ptr<RUROZE_MEM_PTR_LIST> detached;
    std::vector<std::string> file_names;
    {
        const std::lock_guard<std::mutex> guard(settings.m_mem_lock);
        detached = std::move(settings.m_mem_ptr_list);
        settings.m_mem_record_count = 0;
        file_names = settings.m_mem_file_names;
    }
    if (!detached || detached->records.empty()) return;

    std::vector<RUROZE_MEM_PTR_INFO> leaks;
    leaks.reserve(detached->records.size());
    for (auto& [ptr, record] : detached->records) leaks.push_back(std::move(record));
    detached.reset();
    std::sort(leaks.begin(), leaks.end(), [](const auto& a, const auto& b) { return a.order < b.order; });

    const bool report = is_standalone_exe() && is_debug_enable(0);
    const PGM_COMMON_MSG_TYPE detail = host_msg_type(PGM_COMMON_MSG_TYPE_DETAIL);
    const uint32_t offset = get_info_offset();
    if (report) PGM_COMMON_MSG::print_msg(detail, offset, "%s", "Closing application but detected memory leak ...");
    for (const RUROZE_MEM_PTR_INFO& leak : leaks) {
        if (leak.ptr == nullptr) continue;
        if (report) {
            const std::string& file = leak.file_index < file_names.size() ? file_names[leak.file_index] : "";
            PGM_COMMON_MSG::print_msg(detail, offset + 1, "Leak at File: %s, Line: %d, Type: %s (%p)", file.c_str(),
                                      leak.line, leak.type_name.c_str(), leak.ptr);
        }
        // Each block's own storage only: a destructor could reach blocks that are freed here as well.
        if (!settings.release_held_secret(leak.ptr)) leak.release(leak.ptr, leak.bytes);
        // A handle freed here is gone for the host too; releasing it later is refused, not a second free.
        ruroze_forget_handle(leak.ptr);
    }
}
