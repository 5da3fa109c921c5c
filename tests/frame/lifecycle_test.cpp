#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/msg/mem_initializer.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

// The sanitizers' runtimes keep every library mapped that was ever loaded.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UNLOADS = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool UNLOADS = false;
#else
constexpr bool UNLOADS = true;
#endif
#else
constexpr bool UNLOADS = true;
#endif

template <class T>
T symbol(void* library, const char* name) {
    return reinterpret_cast<T>(dlsym(library, name));
}

}  // namespace

TEST(Lifecycle, UnitsRegisterWhileLoadedAndTheSettingsGoAtUnload) {
    const unsigned int before = MEM_INITIALIZER::registrations("RUROZE");
    void* library = dlopen(RUROZE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // One registration for each source unit of the library, made before it builds its tables.
    EXPECT_EQ(MEM_INITIALIZER::registrations("RUROZE"), before + RUROZE_UNIT_COUNT);

    const auto get_mgr = symbol<RUROZE_SETTING_MGR* (*)()>(library, "_ZN18RUROZE_SETTING_MGR7get_mgrEv");
    const auto set_memory_track = symbol<void (*)(bool)>(library, "_ZN18RUROZE_SETTING_MGR16set_memory_trackEb");
    auto* const* const slot = symbol<RUROZE_SETTING_MGR**>(library, "_ZN18RUROZE_SETTING_MGR13m_setting_mgrE");
    ASSERT_TRUE(get_mgr != nullptr && set_memory_track != nullptr && slot != nullptr);
    set_memory_track(true);
    EXPECT_EQ(*slot, get_mgr());
    EXPECT_NE(*slot, RUROZE_SETTING_MGR::m_setting_mgr) << "the library keeps its own settings";

    ASSERT_EQ(dlclose(library), 0);
    if (void* const kept = dlopen(RUROZE_LIBRARY, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(kept);
        // Otherwise something marks the library not to be unloaded: a unique symbol (an inline
        // static data member of an exported class, say) does.
        ASSERT_FALSE(UNLOADS) << "the library stayed loaded after dlclose";
        GTEST_SKIP() << "this runtime keeps unloaded libraries mapped";
    }
    EXPECT_EQ(MEM_INITIALIZER::registrations("RUROZE"), before);
}
