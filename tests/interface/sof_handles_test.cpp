/*
 * Drives the RUROZE_MGR calls that hand out SOF readers as plain void pointers, from open and
 * duplicate through match, section and integrity queries to release, and the calls that decode an
 * embedded bitstream. Inputs are built on the spot: record_list makes the raw record bytes, and
 * with_embedded wraps them into packets appended to a sample design. An open ends in one of three
 * ways: a handle that the test must release, a null pointer with the record vectors filled, or an
 * error whose exact text is compared. Stand-alone mode, memory tracking and the host settings
 * outlive a single call, so tests that switch the first two set them back before they end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/device/npcf.h"
#include "host/pof/pof.h"
#include "host/zip/pgm_common_zip.h"
#include "interface/interface_fixture.h"
#include "pgm/h/pgm_ruroze_bitstream.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_container.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "samples/sample_design.h"

namespace {

using ruroze_test::error_of;
using ::testing::HasSubstr;

// An embedded record list: type (2), size (4), data, record after record.
std::vector<unsigned char> record_list(const std::vector<std::pair<unsigned, unsigned>>& records,
                                       unsigned char fill = 0x5A) {
    std::vector<unsigned char> bytes;
    // The fill byte grows by one per record, so a record decoded from the wrong offset shows. For
    // {2, 12288}, {1, 4096} the first data is all 0x5A and the second all 0x5B, and the list takes
    // 6 + 12288 + 6 + 4096 = 16396 bytes.
    for (const auto& [type, size] : records) {
        unsigned char head[6];
        put_word(head, static_cast<unsigned short>(type));
        // The size field counts the data alone, not the six header bytes before it.
        put_dword(head + 2, size);
        bytes.insert(bytes.end(), head, head + 6);
        bytes.insert(bytes.end(), size, fill);
        fill = static_cast<unsigned char>(fill + 1);
    }
    return bytes;
}

// Adds a builder for designs with embedded packets to the common interface fixture. The tests
// choose the packet order, the version and the missing pieces through its arguments.
class SofHandles : public ruroze_test::InterfaceTest {
protected:
    // A copy of the design with the packets of an embedded bitstream appended.
    std::string with_embedded(const std::string& sof, const std::vector<uint16_t>& tags, uint32_t version,
                              const std::vector<unsigned char>& full, const std::vector<unsigned char>& io,
                              bool with_device_info = true, uint32_t label_width = 15) {
        // The design is read whole, gets its packets appended at the end and is written to a new
        // file, so the sample itself stays as it was. The output name is fixed: a second call in
        // the same test returns the same path with new content, and a caller must be done with the
        // first file by then.
        RUROZE_POF_DATA data;
        RUROZE_SOF_HELPER::read_sof(sof, data, false);
        RUROZE_SOF_DEVICE_INFO info;
        info.basic_info.device_pcf = "kx5";
        info.basic_info.family_pcf = "tolven";
        // This label is 15 characters long, which is the default label_width. The shorter "io.fw"
        // is there so that padding can be seen in the listing.
        info.firmware_hash_list.push_back({"main.cmf (PROD)", "ab"});
        info.firmware_hash_list.push_back({"io.fw", "cd"});
        info.max_firmware_label_length = label_width;
        std::vector<unsigned char> device_bytes, version_bytes, bitstream_bytes;
        NPCF_DATA_SERVER::write_ruroze_device_info(info, device_bytes);
        PGM_RUROZE_BITSTEAM_VERSION v;
        v.format_version = version;
        NPCF_DATA_SERVER::write_ruroze_bitstream_version(v, version_bytes);
        PGM_RUROZE_BITSTEAM b;
        // Cleared only after it was written, so that the record goes out with size 0 and a null
        // pointer in place of its device information.
        if (!with_device_info) device_bytes.clear();
        // The record points into device_bytes, full and io, so none of them may change until
        // write_ruroze_bitstream has run. An empty vector is passed as an explicit null, because
        // data() of an empty vector need not be null.
        b.device_info = {uint32_t(device_bytes.size()), device_bytes.empty() ? nullptr : device_bytes.data()};
        b.data1 = {uint32_t(full.size()), full.empty() ? nullptr : full.data()};
        b.data2 = {uint32_t(io.size()), io.empty() ? nullptr : io.data()};
        NPCF_DATA_SERVER::write_ruroze_bitstream(b, bitstream_bytes);
        // Packets land in the order of tags, and a tag may repeat; this is how the tests build
        // sequences that the reader must refuse. Any tag other than RUROZE_VERSION gets the
        // bitstream bytes.
        for (uint16_t tag : tags) {
            const auto& bytes = tag == sof_container::RUROZE_VERSION ? version_bytes : bitstream_bytes;
            data.datas.push_back(RUROZE_POF_PTAG_DATA::create(tag, bytes.data(), uint32_t(bytes.size())));
            // The count is kept apart from the list, so it has to grow with every packet appended.
            ++data.ptag_count;
        }
        const std::string path = m_dir.file("embedded.sof");
        RUROZE_SOF_HELPER::write_sof(path, data);
        return path;
    }
};

TEST_F(SofHandles, OpenDuplicateMatchAndRelease) {
    const std::string sof = design("kx5");
    RUROZE_SOF_DEVICE_INFO info;
    void* handle = open(sof, &info);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(info.basic_info.device_pcf, "kx5");
    EXPECT_EQ(info.basic_info.family_pcf, "tolven");
    EXPECT_EQ(info.error_info.msg, "");
    void* copy = RUROZE_MGR::duplicate_sof_reader_ptr(handle);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, handle);
    // The copy goes through the same checks as the original: it must carry the file name, the
    // device and the family itself.
    for (void* h : {handle, copy}) {
        EXPECT_TRUE(RUROZE_MGR::is_sof_reader_file_match(h, sof, ""));
        // The second file name is part of the match: a handle opened without one does not match
        // the same design paired with a .smsf file.
        EXPECT_FALSE(RUROZE_MGR::is_sof_reader_file_match(h, sof, "design.smsf"));
        EXPECT_FALSE(RUROZE_MGR::is_sof_reader_file_match(h, sof + "x", ""));
        // The family is passed here with its "_family" ending, although the device information
        // gives it as plain "tolven".
        EXPECT_EQ(error_of([&] { RUROZE_MGR::check_setup_integrity(h, sof, "", "kx5", "tolven_family"); }), "");
        EXPECT_EQ(RUROZE_MGR::get_core_string(h), "");
        // Starts at a value other than 0, so that the zero checked below must come from the call.
        unsigned int size = 7;
        EXPECT_EQ(RUROZE_MGR::get_sld_data(h, size), nullptr);
        EXPECT_EQ(size, 0u);
    }
    // A handle given back is used as it is, and its information copied again.
    RUROZE_SOF_DEVICE_INFO again;
    std::vector<RUROZE_DATA> full, io;
    // With a handle as the last argument the same pointer comes back and no further handle is
    // made, so the two releases below cover everything opened in this test.
    EXPECT_EQ(RUROZE_MGR::get_sof_reader_ptr(sof, "", &again, false, false, false, full, io, m_msgs, copy), copy);
    EXPECT_EQ(again.basic_info.device_pcf, "kx5");
    // Original and copy are released one by one, the copy first; releasing null is accepted and
    // does nothing that a caller has to handle.
    RUROZE_MGR::delete_sof_reader_ptr(copy);
    RUROZE_MGR::delete_sof_reader_ptr(handle);
    RUROZE_MGR::delete_sof_reader_ptr(nullptr);
    EXPECT_EQ(RUROZE_MGR::duplicate_sof_reader_ptr(nullptr), nullptr);
    EXPECT_FALSE(RUROZE_MGR::is_sof_reader_file_match(nullptr, sof, ""));
    EXPECT_EQ(RUROZE_MGR::get_core_string(nullptr), "");
}

// The first section of the right type and name serves; its bytes come whole, zero bytes included.
TEST_F(SofHandles, CoreStringsAndDebugFilesAreTheDesignsSectionsOfTheirTypeAndName) {
    ruroze_samples::DESIGN_REQUEST request;
    request.device = "kx5";
    const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
    using SECTION = POF_IVSECTION;
    // The length is given because the text has a zero byte inside: 4 + 1 + 7 = 12. Built from the
    // literal alone, the string would end after "core".
    const std::string strings("core\0strings", 12), other_strings = "later", wrong_type = "data, not strings";
    const std::string debug("\x01\x00\x02\x03", 4);
    POF_VSECTIONS list;
    // The order matters. Sections with the right name but another type come first, so a search by
    // name alone would return wrong_type; then two core string sections of the right type follow,
    // of which the first must win.
    list.add(POF_VSECTION("ENCRYPTED_IP_CORE_STRINGS", SECTION::T_DATA, SECTION::NONE, wrong_type));
    list.add(POF_VSECTION("LOOMWATCH_DEBUG_FILES", SECTION::T_FIRMWARE, SECTION::NONE, wrong_type));
    list.add(POF_VSECTION("ENCRYPTED_IP_CORE_STRINGS", SECTION::T_BOOTLOADER, SECTION::NONE, strings));
    list.add(POF_VSECTION("ENCRYPTED_IP_CORE_STRINGS", SECTION::T_BOOTLOADER, SECTION::NONE, other_strings));
    list.add(POF_VSECTION("LOOMWATCH_DEBUG_FILES", SECTION::T_DATA, SECTION::NONE, debug));
    sectors->add_vsections(list);
    const std::string path = m_dir.file("sections.sof");
    ASSERT_EQ(ruroze_samples::write_sample_design(*sectors, path), "");
    void* handle = open(path);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(RUROZE_MGR::get_core_string(handle), strings);
    unsigned int size = 0;
    // The bytes come back as an array that the caller owns and must free with delete[], which the
    // unique_ptr does.
    const std::unique_ptr<unsigned char[]> sld(RUROZE_MGR::get_sld_data(handle, size));
    ASSERT_NE(sld, nullptr);
    // Compared with its size, since the second byte is zero and would end a plain C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sld.get()), size), debug);
    RUROZE_MGR::delete_sof_reader_ptr(handle);

    // An options section of another name is refused, and the options read before it go too.
    POF_VSECTIONS unknown;
    // The same name was accepted above for a data section and a firmware section; it is the
    // options type that limits which names may be used.
    unknown.add(POF_VSECTION("LOOMWATCH_DEBUG_FILES", SECTION::T_OPTIONS, SECTION::NONE, wrong_type));
    sectors->add_vsections(unknown);
    ASSERT_EQ(ruroze_samples::write_sample_design(*sectors, path), "");
    EXPECT_EQ(error_of([&] { open(path); }),
              "Currently POF_IVSECTION::TYPE::T_OPTIONS only support \"OPTIONS\" and \"HANDOFF\" and \"PR_OPTIONS\"");
}

// Bit 2 of the debug feature, and no other, switches the open into stand-alone mode; a clear bit
// leaves the mode as it was, so that once on it stays on for the process.
TEST_F(SofHandles, TheStandAloneBitOfTheDebugFeatureSwitchesTheModeOn) {
    const std::string sof = design("kx5");
    // The feature is a decimal number read as bits: 3 sets bits 0 and 1, 8 sets bit 3, and 12 is 8
    // + 4 and so has bit 2 set. The last row starts with the mode on and expects a feature of 0 to
    // leave it on.
    const struct {
        const char* feature;
        bool was_on, standalone;
    } cases[] = {{"3", false, false}, {"4", false, true}, {"8", false, false}, {"12", false, true}, {"0", true, true}};
    for (const auto& c : cases) {
        // Set anew for each case because the mode sticks: otherwise "8" would still see the mode
        // that "4" switched on.
        RUROZE_SETTING_MGR::set_standalone_exe(c.was_on);
        HOST_SETTINGS::set("config", "RUROZE_DEBUG_FEATURE", c.feature);
        ruroze_test::MessageSink sink;
        RUROZE_MGR::delete_sof_reader_ptr(open(sof));
        EXPECT_EQ(RUROZE_SETTING_MGR::is_standalone_exe(), c.standalone) << c.feature;
    }
    // The last case leaves the mode on, and it would carry over into later tests of this process.
    RUROZE_SETTING_MGR::set_standalone_exe(false);
}

// A handle opened before the host switched tracking on or off, and a copy of it made after, are
// released without a failed check and leave no record: each record goes with its block.
TEST_F(SofHandles, HandlesOpenedBeforeTrackingWasSwitchedAreReleasedCleanly) {
    const std::string sof = design("kx5");
    // The first lambda opens the handle and the second ends its life. The copy is made inside the
    // second one, so that it belongs to the time after the switch.
    ruroze_test::expect_clean_end_across_a_tracking_switch(
        "reader handle", [&] { return open(sof); },
        [](void*& handle) {
            void* copy = RUROZE_MGR::duplicate_sof_reader_ptr(handle);
            RUROZE_MGR::delete_sof_reader_ptr(copy);
            RUROZE_MGR::delete_sof_reader_ptr(handle);
        });
}

// A handle or copy released twice, or an address that was never a handle, is refused and not freed
// (again), with the tracker's text for an unknown free and the call and handle, whatever the tracking
// switch says.
TEST_F(SofHandles, AHandleReleasedTwiceIsRefused) {
    const std::string sof = design("kx5");
    // Builds the matcher for the refusal text from the address, so each expectation names the very
    // handle that was released.
    const auto refused = [](void* handle) {
        return ruroze_test::refused_release("delete_sof_reader_ptr", handle, "SOF reader handle", "sof_handles");
    };
    for (const bool tracking : {true, false}) {
        SCOPED_TRACE(tracking ? "tracking on" : "tracking off");
        RUROZE_SETTING_MGR::set_memory_track(tracking);
        void* handle = open(sof);
        void* copy = RUROZE_MGR::duplicate_sof_reader_ptr(handle);
        // The copy goes first, so its second release is refused while the original is still live.
        // After the first release the pointer serves only as an address and must not be read
        // through.
        for (void* released : {copy, handle}) {
            RUROZE_MGR::delete_sof_reader_ptr(released);
            EXPECT_THAT(error_of([&] { RUROZE_MGR::delete_sof_reader_ptr(released); }), refused(released));
        }
        // This address lies on the stack, so the call has to refuse it before it reads or frees
        // anything there.
        int never_a_handle = 0;
        EXPECT_THAT(error_of([&] { RUROZE_MGR::delete_sof_reader_ptr(&never_a_handle); }), refused(&never_a_handle));
    }
    // The loop ends with tracking off, so it is switched on again for the tests that follow.
    RUROZE_SETTING_MGR::set_memory_track(true);
}

// Each row after the null one changes a single value of a setup that would pass, so its error can
// only come from that value. The fourth row shows that the family needs its "_family" ending:
// plain "tolven" is refused, although the text then prints the same word on both sides.
TEST_F(SofHandles, RefuseAHandleOfAnotherSetup) {
    const std::string sof = design("kx5");
    void* handle = open(sof);
    const struct {
        void* reader;
        std::string file, device_pcf, family_pcf, error;
    } cases[] = {
        {nullptr, sof, "kx5", "tolven_family", "reader != NULL"},
        {handle, sof + ".sof", "kx5", "tolven_family", "Filepath: " + sof + " vs " + sof + ".sof"},
        {handle, sof, "kx1", "tolven_family", "Device PCF: kx5 vs kx1"},
        {handle, sof, "kx5", "tolven", "Family PCF: tolven vs tolven"},
        {handle, sof, "kx5", "riverstone_family", "Family PCF: tolven vs riverstone_family"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            error_of([&] { RUROZE_MGR::check_setup_integrity(c.reader, c.file, "", c.device_pcf, c.family_pcf); }),
            c.error);
    // A refused check does not consume the handle; it is still live after all rows and is released
    // once.
    RUROZE_MGR::delete_sof_reader_ptr(handle);
}

TEST_F(SofHandles, RecordWhenTheFirmwareArchiveDoesNotEnableTheDevice) {
    const std::string sof = design("kx5");
    const std::string other = m_dir.file("other.zip");
    // The only member lies under kx1, so the family is found in this archive but kx5 is not. The
    // single byte of content plays no part in the expected result.
    std::vector<PGM_COMMON_ZIP_FILE*> members{new PGM_COMMON_ZIP_FILE{"kx1/SHA_256/main.cmf", 1, new uint8_t[1]{0}, 0}};
    ASSERT_EQ(PGM_COMMON_ZIP::add_files(members, other), "");
    // The third archive lacks the device and the fourth path is never created, which is reported
    // for the whole family. An empty setting and the named source give no message.
    const struct {
        std::string archive;
        const char* msg;
    } cases[] = {
        {"", ""},
        // A source names the archive as the assembly resolves it.
        {"PROD", ""},
        {other, "Device kx5 is not enabled"},
        {m_dir.file("missing.zip"), "Family tolven is not enabled"},
    };
    for (const auto& c : cases) {
        set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_CMF_FIRMWARE_SOURCE, c.archive);
        RUROZE_SOF_DEVICE_INFO info;
        // A device that is not enabled does not fail the open: the handle is valid and must be
        // released, and the finding is reported only through error_info.
        void* handle = open(sof, &info);
        EXPECT_NE(handle, nullptr) << c.archive;
        EXPECT_EQ(info.error_info.msg, c.msg) << c.archive;
        if (*c.msg != '\0') {
            EXPECT_EQ(info.error_info.reason, "not enabled");
            EXPECT_EQ(info.error_info.reason_type, PGM_RUROZE_GENERIC_ENUM_SOF_FILE_ERROR_NOT_ENABLED);
        }
        RUROZE_MGR::delete_sof_reader_ptr(handle);
    }
    // An archive of its end record alone opens and holds nothing: the open fails with a text of its own.
    std::vector<unsigned char> end_record = {'P', 'K', 5, 6};
    // The end record of a zip is 22 bytes long without a comment. The bytes added here are zero,
    // so it announces no members.
    end_record.resize(22);
    const std::string empty = m_dir.file("empty.zip");
    ruroze_test::write_file(empty, end_record);
    set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_CMF_FIRMWARE_SOURCE, empty);
    RUROZE_SOF_DEVICE_INFO info;
    EXPECT_EQ(error_of([&] { open(sof, &info); }), "Firmware zip " + empty + " holds no file");
    // An archive that the archive service cannot list fails with the service's own text.
    const std::string broken = m_dir.file("broken.zip");
    ruroze_test::write_file(broken, std::vector<unsigned char>(64, 'x'));
    std::vector<PGM_COMMON_ZIP_FILE*> none;
    // The expected text is fetched from the service itself, so the test does not depend on its
    // wording.
    const std::string listing_error = PGM_COMMON_ZIP::get_files(broken, none);
    // An empty text here would let the comparison below pass for an open that did not fail at all.
    ASSERT_NE(listing_error, "");
    set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_CMF_FIRMWARE_SOURCE, broken);
    // The setting is read at each open, so the same design that opened before now fails.
    EXPECT_EQ(error_of([&] { open(sof, &info); }), listing_error);
}

TEST_F(SofHandles, DecodeEmbeddedRecordLists) {
    // One record of two 4 KB blocks, 6 + 8192 = 8198 bytes in all.
    auto one = record_list({{3, 8192}});
    std::vector<RUROZE_DATA> records;
    RUROZE_MGR::get_embedded_rbf_from_data(one.data(), unsigned(one.size()), records);
    keep(records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, 3u);
    EXPECT_EQ(records[0].size, 8192u);
    // The last byte of the data shows that the record was taken to its end.
    EXPECT_EQ(records[0].data[8191], 0x5A);

    const auto bad_type = [](unsigned type) {
        return "Detect unknown data type (" + std::to_string(type) +
               ") - Incompatible embedded bitstream, you need to update the embedded bitstream using same build";
    };
    // Record sizes must be multiples of 4096, which 4000 is not. In twelve the first record is
    // valid and the second is not, so the failure comes after one record has already been read.
    auto two = record_list({{2, 12288}, {1, 4096}});
    auto odd = record_list({{3, 4000}});
    auto zero = record_list({{0, 4096}});
    auto twelve = record_list({{4, 4096}, {12, 4096}});
    // The sizes must add up to the byte. Of 8199 bytes one is left after the record, too few for a
    // header; it lies past the end of the vector and may be counted but not read. In 16395 bytes
    // the second record announces 4096 but has 4095, and 12288 + 6 + 3 leaves half a header.
    const struct {
        const char* what;
        unsigned char* data;
        unsigned int size;
        std::string error;
    } cases[] = {
        {"longer than announced", one.data(), 8199, "size == ruroze_data_size"},
        {"shorter than its records", two.data(), unsigned(two.size() - 1), "size == ruroze_data_size"},
        {"a header cut off", two.data(), 12288 + 6 + 3, "size == ruroze_data_size"},
        {"a block not of 4 KB", odd.data(), unsigned(odd.size()), "block_size > 0 && ((block_size % _4K_SIZE_) == 0)"},
        {"type 0", zero.data(), unsigned(zero.size()), bad_type(0)},
        {"type 12", twelve.data(), unsigned(twelve.size()), bad_type(12)},
        {"no data", nullptr, 10, "ruroze_data_size > 0 && ruroze_data != NULL"},
        {"no size", one.data(), 0, "ruroze_data_size > 0 && ruroze_data != NULL"},
    };
    for (const auto& c : cases) {
        std::vector<RUROZE_DATA> out;
        EXPECT_EQ(error_of([&] { RUROZE_MGR::get_embedded_rbf_from_data(c.data, c.size, out); }), c.error) << c.what;
        // A failed call hands out nothing, not even the records that were valid before the bad
        // one.
        EXPECT_TRUE(out.empty()) << c.what;
    }
    // The input is valid here; the call is refused because records still holds the result of the
    // first decode. Appending to a filled list is not supported.
    EXPECT_EQ(error_of([&] { RUROZE_MGR::get_embedded_rbf_from_data(one.data(), unsigned(one.size()), records); }),
              "data.size() == 0");
    // records is still filled, so this text also shows that the null section is checked before the
    // output list.
    EXPECT_EQ(error_of([&] { RUROZE_MGR::get_embedded_rbf_from_vdata(nullptr, records); }), "vdata_ptr != NULL");

    // A section holds the same list; it must not be empty, and the records it fills must be.
    RUROZE_SOF_VDATA vdata;
    std::vector<RUROZE_DATA> from_section;
    EXPECT_EQ(error_of([&] { RUROZE_MGR::get_embedded_rbf_from_vdata(&vdata, from_section); }),
              "vdata != NULL && vdata->size > 0 && vdata->data != NULL");
    vdata.set_data(unsigned(two.size()), two.data());
    RUROZE_MGR::get_embedded_rbf_from_vdata(&vdata, from_section);
    keep(from_section);
    ASSERT_EQ(from_section.size(), 2u);
    EXPECT_EQ(from_section[0].type, 2u);
    EXPECT_EQ(from_section[0].size, 12288u);
    EXPECT_EQ(from_section[1].type, 1u);
    // 0x5B is the fill of the second record, so its header was stepped over correctly.
    EXPECT_EQ(from_section[1].data[0], 0x5B);
    EXPECT_EQ(error_of([&] { RUROZE_MGR::get_embedded_rbf_from_vdata(&vdata, from_section); }), "data.size() == 0");
}

TEST_F(SofHandles, HandBackAnEmbeddedBitstreamOfTheCurrentVersion) {
    const std::string sof = design("kx5");
    // Three records in the first list and one in the second, with different types, so that a
    // mix-up of the two lists or of their order is noticed.
    const auto full = record_list({{2, 12288}, {4, 4096}, {1, 4096}});
    const auto io = record_list({{3, 4096}});
    const std::string embedded =
        with_embedded(sof, {sof_container::RUROZE_VERSION, sof_container::RUROZE_BITSTREAM}, 1, full, io);
    RUROZE_SOF_DEVICE_INFO info;
    std::vector<RUROZE_DATA> full_data, io_data;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    ruroze_test::MessageSink sink;
    // Null is the success result here: the bitstream was handed back through the two vectors and
    // there is no handle to release.
    EXPECT_EQ(
        RUROZE_MGR::get_sof_reader_ptr(embedded, "", &info, false, false, true, full_data, io_data, m_msgs, nullptr),
        nullptr);
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    keep(full_data);
    keep(io_data);
    // Stand-alone mode names each step, in order, then the firmware list one level further in; all of
    // them information (type 0).
    std::vector<std::string> steps;
    // The nesting level at which the open starts is not fixed, so the level of the first expected
    // line is taken as zero and the others are counted from it.
    unsigned level = 0;
    for (const auto& line : sink.lines()) {
        if (line.text == "Read Device info") level = line.level;
        // Lines of other steps are passed over; those kept must still appear in exactly this
        // order.
        if (line.text.starts_with("Read Data") || line.text.starts_with("Read Device") ||
            line.text.find(" : ") != std::string::npos || line.text.starts_with("CMF and Firmware"))
            steps.push_back(std::to_string(line.type) + " " + std::to_string(line.level - level) + " " + line.text);
    }
    // "io.fw" has 5 characters and is padded with 10 spaces to the width of 15, before the " : "
    // that follows each label.
    EXPECT_THAT(steps, testing::ElementsAre("0 0 Read Device info", "0 0 Read Data1", "0 0 Read Data2",
                                            "0 0 CMF and Firmware information:", "0 1 main.cmf (PROD) : ab",
                                            "0 1 io.fw           : cd"));
    ASSERT_EQ(full_data.size(), 3u);
    EXPECT_EQ(full_data[0].type, 2u);
    EXPECT_EQ(full_data[2].size, 4096u);
    ASSERT_EQ(io_data.size(), 1u);
    EXPECT_EQ(io_data[0].type, 3u);
    EXPECT_EQ(info.basic_info.device_pcf, "kx5");
    ASSERT_EQ(info.firmware_hash_list.size(), 2u);

    // Another version is opened as a design; without the flag the packets are not looked at.
    for (const auto& [version, use] : {std::pair{2u, true}, std::pair{1u, false}}) {
        // Both rounds write to the path that embedded names too, which is fine because its
        // contents were already taken out above.
        const std::string other =
            with_embedded(sof, {sof_container::RUROZE_VERSION, sof_container::RUROZE_BITSTREAM}, version, full, io);
        std::vector<RUROZE_DATA> f, i;
        // The version must be 1 and the flag set for the packets to be used; each round breaks one
        // of the two and gets an ordinary handle, which it has to release. The info pointer may be
        // null.
        void* handle = RUROZE_MGR::get_sof_reader_ptr(other, "", nullptr, false, false, use, f, i, m_msgs, nullptr);
        EXPECT_NE(handle, nullptr) << version;
        EXPECT_TRUE(f.empty() && i.empty()) << version;
        RUROZE_MGR::delete_sof_reader_ptr(handle);
    }
}

// The firmware entries are padded to the width that the embedded information gives, but never beyond
// the longest label: the width comes from the file, and a wider one would cost as much as it says.
TEST_F(SofHandles, TheFirmwareListingIsNoWiderThanItsLongestLabel) {
    const std::string sof = design("kx5");
    const auto full = record_list({{2, 4096}});
    // The width used is the smaller of the given one and the longest label, 15. Widths of 40 and
    // 0xFFFFFFFF therefore both give 15. With 8, "io.fw" gets 3 spaces and the longer label is
    // printed whole, not cut.
    const struct {
        uint32_t width;
        std::vector<std::string> entries;
    } cases[] = {
        {15, {"main.cmf (PROD) : ab", "io.fw           : cd"}},
        {40, {"main.cmf (PROD) : ab", "io.fw           : cd"}},
        {0xFFFFFFFF, {"main.cmf (PROD) : ab", "io.fw           : cd"}},
        {8, {"main.cmf (PROD) : ab", "io.fw    : cd"}},
    };
    for (const auto& c : cases) {
        // The second record list is left empty, which is accepted; only the first one is required.
        const std::string embedded = with_embedded(
            sof, {sof_container::RUROZE_VERSION, sof_container::RUROZE_BITSTREAM}, 1, full, {}, true, c.width);
        RUROZE_SOF_DEVICE_INFO info;
        std::vector<RUROZE_DATA> full_data, io_data;
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        ruroze_test::MessageSink sink;
        // The result is not kept: with version 1 and the flag set the call returns null, as the
        // test before this one checks.
        RUROZE_MGR::get_sof_reader_ptr(embedded, "", &info, false, false, true, full_data, io_data, m_msgs, nullptr);
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        keep(full_data);
        std::vector<std::string> entries;
        for (const std::string& text : sink.texts())
            if (text.find(" : ") != std::string::npos) entries.push_back(text);
        EXPECT_EQ(entries, c.entries) << c.width;
    }
}

TEST_F(SofHandles, RefuseEmbeddedPacketsOutOfOrder) {
    const std::string sof = design("kx5");
    const auto full = record_list({{2, 12288}});
    // A version packet needs the tracking value at 0 and the bitstream packet needs it at 1.
    // Coming first, the bitstream still finds 0; a second version packet finds the 1 left by the
    // first.
    const struct {
        std::vector<uint16_t> tags;
        const char* error;
    } cases[] = {
        {{sof_container::RUROZE_BITSTREAM, sof_container::RUROZE_VERSION}, "ruroze_tracking == 1"},
        {{sof_container::RUROZE_VERSION, sof_container::RUROZE_VERSION, sof_container::RUROZE_BITSTREAM},
         "ruroze_tracking == 0"},
    };
    for (const auto& c : cases) {
        const std::string embedded = with_embedded(sof, c.tags, 1, full, {});
        std::vector<RUROZE_DATA> f, i;
        EXPECT_EQ(error_of([&] {
                      RUROZE_MGR::get_sof_reader_ptr(embedded, "", nullptr, false, false, true, f, i, m_msgs, nullptr);
                  }),
                  c.error);
        EXPECT_TRUE(f.empty());
    }
    // The bitstream record must carry its device information and its first record list.
    const struct {
        std::vector<unsigned char> full;
        bool device_info;
        const char* error;
    } records[] = {
        {{}, true, "bitstream.data1.size > 0 && bitstream.data1.data != NULL"},
        {full, false, "bitstream.device_info.size > 0 && bitstream.device_info.data != NULL"},
    };
    for (const auto& r : records) {
        // The packet order is right in both rounds, so the refusal comes from the contents of the
        // record. An empty r.full is written as size 0 without data.
        const std::string embedded = with_embedded(
            sof, {sof_container::RUROZE_VERSION, sof_container::RUROZE_BITSTREAM}, 1, r.full, {}, r.device_info);
        std::vector<RUROZE_DATA> f, i;
        EXPECT_EQ(error_of([&] {
                      RUROZE_MGR::get_sof_reader_ptr(embedded, "", nullptr, false, false, true, f, i, m_msgs, nullptr);
                  }),
                  r.error);
    }
    // One entry without data is enough for a refusal: the vectors must be empty on entry even when
    // the packets are not asked for and the design is valid.
    std::vector<RUROZE_DATA> f{{0, nullptr, 1}}, i;
    EXPECT_EQ(
        error_of([&] { RUROZE_MGR::get_sof_reader_ptr(sof, "", nullptr, false, false, false, f, i, m_msgs, nullptr); }),
        "!sof_file.empty() && full_data.size() == 0 && io_data.size() == 0");
}

}  // namespace
