#include "pgm/ruroze/assembler/fbgen_thread_mgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "frame/settings_fixture.h"
#include "host/fbgen/fbgen.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Shared by the blocks of one test: the order of runs and how many of each name run at once. With a
// meeting set, a block that starts waits until that many have run at once, so that workers overlap
// however late the system starts them; a manager that never overlaps them costs the bound once and fails.
struct JOURNAL {
    std::mutex lock;
    std::condition_variable started;
    std::vector<std::string> runs;
    std::map<std::string, int> active;
    int overlap_of_one_name = 0;
    int meeting = 0;
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
};

constexpr auto MEETING_BOUND = std::chrono::seconds(20);

// A block that records its runs and stays busy a little, so that workers overlap.
class PROBE_BLOCK : public FBGEN_IBLOCK {
public:
    PROBE_BLOCK(JOURNAL& journal, std::string label, std::string name, bool fails = false)
        : m_journal(journal), m_label(std::move(label)), m_name(std::move(name)), m_fails(fails) {}

    bool process(bool threaded) override {
        EXPECT_TRUE(threaded);
        {
            const std::lock_guard guard(m_journal.lock);
            if (++m_journal.active[m_name] > 1) ++m_journal.overlap_of_one_name;
            m_journal.runs.push_back(m_label);
        }
        const int now = ++m_journal.running;
        for (int seen = m_journal.most_running; now > seen && !m_journal.most_running.compare_exchange_weak(seen, now);)
            ;
        {
            std::unique_lock hold(m_journal.lock);
            m_journal.started.notify_all();
            // Blocks that never met waited once: the rest run as they come.
            if (m_journal.meeting > 0 && !m_journal.started.wait_for(hold, MEETING_BOUND, [&] {
                    return m_journal.most_running >= m_journal.meeting;
                }))
                m_journal.meeting = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        --m_journal.running;
        const std::lock_guard guard(m_journal.lock);
        --m_journal.active[m_name];
        return !m_fails;
    }

    FBGEN_IGEN* get_generator() override { return nullptr; }
    const std::string& get_name() const override { return m_name; }
    uint32_t has_parameter(const std::string&) override { return 0; }
    uint32_t get_parameter(const std::string&, uint32_t) override { return 0; }
    uint32_t get_parameter_field(const std::string&, uint32_t, uint32_t) override { return 0; }
    uint32_t get_parameter_length(const std::string&) override { return 0; }
    uint32_t get_option_size(uint32_t, const std::string&) override { return 0; }
    uint32_t get_option_position(uint32_t, const std::string&, uint32_t&, uint32_t&, uint32_t&) override { return 0; }
    uint32_t get_arg_size(const std::string&) override { return 0; }
    uint32_t get_arg_width(const std::string&) override { return 0; }
    void set_data(uint32_t, const unsigned char*, uint32_t, const unsigned char*) override {}
    void set_frame_size(const uint32_t*, uint32_t) override {}
    void set_delay(uint32_t) override {}
    void set_block_file(uint32_t, const std::string&) override {}
    uint32_t get_size() override { return 0; }
    void copy_block_data(unsigned char*) override {}

private:
    JOURNAL& m_journal;
    std::string m_label;
    std::string m_name;
    bool m_fails;
};

class FbgenThreadMgr : public FreshSettings {};

TEST_F(FbgenThreadMgr, RunsEveryBlockNeverTwoOfOneNameAndKeepsEachNamesOrder) {
    for (const unsigned threads : {1u, 2u, 8u}) {
        JOURNAL journal;
        std::vector<std::unique_ptr<PROBE_BLOCK>> blocks;
        RUROZE_FBGEN_THREAD_MGR mgr;
        const std::pair<const char*, const char*> queue[] = {{"A1", "A"}, {"A2", "A"}, {"B1", "B"}, {"A3", "A"},
                                                             {"C1", "C"}, {"B2", "B"}, {"D1", "D"}, {"A4", "A"}};
        for (const auto& [label, name] : queue) {
            blocks.push_back(std::make_unique<PROBE_BLOCK>(journal, label, name));
            mgr.set_block(name, blocks.back().get());
        }
        mgr.execute(threads);
        mgr.check_thread_is_done();
        EXPECT_EQ(journal.overlap_of_one_name, 0) << threads;
        EXPECT_LE(journal.most_running, int(threads));
        ASSERT_EQ(journal.runs.size(), 8u);
        std::vector<std::string> a_runs;
        for (const auto& r : journal.runs)
            if (r[0] == 'A') a_runs.push_back(r);
        EXPECT_THAT(a_runs, ElementsAre("A1", "A2", "A3", "A4")) << threads;
        if (threads == 1) {
            EXPECT_THAT(journal.runs, ElementsAre("A1", "A2", "B1", "A3", "C1", "B2", "D1", "A4"));
        }
    }
}

TEST_F(FbgenThreadMgr, OverlapsBlocksOfDifferentNamesAndRunsARepeatedBlockTwice) {
    JOURNAL journal;
    journal.meeting = 2;
    PROBE_BLOCK same(journal, "S", "S");
    std::vector<std::unique_ptr<PROBE_BLOCK>> others;
    RUROZE_FBGEN_THREAD_MGR mgr;
    mgr.set_block("S", &same);
    mgr.set_block("S", &same);
    for (int i = 0; i < 6; ++i) {
        others.push_back(std::make_unique<PROBE_BLOCK>(journal, "O", "O" + std::to_string(i)));
        mgr.set_block(others.back()->get_name(), others.back().get());
    }
    mgr.execute(4);
    EXPECT_EQ(journal.overlap_of_one_name, 0);
    EXPECT_EQ(std::count(journal.runs.begin(), journal.runs.end(), "S"), 2);
    EXPECT_GT(journal.most_running, 1);
}

TEST_F(FbgenThreadMgr, RefusesBadInputAndLeftovers) {
    JOURNAL journal;
    PROBE_BLOCK block(journal, "X", "X");
    RUROZE_FBGEN_THREAD_MGR mgr;
    EXPECT_THAT(error_of([&] { mgr.execute(0); }), HasSubstr("thread_count > 0"));
    EXPECT_THAT(error_of([&] { mgr.set_block("", &block); }), HasSubstr("!name.empty() && block != NULL"));
    EXPECT_THAT(error_of([&] { mgr.set_block("X", nullptr); }), HasSubstr("!name.empty() && block != NULL"));
    EXPECT_THAT(error_of([&] { ruroze_process_fbgen_block(nullptr); }), HasSubstr("block != NULL"));
    mgr.execute(3);  // an empty queue starts nothing
    EXPECT_TRUE(journal.runs.empty());
    mgr.set_block("X", &block);
    EXPECT_THAT(error_of([&] { mgr.check_thread_is_done(); }), HasSubstr("m_block_list.size() == 0"));
    EXPECT_THAT(error_of([&] {
                    RUROZE_FBGEN_THREAD_MGR leftover;
                    leftover.set_block("X", &block);
                }),
                HasSubstr("m_block_list.size() == 0"));
    mgr.execute(1);
    mgr.check_thread_is_done();
}

TEST_F(FbgenThreadMgr, AWorkersFailureReachesTheCallerAndLeavesTheManagerUsable) {
    JOURNAL journal;
    PROBE_BLOCK good(journal, "G", "G");
    PROBE_BLOCK bad(journal, "F", "F", true);
    PROBE_BLOCK later(journal, "L", "G");
    RUROZE_FBGEN_THREAD_MGR mgr;
    mgr.set_block("G", &good);
    mgr.set_block("F", &bad);
    mgr.set_block("G", &later);
    EXPECT_THAT(error_of([&] { mgr.execute(2); }), HasSubstr("block->process(true)"));
    EXPECT_EQ(mgr.pending(), 0u);
    mgr.set_block("G", &good);
    mgr.execute(2);
    mgr.check_thread_is_done();
}

}  // namespace
