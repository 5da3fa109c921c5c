#include <dlfcn.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/settings/host_settings.h"
#include "keys/crypto_fixture.h"
#include "keys/zek_fixture.h"
#include "pgm/h/ruroze_zek_format.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "support/support.h"

// The lock of every file fails with failing_lock_error while it is not 0, as on a file system that keeps
// no locks; every other call is the system's own.
namespace {
std::atomic<int> failing_lock_error{0};
}  // namespace

extern "C" int flock(int descriptor, int operation) noexcept {
    using FLOCK = int (*)(int, int);
    static const auto system_flock = reinterpret_cast<FLOCK>(::dlsym(RTLD_NEXT, "flock"));
    if (const int error = failing_lock_error.load(); error != 0) {
        errno = error;
        return -1;
    }
    return system_flock(descriptor, operation);
}

// An update of a ZEK file is a rewrite of its counter where it stands, under a lock that makes the
// users of one file take turns.
namespace {

using namespace ruroze_test;
using testing::HasSubstr;

using ZekUpdate = CryptoTest;

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;
constexpr uid_t OTHER_USER = 4321;
constexpr gid_t OTHER_GROUP = 4322;
constexpr mode_t PERMISSION_BITS = 07777;
const char* const ITERATION_SETTING = "ruroze_pbkdf2_iteration_count";

struct stat status_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

size_t entries_in(const std::string& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

std::string update_error(const std::string& file) {
    return error_of([&] { zek_chain(file, true); });
}

std::string read_error(const std::string& file) {
    return error_of([&] { zek_chain(file, false); });
}

// A folder that the root user alone may change, which everyone may pass through.
std::string shared_folder(const std::string& path) {
    std::filesystem::create_directories(path);
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
}

// Shortens the wait for a file in use while it lives.
class IN_USE_WAIT {
public:
    explicit IN_USE_WAIT(std::chrono::milliseconds wait) : m_previous(zek::in_use_wait()) {
        zek::set_in_use_wait(wait);
    }
    ~IN_USE_WAIT() { zek::set_in_use_wait(m_previous); }
    IN_USE_WAIT(const IN_USE_WAIT&) = delete;
    IN_USE_WAIT& operator=(const IN_USE_WAIT&) = delete;

private:
    std::chrono::milliseconds m_previous;
};

// Whether some other open of the file holds an exclusive lock on it, within a few seconds.
bool locked_by_another(const std::string& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = descriptor >= 0 && ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (descriptor >= 0) ::close(descriptor);
        if (held) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The keys and IVs of a chain as text, the IV byte of the last key's counter field first.
std::string chain_text(const RUROZE_KEY_CHAIN& keys) {
    std::string text = std::to_string(keys.back()->iv[zek_format::IV_FIELD_BYTE]);
    for (const auto& key : keys)
        text += " " + to_hex(CRYPTO_BYTES(key->key, key->key + 32)) + to_hex(CRYPTO_BYTES(key->iv, key->iv + 16));
    return text;
}

// The chain that an update hands out, or the text of its failure.
std::string updated_chain(const std::string& file) {
    std::string chain;
    const std::string error = error_of([&] { chain = chain_text(zek_chain(file, true)); });
    return error.empty() ? chain : error;
}

// Whether the process holds a descriptor open on the file at path, within a few seconds.
bool holds_open(pid_t process, const std::string& path) {
    const std::filesystem::path wanted = std::filesystem::canonical(path);
    const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error))
            if (std::filesystem::read_symlink(entry.path(), error) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What the permissions of a file (the one a link leads to) allow.
std::filesystem::perms permissions_of(const std::string& path) {
    return std::filesystem::status(path).permissions();
}

constexpr auto OWNER_ONLY = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

TEST_F(ZekUpdate, UpdatesTheFileItselfUnderEveryName) {
    const TempDir folder;
    std::filesystem::create_directory(folder.file("store"));
    const std::string real = folder.file("store/keys.zek");
    const mode_t mask = ::umask(022);
    RUROZE_ENCRYPTION_KEY(real, "", ZEK_PASSWORD, 2, 4, 1);
    ::umask(mask);
    EXPECT_EQ(permissions_of(real), OWNER_ONLY) << "a new ZEK file is its owner's alone";

    // A symbolic link leads the update to the file it names, and stays a link.
    const std::string link = folder.file("link.zek");
    std::filesystem::create_symlink(real, link);
    zek_chain(link, true);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(zek_counter(real), 1u);
    EXPECT_EQ(permissions_of(real), OWNER_ONLY);

    // A second name is the same file: an update under it advances the counter of both names.
    const std::string other_name = folder.file("other.zek");
    std::filesystem::create_hard_link(real, other_name);
    zek_chain(other_name, true);
    EXPECT_EQ(zek_counter(real), 2u);

    // A read-only file is its owner's choice, which holds for the root user too; it is left as it is.
    std::filesystem::permissions(real, std::filesystem::perms::owner_read);
    const CRYPTO_BYTES image = read_file(real);
    EXPECT_EQ(update_error(real), ::geteuid() == 0
                                      ? "ZEK file " + real + " is read-only, so its use counter cannot be updated"
                                      : "Fail to open file " + real + " for writing: Permission denied");
    EXPECT_EQ(read_file(real), image);
    EXPECT_EQ(zek_chain(real, false).size(), 3u) << "reading without update still serves";

    // What is no regular file is said to be none, to read or to update, and a FIFO is not waited on.
    const std::string fifo = folder.file("fifo.zek");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = folder.file("folder.zek");
    std::filesystem::create_directory(directory);
    for (const std::string& path : {fifo, directory}) {
        const std::string refusal = "ZEK file " + path + " is no regular file";
        EXPECT_EQ(without_waiting_for_a_writer(path, [&] { return update_error(path); }), refusal);
        EXPECT_EQ(without_waiting_for_a_writer(path, [&] { return read_error(path); }), refusal);
    }
}

// Whoever may write the file may update it, in a folder they cannot write: the file keeps its inode,
// owner, group and mode, and nothing is made beside it. Whoever may only read it still reads it.
TEST_F(ZekUpdate, ServesEveryoneWhoMayWriteTheFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "files of other users and a change of user need the root user";
    }
    const TempDir folder;
    shared_folder(folder.path().string());
    const RUN_AS nobody{NOBODY, NOGROUP, {}};
    const struct {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        RUN_AS user;
        bool updates;
    } cases[] = {
        {"the owner, of a group it is not in", NOBODY, OTHER_GROUP, 0600, nobody, true},
        {"a writer through the file's group", OTHER_USER, OTHER_GROUP, 0660, {NOBODY, NOGROUP, {OTHER_GROUP}}, true},
        {"a writer as anyone", OTHER_USER, OTHER_GROUP, 0666, nobody, true},
        {"the root user, on another user's file", OTHER_USER, OTHER_GROUP, 0640, {}, true},
        {"a reader only", OTHER_USER, OTHER_GROUP, 0644, nobody, false},
        {"the owner of a read-only file", NOBODY, NOGROUP, 0444, nobody, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string store = shared_folder(folder.file("store" + std::to_string(i)));
        const std::string file = store + "/keys.zek";
        RUROZE_ENCRYPTION_KEY(file, "", ZEK_PASSWORD, 2, 4, 1);
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const CRYPTO_BYTES image = read_file(file);
        const struct stat before = status_of(file);

        CHILD child([&] { return update_error(file) + "|" + read_error(file); }, c.user);
        EXPECT_EQ(child.result(),
                  (c.updates ? "" : "Fail to open file " + file + " for writing: Permission denied") + "|")
            << c.what;
        EXPECT_EQ(zek_counter(file), c.updates ? 1u : 0u) << c.what;
        if (!c.updates) {
            EXPECT_EQ(read_file(file), image) << c.what;
        }
        const struct stat after = status_of(file);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(after.st_uid, c.owner) << c.what;
        EXPECT_EQ(after.st_gid, c.group) << c.what;
        EXPECT_EQ(after.st_mode & PERMISSION_BITS, c.mode) << c.what;
        EXPECT_EQ(entries_in(store), 1u) << c.what;
    }
}

// A POSIX ACL as the kernel keeps it in an extended attribute: a version word of 2, then for each
// entry a 16-bit tag, 16-bit permissions and a 32-bit id, little-endian, ordered by tag and id.
namespace acl {
constexpr uint16_t USER_OBJ = 0x01;
constexpr uint16_t USER = 0x02;
constexpr uint16_t GROUP_OBJ = 0x04;
constexpr uint16_t MASK = 0x10;
constexpr uint16_t OTHER = 0x20;
constexpr uint32_t NO_ID = 0xFFFFFFFF;
constexpr const char* ACCESS = "system.posix_acl_access";
constexpr const char* DEFAULT = "system.posix_acl_default";

struct ENTRY {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id;
};

std::string encoded(std::initializer_list<ENTRY> entries) {
    std::string bytes;
    const auto put = [&](uint32_t value, int size) {
        for (int k = 0; k < size; ++k) bytes += static_cast<char>((value >> (8 * k)) & 0xFF);
    };
    put(2, 4);
    for (const ENTRY& e : entries) {
        put(e.tag, 2);
        put(e.permissions, 2);
        put(e.id, 4);
    }
    return bytes;
}

// The attribute as the kernel hands it back; empty when the file has none.
std::string of(const std::string& path, const char* name) {
    std::string bytes(256, '\0');
    const ssize_t size = ::getxattr(path.c_str(), name, bytes.data(), bytes.size());
    bytes.resize(size < 0 ? 0 : static_cast<size_t>(size));
    return bytes;
}
}  // namespace acl

// An ACL that keeps the key from the owning group but lets one named user read it, in a folder whose
// default ACL would let that user read (and its group read) whatever is made in it. An update leaves
// the file's ACL byte for byte as it was, for the root user and for the file's owner.
TEST_F(ZekUpdate, KeepsTheFilesAcl) {
    const TempDir folder;
    shared_folder(folder.path().string());
    const std::string store = shared_folder(folder.file("store"));
    const std::string inherited = acl::encoded({{acl::USER_OBJ, 7, acl::NO_ID},
                                                {acl::USER, 5, OTHER_USER},
                                                {acl::GROUP_OBJ, 5, acl::NO_ID},
                                                {acl::MASK, 5, acl::NO_ID},
                                                {acl::OTHER, 5, acl::NO_ID}});
    if (::setxattr(store.c_str(), acl::DEFAULT, inherited.data(), inherited.size(), 0) != 0) {
        GTEST_SKIP() << "the temporary folder's file system keeps no ACLs";
    }
    const std::string file = store + "/keys.zek";
    RUROZE_ENCRYPTION_KEY(file, "", ZEK_PASSWORD, 2, 4, 1);
    const std::string narrow = acl::encoded({{acl::USER_OBJ, 6, acl::NO_ID},
                                             {acl::USER, 4, OTHER_USER},
                                             {acl::GROUP_OBJ, 0, acl::NO_ID},
                                             {acl::MASK, 4, acl::NO_ID},
                                             {acl::OTHER, 0, acl::NO_ID}});
    ASSERT_EQ(::setxattr(file.c_str(), acl::ACCESS, narrow.data(), narrow.size(), 0), 0);
    const std::string kept = acl::of(file, acl::ACCESS);
    ASSERT_FALSE(kept.empty());
    const mode_t mode = status_of(file).st_mode & PERMISSION_BITS;

    EXPECT_EQ(update_error(file), "");
    EXPECT_EQ(acl::of(file, acl::ACCESS), kept);
    EXPECT_EQ(status_of(file).st_mode & PERMISSION_BITS, mode);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), NOBODY, NOGROUP), 0);
        CHILD owner([&] { return update_error(file); }, {NOBODY, NOGROUP, {}});
        EXPECT_EQ(owner.result(), "");
        EXPECT_EQ(acl::of(file, acl::ACCESS), kept);
        EXPECT_EQ(status_of(file).st_mode & PERMISSION_BITS, mode);
    }
    EXPECT_EQ(zek_counter(file), ::geteuid() == 0 ? 2u : 1u);
    EXPECT_EQ(entries_in(store), 1u);
}

// A file that cannot be used says why, in the system's words: one that the user may not read, and one on
// a file system that keeps no locks, which no wait would help.
TEST_F(ZekUpdate, SaysWhyAFileCannotBeOpenedOrLocked) {
    const TempDir folder;
    shared_folder(folder.path().string());
    const std::string file = folder.file("keys.zek");
    RUROZE_ENCRYPTION_KEY(file, "", ZEK_PASSWORD, 2, 4, 1);
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    // The root user reads any file: the read is made by another user, whom the file lets write only.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), NOBODY, NOGROUP), 0);
    }
    CHILD unreadable([&] { return read_error(file); }, ::geteuid() == 0 ? RUN_AS{NOBODY, NOGROUP, {}} : RUN_AS{});
    EXPECT_EQ(unreadable.result(), "ZEK file " + file + " cannot be opened: Permission denied");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

    failing_lock_error = ENOLCK;
    const std::string update = update_error(file), read = read_error(file);
    failing_lock_error = 0;
    const std::string no_lock = "ZEK file " + file + " cannot be locked for its use: No locks available";
    EXPECT_EQ(update, no_lock);
    EXPECT_EQ(read, no_lock);
    EXPECT_EQ(zek_counter(file), 0u);
    EXPECT_EQ(update_error(file), "") << "once locks work again";
}

// Eight processes released together on one file each get a chain of their own: with 8-bit counter
// fields the step lands in field 0, the IV byte of the last key, so the eight uses must show the
// counters 0, 5, ..., 35 there, and the file ends at 8 steps.
TEST_F(ZekUpdate, EightProcessesAtOnceNeverShareAChain) {
    constexpr int PROCESSES = 8;
    constexpr uint32_t STEP = 5;
    constexpr uint32_t KEYS = 3;
    const TempDir folder;
    const std::string file = folder.file("keys.zek");
    // Slow enough a derivation that the eight are all at work at once.
    HOST_SETTINGS::set("ini", ITERATION_SETTING, "20000");
    RUROZE_ENCRYPTION_KEY(file, "", ZEK_PASSWORD, KEYS, 256, STEP);
    int start[2] = {-1, -1};
    ASSERT_EQ(::pipe(start), 0);
    const auto use = [&] { return updated_chain(file); };
    std::vector<std::unique_ptr<CHILD>> children;
    for (int i = 0; i < PROCESSES; ++i) children.push_back(std::make_unique<CHILD>(use, RUN_AS{}, start[0]));
    ASSERT_EQ(::write(start[1], "go go go", PROCESSES), PROCESSES);
    std::set<std::string> chains;
    std::set<uint32_t> fields;
    for (const auto& child : children) {
        const std::string chain = child->result();
        chains.insert(chain);
        fields.insert(static_cast<uint32_t>(std::strtoul(chain.c_str(), nullptr, 10)));
    }
    ::close(start[0]);
    ::close(start[1]);
    EXPECT_EQ(chains.size(), size_t(PROCESSES));
    EXPECT_EQ(fields, (std::set<uint32_t>{0, 5, 10, 15, 20, 25, 30, 35}));
    EXPECT_EQ(zek_counter(file), uint64_t(PROCESSES) * STEP);
}

// A use killed while it holds the file leaves it as it was, with nothing beside it, and free for the
// next use; while it held it, others were refused after their wait, readers too.
TEST_F(ZekUpdate, AKilledUpdateLeavesTheFileAsItWas) {
    const TempDir folder;
    const std::string file = folder.file("keys.zek");
    RUROZE_ENCRYPTION_KEY(file, "", ZEK_PASSWORD, 2, 4, 1);
    const CRYPTO_BYTES image = read_file(file);
    CHILD holder([&] {
        // A derivation of many minutes: the child is killed in the middle of it.
        HOST_SETTINGS::set("ini", ITERATION_SETTING, "2000000000");
        return update_error(file);
    });
    ASSERT_TRUE(locked_by_another(file));
    {
        const IN_USE_WAIT brief(std::chrono::milliseconds(200));
        const std::string in_use =
            "ZEK file " + file + " is in use by another process, which did not release it within 200 ms";
        EXPECT_EQ(update_error(file), in_use);
        EXPECT_EQ(read_error(file), in_use);
    }
    ASSERT_EQ(::kill(holder.pid(), SIGKILL), 0);
    EXPECT_THAT(holder.result(), HasSubstr("<ended by signal 9>"));
    EXPECT_EQ(read_file(file), image);
    EXPECT_EQ(entries_in(folder.path().string()), 1u);
    EXPECT_EQ(update_error(file), "");
    EXPECT_EQ(zek_counter(file), 1u);
}

// A copy renamed over the file while an update waits for its lock, as a restore or a sync tool does, is
// the file that the update reads and advances: the next use goes on from there and gets another chain.
TEST_F(ZekUpdate, AFileRenamedOverThePathDuringTheWaitIsTheOneUsed) {
    const TempDir folder;
    const std::string file = folder.file("keys.zek");
    const std::string copy = folder.file("copy.zek");
    RUROZE_ENCRYPTION_KEY(file, "", ZEK_PASSWORD, 3, 256, 1);
    std::filesystem::copy_file(file, copy);
    int release[2] = {-1, -1};
    ASSERT_EQ(::pipe(release), 0);
    CHILD holder([&] {
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0) return std::string("no lock");
        char ignored = 0;
        (void)::read(release[0], &ignored, 1);
        return std::string();
    });
    ASSERT_TRUE(locked_by_another(file));
    CHILD waiting([&] { return updated_chain(file); });
    ASSERT_TRUE(holds_open(waiting.pid(), file)) << "the update waits on the file that the path named first";
    std::filesystem::rename(copy, file);
    ASSERT_EQ(::write(release[1], "", 1), 1);
    EXPECT_EQ(holder.result(), "");
    const std::string first = waiting.result();
    ::close(release[0]);
    ::close(release[1]);
    const std::string second = updated_chain(file);
    EXPECT_NE(first, second) << "the same chain twice";
    EXPECT_EQ(zek_counter(file), 2u);
}

// A link turned from one file to another while updates run through it: each update advances the one
// file that it read, so each file keeps its own keys and the uses add up.
TEST_F(ZekUpdate, AnUpdateThroughALinkReadsAndWritesOneFile) {
    const TempDir folder;
    const std::string first = folder.file("first.zek");
    const std::string second = folder.file("second.zek");
    RUROZE_ENCRYPTION_KEY(first, "", ZEK_PASSWORD, 3, 256, 1);
    RUROZE_ENCRYPTION_KEY(second, "", ZEK_PASSWORD, 3, 256, 1);
    const auto salt_of = [](const std::string& path) {
        const CRYPTO_BYTES image = read_file(path);
        return CRYPTO_BYTES(image.begin() + zek_format::SALT, image.begin() + zek_format::SALT + 16);
    };
    const CRYPTO_BYTES first_salt = salt_of(first);
    const CRYPTO_BYTES second_salt = salt_of(second);
    const std::string link = folder.file("link.zek");
    const std::string turning = folder.file("turning.zek");
    std::filesystem::create_symlink(first, link);
    std::atomic<bool> done{false};
    std::thread turner([&] {
        for (bool to_second = true; !done; to_second = !to_second) {
            std::error_code ignored;
            std::filesystem::remove(turning, ignored);
            std::filesystem::create_symlink(to_second ? second : first, turning, ignored);
            std::filesystem::rename(turning, link, ignored);
        }
    });
    constexpr int UPDATES = 300;
    int made = 0;
    for (int i = 0; i < UPDATES; ++i) made += error_of([&] { zek_chain(link, true); }).empty() ? 1 : 0;
    done = true;
    turner.join();
    EXPECT_EQ(salt_of(first), first_salt);
    EXPECT_EQ(salt_of(second), second_salt);
    EXPECT_EQ(zek_counter(first) + zek_counter(second), uint64_t(made));
    EXPECT_GT(made, UPDATES / 2);
}
}  // namespace
