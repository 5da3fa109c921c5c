/*
 * Gives the SOF job tests a sample design on disk and a plain value to compare designs by. A test
 * makes a design with make(), runs a job on the file and reads the result with read(), which opens
 * it through the library and copies it into a DESIGN by way of view(). The DESIGN owns its data,
 * so a test can change the copy into what it expects and compare the two with ==.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/pof/pof.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"
#include "samples/sample_design.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace sof_jobs {

struct VSECTION {
    std::string name;
    uint32_t type;
    uint32_t subtype;
    std::string data;
    uint16_t tag;
    // Defaulted, so a field added later takes part in the comparison by itself, the tag included.
    bool operator==(const VSECTION&) const = default;
};

// What a design holds, as the library reads it back: every section by its block name, presence by
// sector label, the vsections in order and the texts.
struct DESIGN {
    std::map<std::string, std::vector<unsigned char>> sections;
    std::map<std::string, bool> present;
    std::vector<VSECTION> vsections;
    std::string device, icd_device, creator, comment;
    bool operator==(const DESIGN&) const = default;

    // Throws for a block that the design lacks, where the map's own brackets would quietly add an
    // empty one and spoil a later comparison.
    std::vector<unsigned char>& section(const std::string& cnt, const std::string& data, uint32_t x, uint32_t y) {
        return sections.at(block_name(cnt, data, x, y));
    }
    // For core, cram, 1 and 2 this gives cnt_core_data_cram_x1_y2, the form that data files are
    // named after.
    static std::string block_name(const std::string& cnt, const std::string& data, uint32_t x, uint32_t y) {
        return "cnt_" + cnt + "_data_" + data + "_x" + std::to_string(x) + "_y" + std::to_string(y);
    }
};

// Copies everything out, so the result stays valid after the sectors are deleted. Sections are
// keyed by name and not by position, and two designs compare equal whatever the order of their
// sectors.
inline DESIGN view(const POF_ISECTORS& sectors) {
    DESIGN design;
    for (uint32_t i = 0; i < uint32_t(sectors.get_n_sectors()); ++i) {
        const POF_ITYPE_SECTOR_ID& id = sectors.get_type_sectors().get_type_sector(i).get_sector_id();
        const POF_ISECTOR& sector = sectors.get_sector(i);
        // The x of a label comes from get_x1() and the y from get_x0(). The block names below use
        // the same order, and turning it round would still compile.
        design.present[id.get_type_name() + "_x" + std::to_string(id.get_x1()) + "_y" + std::to_string(id.get_x0())] =
            sector.is_present();
        for (const auto& [type, section] : sector.get_sections()) {
            const uint32_t size = section->get_type_section().get_num_bytes();
            design
                .sections[DESIGN::block_name(id.get_type_name(), section->get_type_section().get_name(), id.get_x1(),
                                             id.get_x0())]
                .assign(section->get_data(), section->get_data() + size);
        }
    }
    const POF_IVSECTIONS& list = sectors.get_vsections();
    for (uint32_t i = 0; i < list.get_n_vsections(); ++i) {
        const POF_IVSECTION& v = list.get_vsection(i);
        // A list and not a map, because the order counts and a name may occur more than once.
        design.vsections.push_back({v.get_name(), v.get_type(), v.get_subtype(), v.get_data(), v.get_tag()});
    }
    design.device = sectors.get_device_name();
    design.icd_device = sectors.get_icd_device();
    design.creator = sectors.get_creator();
    design.comment = sectors.get_comment();
    return design;
}

class SofJobs : public SampleProgrammer {
protected:
    static constexpr const char* DEVICE = "kx5";

    // A sample design of the device written to name in the test's folder.
    std::string make(const std::string& name, uint32_t seed = 1, bool hps = false,
                     const std::string& device = DEVICE) const {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = device;
        request.seed = seed;
        request.sparsity = 5;
        request.hps = hps;
        const std::string path = m_dir.file(name);
        const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        // EXPECT and not ASSERT, because the function returns a value and ASSERT can only leave
        // one that returns void. A failed write is reported here and the path is returned all the
        // same.
        EXPECT_EQ(ruroze_samples::write_sample_design(*design, path), "");
        return path;
    }
    // The design as the SOF input opens it, every problem fatal.
    static DESIGN read(const std::string& path) {
        // The call fills this in, but only the sectors are of interest here.
        RUROZE_SOF_DEVICE_INFO info;
        const std::unique_ptr<POF_ISECTORS> sectors(RUROZE_SOF_HELPER::read_sof_sectors(
            path, info, "", RUROZE_SOF_ERROR_HANDLE_FATAL, RUROZE_SOF_ERROR_HANDLE_FATAL));
        return view(*sectors);
    }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    void write_text(const std::string& name, const std::string& text) const {
        // The characters are written as they stand, with no line end added.
        ruroze_test::write_file(file(name), {text.begin(), text.end()});
    }

    ruroze_test::TempDir m_dir;
};

}  // namespace sof_jobs
