#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "frame/settings_fixture.h"
#include "host/device/npcf.h"
#include "host/pof/prsec.h"
#include "host/security/pgm_common_security.h"
#include "host/settings/host_settings.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/ruroze.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/allocations.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class SofReader : public SampleProgrammer {
protected:
    std::string design(const ruroze_samples::DESIGN_REQUEST& request, const std::string& name = "design.sof") {
        const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        const std::string path = m_dir.file(name);
        EXPECT_EQ(ruroze_samples::write_sample_design(*sectors, path), "");
        return path;
    }
    static std::unique_ptr<RUROZE_SOF_READER> open(const std::string& path, RUROZE_SOF_ERROR_HANDLE handle,
                                                   void* messages = nullptr) {
        return std::make_unique<RUROZE_SOF_READER>(path, "", "", false, false, 3, false, handle, messages);
    }
    TempDir m_dir;
};

ruroze_samples::DESIGN_REQUEST request(const std::string& device, const std::string& part = "", uint32_t seed = 1,
                                       uint32_t sparsity = 64, bool hps = false) {
    ruroze_samples::DESIGN_REQUEST r;
    r.device = device;
    r.part = part;
    r.seed = seed;
    r.sparsity = sparsity;
    r.hps = hps;
    return r;
}

std::vector<unsigned char> bytes_of(const RUROZE_SOF_DATA& data) {
    return {data.data.begin(), data.data.end()};
}

// Sector records and the device of two readers agree.
void expect_same_records(RUROZE_SOF_READER& a, RUROZE_SOF_READER& b) {
    ASSERT_EQ(a.get_datas()->size(), b.get_datas()->size());
    for (const RUROZE_SOF_DATA* record : *a.get_datas()) {
        const RUROZE_SOF_DATA* other = b.get_data(record->full_name, record->data_name);
        ASSERT_NE(other, nullptr) << record->full_name;
        EXPECT_EQ(bytes_of(*record), bytes_of(*other)) << record->full_name;
    }
}

TEST_F(SofReader, OpensABuiltDesignToItsRecordsAndFindsThemByName) {
    const std::string path = design(request("kx5"));
    const auto reader = open(path, RUROZE_SOF_ERROR_HANDLE_FATAL);
    const RUROZE_SOF_DEVICE_INFO& info = *reader->get_device_info();
    EXPECT_EQ(info.error_info.msg, "");
    EXPECT_TRUE(info.basic_info.support_ruroze);
    EXPECT_EQ(info.basic_info.device_pcf, "kx5");
    ASSERT_NE(reader->get_option_data(), nullptr);
    EXPECT_EQ(reader->get_hps_handoff_data(), nullptr);
    EXPECT_EQ(info.feature_info.bytes_map.m_map.at("design_hash").size(), 32u);
    // Every record is found by its own names, and no two sectors hold the same bytes.
    std::set<std::vector<unsigned char>> contents;
    for (RUROZE_SOF_DATA* record : *reader->get_datas()) {
        EXPECT_EQ(reader->get_data(record->full_name, record->data_name), record);
        EXPECT_EQ(reader->get_data(record->full_name, ""), record);
        contents.insert(bytes_of(*record));
    }
    EXPECT_EQ(contents.size(), reader->get_datas()->size());
    EXPECT_EQ(reader->get_salto_die_info(0, 0), "T1100A");
    EXPECT_EQ(reader->get_salto_die_info(1, 2), "");
    EXPECT_EQ(reader->get_data("cnt_core_data_cram_x9_y9", "cram"), nullptr);
}

TEST_F(SofReader, ADesignSurvivesTheContainerWithAppendedPackets) {
    const std::string path = design(request("kx5", "", 7));
    const auto before = open(path, RUROZE_SOF_ERROR_HANDLE_FATAL);
    RUROZE_POF_DATA container;
    RUROZE_SOF_HELPER::read_sof(path, container, false);
    const unsigned char extra[] = {1, 2, 3};
    container.datas.push_back(RUROZE_POF_PTAG_DATA::create(200, extra, 3));
    ++container.ptag_count;
    RUROZE_SOF_HELPER::write_sof(path, container);
    const auto after = open(path, RUROZE_SOF_ERROR_HANDLE_FATAL);
    EXPECT_EQ(after->get_device_info()->error_info.msg, "");
    expect_same_records(*before, *after);
    EXPECT_EQ(after->get_option_data()->DebugString(), before->get_option_data()->DebugString());
}

TEST_F(SofReader, DamagedDesignsUnderTheThreePolicies) {
    const std::string path = design(request("kx1"));
    std::vector<unsigned char> bytes = ruroze_test::read_file(path);
    bytes[bytes.size() / 2] ^= 0x5A;
    ruroze_test::write_file(path, bytes);
    for (const auto handle : {RUROZE_SOF_ERROR_HANDLE_RETURN, RUROZE_SOF_ERROR_HANDLE_CONTINUE}) {
        const auto reader = open(path, handle);
        const RUROZE_SOF_ERROR_INFO& error = reader->get_device_info()->error_info;
        EXPECT_EQ(error.reason_type, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_POF_ERROR) << handle;
        EXPECT_EQ(error.reason, "corrupted");
        EXPECT_TRUE(reader->get_datas()->empty());
        EXPECT_EQ(reader->get_option_data(), nullptr);
    }
    EXPECT_THAT(error_of([&] { open(path, RUROZE_SOF_ERROR_HANDLE_FATAL); }),
                HasSubstr("File " + path + " is corrupted - "));
}

// Option bytes that do not parse are refused; a host that takes problems back finds the refusal in
// the record, as the open's other problems.
TEST_F(SofReader, OptionBytesThatDoNotParseAreAProblemOfTheFile) {
    const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request("kx5"));
    const POF_IVSECTIONS& own = sectors->get_vsections();
    std::vector<std::string> payloads;  // the list below points into it
    payloads.reserve(own.get_n_vsections());
    POF_VSECTIONS damaged;
    for (uint32_t i = 0; i < own.get_n_vsections(); ++i) {
        const POF_IVSECTION& v = own.get_vsection(i);
        payloads.push_back(v.get_name() == "OPTIONS" ? std::string("\xff\xff\xff") : v.get_data());
        damaged.add(POF_VSECTION(v.get_name(), v.get_type(), v.get_subtype(), payloads.back(), v.get_tag()));
    }
    sectors->clear_vsections();
    sectors->add_vsections(damaged);
    const std::string path = m_dir.file("junk_options.sof");
    ASSERT_EQ(ruroze_samples::write_sample_design(*sectors, path), "");

    const auto reader = open(path, RUROZE_SOF_ERROR_HANDLE_RETURN);
    const RUROZE_SOF_ERROR_INFO& error = reader->get_device_info()->error_info;
    EXPECT_EQ(error.reason_type, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_POF_ERROR);
    EXPECT_EQ(error.reason, "corrupted");
    EXPECT_EQ(error.msg, "Fail to parse the data of vsection OPTIONS");
    EXPECT_EQ(reader->get_option_data(), nullptr);
    EXPECT_EQ(error_of([&] { open(path, RUROZE_SOF_ERROR_HANDLE_FATAL); }),
              "Fail to parse the data of vsection OPTIONS");
}

// In stand-alone mode the reader names the file, then one level deeper the device, the creator (not in
// unit-test mode) and the comment.
TEST_F(SofReader, StandAloneLinesNameTheDesign) {
    const std::string path = design(request("kx5"));
    for (const bool unit_test : {false, true}) {
        RUROZE_SETTING_MGR::set_unit_test(unit_test);
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        RUROZE_SETTING_MGR::set_info_offset(2);
        const ruroze_test::MessageSink sink;
        const auto reader = open(path, RUROZE_SOF_ERROR_HANDLE_FATAL);
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        const RUROZE_SOF_METADATA_INFO& texts = reader->get_device_info()->metadata_info;
        std::vector<std::string> expected = {"2 Read " + path + " ...", "3 Device: " + texts.device_name};
        if (!unit_test) expected.push_back("3 Creator: " + texts.creator);
        expected.push_back("3 Comment: " + texts.comment);
        std::vector<std::string> got;
        for (const ruroze_test::PrintedLine& line : sink.lines())
            for (const char* start : {"Read ", "Device: ", "Creator: ", "Comment: "})
                if (line.text.rfind(start, 0) == 0) got.push_back(std::to_string(line.level) + " " + line.text);
        EXPECT_EQ(got, expected) << unit_test;
        EXPECT_EQ(texts.device_name, "TV5X040A");
    }
}

TEST_F(SofReader, ADeviceOutsideTheFamiliesIsReadNoFurther) {
    const std::string path = design(request("kx5", "QQ9Z"));
    const auto reader = open(path, RUROZE_SOF_ERROR_HANDLE_RETURN);
    const RUROZE_SOF_DEVICE_INFO& info = *reader->get_device_info();
    EXPECT_EQ(info.error_info.msg, "");
    EXPECT_FALSE(info.basic_info.support_ruroze);
    EXPECT_EQ(info.metadata_info.device_name, "QQ9Z");
    EXPECT_TRUE(reader->get_datas()->empty());
    EXPECT_EQ(reader->get_option_data(), nullptr);
    EXPECT_EQ(error_of([&] { open(path, RUROZE_SOF_ERROR_HANDLE_FATAL); }),
              "Device QQ9Z from SOF " + path + " is not supported by RUROZE");
}

TEST_F(SofReader, ADesignThatNamesNoDeviceAnywhereIsRefused) {
    POF_SECTORS bare;
    ASSERT_TRUE(bare.add_sector("core", 0, 0, "N/A", {{1, "cram", 1, 8, 1}}));
    const std::string path = m_dir.file("nameless.sof");
    ASSERT_EQ(ruroze_samples::write_sample_design(bare, path), "");
    EXPECT_EQ(error_of([&] { open(path, RUROZE_SOF_ERROR_HANDLE_RETURN); }), "info.metadata_info.device_name.size()");
}

TEST_F(SofReader, RefusesBadArgumentsBeforeTouchingTheFile) {
    const std::string path = design(request("kx5"));
    EXPECT_EQ(error_of([&] {
                  RUROZE_SOF_READER(path, "", "", true, true, 3, false, RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
              }),
              "(swizzle_data & unswizzle_data) == false");
    const std::string rbf = m_dir.file("design.rbf");
    ruroze_test::write_file(rbf, {1});
    EXPECT_EQ(error_of([&] { open(rbf, RUROZE_SOF_ERROR_HANDLE_RETURN); }),
              "Unsupported file extension \".rbf\" in SOF Reader");
    EXPECT_EQ(error_of([&] { open(m_dir.file("none.sof"), RUROZE_SOF_ERROR_HANDLE_RETURN); }),
              "FIO_FILE_SYSTEM::exists(m_sof_input.c_str())");
}

TEST_F(SofReader, HpsDesignsNeedHandOffAndBootLoader) {
    const auto reader = open(design(request("kx5", "", 3, 64, true)), RUROZE_SOF_ERROR_HANDLE_FATAL);
    uint32_t size = 0;
    EXPECT_NE(reader->get_hps_handoff_data(size), nullptr);
    EXPECT_EQ(size, 256u);
    ASSERT_EQ(reader->get_bootloader()->size(), 1u);
    EXPECT_EQ(reader->get_bootloader()->front()->size, 1024u);
    // A copy keeps the boot loaders, the options and the hand-off.
    const RUROZE_SOF_READER copy(reader.get());
    ASSERT_EQ(copy.get_hps_handoff_data(size) != nullptr, true);
    ASSERT_EQ(const_cast<RUROZE_SOF_READER&>(copy).get_bootloader()->size(), 1u);
    EXPECT_EQ(copy.get_option_data()->DebugString(), reader->get_option_data()->DebugString());
    // Released, the copy holds none of them.
    RUROZE_SOF_READER released(reader.get());
    released.delete_data();
    EXPECT_EQ(released.get_hps_handoff_data(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(released.get_hps_handoff_data(), nullptr);
    EXPECT_EQ(released.get_option_data(), nullptr);
    EXPECT_TRUE(released.datas().empty());
    EXPECT_NE(reader->get_hps_handoff_data(size), nullptr);

    // The design's vsections with its boot loader there `loaders` times, on a design without HPS.
    const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request("kx5", "", 3, 64, true));
    const POF_IVSECTIONS& all = sectors->get_vsections();
    const auto with_loaders = [&](int loaders, const std::string& name) {
        POF_VSECTIONS list;
        for (uint32_t i = 0; i < all.get_n_vsections(); ++i) {
            const POF_IVSECTION& v = all.get_vsection(i);
            for (int n = v.get_name() == "BITSTREAM_BOOTLOADER" ? loaders : 1; n > 0; --n)
                list.add(POF_VSECTION(v.get_name(), v.get_type(), v.get_subtype(), v.get_data()));
        }
        auto other = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request("kx5", "", 3, 64, false));
        other->clear_vsections();
        other->add_vsections(list);
        const std::string path = m_dir.file(name);
        EXPECT_EQ(ruroze_samples::write_sample_design(*other, path), "");
        return path;
    };
    // Without the boot-loader packet the design records code 7.
    const auto missing = open(with_loaders(0, "no_loader.sof"), RUROZE_SOF_ERROR_HANDLE_RETURN);
    EXPECT_EQ(missing->get_device_info()->error_info.reason_type,
              PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_INCOMPLETE_HPS_BOOTLOADER);
    EXPECT_EQ(missing->get_device_info()->error_info.msg, "HPS is present but bootloader information is missing");
    // A design carries one boot loader at most.
    const std::string doubled = with_loaders(2, "two_loaders.sof");
    EXPECT_EQ(error_of([&] { open(doubled, RUROZE_SOF_ERROR_HANDLE_FATAL); }), "!detected");
}

// A partial-reconfiguration design of kx5 written as a PMSF, with the given PR options.
std::string pr_design(const TempDir& dir, const PB::OPTIONS& pr_options, const std::string& name = "pr.pmsf") {
    auto sectors = ruroze_samples::build_sample_pr_design(RUROZE_SAMPLES_DIR, request("kx5"));
    // Appended after the design's own vsections; the list only refers to the text, which outlives the add.
    const std::string options = pr_options.SerializeAsString();
    POF_VSECTIONS added;
    added.add(POF_VSECTION("PR_OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG, options));
    sectors->add_vsections(added);
    const std::string path = dir.file(name);
    EXPECT_EQ(ruroze_samples::write_sample_design(*sectors, path), "");
    return path;
}

PB::OPTIONS pr_options(const std::vector<std::pair<bool, size_t>>& entries, bool verification) {
    PB::OPTIONS options;
    options.mutable_device()->set_pr_bitstream_verification(verification);
    uint32_t id = 1;
    for (const auto& [with_id, hash_size] : entries) {
        PB::OPTIONS_PRPOF_ID* entry = options.add_prpof_id();
        if (with_id) entry->set_id(id++);
        if (hash_size > 0) entry->set_hash(std::string(hash_size, '\x5A'));
    }
    return options;
}

TEST_F(SofReader, PrOptionsNeedEveryIdEntryWhole) {
    const struct {
        const char* what;
        std::vector<std::pair<bool, size_t>> entries;
        const char* message;  // the recorded message, empty for none
        const char* printed;  // the further problem printed on standard output
    } cases[] = {
        {"whole entries", {{true, 32}, {true, 32}}, "", ""},
        {"no hash at 1, no id at 2",
         {{true, 32}, {true, 0}, {false, 32}},
         "PRPOF ID Option exist but information is missing at ID index #1",
         "SOF/PMSF/DMSF error already exists. Additional erorr is detected. File is incomplete - PRPOF ID Option "
         "exist but information is missing at ID index #2\n"},
    };
    for (const auto& c : cases) {
        const std::string path = pr_design(m_dir, pr_options(c.entries, false));
        testing::internal::CaptureStdout();
        const auto reader = open(path, RUROZE_SOF_ERROR_HANDLE_RETURN);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
        const RUROZE_SOF_ERROR_INFO& error = reader->get_device_info()->error_info;
        EXPECT_EQ(error.msg, c.message) << c.what;
        if (*c.message == 0) continue;
        EXPECT_EQ(error.reason_type, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_NOT_SUPPORTED) << c.what;
        EXPECT_EQ(error.reason, "incomplete") << c.what;
        testing::internal::CaptureStdout();
        EXPECT_THAT(error_of([&] { open(path, RUROZE_SOF_ERROR_HANDLE_FATAL); }),
                    HasSubstr("File " + path + " is incomplete - " + c.message));
        testing::internal::GetCapturedStdout();
    }
    const std::string short_hash = pr_design(m_dir, pr_options({{true, 32}, {true, 31}}, false));
    EXPECT_EQ(error_of([&] { open(short_hash, RUROZE_SOF_ERROR_HANDLE_CONTINUE); }),
              "m_pr_option_data->prpof_id(prpof_id_count).hash().size() == 32");
}

TEST_F(SofReader, APmsfIsVerifiedAgainstItsStaticDesign) {
    // Without a static design, only a PMSF whose PR options ask for verification has a problem.
    const std::string quiet = pr_design(m_dir, pr_options({}, false), "quiet.pmsf");
    EXPECT_EQ(open(quiet, RUROZE_SOF_ERROR_HANDLE_RETURN)->get_device_info()->error_info.msg, "");
    const std::string asking = pr_design(m_dir, pr_options({}, true), "asking.pmsf");
    const auto unverified = open(asking, RUROZE_SOF_ERROR_HANDLE_RETURN);
    const RUROZE_SOF_ERROR_INFO& missing = unverified->get_device_info()->error_info;
    EXPECT_EQ(missing.reason_type, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_PRSEC_ERROR);
    EXPECT_EQ(missing.reason, "incomplete");
    EXPECT_EQ(missing.msg, "PR bitstream verification is enabled in PMSF but required SMSF file is missing");
    // A SOF is never verified.
    EXPECT_EQ(open(design(request("kx5")), RUROZE_SOF_ERROR_HANDLE_RETURN)->get_device_info()->error_info.msg, "");

    // Against the static design of another device, the checker's messages are numbered.
    const std::string smsf = m_dir.file("static.smsf");
    ASSERT_EQ(ruroze_samples::write_sample_design(
                  *ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request("kx1")), smsf),
              "");
    const auto sectors = ruroze_samples::build_sample_pr_design(RUROZE_SAMPLES_DIR, request("kx5"));
    PRSEC_FACTORY* checker = prsec_get_factory();
    ASSERT_FALSE(checker->check_pmsf_legality(sectors.get(), smsf));
    ASSERT_GT(checker->get_error_count(), 1u);
    std::string numbered;
    for (int i = 1; checker->get_error_count() > 0; ++i)
        numbered += (i > 1 ? " " : "") + std::to_string(i) + ". " + checker->pop_error_message();
    const auto verified = std::make_unique<RUROZE_SOF_READER>(asking, "", smsf, false, false, 3, false,
                                                              RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
    const RUROZE_SOF_ERROR_INFO& invalid = verified->get_device_info()->error_info;
    EXPECT_EQ(invalid.reason_type, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_PRSEC_ERROR);
    EXPECT_EQ(invalid.reason, "invalid");
    EXPECT_EQ(invalid.msg, numbered);
}

TEST_F(SofReader, ThePartTraitBecomesAFeature) {
    const auto plain = open(design(request("kx5", "TV5X040A")), RUROZE_SOF_ERROR_HANDLE_FATAL);
    const auto traited = open(design(request("kx5", "TV5X040S"), "s.sof"), RUROZE_SOF_ERROR_HANDLE_FATAL);
    EXPECT_FALSE(plain->get_device_info()->feature_info.bool_map.m_map.at("is_as_opn"));
    EXPECT_TRUE(traited->get_device_info()->feature_info.bool_map.m_map.at("is_as_opn"));
}

// Opening a design without HPS holds its sector bytes once: they go from the file straight into the
// sections, whose buffers the reader's records then take over.
TEST_F(SofReader, OpeningHoldsTheDataOnce) {
#if !defined(RUROZE_WATCH_ALLOCATIONS)
    GTEST_SKIP() << "allocations are not counted under the sanitizers";
#else
    const std::string path = design(request("kx7", "", 5, 4096));
    const size_t file_size = ruroze_test::read_file(path).size();
    const size_t base = ruroze_test::live_bytes();
    ruroze_test::set_peak(base);
    const auto reader = open(path, RUROZE_SOF_ERROR_HANDLE_FATAL);
    const size_t peak = ruroze_test::peak_bytes() - base;
    size_t data = 0;
    for (const RUROZE_SOF_DATA* record : *reader->get_datas()) data += record->size;
    ASSERT_GT(data, file_size / 2);
    EXPECT_LE(peak, data + data / 20) << "data " << data << ", peak " << peak;
#endif
}

class SofReaderRecords : public FreshSettings {
protected:
    RUROZE_SOF_READER m_reader;
    const unsigned char m_bytes[4] = {1, 2, 3, 4};
};

TEST_F(SofReaderRecords, AddsFindsAndTakesRecords) {
    m_reader.add_data("core", "cram", "a", "N/A", 0, 0, 8, 4, 4, m_bytes);
    m_reader.add_data("core", "eram", "a", "N/A", 0, 0, 8, 4, 4, m_bytes);
    m_reader.add_data("core", "cram", "b", "N/A", 0, 1, 8, 4, 4, m_bytes);
    EXPECT_EQ(error_of([&] { m_reader.add_data("core", "cram", "a", "N/A", 0, 0, 8, 4, 4, m_bytes); }),
              "get_data(t3, t2) == NULL");
    EXPECT_EQ(error_of([&] { m_reader.add_data("core", "cram", "c", "N/A", 0, 0, 8, 4, 0, m_bytes); }),
              "t1.size() && t2.size() && t3.size() && t9 > 0 && t10 != NULL");
    EXPECT_EQ(m_reader.get_data("a", "")->data_name, "cram");
    EXPECT_EQ(m_reader.get_data("a", "eram")->data_name, "eram");
    RUROZE_SOF_DATA* first = m_reader.get_data_with_data_name("cram");
    RUROZE_SOF_DATA* second = m_reader.get_data_with_data_name("cram");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->full_name, "a");
    EXPECT_EQ(second->full_name, "b");
    EXPECT_EQ(m_reader.get_data_with_data_name("cram"), nullptr);
    EXPECT_EQ(m_reader.get_data("a", "")->data_name, "eram");  // the index forgets what left
    m_reader.add_data(first);
    m_reader.add_data(second);
    m_reader.get_datas()->front()->data[0] = 9;
    m_reader.invert_data();
    EXPECT_EQ(m_reader.get_data("a", "cram")->data[0], 0xFE);
    m_reader.invert_data();
    EXPECT_EQ(m_reader.get_data("b", "cram")->data[3], 4);
    // A record taken out and put back under another name before any search: the list has its old
    // length again, and still the index holds what it holds now.
    RUROZE_SOF_DATA* taken = m_reader.get_data_with_data_name("eram");
    ASSERT_NE(taken, nullptr);
    taken->full_name = "c";
    m_reader.add_data(taken);
    EXPECT_EQ(m_reader.get_data("c", "eram"), taken);
    EXPECT_EQ(m_reader.get_data("a", "eram"), nullptr);
}

// The tile of an HSSI place is the one that all of its records name; "N/A" names none.
TEST_F(SofReaderRecords, TellsTheTileOfAnHssiPlace) {
    m_reader.add_data("hssi", "krmm", "k00", "T1100A", 0, 0, 8, 1, 1, m_bytes);
    m_reader.add_data("hssi", "cram", "c00", "T1100A", 0, 0, 8, 1, 1, m_bytes);
    m_reader.add_data("core", "cram", "core10", "T2200B", 1, 0, 8, 1, 1, m_bytes);
    m_reader.add_data("hssi", "cram", "c10", "N/A", 1, 0, 8, 1, 1, m_bytes);
    m_reader.add_data("hssi", "krmm", "k01", "T1100A", 0, 1, 8, 1, 1, m_bytes);
    m_reader.add_data("hssi", "cram", "c01", "T2200B", 0, 1, 8, 1, 1, m_bytes);
    EXPECT_EQ(m_reader.get_salto_die_info(0, 0), "T1100A");
    EXPECT_EQ(m_reader.get_salto_die_info(1, 0), "");
    EXPECT_EQ(m_reader.get_salto_die_info(2, 0), "");
    EXPECT_EQ(error_of([&] { m_reader.get_salto_die_info(0, 1); }),
              "RUROZE_SOF_READER::get_salto_die_info(): T1100A [krmm] vs T2200B [cram]");
}

// Stand-alone, the records that hold a set bit are listed by data name, the last first, their full
// names padded to the longest.
TEST_F(SofReaderRecords, ListsTheRecordsThatAreNotZero) {
    const unsigned char zero[4] = {};
    m_reader.add_data("core", "cram", "c1", "N/A", 0, 0, 8, 4, 4, m_bytes);
    m_reader.add_data("core", "eram", "e_long", "N/A", 0, 0, 8, 4, 4, m_bytes);
    m_reader.add_data("core", "cram", "c2", "N/A", 0, 1, 8, 4, 4, m_bytes);
    m_reader.add_data("core", "cram", "c0", "N/A", 0, 2, 8, 4, 4, zero);
    m_reader.add_data("hssi", "krmm", "k", "N/A", 0, 0, 8, 4, 4, m_bytes);
    ruroze_test::MessageSink sink;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    m_reader.analyze_zero_data(false);
    const std::vector<std::string> without_krmm = sink.texts();
    sink.clear();
    m_reader.analyze_zero_data(true);
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_THAT(without_krmm, ElementsAre("Data eram", "e_long is not NULL", "", "Data cram", "c2     is not NULL",
                                          "c1     is not NULL", ""));
    EXPECT_THAT(sink.texts(), ElementsAre("Data krmm", "k      is not NULL", "", "Data eram", "e_long is not NULL", "",
                                          "Data cram", "c2     is not NULL", "c1     is not NULL", ""));
    EXPECT_EQ(sink.lines()[1].level, sink.lines()[0].level + 1);
}

TEST_F(SofReaderRecords, CombinesReadersByteByByte) {
    m_reader.add_data("core", "cram", "a", "N/A", 0, 0, 8, 4, 4, m_bytes);
    m_reader.add_data("hssi", "krmm", "k", "N/A", 0, 0, 8, 1, 1, m_bytes);
    RUROZE_SOF_READER other(&m_reader);
    other.add_data("core", "cram", "only_other", "N/A", 0, 0, 8, 1, 1, m_bytes);
    EXPECT_EQ(error_of([&] { RUROZE_SOF_READER copy(static_cast<const RUROZE_SOF_READER*>(nullptr)); }),
              "sof_data != NULL");
    m_reader.perform_operation(RUROZE_SOF_OPERATION_XOR, &other, false, false);
    EXPECT_EQ(bytes_of(*m_reader.get_data("a", "cram")), (std::vector<unsigned char>{0, 0, 0, 0}));
    EXPECT_EQ(m_reader.get_data("k", "krmm")->data[0], 1);  // never combined
    m_reader.perform_operation(RUROZE_SOF_OPERATION_NOR, &other, false, false);
    EXPECT_EQ(bytes_of(*m_reader.get_data("a", "cram")), (std::vector<unsigned char>{0xFE, 0xFD, 0xFC, 0xFB}));
    EXPECT_THAT(error_of([&] { m_reader.perform_operation(RUROZE_SOF_OPERATION_OR, &other, false, true); }),
                HasSubstr("Cannot locate data only_other in SOF"));
    EXPECT_EQ(error_of([&] { m_reader.perform_operation(6, &other, false, false); }), "operation < 6");
    other.get_device_info()->basic_info.device_pcf = "kx1";
    EXPECT_EQ(error_of([&] { m_reader.perform_operation(0, &other, false, false); }),
              "m_device_info.basic_info.device_pcf == sof->get_device_info()->basic_info.device_pcf");
}

// Whole words and the bytes past the last one give what the byte-wise rule gives, an operand that
// counts complemented included.
TEST_F(SofReaderRecords, CombinesAWordAtATimeLikeByteByByte) {
    using RULE = unsigned char (*)(unsigned char, unsigned char);
    const RULE rules[RUROZE_SOF_OPERATION_COUNT] = {
        [](unsigned char a, unsigned char b) -> unsigned char { return a | b; },
        [](unsigned char a, unsigned char b) -> unsigned char { return a & b; },
        [](unsigned char a, unsigned char b) -> unsigned char { return a ^ b; },
        [](unsigned char a, unsigned char b) -> unsigned char { return ~(a | b); },
        [](unsigned char a, unsigned char b) -> unsigned char { return ~(a & b); },
        [](unsigned char a, unsigned char b) -> unsigned char { return ~(a ^ b); },
    };
    std::vector<unsigned char> own(21), other(21);
    for (size_t i = 0; i < own.size(); ++i) {
        own[i] = static_cast<unsigned char>(i * 37 + 5);
        other[i] = static_cast<unsigned char>(i * 91 + 200);
    }
    for (uint32_t operation = 0; operation < RUROZE_SOF_OPERATION_COUNT; ++operation)
        for (const bool invert : {false, true}) {
            RUROZE_SOF_READER a, b;
            a.add_data("core", "cram", "a", "N/A", 0, 0, 8, 21, 21, own.data());
            b.add_data("core", "cram", "a", "N/A", 0, 0, 8, 21, 21, other.data());
            a.perform_operation(operation, &b, false, false, invert);
            std::vector<unsigned char> expected(own.size());
            for (size_t i = 0; i < own.size(); ++i)
                expected[i] = rules[operation](own[i], invert ? static_cast<unsigned char>(~other[i]) : other[i]);
            EXPECT_EQ(bytes_of(*a.get_data("a", "cram")), expected) << operation << " " << invert;
            EXPECT_EQ(bytes_of(*b.get_data("a", "cram")), other);
        }
}

TEST_F(SofReaderRecords, FindsTheActiveFramesOfMasks) {
    const unsigned char cram[4] = {0, 7, 7, 0};
    const unsigned char split[4] = {1, 0, 0, 1};
    m_reader.add_data("core", "region_mask_cram", "m1", "N/A", 0, 0, 8, 4, 4, cram);
    m_reader.add_data("core", "cram", "m2", "N/A", 0, 0, 8, 4, 4, split);
    std::vector<unsigned char> eram(1024 * 80 / 8, 0);
    eram[(1023 * 80 + 40) / 8] = 1;  // block 3, its last frame
    m_reader.add_data("core", "eram", "e", "N/A", 0, 0, 80, 1024, uint32_t(eram.size()), eram.data());
    m_reader.get_device_info()->basic_info.family_pcf = "tolven_family";
    m_reader.analyze_sof_mask(false);
    m_reader.analyze_sof_mask(false);  // records with frames are left alone
    const auto frames = [&](const char* name, const char* data) {
        std::vector<std::pair<uint32_t, uint32_t>> list;
        for (const auto& f : m_reader.get_data(name, data)->active_frames) list.emplace_back(f.first, f.last);
        return list;
    };
    using RUNS = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(frames("m1", "region_mask_cram"), (RUNS{{1, 2}}));
    EXPECT_EQ(frames("m2", "cram"), (RUNS{{0, 0}, {3, 3}}));
    EXPECT_EQ(frames("e", "eram"), (RUNS{{1, 1}}));  // the first block row is skipped on this family

    RUROZE_SOF_READER bad;
    bad.add_data("core", "eram", "e", "N/A", 0, 0, 80, 500, 4, m_bytes);
    EXPECT_EQ(error_of([&] { bad.analyze_sof_mask(false); }),
              "eram data row (500) must be dividable by 512, col (80) must be dividable by 40");
    // A CRAM mask whose shape overruns its bytes stops at the frame that leaves the record.
    RUROZE_SOF_READER overrun;
    overrun.add_data("core", "cram", "c", "N/A", 0, 0, 16, 4, 4, split);
    EXPECT_EQ(error_of([&] { overrun.analyze_sof_mask(false); }),
              "BYTE0 < SIZE && ((BYTE0 + COL_BYTE_PER_FRAME) <= SIZE)");
}

// The option database of a family: statements by keyword, some behind a switch.
TEST_F(SofReader, OverwritesOptionsFromTheFamilyDatabase) {
    TempDir programmer;
    HOST_SETTINGS::set("host", "common_programmer", programmer.path().string() + "/");
    std::filesystem::create_directories(programmer.path() / "ruroze_db");
    const std::string database =
        "# sample overwrites\n"
        "tolven device.configuration_scheme=9x\n"
        "tolven device.device_init_clock_hz=125000000\n"
        "kx5 device.sdm.seu_enable=true::INI::ruroze_test_switch=ON\n"
        "kx1 device.cvp_capable=true\n";
    ASSERT_TRUE(PGM_COMMON_SECURITY::encode_data_to_file(database, programmer.file("ruroze_db/tolven_option.db"),
                                                         PGM_COMMON_SECURITY::pass_phrase()));
    std::vector<RUROZE_MSG> messages;
    const auto reader = open(design(request("kx5")), RUROZE_SOF_ERROR_HANDLE_FATAL, &messages);
    const PB::OPTIONS& options = *reader->get_option_data();
    EXPECT_EQ(options.device().device_init_clock_hz(), 125000000u);
    EXPECT_TRUE(options.device().sdm().seu_enable());
    EXPECT_FALSE(options.device().cvp_capable());
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text.rfind("Fail to overwrite option device.configuration_scheme to value 9x because", 0),
              0u);
    EXPECT_EQ(messages[1].text, "Overwrite option device.device_init_clock_hz to value 125000000");
    EXPECT_EQ(messages[2].text, "Overwrite option device.sdm.seu_enable to value true");
    for (const RUROZE_MSG& message : messages) EXPECT_EQ(message.type, 1) << message.text;  // warnings

    HOST_SETTINGS::set("config", "ruroze_test_switch", "OFF");
    const auto off = open(m_dir.file("design.sof"), RUROZE_SOF_ERROR_HANDLE_FATAL);
    EXPECT_FALSE(off->get_option_data()->device().sdm().seu_enable());
    HOST_SETTINGS::erase("config", "ruroze_test_switch");
}

// A patch description that the patch log names adds the statements of its base name; a folder named
// like one is no description and adds nothing.
TEST_F(SofReader, APatchDescriptionAddsTheOverwritesOfItsName) {
    TempDir programmer;
    std::filesystem::create_directories(programmer.path() / "ruroze_db");
    std::filesystem::create_directories(programmer.path() / "unshipped/xml/folder.xml");
    ruroze_test::write_file(programmer.file("unshipped/xml/patch.xml"), {'<', '/', '>'});
    const std::string database =
        "patch device.device_init_clock_hz=125000000\n"
        "folder device.device_init_clock_hz=99000000\n";
    ASSERT_TRUE(PGM_COMMON_SECURITY::encode_data_to_file(database, programmer.file("ruroze_db/tolven_option.db"),
                                                         PGM_COMMON_SECURITY::pass_phrase()));
    const std::string sof = design(request("kx5"));
    const struct {
        const char* entry;
        bool patched;
    } cases[] = {{"ruroze_patch_xml: patch.xml", true}, {"ruroze_patch_xml: folder.xml", false}};
    for (const auto& c : cases) {
        HOST_SETTINGS::reset();
        HOST_SETTINGS::set("host", "common_programmer", programmer.path().string() + "/");
        HOST_SETTINGS::add_line("patch_log", c.entry);
        const uint32_t clock =
            open(sof, RUROZE_SOF_ERROR_HANDLE_FATAL)->get_option_data()->device().device_init_clock_hz();
        EXPECT_EQ(clock == 125000000u, c.patched) << c.entry;
        EXPECT_NE(clock, 99000000u) << c.entry;
    }
    HOST_SETTINGS::reset();
}

TEST_F(SofReader, RefusesAMalformedOptionDatabase) {
    TempDir programmer;
    HOST_SETTINGS::set("host", "common_programmer", programmer.path().string() + "/");
    std::filesystem::create_directories(programmer.path() / "ruroze_db");
    const std::string path = programmer.file("ruroze_db/tolven_option.db");
    const std::string sof = design(request("kx5"));
    const auto reader = open(sof, RUROZE_SOF_ERROR_HANDLE_FATAL);  // before there is a database
    const struct {
        const char* database;
        const char* text;
    } cases[] = {
        {"tolven\n", "line.find(\" \") != STL_STRING::npos"},
        // A line of another keyword is still read as far as its blank.
        {"kx1_without_a_statement\n", "line.find(\" \") != STL_STRING::npos"},
        {"kx5 device.sdm.seu_enable=true::INI::\n",
         "pairs.size() == 2 && pairs.at(0).size() > 0 && pairs.at(1).size() > 0"},
        {"kx5 ::INI::ruroze_test_switch=ON\n", "pairs.size() == 2 && pairs.at(0).size() > 0 && pairs.at(1).size() > 0"},
        {"kx5 device.sdm.seu_enable=true::INI::ruroze_test_switch\n", "inis.size() == 2"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(PGM_COMMON_SECURITY::encode_data_to_file(c.database, path, PGM_COMMON_SECURITY::pass_phrase()));
        EXPECT_EQ(error_of([&] { open(sof, RUROZE_SOF_ERROR_HANDLE_FATAL); }), c.text) << c.database;
    }
    // A database that is not encoded is refused, not read as text.
    ruroze_test::write_file(path, {'k', 'x', '5', ' ', 'x', '=', '1', '\n'});
    EXPECT_EQ(error_of([&] { open(sof, RUROZE_SOF_ERROR_HANDLE_FATAL); }), "!filestring.empty() && fail_reason == 0");
    // Overwrites need options and a supported device with both PCFs.
    const struct {
        void (*damage)(RUROZE_SOF_BASIC_INFO&);
        const char* text;
    } cases_of_device[] = {
        {[](RUROZE_SOF_BASIC_INFO& b) { b.support_ruroze = false; }, "m_device_info.basic_info.support_ruroze"},
        {[](RUROZE_SOF_BASIC_INFO& b) { b.family_pcf.clear(); }, "!m_device_info.basic_info.family_pcf.empty()"},
        {[](RUROZE_SOF_BASIC_INFO& b) { b.device_pcf.clear(); }, "!m_device_info.basic_info.device_pcf.empty()"},
    };
    for (const auto& c : cases_of_device) {
        RUROZE_SOF_READER copy(reader.get());
        c.damage(copy.get_device_info()->basic_info);
        EXPECT_EQ(error_of([&] { copy.overwrite_option_data(nullptr); }), c.text);
    }
    RUROZE_SOF_READER bare;
    EXPECT_EQ(error_of([&] { bare.overwrite_option_data(nullptr); }), "m_option_data != NULL");
    std::vector<std::string> statements;
    EXPECT_EQ(error_of([&] { RUROZE_SOF_READER::get_option_overwrite_string(path, statements, ""); }),
              "keyword.size()");
    EXPECT_EQ(error_of([&] { RUROZE_SOF_READER::get_option_overwrite_string(path + ".none", statements, "kx5"); }),
              "FIO_FILE_SYSTEM::exists(path)");
}

}  // namespace
