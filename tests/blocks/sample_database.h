#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "blocks/action_support.h"
#include "device/layout_generator.h"
#include "frame/settings_fixture.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/settings.h"

// The database of the sample device kx5, with memory tracking on, for the encoders that address
// network nodes; blocks receives their records.
class SampleDatabase : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        ASSERT_TRUE(generator.load("tolven", "kx5")) << generator.layout().get_error();
        database = std::make_unique<RUROZE_DATABASE>(&generator, "tolven", "kx5");
    }

    const ruroze_test::SAMPLE_FOLDER folder;
    ruroze_test::LAYOUT_GENERATOR generator;
    std::unique_ptr<RUROZE_DATABASE> database;
    ruroze_test::BLOCKS blocks;
};
