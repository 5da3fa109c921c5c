#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blocks/action_support.h"
#include "host/fbgen/fbgen.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

// A tolven assembler on the sample device kx5 with the host's generator and its database, working on
// one section whose blocks the test reads. Memory tracking is on.
class EmissionFixture : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        argument.device_pcf = "kx5";
        argument.family_pcf = "tolven";
        assembler = std::make_unique<RUROZE_TOLVEN>(&argument, false, false);
        FBGEN_IGEN* generator = fbgen_get_factory()->create_generator();
        generator->set_family_npcf("tolven_family");
        generator->set_device_npcf("kx5");
        ASSERT_EQ(generator->process_pcfs(true, true, 1, 0, 0x43), FBGEN_NO_ERROR);
        assembler->m_generator = generator;  // the assembler releases it
        auto* database = new RUROZE_DATABASE(generator, "tolven", "kx5");
        ruroze_track_object(database);
        assembler->m_database = database;
        assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_LITE;
        tracker.bitstream_type_name = "CORE";
        assembler->m_tracker = &tracker;
        assembler->m_section_bitstream = &blocks.list;
    }
    void TearDown() override {
        for (auto& block : blocks.list) ruroze_free_block_data(block);
        blocks.list.clear();
        assembler.reset();
        const auto left = leaks();
        EXPECT_TRUE(left.empty()) << left.front();
        SampleProgrammer::TearDown();
    }

    // What the leak check finds still registered (and frees).
    static std::vector<std::string> leaks() {
        ruroze_test::MessageSink sink;
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        RUROZE_SETTING_MGR::delete_all_mem_ptr(true);
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        std::vector<std::string> found;
        for (const auto& text : sink.texts())
            if (text.find("Leak at") != std::string::npos) found.push_back(text);
        return found;
    }

    FBGEN_IGEN& generator() const { return *assembler->m_generator; }

    RUROZE_TOLVEN_ARG argument;
    std::unique_ptr<RUROZE_TOLVEN> assembler;
    RUROZE_TRACKER tracker;
    ruroze_test::BLOCKS blocks;
};
