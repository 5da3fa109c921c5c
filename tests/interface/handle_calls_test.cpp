// The host's two kinds of handle across every exported call that takes one, and at the host's exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interface/interface_fixture.h"
#include "interface/writeback_sample.h"

namespace {

using ruroze_test::error_of;
using ruroze_test::not_live;
using ruroze_test::refused_release;

constexpr const char* READER = "SOF reader handle";
constexpr const char* WRITEBACK = "writeback handle";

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

// Every exported call that takes a reader handle refuses one that is released, never handed out, or a
// writeback handle, naming itself and the handle, before it reads anything through it; a release
// leaves it as it was. The same for the calls that take a writeback handle, given a request that
// passes its own checks.
TEST_F(HandleCalls, EveryCallRefusesAHandleThatIsNotLive) {
    const std::string sof = design("kx5");
    std::string bytes = message();
    const std::string wbf = m_dir.file("message.wbf");
    ruroze_test::write_file(wbf, std::vector<unsigned char>(bytes.begin(), bytes.end()));
    for (const bool tracking : {true, false}) {
        SCOPED_TRACE(tracking ? "tracking on" : "tracking off");
        RUROZE_SETTING_MGR::set_memory_track(tracking);
        // Every handle is made before any is released, so that no released address is handed out again.
        void* live_reader = open(sof);
        void* released_reader = RUROZE_MGR::duplicate_sof_reader_ptr(live_reader);
        void* live_writeback = writeback_handle();
        void* const released_writeback = writeback_handle();
        RUROZE_MGR::delete_sof_reader_ptr(released_reader);
        void* variable = released_writeback;
        RUROZE_MGR::delete_asic_writeback(variable);
        int never_handed_out = 0;

        const struct {
            const char* call;
            std::function<void(void*)> use;
        } reader_calls[] = {
            {"duplicate_sof_reader_ptr",
             [](void* h) { RUROZE_MGR::delete_sof_reader_ptr(RUROZE_MGR::duplicate_sof_reader_ptr(h)); }},
            {"is_sof_reader_file_match", [&](void* h) { RUROZE_MGR::is_sof_reader_file_match(h, sof, ""); }},
            {"get_core_string", [](void* h) { RUROZE_MGR::get_core_string(h); }},
            {"get_sld_data",
             [](void* h) {
                 unsigned int size = 0;
                 delete[] RUROZE_MGR::get_sld_data(h, size);
             }},
            {"check_setup_integrity",
             [&](void* h) { RUROZE_MGR::check_setup_integrity(h, sof, "", "kx5", "tolven_family"); }},
            // A reader given back is refused even where an embedded bitstream would leave it unused.
            {"get_sof_reader_ptr",
             [&](void* h) {
                 std::vector<RUROZE_DATA> full, io;
                 RUROZE_MGR::get_sof_reader_ptr(sof, "", nullptr, false, false, true, full, io, m_msgs, h);
             }},
            // The creation checks its handle through check_setup_integrity.
            {"check_setup_integrity", [&](void* h) { create_records(ruroze_test::KX5_PART, sof, h, "FULL"); }},
        };
        for (void* handle : {released_reader, static_cast<void*>(&never_handed_out), live_writeback}) {
            for (const auto& c : reader_calls)
                EXPECT_EQ(error_of([&] { c.use(handle); }), not_live(c.call, handle, READER)) << c.call;
            EXPECT_THAT(error_of([&] { RUROZE_MGR::delete_sof_reader_ptr(handle); }),
                        refused_release("delete_sof_reader_ptr", handle, READER, "sof_handles"));
        }

        unsigned char* message_bytes = reinterpret_cast<unsigned char*>(bytes.data());
        const struct {
            const char* what;
            std::function<void(void*&)> use;
        } writeback_calls[] = {
            {"file form",
             [&](void*& h) {
                 std::vector<RUROZE_DATA> records;
                 RUROZE_MGR::asic_writeback_partial_run(h, wbf, "", &records);
                 keep(records);
             }},
            {"buffer form",
             [&](void*& h) {
                 unsigned int size = 0;
                 delete[] RUROZE_MGR::asic_writeback_partial_run(h, message_bytes, unsigned(bytes.size()), false, size);
             }},
        };
        for (void* handle : {released_writeback, static_cast<void*>(&never_handed_out), live_reader}) {
            for (const auto& c : writeback_calls) {
                variable = handle;
                EXPECT_EQ(error_of([&] { c.use(variable); }), not_live("asic_writeback_partial_run", handle, WRITEBACK))
                    << c.what;
                EXPECT_EQ(variable, handle) << c.what;
            }
            variable = handle;
            EXPECT_THAT(error_of([&] { RUROZE_MGR::delete_asic_writeback(variable); }),
                        refused_release("delete_asic_writeback", handle, WRITEBACK, "asic_writeback_ops"));
            EXPECT_EQ(variable, handle);
        }
        // What was refused is whole: the live handles still work and are released once.
        EXPECT_TRUE(RUROZE_MGR::is_sof_reader_file_match(live_reader, sof, ""));
        RUROZE_MGR::delete_sof_reader_ptr(live_reader);
        std::vector<RUROZE_DATA> records;
        RUROZE_MGR::asic_writeback_partial_run(live_writeback, wbf, "", &records);
        keep(records);
        RUROZE_MGR::delete_asic_writeback(live_writeback);
    }
    RUROZE_SETTING_MGR::set_memory_track(true);
}

}  // namespace
