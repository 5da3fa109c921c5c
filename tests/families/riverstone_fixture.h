#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/layout_generator.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

// A second-family assembler of rq6 with its sector database over a generator of layouts, and a
// tracker for the section at hand. Memory tracking is on: whatever the test leaves registered after
// the assembler is gone is a leak.
//
// rq6's sector layout (x across, y down), every sector west of the SDM:
//   y 0:  fs fs apls pls fs  fs afs
//   y 1:  fs fs afs  afs fs  fs afs
//   y 2:  fs pls apls pls vfs fs afs
// IO: 4 x 2; AIB: 2 x 3; ESRAM: 2 x 1.
class RiverstoneAssembler : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        ASSERT_TRUE(generator.load("riverstone", "rq6")) << generator.layout().get_error();
        argument.device_pcf = "rq6";
        assembler = std::make_unique<RUROZE_RIVERSTONE>(&argument, false, false);
        use_generator(&generator, "rq6");
        assembler->m_tracker = &tracker;
    }

    void TearDown() override {
        assembler.reset();
        const std::vector<std::string> left = ruroze_test::leaked_blocks();
        EXPECT_THAT(left, ::testing::IsEmpty());
        RUROZE_SETTING_MGR::set_memory_track(false);
        SampleProgrammer::TearDown();
    }

    // A new database of the generator's layouts in place of the assembler's.
    void use_generator(FBGEN_IGEN* layouts, const std::string& device) {
        if (assembler->m_database != nullptr) {
            ruroze_untrack_object(assembler->m_database);
            delete assembler->m_database;
        }
        assembler->m_database = new RUROZE_DATABASE(layouts, "riverstone", device);
        ruroze_track_object(assembler->m_database);
        assembler->m_generator = layouts;
    }

    // Marks the transceiver tiles of the AIB sectors as the die list finds them.
    void set_tile(uint32_t x, uint32_t y, uint32_t type) {
        assembler->m_database->get_tolven_die_info()->salto_die[x][y] = {type, type, 0, 0, 0, 0, 0, 10000 * type};
    }

    static uint32_t at(uint32_t x, uint32_t y) { return y << 16 | x; }

    ruroze_test::LAYOUT_GENERATOR generator;
    RUROZE_TOLVEN_ARG argument;
    RUROZE_TRACKER tracker;
    std::unique_ptr<RUROZE_RIVERSTONE> assembler;
};
