#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// How an output file takes the place of what stood at its path.
enum class RUROZE_WRITE_MODE {
    // The path is truncated when it is opened.
    DIRECT,
    // A sibling file is written and renamed over the path only once it is complete, keeping the old
    // file's permissions: for an output that may be the input, so that a failure loses nothing. What
    // the path leads to, through its links, must be a regular file or nothing: a folder is refused as
    // the rename refuses it, anything else (a FIFO, a device node, a socket) as "<path> is no regular
    // file", before the sibling moves, and it stays as it was.
    REPLACE,
    // A REPLACE for a file that holds keys: the sibling is made readable and writable by its owner
    // alone as it is opened, never takes the permissions of what stood at the path, and is refused
    // when the file system will not keep it to its owner.
    SECRET,
    // Written after what the path holds, made when missing.
    APPEND,
};

// One piece of a file written in pieces.
struct RUROZE_FILE_PIECE {
    const void* data;
    size_t size;
};

// Every file of the library is written here; open, each write and close are tested. Two call styles,
// each with one form of failure:
//   write_whole_file      one buffer at once; returns an error text, empty on success, else beginning
//                         "ERROR: "; raises nothing
//   RUROZE_FILE_WRITER    pieces as they come; each failure is a failed check whose text names the path.
//                         A writer that ends before finish() (a failed check, an exception on the way)
//                         closes its file and, in the modes that write a sibling, removes it: the path is
//                         untouched.
std::string write_whole_file(const std::string& path, const void* data, size_t size, RUROZE_WRITE_MODE mode);
// The same for a file made of pieces, back to back.
std::string write_file_pieces(const std::string& path, const std::vector<RUROZE_FILE_PIECE>& pieces,
                              RUROZE_WRITE_MODE mode);

class RUROZE_FILE_WRITER {
public:
    RUROZE_FILE_WRITER(std::string path, RUROZE_WRITE_MODE mode);
    // Opens as the constructor does, for a caller whose own text names a failed open: null then, with
    // the reason in error.
    static std::unique_ptr<RUROZE_FILE_WRITER> try_create(std::string path, RUROZE_WRITE_MODE mode, std::string& error);
    ~RUROZE_FILE_WRITER();
    RUROZE_FILE_WRITER(const RUROZE_FILE_WRITER&) = delete;
    RUROZE_FILE_WRITER& operator=(const RUROZE_FILE_WRITER&) = delete;

    void write(const void* data, size_t size);
    // Closes the file and, in the modes that write a sibling, puts it in place.
    void finish();

private:
    friend std::string write_file_pieces(const std::string&, const std::vector<RUROZE_FILE_PIECE>&, RUROZE_WRITE_MODE);
    friend void ruroze_put_in_place(std::initializer_list<RUROZE_FILE_WRITER*> writers);
    struct UNCHECKED {};
    RUROZE_FILE_WRITER(std::string path, RUROZE_WRITE_MODE mode, UNCHECKED);

    // Each returns the reason of a failure, empty on success.
    std::string try_open();
    std::string try_write(const void* data, size_t size);
    std::string try_finish();
    std::string try_complete();
    std::string try_put_in_place();
    std::string try_replaceable() const;
    // The steps of a group's placement: the sibling changes places with the file at the path where it
    // can, so that the old file can be put back, and is renamed over it where it cannot.
    std::string try_swap_in();
    void undo_placement();
    void drop_replaced();
    void discard();
    bool secret() const { return m_mode == RUROZE_WRITE_MODE::SECRET; }
    bool replacing() const { return m_mode == RUROZE_WRITE_MODE::REPLACE || secret(); }

    std::string m_path;
    RUROZE_WRITE_MODE m_mode;
    std::string m_written_path;  // the sibling when replacing, else the path
    int m_descriptor = -1;
    bool m_finished = false;
    // How a group's placement put this file in place: swapped with the old file (which the sibling's
    // name then holds), onto a path that held nothing, or renamed over the old file for good.
    enum class PLACEMENT { NONE, SWAPPED, ONTO_NOTHING, RENAMED } m_placement = PLACEMENT::NONE;
};

// Puts files that change together in place, in the order given, once every one is closed whole (the
// modes that write a sibling only). A path that no file may replace (a folder, or anything else that
// is no regular file) is found before any of them moves. Each file changes places with the one at its
// path, so that when a later one cannot be put in place the earlier ones are put back and every path
// is as it was; only on a file system that cannot swap two names is a file renamed over its path for
// good. Each failure is a failed check whose text names the path; a writer not put in place still
// removes its sibling when it ends.
void ruroze_put_in_place(std::initializer_list<RUROZE_FILE_WRITER*> writers);

// Whether two paths lead to one file, the same device and inode, whatever names or links lead there;
// false when either leads to nothing.
bool ruroze_same_file(const std::string& first, const std::string& second);

// Refuses an output that is an input of another kind, which writing the output would destroy: a
// failed check "<output_kind> <output> is the <input_kind> <input> itself, ...". A job that rewrites
// a file of its own kind in place does not ask this of that input.
void ruroze_refuse_output_over(const std::string& output, const char* output_kind, const std::string& input,
                               const char* input_kind);

// Where a symbolic link at path leads, followed link by link to the first name that is no link (which
// need not exist yet); path itself when it is no link. A file written beside the path and renamed
// over it would replace the link; written beside this name, it takes the place of the linked file
// and the link stays.
std::string ruroze_link_target(const std::string& path);

// A file that several processes read and rewrite where it stands, one writer at a time: a reader holds
// a shared lock (flock) and a writer an exclusive one from the open to the close, so that no reader
// sees half a rewrite and no two writers start from the same content. The path is followed by the open,
// and once more under the lock to make sure that it still leads to the file locked; everything after
// concerns that one file. Rewritten bytes keep the file's owner, group, permissions, ACLs and extended
// attributes, and nothing is made beside it.
class RUROZE_LOCKED_FILE {
public:
    enum class ACCESS { READ, UPDATE };
    enum class OPENED { YES, CANNOT_OPEN, NO_REGULAR_FILE, CANNOT_LOCK, IN_USE };

    // The file at path, locked for access; null when it cannot be opened so (CANNOT_OPEN), is no
    // regular file (NO_REGULAR_FILE, also when the open was refused for it), cannot be locked at all
    // (CANNOT_LOCK, a file system without locks), or when another holder keeps a conflicting lock for
    // longer than wait (IN_USE); reason then holds the system's reason of a failed open or lock. A
    // file put in the path's place while the lock was awaited (renamed over the file, as a restore
    // does) is opened and locked in its turn within the same wait, so that no use goes on with a file
    // that the path no longer names.
    static std::unique_ptr<RUROZE_LOCKED_FILE> open(const std::string& path, ACCESS access,
                                                    std::chrono::milliseconds wait, OPENED& outcome,
                                                    std::string& reason);
    ~RUROZE_LOCKED_FILE();
    RUROZE_LOCKED_FILE(const RUROZE_LOCKED_FILE&) = delete;
    RUROZE_LOCKED_FILE& operator=(const RUROZE_LOCKED_FILE&) = delete;

    uint64_t size() const { return m_size; }
    mode_t permissions() const { return m_permissions; }
    // Reads size bytes from the start; false when the file no longer holds them.
    bool read(unsigned char* into, uint64_t size) const;
    // Puts size bytes at offset over what the file holds there and waits until they are on the disk.
    // Returns the reason of a failure, empty on success. A write that the process's file-size limit
    // would cut short is refused before any byte is written.
    std::string rewrite(uint64_t offset, const void* data, size_t size);
    // Closes the file, which ends the lock; returns the reason of a failure, empty on success.
    std::string close();

private:
    RUROZE_LOCKED_FILE(std::string path, int descriptor) : m_path(std::move(path)), m_descriptor(descriptor) {}
    // One open of what the path names, locked before the deadline.
    static std::unique_ptr<RUROZE_LOCKED_FILE> open_and_lock(const std::string& path, ACCESS access,
                                                             std::chrono::steady_clock::time_point deadline,
                                                             OPENED& outcome, std::string& reason);
    // Whether the path leads to this file still.
    bool still_named() const;

    std::string m_path;
    int m_descriptor;
    uint64_t m_size = 0;
    mode_t m_permissions = 0;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
