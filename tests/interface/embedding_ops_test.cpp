// Bitstreams and boot loaders stored in copies of a sample design.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "host/device/npcf.h"
#include "host/pof/pof.h"
#include "interface/interface_fixture.h"
#include "pgm/ruroze/sof/sof_container.h"
#include "pgm/ruroze/sof/sof_helper.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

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

// The writer lists its packets as the stand-alone tool does, but its failure is the call's error and
// does not end the process; the caller's mode comes back either way.
TEST_F(Embedding, AFailedWriteIsTheCallersErrorAndTheModeComesBack) {
    const std::string sof = design("kx5");
    const std::string output = m_dir.file("missing/copy.sof");
    {
        ruroze_test::MessageSink sink;
        EXPECT_THAT(
            ruroze_test::error_of([&] { RUROZE_MGR::embedded_rbf_into_sof(sof, output, "", false, false, 1, m_msgs); }),
            HasSubstr("Fail to open file " + output + " to write"));
        EXPECT_THAT(sink.texts(), Contains(StartsWith("PTAG ")));
    }
    EXPECT_FALSE(RUROZE_SETTING_MGR::is_standalone_exe());

    RUROZE_SETTING_MGR::set_standalone_exe(true);
    ruroze_test::MessageSink quiet;
    EXPECT_TRUE(RUROZE_MGR::embedded_rbf_into_sof(sof, m_dir.file("copy.sof"), "", false, false, 1, m_msgs));
    EXPECT_TRUE(RUROZE_SETTING_MGR::is_standalone_exe());
    RUROZE_SETTING_MGR::set_standalone_exe(false);
}

// A copy named as a FIFO, or as a link to one, is refused in words: the FIFO is not replaced by a
// plain file, and no part of the copy is left beside it.
TEST_F(Embedding, NeverReplacesAFifoWithTheCopy) {
    const std::string sof = design("kx5");
    const std::string fifo = m_dir.file("pipe.sof");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, m_dir.file("link.sof"));
    for (const std::string& output : {fifo, m_dir.file("link.sof")}) {
        const ruroze_test::MessageSink quiet;
        EXPECT_EQ(
            ruroze_test::error_of([&] { RUROZE_MGR::embedded_rbf_into_sof(sof, output, "", false, false, 1, m_msgs); }),
            output + " is no regular file");
        EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(fifo))) << output;
        EXPECT_TRUE(std::filesystem::is_symlink(m_dir.file("link.sof"))) << output;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 3) << output;
    }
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
        {"neither a design", m_dir.file("in.bin"), m_dir.file("out.bin"), m_dir.file("boot.hex"),
         "Input and output files must have same extension, either .sof or .pmsf"},
        {"boot loader not hex", sof, m_dir.file("out.sof"), m_dir.file("boot.bin"),
         "Bootloader hex must have hex extension"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(ruroze_test::error_of([&] { RUROZE_MGR::embedded_bootloader_into_sof(c.input, c.output, c.hex); }),
                    HasSubstr(c.text))
            << c.what;
    }
    for (int k = 0; k < 3; ++k) {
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

// A count above the bound is named as it was asked, not as the negative count that it would make of
// the creation's signed one, and no copy is written.
TEST_F(Embedding, RefusesAThreadCountAboveTheBound) {
    const std::string sof = design("kx5");
    const std::string copy = m_dir.file("copy.sof");
    for (const uint32_t threads : {RUROZE_MGR::MAX_THREAD_COUNT + 1, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ruroze_test::error_of(
                      [&] { RUROZE_MGR::embedded_rbf_into_sof(sof, copy, "", false, false, threads, m_msgs); }),
                  "Thread count " + std::to_string(threads) + " is above 1024, the most that an assembly takes");
        EXPECT_FALSE(std::filesystem::exists(copy)) << threads;
    }
}

TEST_F(Embedding, ADesignWithoutHpsTakesNoBootLoader) {
    const std::string sof = design("kx5");
    ruroze_test::write_file(m_dir.file("boot.hex"),
                            std::vector<unsigned char>{':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F', '\n'});
    const std::string because =
        " with device TV5X040A does not support bootloader embedded in SOF because HPS does "
        "not present";
    EXPECT_EQ(RUROZE_MGR::embedded_bootloader_into_sof(sof, m_dir.file("out.sof"), m_dir.file("boot.hex")),
              "File " + sof + because);
    // A design that records no options at all has no processor either.
    ruroze_samples::DESIGN_REQUEST request;
    request.device = "kx5";
    auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
    sectors->clear_vsections();
    const std::string bare = m_dir.file("bare.sof");
    ASSERT_EQ(ruroze_samples::write_sample_design(*sectors, bare), "");
    EXPECT_EQ(RUROZE_MGR::embedded_bootloader_into_sof(bare, m_dir.file("out.sof"), m_dir.file("boot.hex")),
              "File " + bare + because);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("out.sof")));
}

// A design that the assembler does not support, or that has a recorded problem, takes nothing: the
// boot-loader form returns the reason, the bitstream form prints it and answers false.
TEST_F(Embedding, ADesignThatCannotTakeABitstreamIsAnswered) {
    ruroze_test::write_file(m_dir.file("boot.hex"),
                            std::vector<unsigned char>{':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F', '\n'});
    const auto made = [&](const char* name, const char* part, const char* creator) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = "kx5";
        auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        if (part != nullptr) sectors->set_device_name(part);
        if (creator != nullptr) sectors->set_creator(creator);
        const std::string path = m_dir.file(name);
        EXPECT_EQ(ruroze_samples::write_sample_design(*sectors, path), "");
        return path;
    };
    const std::string unknown = made("unknown.sof", "ZZ9X999A", nullptr);
    const std::string old =
        made("old.sof", nullptr, "Zorvane Forge Version 16.9.0 Build 4000 01/01/2020 SJ Pro Edition");
    const struct {
        std::string sof;
        std::string bootloader, bitstream;  // the answers; a reason ending in "- " goes on
    } cases[] = {
        {unknown, "File " + unknown + " with device ZZ9X999A does not support bootloader embedded in SOF",
         "File " + unknown + " with device ZZ9X999A does not support bitstream embedded in SOF"},
        {old, "File " + old + " is incompatible - SOF/PMSF/DMSF " + old + " is compiled by ",
         "File " + old + " is incompatible - SOF/PMSF/DMSF " + old + " is compiled by "},
    };
    for (const auto& c : cases) {
        const std::string copy = m_dir.file("copy.sof");
        EXPECT_THAT(RUROZE_MGR::embedded_bootloader_into_sof(c.sof, copy, m_dir.file("boot.hex")),
                    StartsWith(c.bootloader))
            << c.sof;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(RUROZE_MGR::embedded_rbf_into_sof(c.sof, copy, "", false, false, 1, m_msgs)) << c.sof;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_THAT(printed, StartsWith("Error: " + c.bitstream)) << c.sof;
        EXPECT_THAT(printed, testing::EndsWith("\n")) << c.sof;
        EXPECT_FALSE(std::filesystem::exists(copy)) << c.sof;
    }
}

}  // namespace

namespace {

using ruroze_test::bytes_of;

// The records embedded in a copy: its full list and its peripheral list.
struct EMBEDDED {
    std::vector<unsigned char> full, io;
};

class EmbeddingPaths : public ruroze_test::InterfaceTest {
protected:
    EMBEDDED embedded(const std::string& copy) {
        std::vector<RUROZE_DATA> full, io;
        EXPECT_EQ(RUROZE_MGR::get_sof_reader_ptr(copy, "", nullptr, false, false, true, full, io, m_msgs, nullptr),
                  nullptr);
        keep(full);
        keep(io);
        return {bytes_of(full), bytes_of(io)};
    }
    std::vector<unsigned char> created(const std::string& design, const std::string& condition) {
        void* reader = open(design);
        const auto records = RUROZE_MGR::create_bitstream("TV5X040A", "kx5", "tolven_family", design, "", true, 0, 0,
                                                          condition, nullptr, reader, 1, m_msgs);
        keep(records);
        RUROZE_MGR::delete_sof_reader_ptr(reader);
        return bytes_of(records);
    }
};

// A design whose core can be loaded apart stores both of its bitstreams, the full one first.
TEST_F(EmbeddingPaths, ACvpDesignStoresItsFullAndItsPeripheralBitstream) {
    ruroze_samples::DESIGN_REQUEST request;
    request.device = "kx5";
    request.cvp = true;
    const std::string sof = design(request);
    const std::string copy = m_dir.file("copy.sof");
    ASSERT_TRUE(RUROZE_MGR::embedded_rbf_into_sof(sof, copy, "", false, false, 1, m_msgs));
    const EMBEDDED stored = embedded(copy);
    EXPECT_EQ(stored.full, created(sof, "FULL|CVP_CAPABLE"));
    EXPECT_EQ(stored.io, created(sof, "PERIPH|CVP_CAPABLE"));
    EXPECT_NE(stored.full, stored.io);
}

TEST_F(EmbeddingPaths, APartialDesignStoresItsPrBitstream) {
    ruroze_samples::DESIGN_REQUEST request;
    request.device = "kx5";
    const auto region = ruroze_samples::build_sample_pr_design(RUROZE_SAMPLES_DIR, request);
    const std::string pmsf = m_dir.file("region.pmsf");
    ASSERT_EQ(ruroze_samples::write_sample_design(*region, pmsf), "");
    const std::string copy = m_dir.file("copy.pmsf");
    ASSERT_TRUE(RUROZE_MGR::embedded_rbf_into_sof(pmsf, copy, "", false, false, 1, m_msgs));
    const EMBEDDED stored = embedded(copy);
    EXPECT_EQ(stored.full, created(pmsf, "PR"));
    EXPECT_TRUE(stored.io.empty());
}

// The boot loader's segments go into the copy's boot-loader packet, replacing the design's own.
TEST_F(EmbeddingPaths, AnHpsDesignTakesTheBootLoaderOfAHexFile) {
    ruroze_samples::DESIGN_REQUEST request;
    request.device = "kx5";
    request.hps = true;
    const std::string sof = design(request);
    // Sixteen bytes at 0xFFE00000: an extended linear address record, a data record, the end.
    const std::string hex = ":02000004FFE01B\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
    ruroze_test::write_file(m_dir.file("boot.hex"), std::vector<unsigned char>(hex.begin(), hex.end()));
    const std::string copy = m_dir.file("copy.sof");
    ASSERT_EQ(RUROZE_MGR::embedded_bootloader_into_sof(sof, copy, m_dir.file("boot.hex")), "");

    RUROZE_POF_DATA data;
    RUROZE_SOF_HELPER::read_sof(copy, data, false);
    std::vector<PGM_RUROZE_BOOTLOADER*> segments;
    for (const RUROZE_POF_PTAG_DATA* packet : data.datas) {
        if (packet->ptag == sof_container::BOOTLOADER)
            NPCF_DATA_SERVER::read_ruroze_bootloader(segments, packet->data.data(), packet->size);
    }
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0]->address, 0xFFE00000u);
    ASSERT_EQ(segments[0]->size, 16u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(segments[0]->data[i], i);
    for (auto* s : segments) {
        delete[] s->data;
        delete s;
    }

    // The design is opened as it is stored: a stand-alone host sees its open neither swizzle nor
    // unswizzle the sector data.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    std::vector<std::string> listed;
    {
        ruroze_test::MessageSink sink;
        testing::internal::CaptureStdout();
        const std::string result =
            RUROZE_MGR::embedded_bootloader_into_sof(sof, m_dir.file("listed.sof"), m_dir.file("boot.hex"));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, "");
        listed = sink.texts();
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_THAT(listed, Contains(HasSubstr("Read " + sof)));
    EXPECT_THAT(listed, testing::Not(Contains(HasSubstr("wizzle SOF data"))));
    EXPECT_EQ(ruroze_test::read_file(m_dir.file("listed.sof")), ruroze_test::read_file(copy));

    // A file that is no hex file gives its reason, and no copy.
    ruroze_test::write_file(m_dir.file("bad.hex"), std::vector<unsigned char>{'n', 'o', '\n'});
    EXPECT_EQ(RUROZE_MGR::embedded_bootloader_into_sof(sof, m_dir.file("other.sof"), m_dir.file("bad.hex")),
              "Fail to read hex file " + m_dir.file("bad.hex"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("other.sof")));

    // The on-chip memory window ends before 0xFFE40000: a boot loader there is refused with the window.
    const std::string outside = ":02000004FFE417\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
    ruroze_test::write_file(m_dir.file("outside.hex"), std::vector<unsigned char>(outside.begin(), outside.end()));
    EXPECT_EQ(ruroze_test::error_of([&] {
                  RUROZE_MGR::embedded_bootloader_into_sof(sof, m_dir.file("outside.sof"), m_dir.file("outside.hex"));
              }),
              "Valid address range is 0xFFE00000 - 0xFFE40000, but found 0xFFE40000");
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("outside.sof")));
}

// A design whose only problem is its missing boot loader takes one, which is what mends it; it takes
// no bitstream while the problem stands.
TEST_F(EmbeddingPaths, AMissingBootLoaderIsNoRefusalOfABootLoader) {
    ruroze_samples::DESIGN_REQUEST request;
    request.device = "kx5";
    request.hps = true;
    auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
    // The list refers to its payloads, so they are copied before the design's own records go.
    std::deque<std::string> payloads;
    POF_VSECTIONS without_loader;
    const POF_IVSECTIONS& sections = sectors->get_vsections();
    for (uint32_t i = 0; i < sections.get_n_vsections(); ++i) {
        const POF_IVSECTION& s = sections.get_vsection(i);
        if (s.get_name() == "BITSTREAM_BOOTLOADER") continue;
        without_loader.add(
            POF_VSECTION(s.get_name(), s.get_type(), s.get_subtype(), payloads.emplace_back(s.get_data())));
    }
    sectors->clear_vsections();
    sectors->add_vsections(without_loader);
    const std::string sof = m_dir.file("no_loader.sof");
    ASSERT_EQ(ruroze_samples::write_sample_design(*sectors, sof), "");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(RUROZE_MGR::embedded_rbf_into_sof(sof, m_dir.file("copy.sof"), "", false, false, 1, m_msgs));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: File " + sof + " is incomplete - HPS is present but bootloader information is missing\n");
    const std::string hex = ":02000004FFE01B\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
    ruroze_test::write_file(m_dir.file("boot.hex"), std::vector<unsigned char>(hex.begin(), hex.end()));
    EXPECT_EQ(RUROZE_MGR::embedded_bootloader_into_sof(sof, m_dir.file("copy.sof"), m_dir.file("boot.hex")), "");
    RUROZE_SOF_DEVICE_INFO info;
    RUROZE_MGR::delete_sof_reader_ptr(open(m_dir.file("copy.sof"), &info));
    EXPECT_EQ(info.error_info.msg, "");
}

}  // namespace
