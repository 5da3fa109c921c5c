/*
 * Replaces blocks of a sample design through RUROZE_SOF_WRITER and checks the outcome by reading
 * the design back. A test picks a block, writes a data file under that block's name and hands the
 * job a list of such files with an input and an output path. The swizzled case rebuilds the
 * expected design with the library's own swizzle, and the refusals compare the output's bytes
 * before and after.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "sof/sof_jobs_fixture.h"

using ruroze_test::error_of;

namespace {

class SofDataOverwrite : public sof_jobs::SofJobs {
protected:
    // A fixed seed gives the same bytes on every run, and each file in a test takes a seed of its
    // own, so a block filled from the wrong file shows. Only the low 8 bits of each number are
    // kept.
    static std::vector<unsigned char> noise(size_t size, uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<unsigned char> bytes(size);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
        return bytes;
    }
    // The bytes as a DAT text: one two-digit number a byte.
    static std::string dat_text(const std::vector<unsigned char>& bytes) {
        // The line that starts with # adds nothing to the block: the expected section holds just
        // the bytes that follow.
        std::string text = "# data\n";
        char number[4];
        for (unsigned char b : bytes) {
            std::snprintf(number, sizeof number, "%02X ", b);
            text += number;
        }
        return text;
    }
    // A core block off the diagonal, so that a column taken for a row shows, and one with ERAM.
    static std::string block_of(const sof_jobs::DESIGN& design, const std::string& data) {
        // The map is walked in name order and the first match wins; without one the name comes
        // back empty.
        for (const auto& [name, bytes] : design.sections) {
            uint32_t x = 0, y = 0;
            char kind[16] = {};
            // A result of 3 means that the kind and both coordinates were read. The scan of
            // lower-case letters stops at an underscore, so cnt_core_data_cram_clear_x1_y0 yields
            // cram, then fails on _c against _x and counts 1. Fifteen letters and the terminator
            // fit in kind.
            if (std::sscanf(name.c_str(), "cnt_core_data_%15[a-z]_x%u_y%u", kind, &x, &y) == 3 && kind == data &&
                x != y)
                return name;
        }
        return {};
    }
};

TEST_F(SofDataOverwrite, ReplacesTheBlocksThatTheFilesName) {
    const std::string design = make("d.sof");
    // Read before the job runs, because the job below writes over its own input.
    sof_jobs::DESIGN expected = read(design);
    const std::string cram = block_of(expected, "cram"), eram = block_of(expected, "eram");
    ASSERT_FALSE(cram.empty());
    ASSERT_FALSE(eram.empty());
    const auto cram_bytes = noise(expected.sections[cram].size(), 1);
    const auto eram_bytes = noise(expected.sections[eram].size(), 2);
    const auto bin_bytes = noise(expected.sections[cram].size(), 3);
    ruroze_test::write_file(file("top_" + cram + ".rbf"), cram_bytes);
    write_text(eram + ".dat", dat_text(eram_bytes));
    ruroze_test::write_file(file(cram + ".bin"), bin_bytes);

    // Of two files for one block the later stays; both are in the comment.
    {
        RUROZE_SOF_WRITER job(
            design, std::vector<std::string>{file("top_" + cram + ".rbf"), file(eram + ".dat"), file(cram + ".bin")},
            design, false, "");
    }
    expected.sections[cram].assign(bin_bytes.begin(), bin_bytes.end());
    expected.sections[eram].assign(eram_bytes.begin(), eram_bytes.end());
    // Each file adds its name without the extension, in list order. The top_ prefix stays in this
    // text although the block is found without it.
    expected.comment += "; Overwrite top_" + cram + "; Overwrite " + eram + "; Overwrite " + cram;
    EXPECT_EQ(read(design), expected);
}

// With the swizzle flag the file holds the block as the library swizzles it.
TEST_F(SofDataOverwrite, TakesSwizzledFilesWithTheFlag) {
    const std::string design = make("d.sof");
    const sof_jobs::DESIGN stored = read(design);
    const std::string cram = block_of(stored, "cram");
    const auto bytes = noise(stored.sections.at(cram).size(), 4);
    ruroze_test::write_file(file(cram + ".rbf"), bytes);
    { RUROZE_SOF_WRITER job(design, std::vector<std::string>{file(cram + ".rbf")}, file("out.sof"), true, ""); }

    RUROZE_SOF_DEVICE_INFO info;
    const std::unique_ptr<POF_ISECTORS> model(RUROZE_SOF_HELPER::read_sof_sectors(
        design, info, "", RUROZE_SOF_ERROR_HANDLE_FATAL, RUROZE_SOF_ERROR_HANDLE_FATAL));
    ASSERT_NE(model->get_swizzle(), nullptr);
    // The model repeats the job by hand: swizzle the whole design, put the file's bytes in as they
    // are, then swizzle back. Copied in before swizzle(), they would come back from unswizzle() as
    // they went in.
    model->get_swizzle()->swizzle();
    uint32_t x = 0, y = 0;
    char kind[16] = {};
    ASSERT_EQ(std::sscanf(cram.c_str(), "cnt_core_data_%15[a-z]_x%u_y%u", kind, &x, &y), 3);
    std::copy(bytes.begin(), bytes.end(), model->find_section("core", "cram", x, y)->get_data());
    model->get_swizzle()->unswizzle();
    sof_jobs::DESIGN expected = sof_jobs::view(*model);
    expected.comment += "; Overwrite " + cram;
    EXPECT_EQ(read(file("out.sof")), expected);
    // Guards against a swizzle that changes nothing, with which the test would pass even if the
    // flag were ignored.
    EXPECT_NE(expected.sections.at(cram), std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

TEST_F(SofDataOverwrite, RefusesBadFilesAndLeavesTheOutputAlone) {
    const std::string design = make("d.sof");
    const sof_jobs::DESIGN stored = read(design);
    const std::string cram = block_of(stored, "cram");
    // These have the size of the cram block, so the cases that use them fail on the name and not
    // on the size.
    const std::vector<unsigned char> fits(stored.sections.at(cram).size(), 7);
    for (const std::string& name : std::vector<std::string>{
             cram + ".RBF", "core_data_cram_x1_y2.rbf", "cnt_core_cram_x1_y2.rbf", "cnt_core_data_cram_y2.rbf",
             "cnt_core_data__x1_y2.rbf", "cnt_core_data_cram_x_y2.rbf", "cnt_core_data_cram_x1_y.rbf",
             "cnt_core_data_hipi_x1_y2.rbf", "cnt_io_data_cram_x0_y0.rbf"})
        ruroze_test::write_file(file(name), fits);
    // One byte too many: for a block of n bytes the message reports (n + 1) * 8 bits against n *
    // 8.
    ruroze_test::write_file(file(cram + ".rbf"), std::vector<unsigned char>(fits.size() + 1, 7));
    // The extension of these files is refused as well, so the error expected for eight of them
    // shows that the count is checked first.
    const std::vector<std::string> eight(8, file(cram + ".RBF"));
    // The conditions follow the name as it is cut up. In cnt_core_data__x1_y2 the part after
    // _data_ starts with _x, at position 0; in cnt_core_data_cram_x_y2 the part after _x starts
    // with _y. The .dat file is not written in this test, and its message counts 0 bits.
    const struct {
        std::vector<std::string> files;
        std::string error;
    } cases[] = {
        {{}, "files.size() > 0 && files.size() < 8"},
        {eight, "files.size() > 0 && files.size() < 8"},
        {{file(cram + ".RBF")}, "Extension \".RBF\" is not supported for SOF data overwriting feature"},
        {{file("core_data_cram_x1_y2.rbf")}, "index != STL_STRING::npos"},
        {{file("cnt_core_cram_x1_y2.rbf")},
         "name.rfind(\"_data_\") != STL_STRING::npos && name.rfind(\"_data_\") > index"},
        {{file("cnt_core_data_cram_y2.rbf")}, "name.find(\"_x\") != 0 && name.find(\"_x\") != STL_STRING::npos"},
        {{file("cnt_core_data__x1_y2.rbf")}, "name.find(\"_x\") != 0 && name.find(\"_x\") != STL_STRING::npos"},
        {{file("cnt_core_data_cram_x_y2.rbf")}, "name.find(\"_y\") != 0 && name.find(\"_y\") != STL_STRING::npos"},
        {{file("cnt_core_data_cram_x1_y.rbf")}, "!name.empty()"},
        {{file("cnt_core_data_hipi_x1_y2.rbf")}, "sof_data != NULL"},
        {{file("cnt_io_data_cram_x0_y0.rbf")}, "sof_data != NULL"},
        {{file(cram + ".rbf")},
         "Data size mismatch, File (" + std::to_string((fits.size() + 1) * 8) + " bits) vs SOF(" +
             std::to_string(fits.size() * 8) + " bits)"},
        {{file(cram + ".dat")},
         "Data size mismatch, File (0 bits) vs SOF(" + std::to_string(fits.size() * 8) + " bits)"},
    };
    const std::vector<unsigned char> before = ruroze_test::read_file(design);
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(design, c.files, design, false, ""); }), c.error) << c.error;
        EXPECT_EQ(ruroze_test::read_file(design), before) << c.error;
    }
    EXPECT_EQ(error_of([&] {
                  RUROZE_SOF_WRITER(file("none.sof"), std::vector<std::string>{file(cram + ".rbf")}, design, false, "");
              }),
              "FIO_FILE_SYSTEM::exists(input_file.c_str())");
}

}  // namespace
