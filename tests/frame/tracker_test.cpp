#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "frame/settings_fixture.h"
#include "pgm/ruroze/frame/handles.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/allocations.h"
#include "support/growth.h"
#include "support/support.h"

using MGR = RUROZE_SETTING_MGR;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

// An owner registered with the tracker whose array is registered too.
struct OWNER {
    RUROZE_BUFFER data{64};
};

}  // namespace

class Tracker : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        MGR::set_memory_track(true);
        // Misuse is reported and returns here instead of ending the run.
        MGR::set_test_assertion(true);
    }
    // What the leak check prints (stand-alone, default debug level).
    std::vector<ruroze_test::PrintedLine> leak_check() {
        MGR::set_standalone_exe(true);
        m_sink.clear();
        MGR::delete_all_mem_ptr(true);
        return m_sink.lines();
    }
    ruroze_test::MessageSink m_sink;
};

TEST_F(Tracker, MisuseNamesBothPositions) {
    static unsigned char block[4];
    void* const ptr = block;
    MGR::store_mem_ptr("h", true, ptr, "pgm/ruroze/a/first.cpp", 10);

    const std::string blanks44(44, ' ');
    const std::string blanks60(60, ' ');
    const std::string twice = ruroze_test::error_of([&] { MGR::store_mem_ptr("j", true, ptr, "b/second.cpp", 20); });
    EXPECT_EQ(twice, "Memory pointer " + ruroze_test::address_text(ptr) + " already exists." + blanks44 +
                         "\nExisting at File: first.cpp, Line: 10, Type: h" + blanks44 +
                         "\nNew at File: b/second.cpp, Line: 20, Type: j");

    const std::string mismatch = ruroze_test::error_of([&] { MGR::delete_mem_ptr(ptr, false, "c/third.cpp", 30); });
    EXPECT_EQ(mismatch, "Invalid memory deletion." + blanks60 + "\nCreation at File: first.cpp, Line: 10, Type: h" +
                            blanks60 + "\nDeletion at FIle: c/third.cpp, Line: 30");

    // The mismatch kept the record, so the right unregistration still works; then it is gone.
    MGR::delete_mem_ptr(ptr, true, "c/third.cpp", 31);
    EXPECT_EQ(ruroze_test::error_of([&] { MGR::delete_mem_ptr(ptr, true, "d/fourth.cpp", 40); }),
              "Not able to find memory delete at File: d/fourth.cpp, Line: 40");
    EXPECT_EQ(
        ruroze_test::error_of([&] { MGR::getrid_mem_ptr_from_list(ptr, "e/fifth.cpp", 50); }),
        "Not able to find memory to remove at File: e/fifth.cpp, Line: 50, Pointer: " + ruroze_test::address_text(ptr));
    EXPECT_THAT(leak_check(), IsEmpty());
}

TEST_F(Tracker, TrackingOffLeavesOldRecordsToTheHost) {
    auto* early = new unsigned char[4];
    auto* late = new unsigned char[4];
    MGR::store_mem_ptr("h", true, early, "x.cpp", 1);
    MGR::store_mem_ptr("h", true, late, "x.cpp", 2);
    MGR::set_memory_track(false);
    MGR::store_mem_ptr("h", true, late + 1, "x.cpp", 3);
    MGR::delete_mem_ptr(early, true, "x.cpp", 4);
    MGR::getrid_mem_ptr_from_list(late, "x.cpp", 5);
    delete[] late;
    // Only the first record is left, and the leak check still frees it.
    const auto lines = leak_check();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1].text, MatchesRegex("Leak at File: x.cpp, Line: 1, Type: h \\(.*\\)"));
}

// What the library registered and releases while tracking is off leaves no record behind, whichever
// way it is released: the leak check after tracking is switched back on finds nothing to free again.
TEST_F(Tracker, TheLibrarysReleasesDropTheirRecordsWithTrackingOff) {
    RUROZE_BUFFER owned(4);
    auto* object = new OWNER;
    ruroze_track_object(object);
    auto* passed_over = new OWNER;
    ruroze_track_object(passed_over);
    auto* array = new unsigned char[4];
    ruroze_track_array(array, 4);
    MGR::set_memory_track(false);
    owned.reset();
    ruroze_untrack_object(object);
    delete object;
    ruroze_untrack_object_if_known(passed_over);
    delete passed_over;
    ruroze_untrack_if_known(array, true, RUROZE_WHERE::current());
    delete[] array;
    MGR::set_memory_track(true);
    EXPECT_THAT(leak_check(), IsEmpty());
}

// A handle whose storage the leak check freed can no longer be taken back for a release.
TEST_F(Tracker, AHandleTheLeakCheckFreedIsNoLongerLive) {
    auto* handle = new OWNER;
    ruroze_track_object(handle);
    ruroze_hand_out(handle);
    EXPECT_EQ(leak_check().size(), 3u) << "the announcement, the handle and its buffer";
    EXPECT_EQ(ruroze_test::error_of([&] {
                  ruroze_take_handle<OWNER>(handle, {"release", "test handle"}, {"h.cpp", 3});
              }),
              "Not able to find memory delete at File: h.cpp, Line: 3\nRUROZE_MGR::release: " +
                  ruroze_test::address_text(handle) +
                  " is not a live test handle (released already, never handed out, or of another kind)");
}

TEST_F(Tracker, BlocksAllocatedBeforeTrackingAreUnknown) {
    MGR::set_memory_track(false);
    auto* before = new unsigned char[4];
    MGR::set_memory_track(true);
    const RUROZE_BUFFER after(4);
    EXPECT_EQ(ruroze_test::error_of([&] { MGR::delete_mem_ptr(before, true, "y.cpp", 7); }),
              "Not able to find memory delete at File: y.cpp, Line: 7");
    delete[] before;
}

TEST_F(Tracker, LeakCheckFreesOwnerAndArrayOnceOldestFirst) {
    MGR::set_info_offset(2);
    // The array registers while the owner is built, so it is the older record.
    auto* owner = new OWNER;
    ruroze_track_object(owner);
    const unsigned int owner_line = __LINE__ - 1;
    auto* loose = RUROZE_BUFFER(16).release();
    MGR::store_mem_ptr("h", true, loose, "tests/frame/loose.cpp", 99);

    const auto lines = leak_check();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Closing application but detected memory leak ...");
    EXPECT_EQ(lines[0].level, 2u);
    EXPECT_EQ(lines[0].type, PGM_COMMON_MSG_TYPE_DETAIL);
    EXPECT_THAT(lines[1].text, MatchesRegex("Leak at File: tracker_test.cpp, Line: [0-9]+, Type: h \\(.*\\)"));
    EXPECT_THAT(lines[2].text, MatchesRegex("Leak at File: tracker_test.cpp, Line: " + std::to_string(owner_line) +
                                            ", Type: .*OWNER.* \\(.*\\)"));
    EXPECT_EQ(lines[2].level, 3u);
    EXPECT_THAT(lines[3].text, MatchesRegex("Leak at File: loose.cpp, Line: 99, Type: h \\(.*\\)"));
    // The address sanitizer sees that each block is freed exactly once.
    EXPECT_THAT(leak_check(), IsEmpty());
}

TEST_F(Tracker, LeakCheckLeavesARawArrayOfClassTypeToItsOwner) {
    // new[] keeps the count of these elements in front of them: the element pointer was never allocated.
    auto* texts = new std::string[3]{"one", "two", "three"};
    MGR::store_mem_ptr(typeid(std::string).name(), true, texts, "a/texts.cpp", 7);
    const auto lines = leak_check();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1].text, MatchesRegex("Leak at File: texts.cpp, Line: 7, Type: .* \\(.*\\)"));
    EXPECT_EQ(texts[2], "three") << "reported and left alone";
    delete[] texts;

    // The typed registration frees such an array as it was made, its elements included.
    auto* lists = new std::vector<uint32_t>[2] {
        {1, 2}, {
            3
        }
    };
    ruroze_track_array(lists, 2);
    EXPECT_EQ(leak_check().size(), 2u);
    EXPECT_THAT(leak_check(), IsEmpty());
}

// Arrays of built-in and pointer types keep no element count, so the leak check frees them from the
// element pointer: the bytes held through operator new fall by the array's size (the sanitizer build's
// own leak check sees the same). The allocator's mapped total would not tell: a heap that earlier tests
// left with room serves even a large array without a mapping of its own.
TEST_F(Tracker, LeakCheckFreesARawArrayOfPlainElements) {
#if !defined(RUROZE_WATCH_ALLOCATIONS)
    GTEST_SKIP() << "the sanitizers' allocators are not watched";
#endif
    constexpr size_t BYTES = size_t(64) << 20;
    // What the check may keep of its own, such as the tables that its first call makes.
    constexpr size_t CHECK_OWN_BYTES = 4096;
    const struct {
        const char* type;
        void* (*make)();
    } cases[] = {
        {typeid(char*).name(), [] { return static_cast<void*>(new char*[BYTES / sizeof(char*)]); }},
        {typeid(char16_t).name(), [] { return static_cast<void*>(new char16_t[BYTES / sizeof(char16_t)]); }},
        {typeid(double).name(), [] { return static_cast<void*>(new double[BYTES / sizeof(double)]); }},
    };
    for (const auto& c : cases) {
        MGR::store_mem_ptr(c.type, true, c.make(), "a/plain.cpp", 3);
        const size_t held = ruroze_test::live_bytes();
        EXPECT_EQ(leak_check().size(), 2u) << c.type;
        EXPECT_LE(ruroze_test::live_bytes() + BYTES, held + CHECK_OWN_BYTES) << c.type;
    }
}

TEST_F(Tracker, FileTableKeepsItsEntries) {
    static unsigned char blocks[3];
    MGR::store_mem_ptr("h", false, &blocks[0], "a/one.cpp", 1);
    MGR::store_mem_ptr("h", false, &blocks[1], "b/two.cpp", 2);
    MGR::delete_mem_ptr(&blocks[0], false, "a/one.cpp", 3);
    MGR::store_mem_ptr("h", false, &blocks[2], "c/one.cpp", 4);
    MGR::getrid_mem_ptr_from_list(&blocks[1], "z.cpp", 5);
    const std::string twice = ruroze_test::error_of([&] { MGR::store_mem_ptr("h", false, &blocks[2], "q.cpp", 6); });
    EXPECT_THAT(twice, ::testing::HasSubstr("Existing at File: one.cpp, Line: 4"));
    MGR::getrid_mem_ptr_from_list(&blocks[2], "z.cpp", 7);
}

TEST_F(Tracker, ReleaseBeforeAnErrorKeepsTheRecords) {
    MGR::set_standalone_exe(true);
    MGR::delete_all_mem_ptr(false);
    EXPECT_THAT(m_sink.lines(), IsEmpty()) << "nothing registered, nothing said";
    {
        const RUROZE_BUFFER held(8);
        MGR::set_unit_test(true);
        MGR::delete_all_mem_ptr(false);
        EXPECT_THAT(m_sink.texts(), ElementsAre("Deleting memory before internal error", "Successfully delete memory"));
        EXPECT_EQ(m_sink.lines()[0].type, PGM_COMMON_MSG_TYPE_UT_WARNING);
    }
    EXPECT_THAT(leak_check(), IsEmpty()) << "the buffer unregistered itself";
}

TEST_F(Tracker, LeakCheckReleasesTheUserKeyThroughTheSettings) {
    MGR::set_unit_test(true);
    MGR::set_standalone_exe(true);
    MGR::set_user_base_key(std::string(128, 'a'));
    const auto lines = leak_check();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1].text, MatchesRegex("Leak at File: settings_unit_test.cpp, Line: [0-9]+, Type: h \\(.*\\)"));
    unsigned char key[64];
    unsigned char* out = key;
    EXPECT_FALSE(MGR::get_user_base_key_if_any(out, 64)) << "the field was emptied";
    // Deleting the settings must not free the key again (the address sanitizer would see it).
    MGR::delete_mgr();
}

TEST_F(Tracker, CostsConstantTimePerCall) {
    // Oldest first is the worst order for a list searched from the front: quadratic there, linear here.
    // The sizes are small enough that a quadratic tracker fails within seconds.
    const auto seconds_for = [](uint32_t count) {
        std::vector<RUROZE_BUFFER> buffers;
        buffers.reserve(count);
        return ruroze_test::seconds_of([&] {
            for (uint32_t i = 0; i < count; ++i) buffers.emplace_back(1);
            for (auto& buffer : buffers) buffer.reset();
        });
    };
    EXPECT_TRUE(ruroze_test::grows_linearly(seconds_for, 5000));
    EXPECT_THAT(leak_check(), IsEmpty());
}
