// A whole host in about a page: opens a design, assembles its bitstream, writes it as an RBF file
// that takes the output's place once its integrity is checked, and prints its sections. A SOF is
// assembled under condition FULL and a PMSF, a partial-reconfiguration design, under PR, unless the
// condition is given.
//
//   assemble DESIGN OUTPUT.rbf [CONDITION [THREADS]]
//
// The library answers a bad call with the check that failed; what a user may get wrong (a design that
// is not there, an unknown condition or one the design cannot take, a thread count, given or set in
// the host's settings, that is no count, an output that is no regular file or the design itself) is
// answered here first, in the user's words.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "host/settings/host_settings.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "ruroze/ruroze.h"

namespace {

const char* const SECTION_NAMES[] = {"", "", "CMF", "IO", "CORE", "PR", "ASIC", "HPIO", "DCIO", "HPS", "TEST", "CERT"};

// The conditions that RUROZE_MGR::create_bitstream accepts. No installed header gives the library's list,
// so this is a copy of it, in its order; a test of the library holds the two alike.
const char* const CONDITIONS[] = {
    "FULL", "FULL|CVP_CAPABLE",    "FULL|FPGA_FIRST|CVP_CAPABLE", "PERIPH",     "PERIPH|CVP_CAPABLE",
    "PR",   "HPS_FIRST_HPS_PHASE", "HPS_FIRST_FPGA_PHASE",        "FPGA_FIRST",
};

// Frees the records' buffers, which the library handed over.
struct RECORDS {
    std::vector<RUROZE_DATA> list;
    ~RECORDS() {
        for (auto& r : list) delete[] r.data;
    }
};

// A file beside the output that this run makes under a name of its own: O_EXCL never opens a file or
// a link that stood there. The run removes it when done with it, unless it took the output's place.
struct PART_FILE {
    std::string path;
    bool placed = false;
    ~PART_FILE() {
        if (!path.empty() && !placed) ::unlink(path.c_str());
    }
};

int make_part_file(const std::string& output, PART_FILE& part) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = output + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) part.path = name;
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

// The records, one after another, written whole to a part file and on the disk, with the permissions
// of the output that it is to replace. The system's reason of a failure, empty on success.
std::string write_part(const std::string& output, const std::vector<RUROZE_DATA>& records, PART_FILE& part) {
    const int descriptor = make_part_file(output, part);
    if (descriptor < 0) return std::strerror(errno);
    const auto failed = [descriptor] {
        const std::string reason = std::strerror(errno);
        ::close(descriptor);
        return reason;
    };
    struct stat old {};
    if (::stat(output.c_str(), &old) == 0 && ::fchmod(descriptor, old.st_mode & 07777) != 0) return failed();
    FILE* out = ::fdopen(descriptor, "wb");
    if (out == nullptr) return failed();
    bool written = true;
    for (const auto& r : records) written = written && std::fwrite(r.data, 1, r.size, out) == r.size;
    written = written && std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
    const std::string reason = written ? "" : std::strerror(errno);
    if (std::fclose(out) != 0 && written) return std::strerror(errno);
    return reason;
}

bool has_feature(const RUROZE_SOF_DEVICE_INFO& info, const char* name) {
    const auto& features = info.feature_info.bool_map.m_map;
    const auto found = features.find(name);
    return found != features.end() && found->second;
}

// What keeps the opened design from being assembled under the condition, in a user's words; empty
// when nothing does. A condition for configuration via protocol needs a design made for it.
std::string condition_fault(const RUROZE_SOF_DEVICE_INFO& info, const std::string& condition) {
    if (condition.find("CVP_CAPABLE") != std::string::npos && !has_feature(info, "cvp_capable"))
        return "condition " + condition + " needs a design made for configuration via protocol (CvP); this one is not";
    return "";
}

// The JTAG identity and mask of a part: the last two words of its line in the programmer's part list.
bool part_jtag(const std::string& folder, const std::string& part, unsigned int& id, unsigned int& mask) {
    std::ifstream list(folder + "pgm_parts.txt");
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() < 3 || strcasecmp(w[0].c_str(), part.c_str()) != 0) continue;
        id = unsigned(std::stoul(w[w.size() - 2], nullptr, 16));
        mask = unsigned(std::stoul(w.back(), nullptr, 16));
        return true;
    }
    return false;
}

// What keeps the output from being written, in a user's words; empty when nothing does. The output
// replaces what its path leads to, through any links, so that must be a regular file or nothing: not a
// folder, nor a FIFO, a device or a socket, which a plain file would take the place of; nor the design
// itself, under any name (the same device and inode). Its kind is asked without opening it, which for
// a FIFO would wait for a reader.
std::string output_fault(const std::string& design, const std::string& output) {
    std::error_code error;
    const auto kind = std::filesystem::status(output, error);
    if (std::filesystem::is_directory(kind)) return "is a folder";
    if (std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind)) return "is no regular file";
    if (std::filesystem::equivalent(design, output, error)) return "is the design itself; name another output";
    return "";
}

int assemble(const std::string& design, const std::string& output, const std::string& condition, int threads) {
    // The sample devices' programmer folder, unless the host's settings name another. A thread count
    // of 0 leaves the choice to the host's setting.
    if (!HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER))
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, RUROZE_PROGRAMMER_DIR "/");
    RUROZE_SOF_DEVICE_INFO info;
    std::vector<RUROZE_MSG> msgs;
    RECORDS full, io, bitstream;
    // Closed however the assembly ends, a failure included.
    struct READER {
        void* handle;
        ~READER() { RUROZE_MGR::delete_sof_reader_ptr(handle); }
    } reader{RUROZE_MGR::get_sof_reader_ptr(design, "", &info, false, false, false, full.list, io.list, msgs, nullptr)};
    if (const std::string fault = condition_fault(info, condition); info.error_info.msg.empty() && !fault.empty())
        return std::fprintf(stderr, "assemble: %s: %s\n", design.c_str(), fault.c_str()), 1;
    if (info.error_info.msg.empty()) {
        const std::string device = info.metadata_info.device_name;
        unsigned int id = 0, mask = 0;
        const std::string folder =
            HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, "");
        const bool known = part_jtag(folder, device, id, mask);
        bitstream.list =
            RUROZE_MGR::create_bitstream(device, info.basic_info.device_pcf, info.basic_info.family_pcf + "_family",
                                         design, "", !known, id, mask, condition, &info, reader.handle, threads, msgs);
    }
    for (const auto& m : msgs) std::printf("%s%s\n", m.type == 1 ? "Warning: " : "", m.text.c_str());
    if (bitstream.list.empty()) {
        std::fprintf(stderr, "assemble: %s: %s\n", design.c_str(),
                     info.error_info.msg.empty() ? "no bitstream" : info.error_info.msg.c_str());
        return 1;
    }
    // Written beside the output and checked there, so that a failure or a refused bitstream leaves an
    // earlier output as it was and removes nothing but the part file.
    PART_FILE part;
    if (const std::string failure = write_part(output, bitstream.list, part); !failure.empty())
        return std::fprintf(stderr, "assemble: cannot write %s: %s\n", output.c_str(), failure.c_str()), 1;
    if (const std::string fault = RUROZE_MGR::check_bitstream_integrity(part.path, 0); !fault.empty())
        return std::fprintf(stderr, "assemble: %s: %s\n", output.c_str(), fault.c_str()), 1;
    // Asked again, since the path may have been given to something else while the design was assembled.
    if (const std::string fault = output_fault(design, output); !fault.empty())
        return std::fprintf(stderr, "assemble: %s: %s\n", output.c_str(), fault.c_str()), 1;
    if (::rename(part.path.c_str(), output.c_str()) != 0)
        return std::fprintf(stderr, "assemble: cannot write %s: %s\n", output.c_str(), std::strerror(errno)), 1;
    part.placed = true;
    std::printf("%s: %s\n", output.c_str(), "integrity OK");
    uint64_t section = 0, total = 0;
    const char* name = nullptr;
    for (size_t i = 0; i <= bitstream.list.size(); ++i) {
        const bool starts = i == bitstream.list.size() || bitstream.list[i].type != 1;
        if (starts && name != nullptr) std::printf("  %-5s %10llu bytes\n", name, (unsigned long long)section);
        if (i == bitstream.list.size()) break;
        if (starts) name = SECTION_NAMES[bitstream.list[i].type], section = 0;
        section += bitstream.list[i].size;
        total += bitstream.list[i].size;
    }
    std::printf("  %-5s %10llu bytes\n", "total", (unsigned long long)total);
    return 0;
}

// The condition that suits the design's kind.
std::string default_condition(const std::string& design) {
    const std::string extension = std::filesystem::path(design).extension().string();
    return strcasecmp(extension.c_str(), ".pmsf") == 0 ? "PR" : "FULL";
}

bool known_condition(const std::string& condition) {
    for (const char* known : CONDITIONS)
        if (condition == known) return true;
    return false;
}

int usage() {
    std::fprintf(stderr, "usage: assemble DESIGN OUTPUT.rbf [CONDITION [THREADS]]\nCONDITION is one of:");
    for (const char* condition : CONDITIONS) std::fprintf(stderr, " %s", condition);
    std::fprintf(stderr, "\n(FULL for a SOF and PR for a PMSF unless given; PR only for a PMSF)\n");
    std::fprintf(stderr, "THREADS is the count of worker threads, 0 (the default) for the host's setting, at most %u\n",
                 RUROZE_MGR::MAX_THREAD_COUNT);
    return 2;
}

// What keeps the design from being opened, in a user's words; empty when nothing does.
std::string design_fault(const std::string& design) {
    std::error_code error;
    const auto kind = std::filesystem::status(design, error);
    if (!std::filesystem::exists(kind)) return "no such file";
    if (!std::filesystem::is_regular_file(kind)) return "not a file";
    return "";
}

// The design's kind that a condition asks: a PR bitstream is made from a partial-reconfiguration
// design, and such a design makes nothing else.
std::string condition_kind_fault(const std::string& design, const std::string& condition) {
    const bool pr_design = default_condition(design) == "PR";
    if (condition == "PR" && !pr_design) return "condition PR needs a partial-reconfiguration design (.pmsf)";
    if (condition != "PR" && pr_design)
        return "a partial-reconfiguration design (.pmsf) takes condition PR only, not " + condition;
    return "";
}

// A thread count, a whole number from 0 to the library's bound; none when the text is no such count.
std::optional<int> thread_count(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long count = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno != 0 || count < 0 || count > long(RUROZE_MGR::MAX_THREAD_COUNT))
        return std::nullopt;
    return int(count);
}

// What the threads asked for in the host's settings, when THREADS leaves the choice to them, keeps the
// assembly from running, in a user's words; empty when nothing does.
std::string thread_setting_fault() {
    const auto setting = HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT);
    if (!setting || thread_count(*setting)) return "";
    return "the host's setting host.thread_count is " + *setting + ", not a whole number from 0 to " +
           std::to_string(RUROZE_MGR::MAX_THREAD_COUNT);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) return usage();
    const std::string condition = argc > 3 ? argv[3] : default_condition(argv[1]);
    if (!known_condition(condition)) {
        std::fprintf(stderr, "assemble: unknown condition %s\n", condition.c_str());
        return usage();
    }
    const std::optional<int> threads = argc > 4 ? thread_count(argv[4]) : 0;
    if (!threads) {
        std::fprintf(stderr, "assemble: THREADS must be a whole number from 0 to %u, not %s\n",
                     RUROZE_MGR::MAX_THREAD_COUNT, argv[4]);
        return usage();
    }
    if (const std::string fault = *threads == 0 ? thread_setting_fault() : ""; !fault.empty())
        return std::fprintf(stderr, "assemble: %s\n", fault.c_str()), 1;
    if (const std::string fault = design_fault(argv[1]); !fault.empty())
        return std::fprintf(stderr, "assemble: %s: %s\n", argv[1], fault.c_str()), 1;
    if (const std::string fault = condition_kind_fault(argv[1], condition); !fault.empty())
        return std::fprintf(stderr, "assemble: %s: %s\n", argv[1], fault.c_str()), 1;
    if (const std::string fault = output_fault(argv[1], argv[2]); !fault.empty())
        return std::fprintf(stderr, "assemble: %s: %s\n", argv[2], fault.c_str()), 1;
    try {
        return assemble(argv[1], argv[2], condition, *threads);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "assemble: %s: %s\n", argv[1], error.what());
        return 1;
    }
}
