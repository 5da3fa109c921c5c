#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// How an output file takes the place of what stood at its path.
enum class RUROZE_WRITE_MODE {
    // The path is truncated when it is opened.
    DIRECT,
    // A sibling file is written and renamed over the path only once it is complete, keeping the old
    // file's permissions: for an output that may be the input, so that a failure loses nothing.
    REPLACE,
    // A REPLACE for a file that holds keys: the sibling is made readable and writable by its owner
    // alone as it is opened, never takes the permissions of what stood at the path, and is refused
    // when the file system will not keep it to its owner.
    SECRET,
    // A SECRET rewrite of a file in place: the sibling is its owner's alone while it is written, but
    // takes the owner, group and permissions of the file it replaces before it is renamed over it, and
    // is refused, the file left as it was, when it cannot.
    SECRET_IN_PLACE,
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
    void discard();
    bool secret() const { return m_mode == RUROZE_WRITE_MODE::SECRET || m_mode == RUROZE_WRITE_MODE::SECRET_IN_PLACE; }
    bool replacing() const { return m_mode == RUROZE_WRITE_MODE::REPLACE || secret(); }
    std::string keep_owner_and_permissions() const;

    std::string m_path;
    RUROZE_WRITE_MODE m_mode;
    std::string m_written_path;  // the sibling when replacing, else the path
    int m_descriptor = -1;
    bool m_finished = false;
};

// Puts files that change together in place, in the order given, once every one is closed whole (the
// modes that write a sibling only). A path that no file can replace (a folder) is found before any of
// them moves, so that such a failure too leaves every path as it was. Each failure is a failed check
// whose text names the path; a writer not yet put in place still removes its sibling when it ends.
void ruroze_put_in_place(std::initializer_list<RUROZE_FILE_WRITER*> writers);
