// The data path on the large sample device: each figure is printed as a ratio to a floor measured in
// the same run, the floor being to read the design file into fresh memory and take its SHA-256 on one
// thread. The design is left at large.sof in the build folder.
//
//   large_design_bench [benchmark flags]
//   large_design_bench --peak=DESIGN,on|off,THREADS[,COUNT[,OUTPUT]]   (only opens and creates; prints the peak
//                                                                    memory; OUTPUT receives the last bitstream)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/security/pgm_common_security.h"
#include "host/settings/host_settings.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/ruroze.h"
#include "pgm/ruroze/security/bitstream_encryption.h"
#include "samples/sample_design.h"

namespace {

// Makes its input files in the bench folder, times the work on them with Google Benchmark, then
// measures peak memory in child processes and sets the figures against fixed bars. main writes the
// designs and one uncompressed bitstream first, because the timed functions read them from disk.
// The thread count and description go through the host's settings, which the whole process shares,
// so a function sets what it needs before its work. COLLECTOR stores times under benchmark names
// and print_table finds them by prefix, so the two sets of strings must agree. For memory, peak_of
// starts this executable again and parses the line peak_run prints.
const std::string BENCH_DIR = RUROZE_BENCH_DIR;
const std::string PROGRAMMER_DIR = RUROZE_PROGRAMMER_DIR;
// The large sample device, about 64 MiB of sector data, and the one with four times as much.
constexpr const char* LARGE_DEVICE = "kx7";
constexpr const char* LARGER_DEVICE = "kx6_4";
// Both are of the first family, whose one shipped description serves every device.
constexpr const char* FAMILY_DESCRIPTION = "tolven_family.xml";
constexpr uint32_t THREADS = 8;
constexpr int REPETITIONS = 3;
constexpr uint8_t ENCRYPT = 1;
// Printed by peak_run and looked for at the start of a line by peak_of, so both ends of the pipe
// share it.
constexpr const char* PEAK_LINE = "peak bytes: ";

std::string large_design() {
    return BENCH_DIR + "/large.sof";
}
std::string larger_design() {
    return BENCH_DIR + "/larger.sof";
}
// Written by main before the benchmarks run; encryption and integrity_check both read it.
std::string plain_rbf() {
    return BENCH_DIR + "/large.rbf";
}

// Frees the records' buffers, which the library handed over.
struct RECORDS {
    std::vector<RUROZE_DATA> list;
    // Declaring the copy constructor, even as deleted, takes away the implicit default one, so it
    // is asked for here.
    RECORDS() = default;
    // A copy would hold the same pointers and free them a second time. No move is generated
    // either, so records change hands by swapping the lists.
    RECORDS(const RECORDS&) = delete;
    RECORDS& operator=(const RECORDS&) = delete;
    ~RECORDS() {
        for (auto& r : list) delete[] r.data;
    }
};

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    // For an empty file this sets the failbit of text, not of file, and the result is an empty
    // string.
    text << file.rdbuf();
    return text.str();
}

std::vector<unsigned char> read_bytes(const std::string& path) {
    const std::string text = read_text(path);
    return {text.begin(), text.end()};
}

void write_bytes(const std::string& path, const void* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The stream buffers, and its destructor would swallow a failed write. The flush brings the
    // error out, and also a failed open, after which the stream is already in a failed state.
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

// The shipped description of the device's family with compression set one way; the host's hidden
// setting makes the assembler read it in place of the shipped one.
void use_description(const std::string& device, bool compression) {
    std::string text = read_text(PROGRAMMER_DIR + "/xml/" + FAMILY_DESCRIPTION);
    // The element must occur in the description exactly so, spacing and quotes included, to be
    // found.
    const std::string settings = "<settings hash=\"SHA_256\"/>";
    const size_t at = text.find(settings);
    if (at == std::string::npos) throw std::runtime_error("no settings element in the description of " + device);
    // Only the first occurrence is replaced; the hash stays and the compression attribute is added
    // after it.
    text.replace(at, settings.size(),
                 std::string("<settings hash=\"SHA_256\" compression=\"") + (compression ? "true" : "false") + "\"/>");
    // The device shapes only this name and the error text, since both devices start from the same
    // description. The mode is in the name too, as in kx7_stored.xml and kx7_compressed.xml, so
    // one does not overwrite the other.
    const std::string path = BENCH_DIR + "/" + device + (compression ? "_compressed" : "_stored") + ".xml";
    write_bytes(path, text.data(), text.size());
    HOST_SETTINGS::set("ini",
                       PGM_COMMON_SECURITY::decode_string_data_string(
                           PGM_COMMON_INI_DUMMY_STRING_ENUM_LIST[PGM_COMMON_INI_DUMMY_STRING_0]),
                       path);
}

void set_threads(uint32_t threads) {
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT, std::to_string(threads));
}

// Opens the design and creates its bitstream, as a host does.
void open_and_create(const std::string& sof, uint32_t threads, RECORDS& bitstream) {
    // The count travels two ways: as the host's setting here, before the open, and as an argument
    // to create_bitstream.
    set_threads(threads);
    RUROZE_SOF_DEVICE_INFO info;
    std::vector<RUROZE_MSG> msgs;
    // Filled by the open and freed on return, after the reader is deleted; only the bitstream's
    // records outlive the call.
    RECORDS full, io;
    void* reader =
        RUROZE_MGR::get_sof_reader_ptr(sof, "", &info, false, false, false, full.list, io.list, msgs, nullptr);
    // After a failed open nothing is created. The caller's list, which must come in empty, then
    // stays empty, and the check at the end turns that into an exception.
    if (info.error_info.msg.empty())
        bitstream.list = RUROZE_MGR::create_bitstream(info.metadata_info.device_name, info.basic_info.device_pcf,
                                                      info.basic_info.family_pcf + "_family", sof, "", true, 0, 0,
                                                      "FULL", &info, reader, int(threads), msgs);
    // Deleted before the check, so that the throw below does not leave the reader behind.
    RUROZE_MGR::delete_sof_reader_ptr(reader);
    if (bitstream.list.empty()) throw std::runtime_error(sof + ": no bitstream: " + info.error_info.msg);
}

// Joins the records in list order into one contiguous copy. Records and copy are alive together,
// which is why peak_run calls this only after it has read the peak.
std::vector<unsigned char> bytes_of(const RECORDS& records) {
    std::vector<unsigned char> bytes;
    for (const auto& r : records.list) bytes.insert(bytes.end(), r.data, r.data + r.size);
    return bytes;
}

uint64_t file_size(const std::string& path) {
    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat s {};
    if (stat(path.c_str(), &s) != 0) throw std::runtime_error("no file " + path);
    return uint64_t(s.st_size);
}

void make_design(const std::string& device, const std::string& path) {
    ruroze_samples::DESIGN_REQUEST request;
    request.device = device;
    const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
    // Failure comes back as text, empty on success; it becomes an exception so that main has one
    // way out for all set-up errors.
    const std::string error = ruroze_samples::write_sample_design(*sectors, path);
    if (!error.empty()) throw std::runtime_error(path + ": " + error);
}

// ---- The figures ----

void floor_read_and_hash(benchmark::State& state) {
    const std::string path = large_design();
    for (auto _ : state) {
        // Plain system calls avoid the extra copies that read_bytes makes; those would raise the
        // floor and flatter every ratio.
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        struct stat s {};
        fstat(fd, &s);
        const size_t size = size_t(s.st_size);
        // Allocated anew in each iteration, so the cost of touching fresh memory counts. Plain new
        // leaves the bytes uninitialised, where make_unique would add a pass of zeroing to the
        // floor.
        std::unique_ptr<unsigned char[]> data(new unsigned char[size]);
        for (size_t at = 0; at < size;) {
            // A read may return less than asked, so the next one continues where it stopped. A
            // result of 0 before the full size means the file became shorter, and without the
            // throw the loop would not end.
            const ssize_t got = ::read(fd, data.get() + at, size - at);
            if (got <= 0) throw std::runtime_error("cannot read " + path);
            at += size_t(got);
        }
        ::close(fd);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(data.get(), size, digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
}

void open_create(benchmark::State& state, const std::string& sof, const std::string& device, bool compression,
                 uint32_t threads) {
    // Outside the loop, so that writing the description is not timed.
    use_description(device, compression);
    for (auto _ : state) {
        // Declared inside the loop: the records are freed at the end of each iteration, within the
        // timing, and two bitstreams are not held at once.
        RECORDS bitstream;
        open_and_create(sof, threads, bitstream);
        benchmark::DoNotOptimize(bitstream.list.data());
    }
}

void encryption(benchmark::State& state) {
    std::vector<unsigned char> plain = read_bytes(plain_rbf());
    for (auto _ : state) {
        std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
        // Constructing the object is the only step taken with it, so that is the work timed. The
        // size is passed in 32 bits, so the bitstream must stay below 4 GiB.
        const RUROZE_BITSTREAM_ENCRYPTION job(plain.data(), uint32_t(plain.size()), blocks, "tolven", "RANDOM", 0, 0,
                                              THREADS, 0, ENCRYPT, nullptr);
        guard.free_all();
    }
}

void integrity_check(benchmark::State& state) {
    // Set here because the setting otherwise holds whatever count an earlier benchmark left.
    set_threads(1);
    for (auto _ : state) {
        const std::string fault = RUROZE_MGR::check_bitstream_integrity(plain_rbf(), 0);
        // An empty text means the check passed. Anything else ends the whole run, so no time is
        // reported for a bitstream that fails.
        if (!fault.empty()) throw std::runtime_error(plain_rbf() + ": " + fault);
    }
}

// ---- Peak memory ----

// A kB figure of this process's status, such as VmRSS or VmHWM.
uint64_t status_kb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    // The key is matched with its colon, so a longer name with the same start does not count.
    // stoull skips the blanks and stops at the unit: "VmHWM:   5120 kB" gives 5120.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
    throw std::runtime_error("no " + key + " in /proc/self/status");
}

// Open and create in this process, fresh, a given number of times (for a profiler): the growth of its
// resident memory at the peak, in bytes. The last bitstream is written to the output when one is named,
// after the peak is taken.
int peak_run(const std::string& spec) {
    std::stringstream words(spec);
    // The count keeps its 1 when the spec has only three fields, as peak_of sends: getline on a
    // stream already at its end leaves the string untouched. Fields are split at commas, so a path
    // must hold none, and an output can only be named after a count.
    std::string sof, compression, threads, count = "1", output;
    std::getline(words, sof, ',');
    std::getline(words, compression, ',');
    std::getline(words, threads, ',');
    std::getline(words, count, ',');
    std::getline(words, output, ',');
    // Any word but "on" means off. The large device's name serves for the larger design too, since
    // it affects only the file name.
    use_description(LARGE_DEVICE, compression == "on");
    // Gives free heap pages back to the system, so that leftovers of preparing the description do
    // not lift the baseline read next.
    malloc_trim(0);
    const uint64_t before = status_kb("VmRSS");
    RECORDS last;
    for (unsigned long k = 0; k < std::stoul(count); ++k) {
        RECORDS bitstream;
        open_and_create(sof, uint32_t(std::stoul(threads)), bitstream);
        // Only the last pass keeps its records; earlier ones are freed as their pass ends, so
        // passes do not add up. The swap leaves an empty list behind, so no buffer is freed twice.
        if (k + 1 == std::stoul(count)) std::swap(last.list, bitstream.list);
    }
    // VmHWM is the highest resident size since the process began, so the baseline is taken off it.
    // Both are in kB: 300000 less 100000 gives 204800000 bytes.
    const uint64_t peak = (status_kb("VmHWM") - before) * 1024;
    std::printf("%s%llu\n", PEAK_LINE, static_cast<unsigned long long>(peak));
    if (!output.empty()) {
        const auto bytes = bytes_of(last);
        write_bytes(output, bytes.data(), bytes.size());
    }
    return 0;
}

// The peak of a run in a child process, so that nothing earlier in this one hides it.
uint64_t peak_of(const std::string& sof, bool compression, uint32_t threads) {
    // The pid is spelled out because popen runs the command through a shell, where /proc/self/exe
    // would name another program than this one.
    const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --peak=" + sof + "," +
                                (compression ? "on" : "off") + "," + std::to_string(threads);
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) throw std::runtime_error("cannot run " + command);
    unsigned long long bytes = 0;
    bool found = false;
    char line[4096];
    // Other lines of the child are passed over. Reading on to the end also keeps the child from
    // blocking on a full pipe.
    while (std::fgets(line, sizeof line, child) != nullptr)
        if (std::string(line).rfind(PEAK_LINE, 0) == 0)
            found = std::sscanf(line + std::strlen(PEAK_LINE), "%llu", &bytes) == 1;
    // pclose stands first so that the child is waited for whether or not the line was found. An
    // exception in the child's peak_run is not caught there, so it ends with a nonzero status and
    // is reported here.
    if (pclose(child) != 0 || !found) throw std::runtime_error("the peak run failed: " + command);
    return bytes;
}

// ---- The table ----

// Keeps the fastest repetition of each figure (the machine is shared: others only add time) and
// prints as the console does.
class COLLECTOR : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates such as the mean, which must
            // not enter the minimum; zero iterations would divide by zero below.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            // Repetitions share a name and so meet in one entry. emplace leaves an existing entry
            // alone and clears fresh, and the smaller time is then kept: 0.30, 0.28 and 0.31 leave
            // 0.28.
            auto [at, fresh] = m_seconds.emplace(run.benchmark_name(), seconds);
            if (!fresh) at->second = std::min(at->second, seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Matches by prefix because the library appends parts such as "/real_time" to the registered
    // name. The first match in sorted order wins, so a prefix must single out one benchmark;
    // "open_create/stored" does not match "open_create_larger/stored".
    double seconds(const std::string& prefix) const {
        for (const auto& [name, s] : m_seconds)
            if (name.rfind(prefix, 0) == 0) return s;
        // Stands for a figure that was not measured, for example one left out by a benchmark
        // filter.
        return 0;
    }

private:
    std::map<std::string, double> m_seconds;
};

void print_row(const char* work, const char* limit, double measured, const char* verdict) {
    // A value of 0 means there is no figure, and "n/a" then replaces the verdict; otherwise 0
    // would pass every "at most" bar as met.
    std::printf("| %-62s | %-22s | %8.2f | %-6s |\n", work, limit, measured, measured <= 0 ? "n/a" : verdict);
}

// A figure held against its bar.
void row(const char* work, const char* limit, double measured, bool met) {
    print_row(work, limit, measured, met ? "met" : "MISSED");
}

// A figure shown for what it explains, with no bar of its own.
void figure(const char* work, double measured) {
    print_row(work, "", measured, "no bar");
}

void print_table(const COLLECTOR& times, double load) {
    const double floor = times.seconds("floor");
    // Gives 0 when the figure or the floor was not run, which the table shows as "n/a" instead of
    // dividing by zero.
    const auto ratio = [&](const char* name) {
        const double s = times.seconds(name);
        return floor > 0 && s > 0 ? s / floor : 0;
    };
    const double off = ratio("open_create/stored/threads:8");
    const double on = ratio("open_create/compressed/threads:8");
    const double on_one = ratio("open_create/compressed/threads:1");
    // Raw times, not ratios: this row compares two designs with each other, so it needs no floor.
    const double larger = times.seconds("open_create_larger/stored/threads:8");
    const double base = times.seconds("open_create/stored/threads:8");
    std::printf("\nFloor: %.1f ms for %.1f MiB (read into fresh memory, SHA-256, one thread); load average %.2f\n",
                floor * 1e3, double(file_size(large_design())) / (1 << 20), load);
    std::printf("| %-62s | %-22s | %8s | %-6s |\n", "work", "at most", "measured", "");
    // Both are ratios to the same floor, which cancels out: 6.0 on one thread over 2.0 on eight is
    // a speed-up of 3, above the bar of 2.5.
    const double speed_up = on > 0 ? on_one / on : 0;
    const double encryption = ratio("encryption"), integrity = ratio("integrity");
    const double scale = base > 0 ? larger / base : 0;
    row("open and create, compression off, 8 threads (x floor)", "2", off, off <= 2);
    row("open and create, compression on, 8 threads (x floor)", "2", on, on <= 2);
    figure("open and create, compression on, 1 thread (x floor)", on_one);
    row("  speed-up of 8 threads over 1, compression on", "at least 2.5", speed_up, speed_up >= 2.5);
    row("encryption (ratio 0) of the uncompressed bitstream (x floor)", "3", encryption, encryption <= 3);
    row("integrity check of the uncompressed bitstream, 1 thread (x floor)", "2.5", integrity, integrity <= 2.5);
    // Exactly linear growth would give 4, so the bar leaves 5 percent above it.
    row("four times the sector data, compression off (x the time)", "4.2", scale, scale <= 4.2);
}

}  // namespace

int main(int argc, char** argv) {
    // Looked for before anything else, since a child that made the designs or ran benchmarks first
    // would raise the very peak it is to measure.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--peak=", 0) == 0) {
            // Settings live in the process, so the child must set the folder itself; the parent's
            // value does not reach it.
            HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, PROGRAMMER_DIR + "/");
            // 7 is the length of "--peak=", so the spec alone is passed on.
            return peak_run(std::string(argv[i]).substr(7));
        }
    benchmark::Initialize(&argc, argv);
    try {
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, PROGRAMMER_DIR + "/");
        make_design(LARGE_DEVICE, large_design());
        make_design(LARGER_DEVICE, larger_design());
        {
            // The inner scope frees the bitstream and its copy before the benchmarks start.
            use_description(LARGE_DEVICE, false);
            RECORDS bitstream;
            open_and_create(large_design(), THREADS, bitstream);
            const auto bytes = bytes_of(bitstream);
            write_bytes(plain_rbf(), bytes.data(), bytes.size());
        }
        const auto large = large_design(), larger = larger_design();
        const auto timed = [](benchmark::internal::Benchmark* b) {
            // Wall-clock time, because the CPU time of the main thread would miss work done on
            // other threads.
            b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(REPETITIONS);
        };
        timed(benchmark::RegisterBenchmark("floor", floor_read_and_hash));
        timed(benchmark::RegisterBenchmark("open_create/stored/threads:8", open_create, large, LARGE_DEVICE, false,
                                           THREADS));
        timed(benchmark::RegisterBenchmark("open_create/compressed/threads:8", open_create, large, LARGE_DEVICE, true,
                                           THREADS));
        timed(benchmark::RegisterBenchmark("open_create/compressed/threads:1", open_create, large, LARGE_DEVICE, true,
                                           1u));
        timed(benchmark::RegisterBenchmark("encryption", encryption));
        timed(benchmark::RegisterBenchmark("integrity", integrity_check));
        timed(benchmark::RegisterBenchmark("open_create_larger/stored/threads:8", open_create, larger, LARGER_DEVICE,
                                           false, THREADS));
        COLLECTOR times;
        // A reporter passed here takes the place of the default one, which is why COLLECTOR also
        // prints to the console.
        benchmark::RunSpecifiedBenchmarks(&times);
        double load = 0;
        // The first number is the one-minute load average, read right after the benchmarks. It is
        // only printed beside the floor, so a failure to read it leaves 0 and stops nothing.
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(f, "%lf", &load) != 1) load = 0;
            std::fclose(f);
        }
        print_table(times, load);
        const double design_size = double(file_size(large));
        // The children run after all timing, so they cannot disturb it. A peak of 130 MiB for a 65
        // MiB design gives 2.0.
        const double peak_off = double(peak_of(large, false, THREADS)) / design_size;
        const double peak_on = double(peak_of(large, true, THREADS)) / design_size;
        // Divided by the larger design's own size, so the same bar holds for both designs.
        const double peak_larger = double(peak_of(larger, false, THREADS)) / double(file_size(larger));
        row("peak memory of open and create, compression off (x design)", "2.5", peak_off, peak_off <= 2.5);
        row("peak memory of open and create, compression on (x design)", "2.5", peak_on, peak_on <= 2.5);
        row("  the same, four times the sector data, compression off", "2.5", peak_larger, peak_larger <= 2.5);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "large_design_bench: %s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    // A missed bar shows only in the table; the status is 1 only when an exception ended the run.
    return 0;
}
