#pragma once

#include <string>

#include "frame/settings_fixture.h"
#include "host/device/npcf.h"
#include "host/fbgen/fbgen.h"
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

    // The host's generator with the descriptions of a sample device read; its taker releases it (an
    // assembler that is given it does). Null, and the test failed, when they cannot be read.
    static FBGEN_IGEN* sample_generator(const std::string& family_pcf, const std::string& device) {
        FBGEN_IGEN* generator = fbgen_get_factory()->create_generator();
        generator->set_family_npcf(family_pcf);
        generator->set_device_npcf(device);
        if (generator->process_pcfs(true, true, 1, 0, 0x43) == FBGEN_NO_ERROR) return generator;
        ADD_FAILURE() << "the descriptions of " << device << " cannot be read";
        generator->release();
        return nullptr;
    }
};
