#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_export.h"
#include "host/settings/pgm_common_ini.h"

// Threads, versions, time, randomness, machine identity and mail of the host.
namespace PGM_COMMON {

// Settles a thread count: a count above 0 is the caller's and is kept; 0 becomes the "host" setting
// "thread_count" when that is a number, else 8. The result, also returned, is at least 1. The library
// asks with use_setting set; this host lets the caller's count win all the same, as its users expect.
HOST_EXPORT uint32_t get_thread_count(uint32_t& count, bool use_setting = false);
// Runs job(0) to job(count - 1) at once, the first on the calling thread and each other on a thread of its
// own, and returns when all are done. A thread that cannot be had leaves its job, and those after it, to
// the calling thread. The jobs must not throw.
HOST_EXPORT void run_jobs(size_t count, const std::function<void(size_t)>& job);

// Versions are packed: major in bits 24-31, minor in 20-23, update in 16-19, build in 0-11.
// The host's own version, from the "host" settings "version" ("major.minor.update", default "0.1.0")
// and "build" (default 0).
HOST_EXPORT uint32_t get_zorvane_full_version();
// The packed form of "major.minor[.update]"; 0 when the text is no such version or a part is too big.
HOST_EXPORT uint32_t get_zorvane_version(const std::string& text);
// "major.minor.update Build build" of a packed version.
HOST_EXPORT std::string get_zorvane_full_version_string(uint32_t version);

// A random word from the system's generator; with nonzero never 0.
HOST_EXPORT uint32_t get_random_dword(bool nonzero = false);
// Wall-clock time in nanoseconds since 1970, or what the clock set by set_nano_clock says.
HOST_EXPORT uint64_t get_nano_time();
// Replaces the clock of get_nano_time (tests do); null restores the system's. Returns the one before.
using NANO_CLOCK = uint64_t (*)();
HOST_EXPORT NANO_CLOCK set_nano_clock(NANO_CLOCK clock);
// A 32-byte identity of this machine in a new array (freed with array delete): the SHA-256 of its
// machine id and host name, and of the user's name too with per_user; null when none is known.
HOST_EXPORT uint8_t* get_unique_info(bool per_user = false);

// Never sends anything and runs no program: appends the mail to the file "outbox.txt" in the spool
// folder named by the "host" setting "mail_outbox". Mails carry one-time passwords, so only the owner
// may read the spool: the folder is made with mode 0700 and the file with 0600, and a folder or file
// that belongs to someone else, or that is a symbolic link, is not used. The recipients are the addresses of the e-mail
// settings and of user_names (a name without "@" stays as written); attachment, when not empty,
// names a file listed with the mail; with_time adds a "Date:" line. False when no outbox is set or
// the mail cannot be written.
HOST_EXPORT bool send_auto_email_file(const std::vector<PGM_COMMON_INI_EMAIL_ADDR_ENUM>& addresses,
                                      const std::string& subject, const std::string& body, bool with_time,
                                      const std::string& attachment, const std::vector<std::string>& user_names);

}  // namespace PGM_COMMON
