/*
 * Supports the ZEK tests with helpers that read a key chain or patch the use counter in a file's
 * bytes, and with a forked child that runs a callable, possibly as another user. The child's text
 * travels through a pipe to the parent, which reads it to its end and then reaps the child. Given
 * a start pipe, the child blocks on it before it changes user.
 */
#include "keys/zek_fixture.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "pgm/h/ruroze_zek_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "support/support.h"

namespace ruroze_test {

namespace {

constexpr int CHILD_FAILED = 3;

bool become(const RUN_AS& user) {
    if (user.uid == 0) return true;
    // The user id goes last: once it is no longer root, the process may not change its groups.
    return ::setgroups(user.groups.size(), user.groups.data()) == 0 && ::setgid(user.gid) == 0 &&
           ::setuid(user.uid) == 0;
}

void write_all(int descriptor, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<size_t>(written);
    }
}

}  // namespace

RUROZE_KEY_CHAIN zek_chain(const std::string& file, bool update, const std::string& password, std::ofstream* log) {
    return ruroze_adopt_chain(
        RUROZE_ENCRYPTION_KEY::extract_zek_info(file, password, update, log, zek_format::DEFAULT_ITERATIONS));
}

void set_zek_counter(const std::string& file, uint64_t counter) {
    std::vector<unsigned char> image = read_file(file);
    put_qword(image.data() + zek_format::USE_COUNTER, counter);
    write_file(file, image);
}

uint64_t zek_counter(const std::string& file) {
    return get_qword(read_file(file).data() + zek_format::USE_COUNTER);
}

CHILD::CHILD(const std::function<std::string()>& call, const RUN_AS& user, int start) {
    int output[2] = {-1, -1};
    if (::pipe(output) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(output[0]);
        char ignored = 0;
        if (start >= 0) (void)::read(start, &ignored, 1);
        // A child that cannot change user never runs the call, and the parent gets "<exit 3>".
        if (!become(user)) ::_exit(CHILD_FAILED);
        std::string text;
        try {
            text = call();
        } catch (const std::exception& error) {
            text = std::string("exception: ") + error.what();
        }
        write_all(output[1], text);
        ::_exit(0);
    }
    ::close(output[1]);
    m_output = output[0];
}

// A child still running here was left by a failed test: it is not waited for.
CHILD::~CHILD() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    result();
}

std::string CHILD::result() {
    if (m_pid <= 0) return "<no child>";
    std::string text;
    char buffer[256];
    // The pipe is read to its end before the wait: a child with more text than the pipe holds
    // blocks in its write and would never exit if the parent waited first.
    for (ssize_t got; (got = ::read(m_output, buffer, sizeof(buffer))) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(m_output);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A later call, or the destructor, then finds no child and does not signal a process id that
    // may be in use again.
    m_pid = -1;
    if (WIFSIGNALED(status)) return text + "<ended by signal " + std::to_string(WTERMSIG(status)) + ">";
    if (WEXITSTATUS(status) != 0) return text + "<exit " + std::to_string(WEXITSTATUS(status)) + ">";
    return text;
}

}  // namespace ruroze_test
