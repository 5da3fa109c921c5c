#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/msg/msg_internal_error.h"
#include "host/msg/pgm_common_msg.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"

namespace ruroze_test {

// The text of the internal error (or other exception) that a call raises; empty when it returns.
template <class CALL>
std::string error_of(CALL&& call) {
    try {
        std::forward<CALL>(call)();
    } catch (const HOST_INTERNAL_ERROR& error) {
        return error.text();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

struct PrintedLine {
    int type;
    unsigned int level;
    std::string text;

    bool operator==(const PrintedLine&) const = default;
};

// So that a failed comparison of printed lines shows them.
void PrintTo(const PrintedLine& line, std::ostream* out);

// Collects what the host's message service prints while it lives.
class MessageSink {
public:
    MessageSink();
    ~MessageSink();
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;

    const std::vector<PrintedLine>& lines() const { return m_lines; }
    std::vector<std::string> texts() const;
    // The texts of the warnings (message type 1) alone.
    std::vector<std::string> warnings() const;
    void clear() { m_lines.clear(); }

private:
    std::vector<PrintedLine> m_lines;
    PGM_COMMON_MSG::SINK m_previous;
};

// A fresh folder under the system's temporary folder, removed with everything in it by the process
// that made it, and by no other: a forked child that ends through std::exit runs the destructors of the
// parent's static folders, which the parent still uses. A process that ends through std::exit (a death
// test's child) never destroys the fixture that holds its folders, so whatever of them still stands
// is removed as it exits.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    friend void remove_folders_left_at_exit();

    void remove_if_made_here() const;

    std::filesystem::path m_path;
    pid_t m_maker;
    // The folders that stand, linked through themselves, so that keeping the list allocates nothing.
    TempDir* m_previous = nullptr;
    TempDir* m_next = nullptr;
};

// The leak reports of the memory tracker for what is still registered, which is freed.
std::vector<std::string> leaked_blocks();

// An address as the library's failure texts print it (printf's %p).
std::string address_text(const void* ptr);

// Reads a whole file; empty when it cannot be read.
std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);

// The line ends that the text readers take alike.
struct LineEnd {
    const char* what;
    const char* end;
};
inline constexpr LineEnd LINE_ENDS[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"lone CR", "\r"}};
// The lines, each followed by end.
std::string joined_lines(const std::vector<std::string>& lines, const char* end);

// One Intel hex record, ":" and the digit pairs of its length, address, type, data and checksum, without
// a line end; the checksum is computed here, independently of the reader.
std::string hex_record_line(uint8_t type, uint16_t address, const std::vector<uint8_t>& data);

// A CRC-32 taken bit by bit, to check the table-driven one: polynomial 0x04C11DB7, register from all
// ones, most significant bit first, no final complement.
uint32_t reference_crc(const unsigned char* data, size_t size);

// Leaves the process about spare bytes of address space beyond what it holds now, for good: for a
// child that must not exhaust the machine. Nothing under the sanitizers, whose reserved shadow memory
// such a limit would starve.
void limit_spare_memory(size_t spare);

// Makes every write past limit bytes fail with EFBIG (and no signal) while it lives.
class FILE_SIZE_LIMIT {
public:
    explicit FILE_SIZE_LIMIT(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit narrow = {limit, m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &narrow);
    }
    ~FILE_SIZE_LIMIT() {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    FILE_SIZE_LIMIT(const FILE_SIZE_LIMIT&) = delete;
    FILE_SIZE_LIMIT& operator=(const FILE_SIZE_LIMIT&) = delete;

private:
    rlimit m_previous{};
    void (*m_handler)(int) = nullptr;
};

// What call, which opens the FIFO at path, gives, run on a thread of its own. Should the open wait for
// a writer, the test fails after a few seconds, and a writer that comes and goes frees it.
template <class CALL>
auto without_waiting_for_a_writer(const std::string& path, CALL call) {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the open of " << path << " waits for a writer";
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    return result.get();
}

// Makes something with memory tracking in one state, switches it (with a block held, so that the
// tracker's list exists) and ends it, in a child process outside stand-alone mode: made with tracking
// off and ended with it on, then made on and ended off, once in each assertion mode. Tracking is on for
// the leak check that follows, which must find nothing: the child exits with 0. Ending what was made
// unregisters only what it registered, whatever the switch says now; a failed check that leaves a
// destructor ends the child with std::terminate, a record left behind is freed a second time (or the
// child exits with 3 and prints what was left).
template <class MAKE, class END>
void expect_clean_end_across_a_tracking_switch(const char* what, MAKE make, END end) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [&](bool made_tracked, bool assertion) {
        RUROZE_SETTING_MGR::set_memory_track(made_tracked);
        auto made = make();
        RUROZE_SETTING_MGR::set_assertion(assertion);
        RUROZE_SETTING_MGR::set_memory_track(!made_tracked);
        {
            const RUROZE_BUFFER held(8);
            end(made);
        }
        RUROZE_SETTING_MGR::set_memory_track(true);
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        const MessageSink sink;
        RUROZE_SETTING_MGR::delete_all_mem_ptr(true);
        for (const std::string& text : sink.texts()) std::cerr << text << "\n";
        std::exit(sink.texts().empty() ? 0 : 3);
    };
    for (const bool made_tracked : {false, true})
        for (const bool assertion : {true, false})
            EXPECT_EXIT(run(made_tracked, assertion), ::testing::ExitedWithCode(0), "")
                << what << (made_tracked ? ", made with tracking on" : ", made with tracking off") << ", assertion "
                << assertion;
}

}  // namespace ruroze_test
