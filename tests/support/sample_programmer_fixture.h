#pragma once

#include "frame/settings_fixture.h"
#include "host/device/npcf.h"
#include "host/settings/host_settings.h"

// Fresh settings, with the programmer folder of the sample devices for the test's duration.
class SampleProgrammer : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        NPCF_DATA_SERVER::set_programmer_folder(RUROZE_PROGRAMMER_DIR);
    }
    void TearDown() override {
        NPCF_DATA_SERVER::set_programmer_folder("");
        HOST_SETTINGS::erase("host", "common_programmer");
        FreshSettings::TearDown();
    }
};
