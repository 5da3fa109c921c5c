#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "firmware/firmware_fixture.h"
#include "h/pgm_common_xml_enum.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using BYTES = std::vector<unsigned char>;
using FW = RUROZE_COMMON_FIRMWARE;

namespace {

// Writes an archive of the members with the host's archive service.
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<PGM_COMMON_ZIP_FILE*> files;
    for (const auto& [name, text] : members) {
        auto* file = new PGM_COMMON_ZIP_FILE{name, uint32_t(text.size()), new uint8_t[text.size()], 0};
        std::copy(text.begin(), text.end(), file->data);
        files.push_back(file);
    }
    ASSERT_EQ(PGM_COMMON_ZIP::add_files(files, path), "");
}

// Takes a member handed out by the firmware service: its bytes, the terminating zero included.
BYTES take(unsigned char* data, const uint32_t& size) {
    if (data == nullptr) return {};
    BYTES bytes(data, data + size + 1);
    ruroze_untrack_block(data, true, RUROZE_WHERE::current());
    delete[] data;
    return bytes;
}

std::string printed_source(const std::string& source, const std::string& device, const std::string& family,
                           std::string* result) {
    ::testing::internal::CaptureStdout();
    *result = FW::get_cmf_firmware_source(source, device, family, true);
    return ::testing::internal::GetCapturedStdout();
}

class FirmwareSources : public FirmwareFolders {};

TEST_F(FirmwareSources, ResolvesArchivePathsAndOfficialTypes) {
    std::string result;
    EXPECT_EQ(printed_source("", "kx5", "tolven", &result), "");
    EXPECT_EQ(result, "");
    EXPECT_EQ(printed_source("/no/such/user.zip", "kx5", "tolven", &result),
              "CMF Firmware source: /no/such/user.zip\n");
    EXPECT_EQ(result, "/no/such/user.zip");

    const std::string family_zip = touch(common() + "firmware/tolven.zip");
    EXPECT_EQ(FW::get_cmf_firmware_source("PROD", "KX5", "Tolven", false), family_zip);
    const std::string device_zip = touch(common() + "firmware/tolven_kx5.zip");
    EXPECT_EQ(FW::get_official_firmware_zip_path("prod", "KX5", "Tolven"), device_zip);
    const std::string debug_zip = touch(unshipped() + "firmware/tolven_production_debug.zip");
    EXPECT_EQ(FW::get_official_firmware_zip_path("Debug", "kx7", "tolven"), debug_zip);

    EXPECT_EQ(error_of([] { FW::get_official_firmware_zip_path("SECURE", "kx7", "tolven"); }),
              "Firmware zip " + unshipped() + "firmware/tolven_secure_test.zip does not exist");
    EXPECT_EQ(error_of([] { FW::get_official_firmware_zip_path("RELEASE", "kx7", "tolven"); }),
              "Unsupported official firware zip type");

    // Without an unshipped folder of its own, the unshipped archives lie below the common folder.
    HOST_SETTINGS::erase(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::UNSHIPPED_PROGRAMMER);
    const std::string fallback = touch(common() + "unshipped/firmware/tolven_test.zip");
    EXPECT_EQ(FW::get_official_firmware_zip_path("TEST", "kx7", "tolven"), fallback);
}

TEST_F(FirmwareSources, ResolvesReleaseTreeKeyLists) {
    const std::string tail = "/linux64/zorvane/common/devinfo/programmer/firmware/";
    const struct {
        const char* source;
        std::string result;
    } cases[] = {
        {"site=ams,type=belm,version=19.3,build=208", release() + "/ams/builds/belm/19.3/208" + tail + "tolven.zip"},
        {"site=osl,type=belm,version=19.3,build=current",
         release() + "/shared/builds/belm/19.3/current.linux" + tail + "tolven.zip"},
        {"site=lis,type=zorvanekit,version=19.3,build=current",
         release() + "/shared/builds/zorvanekit/19.3/current.linux64" + tail + "tolven.zip"},
        // Accepted in any case, but no group's root: the folder starts at the kit.
        {"site=AMS,type=belmkit,version=2,build=7", "/belmkit/2/7" + tail + "tolven.zip"},
        {"site=OSL,type=belm,version=2,build=7", "/belm/2/7" + tail + "tolven.zip"},
        // Only the kit written as "belm" takes the 32-bit named folder of current builds.
        {"site=tll,type=BELM,version=2,build=current",
         release() + "/shared/builds/BELM/2/current.linux64" + tail + "tolven.zip"},
        {"site=ams,type=belm,version=19.3", ""},
        {"type=belm,site=ams,version=19.3,build=1", ""},
        {"Site=ams,type=belm,version=19.3,build=1", ""},
        {"site=ams,type=belm,version=19.3,build=", ""},
    };
    for (const auto& c : cases) {
        std::string result;
        EXPECT_EQ(printed_source(c.source, "", "tolven", &result),
                  c.result.empty() ? "" : "CMF Firmware source: " + c.result + "\n")
            << c.source;
        EXPECT_EQ(result, c.result) << c.source;
    }

    // Without a base of its own the release tree lies in the installation's default place.
    HOST_SETTINGS::erase("config", "RUROZE_RELEASE_TREE_BASE");
    EXPECT_EQ(FW::get_cmf_firmware_source("site=ams,type=belm,version=1,build=2", "", "tolven", false),
              "/release/ams/builds/belm/1/2" + tail + "tolven.zip");
    HOST_SETTINGS::set("config", "RUROZE_RELEASE_TREE_BASE", release());

    // A device archive is taken only when it exists.
    const std::string folder = release() + "/bcn/builds/belm/19.3/208" + tail;
    const std::string source = "site=bcn,type=belm,version=19.3,build=208";
    EXPECT_EQ(FW::get_cmf_firmware_source(source, "KX5", "Tolven", false), folder + "Tolven.zip");
    touch(folder + "Tolven_KX5.zip");
    EXPECT_EQ(FW::get_cmf_firmware_source(source, "KX5", "Tolven", false), folder + "Tolven_KX5.zip");

    EXPECT_EQ(
        error_of([] { FW::get_cmf_firmware_source("site=xyz,type=belm,version=1,build=1", "", "tolven", false); }),
        "PGM_COMMON::compare_strings(xyz, {\"ams\", \"bcn\", \"osl\", \"lis\", \"tll\"}, true)");
    EXPECT_EQ(error_of([] { FW::get_cmf_firmware_source("site=ams,type=kit,version=1,build=1", "", "tolven", false); }),
              "PGM_COMMON::compare_strings(kit, {\"zorvanekit\", \"belmkit\", \"belm\"}, true)");
}

struct LOADER_CALL {
    std::string zip, name, extension;
    int calls = 0;
};

unsigned char* recording_loader(std::string zip, std::string name, std::string extension, uint32_t& size,
                                void* context) {
    auto* call = static_cast<LOADER_CALL*>(context);
    *call = {zip, name, extension, call->calls + 1};
    size = 3;
    return nullptr;
}

TEST_F(FirmwareSources, FetchesThroughTheCallersLoader) {
    std::vector<PGM_COMMON_ZIP_FILE*> prod_files;
    RUROZE_FW_FILES files;
    files.emplace("PROD", RUROZE_FW_FILES_MAP("Production", &prod_files));
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_test_assertion(true);
    RUROZE_SETTING_MGR::set_info_offset(4);
    ruroze_test::MessageSink sink;
    LOADER_CALL call;
    uint32_t size = 0;

    FW::get_firmware(files, "CMF", "PROD", "main", recording_loader, size, RUROZE_UNINDENTED, &call);
    EXPECT_EQ(call.extension, ".cmf");
    EXPECT_EQ(size, 3U);
    FW::get_firmware(files, "Firmware", "/tmp/user.zip", "lsm_pr", recording_loader, size, 2, &call);
    EXPECT_EQ(call.zip, "/tmp/user.zip");
    EXPECT_EQ(call.name, "lsm_pr");
    EXPECT_EQ(call.extension, ".fw");
    ASSERT_EQ(sink.lines().size(), 2U);
    EXPECT_EQ(sink.lines()[0].text, "Production CMF ZIP: main");
    EXPECT_EQ(sink.lines()[0].level, 0U);
    EXPECT_EQ(sink.lines()[1].text, "Customized Firmware ZIP (/tmp/user.zip): lsm_pr");
    EXPECT_EQ(sink.lines()[1].level, 6U);

    EXPECT_EQ(FW::get_firmware(files, "CMF", "TEST", "main", recording_loader, size, 0, &call), nullptr);
    EXPECT_EQ(size, 0U);
    EXPECT_EQ(call.calls, 2) << "no loader call for a text that names no archive";

    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_EQ(error_of([&] { FW::get_firmware(files, "cmf", "PROD", "main", recording_loader, size, 0, &call); }),
              "PGM_COMMON::compare_strings(keyword, {\"CMF\", \"Firmware\"}, false)");
    EXPECT_EQ(error_of([&] { FW::get_firmware(files, "CMF", "PROD", "main", nullptr, size, 0, &call); }),
              "caller_get_firmware != NULL");
    EXPECT_EQ(error_of([&] { RUROZE_FW_FILES_MAP("", &prod_files); }), "debug_name.size() > 0 && files != NULL");
    EXPECT_EQ(error_of([&] { RUROZE_FW_FILES_MAP("Production", nullptr); }), "debug_name.size() > 0 && files != NULL");
}

TEST_F(FirmwareSources, LoadsArchiveMembers) {
    const std::string main_path = FW::get_firmware_member_path("kx5", PGM_COMMON_XML_ENUM_SHA_384, "main", ".cmf");
    EXPECT_EQ(main_path, "kx5/SHA_384/main.cmf");
    const std::string lsm_path = FW::get_firmware_member_path("kx5", PGM_COMMON_XML_ENUM_SHA_256, "lsm_pr", ".fw");
    EXPECT_EQ(lsm_path, "kx5/SHA_256/lsm_pr.fw");
    EXPECT_EQ(FW::get_firmware_member_path("kx5", PGM_COMMON_XML_ENUM_SHA_NONE, "main", ".cmf"),
              "kx5/SHA_NONE/main.cmf");
    EXPECT_EQ(FW::get_firmware_member_path("kx5", PGM_COMMON_XML_ENUM_OFF, "io", ".fw"), "kx5/OFF/io.fw");
    EXPECT_THAT(error_of([] { FW::get_firmware_member_path("kx5", PGM_COMMON_XML_ENUM_NONE, "main", ".cmf"); }),
                HasSubstr("hash == PGM_COMMON_XML_ENUM_SHA_NONE"));
    const std::string official = common() + "firmware/tolven_kx5.zip";
    write_zip(official, {{main_path, "CMF image"}, {lsm_path, "LSM"}, {"kx5/SHA_384/dib.fw", ""}});

    std::vector<PGM_COMMON_ZIP_FILE*> prod_files;
    RUROZE_FW_FILES files;
    files.emplace("PROD", RUROZE_FW_FILES_MAP("Production", &prod_files));
    uint32_t size = 0;
    EXPECT_EQ(take(FW::get_zip_firmware(files, "kx5", "tolven", "PROD", main_path, size), size),
              BYTES({'C', 'M', 'F', ' ', 'i', 'm', 'a', 'g', 'e', 0}));
    EXPECT_EQ(size, 9U);
    EXPECT_EQ(prod_files.size(), 3U);
    // The archive was read once: the second member comes from the map.
    std::filesystem::remove(official);
    EXPECT_EQ(take(FW::get_zip_firmware(files, "kx5", "tolven", "PROD", lsm_path, size), size),
              BYTES({'L', 'S', 'M', 0}));
    EXPECT_EQ(FW::get_zip_firmware(files, "kx5", "tolven", "PROD", "kx5/SHA_384/io.fw", size), nullptr);
    EXPECT_EQ(size, 0U);
    EXPECT_EQ(error_of([&] { FW::get_zip_firmware(files, "kx5", "tolven", "PROD", "kx5/SHA_384/dib.fw", size); }),
              "file->size != 0 && file->data != NULL");

    const std::string user = m_root.file("user.zip");
    write_zip(user, {{"io.fw", "IO firmware"}});
    EXPECT_EQ(take(FW::get_zip_firmware(files, "", "tolven", user, "io.fw", size), size).size(), 12U);
    EXPECT_EQ(size, 11U);
    // The archive service's own text, as it stands.
    PGM_COMMON_ZIP_FILE missing{"aib.fw", 0, nullptr, 0};
    const std::string not_found = PGM_COMMON_ZIP::get_file(user, missing);
    ASSERT_NE(not_found, "");
    EXPECT_EQ(error_of([&] { FW::get_zip_firmware(files, "", "tolven", user, "aib.fw", size); }), not_found);
    EXPECT_EQ(error_of([&] { FW::get_zip_firmware(files, "", "tolven", ".zip", "io.fw", size); }),
              "fw_files != NULL && fw_files->files->size() > 0");
    EXPECT_EQ(error_of([&] { FW::get_zip_firmware(files, "", "tolven", user, "", size); }), "name.size() > 0");

    const std::string empty_member = m_root.file("empty_member.zip");
    write_zip(empty_member, {{"io.fw", ""}});
    EXPECT_EQ(error_of([&] { FW::get_zip_firmware(files, "", "tolven", empty_member, "io.fw", size); }),
              "Firmware io.fw in zip " + empty_member + " is empty");

    std::vector<PGM_COMMON_ZIP_FILE*> test_files;
    files.emplace("TEST", RUROZE_FW_FILES_MAP("Test", &test_files));
    EXPECT_EQ(error_of([&] { FW::get_zip_firmware(files, "kx5", "tolven", "TEST", main_path, size); }),
              "Firmware zip " + unshipped() + "firmware/tolven_test.zip does not exist");
    // An archive of its end record alone opens and holds nothing.
    BYTES end_record = {'P', 'K', 5, 6};
    end_record.resize(22);
    const std::string empty = touch(unshipped() + "firmware/tolven_kx5_test.zip", end_record);
    EXPECT_EQ(error_of([&] { FW::get_zip_firmware(files, "kx5", "tolven", "TEST", main_path, size); }),
              "Firmware zip " + empty + " holds no file");
    std::vector<PGM_COMMON_ZIP_FILE*> secure_files;
    files.emplace("SECURE", RUROZE_FW_FILES_MAP("Secure Test", &secure_files));
    const std::string damaged = touch(unshipped() + "firmware/tolven_secure_test.zip", {'n', 'o', ' ', 'z', 'i', 'p'});
    std::vector<PGM_COMMON_ZIP_FILE*> unread;
    const std::string unreadable = PGM_COMMON_ZIP::get_files(damaged, unread);
    ASSERT_NE(unreadable, "");
    EXPECT_EQ(error_of([&] { FW::get_zip_firmware(files, "kx5", "tolven", "SECURE", main_path, size); }), unreadable);
    PGM_COMMON_ZIP::delete_files(prod_files);
}

}  // namespace
