#include "host/msg/mem_initializer.h"

#include <map>
#include <mutex>

namespace {

struct REGISTRY {
    std::mutex lock;
    std::map<std::string, unsigned int> counts;
};

// Never destroyed, so that units unloaded late can still sign off.
REGISTRY& registry() {
    static auto* instance = new REGISTRY;
    return *instance;
}

}  // namespace

MEM_INITIALIZER::MEM_INITIALIZER(const char* component) : m_component(component != nullptr ? component : "") {
    const std::lock_guard<std::mutex> guard(registry().lock);
    ++registry().counts[m_component];
}

MEM_INITIALIZER::~MEM_INITIALIZER() {
    const std::lock_guard<std::mutex> guard(registry().lock);
    auto found = registry().counts.find(m_component);
    if (found != registry().counts.end() && --found->second == 0) registry().counts.erase(found);
}

unsigned int MEM_INITIALIZER::registrations(const char* component) {
    const std::lock_guard<std::mutex> guard(registry().lock);
    const auto found = registry().counts.find(component != nullptr ? component : "");
    return found == registry().counts.end() ? 0 : found->second;
}
