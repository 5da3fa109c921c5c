#pragma once

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pgm/ruroze/keys/common_encryption.h"

namespace ruroze_test {

inline const std::string ZEK_PASSWORD = "correct horse battery";

// The chain of a ZEK file, read with the callers' default iteration count.
RUROZE_KEY_CHAIN zek_chain(const std::string& file, bool update, const std::string& password = ZEK_PASSWORD,
                           std::ofstream* log = nullptr);
void set_zek_counter(const std::string& file, uint64_t counter);
uint64_t zek_counter(const std::string& file);

// Who a child process runs as: the root user stays root.
struct RUN_AS {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// A child process that runs call as the given user and hands back the text call returns. It starts at
// once, or, given the reading end of a start pipe, once it can read a byte from it, so that several
// children start together.
class CHILD {
public:
    explicit CHILD(const std::function<std::string()>& call, const RUN_AS& user = {}, int start = -1);
    ~CHILD();
    CHILD(const CHILD&) = delete;
    CHILD& operator=(const CHILD&) = delete;

    pid_t pid() const { return m_pid; }
    // Waits for the child: what call returned, or a note of how the child ended instead.
    std::string result();

private:
    pid_t m_pid = -1;
    int m_output = -1;
};

}  // namespace ruroze_test
