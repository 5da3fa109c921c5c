// Bitstreams and boot loaders stored in copies of a sample design.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/interface_fixture.h"

namespace {

using ::testing::HasSubstr;

class Embedding : public ruroze_test::InterfaceTest {};

TEST_F(Embedding, EmbeddedRecordsEqualADirectCreation) {
    const std::string sof = design("kx5");
    const std::string copy = m_dir.file("copy.sof");
    ASSERT_TRUE(RUROZE_MGR::embedded_rbf_into_sof(sof, copy, "", false, false, 1, m_msgs));
    EXPECT_FALSE(RUROZE_SETTING_MGR::is_standalone_exe());

    void* reader = open(sof);
    ASSERT_NE(reader, nullptr);
    const std::vector<RUROZE_DATA> made = RUROZE_MGR::create_bitstream("TV5X040A", "kx5", "tolven_family", sof, "",
                                                                       true, 0, 0, "FULL", nullptr, reader, 1, m_msgs);
    keep(made);
    RUROZE_MGR::delete_sof_reader_ptr(reader);

    std::vector<RUROZE_DATA> full, io;
    void* none = RUROZE_MGR::get_sof_reader_ptr(copy, "", nullptr, false, false, true, full, io, m_msgs, nullptr);
    keep(full);
    keep(io);
    EXPECT_EQ(none, nullptr);
    ASSERT_FALSE(full.empty());
    EXPECT_TRUE(io.empty());
    EXPECT_EQ(ruroze_test::bytes_of(full), ruroze_test::bytes_of(made));
}

TEST_F(Embedding, RefusesMismatchedNames) {
    const std::string sof = design("kx5");
    const struct {
        const char* what;
        std::string input, output, hex;
        const char* text;
    } cases[] = {
        {"sof to pmsf", sof, m_dir.file("out.pmsf"), m_dir.file("boot.hex"),
         "Input and output files must have same extension, either .sof or .pmsf"},
        {"pmsf to sof", m_dir.file("in.pmsf"), m_dir.file("out.sof"), m_dir.file("boot.hex"),
         "Input and output files must have same extension, either .sof or .pmsf"},
        {"boot loader not hex", sof, m_dir.file("out.sof"), m_dir.file("boot.bin"),
         "Bootloader hex must have hex extension"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(ruroze_test::error_of([&] { RUROZE_MGR::embedded_bootloader_into_sof(c.input, c.output, c.hex); }),
                    HasSubstr(c.text))
            << c.what;
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_THAT(ruroze_test::error_of([&] {
                        RUROZE_MGR::embedded_rbf_into_sof(cases[k].input, cases[k].output, "", false, false, 1, m_msgs);
                    }),
                    HasSubstr(cases[k].text))
            << cases[k].what;
    }
    EXPECT_THAT(ruroze_test::error_of([&] {
                    RUROZE_MGR::embedded_rbf_into_sof(m_dir.file("missing.sof"), m_dir.file("out.sof"), "", false,
                                                      false, 1, m_msgs);
                }),
                HasSubstr("does not exist"));
}

TEST_F(Embedding, ADesignWithoutHpsTakesNoBootLoader) {
    const std::string sof = design("kx5");
    ruroze_test::write_file(m_dir.file("boot.hex"),
                            std::vector<unsigned char>{':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F', '\n'});
    const std::string result =
        RUROZE_MGR::embedded_bootloader_into_sof(sof, m_dir.file("out.sof"), m_dir.file("boot.hex"));
    EXPECT_THAT(result, HasSubstr("does not support bootloader embedded in SOF"));
}

}  // namespace
