#include "pgm/ruroze/frame/handles.h"

#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "pgm/ruroze/frame/check.h"

namespace {

class HANDLE_REGISTRY {
public:
    void note(void* handle, const std::type_info& type) {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_live.insert_or_assign(handle, std::type_index(type));
    }
    bool is_live(void* handle, const std::type_info& type) {
        const std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_live.find(handle);
        return found != m_live.end() && found->second == std::type_index(type);
    }
    bool take_back(void* handle, const std::type_info& type) {
        const std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_live.find(handle);
        if (found == m_live.end() || found->second != std::type_index(type)) return false;
        m_live.erase(found);
        return true;
    }
    void forget(void* handle) noexcept {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_live.erase(handle);
    }

private:
    std::mutex m_lock;
    std::unordered_map<void*, std::type_index> m_live;
};

// Never destroyed, so that a host's globals release their handles at exit whenever they end. Apart
// from the settings object, which a host may delete and make again while its handles live.
HANDLE_REGISTRY& registry() {
    static auto* handles = new HANDLE_REGISTRY;
    return *handles;
}

}  // namespace

// A macro, so that both refusals join it to their literal formats.
#define NOT_LIVE "RUROZE_MGR::%s: %p is not a live %s (released already, never handed out, or of another kind)"

void ruroze_note_handle(void* handle, const std::type_info& type) {
    registry().note(handle, type);
}

void ruroze_check_handle(void* handle, const std::type_info& type, const RUROZE_HANDLE_USE& use) {
    RUROZE_CHECKF(registry().is_live(handle, type), NOT_LIVE, use.call, handle, use.kind);
}

void ruroze_take_handle_back(void* handle, const std::type_info& type, const RUROZE_HANDLE_USE& use,
                             const RUROZE_WHERE& where) {
    RUROZE_CHECKF(registry().take_back(handle, type), "Not able to find memory delete at File: %s, Line: %d\n" NOT_LIVE,
                  where.file, where.line, use.call, handle, use.kind);
}

void ruroze_forget_handle(void* handle) noexcept {
    registry().forget(handle);
}
