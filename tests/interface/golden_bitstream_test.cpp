// Every bitstream that the shipped descriptions make of the sample designs, decoded to text by the
// test decoder and compared with the reviewed text under tests/golden. After an intended change,
// scripts/update-golden rewrites the texts; the diff is the review.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/interface_fixture.h"
#include "interface/writeback_sample.h"
#include "keys/key_fixture.h"
#include "pgm/ruroze/security/signing.h"
#include "support/golden_text.h"
#include "support/stream_text.h"

namespace {

using BYTES = std::vector<unsigned char>;
using ruroze_test::SAMPLE_PART;

const std::string GOLDEN_DIR = std::string(RUROZE_SOURCE_DIR) + "/tests/golden/";

// A sample design of a part, with what it asks for.
struct DESIGN {
    SAMPLE_PART part;
    bool hps = false, cvp = false;
    uint32_t hps_ddr_bits = 0;
    bool encryption = false;    // the options ask for it, with the device's first key
    bool every_option = false;  // every option that reaches a main descriptor is set
    bool gpo = false;           // general-purpose outputs that the first core sector drives
    bool no_options = false;    // the design has no OPTIONS section
};

constexpr SAMPLE_PART KX1 = {"TV1X020A", "kx1", "tolven_family", 0x034110DD, 0x1FFFFFFF};
constexpr SAMPLE_PART KX5_HPS = {"TV5X040S", "kx5", "tolven_family", 0x034510DD, 0x1FFFFFFF};
// A part that the part list knows by its ordering-code hash alone.
constexpr SAMPLE_PART KX5_BY_HASH = {"TV5X040H", "kx5", "tolven_family", 0x034510DD, 0x1FFFFFFF};
constexpr SAMPLE_PART KX7 = {"TV7X200A", "kx7", "tolven_family", 0x034710DD, 0x0FFFFFFF};
constexpr SAMPLE_PART KX5 = ruroze_test::KX5_PART, RQ6 = ruroze_test::RQ6_PART;

struct GOLDEN_CASE {
    const char* golden;  // file name under tests/golden
    DESIGN design;
    const char* condition;
    int threads = 1;  // the output is the same for any count
};

// The records as the caller receives them, a line for each run of one data type and size: a section's
// first record names its kind, the others are plain data.
std::string records_text(const std::vector<RUROZE_DATA>& records) {
    std::string text;
    for (size_t i = 0; i < records.size();) {
        size_t end = i + 1;
        while (end < records.size() && records[end].type == records[i].type && records[end].size == records[i].size)
            ++end;
        text += "records type " + std::to_string(records[i].type) + " size " + std::to_string(records[i].size) + " x" +
                std::to_string(end - i) + "\n";
        i = end;
    }
    return text;
}

class GoldenBitstream : public ruroze_test::InterfaceTest {
protected:
    std::vector<RUROZE_DATA> create(const GOLDEN_CASE& c) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = c.design.part.device;
        request.part = c.design.part.part;
        request.hps = c.design.hps;
        request.cvp = c.design.cvp;
        request.hps_ddr_bits = c.design.hps_ddr_bits;
        request.encryption = c.design.encryption;
        request.every_option = c.design.every_option;
        request.gpo = c.design.gpo;
        request.no_options = c.design.no_options;
        return create_from(c.design.part, design(request), c.condition, c.threads);
    }
    // The records of an opened design or PMSF, and that the creation reported no error.
    std::vector<RUROZE_DATA> create_from(const SAMPLE_PART& part, const std::string& file, const char* condition,
                                         int threads = 1) {
        const ruroze_test::READER_HANDLE reader(open(file));
        RUROZE_SOF_DEVICE_INFO info;
        auto records = create_records(part, file, reader.reader, condition, &info, threads);
        EXPECT_EQ(info.error_info.msg, "");
        return records;
    }
    // The records of a bitstream, then the bitstream decoded.
    void expect_golden(const std::string& name, const std::vector<RUROZE_DATA>& records) {
        ASSERT_FALSE(records.empty()) << name;
        expect_text(name, records_text(records), ruroze_test::bytes_of(records));
    }
    // The golden text of name: text, then the bitstream decoded.
    static void expect_text(const std::string& name, std::string text, const BYTES& rbf) {
        ASSERT_EQ(ruroze_test::error_of([&] { text += ruroze_test::bitstream_text(rbf); }), "") << name;
        ruroze_test::expect_golden_text(GOLDEN_DIR + name, text);
    }
};

// Every condition that the shipped full-device descriptions serve, on designs that can ask for it.
TEST_F(GoldenBitstream, SofDesignsGiveTheirReviewedText) {
    const GOLDEN_CASE cases[] = {
        {"tolven_kx5_full.txt", {.part = KX5}, "FULL"},
        {"tolven_kx5_periph.txt", {.part = KX5}, "PERIPH"},
        {"tolven_kx5_cvp_full.txt", {.part = KX5, .cvp = true}, "FULL|CVP_CAPABLE"},
        {"tolven_kx5_cvp_periph.txt", {.part = KX5, .cvp = true}, "PERIPH|CVP_CAPABLE"},
        {"tolven_kx5_hps_full.txt", {.part = KX5_HPS, .hps = true}, "FULL"},
        {"tolven_kx5_hps_first_hps_phase.txt", {.part = KX5_HPS, .hps = true}, "HPS_FIRST_HPS_PHASE"},
        {"tolven_kx5_hps_first_fpga_phase.txt", {.part = KX5_HPS, .hps = true}, "HPS_FIRST_FPGA_PHASE"},
        {"tolven_kx5_hps_fpga_first.txt", {.part = KX5_HPS, .hps = true}, "FPGA_FIRST"},
        {"tolven_kx5_hps_cvp_fpga_first.txt",
         {.part = KX5_HPS, .hps = true, .cvp = true},
         "FULL|FPGA_FIRST|CVP_CAPABLE"},
        {"tolven_kx5_opn_hash_full.txt", {.part = KX5_BY_HASH}, "FULL"},
        {"tolven_kx1_full.txt", {.part = KX1}, "FULL"},
        {"tolven_kx7_full.txt", {.part = KX7}, "FULL"},
        {"tolven_kx7_full.txt", {.part = KX7}, "FULL", 4},
        // Keys, vectors and ciphertext are left out of the text; the layout around them is kept.
        {"tolven_kx5_encrypted_full.txt", {.part = KX5, .encryption = true}, "FULL"},
        // The encrypted design without its OPTIONS section: none of its options reach the bitstream, its
        // encryption among them; what they set stays at its default.
        {"tolven_kx5_no_options_full.txt", {.part = KX5, .encryption = true, .no_options = true}, "FULL"},
        {"riverstone_rq6_full.txt", {.part = RQ6}, "FULL"},
        {"riverstone_rq6_periph.txt", {.part = RQ6}, "PERIPH"},
        {"riverstone_rq6_cvp_full.txt", {.part = RQ6, .cvp = true}, "FULL|CVP_CAPABLE"},
        {"riverstone_rq6_cvp_periph.txt", {.part = RQ6, .cvp = true}, "PERIPH|CVP_CAPABLE"},
        {"riverstone_rq6_hps_fpga_first.txt", {.part = RQ6, .hps = true}, "FPGA_FIRST"},
        {"riverstone_rq6_hps_cvp_fpga_first.txt",
         {.part = RQ6, .hps = true, .cvp = true},
         "FULL|FPGA_FIRST|CVP_CAPABLE"},
        {"riverstone_rq6_hps_first_hps_phase.txt", {.part = RQ6, .hps = true}, "HPS_FIRST_HPS_PHASE"},
        {"riverstone_rq6_hps_first_fpga_phase.txt", {.part = RQ6, .hps = true}, "HPS_FIRST_FPGA_PHASE"},
        // Every option field away from its default, and the IO and HPS IO digests in the slot tables.
        {"tolven_kx5_hps_every_option_full.txt", {.part = KX5_HPS, .hps = true, .every_option = true}, "FULL"},
        {"tolven_kx5_hps_every_option_periph.txt", {.part = KX5_HPS, .hps = true, .every_option = true}, "PERIPH"},
        {"tolven_kx5_hps_every_option_fpga_first.txt",
         {.part = KX5_HPS, .hps = true, .every_option = true},
         "FPGA_FIRST"},
        {"riverstone_rq6_hps_every_option_first_hps_phase.txt",
         {.part = RQ6, .hps = true, .every_option = true},
         "HPS_FIRST_HPS_PHASE"},
        {"riverstone_rq6_hps_every_option_first_fpga_phase.txt",
         {.part = RQ6, .hps = true, .every_option = true},
         "HPS_FIRST_FPGA_PHASE"},
        // General-purpose outputs after user mode.
        {"tolven_kx5_gpo_full.txt", {.part = KX5, .gpo = true}, "FULL"},
        {"riverstone_rq6_gpo_full.txt", {.part = RQ6, .gpo = true}, "FULL"},
        // With an HPS memory interface the HPS's own IO banks load in the first phase.
        {"riverstone_rq6_hps_ddr_first_hps_phase.txt",
         {.part = RQ6, .hps = true, .hps_ddr_bits = 64},
         "HPS_FIRST_HPS_PHASE"},
        {"riverstone_rq6_hps_ddr_first_fpga_phase.txt",
         {.part = RQ6, .hps = true, .hps_ddr_bits = 64},
         "HPS_FIRST_FPGA_PHASE"},
    };
    for (const GOLDEN_CASE& c : cases) {
        SCOPED_TRACE(std::string(c.golden) + ", " + std::to_string(c.threads) + " threads");
        expect_golden(c.golden, create(c));
    }
}

// The first family's HPS design signed by a single-root chain whose key may sign HPS sections only, so
// that the IO and CORE sections stay unsigned. Keys and signatures are random; the chain table is not.
TEST_F(GoldenBitstream, ASignedBitstreamGivesItsReviewedText) {
    const BYTES plain =
        ruroze_test::bytes_of(create({"tolven_kx5_hps_signed_hps.txt", {.part = KX5_HPS, .hps = true}, "FULL"}));
    const std::string rbf = m_dir.file("signed.rbf"), zky = m_dir.file("chain.zky");
    ruroze_test::write_file(rbf, plain);
    RUROZE_BITSTREAM_SIGNING(zky, "", 0).make_root("tolven", ruroze_test::key_files("secp384r1", 0).public_pem, 0);
    RUROZE_BITSTREAM_SIGNING(zky, "", 0)
        .append_key(zky, ruroze_test::key_files("secp384r1", 0).private_pem,
                    ruroze_test::key_files("secp384r1", 1).public_pem, signing_permission::SIGN_HPS, 0xFFFFFFFF);
    RUROZE_BITSTREAM_SIGNING(rbf, "", 0).sign(rbf, zky, ruroze_test::key_files("secp384r1", 1).private_pem);
    expect_text("tolven_kx5_hps_signed_hps.txt", "", ruroze_test::read_file(rbf));
}

// A region of each family's first sample device, through the family's PR description.
TEST_F(GoldenBitstream, PrDesignsGiveTheirReviewedText) {
    const struct {
        const char* golden;
        SAMPLE_PART part;
    } cases[] = {{"tolven_kx5_pr.txt", KX5}, {"riverstone_rq6_pr.txt", RQ6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        ruroze_samples::DESIGN_REQUEST request;
        request.device = c.part.device;
        request.seed = 2;  // the region draws from another seed than its base design
        const auto region = ruroze_samples::build_sample_pr_design(RUROZE_SAMPLES_DIR, request);
        const std::string pmsf = m_dir.file("region.pmsf");
        ASSERT_EQ(ruroze_samples::write_sample_design(*region, pmsf), "");
        expect_golden(c.golden, create_from(c.part, pmsf, "PR"));
    }
}

// A writeback message of each family's FULL sample device, through the family's writeback description.
TEST_F(GoldenBitstream, WritebackMessagesGiveTheirReviewedText) {
    const struct {
        const char* golden;
        ruroze_test::WRITEBACK_SAMPLE sample;
    } cases[] = {{"tolven_kx1_asic_writeback.txt", ruroze_test::WRITEBACK_TOLVEN},
                 {"riverstone_rq6_asic_writeback.txt", ruroze_test::WRITEBACK_RIVERSTONE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string wire = ruroze_test::message_for(c.sample).SerializeAsString();
        const std::string wbf = m_dir.file("message.wbf");
        ruroze_test::write_file(wbf, BYTES(wire.begin(), wire.end()));
        std::vector<RUROZE_DATA> records;
        void* handle = RUROZE_MGR::get_asic_writeback_and_run(wbf, "", &records);
        keep(records);
        ASSERT_NE(handle, nullptr);
        RUROZE_MGR::delete_asic_writeback(handle);
        expect_golden(c.golden, records);
    }
}

}  // namespace
