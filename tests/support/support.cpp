/*
 * Helpers shared by the tests: message capture, temporary folders, file and text building, and
 * limits and checks on the process itself. A MessageSink puts itself in the place of the current
 * message receiver and hands that one back at its end, so nested sinks must end in reverse order
 * of their making. Temporary folders stand on one mutex-guarded list, which constructors and
 * destructors edit and an exit handler walks. The leak check builds on a MessageSink, since it
 * learns of leaks only from the printed reports.
 */
#include "support/support.h"

#include "pgm/ruroze/frame/settings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

namespace ruroze_test {

// The installed lambda holds this and appends to m_lines. That is sound because m_lines is
// declared before m_previous and so already exists when the sink goes in.
MessageSink::MessageSink()
    : m_previous(PGM_COMMON_MSG::set_sink([this](int type, unsigned int level, const std::string& text) {
          m_lines.push_back({type, level, text});
      })) {}

MessageSink::~MessageSink() {
    PGM_COMMON_MSG::set_sink(std::move(m_previous));
}

std::vector<std::string> MessageSink::texts() const {
    std::vector<std::string> texts;
    texts.reserve(m_lines.size());
    for (const auto& line : m_lines) texts.push_back(line.text);
    return texts;
}

std::vector<std::string> MessageSink::warnings() const {
    std::vector<std::string> texts;
    for (const auto& line : m_lines)
        if (line.type == 1) texts.push_back(line.text);
    return texts;
}

void PrintTo(const PrintedLine& line, std::ostream* out) {
    *out << "{type " << line.type << ", level " << line.level << ", \"" << line.text << "\"}";
}

namespace {

std::mutex standing_lock;
TempDir* standing = nullptr;

}  // namespace

// The folders are removed from disk but stay linked. A static folder's destructor is registered
// after its constructor has registered this handler, so it runs earlier and has already unlinked
// the folder.
void remove_folders_left_at_exit() {
    const std::lock_guard guard(standing_lock);
    for (const TempDir* folder = standing; folder != nullptr; folder = folder->m_next) folder->remove_if_made_here();
}

TempDir::TempDir() : m_maker(::getpid()) {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "ruroze-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    m_path = pattern;
    // A function-local static is initialised once, so the handler is registered with the first
    // folder and not again.
    static const int registered = std::atexit(remove_folders_left_at_exit);
    (void)registered;
    const std::lock_guard guard(standing_lock);
    m_next = standing;
    if (standing != nullptr) standing->m_previous = this;
    standing = this;
}

TempDir::~TempDir() {
    remove_if_made_here();
    // A null m_previous marks the head, so standing moves on instead. With C, B, A linked in that
    // order, ending B makes C and A neighbours.
    const std::lock_guard guard(standing_lock);
    (m_previous != nullptr ? m_previous->m_next : standing) = m_next;
    if (m_next != nullptr) m_next->m_previous = m_previous;
}

void TempDir::remove_if_made_here() const {
    if (::getpid() != m_maker) return;
    // With an error code, a failed removal is ignored instead of throwing, which would end the
    // process when it happens in the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string address_text(const void* ptr) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", ptr);
    return text;
}

std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string joined_lines(const std::vector<std::string>& lines, const char* end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// The length takes one byte, so data may hold at most 255 bytes. Type 1 at address 0 without data
// sums to 1, which gives the checksum FF and the line ":00000001FF".
std::string hex_record_line(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    // When the low byte of the sum is 0, the difference is 0x100, and the cast turns it into the
    // 00 required.
    bytes.push_back(uint8_t(0x100 - (sum & 0xFF)));
    std::string line = ":";
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line;
}

uint32_t reference_crc(const unsigned char* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        // Each byte enters at the top of the register, as the bits leave from there. Empty data
        // returns 0xFFFFFFFF.
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000) != 0 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

void limit_spare_memory(size_t spare) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The first field of statm is the address space held now, in pages.
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // Only the soft limit changes. With 1000 pages of 4096 bytes and 1048576 spare, it becomes
    // 5144576.
    limit.rlim_cur = rlim_t(pages * size_t(::sysconf(_SC_PAGESIZE)) + spare);
    setrlimit(RLIMIT_AS, &limit);
#else
    (void)spare;
#endif
}

std::vector<std::string> leaked_blocks() {
    // The sink must stand before delete_all_mem_ptr runs, or the reports would go elsewhere. The
    // stand-alone setting is switched on for that call alone and then put back.
    MessageSink sink;
    const bool standalone = RUROZE_SETTING_MGR::is_standalone_exe();
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::delete_all_mem_ptr(true);
    RUROZE_SETTING_MGR::set_standalone_exe(standalone);
    std::vector<std::string> found;
    for (const auto& text : sink.texts())
        if (text.find("Leak at") != std::string::npos) found.push_back(text);
    return found;
}

}  // namespace ruroze_test
