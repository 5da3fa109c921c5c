/*
 * Exercises writing a whole file to disk in three modes, against real files in temporary folders.
 * The direct mode writes to the path itself, while the replacing and secret modes fill a sibling
 * file and rename it over the path when the writer finishes. Most tests provoke a failure and then
 * check that the old contents are intact and no sibling remains. Errors come in two forms:
 * RUROZE_FILE_WRITER raises the text, and write_whole_file returns it after "ERROR: ", or an empty
 * string on success. The tests in the middle cover the helpers that compare paths and follow
 * links.
 */
#include "pgm/ruroze/frame/file_writer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ruroze_test::FILE_SIZE_LIMIT;
using ruroze_test::read_file;
using ruroze_test::TempDir;
using ruroze_test::write_file;
using testing::HasSubstr;
using testing::StartsWith;

// Tests that must hold for every mode loop over this list, so a new mode is covered by them once
// it is added here.
const RUROZE_WRITE_MODE MODES[] = {RUROZE_WRITE_MODE::DIRECT, RUROZE_WRITE_MODE::REPLACE, RUROZE_WRITE_MODE::SECRET};

std::vector<unsigned char> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// The empty braces stand for the end iterator. Subfolders count as one entry and are not entered,
// so a sibling left next to the target raises the count.
size_t entries_in(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(FileWriter, WritesAndReplacesInEveryMode) {
    for (const auto mode : MODES) {
        TempDir folder;
        const std::string path = folder.file("out.bin");
        const std::string first = "first";
        EXPECT_EQ(write_whole_file(path, first.data(), first.size(), mode), "");
        EXPECT_EQ(read_file(path), bytes_of(first));

        // The path exists by now, so this round replaces a file. The pieces must be joined in the
        // order written, and a null pointer is accepted as long as the length is zero.
        RUROZE_FILE_WRITER writer(path, mode);
        writer.write("sec", 3);
        writer.write("ond", 3);
        writer.write(nullptr, 0);
        writer.finish();
        EXPECT_EQ(read_file(path), bytes_of("second"));
        EXPECT_EQ(entries_in(folder.path()), 1u) << "no sibling is left behind";
    }
}

TEST(FileWriter, ReplacingKeepsTheOldPermissions) {
    TempDir folder;
    const std::string path = folder.file("key.bin");
    write_file(path, bytes_of("old key"));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The replacement is a new file that would otherwise get default permissions, so the writer
    // has to carry over those of the file it replaces.
    ASSERT_EQ(write_whole_file(path, "new key", 7, RUROZE_WRITE_MODE::REPLACE), "");
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(FileWriter, SecretFilesAreTheOwnersAloneFromTheStart) {
    using std::filesystem::perms;
    TempDir folder;
    const std::string fresh = folder.file("new.key");
    const std::string open_to_all = folder.file("old.key");
    write_file(open_to_all, bytes_of("old key"));
    // Unlike the replacing mode, the secret mode must not take over the permissions of the old
    // file, which are as wide as possible here.
    std::filesystem::permissions(open_to_all, perms::all);
    // Not even a process that lets everyone read what it makes gives a key away.
    const mode_t mask = ::umask(0);
    std::vector<perms> sibling_permissions;
    for (const std::string& path : {fresh, open_to_all}) {
        RUROZE_FILE_WRITER writer(path, RUROZE_WRITE_MODE::SECRET);
        // The folder is searched while the writer is open and before it has written a byte.
        // Permissions narrowed only at the end would leave a time in which others could open the
        // sibling, and would fail here.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().string().find(".partial-") != std::string::npos)
                sibling_permissions.push_back(entry.status().permissions());
        writer.write("new key", 7);
        writer.finish();
    }
    ::umask(mask);
    // One sibling for each of the two paths is expected, so the check also fails if none was
    // found.
    EXPECT_EQ(sibling_permissions, std::vector<perms>(2, perms::owner_read | perms::owner_write));
    for (const std::string& path : {fresh, open_to_all}) {
        EXPECT_EQ(std::filesystem::status(path).permissions(), perms::owner_read | perms::owner_write) << path;
        EXPECT_EQ(read_file(path), bytes_of("new key"));
    }
}

TEST(FileWriter, RefusesAnUnwritablePath) {
    TempDir folder;
    const std::string missing_folder = folder.file("no/such/folder/out.bin");
    for (const auto mode : MODES) {
        EXPECT_THAT(write_whole_file(missing_folder, "x", 1, mode),
                    StartsWith("ERROR: Cannot open file " + missing_folder + ": "));
        // Constructing the writer is enough to fail: the file is opened there, before any data is
        // handed over.
        EXPECT_THAT(error_of([&] { RUROZE_FILE_WRITER writer(missing_folder, mode); }),
                    StartsWith("Cannot open file " + missing_folder + ": "));
    }
    // A folder cannot be opened for writing, nor can a file take its place.
    EXPECT_THAT(write_whole_file(folder.path().string(), "x", 1, RUROZE_WRITE_MODE::DIRECT),
                HasSubstr("Cannot open file"));
    // The sibling can be created next to this folder, so the failure comes only with the rename
    // and has a different text from a failed open.
    std::filesystem::create_directory(folder.file("taken"));
    EXPECT_THAT(write_whole_file(folder.file("taken"), "x", 1, RUROZE_WRITE_MODE::REPLACE),
                HasSubstr("Cannot replace file " + folder.file("taken")));
    // The one entry left is the folder "taken" itself.
    EXPECT_EQ(entries_in(folder.path()), 1u) << "the sibling of the failed replacement is removed";
}

// A FIFO, a device or a socket at the path, or a link to one, would become a plain file under a
// rename: in either mode that renames it is refused in words and stays as it was, alone or in a
// group, where it is found before any file of the group moves.
TEST(FileWriter, NeverReplacesWhatIsNoRegularFile) {
    TempDir folder;
    const std::string fifo = folder.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, folder.file("to_pipe"));
    // A device only through a link: a writer at fault replaces the link, never the device.
    std::filesystem::create_symlink("/dev/null", folder.file("to_null"));
    const std::string socket_path = folder.file("socket");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than the field: copy adds no terminating zero, so the zero after it
    // comes from the cleared structure.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string kept = folder.file("kept.bin");
    write_file(kept, bytes_of("old"));
    for (const std::string& path : {fifo, folder.file("to_pipe"), folder.file("to_null"), socket_path}) {
        for (const auto mode : {RUROZE_WRITE_MODE::REPLACE, RUROZE_WRITE_MODE::SECRET}) {
            EXPECT_EQ(write_whole_file(path, "x", 1, mode), "ERROR: " + path + " is no regular file");
            // The good file comes first in the group. If files were moved one by one without
            // checking them all beforehand, kept.bin would already hold "new" when the second one
            // is refused.
            EXPECT_EQ(error_of([&] {
                          RUROZE_FILE_WRITER first(kept, mode);
                          first.write("new", 3);
                          RUROZE_FILE_WRITER second(path, mode);
                          second.write("x", 1);
                          ruroze_put_in_place({&first, &second});
                      }),
                      path + " is no regular file");
            EXPECT_EQ(read_file(kept), bytes_of("old")) << path;
        }
    }
    ::close(listener);
    // symlink_status looks at the path itself without following a link, so a replaced entry cannot
    // hide behind its target.
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo)));
    EXPECT_TRUE(std::filesystem::is_socket(std::filesystem::symlink_status(socket_path)));
    for (const char* link : {"to_pipe", "to_null"}) EXPECT_TRUE(std::filesystem::is_symlink(folder.file(link))) << link;
    // The five are the pipe, the two links, the socket and kept.bin.
    EXPECT_EQ(entries_in(folder.path()), 5u) << "no sibling is left behind";
}

TEST(FileWriter, AFailedReplacementLeavesTheOriginalIntact) {
    TempDir folder;
    const std::string path = folder.file("design.bin");
    const std::vector<unsigned char> original = bytes_of("the original contents");
    write_file(path, original);
    const std::vector<unsigned char> larger(4096, 0x5A);
    {
        // The limit is a quarter of the 4096 bytes to be written, so the write fails part of the
        // way through. It lasts only until the end of this block.
        const FILE_SIZE_LIMIT limit(1024);
        EXPECT_THAT(write_whole_file(path, larger.data(), larger.size(), RUROZE_WRITE_MODE::REPLACE),
                    StartsWith("ERROR: Cannot write file " + path + ": "));
        // finish is not called here, so the error must come out of write itself.
        EXPECT_THAT(error_of([&] {
                        RUROZE_FILE_WRITER writer(path, RUROZE_WRITE_MODE::REPLACE);
                        writer.write(larger.data(), larger.size());
                    }),
                    StartsWith("Cannot write file " + path));
    }
    // A writer that its caller abandons half way leaves the path as it was.
    EXPECT_EQ(error_of([&] {
                  // The exception destroys the writer without finish having run. Its destructor
                  // must then remove the sibling and leave the path alone, since a rename would
                  // put sixteen bytes in place of the original.
                  RUROZE_FILE_WRITER writer(path, RUROZE_WRITE_MODE::REPLACE);
                  writer.write(larger.data(), 16);
                  throw std::runtime_error("the caller failed");
              }),
              "the caller failed");
    EXPECT_EQ(read_file(path), original);
    EXPECT_EQ(entries_in(folder.path()), 1u);

    // The direct mode truncates at once, which is why inputs are never written that way.
    const FILE_SIZE_LIMIT limit(1024);
    EXPECT_THAT(write_whole_file(path, larger.data(), larger.size(), RUROZE_WRITE_MODE::DIRECT),
                StartsWith("ERROR: Cannot write file " + path));
    // The old contents are lost even though the write failed, in contrast to the replacing mode
    // above.
    EXPECT_NE(read_file(path), original);
}

// One file under any name: the same device and inode, through links and second names alike.
TEST(FileWriter, TellsWhenTwoPathsLeadToOneFile) {
    const TempDir folder;
    const std::string file = folder.file("file.rbf");
    write_file(file, {1});
    // Both files hold the same single byte, so comparing contents would wrongly call them one
    // file.
    write_file(folder.file("other.rbf"), {1});
    std::filesystem::create_hard_link(file, folder.file("hard.rbf"));
    std::filesystem::create_symlink("file.rbf", folder.file("link.rbf"));
    const struct {
        std::string path;
        bool same;
    } cases[] = {
        {file, true},
        {folder.path().string() + "/./file.rbf", true},
        {folder.file("hard.rbf"), true},
        {folder.file("link.rbf"), true},
        {folder.file("other.rbf"), false},
        {folder.file("missing.rbf"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ruroze_same_file(file, c.path), c.same) << c.path;
    // A path that does not exist has no device and inode to compare, so it is not even the same as
    // itself.
    EXPECT_FALSE(ruroze_same_file(folder.file("missing.rbf"), folder.file("missing.rbf")));
}

// Where a link leads, followed to its end, whether or not the end exists; a loop of links leaves the path.
TEST(FileWriter, FollowsALinkToItsEnd) {
    const TempDir folder;
    std::filesystem::create_directory(folder.file("sub"));
    // A relative target counts from the folder that holds the link. The chain goes from first.dat
    // to sub/next.dat, and from there by an absolute path to end.dat, which is never created.
    std::filesystem::create_symlink("sub/next.dat", folder.file("first.dat"));
    std::filesystem::create_symlink(folder.file("end.dat"), folder.file("sub/next.dat"));
    std::filesystem::create_symlink("loop_b.dat", folder.file("loop_a.dat"));
    std::filesystem::create_symlink("loop_a.dat", folder.file("loop_b.dat"));
    write_file(folder.file("plain.dat"), {1});
    EXPECT_EQ(ruroze_link_target(folder.file("first.dat")), folder.file("end.dat"));
    EXPECT_EQ(ruroze_link_target(folder.file("plain.dat")), folder.file("plain.dat"));
    EXPECT_EQ(ruroze_link_target(folder.file("none.dat")), folder.file("none.dat"));
    // A loop has no end to report, so the path comes back as it was given instead of the search
    // running on forever.
    EXPECT_EQ(ruroze_link_target(folder.file("loop_a.dat")), folder.file("loop_a.dat"));
}

}  // namespace

// A replacement whose rename fails has already closed its file: the writer, ended afterwards,
// removes its sibling and closes nothing more, not even a descriptor that now belongs to another.
TEST(FileWriter, AFailedRenameClosesTheFileOnlyOnce) {
    TempDir folder;
    const std::string path = folder.file("taken");
    std::filesystem::create_directory(path);
    // A rename cannot put a plain file where a folder stands, so finish is bound to fail at its
    // last step.
    write_file(folder.file("taken/inside"), bytes_of("kept"));
    int other = -1;
    {
        RUROZE_FILE_WRITER writer(path, RUROZE_WRITE_MODE::REPLACE);
        writer.write("abc", 3);
        EXPECT_THAT(error_of([&] { writer.finish(); }), StartsWith("Cannot replace file " + path));
        // open returns the lowest free descriptor number, which is normally the one the writer has
        // just given up. If the destructor closed its old number again, it would hit this
        // descriptor.
        other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
    }
    // The writer is gone by now, as its block has ended. F_GETFD gives -1 for a closed descriptor,
    // so any other result shows that this one is still open.
    EXPECT_NE(::fcntl(other, F_GETFD), -1) << "the writer closed a descriptor that was no longer its own";
    ::close(other);
    EXPECT_EQ(entries_in(folder.path()), 1u);
    EXPECT_EQ(read_file(folder.file("taken/inside")), bytes_of("kept"));
}
