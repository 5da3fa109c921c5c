// What a design's side sections change in its bitstream: a design without its options assembles on
// the defaults and says so, unless the bitstream loads its HPS; a design without its device name
// assembles for its layout's device and says so; a firmware image that the design carries is loaded
// from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/zip/pgm_common_zip.h"
#include "interface/interface_fixture.h"

namespace {

using BYTES = std::vector<unsigned char>;
using ruroze_test::SAMPLE_PART;

// Side sections of a design, as texts that outlive the object-file library's list of them.
struct SECTIONS {
    std::vector<std::string> names, data;
    std::vector<POF_IVSECTION::TYPE> types;
    std::vector<POF_IVSECTION::SUBTYPE> subtypes;
    std::vector<uint16_t> tags;
    void add(const std::string& name, POF_IVSECTION::TYPE type, POF_IVSECTION::SUBTYPE subtype,
             const std::string& bytes, uint16_t tag = 0xFFFF) {
        names.push_back(name);
        types.push_back(type);
        subtypes.push_back(subtype);
        data.push_back(bytes);
        tags.push_back(tag);
    }
};

class DesignSections : public ruroze_test::InterfaceTest {
protected:
    // The sample design of request with the side sections of more after its own, written to the
    // test's folder under name.
    std::string design_with(const ruroze_samples::DESIGN_REQUEST& request, const std::string& name,
                            const SECTIONS& more) {
        const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        SECTIONS all;
        const POF_IVSECTIONS& own = sectors->get_vsections();
        for (uint32_t i = 0; i < own.get_n_vsections(); ++i) {
            const POF_IVSECTION& v = own.get_vsection(i);
            all.add(v.get_name(), v.get_type(), v.get_subtype(), v.get_data(), v.get_tag());
        }
        for (size_t i = 0; i < more.names.size(); ++i)
            all.add(more.names[i], more.types[i], more.subtypes[i], more.data[i], more.tags[i]);
        // The list refers to the texts of all, which outlive it.
        POF_VSECTIONS list;
        for (size_t i = 0; i < all.names.size(); ++i)
            list.add(POF_VSECTION(all.names[i], all.types[i], all.subtypes[i], all.data[i], all.tags[i]));
        sectors->clear_vsections();
        sectors->add_vsections(list);
        const std::string path = m_dir.file(name);
        EXPECT_EQ(ruroze_samples::write_sample_design(*sectors, path), "");
        return path;
    }
    // The bitstream of a design for the FULL condition, and that its creation reported no problem.
    BYTES bitstream_of(const SAMPLE_PART& part, const std::string& file) {
        const ruroze_test::READER_HANDLE reader(open(file));
        RUROZE_SOF_DEVICE_INFO info;
        const BYTES bytes = ruroze_test::bytes_of(create_records(part, file, reader.reader, "FULL", &info));
        EXPECT_EQ(info.error_info.msg, "");
        return bytes;
    }
    // The warnings handed to the host since the last call.
    std::vector<std::string> new_warnings() {
        std::vector<std::string> texts;
        for (const RUROZE_MSG& m : m_msgs)
            if (m.type == 1) texts.push_back(m.text);
        m_msgs.clear();
        return texts;
    }
};

std::string no_options_warning(const std::string& design) {
    return "Design " + design +
           " has no OPTIONS section: the bitstream is assembled with the default settings, not with those the "
           "design was compiled with";
}

// A design that has lost its OPTIONS section still assembles, on the defaults (GoldenBitstream holds
// that bitstream still): the encryption that its options asked for is gone with them, so the host is
// told once. A design with its options is not.
TEST_F(DesignSections, ADesignWithoutOptionsAssemblesOnTheDefaultsAndSaysSo) {
    const SAMPLE_PART part = ruroze_test::KX5_PART;
    ruroze_samples::DESIGN_REQUEST request;
    request.device = part.device;
    const std::string whole = design(request, "tolven.sof");
    request.no_options = true;
    const std::string plain = design(request, "tolven_without_options.sof");
    request.encryption = true;
    const std::string encrypted = design(request, "tolven_encrypted_without_options.sof");

    bitstream_of(part, whole);
    EXPECT_THAT(new_warnings(), testing::Not(testing::Contains(testing::HasSubstr("OPTIONS"))));
    const BYTES expected = bitstream_of(part, plain);
    EXPECT_THAT(new_warnings(), testing::Contains(no_options_warning(plain)));
    EXPECT_EQ(integrity_of(expected), "");
    EXPECT_EQ(bitstream_of(part, encrypted), expected);
    const std::vector<std::string> warned = new_warnings();
    EXPECT_EQ(std::count(warned.begin(), warned.end(), no_options_warning(encrypted)), 1);
}

// The HPS is loaded from the design's own boot loader and hand-off data, and only its HPS options say
// whether it has them: without its options, a bitstream that loads the HPS is refused from the start,
// in place of the promise of the defaults. A bitstream without the HPS assembles as before.
TEST_F(DesignSections, ABitstreamThatLoadsTheHpsNeedsTheDesignsOptions) {
    const SAMPLE_PART part = ruroze_test::RQ6_PART;
    ruroze_samples::DESIGN_REQUEST request;
    request.device = part.device;
    request.hps = true;
    request.no_options = true;
    const std::string path = design(request, "hps_without_options.sof");
    const struct {
        const char* condition;
        bool hps;
    } cases[] = {
        {"FPGA_FIRST", true},
        {"HPS_FIRST_HPS_PHASE", true},
        {"FULL|FPGA_FIRST|CVP_CAPABLE", true},
        {"FULL", false},
    };
    for (const auto& c : cases) {
        const ruroze_test::READER_HANDLE reader(open(path));
        const std::string error =
            ruroze_test::error_of([&] { create_records(part, path, reader.reader, c.condition); });
        const std::vector<std::string> warned = new_warnings();
        if (!c.hps) {
            EXPECT_EQ(error, "") << c.condition;
            EXPECT_THAT(warned, testing::Contains(no_options_warning(path))) << c.condition;
            continue;
        }
        EXPECT_EQ(error, "Design " + path + " has no OPTIONS section: the bitstream condition " + c.condition +
                             " loads the design's HPS, which needs the design's HPS options");
        EXPECT_THAT(warned, testing::Not(testing::Contains(testing::HasSubstr("OPTIONS")))) << c.condition;
    }
}

// A design that has lost its device name is read for the device of its sector layout, whose bitstream
// can differ from the part's (the sample part's IO section is longer): it is assembled, and the host
// is told for which device.
TEST_F(DesignSections, ADesignWithoutItsDeviceNameAssemblesForItsLayoutAndSaysSo) {
    const SAMPLE_PART part = ruroze_test::KX5_PART;
    ruroze_samples::DESIGN_REQUEST request;
    request.device = part.device;
    const std::string whole = design(request, "named.sof");
    const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
    sectors->set_device_name("");
    const std::string nameless = m_dir.file("nameless.sof");
    ASSERT_EQ(ruroze_samples::write_sample_design(*sectors, nameless), "");

    const BYTES named = bitstream_of(part, whole);
    EXPECT_THAT(new_warnings(), testing::Not(testing::Contains(testing::HasSubstr("device name"))));
    const BYTES bytes = bitstream_of(part, nameless);
    EXPECT_LT(bytes.size(), named.size());
    EXPECT_THAT(new_warnings(),
                testing::Contains("Design " + nameless +
                                  " has no device name: the bitstream is assembled for KX5, the device of its sector "
                                  "layout, which need not be the part the design was compiled for"));
    EXPECT_EQ(integrity_of(bytes), "");
}

// A member of a firmware archive of the sample programmer folder.
std::string archive_member(const std::string& archive, const std::string& member) {
    PGM_COMMON_ZIP_FILE file{member};
    EXPECT_EQ(PGM_COMMON_ZIP::get_file(std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/" + archive, file), "");
    const std::unique_ptr<uint8_t[]> owned(file.data);
    return {reinterpret_cast<const char*>(file.data), file.size};
}

// The times that a 4 KB block of image stands at a 4 KB boundary of bytes.
size_t placed(const BYTES& bytes, const std::string& image, size_t block) {
    const auto* wanted = reinterpret_cast<const unsigned char*>(image.data()) + block * block_4k::_4K_SIZE_;
    size_t count = 0;
    for (size_t at = 0; at + block_4k::_4K_SIZE_ <= bytes.size(); at += block_4k::_4K_SIZE_)
        count +=
            std::equal(wanted, wanted + block_4k::_4K_SIZE_, bytes.begin() + static_cast<std::ptrdiff_t>(at)) ? 1 : 0;
    return count;
}

// The second family loads each IO bank's calibration code from the design, and the official IO
// firmware in its place when the design has none. A design that carries the next release's image
// for its first bank gets that image's loading blocks (its FIXED head and two data blocks; the last,
// its manifest, is not loaded) where the official one's stood.
TEST_F(DesignSections, AFirmwareImageThatTheDesignCarriesIsLoadedFromIt) {
    const SAMPLE_PART part = ruroze_test::RQ6_PART;
    ruroze_samples::DESIGN_REQUEST request;
    request.device = part.device;
    // The shipped description asks for SHA-384.
    const std::string official = archive_member("riverstone_rq6.zip", "rq6/SHA_384/io.fw");
    const std::string next = archive_member("riverstone_rq6_next.zip", "rq6/SHA_384/io.fw");
    ASSERT_EQ(next.size(), 4 * block_4k::_4K_SIZE_);
    ASSERT_NE(next, official);
    SECTIONS calibration;
    calibration.add("IO_FW_CALCODE_0", POF_IVSECTION::T_FIRMWARE, POF_IVSECTION::FIRMWARE_CODE, next);

    const BYTES without = bitstream_of(part, design(request, "without.sof"));
    const BYTES with = bitstream_of(part, design_with(request, "with.sof", calibration));
    for (size_t block = 0; block < 3; ++block) {
        EXPECT_EQ(placed(without, next, block), 0U) << block;
        EXPECT_EQ(placed(with, next, block), 1U) << block;
        EXPECT_EQ(placed(with, official, block) + 1, placed(without, official, block)) << block;
    }
    EXPECT_EQ(integrity_of(with), "");
}

}  // namespace
