/*
 * Drives the two lookups that take the boot loader and the hand-off data from the assembler's
 * current SOF reader, and pins the message for a missing reader, flag, HPS or payload. A helper
 * builds a reader with or without the HPS flag, a table walks the refusals, and the end covers the
 * successful boot loader lookup.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "assembler/emission_fixture.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

using ruroze_test::error_of;

// A reader whose device information says whether the design has an HPS (nothing, when absent).
std::unique_ptr<RUROZE_SOF_READER> reader(int hps_present) {
    RUROZE_SOF_DEVICE_INFO info;
    if (hps_present >= 0) info.feature_info.bool_map.set_value("hps_present", hps_present != 0, false);
    return std::make_unique<RUROZE_SOF_READER>(&info);
}

using HpsSources = EmissionFixture;

TEST_F(HpsSources, TheDesignMustHaveAnHpsAndItsData) {
    unsigned int size = 1;
    const struct {
        const char* what;
        int hps_present;  // -1: not recorded
        bool bootloader;
        const char* error;
    } cases[] = {
        {"no reader", -2, false, "Cannot locate PGMIO SOF Reader"},
        {"not recorded", -1, true, "Cannot locate name hps_present"},
        {"no HPS", 0, true, "SOF does not have HPS"},
        {"no boot loader", 1, false, "SOF does not have bootloader data"},
    };
    for (const auto& c : cases) {
        auto sof = reader(c.hps_present);
        if (c.bootloader) sof->get_bootloader()->push_back(new PGM_RUROZE_BOOTLOADER());
        // The row marked -2 still builds a reader, but the assembler is handed null in its place.
        assembler->m_sof_reader = c.hps_present == -2 ? nullptr : sof.get();
        EXPECT_EQ(error_of([&] { get_bootloader_from_sof(assembler.get()); }), c.error) << c.what;
        // The row with an HPS is left out, because the hand-off lookup would pass the flag check
        // and stop at its own size message instead.
        if (c.hps_present != 1) {
            EXPECT_EQ(error_of([&] { get_handoff_binary_from_sof(size, assembler.get()); }), c.error) << c.what;
        }
    }
    auto sof = reader(1);
    sof->get_bootloader()->push_back(new PGM_RUROZE_BOOTLOADER());
    assembler->m_sof_reader = sof.get();
    EXPECT_EQ(get_bootloader_from_sof(assembler.get()), sof->get_bootloader());
    // No hand-off bytes: refused on the count before the pointer is looked at.
    EXPECT_EQ(error_of([&] { get_handoff_binary_from_sof(size, assembler.get()); }),
              "SOF does not have any handoff data size");
    EXPECT_EQ(error_of([&] { get_bootloader_from_sof(nullptr); }), "fbgen != NULL");
    // The reader is a local of this test, so the fixture's assembler must not keep its address.
    assembler->m_sof_reader = nullptr;
}

}  // namespace
