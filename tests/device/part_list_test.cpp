#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "frame/settings_fixture.h"
#include "host/common/pgm_common.h"
#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/dev_tables.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::TempDir;
using testing::HasSubstr;

namespace {

// Devices whose base devices make the passes of the search by PCF pick different lines.
constexpr const char* DATABASE = R"(
device { name: "kx5" number: 305 device_pcf: "kx5" family_pcf: "tolven_family" }
device { name: "kx5revb" number: 309 device_pcf: "kx5" family_pcf: "tolven_family" base_device: "kx5" }
device { name: "kx9b" number: 320 device_pcf: "kx9" family_pcf: "tolven_family" base_device: "kx9c" }
device { name: "kx9c" number: 321 device_pcf: "kx9" family_pcf: "tolven_family" }
device { name: "kx9d" number: 322 device_pcf: "kx9" family_pcf: "tolven_family" base_device: "kx9" }
device { name: "kx9" number: 323 device_pcf: "kx9" family_pcf: "tolven_family" }
device { name: "kx8e" number: 330 device_pcf: "kx8" family_pcf: "tolven_family" base_device: "kx5" }
device { name: "kx6self" number: 340 device_pcf: "kx6" family_pcf: "tolven_family" base_device: "kx6self" }
device { name: "kxq" number: 350 device_pcf: "KXQ" family_pcf: "tolven" }
device { name: "kxn" number: 351 device_pcf: "kxn" }
part { name: "PKG9A" device: "kx5" package: "PKG9" pgm_name: "PKG9" }
part { name: "PKG8A" device: "kx5" package: "PKG8" pgm_name: "PGM8" }
part { name: "DB305" device: "kx5" pgm_name: "DB305" }
part { name: "DB322" device: "kx9d" pgm_name: "DB322" }
)";

std::string part_line(const std::string& name, const std::string& device, const std::string& pair,
                      const std::string& jtag) {
    return name + " " + device + " 0 0 0 0 " + pair + " 0 0 0 0 " + jtag + "\n";
}

std::string part_list() {
    const std::string long_tail(3000, 'x');
    return "#" + long_tail + "\n" +                                            // a long comment
           part_line("PLONG", "301", "kx0:tolven_family", "0 " + long_tail) +  // a long skipped line
           part_line("PNOTE", "3O5", "kx5:tolven_family", "1 0x01 0x01") +     // no number: passed over
           part_line("P350", "350", "KXQ", "1 0x35") +                         // no mask: passed over
           "#P305 305 0 0 0 0 kx5:tolven_family 0 0 0 0 1 0x77 0x77\n" +       // reads like a part
           part_line("P309", "309", "kx5:tolven_family", "1 0x11 0xF1") +      // base kx5 is named kx5
           part_line("P305", "305", "kx5:tolven_family", "1 0x12 0xF2") +      // its name is the PCF
           part_line("P320", "320", "kx9:tolven_family", "1 0x21 0xF1") +      // base kx9c has the PCF
           part_line("P322", "322", "KX9", "1 0x22 0xF2") +                    // base kx9 is named kx9
           part_line("P330", "330", "kx8:tolven_family", "0") +                // no identity
           part_line("P331", "330", "kx8:tolven_family", "1 0x31 0xF1") +      // only the PCF matches
           part_line("P330", "330", "kx8:tolven_family", "1 0x99 0x99") +      // second of a name
           part_line("P340", "340", "kx6", "1 0x41 0xF1") +                    // its own base device
           part_line("P#1", "305", "kx5:tolven_family", "1 0x51 0xF1") +       // "#" inside a field
           part_line("PKG9", "305", "kx5:tolven_family", "1 0x61 0xF1") +      // a package
           part_line("PGM8", "305", "kx5:tolven_family", "1 0x62 0xF1") +      // a programmer name
           part_line("PBAD", "305", "kx5:tolven_family", "1 0xZZ 0xF1") +      // no number
           part_line("PSHORT", "305", "kx5:tolven_family", "") +               // cut short
           part_line("P350", "350", "KXQ", "1 0x35 0xF5") +
           "Q7 1 0 x 0 0 kx3:tolven_family\n" +  // no number in a field the PCF search reads
           part_line("Q1", "1", "kx4:tolven_family", "0") + part_line("Q2", "1", "NONE:tolven_family", "0") +
           part_line("Q3", "1", "kx4", "0") + part_line("Q4", "1", "kx4:NONE", "0") +
           part_line("Q5", "1", "kx4:tolven", "0") + part_line("Q6", "1", "NONE", "0") +
           part_line("kxn", "351", "kx4:tolven_family", "0") +  // the device grammar answers first
           part_line("Q7", "1", "kx4:tolven_family", "0");
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void clear_jtag_caches() {
    M_DEVICE_PCF_JTAG_INFO_MAP.clear();
    M_DEVICE_ENUM_JTAG_INFO_MAP.clear();
    M_DEVICE_PART_JTAG_INFO_MAP.clear();
}

// Points the device services at a programmer folder; the process-wide JTAG caches start and end empty.
class JtagCaches : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        clear_jtag_caches();
    }
    void TearDown() override {
        clear_jtag_caches();
        use("");
        FreshSettings::TearDown();
    }
    static void use(const std::string& folder) { NPCF_DATA_SERVER::set_programmer_folder(folder); }
};

// A programmer folder of its own.
class PartList : public JtagCaches {
protected:
    void SetUp() override {
        JtagCaches::SetUp();
        write_text(m_folder.file(npcf_file::PART_DATABASE), DATABASE);
        write_text(m_folder.file(npcf_file::PART_LIST), part_list());
        use(m_folder.path().string());
    }
    void rewrite_part_list(const std::string& text) const { write_text(m_folder.file(npcf_file::PART_LIST), text); }

    TempDir m_folder;
};

// The part list that the build makes from the sample devices.
class SamplePartList : public JtagCaches {
protected:
    void SetUp() override {
        JtagCaches::SetUp();
        use(RUROZE_PROGRAMMER_DIR);
    }
};

struct JTAG {
    uint32_t id = 0;
    uint32_t mask = 0;
    bool operator==(const JTAG&) const = default;
};

std::ostream& operator<<(std::ostream& out, const JTAG& jtag) {
    return out << std::hex << "0x" << jtag.id << "/0x" << jtag.mask;
}

JTAG part_jtag(const std::string& part, const std::string& pcf) {
    JTAG jtag;
    RUROZE_COMMON_DEV::get_part_jtag_info(part, pcf, jtag.id, jtag.mask);
    return jtag;
}

}  // namespace

TEST_F(PartList, SearchByPartNameTakesTheFirstLineOfThatName) {
    const struct {
        const char* part;
        bool found;
        JTAG jtag;
    } cases[] = {
        {"P305", true, {0x12, 0xF2}},  // after a long comment, a long skipped line and a commented-out entry
        {"P#1", true, {0x51, 0xF1}},  {"#P305", false, {}},
        {"p305", false, {}},          {"P330", false, {}},  // its first line has no identity; the second is never read
        {"NOSUCH", false, {}},        {"PNOTE", false, {}},
        {"PSHORT", false, {}},         // lines that do not read are passed over
        {"P350", true, {0x35, 0xF5}},  // the first line of that name lacks its mask
    };
    for (const auto& c : cases) {
        JTAG jtag;
        EXPECT_EQ(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(c.part, jtag.id, jtag.mask), c.found) << c.part;
        EXPECT_EQ(jtag, c.jtag) << c.part;
    }
}

TEST_F(PartList, SearchByPcfWidensPassByPass) {
    const struct {
        const char* pcf;
        DEV_DEVICE_ENUM device;
        JTAG jtag;
    } cases[] = {
        {"kx5", 305, {0x12, 0xF2}},  // the device named kx5, not the earlier kx5revb whose base is kx5
        {"kx9", 322, {0x22, 0xF2}},  // the base device named kx9, not the earlier one with the PCF only
        {"kx8", 330, {0x31, 0xF1}},  // any line of the PCF, past one without an identity
    };
    for (const auto& c : cases) {
        DEV_DEVICE_ENUM device = DEV_DEVICE_INVALID;
        JTAG jtag;
        EXPECT_TRUE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, c.pcf, jtag.id, jtag.mask)) << c.pcf;
        EXPECT_EQ(device, c.device) << c.pcf;
        EXPECT_EQ(jtag, c.jtag) << c.pcf;
    }
    DEV_DEVICE_ENUM device = 330;
    JTAG jtag;
    EXPECT_TRUE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, "", jtag.id, jtag.mask));
    EXPECT_EQ(jtag, (JTAG{0x31, 0xF1}));
    device = 777;
    EXPECT_FALSE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, "", jtag.id, jtag.mask));
    EXPECT_FALSE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, "kx3", jtag.id, jtag.mask));
}

TEST_F(PartList, DeviceAnswersAreRemembered) {
    DEV_DEVICE_ENUM device = DEV_DEVICE_INVALID;
    JTAG jtag;
    ASSERT_TRUE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, "kx9", jtag.id, jtag.mask));
    device = 305;
    ASSERT_TRUE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, "", jtag.id, jtag.mask));
    rewrite_part_list("");
    device = DEV_DEVICE_INVALID;
    EXPECT_TRUE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, "kx9", jtag.id, jtag.mask));
    EXPECT_EQ(device, 322u);
    EXPECT_EQ(jtag, (JTAG{0x22, 0xF2}));
    device = 305;
    EXPECT_TRUE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, "", jtag.id, jtag.mask));
    EXPECT_EQ(jtag, (JTAG{0x12, 0xF2}));
    // An answer not found is not remembered: the next request reads the list again.
    device = 777;
    EXPECT_FALSE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, "", jtag.id, jtag.mask));
    rewrite_part_list(part_line("P888", "777", "kx77", "1 0x88 0xF8"));
    EXPECT_TRUE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, "", jtag.id, jtag.mask));
    EXPECT_EQ(jtag, (JTAG{0x88, 0xF8}));
}

TEST_F(PartList, JtagInfoAddsTheBaseDevice) {
    const struct {
        const char* device;
        const char* pcf;
        JTAG jtag;
        JTAG base;
    } cases[] = {
        {"kx5revb", "kx5", {0x11, 0xF1}, {0x12, 0xF2}},  // the device's own line and its base device's
        {"DB305", "kx5", {0x12, 0xF2}, {0x12, 0xF2}},    // a part stands for its device
        {"", "kx8", {0x12, 0xF2}, {0x12, 0xF2}},         // found by PCF, replaced by its base device kx5
        {"NOSUCH", "kx5", {0x12, 0xF2}, {0x12, 0xF2}},   // neither device nor part: by PCF
    };
    for (const auto& c : cases) {
        clear_jtag_caches();
        JTAG jtag, base;
        RUROZE_COMMON_DEV::get_jtag_info(c.device, c.pcf, jtag.id, jtag.mask, base.id, base.mask);
        EXPECT_EQ(jtag, c.jtag) << c.device;
        EXPECT_EQ(base, c.base) << c.device;
    }
}

TEST_F(PartList, JtagInfoClearsItsResultsBeforeTheSearch) {
    const struct {
        const char* device;
        const char* pcf;
        JTAG jtag;  // what is left when the search fails
    } cases[] = {
        {"", "kx3", {0, 0}},             // no line of that PCF
        {"DB322", "kx9", {0x22, 0xF2}},  // the device is listed, its base device kx9 is not
    };
    for (const auto& c : cases) {
        JTAG jtag{7, 7}, base{7, 7};
        EXPECT_NE(error_of([&] {
                      RUROZE_COMMON_DEV::get_jtag_info(c.device, c.pcf, jtag.id, jtag.mask, base.id, base.mask);
                  }),
                  "")
            << c.device;
        EXPECT_EQ(jtag, c.jtag) << c.device;
        EXPECT_EQ(base, (JTAG{0, 0})) << c.device;
    }
}

TEST_F(PartList, PartJtagFallsBackToPackageProgrammerNameDeviceAndPcf) {
    const struct {
        const char* part;
        const char* pcf;
        JTAG jtag;
    } cases[] = {
        {"p305", "kx5", {0x12, 0xF2}},    // upper-cased for the search
        {"pkg9a", "kx5", {0x61, 0xF1}},   // through its package
        {"PKG8A", "kx5", {0x62, 0xF1}},   // through its package's programmer name
        {"DB305", "kx5", {0x12, 0xF2}},   // unlisted, through its device
        {"NOSUCH", "kx5", {0x12, 0xF2}},  // unknown, through its PCF
        {"", "kx8", {0x12, 0xF2}},        // no part at all
    };
    for (const auto& c : cases) EXPECT_EQ(part_jtag(c.part, c.pcf), c.jtag) << c.part;
}

TEST_F(PartList, PartAnswersAreRememberedUnderTheirKey) {
    EXPECT_EQ(part_jtag("P305", "kx5"), (JTAG{0x12, 0xF2}));
    EXPECT_EQ(part_jtag("", "kx8"), (JTAG{0x12, 0xF2}));
    rewrite_part_list(part_line("P305", "305", "kx5", "1 0x1 0x1") + part_line("P320", "320", "kx9", "1 0x2 0x2"));
    EXPECT_EQ(part_jtag("P305", "kx5"), (JTAG{0x12, 0xF2}));
    EXPECT_EQ(part_jtag("", "kx8"), (JTAG{0x12, 0xF2}));
    EXPECT_EQ(part_jtag("P320", "kx9"), (JTAG{0x2, 0x2}));
}

TEST_F(PartList, MissingIdentitiesAndDamagedLinesAreInternalErrors) {
    JTAG jtag, base;
    DEV_DEVICE_ENUM device = DEV_DEVICE_INVALID;
    const struct {
        const char* what;
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {"no PCF", [&] { part_jtag("NOSUCH", ""); }, "Missing PCF to get_part_jtag_info() for device \"NOSUCH\""},
        {"unknown part and PCF", [&] { part_jtag("NOSUCH", "kx3"); },
         "read_jtag_from_pgm_parts(device_enum, device_pcf, id, mask)"},
        {"unlisted base device", [&] { part_jtag("DB322", "kx9"); },
         "read_jtag_from_pgm_parts(base_device_enum, \"\", base_id, base_mask)"},
        {"unlisted base device of the PCF", [&] { part_jtag("NOSUCH", "kx9"); },
         "read_jtag_from_pgm_parts(base_device_enum, \"\", id, mask)"},
        {"device PCF", [&] { RUROZE_COMMON_DEV::get_jtag_info("kx5", "", jtag.id, jtag.mask, base.id, base.mask); },
         "!device_pcf.empty()"},
        {"own base device", [&] { RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, "kx6", jtag.id, jtag.mask); },
         "DEV_DEVICE_ENUM(die_type) != base_device_enum"},
        {"own base device by name",
         [&] { RUROZE_COMMON_DEV::get_jtag_info("kx6self", "kx6", jtag.id, jtag.mask, base.id, base.mask); },
         "device_enum != base_device_enum"},
        {"identity text", [&] { RUROZE_COMMON_DEV::read_jtag_from_pgm_parts("PBAD", jtag.id, jtag.mask); }, "valid"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.text) << c.what;
    // The caught failures left nothing behind.
    EXPECT_TRUE(M_DEVICE_PART_JTAG_INFO_MAP.empty());
    EXPECT_EQ(part_jtag("P305", "kx5"), (JTAG{0x12, 0xF2}));
}

TEST_F(PartList, WithoutAPartListNothingIsFound) {
    TempDir empty;
    use(empty.path().string());
    const std::string path = empty.file(npcf_file::PART_LIST);
    JTAG jtag;
    DEV_DEVICE_ENUM device = 305;
    EXPECT_FALSE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, "", jtag.id, jtag.mask));
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::read_jtag_from_pgm_parts("P305", jtag.id, jtag.mask); }),
              "Bad " + path);
    EXPECT_THAT(error_of([] { PGM_COMMON::pgm_try_get_pgm_parts(true); }), HasSubstr(path));
    std::string device_pcf = "kept", family_pcf = "kept";
    RUROZE_COMMON_DEV::read_pcf_from_pgm_parts("Q1", device_pcf, family_pcf);
    EXPECT_EQ(device_pcf + "/" + family_pcf, "kept/kept");
}

TEST_F(PartList, PcfPairsOfTheList) {
    const struct {
        const char* part;
        const char* pcfs;  // device/family, "kept" where the part list leaves a PCF alone
    } cases[] = {
        {"Q1", "kx4/tolven"}, {"Q2", "/tolven"},       {"Q3", "kx4/kept"},   {"Q4", "kx4/kept"},
        {"Q6", "kept/kept"},  {"NOSUCH", "kept/kept"}, {"Q7", "kx4/tolven"},  // its first line does not read
    };
    for (const auto& c : cases) {
        std::string device_pcf = "kept", family_pcf = "kept";
        RUROZE_COMMON_DEV::read_pcf_from_pgm_parts(c.part, device_pcf, family_pcf);
        EXPECT_EQ(device_pcf + "/" + family_pcf, c.pcfs) << c.part;
    }
    std::string device_pcf, family_pcf;
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::read_pcf_from_pgm_parts("Q5", device_pcf, family_pcf); }),
              "Family PCF \"tolven\" missing keyword \"_family\"");
    // The host's device grammar is held to the same form.
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::get_pcf_family_pcf("kxq", false); }),
              "Family PCF \"tolven\" missing keyword \"_family\"");
    // The grammar's answers come back in the simple form; a device PCF alone is an answer.
    const std::pair<const char*, const char*> answers[] = {{"kxq", "kxq/tolven"}, {"kxn", "kxn/"}};
    for (const auto& [part, pcfs] : answers) {
        device_pcf = "";
        family_pcf = "";
        RUROZE_COMMON_DEV::get_device_pcfs(part, device_pcf, family_pcf);
        EXPECT_EQ(device_pcf + "/" + family_pcf, pcfs) << part;
    }
}

TEST_F(SamplePartList, PartsAndDevicesAnswerTheirPcfsAndIdentities) {
    const struct {
        const char* part;
        const char* pcfs;
        DEV_DEVICE_ENUM device;
        JTAG jtag;
    } cases[] = {
        {"TV5X040A", "kx5/tolven", 305, {0x034510DD, 0x1FFFFFFF}},
        {"TV5X040P", "kx5/tolven", 305, {0x034510DD, 0x1FFFFFFF}},  // known to the part list only
        {"TV1X020A", "kx1/tolven", 301, {0x034110DD, 0x1FFFFFFF}},
        {"TV7X200A", "kx7/tolven", 307, {0x034710DD, 0x0FFFFFFF}},
        {"rs6q080a", "rq6/riverstone", 406, {0x039610DD, 0x3FFFFFFF}},
        {"RS6Q080P", "rq6/riverstone", 406, {0x039610DD, 0x3FFFFFFF}},
    };
    for (const auto& c : cases) {
        std::string device_pcf, family_pcf;
        RUROZE_COMMON_DEV::get_device_pcfs(c.part, device_pcf, family_pcf);
        EXPECT_EQ(device_pcf + "/" + family_pcf, c.pcfs) << c.part;
        EXPECT_EQ(part_jtag(c.part, device_pcf), c.jtag) << c.part;
        DEV_DEVICE_ENUM device = DEV_DEVICE_INVALID;
        JTAG jtag;
        EXPECT_TRUE(RUROZE_COMMON_DEV::read_jtag_from_pgm_parts(device, device_pcf, jtag.id, jtag.mask)) << c.part;
        EXPECT_EQ(device, c.device) << c.part;
        EXPECT_EQ(jtag, c.jtag) << c.part;
    }
    std::string device_pcf, family_pcf;
    RUROZE_COMMON_DEV::get_device_pcfs("kx7", device_pcf, family_pcf);
    EXPECT_EQ(device_pcf + "/" + family_pcf, "kx7/tolven");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::get_device_pcfs("", device_pcf, family_pcf); }),
              "part_name.size() > 0");
}
