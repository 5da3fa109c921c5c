#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/msg/mem_initializer.h"
#include "pgm/ruroze/frame/settings.h"
#include "samples/sample_design.h"
#include "support/support.h"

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

// A host that opens and releases a reader and unloads the library finds nothing of it left behind: the
// set of handles goes at unload once no handle is live. It stays while one is, for a host that releases
// its reader from a global at exit, after the library's unload hook.
TEST(Lifecycle, AnUnloadLeavesNothingBehindAndKeepsWhatIsLive) {
#ifndef RUROZE_UNLOAD_HOST
    GTEST_SKIP() << "this build has no leak checker for a host of its own";
#else
    const ruroze_test::TempDir dir;
    ruroze_samples::DESIGN_REQUEST request;
    request.device = "kx5";
    const std::string design = dir.file("design.sof");
    const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
    ASSERT_EQ(ruroze_samples::write_sample_design(*sectors, design), "");
    const std::string report = dir.file("report.txt");
    for (const char* manner : {"unload", "exit"}) {
        const std::string command = std::string(RUROZE_UNLOAD_HOST) + " " + manner + " '" + RUROZE_LIBRARY + "' '" +
                                    design + "' 2>'" + report + "'";
        const int status = std::system(command.c_str());
        const std::vector<unsigned char> bytes = ruroze_test::read_file(report);
        const std::string text(bytes.begin(), bytes.end());
        ASSERT_TRUE(WIFEXITED(status)) << manner << ": " << text;
        EXPECT_EQ(WEXITSTATUS(status), 0) << manner << ": " << text;
        EXPECT_EQ(text, "") << manner;
    }
#endif
}
