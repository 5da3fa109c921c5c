// Writes the demonstration designs of the sample devices into a folder and prints their paths, one
// a line, in the order in which the demonstration assembles them.
//
//   make_sample_designs OUT_DIR
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "samples/sample_design.h"

namespace {

struct DEMO_DESIGN {
    const char* name;  // a file name; ".sof" is added unless it ends in ".pmsf", a PR design
    const char* device;
    bool encryption;
};
// The family's first design leads.
constexpr DEMO_DESIGN DEMO_DESIGNS[] = {
    {"tolven", "kx5", false},
    {"tolven_kx1", "kx1", false},
    {"tolven_kx7", "kx7", false},
    {"tolven_encrypted", "kx5", true},
    // A region of the family's first design, for a PR bitstream.
    {"tolven_pr.pmsf", "kx5", false},
    {"riverstone", "rq6", false},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_designs OUT_DIR\n");
        return 2;
    }
    try {
        for (const auto& demo : DEMO_DESIGNS) {
            ruroze_samples::DESIGN_REQUEST request;
            request.device = demo.device;
            request.encryption = demo.encryption;
            const bool pr = std::string_view(demo.name).ends_with(".pmsf");
            // A PR design draws its region from another seed than its base design's.
            if (pr) request.seed = 2;
            const auto design = pr ? ruroze_samples::build_sample_pr_design(RUROZE_SAMPLES_DIR, request)
                                   : ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
            const std::string path = std::string(argv[1]) + "/" + demo.name + (pr ? "" : ".sof");
            const std::string error = ruroze_samples::write_sample_design(*design, path);
            if (!error.empty()) {
                std::fprintf(stderr, "make_sample_designs: %s: %s\n", path.c_str(), error.c_str());
                return 1;
            }
            std::printf("%s\n", path.c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sample_designs: %s\n", error.what());
        return 1;
    }
    return 0;
}
