// A host of the library built with the leak checker, in one of two manners:
//   unload_host unload LIBRARY DESIGN.sof   loads the library, opens the design, releases its reader
//                                           and unloads the library: whatever the library keeps after
//                                           that is no longer reachable, and the checker's report at
//                                           exit ends the host with the checker's status
//   unload_host exit LIBRARY DESIGN.sof     keeps the library and the reader, which a global releases
//                                           at exit, after the library's own unload hook has run: a
//                                           refused release ends the host through std::terminate
// Any other failure ends it with 2.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/settings/host_settings.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "ruroze/ruroze.h"

namespace {

constexpr int FAILED = 2;

// The two calls of RUROZE_MGR, by their symbols, since the library is loaded here and not linked.
using OPEN_READER = void* (*)(std::string, const std::string&, RUROZE_SOF_DEVICE_INFO*, bool, bool, bool,
                              std::vector<RUROZE_DATA>&, std::vector<RUROZE_DATA>&, std::vector<RUROZE_MSG>&, void*);
using RELEASE_READER = void (*)(void*);
constexpr const char* OPEN_SYMBOL =
    "_ZN10RUROZE_MGR18get_sof_reader_ptrENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKS5_P22RUROZE_SOF_"
    "DEVICE_INFObbbRSt6vectorI11RUROZE_DATASaISB_EESE_RSA_I10RUROZE_MSGSaISF_EEPv";
constexpr const char* RELEASE_SYMBOL = "_ZN10RUROZE_MGR21delete_sof_reader_ptrEPv";

int fail(const char* what) {
    std::fprintf(stderr, "unload_host: %s\n", what);
    return FAILED;
}

// Made before the library is loaded, so that it ends after the library's objects have gone.
struct HELD_AT_EXIT {
    RELEASE_READER release = nullptr;
    void* reader = nullptr;
    HELD_AT_EXIT() = default;
    HELD_AT_EXIT(const HELD_AT_EXIT&) = delete;
    HELD_AT_EXIT& operator=(const HELD_AT_EXIT&) = delete;
    ~HELD_AT_EXIT() {
        if (reader != nullptr) release(reader);
    }
};
HELD_AT_EXIT held_at_exit;

}  // namespace

int main(int argc, char** argv) {
    const std::string manner = argc == 4 ? argv[1] : "";
    if (manner != "unload" && manner != "exit") return fail("usage: unload_host unload|exit LIBRARY DESIGN.sof");
    const char* const library_file = argv[2];
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, RUROZE_PROGRAMMER_DIR "/");
    void* library = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return fail(dlerror());
    const auto open_reader = reinterpret_cast<OPEN_READER>(dlsym(library, OPEN_SYMBOL));
    const auto release_reader = reinterpret_cast<RELEASE_READER>(dlsym(library, RELEASE_SYMBOL));
    if (open_reader == nullptr || release_reader == nullptr) return fail("the library lacks the reader calls");
    std::vector<RUROZE_DATA> full, io;
    std::vector<RUROZE_MSG> msgs;
    void* reader = open_reader(argv[3], "", nullptr, false, false, false, full, io, msgs, nullptr);
    if (reader == nullptr) return fail("the design did not open");
    if (manner == "exit") {
        held_at_exit.release = release_reader;
        held_at_exit.reader = reader;
        return 0;
    }
    release_reader(reader);
    if (dlclose(library) != 0) return fail(dlerror());
    if (void* kept = dlopen(library_file, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(kept);
        return fail("the library stayed loaded after dlclose");
    }
    return 0;
}
