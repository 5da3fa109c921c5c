#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/bytes.h"
#include "tests/frame/settings_fixture.h"

namespace {

// What the build's firmware archive of each sample device must hold.
struct SAMPLE {
    const char* device;
    const char* family;
    uint32_t cmf_format;  // 0x00 LITE, 0x10 FULL, 0x20 riverstone
};
constexpr SAMPLE SAMPLES[] = {
    {"kx5", "tolven", 0x00}, {"kx1", "tolven", 0x10}, {"kx7", "tolven", 0x10}, {"rq6", "riverstone", 0x20}};
constexpr uint32_t COPIED_FACTS[] = {cmf_descriptor::VERSION, 0x42C, 0x430, 0x560};

class ARCHIVE {
public:
    explicit ARCHIVE(const std::string& path) { m_error = PGM_COMMON_ZIP::get_files(path, m_members); }
    ~ARCHIVE() { PGM_COMMON_ZIP::delete_files(m_members); }
    const std::string& error() const { return m_error; }
    const PGM_COMMON_ZIP_FILE* find(const std::string& name) const {
        for (const auto* member : m_members)
            if (member->name == name) return member;
        return nullptr;
    }
    size_t size() const { return m_members.size(); }

private:
    std::vector<PGM_COMMON_ZIP_FILE*> m_members;
    std::string m_error;
};

// The firmware that the "NameHash:" comment of a FIXED unit names.
std::string name_in_comment(const RUROZE_BITSTREAM_BLOCK& fixed) {
    const std::string unit(reinterpret_cast<const char*>(fixed.data), fixed.size);
    const size_t at = unit.find("NameHash:");
    if (at == std::string::npos) return "";
    return RUROZE_COMMON_FIRMWARE::get_firmware_from_hashname(unit.substr(at + 9, 64));
}

class SampleFirmware : public FreshSettings {};

}  // namespace

TEST_F(SampleFirmware, EveryArchiveMemberPassesTheAnalyser) {
    for (const SAMPLE& sample : SAMPLES) {
        const ARCHIVE archive(std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/" + sample.family + "_" + sample.device +
                              ".zip");
        ASSERT_EQ(archive.error(), "") << sample.device;
        EXPECT_EQ(archive.size(), 2 * RUROZE_COMMON_FIRMWARE::official_firmware_names().size());
        for (const auto hash : {PGM_COMMON_XML_ENUM_SHA_256, PGM_COMMON_XML_ENUM_SHA_384}) {
            const std::string folder = std::string(sample.device) + "/" + PGM_COMMON_XML_ENUM_STRING[hash] + "/";
            const PGM_COMMON_ZIP_FILE* cmf = archive.find(folder + "main.cmf");
            ASSERT_NE(cmf, nullptr) << folder;
            RUROZE_BITSTREAM_ANALYZER cmf_analysis(cmf->data, cmf->size, sample.family, 1, true, false, true, true);
            EXPECT_EQ(cmf_analysis.get_file_type(), 1);
            EXPECT_EQ(cmf_analysis.get_hash(), hash) << folder;
            RUROZE_CMF_INFO info;
            cmf_analysis.get_cmf_info(info);
            EXPECT_EQ(get_dword(cmf->data + cmf_descriptor::FORMAT), sample.cmf_format) << folder;
            EXPECT_EQ(RUROZE_COMMON_FIRMWARE::get_device(sample.family, info.jtagid, info.jtagmask, true, false),
                      sample.device);
            const auto* rows = RUROZE_COMMON_FIRMWARE::get_firmware_compatible_check_list(sample.device, sample.family);
            ASSERT_NE(rows, nullptr);
            EXPECT_EQ(get_dword(cmf->data + cmf_descriptor::HASH), rows->back().hashes.front()) << folder;
            std::set<uint32_t> copied;
            for (const uint32_t offset : COPIED_FACTS) copied.insert(get_dword(cmf->data + offset));
            EXPECT_EQ(copied.size(), std::size(COPIED_FACTS)) << folder;

            for (const std::string& name : RUROZE_COMMON_FIRMWARE::official_firmware_names()) {
                if (name == "main.cmf") continue;
                const PGM_COMMON_ZIP_FILE* fw = archive.find(folder + name);
                ASSERT_NE(fw, nullptr) << folder << name;
                std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
                RUROZE_BLOCK_LIST_GUARD guard(blocks);
                RUROZE_FIRMWARE_MFEST_INFO mfest;
                RUROZE_BITSTREAM_ANALYZER::analyze_firmware(fw->data, fw->size, sample.family, blocks, mfest, true,
                                                            true);
                EXPECT_EQ(mfest.name + ".fw", name);
                EXPECT_EQ(mfest.pcf_name, sample.device);
                EXPECT_EQ(mfest.sha384, hash == PGM_COMMON_XML_ENUM_SHA_384 ? 1 : 0);
                ASSERT_EQ(blocks.size(), 3u);
                EXPECT_EQ(blocks[0].type, RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK);
                EXPECT_EQ(name_in_comment(blocks[0]), name);
                EXPECT_EQ(blocks[1].type, RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK);
                EXPECT_EQ(blocks[2].type, RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK);
            }
        }
    }
}
