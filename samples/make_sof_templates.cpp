// Makes the design templates of each sample device in the device database folder of the programmer
// folder: the SOF and the PMSF template, each the sector layout of the device's designs without
// their data, where the writer of debugging designs looks for them.
//
//   make_sof_templates PROGRAMMER_DIR SAMPLES_DIR DEVICE...

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "host/common/pgm_common.h"
#include "host/common/pgm_common_parts.h"
#include "host/device/npcf.h"
#include "host/pof/pof.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"
#include "samples/sample_design.h"

namespace {

[[noreturn]] void fail(const std::string& text) {
    throw std::runtime_error(text);
}

void write_template(const std::string& family, const std::string& device, bool pmsf, const std::string& layout) {
    const std::string meta_file = ruroze_sof_meta_file(family, device, pmsf);
    if (meta_file.empty()) fail("the family " + family + " of " + device + " has no templates");
    const std::string path = gen_get_device_db_fullpath() + "/" + meta_file;
    if (PGM_COMMON::create_folder(path).empty()) fail("cannot make the folder of " + path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << layout;
    if (!out.flush()) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 3) fail("usage: make_sof_templates PROGRAMMER_DIR SAMPLES_DIR DEVICE...");
        NPCF_DATA_SERVER::set_programmer_folder(argv[1]);
        for (int i = 3; i < argc; ++i) {
            ruroze_samples::DESIGN_REQUEST request;
            request.device = argv[i];
            const auto design = ruroze_samples::build_sample_design(argv[2], request);
            const std::string layout = POF_IO_FACTORY::make_template(*design);
            const std::string family = ruroze_samples::sample_device_family(argv[2], request.device);
            // A partial design has the layout of the whole device.
            for (const bool pmsf : {false, true}) write_template(family, request.device, pmsf, layout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sof_templates: %s\n", error.what());
        return 1;
    }
    return 0;
}
