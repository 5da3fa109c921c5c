// The whole road from a sample design to a checked bitstream, through the exported operations. It
// needs the complete family assembler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interface/interface_fixture.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"

namespace {

using ::testing::ElementsAreArray;

class AssemblyEndToEnd : public ruroze_test::InterfaceTest {
protected:
    // The library settles the caller's count from the host's setting, so the setting decides.
    std::vector<RUROZE_DATA> create(void* reader, int threads, RUROZE_SOF_DEVICE_INFO* info = nullptr) {
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT, std::to_string(threads));
        return create_records(ruroze_test::KX5_PART, m_sof, reader, "FULL", info, threads);
    }
    std::string m_sof;
};

TEST_F(AssemblyEndToEnd, CreatesACheckedBitstreamWhateverTheThreads) {
    m_sof = design("kx5");
    RUROZE_SOF_DEVICE_INFO info;
    const ruroze_test::READER_HANDLE reader(open(m_sof));
    const auto records = create(reader.reader, 1, &info);
    EXPECT_EQ(info.error_info.msg, "");
    EXPECT_EQ(info.basic_info.device_pcf, "kx5");
    ASSERT_FALSE(records.empty());
    // One record a block: each section's first carries its type, the others 1.
    std::vector<unsigned int> types;
    for (const auto& r : records) {
        EXPECT_EQ(r.size % 4096, 0u);
        types.push_back(r.type);
    }
    EXPECT_EQ(types.front(), 2u);
    EXPECT_EQ(std::count(types.begin(), types.end(), 3u), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), 4u), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), 1u), long(types.size()) - 3);

    const auto bytes = ruroze_test::bytes_of(records);
    const std::string rbf = m_dir.file("design.rbf");
    ruroze_test::write_file(rbf, bytes);
    EXPECT_EQ(RUROZE_MGR::check_bitstream_integrity(rbf, 0), "");
    std::vector<RUROZE_DATA>& analysed = keep({});
    const size_t before = analysed.size();
    RUROZE_BITSTREAM_INFO summary;
    ASSERT_EQ(RUROZE_MGR::analyze_bitstream(rbf, analysed, summary), "");
    std::vector<unsigned int> analysed_types;
    for (size_t i = before; i < analysed.size(); ++i) analysed_types.push_back(analysed[i].type);
    EXPECT_THAT(analysed_types, ElementsAreArray(types));
    EXPECT_EQ(summary.family, "tolven");

    // More threads, a second creation and a copy of the handle give the same bytes.
    EXPECT_EQ(ruroze_test::bytes_of(create(reader.reader, 8)), bytes);
    const ruroze_test::READER_HANDLE copy(RUROZE_MGR::duplicate_sof_reader_ptr(reader.reader));
    EXPECT_EQ(ruroze_test::bytes_of(create(copy.reader, 1)), bytes);
}

}  // namespace
