#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/layout_generator.h"
#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "host/device/pgmdev.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::SAMPLE_FOLDER;
using testing::HasSubstr;

namespace {

RUROZE_SOF_DEVICE_INFO full_record() {
    RUROZE_SOF_DEVICE_INFO info;
    info.basic_info = {"kx5", "tolven", true, 7, 9, {"PART_IS_SOC", "PART_HAS_UIB"}};
    info.metadata_info = {"TV5X040A", "creator \xff", "third", "fourth", "comment"};
    info.feature_info.bool_map.set_value("hps_present", false, true);
    info.feature_info.dword_map.set_value("jtag_user_code", 0xDEADBEEF, true);
    info.feature_info.string_map.set_value("note", "text", true);
    info.feature_info.enum_map.set_value("hps_config_order", PGM_RUROZE_GENERIC_ENUM_HPS_CONFIG_ORDER_HPS_BY_FPGA,
                                         true);
    info.feature_info.bytes_map.set_value("design_hash", std::vector<unsigned char>(16, 0xA5), true);
    info.error_info = {true, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_NOT_ENABLED, "invalid", "not enabled"};
    info.max_firmware_label_length = 12;
    info.firmware_hash_list = {{"cmf.bin (SOF)", "00FF"}, {"io.bin (USER)", "AB12"}};
    return info;
}

bool same(const RUROZE_SOF_DEVICE_INFO& a, const RUROZE_SOF_DEVICE_INFO& b) {
    std::vector<unsigned char> x, y;
    NPCF_DATA_SERVER::write_ruroze_device_info(a, x);
    NPCF_DATA_SERVER::write_ruroze_device_info(b, y);
    return x == y;
}

}  // namespace

TEST(SofDeviceInfo, SerialisersCoverEveryFieldAndReplaceTheDestination) {
    const RUROZE_SOF_DEVICE_INFO info = full_record();
    std::vector<unsigned char> bytes;
    NPCF_DATA_SERVER::write_ruroze_device_info(info, bytes);
    RUROZE_SOF_DEVICE_INFO copy;
    copy.feature_info.bool_map.set_value("stale", true, true);
    copy.basic_info.family_variant = {"STALE"};
    NPCF_DATA_SERVER::read_ruroze_device_info(copy, bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(copy.basic_info.family_variant, info.basic_info.family_variant);
    EXPECT_EQ(copy.basic_info.spare_word_2, 9u);
    EXPECT_EQ(copy.metadata_info.creator, "creator \xff");
    EXPECT_EQ(copy.feature_info.bool_map.m_map, info.feature_info.bool_map.m_map);
    EXPECT_EQ(copy.feature_info.bytes_map.m_map, info.feature_info.bytes_map.m_map);
    EXPECT_EQ(copy.feature_info.enum_map.m_map, info.feature_info.enum_map.m_map);
    EXPECT_EQ(copy.error_info.reason_type, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_NOT_ENABLED);
    EXPECT_EQ(copy.firmware_hash_list.size(), 2u);
    EXPECT_TRUE(same(copy, info));

    std::vector<unsigned char> error_bytes;
    NPCF_DATA_SERVER::write_ruroze_error_info(info.error_info, error_bytes);
    RUROZE_SOF_ERROR_INFO error{false, PGM_RUROZE_GENERIC_ENUM_INVALID, "x", "y"};
    NPCF_DATA_SERVER::read_ruroze_error_info(error, error_bytes);
    EXPECT_EQ(error.msg, "not enabled");
    EXPECT_TRUE(error.incomplete_power_management);
}

TEST(SofDeviceInfo, RefusesBytesThatHoldNoWholeRecord) {
    std::vector<unsigned char> bytes;
    NPCF_DATA_SERVER::write_ruroze_device_info(full_record(), bytes);
    RUROZE_SOF_DEVICE_INFO copy;
    for (size_t cut : {size_t(1), bytes.size() / 2, bytes.size() - 1})
        EXPECT_EQ(error_of([&] { NPCF_DATA_SERVER::read_ruroze_device_info(copy, bytes.data(), uint32_t(cut)); }),
                  "SOF device information is damaged")
            << cut;
    EXPECT_TRUE(copy.basic_info.device_pcf.empty());
    const std::vector<unsigned char> bad_code = {0x10, 0x63};  // reason_type 99
    RUROZE_SOF_ERROR_INFO error;
    EXPECT_THAT(error_of([&] { NPCF_DATA_SERVER::read_ruroze_error_info(error, bad_code); }),
                HasSubstr("unknown code"));
}

TEST(SofDeviceInfo, FeatureMapsCheckNamesAndRequiredValues) {
    DWORD_MAP map;
    map.set_value(std::string(255, 'n'), 1, false);
    EXPECT_THAT(error_of([&] { map.set_value(std::string(256, 'n'), 1, true); }), HasSubstr("name.size() > 0"));
    EXPECT_THAT(error_of([&] { map.set_value("", 1, true); }), HasSubstr("name.size() > 0"));
    map.set_value("crc", 1, true);
    map.set_value("crc", 2, true);
    EXPECT_EQ(map.get_value("crc", nullptr, true, 0), 2u);
    EXPECT_EQ(error_of([&] { map.set_value("crc", 3, false); }), "allow_duplication");
    bool found = true;
    EXPECT_EQ(map.get_value("jtag_user_code", &found, false, 0), 0u);
    EXPECT_FALSE(found);
    EXPECT_EQ(error_of([&] { map.get_value("jtag_user_code", nullptr, true, 0); }),
              "Cannot locate name jtag_user_code");
    EXPECT_EQ(map.get_value("jtag_user_code", nullptr, false, 7), 7u);
    EXPECT_EQ(map.get_value("crc", &found, true, 7), 2u);
    EXPECT_TRUE(found);
    EXPECT_THAT(error_of([&] { map.get_value("", &found, false, 0); }), HasSubstr("name.size() > 0"));
}

TEST(DeviceDescriptions, DamagedDescriptionGivesAClearError) {
    const ruroze_test::TempDir dir;
    ruroze_test::write_file(dir.file("kx9.npcf"),
                            {'n', 'a', 'm', 'e', ':', ' ', '"', 'k', 'x', '9', '"', '\n', 'p', 'a', 'r', 'a', 'm', 'e',
                             't', 'e', 'r', ' ', '{', ' ', 'g', 'r', 'o', 'u', 'p', ':',  ' ', 'x', ' ', '}', '\n'});
    const SAMPLE_FOLDER folder(dir.path().string());
    EXPECT_THAT(error_of([] { delete NPCF_DATA_SERVER::zorvane_get_npcf_info("KX9", false, true, true); }),
                testing::AllOf(HasSubstr("kx9.npcf at line 2, column 20"), HasSubstr("Expected integer")));
    EXPECT_EQ(NPCF_DATA_SERVER::zorvane_get_npcf_info("kx8", false, true, true), nullptr);
}

TEST(DeviceDescriptions, SampleSectorDatabasesHoldTheirFrames) {
    const SAMPLE_FOLDER folder;
    const std::unique_ptr<NPCF_INFO> info(
        NPCF_DATA_SERVER::get_npcf_info(std::string(RUROZE_PROGRAMMER_DIR) + "/kx_sector_jl.ddb", true));
    ASSERT_TRUE(info);
    const auto& parameters = info->get_device_info()->get_parameters();
    const auto* frames =
        NPCF_MANAGER::search_parameter_from_list(npcf_number::FRAME_COUNT, parameters, npcf_group::SECTOR_DB);
    const auto* split =
        NPCF_MANAGER::search_parameter_from_list(npcf_number::DR_SPLIT, parameters, npcf_group::SECTOR_DB);
    ASSERT_TRUE(frames && split);
    EXPECT_EQ(frames->get_const_value(0), 256u);
    EXPECT_EQ(split->get_const_value(0) + split->get_const_value(1), 256u);
    EXPECT_EQ(error_of([&] { frames->get_const_value(1); }), "index < m_length");
    uint32_t count = 0;
    const auto map = NPCF_MANAGER::get_uint_arg_list(
        NPCF_MANAGER::search_argument_from_list(npcf_number::FRAME_MAP, info->get_device_info()->get_arguments(),
                                                npcf_group::SECTOR_DB),
        count);
    EXPECT_EQ(count, 256u);
    ASSERT_EQ(map.size(), 1u);
}

TEST(PartDatabase, OrderingCodeServicesInvertEachOther) {
    const SAMPLE_FOLDER folder;
    const uint32_t index = PGMDEV_MGR::get_opn_enum("tv5x040s");
    ASSERT_NE(index, PGMDEV_MGR::NO_OPN_ENUM);
    EXPECT_EQ(PGMDEV_MGR::get_opn(index), "TV5X040S");
    EXPECT_EQ(PGMDEV_MGR::get_opn_enum("TV5X040H"), PGMDEV_MGR::NO_OPN_ENUM);
    const uint64_t hash = PGMDEV_MGR::get_opn_hash("TV5X040H");
    ASSERT_NE(hash, PGMDEV_MGR::NO_OPN_HASH);
    EXPECT_EQ(hash >> 48, 0u);
    EXPECT_EQ(PGMDEV_MGR::get_opn_from_hash(hash), "TV5X040H");
    EXPECT_EQ(PGMDEV_MGR::get_opn_hash("TV5X040A"), PGMDEV_MGR::NO_OPN_HASH);
    EXPECT_EQ(PGMDEV_MGR::get_part_name_from_pcf("rq6"), "RS6Q080A");
    EXPECT_EQ(dstr_get_dev_part_enum_by_string("TV5X040P"), DEV_PART_INVALID);  // the part list's only
    const DEV_PART_ENUM part = dstr_get_dev_part_enum_by_string("TV5X040A");
    EXPECT_EQ(DEV_PART_MANAGER::get_device_of(part), 305u);
    EXPECT_EQ(DEV_PART_MANAGER::get_device_die_type_of(part, DEV_DIE_LOCATION_UIB_00), DEV_DIE_TYPE_UIB_HBM_REVA);
    EXPECT_EQ(DEV_PART_MANAGER::get_device_die_type_of(part, DEV_DIE_LOCATION_HSSI_2_1), DEV_DIE_TYPE_NULL);
    EXPECT_EQ(DEV_PART_MANAGER::get_device_die_type_of(part, DEV_DIE_LOCATION_HSSI_1_0), DEV_DIE_TYPE_T2200B);
    EXPECT_EQ(PGMDEV_DEVICE_GRAMMAR_MGR::get_pcf_family_pcf("KX1"), "tolven_family");
}
