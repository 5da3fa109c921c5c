// Partial-reconfiguration bitstreams from a PMSF, through the exported creation and the shipped PR
// descriptions of both families, read back with the test decoder and applied to a base design.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "interface/interface_fixture.h"
#include "support/stream_decoder.h"

namespace {

using BYTES = std::vector<unsigned char>;
using ruroze_samples::SECTOR_PLACE;
using ruroze_test::bytes_of;
using ruroze_test::READER_HANDLE;
using ruroze_test::SAMPLE_PART;
using ::testing::HasSubstr;

// The generator's type codes of the records' data kinds.
constexpr uint32_t CRAM_TYPE = 0, ERAM_TYPE = 1;
// These numbers select a section inside a design sector and are one higher than the record kinds
// above. ERAM_TYPE and CRAM_SECTION are both 1, so ERAM_TYPE passed to get_section_of_type would
// fetch the CRAM.
constexpr uint32_t CRAM_SECTION = 1, ERAM_SECTION = 2;

// Pairs a part with the one difference between the families that changes what these tests expect.
struct SAMPLE_FAMILY {
    SAMPLE_PART sample;
    bool skips_first_eram_row;  // the first family's PR leaves ERAM block row 0 alone
};
constexpr SAMPLE_FAMILY FAMILIES[] = {
    {ruroze_test::KX5_PART, true},
    {ruroze_test::RQ6_PART, false},
};

// Copies the section's data; the length comes from its type section, since the data pointer
// carries none.
BYTES section_bytes(const POF_ISECTION& section) {
    return BYTES(section.get_data(), section.get_data() + section.get_type_section().get_num_bytes());
}

// The core sectors' CRAM and ERAM of a design, as the bitstream's records name them.
ruroze_test::SECTOR_IMAGES images_of(const POF_SECTORS& design) {
    ruroze_test::SECTOR_IMAGES images;
    for (uint32_t i = 0; i < uint32_t(design.get_n_sectors()); ++i) {
        // In a sector id, x1 is the x coordinate and x0 the y. The map keys are kind, x, y, so x1
        // goes in first; swapping them would break the lookups by SECTOR_PLACE in masked_result.
        const POF_ITYPE_SECTOR_ID& id = design.get_type_sectors().get_type_sector(i).get_sector_id();
        if (id.get_type_name() != "core") continue;
        const POF_ISECTOR& sector = design.get_sector(i);
        // A section that the sector lacks adds no entry to the map, and masked_result relies on
        // this to recognise a sector without ERAM.
        if (const POF_ISECTION* cram = sector.get_section_of_type(CRAM_SECTION))
            images[{CRAM_TYPE, id.get_x1(), id.get_x0()}] = section_bytes(*cram);
        if (const POF_ISECTION* eram = sector.get_section_of_type(ERAM_SECTION))
            images[{ERAM_TYPE, id.get_x1(), id.get_x0()}] = section_bytes(*eram);
    }
    return images;
}

// The base images with the region's bits taken from the PR design: the PR frames of its CRAM and
// the PR block row of its ERAM, in every region sector.
ruroze_test::SECTOR_IMAGES masked_result(ruroze_test::SECTOR_IMAGES base, const ruroze_test::SECTOR_IMAGES& pr,
                                         const std::vector<SECTOR_PLACE>& region, const POF_SECTORS& design) {
    // The base images arrive by value, so they can be changed in place while the caller's map
    // stays as it was for later comparison.
    for (const SECTOR_PLACE& place : region) {
        const POF_ISECTION* cram_section = design.find_section("core", "cram", place.x, place.y);
        if (cram_section == nullptr) throw std::runtime_error("a region sector without CRAM");
        const POF_ITYPE_SECTION& cram = cram_section->get_type_section();
        // width1 is the length of one frame in bits, so frame f starts at byte f * frame_bytes of
        // the image.
        const size_t frame_bytes = cram.get_width1() / 8;
        // A region sector that is missing from either design makes at() throw, so it cannot drop
        // out of the expected result unnoticed.
        BYTES& cram_image = base.at({CRAM_TYPE, place.x, place.y});
        const BYTES& cram_pr = pr.at({CRAM_TYPE, place.x, place.y});
        // The last frame of a range belongs to it, hence the + 1 in the end bound: a range of 8 to
        // 23 copies 16 frames, from byte 8 * frame_bytes up to, but not including, 24 *
        // frame_bytes.
        for (const auto& range : ruroze_samples::PR_CRAM_FRAMES)
            for (size_t b = range.first * frame_bytes; b < (range.last + 1) * frame_bytes; ++b)
                cram_image[b] = cram_pr[b];
        // The PR design's mask has ERAM records where the device has no ERAM.
        const auto eram_base = base.find({ERAM_TYPE, place.x, place.y});
        if (eram_base == base.end()) continue;
        const POF_ISECTION* eram_section = design.find_section("core", "eram", place.x, place.y);
        if (eram_section == nullptr) throw std::runtime_error("a region sector without ERAM");
        const size_t row_bytes = eram_section->get_type_section().get_width1() / 8;
        BYTES& eram_image = eram_base->second;
        const BYTES& eram_pr = pr.at({ERAM_TYPE, place.x, place.y});
        // The block row number is scaled first to memory rows and then to bytes. Block row 1
        // therefore starts ERAM_BLOCK_ROWS * row_bytes into the image, and exactly one block row
        // is copied from there.
        const size_t first = ruroze_samples::PR_ERAM_BLOCK_ROW * ruroze_samples::ERAM_BLOCK_ROWS * row_bytes;
        for (size_t b = first; b < first + ruroze_samples::ERAM_BLOCK_ROWS * row_bytes; ++b) eram_image[b] = eram_pr[b];
    }
    return base;
}

// Builds the two designs from the samples and takes a PR design through file, reader and creation.
// A reader has to be opened from a file that write has already produced.
class PrBitstream : public ruroze_test::InterfaceTest {
protected:
    static std::unique_ptr<POF_SECTORS> base_design(const char* device) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = device;
        return ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
    }
    // The seed differs from the base design's request so that the two designs hold different data;
    // with equal data, applying the PR bitstream would change nothing. The region's places are
    // returned through the pointer when one is given.
    static std::unique_ptr<POF_SECTORS> pr_design(const char* device, std::vector<SECTOR_PLACE>* region = nullptr) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = device;
        request.seed = 2;
        return ruroze_samples::build_sample_pr_design(RUROZE_SAMPLES_DIR, request, region);
    }
    // The path is the same at each call within a test, so open and use one design before writing
    // the next. A failed write is recorded as a test failure, but the path is still returned.
    std::string write(POF_SECTORS& design) {
        std::string path = m_dir.file("region.pmsf");
        EXPECT_EQ(ruroze_samples::write_sample_design(design, path), "");
        return path;
    }
    // The PR bitstream of an opened PMSF.
    BYTES create(const SAMPLE_FAMILY& family, const std::string& pmsf, void* reader,
                 RUROZE_SOF_DEVICE_INFO* info = nullptr) {
        return bytes_of(create_records(family.sample, pmsf, reader, "PR", info));
    }
    // The bitstream of a PMSF, or the creation's error.
    std::string create_from(const SAMPLE_FAMILY& family, POF_SECTORS& design, BYTES& bytes) {
        const std::string pmsf = write(design);
        const READER_HANDLE reader(open(pmsf));
        // The creation alone runs inside error_of, so the returned text is about that step. If it
        // throws, the assignment does not happen and bytes keeps its earlier contents.
        return ruroze_test::error_of([&] { bytes = create(family, pmsf, reader.reader); });
    }
};

// Reaches the result by two routes and compares them: masked_result copies the region's bits
// straight from the designs, while apply_pr_bitstream patches the base images from the created
// bytes.
TEST_F(PrBitstream, ChangesExactlyTheMaskedBitsOfABaseImage) {
    for (const SAMPLE_FAMILY& family : FAMILIES) {
        SCOPED_TRACE(family.sample.device);
        const auto base = base_design(family.sample.device);
        std::vector<SECTOR_PLACE> region;
        const auto pr = pr_design(family.sample.device, &region);
        // With an empty region the expected images would equal the base, and the comparison would
        // prove nothing.
        ASSERT_FALSE(region.empty());
        const std::string pmsf = write(*pr);

        RUROZE_SOF_DEVICE_INFO info;
        const READER_HANDLE reader(open(pmsf));
        BYTES bytes;
        ASSERT_EQ(ruroze_test::error_of([&] { bytes = create(family, pmsf, reader.reader, &info); }), "");
        ASSERT_EQ(info.error_info.msg, "");
        ASSERT_FALSE(bytes.empty());
        // A second creation from the same handle gives the same bytes.
        EXPECT_EQ(create(family, pmsf, reader.reader), bytes);
        const std::string rbf = m_dir.file("region.rbf");
        ruroze_test::write_file(rbf, bytes);
        EXPECT_EQ(RUROZE_MGR::check_bitstream_integrity(rbf, 0), "");

        std::vector<ruroze_test::DECODED_SECTION> sections;
        ASSERT_EQ(ruroze_test::error_of([&] { sections = ruroze_test::decode_bitstream(bytes); }), "");
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].type, "PR");

        const ruroze_test::SECTOR_IMAGES before = images_of(*base);
        const ruroze_test::SECTOR_IMAGES expected = masked_result(before, images_of(*pr), region, *pr);
        // Guards against a vacuous pass: if the PR data matched the base, a bitstream that changes
        // nothing would also satisfy the checks below.
        ASSERT_NE(expected, before);
        // Starting from the full base images means that a stray write outside the mask shows up as
        // a difference too, not just a missing one inside it.
        ruroze_test::SECTOR_IMAGES after = before;
        size_t applied = 0;
        ASSERT_EQ(ruroze_test::error_of([&] { applied = ruroze_test::apply_pr_bitstream(bytes, after); }), "");
        EXPECT_GE(applied, region.size());
        // The loop below walks the expected places, so an extra place in after would go unseen
        // without this size check.
        ASSERT_EQ(after.size(), expected.size());
        for (const auto& [place, image] : expected) {
            const auto [kind, x, y] = place;
            // Comparing inside EXPECT_TRUE keeps a failure short: it reports the place and does
            // not print two whole images.
            EXPECT_TRUE(after.at(place) == image) << "kind " << kind << " x" << x << " y" << y;
        }
    }
}

// A copy of a design without one core sector.
std::unique_ptr<POF_SECTORS> without_sector(const POF_SECTORS& from, const SECTOR_PLACE& gone) {
    // The design is rebuilt sector by sector, with its header values copied first, and the
    // unwanted sector is skipped on the way. The source is left untouched.
    auto copy = std::make_unique<POF_SECTORS>();
    copy->set_device_name(from.get_device_name());
    copy->set_creator(from.get_creator());
    copy->set_comment(from.get_comment());
    copy->set_layout_device(from.get_layout_device());
    copy->add_vsections(from.get_vsections());
    copy->set_design_hash(from.get_design_hash());
    copy->set_jtag_user_code(from.get_jtag_user_code());
    for (uint32_t i = 0; i < uint32_t(from.get_n_sectors()); ++i) {
        const POF_ITYPE_SECTOR_ID& id = from.get_type_sectors().get_type_sector(i).get_sector_id();
        if (id.get_type_name() == "core" && id.get_x1() == gone.x && id.get_x0() == gone.y) continue;
        // The shapes of all the sector's sections are gathered first because add_sector takes them
        // together; the data can be filled in only once the new sector exists.
        std::vector<POF_SECTION_SHAPE> shapes;
        for (const auto& [type, section] : from.get_sector(i).get_sections()) {
            const POF_ITYPE_SECTION& s = section->get_type_section();
            shapes.push_back({type, s.get_name(), s.get_width0(), s.get_width1(), s.get_num_bytes()});
        }
        uint32_t index = 0;
        // The y coordinate, x0, is passed before x. The new sector's number comes back in index
        // and is used for the data below, because i still counts the dropped sector and the two
        // numberings can part after it.
        copy->add_sector(id.get_type_name(), id.get_x0(), id.get_x1(), id.get_salto_type(), shapes, &index);
        for (const auto& [type, section] : from.get_sector(i).get_sections()) {
            const BYTES data = section_bytes(*section);
            std::copy(data.begin(), data.end(), copy->get_sector(index).get_section_of_type(type)->get_data());
        }
    }
    return copy;
}

// Each region sector's data, by kind, in the decoded bitstream: its ranges' first and last frames.
std::map<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>, std::set<std::pair<uint32_t, uint32_t>>> ranges_of(
    const BYTES& bytes) {
    // Records of the same kind and place share one set, so ranges spread over several records are
    // merged and a repeated range counts once.
    std::map<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>, std::set<std::pair<uint32_t, uint32_t>>> found;
    for (const auto& section : ruroze_test::decode_bitstream(bytes))
        for (const ruroze_test::DECODED_SECTOR* sector : ruroze_test::sectors_of(section))
            for (const auto& range : sector->ranges)
                found[{sector->data_type, {sector->x, sector->y}}].insert({range.first, range.last});
    return found;
}

// Each case alters a fresh PR design, creates its bitstream and checks which kinds of data come
// out and where. The cases separate a sector whose record is missing, which is an error, from one
// whose record is all zero, which is accepted.
TEST_F(PrBitstream, ReadsTheRegionFromAMaskRecordOfEveryRoutedSector) {
    using MUTATION = std::function<void(std::unique_ptr<POF_SECTORS>&, const std::vector<SECTOR_PLACE>&)>;
    // Zeroes the data but leaves the section in place, so the sector still has its record;
    // without_sector is the case that removes one.
    const auto clear_section = [](POF_SECTORS& design, uint32_t section_type) {
        for (uint32_t i = 0; i < uint32_t(design.get_n_sectors()); ++i)
            if (POF_ISECTION* s = design.get_sector(i).get_section_of_type(section_type);
                s != nullptr && design.get_type_sectors().get_type_sector(i).get_sector_id().get_type_name() == "core")
                std::fill_n(s->get_data(), s->get_type_section().get_num_bytes(), 0);
    };
    // The region's ERAM moved from block row 1 to block row 0.
    const auto to_first_block_row = [](POF_SECTORS& design) {
        for (uint32_t i = 0; i < uint32_t(design.get_n_sectors()); ++i) {
            POF_ISECTION* s = design.get_sector(i).get_section_of_type(ERAM_SECTION);
            if (s == nullptr || design.get_type_sectors().get_type_sector(i).get_sector_id().get_type_name() != "core")
                continue;
            const size_t row = ruroze_samples::ERAM_BLOCK_ROWS * (s->get_type_section().get_width1() / 8);
            // The copy reads bytes row up to 2 * row, so an ERAM with fewer than two block rows is
            // left as it is.
            if (s->get_type_section().get_num_bytes() < 2 * row) continue;
            // Copy before clearing, or the data would be lost. Source and target are neighbouring
            // block rows and do not overlap.
            std::copy_n(s->get_data() + row, row, s->get_data());
            std::fill_n(s->get_data() + row, row, 0);
        }
    };
    // What the decoded bitstream should hold of ERAM. The last value depends on the family: for
    // block row 0 data, the first family, with skips_first_eram_row set, expects none, and the
    // second expects some.
    enum ERAM_EXPECTED { NO_ERAM, ERAM, ERAM_UNLESS_ROW_0_IS_LEFT_OUT };
    const struct {
        const char* what;
        MUTATION mutate;
        const char* error;  // empty: created
        bool any_cram;
        ERAM_EXPECTED eram;
    } cases[] = {
        {"the whole region", [](auto&, const auto&) {}, "", true, ERAM},
        {"a routed sector without a record",
         [](auto& design, const auto& region) { design = without_sector(*design, region.back()); },
         "allow_sof_data_not_exist", false, NO_ERAM},
        {"no ERAM in the region", [&](auto& design, const auto&) { clear_section(*design, ERAM_SECTION); }, "", true,
         NO_ERAM},
        {"ERAM in block row 0", [&](auto& design, const auto&) { to_first_block_row(*design); }, "", true,
         ERAM_UNLESS_ROW_0_IS_LEFT_OUT},
        {"an empty region",
         [&](auto& design, const auto&) {
             clear_section(*design, CRAM_SECTION);
             clear_section(*design, ERAM_SECTION);
         },
         "", false, NO_ERAM},
    };
    for (const SAMPLE_FAMILY& family : FAMILIES) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(family.sample.device) + ": " + c.what);
            std::vector<SECTOR_PLACE> region;
            // Built anew for each case, since the mutation changes the design or replaces it
            // altogether.
            auto design = pr_design(family.sample.device, &region);
            c.mutate(design, region);
            BYTES bytes;
            const std::string error = create_from(family, *design, bytes);
            // For a case that must fail, the message is the whole check; bytes was not filled, and
            // the case's any_cram and eram values are not looked at.
            if (*c.error != '\0') {
                EXPECT_THAT(error, HasSubstr(c.error));
                continue;
            }
            ASSERT_EQ(error, "");
            const auto found = ranges_of(bytes);
            // Each flag tells whether its kind occurs anywhere in the bitstream. With an empty
            // region the loop has nothing to visit and both stay false, as that case expects.
            bool cram = false, eram = false;
            for (const auto& [sector, ranges] : found) {
                const uint32_t kind = sector.first;
                const std::pair<uint32_t, uint32_t> place = sector.second;
                // Data of either kind outside the region's sectors is a failure, whichever case is
                // running.
                const bool in_region = std::any_of(region.begin(), region.end(), [&](const SECTOR_PLACE& p) {
                    return p.x == place.first && p.y == place.second;
                });
                EXPECT_TRUE(in_region) << "kind " << kind << " x" << place.first << " y" << place.second;
                (kind == CRAM_TYPE ? cram : eram) = true;
                // A superset is asked for, so further CRAM ranges are allowed but neither of these
                // two may be missing. ERAM ranges are not compared here; their presence is checked
                // after the loop.
                if (kind == CRAM_TYPE) {
                    // The region's frames, and the workaround's.
                    EXPECT_THAT(ranges, ::testing::IsSupersetOf({std::pair<uint32_t, uint32_t>{8, 23},
                                                                 std::pair<uint32_t, uint32_t>{100, 131}}));
                }
            }
            EXPECT_EQ(cram, c.any_cram);
            EXPECT_EQ(eram,
                      c.eram == ERAM || (c.eram == ERAM_UNLESS_ROW_0_IS_LEFT_OUT && !family.skips_first_eram_row));
        }
    }
}

}  // namespace
