#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/firmware_fixture.h"
#include "host/security/pgm_common_security.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/ruroze.h"

using ruroze_test::error_of;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using FW = RUROZE_COMMON_FIRMWARE;

namespace {

std::string hex(uint32_t value) {
    char digits[11];
    snprintf(digits, sizeof digits, "0x%08X", value);
    return digits;
}

class FirmwareCompatibility : public FirmwareFolders {
protected:
    uint32_t newest(const std::string& key) const {
        return uint32_t(M_RUROZE_FIRMWARE_COMPATIBLE_CHECK_MAP.at(key).back().hashes[0]);
    }
    uint32_t oldest(const std::string& key) const {
        return uint32_t(M_RUROZE_FIRMWARE_COMPATIBLE_CHECK_MAP.at(key).front().hashes[0]);
    }
    std::string database() const { return unshipped() + "ruroze_db/datastructure_hashes.txt"; }
    void write_database(const std::string& text, const std::string& pass_phrase = "TRAVELHUSK") const {
        touch(database());
        ASSERT_TRUE(PGM_COMMON_SECURITY::encode_data_to_file(text, database(), pass_phrase));
    }
    // The messages of a check that passes, or the failure text as the one message.
    std::vector<std::string> check(uint32_t hash, bool bypass, const std::string& device,
                                   const std::string& family = "tolven") const {
        std::vector<RUROZE_MSG> messages;
        const std::string error =
            error_of([&] { FW::check_firmware_compatible(&messages, hash, bypass, device, family); });
        if (!error.empty()) return {"error: " + error};
        std::vector<std::string> texts;
        for (const auto& message : messages)
            texts.push_back((message.type == 1 ? "warning: " : "info: ") + message.text);
        return texts;
    }
};

TEST_F(FirmwareCompatibility, WritesHashTexts) {
    EXPECT_EQ(RUROZE_FIRMWARE_COMPATIBLE_CHECK({0x1A2B}, RUROZE_ALLOWS_FW, "r").hash_text, "{ 0x00001A2B }");
    EXPECT_EQ(RUROZE_FIRMWARE_COMPATIBLE_CHECK({0x1A2B, 0xFFFFFFFF}, RUROZE_ALLOWS_FW, "r").hash_text,
              "{ 0x00001A2B, 0xFFFFFFFF }");
    EXPECT_EQ(RUROZE_FIRMWARE_COMPATIBLE_CHECK({0x100000002ULL}, RUROZE_ALLOWS_FW, "r").hash_text,
              "{ 0x0000000100000002 }");
    EXPECT_EQ(RUROZE_FIRMWARE_COMPATIBLE_CHECK({0x100000000ULL}, RUROZE_ALLOWS_FW, "r").hash_text,
              "{ 0x0000000100000000 }");
    EXPECT_EQ(error_of([] { RUROZE_FIRMWARE_COMPATIBLE_CHECK({}, RUROZE_ALLOWS_FW, "r"); }),
              "hashes.size() >= 1 && hashes.size() <= 2");
    EXPECT_EQ(error_of([] {
                  RUROZE_FIRMWARE_COMPATIBLE_CHECK({1, 2, 3}, RUROZE_ALLOWS_FW, "r");
              }),
              "hashes.size() >= 1 && hashes.size() <= 2");
}

TEST_F(FirmwareCompatibility, TableHasNineDistinctReleases) {
    std::vector<uint64_t> hashes;
    for (const auto& [key, rows] : M_RUROZE_FIRMWARE_COMPATIBLE_CHECK_MAP)
        for (const auto& row : rows) {
            ASSERT_EQ(row.hashes.size(), 1U) << key;
            EXPECT_LE(row.hashes[0], 0xFFFFFFFFU) << key;
            hashes.push_back(row.hashes[0]);
        }
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(std::unique(hashes.begin(), hashes.end()) - hashes.begin(), 9);
    EXPECT_EQ(FW::get_firmware_compatible_check_list("KX5", "Tolven"),
              &M_RUROZE_FIRMWARE_COMPATIBLE_CHECK_MAP.at("kx5"));
    EXPECT_EQ(FW::get_firmware_compatible_check_list("kx7", "tolven"),
              &M_RUROZE_FIRMWARE_COMPATIBLE_CHECK_MAP.at("tolven"));
    EXPECT_EQ(FW::get_firmware_compatible_check_list("kx7", "Tolven"),
              &M_RUROZE_FIRMWARE_COMPATIBLE_CHECK_MAP.at("tolven"));
    EXPECT_EQ(FW::get_firmware_compatible_check_list("", "rq"), nullptr);
    EXPECT_EQ(error_of([] { FW::get_firmware_compatible_check_list("kx7", ""); }), "!family.empty()");
}

// The releases of the CMF firmware that each list names, oldest first: a release that moves is a
// firmware the assembler starts to refuse, or to take without a word.
TEST_F(FirmwareCompatibility, ServesTheReleasesOfEachList) {
    const std::vector<std::string> releases = {
        "kx5 { 0x4C0DE8A3 } allows [BELM 18.0 B101]",
        "riverstone { 0x5D2B9146 } expires [BELM 19.1 release]",
        "riverstone { 0x6E83A2D9 } expires [BELM 19.2 release]",
        "riverstone { 0x71F4C05B } expires [BELM 19.3eap release]",
        "riverstone { 0x8A6E3D18 } expires [BELM 19.3 B208]",
        "riverstone { 0x9C5B7E24 } allows [Add operation to send JTAG ID to LSM]",
        "tolven { 0x1B7C3A01 } expires [BELM 18.0 release]",
        "tolven { 0x2E94D512 } expires [BELM 19.1/19.2 release]",
        "tolven { 0x3A51F0C7 } allows [BELM 19.3 B208]",
    };
    std::vector<std::string> listed;
    for (const auto& [key, rows] : M_RUROZE_FIRMWARE_COMPATIBLE_CHECK_MAP)
        for (const auto& row : rows) {
            const char* allow = row.allow == RUROZE_FW_EXPIRES  ? "expires"
                                : row.allow == RUROZE_ALLOWS_FW ? "allows"
                                                                : "skips";
            listed.push_back(key + " " + row.hash_text + " " + allow + " [" + row.comment + "]");
        }
    EXPECT_EQ(listed, releases);
}

TEST_F(FirmwareCompatibility, AcceptsWarnsOrRefuses) {
    const std::string latest = "{ " + hex(newest("tolven")) + " } [BELM 19.3 B208]";
    const std::string old_hash = hex(oldest("tolven"));
    const struct {
        const char* what;
        uint32_t hash;
        bool bypass;
        const char* device;
        std::vector<std::string> result;
    } cases[] = {
        {"newest", newest("tolven"), false, "kx7", {}},
        {"a device list of its own", newest("kx5"), false, "KX5", {}},
        {"not on the device's own list",
         newest("tolven"),
         false,
         "kx5",
         {"error: Current CMF data structure hash (" + hex(newest("tolven")) +
          ") does not match with any database. Expect latest CMF data structure hash should be { " +
          hex(newest("kx5")) + " } [BELM 18.0 B101]"}},
        {"out of date, bypassed",
         oldest("tolven"),
         true,
         "kx7",
         {"warning: Bypass error. Current CMF data structure hash (" + old_hash +
          ") is out-dated and you should update your CMF to latest version with hash " + latest}},
        {"out of date",
         oldest("tolven"),
         false,
         "kx7",
         {"error: Current CMF data structure hash (" + old_hash +
          ") is out-dated and you should update your CMF to latest version with hash " + latest}},
        {"unknown, bypassed",
         0x12345678,
         true,
         "kx7",
         {"warning: Bypass error. Current CMF data structure hash (0x12345678) does not match with any database. "
          "Expect latest CMF data structure hash should be " +
          latest}},
        {"unknown",
         0x12345678,
         false,
         "kx7",
         {"error: Current CMF data structure hash (0x12345678) does not match with any database. Expect latest CMF "
          "data structure hash should be " +
          latest}},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.hash, c.bypass, c.device), c.result) << c.what;

    EXPECT_EQ(check(1, false, "KX9", "Rq"),
              std::vector<std::string>{"error: Could not find any valid firmware compatible check list for device "
                                       "\"KX9\" and family \"Rq\""});
    EXPECT_EQ(check(1, false, "kx7", ""), std::vector<std::string>{"error: !family.empty()"});
}

TEST_F(FirmwareCompatibility, ConsultsTheExternalDatabase) {
    // Later lines win; other families, upper-case families, short lines and bad numbers never match.
    write_database(
        "tolven;0x12345678;ann;first entry\n"
        "riverstone;0x0BADF00D;bob;other family\n"
        "TOLVEN;0x0BADF00D;cy;upper case\n"
        "tolven;0x0BADF00D;dee\n"
        "tolven;twelve;eve;not a number\n"
        "tolven;0x12345678;fay;last entry\n"
        "tolven; 0x0C0FFEE0 ;gil;blanks around the hash\n"
        "tolven;0x1B7C3A01;hal;an expired release kept\n");
    EXPECT_EQ(check(0x12345678, false, "kx7"),
              std::vector<std::string>{
                  "warning: Current CMF data structure hash (0x12345678) match with external database [last entry] "
                  "added by fay"});
    EXPECT_THAT(check(0x0BADF00D, false, "kx7")[0],
                HasSubstr("error: Current CMF data structure hash (0x0BADF00D) does not match"));
    std::vector<RUROZE_MSG> messages;
    EXPECT_FALSE(FW::check_external_datastructure_hash(&messages, 0x0BADF00D, "Tolven"));
    EXPECT_TRUE(FW::check_external_datastructure_hash(&messages, 0x0BADF00D, "RiverStone"));
    EXPECT_TRUE(FW::check_external_datastructure_hash(&messages, 0x0C0FFEE0, "tolven"));
    EXPECT_FALSE(FW::check_external_datastructure_hash(&messages, 0, "tolven")) << "a hash that is no number";
    EXPECT_EQ(error_of([&] { FW::check_external_datastructure_hash(&messages, 0x12345678, ""); }), "!family.empty()");
    // An out-of-date release passes when the database still lists it.
    EXPECT_EQ(check(oldest("tolven"), false, "kx7"),
              std::vector<std::string>{"warning: Current CMF data structure hash (" + hex(oldest("tolven")) +
                                       ") match with external database [an expired release kept] added by hal"});

    // The pass phrase is the library's setting.
    write_database("tolven;0x12345678;gus;moved\n", "OTHERWORDS");
    EXPECT_EQ(error_of([&] { FW::check_external_datastructure_hash(&messages, 0x12345678, "tolven"); }),
              "!filestring.empty() && fail_reason == 0");
    HOST_SETTINGS::set("config", "RUROZE_DATASTRUCTURE_HASH_PASS_PHRASE", "OTHERWORDS");
    EXPECT_TRUE(FW::check_external_datastructure_hash(&messages, 0x12345678, "tolven"));

    // The database lies in the unshipped folder itself, never in the one below the common folder.
    HOST_SETTINGS::erase(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::UNSHIPPED_PROGRAMMER);
    touch(common() + "unshipped/ruroze_db/datastructure_hashes.txt");
    ASSERT_TRUE(PGM_COMMON_SECURITY::encode_data_to_file(
        "tolven;0x12345678;ivy;fallback\n", common() + "unshipped/ruroze_db/datastructure_hashes.txt", "OTHERWORDS"));
    EXPECT_FALSE(FW::check_external_datastructure_hash(&messages, 0x12345678, "tolven"));
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::UNSHIPPED_PROGRAMMER, unshipped());

    touch(database(), {'p', 'l', 'a', 'i', 'n'});
    EXPECT_EQ(check(0x12345678, false, "kx7"),
              std::vector<std::string>{"error: !filestring.empty() && fail_reason == 0"});
}

}  // namespace
