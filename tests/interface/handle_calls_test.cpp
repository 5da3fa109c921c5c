// The host's two kinds of handle across every exported call that takes one, and at the host's exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "interface/interface_fixture.h"
#include "interface/writeback_sample.h"

namespace {

// What a host keeps in its globals and releases from their destructors when it exits. Being built
// before main, it ends after whatever the library builds at its first call.
struct HOST_GLOBALS {
    void* reader = nullptr;
    void* copy = nullptr;
    void* writeback = nullptr;
    HOST_GLOBALS() = default;
    HOST_GLOBALS(const HOST_GLOBALS&) = delete;
    HOST_GLOBALS& operator=(const HOST_GLOBALS&) = delete;
    ~HOST_GLOBALS() {
        RUROZE_MGR::delete_sof_reader_ptr(copy);
        RUROZE_MGR::delete_sof_reader_ptr(reader);
        if (writeback != nullptr) RUROZE_MGR::delete_asic_writeback(writeback);
    }
};
HOST_GLOBALS host_globals;

class HandleCalls : public ruroze_test::InterfaceTest {
protected:
    std::string message() const { return ruroze_test::message_for(ruroze_test::WRITEBACK_TOLVEN).SerializeAsString(); }
    // A writeback handle after its first run, from the message's bytes.
    void* writeback_handle() {
        std::string bytes = message();
        unsigned char* rbf = nullptr;
        unsigned int size = 0;
        void* handle = RUROZE_MGR::get_asic_writeback_and_run(reinterpret_cast<unsigned char*>(bytes.data()),
                                                              unsigned(bytes.size()), false, rbf, size);
        delete[] rbf;
        return handle;
    }
};

// A host that releases a reader, its copy and a writeback handle from a global's destructor exits
// cleanly, with tracking on or off; a failed check there would end it with std::terminate.
TEST_F(HandleCalls, AHostsGlobalsReleaseTheirHandlesAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string sof = design("kx5");
    for (const bool tracking : {true, false}) {
        EXPECT_EXIT(
            {
                RUROZE_SETTING_MGR::set_memory_track(tracking);
                host_globals.reader = open(sof);
                host_globals.copy = RUROZE_MGR::duplicate_sof_reader_ptr(host_globals.reader);
                host_globals.writeback = writeback_handle();
                // A child of its own (threadsafe style): its folder is not the parent's.
                std::filesystem::remove_all(m_dir.path());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << (tracking ? "tracking on" : "tracking off");
    }
}

}  // namespace
