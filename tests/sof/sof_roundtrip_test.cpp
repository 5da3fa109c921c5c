#include <gtest/gtest.h>

#include <memory>

#include "frame/settings_fixture.h"
#include "host/pof/pof.h"
#include "host/zrl/zrl_stream.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "support/support.h"

using ruroze_test::TempDir;

namespace {

class SofRoundTrip : public FreshSettings {
protected:
    TempDir m_dir;
};

std::unique_ptr<POF_ISECTORS> read_design(const std::string& path) {
    ZRL_ZIFSTREAM stream(path, std::ios::in | std::ios::binary, nullptr, 16);
    std::unique_ptr<POF_ITRANSPORT> transport(pof_get_transport_factory()->create_transport(stream));
    std::unique_ptr<POF_ISECTORS> sectors(pof_get_io_factory()->create_sectors(0));
    EXPECT_TRUE(pof_get_io_factory()->read_sof(transport.get(), sectors.get(), 0))
        << pof_get_io_factory()->get_error_message();
    return sectors;
}

// A design written by the object-file library, extended by the container writer with a boot-loader
// list, opens to the same data records and shows the list as a vsection.
TEST_F(SofRoundTrip, ADesignSurvivesTheContainerWithAnAppendedPacket) {
    POF_SECTORS design;
    design.set_device_name("KX5ABC");
    design.set_creator("creator");
    for (uint32_t x = 0; x < 3; ++x) ASSERT_TRUE(design.add_sector("core", 1, x, "N/A", {{1, "cram", 2, 8, 2}}));
    for (int32_t i = 0; i < design.get_n_sectors(); ++i)
        design.get_sector(uint32_t(i)).get_section_of_type(1)->get_data()[1] = uint8_t(0x40 + i);
    const std::string path = m_dir.file("design.sof");
    {
        ZRL_ZOFSTREAM stream;
        stream.open(path, std::ios::out | std::ios::binary, true, nullptr, 16, -1, true);
        std::unique_ptr<POF_ITRANSPORT> transport(pof_get_transport_factory()->create_transport(stream));
        ASSERT_TRUE(pof_get_io_factory()->write_sof(transport.get(), &design, 0, 0, 0xFFFFFFFF));
    }

    RUROZE_POF_DATA container;
    RUROZE_SOF_HELPER::read_sof(path, container, false);
    const unsigned char loaders[] = {'b', 'o', 'o', 't'};
    container.datas.push_back(RUROZE_POF_PTAG_DATA::create(sof_container::BOOTLOADER, loaders, 4));
    ++container.ptag_count;
    RUROZE_SOF_HELPER::write_sof(path, container);

    const auto before_records = [&] {
        std::vector<RUROZE_SOF_DATA*> records;
        RUROZE_SOF_HELPER::get_sof_data(records, &design, false, false, false);
        return records;
    }();
    const std::unique_ptr<POF_ISECTORS> back = read_design(path);
    std::vector<RUROZE_SOF_DATA*> after_records;
    RUROZE_SOF_HELPER::get_sof_data(after_records, back.get(), false, false, false);
    ASSERT_EQ(after_records.size(), before_records.size());
    for (size_t i = 0; i < after_records.size(); ++i) {
        EXPECT_EQ(after_records[i]->full_name, before_records[i]->full_name);
        EXPECT_EQ(std::vector<unsigned char>(after_records[i]->data.begin(), after_records[i]->data.end()),
                  std::vector<unsigned char>(before_records[i]->data.begin(), before_records[i]->data.end()));
    }
    ASSERT_EQ(back->get_vsections().get_n_vsections(), 1u);
    EXPECT_EQ(back->get_vsections().get_vsection(0).get_name(), "BITSTREAM_BOOTLOADER");
    EXPECT_EQ(back->get_vsections().get_vsection(0).get_data(), "boot");
    auto release = before_records;
    ruroze_release_sof_datas(release);
    ruroze_release_sof_datas(after_records);
}

}  // namespace
