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

// A first-family assembler of a sample device with its sector database and a generator of layouts,
// as the device layout leaves them, and a tracker for the section at hand. Memory tracking is on:
// whatever the test leaves registered after the assembler is gone is a leak.
class SampleAssembler : public SampleProgrammer {
protected:
    explicit SampleAssembler(std::string device = "kx5") : m_device(std::move(device)) {}

    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        ASSERT_TRUE(generator.load("tolven", m_device)) << generator.layout().get_error();
        argument.device_pcf = m_device;
        argument.xml_file = "descriptions/" + m_device + ".xml";
        assembler = std::make_unique<RUROZE_TOLVEN>(&argument, false, false);
        assembler->m_database = new RUROZE_DATABASE(&generator, "tolven", m_device);
        ruroze_track_object(assembler->m_database);
        assembler->m_generator = &generator;
        assembler->m_tracker = &tracker;
    }

    void TearDown() override {
        assembler.reset();
        EXPECT_THAT(ruroze_test::leaked_blocks(), ::testing::ElementsAre());
        RUROZE_SETTING_MGR::set_memory_track(false);
        SampleProgrammer::TearDown();
    }

    static uint32_t at(uint32_t x, uint32_t y) { return y << 16 | x; }

    std::string m_device;
    ruroze_test::LAYOUT_GENERATOR generator;
    RUROZE_TOLVEN_ARG argument;
    RUROZE_TRACKER tracker;
    std::unique_ptr<RUROZE_TOLVEN> assembler;
};
