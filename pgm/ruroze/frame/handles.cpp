#include "pgm/ruroze/frame/handles.h"

#include <mutex>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

#include "pgm/ruroze/frame/check.h"

namespace {

using HANDLE_SET = std::unordered_map<void*, std::type_index>;

// Made at the first handle, freed at unload once no handle is live (see ruroze_drop_handle_set). The
// lock outlives every unit: it is built before any code runs and has nothing to destroy.
std::mutex handle_lock;
static_assert(std::is_trivially_destructible_v<std::mutex>, "the lock must outlive the set's last use");
HANDLE_SET* live_handles = nullptr;

bool is_live(const HANDLE_SET& live, void* handle, const std::type_info& type) {
    const auto found = live.find(handle);
    return found != live.end() && found->second == std::type_index(type);
}

}  // namespace

// A macro, so that both refusals join it to their literal formats.
#define NOT_LIVE "RUROZE_MGR::%s: %p is not a live %s (released already, never handed out, or of another kind)"

void ruroze_note_handle(void* handle, const std::type_info& type) {
    const std::lock_guard<std::mutex> guard(handle_lock);
    if (live_handles == nullptr) live_handles = new HANDLE_SET;
    live_handles->insert_or_assign(handle, std::type_index(type));
}

void ruroze_check_handle(void* handle, const std::type_info& type, const RUROZE_HANDLE_USE& use) {
    bool live = false;
    {
        const std::lock_guard<std::mutex> guard(handle_lock);
        live = live_handles != nullptr && is_live(*live_handles, handle, type);
    }
    RUROZE_CHECKF(live, NOT_LIVE, use.call, handle, use.kind);
}

void ruroze_take_handle_back(void* handle, const std::type_info& type, const RUROZE_HANDLE_USE& use,
                             const RUROZE_WHERE& where) {
    bool live = false;
    {
        const std::lock_guard<std::mutex> guard(handle_lock);
        live = live_handles != nullptr && is_live(*live_handles, handle, type);
        if (live) live_handles->erase(handle);
    }
    RUROZE_CHECKF(live, "Not able to find memory delete at File: %s, Line: %d\n" NOT_LIVE, where.file, where.line,
                  use.call, handle, use.kind);
}

void ruroze_forget_handle(void* handle) noexcept {
    const std::lock_guard<std::mutex> guard(handle_lock);
    if (live_handles != nullptr) live_handles->erase(handle);
}

void ruroze_drop_handle_set() noexcept {
    const std::lock_guard<std::mutex> guard(handle_lock);
    if (live_handles == nullptr || !live_handles->empty()) return;
    delete live_handles;
    live_handles = nullptr;
}
