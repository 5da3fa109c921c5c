#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/security/pgm_common_security.h"
#include "host/settings/host_settings.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/ruroze/ruroze.h"
#include "samples/sample_design.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace ruroze_test {

// The records' bytes, end to end.
inline std::vector<unsigned char> bytes_of(const std::vector<RUROZE_DATA>& records) {
    std::vector<unsigned char> bytes;
    for (const auto& r : records) bytes.insert(bytes.end(), r.data, r.data + r.size);
    return bytes;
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
