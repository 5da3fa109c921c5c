#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/settings.h"
#include "sof/sof_jobs_fixture.h"

using ruroze_test::error_of;

namespace {

struct PLACE {
    std::string key;    // as DESIGN::present names it
    std::string salto;  // tile type
    uint32_t x, y;
};

// Answers on standard input while it lives.
class ANSWERS {
public:
    explicit ANSWERS(const std::string& words) : m_words(words), m_previous(std::cin.rdbuf(m_words.rdbuf())) {}
    ~ANSWERS() {
        std::cin.rdbuf(m_previous);
        std::cin.clear();
    }

private:
    std::istringstream m_words;
    std::streambuf* m_previous;
};

class SofSectorPresence : public sof_jobs::SofJobs {
protected:
    // The sectors of a CNT type name, in the design's order.
    static std::vector<PLACE> sectors_of(const std::string& path, const std::string& type_name) {
        RUROZE_SOF_DEVICE_INFO info;
        const std::unique_ptr<POF_ISECTORS> sectors(RUROZE_SOF_HELPER::read_sof_sectors(
            path, info, "", RUROZE_SOF_ERROR_HANDLE_FATAL, RUROZE_SOF_ERROR_HANDLE_FATAL));
        std::vector<PLACE> places;
        for (uint32_t i = 0; i < uint32_t(sectors->get_n_sectors()); ++i) {
            const POF_ITYPE_SECTOR_ID& id = sectors->get_type_sectors().get_type_sector(i).get_sector_id();
            if (id.get_type_name() != type_name) continue;
            places.push_back({type_name + "_x" + std::to_string(id.get_x1()) + "_y" + std::to_string(id.get_x0()),
                              id.get_salto_type(), id.get_x1(), id.get_x0()});
        }
        return places;
    }
    static std::string form(const PLACE& place, const char* end) {
        return place.salto + "_x" + std::to_string(place.x) + "_y" + std::to_string(place.y) + end;
    }
};

TEST_F(SofSectorPresence, TurnsOverWhatTheNamesOrTheAnswersDecide) {
    const std::string design = make("d.sof");
    const sof_jobs::DESIGN before = read(design);
    std::vector<PLACE> hssi = sectors_of(design, "hssi");
    const std::vector<PLACE> cores = sectors_of(design, "core");
    // A sector off the diagonal first, so that a column taken for a row shows.
    std::stable_partition(hssi.begin(), hssi.end(), [](const PLACE& p) { return p.x != p.y; });
    ASSERT_GE(hssi.size(), 3u);
    ASSERT_GE(cores.size(), 4u);
    ASSERT_NE(hssi[0].x, hssi[0].y);

    // Name forms decide without a question: "_1" on a present sector changes nothing, "_1" before
    // "_0" on the same sector, "_t" always; with no_prompt the others stay.
    const std::string out = file("out.sof");
    {
        const ANSWERS answers("y y y");
        RUROZE_SOF_WRITER job(design, out, "",
                              std::vector<std::string>{"hssi", form(hssi[0], "_0"), form(hssi[1], "_1"),
                                                       form(hssi[1], "_0"), form(hssi[2], "_t"), "no_prompt"});
        std::string left;
        std::cin >> left;
        EXPECT_EQ(left, "y");
    }
    sof_jobs::DESIGN expected = before;
    expected.present[hssi[0].key] = false;
    expected.present[hssi[2].key] = false;
    EXPECT_EQ(read(out), expected);

    // Core sectors are asked about; only "y" and "Y" turn one over, and the end of the answers
    // changes nothing. The output may be the input.
    {
        const ANSWERS answers("y n Y");
        RUROZE_SOF_WRITER job(out, out, "", std::vector<std::string>{"core", "no_prompt"});
    }
    expected.present[cores[0].key] = false;
    expected.present[cores[2].key] = false;
    EXPECT_EQ(read(out), expected);
    {
        const ANSWERS answers("Y");
        RUROZE_SOF_WRITER job(out, out, "", std::vector<std::string>{"core"});
    }
    expected.present[cores[0].key] = true;
    EXPECT_EQ(read(out), expected);
}

TEST_F(SofSectorPresence, WritesNothingWithoutAChange) {
    const std::string design = make("d.sof");
    const std::string out = file("out.sof");
    const ANSWERS answers("n n");
    const std::vector<std::vector<std::string>> lists = {{}, {"core"}, {"all", "io"}, {"hssi", "no_prompt"}};
    for (const auto& names : lists) {
        RUROZE_SOF_WRITER job(design, out, "", names);
        EXPECT_FALSE(std::filesystem::exists(out)) << names.size();
    }
}

// In stand-alone mode every sector is listed by its label; considered ones are asked about.
TEST_F(SofSectorPresence, ListsEverySectorByItsLabel) {
    const std::string design = make("d.sof");
    const std::vector<PLACE> cores = sectors_of(design, "core"), hssi = sectors_of(design, "hssi");
    const ANSWERS answers("y");
    ruroze_test::MessageSink sink;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    { RUROZE_SOF_WRITER job(design, file("out.sof"), "", std::vector<std::string>{"core", "no_prompt"}); }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    const std::vector<std::string> texts = sink.texts();
    const auto has = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(has("Sector count: " + std::to_string(read(design).present.size())));
    const std::string first = cores[0].key + " [salto:" + cores[0].salto + "] exists";
    EXPECT_TRUE(has(first + ". Overwrite?"));
    EXPECT_TRUE(has("Mark as not-exist"));
    EXPECT_TRUE(has(cores[1].key + " [salto:" + cores[1].salto + "] exists. Overwrite?"));
    EXPECT_TRUE(has(hssi[0].key + " [salto:" + hssi[0].salto + "] exists"));
    EXPECT_FALSE(read(file("out.sof")).present.at(cores[0].key));
}

TEST_F(SofSectorPresence, RefusesASectorTypeWithoutACode) {
    const std::string design = make("d.sof", 1, false, "rq6");
    ASSERT_FALSE(sectors_of(design, "esram").empty());
    const std::vector<unsigned char> before = ruroze_test::read_file(design);
    const ANSWERS answers("y y y y y y y y");
    EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(design, design, "", std::vector<std::string>{"all"}); }),
              "type != POF_ITYPE_SECTOR_ID::SECTOR_TYPE::MAX_TYPE");
    EXPECT_EQ(ruroze_test::read_file(design), before);
    EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(file("none.sof"), design, "", std::vector<std::string>{}); }),
              "FIO_FILE_SYSTEM::exists(input.c_str())");
}

}  // namespace
