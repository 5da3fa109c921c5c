// What the analyser prints of a sample bitstream and the summary lines of its annotated dump, compared
// with the reviewed texts under tests/golden/analysis. scripts/update-golden rewrites them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interface/interface_fixture.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "support/golden_text.h"

namespace {

using ruroze_test::SAMPLE_PART;

const std::string GOLDEN_DIR = std::string(RUROZE_SOURCE_DIR) + "/tests/golden/analysis/";

// The first family's part with an HPS.
constexpr SAMPLE_PART KX5_HPS = {"TV5X040S", "kx5", "tolven_family", 0x034510DD, 0x1FFFFFFF};

struct LISTING_CASE {
    const char* golden;
    SAMPLE_PART part;
    const char* family;
    const char* condition;
    bool hps = false;
    bool every_option = false;
};

class AnalysisListing : public ruroze_test::InterfaceTest {
protected:
    void TearDown() override {
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        InterfaceTest::TearDown();
    }

    std::string without_folder(std::string text) const {
        const std::string folder = m_dir.path().string();
        for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder))
            text.replace(at, folder.size(), "<folder>");
        return text;
    }

    // The analyser's printed lines (message type, level, text), then the dump's summary lines.
    std::string listing(const LISTING_CASE& c) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = c.part.device;
        request.part = c.part.part;
        request.hps = c.hps;
        request.every_option = c.every_option;
        const std::string sof = design(request);
        const ruroze_test::READER_HANDLE reader(open(sof));
        const std::string rbf = m_dir.file("design.rbf");
        ruroze_test::write_file(rbf, ruroze_test::bytes_of(create_records(c.part, sof, reader.reader, c.condition)));
        const std::string dump = m_dir.file("design.dat");
        std::ostringstream text;
        {
            ruroze_test::MessageSink sink;
            RUROZE_SETTING_MGR::set_standalone_exe(true);
            EXPECT_EQ(ruroze_test::error_of(
                          [&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(rbf, dump, c.family, 1, false, false, 1); }),
                      "");
            RUROZE_SETTING_MGR::set_standalone_exe(false);
            // The test's folder changes from run to run.
            for (const auto& line : sink.lines())
                text << line.type << " " << line.level << " " << without_folder(line.text) << "\n";
        }
        text << "== dump\n";
        std::ifstream in(dump);
        for (std::string line; std::getline(in, line);) {
            if (line.find("//") != std::string::npos) text << line << "\n";
        }
        return text.str();
    }
};

TEST_F(AnalysisListing, SampleBitstreamsGiveTheirReviewedListing) {
    const LISTING_CASE cases[] = {
        {"tolven_kx5_full.txt", ruroze_test::KX5_PART, "tolven", "FULL"},
        {"tolven_kx5_periph.txt", ruroze_test::KX5_PART, "tolven", "PERIPH"},
        {"riverstone_rq6_full.txt", ruroze_test::RQ6_PART, "riverstone", "FULL"},
        // HPS sections, and every main-descriptor option away from its default.
        {"tolven_kx5_hps_every_option_full.txt", KX5_HPS, "tolven", "FULL", true, true},
    };
    for (const LISTING_CASE& c : cases) {
        SCOPED_TRACE(c.golden);
        ruroze_test::expect_golden_text(GOLDEN_DIR + c.golden, listing(c));
    }
}

}  // namespace
