#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/security/pgm_common_security.h"
#include "host/settings/host_settings.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/assembler/bitstream_conditions.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/ruroze.h"
#include "samples/sample_design.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace ruroze_test {

constexpr uint32_t CMF_MAGIC = 0x62294895;

// The records' bytes, end to end.
inline std::vector<unsigned char> bytes_of(const std::vector<RUROZE_DATA>& records) {
    std::vector<unsigned char> bytes;
    for (const auto& r : records) bytes.insert(bytes.end(), r.data, r.data + r.size);
    return bytes;
}

// A bitstream that starts with its CMF section, laid out for flash as a host does it through the
// exported operations: the pointers first, then the image count from 0 up to images.
inline std::vector<unsigned char> laid_out_for_flash(std::vector<unsigned char> bytes,
                                                     const std::vector<uint64_t>& pointers,
                                                     const std::vector<uint64_t>& rsu_pointers, uint32_t images) {
    RUROZE_MGR::update_cmf_main_image_pointers(bytes.data(), pointers, rsu_pointers);
    for (uint32_t count = 0; count <= images; ++count) RUROZE_MGR::update_cmf_main_image_count(bytes.data(), count);
    return bytes;
}

// How an exported call refuses a handle that is not live (released already, never handed out, or of the
// other kind): it names itself and the handle.
inline std::string not_live(const char* call, const void* handle, const char* kind) {
    return "RUROZE_MGR::" + std::string(call) + ": " + address_text(handle) + " is not a live " + kind +
           " (released already, never handed out, or of another kind)";
}

// How a release refuses it: the tracker's text for an unknown free, which names the library's file that
// releases (sof_handles, asic_writeback_ops), then the line that not_live gives.
inline ::testing::Matcher<std::string> refused_release(const char* call, const void* handle, const char* kind,
                                                       const char* file) {
    return ::testing::AllOf(::testing::MatchesRegex("Not able to find memory delete at File: [^\n]*" +
                                                    std::string(file) + "\\.cpp, Line: [0-9]+\n.*"),
                            ::testing::EndsWith("\n" + not_live(call, handle, kind)));
}

// A sample part, as the exported creation names it.
struct SAMPLE_PART {
    const char* part;
    const char* device;
    const char* family_pcf;
    unsigned int jtag_id, jtag_mask;
};
inline constexpr SAMPLE_PART KX5_PART = {"TV5X040A", "kx5", "tolven_family", 0x034510DD, 0x1FFFFFFF};
inline constexpr SAMPLE_PART RQ6_PART = {"RS6Q080A", "rq6", "riverstone_family", 0x039610DD, 0x3FFFFFFF};

// A reader handle that the test releases on every path.
struct READER_HANDLE {
    explicit READER_HANDLE(void* r) : reader(r) {}
    void* reader;
    READER_HANDLE(const READER_HANDLE&) = delete;
    READER_HANDLE& operator=(const READER_HANDLE&) = delete;
    ~READER_HANDLE() { RUROZE_MGR::delete_sof_reader_ptr(reader); }
};

// The rows of a guard's table (each with a `condition`) for every bitstream condition that the library
// accepts, in the library's order. A condition without a row, or a row of a condition that the library
// does not accept, fails the test: a condition added to the list must find a description to serve it.
template <typename ROWS>
auto rows_of_every_condition(const ROWS& rows) {
    std::vector<const std::remove_cvref_t<decltype(*std::begin(rows))>*> ordered;
    for (const RUROZE_BITSTREAM_CONDITION& condition : BITSTREAM_CONDITIONS) {
        const size_t before = ordered.size();
        for (const auto& row : rows)
            if (std::string_view(row.condition) == condition.name) ordered.push_back(&row);
        if (ordered.size() == before) ADD_FAILURE() << "no expectation for the condition " << condition.name;
    }
    for (const auto& row : rows) {
        bool accepted = false;
        for (const RUROZE_BITSTREAM_CONDITION& condition : BITSTREAM_CONDITIONS)
            accepted = accepted || std::string_view(row.condition) == condition.name;
        if (!accepted) ADD_FAILURE() << row.condition << " is no condition that the library accepts";
    }
    return ordered;
}

// The exported operations against the sample programmer folder, with the memory tracker on: whatever
// a test leaves registered is a leak of the code under test.
class InterfaceTest : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER,
                           std::string(RUROZE_PROGRAMMER_DIR) + "/");
        RUROZE_SETTING_MGR::set_memory_track(true);
    }
    void TearDown() override {
        for (auto& r : m_records) delete[] r.data;
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        {
            MessageSink sink;
            RUROZE_SETTING_MGR::delete_all_mem_ptr(true);
            EXPECT_THAT(sink.texts(), ::testing::IsEmpty());
        }
        HOST_SETTINGS::reset();
        SampleProgrammer::TearDown();
    }

    // A sample design written to the test's folder.
    std::string design(const ruroze_samples::DESIGN_REQUEST& request, const std::string& name = "design.sof") {
        const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        const std::string path = m_dir.file(name);
        EXPECT_EQ(ruroze_samples::write_sample_design(*sectors, path), "");
        return path;
    }
    std::string design(const std::string& device, const std::string& name = "design.sof") {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = device;
        return design(request, name);
    }
    void* open(const std::string& path, RUROZE_SOF_DEVICE_INFO* info = nullptr) {
        std::vector<RUROZE_DATA> full, io;
        return RUROZE_MGR::get_sof_reader_ptr(path, "", info, false, false, false, full, io, m_msgs, nullptr);
    }
    // Records whose buffers the test's end frees.
    std::vector<RUROZE_DATA>& keep(std::vector<RUROZE_DATA> records) {
        m_records.insert(m_records.end(), records.begin(), records.end());
        return m_records;
    }
    // The bitstream of a condition for an opened design; its records are freed at the test's end.
    std::vector<RUROZE_DATA> create_records(const SAMPLE_PART& part, const std::string& sof, void* reader,
                                            const std::string& condition, RUROZE_SOF_DEVICE_INFO* info = nullptr,
                                            int threads = 1) {
        auto records =
            RUROZE_MGR::create_bitstream(part.part, part.device, part.family_pcf, sof, "", false, part.jtag_id,
                                         part.jtag_mask, condition, info, reader, threads, m_msgs);
        keep(records);
        return records;
    }
    // The integrity check's verdict on a bitstream.
    std::string integrity_of(const std::vector<unsigned char>& bytes) {
        const std::string rbf = m_dir.file("checked.rbf");
        write_file(rbf, bytes);
        const MessageSink report;
        return RUROZE_MGR::check_bitstream_integrity(rbf, 0);
    }
    // The verdicts on a bitstream that the library made and, when it has a CMF section, on the two
    // flash layouts of it: main-image pointers with one image, and RSU pointers alone with four.
    std::vector<std::string> integrity_as_made_and_laid_out(const std::vector<unsigned char>& bytes) {
        std::vector<std::string> verdicts = {integrity_of(bytes)};
        if (bytes.size() < 4 || get_dword(bytes.data()) != CMF_MAGIC) return verdicts;
        verdicts.push_back(integrity_of(laid_out_for_flash(bytes, {0x01000000}, {}, 1)));
        verdicts.push_back(integrity_of(laid_out_for_flash(bytes, {}, {0x00100000, 0x00200000}, 4)));
        return verdicts;
    }
    // A copy of the shipped family description, in the test's folder, with `insertion` right after the
    // first `anchor`; empty (and a failure) when the description has no such text.
    std::string edited_description(const std::string& family_pcf, const std::string& anchor,
                                   const std::string& insertion, const std::string& name) {
        const std::string shipped = std::string(RUROZE_PROGRAMMER_DIR) + "/xml/" + family_pcf + ".xml";
        const std::vector<unsigned char> original = read_file(shipped);
        std::string text(original.begin(), original.end());
        const size_t at = text.find(anchor);
        if (at == std::string::npos) {
            ADD_FAILURE() << shipped << " has no " << anchor;
            return "";
        }
        text.insert(at + anchor.size(), insertion);
        const std::string copy = m_dir.file(name);
        write_file(copy, std::vector<unsigned char>(text.begin(), text.end()));
        return copy;
    }
    // The bitstream that `assemble` makes while the host's own description is a copy of the shipped
    // family description whose CMF section stays out of the bitstream: no CMF leads it, its main
    // sections name the CMF that those of `made` (with the CMF in) name, and it passes the check.
    void expect_intact_without_cmf(const std::string& family_pcf, const std::vector<unsigned char>& made,
                                   const std::function<std::vector<unsigned char>()>& assemble) {
        const std::string copy = edited_description(family_pcf, "<cmf_section ", "include_in_bitstream=\"OFF\" ",
                                                    family_pcf + "_without_cmf.xml");
        ASSERT_FALSE(copy.empty());
        set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_0, copy);
        const std::vector<unsigned char> bytes = assemble();
        set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_0, "");
        ASSERT_GE(bytes.size(), size_t(block_4k::_4K_SIZE_));
        EXPECT_NE(get_dword(bytes.data()), CMF_MAGIC);
        const bool cmf_in = get_dword(made.data()) == CMF_MAGIC;
        const uint32_t first_main =
            cmf_in ? get_dword(made.data() + section_descriptor::CMF_DESCRIPTOR + section_descriptor::SIZE) : 0;
        const uint32_t version = get_dword(bytes.data() + section_descriptor::CMF_VERSION);
        EXPECT_EQ(version, get_dword(made.data() + first_main + section_descriptor::CMF_VERSION));
        if (cmf_in) {
            EXPECT_NE(version, 0u);
        }
        EXPECT_EQ(integrity_of(bytes), "");
    }
    // A hidden host setting, stored under the name that the host decodes for it.
    static void set_hidden_string(uint32_t index, const std::string& value) {
        HOST_SETTINGS::set(
            "ini", PGM_COMMON_SECURITY::decode_string_data_string(PGM_COMMON_INI_DUMMY_STRING_ENUM_LIST[index]), value);
    }

    TempDir m_dir;
    std::vector<RUROZE_MSG> m_msgs;
    std::vector<RUROZE_DATA> m_records;
};

}  // namespace ruroze_test
