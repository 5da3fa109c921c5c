#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/settings_fixture.h"
#include "host/device/npcf.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/h/pgm_ruroze_bootloader.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::TempDir;
using ::testing::HasSubstr;
using BYTES = std::vector<unsigned char>;
using PACKETS = std::vector<std::pair<uint16_t, BYTES>>;

namespace {

// A record of `blocks` 4 KB blocks whose bytes count from seed.
struct RECORD {
    BYTES bytes;
    RUROZE_DATA data;
    RECORD(unsigned int type, uint32_t size, unsigned char seed) : bytes(size) {
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i);
        data = {size, bytes.data(), type};
    }
};

// The record list by hand: type (2), size (4), data, low bytes first.
BYTES listed(const std::vector<const RECORD*>& records) {
    BYTES out;
    for (const auto* r : records) {
        const uint32_t size = r->data.size;
        const unsigned char head[] = {static_cast<unsigned char>(r->data.type), 0,
                                      static_cast<unsigned char>(size),         static_cast<unsigned char>(size >> 8),
                                      static_cast<unsigned char>(size >> 16),   static_cast<unsigned char>(size >> 24)};
        out.insert(out.end(), head, head + 6);
        out.insert(out.end(), r->bytes.begin(), r->bytes.end());
    }
    return out;
}

// A length-delimited protobuf field with a one- or two-byte length, by hand.
BYTES field(unsigned char tag, const BYTES& value) {
    BYTES out{tag};
    if (value.size() < 0x80) {
        out.push_back(static_cast<unsigned char>(value.size()));
    } else {
        out.push_back(static_cast<unsigned char>(0x80 | (value.size() & 0x7F)));
        out.push_back(static_cast<unsigned char>(value.size() >> 7));
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

}  // namespace

class SofWriter : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        m_info.basic_info.support_ruroze = true;
        m_info.basic_info.device_pcf = "kx5";
    }
    void TearDown() override {
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        ruroze_test::MessageSink sink;
        RUROZE_SETTING_MGR::delete_all_mem_ptr(true);
        EXPECT_THAT(sink.texts(), ::testing::IsEmpty());
        FreshSettings::TearDown();
    }
    std::string sof(const PACKETS& packets) const {
        RUROZE_POF_DATA data;
        std::memcpy(data.file_type, "SOF", 3);
        data.ptag_count = uint32_t(packets.size() + 1);
        for (const auto& [tag, bytes] : packets)
            data.datas.push_back(RUROZE_POF_PTAG_DATA::create(tag, bytes.data(), uint32_t(bytes.size())));
        RUROZE_SOF_HELPER::write_sof(m_in, data);
        return m_in;
    }
    // The packets of the output, and its stored count.
    PACKETS packets(uint32_t* count = nullptr) const {
        RUROZE_POF_DATA data;
        RUROZE_SOF_HELPER::read_sof(m_out, data, false);
        if (count != nullptr) *count = data.ptag_count;
        PACKETS result;
        for (const auto* p : data.datas) result.emplace_back(p->ptag, BYTES(p->data.begin(), p->data.end()));
        return result;
    }
    std::string embed(const std::vector<RUROZE_DATA>& full, const std::vector<RUROZE_DATA>& io) {
        return error_of([&] { RUROZE_SOF_WRITER(m_in, m_out, &full, &io, &m_info); });
    }

    TempDir m_dir;
    std::string m_in = m_dir.file("in.sof"), m_out = m_dir.file("out.sof");
    RUROZE_SOF_DEVICE_INFO m_info;
};

TEST_F(SofWriter, RecordListLayout) {
    const RECORD one(1, 4096, 7), two(11, 8192, 1);
    uint32_t size = 0;
    const std::vector<RUROZE_DATA> list = {one.data, two.data};
    uint8_t* bytes = RUROZE_SOF_WRITER::get_bitstream_vsection(&list, size);
    ASSERT_EQ(size, 4102u + 8198u);
    EXPECT_EQ(BYTES(bytes, bytes + 6), BYTES({0x01, 0x00, 0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(BYTES(bytes, bytes + size), listed({&one, &two}));
    RUROZE_SETTING_MGR::delete_mem_ptr(bytes, true, __FILE__, __LINE__);
    delete[] bytes;

    RECORD bad_both(12, 4097, 0), odd(1, 4097, 0), empty(1, 4096, 0);
    empty.data.data = nullptr;
    const char* const TYPE = "(*i).type != RUROZE_DATA_TYPE_INVALID && (*i).type < RUROZE_DATA_TYPE_DO_NOT_USE_MAX";
    const char* const SIZE = "(*i).data != NULL && (*i).size > 0 && (((*i).size % _4K_SIZE_) == 0)";
    const struct {
        std::vector<RUROZE_DATA> list;
        const char* text;
    } cases[] = {
        {{}, "data != NULL && data->size() > 0"},
        {{RECORD(0, 4096, 0).data}, TYPE},
        {{bad_both.data}, TYPE},
        {{one.data, odd.data}, SIZE},
        {{empty.data}, SIZE},
        {{RECORD(1, 0, 0).data}, SIZE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER::get_bitstream_vsection(&c.list, size); }), c.text);
}

TEST_F(SofWriter, BitstreamJobAppendsVersionAndRecordsAfterAllPackets) {
    const PACKETS input = {{1, {'c'}}, {3, {'n', 'o'}}, {17, {1, 2, 3}}};
    sof(input);
    const RECORD full(4, 4096, 3), io(3, 4096, 9);
    ASSERT_EQ(embed({full.data}, {io.data}), "");
    uint32_t count = 0;
    const PACKETS out = packets(&count);
    EXPECT_EQ(count, 6u);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(PACKETS(out.begin(), out.begin() + 3), input);
    EXPECT_EQ(out[3].first, 60);
    EXPECT_EQ(out[4].first, 61);
    // Packet 61: the device information, then the two record lists, each a bytes field.
    std::vector<unsigned char> device;
    NPCF_DATA_SERVER::write_ruroze_device_info(m_info, device);
    BYTES expected = field(0x0A, device);
    const BYTES data1 = field(0x12, listed({&full})), data2 = field(0x1A, listed({&io}));
    expected.insert(expected.end(), data1.begin(), data1.end());
    expected.insert(expected.end(), data2.begin(), data2.end());
    EXPECT_EQ(out[4].second, expected);
    // Packet 60 starts with format version 1.
    EXPECT_EQ(BYTES(out[3].second.begin(), out[3].second.begin() + 2), BYTES({0x08, 0x01}));

    // Embedding again replaces both in place, a stale version with this one's; without peripheral
    // records the list is left out.
    PACKETS stale = out;
    stale[3].second = {0x08, 0x00};
    sof(stale);
    ASSERT_EQ(embed({full.data}, {}), "");
    const PACKETS again = packets(&count);
    EXPECT_EQ(count, 6u);
    ASSERT_EQ(again.size(), 5u);
    EXPECT_EQ(again[3], out[3]);
    EXPECT_EQ(again[4].second, BYTES(expected.begin(), expected.end() - data2.size()));
}

TEST_F(SofWriter, BitstreamJobRefusesBrokenInputs) {
    const RECORD full(4, 4096, 3);
    const BYTES x = {1};
    const struct {
        PACKETS packets;
        const char* text;
    } cases[] = {
        {{{61, x}}, "ruroze_tracking == 1"},
        {{{60, x}, {60, x}, {61, x}}, "ruroze_tracking == 0"},
        {{{60, x}, {3, x}}, "ruroze_tracking == 0 || ruroze_tracking == 3"},
    };
    for (const auto& c : cases) {
        sof(c.packets);
        EXPECT_EQ(embed({full.data}, {}), c.text);
    }
    EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(m_dir.file("none.sof"), m_out, nullptr, nullptr, &m_info); }),
              "FIO_FILE_SYSTEM::exists(input_file.c_str())");
    EXPECT_EQ(embed({}, {}), "full_data != NULL && full_data->size() > 0");
    EXPECT_EQ(error_of([&] {
                  const std::vector<RUROZE_DATA> list = {full.data};
                  RUROZE_SOF_WRITER(m_in, m_out, &list, nullptr, &m_info);
              }),
              "io_data != NULL");
    m_info.error_info.msg = "incomplete";
    EXPECT_EQ(embed({full.data}, {}), "info->basic_info.support_ruroze && info->error_info.msg.empty()");
}

TEST_F(SofWriter, BootloaderJobAddsUpdatesAndRemovesPacket62) {
    unsigned char segment[] = {5, 6, 7};
    PGM_RUROZE_BOOTLOADER entry{0x100, 3, segment};
    const std::vector<PGM_RUROZE_BOOTLOADER*> list = {&entry}, none;
    const PACKETS input = {{1, {'c'}}, {3, {'n'}}};
    sof(input);
    testing::internal::CaptureStdout();
    RUROZE_SOF_WRITER(m_in, m_out, list);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Add bootloader data in the SOF\n");
    uint32_t count = 0;
    PACKETS out = packets(&count);
    EXPECT_EQ(count, 4u);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].first, 62);
    // One segment: address 0x100, then its bytes.
    EXPECT_EQ(out[2].second, BYTES({0x0A, 0x08, 0x08, 0x80, 0x02, 0x12, 0x03, 5, 6, 7}));

    sof({{62, {1}}, {1, {'c'}}});
    testing::internal::CaptureStdout();
    RUROZE_SOF_WRITER(m_in, m_out, list);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Update bootloader data in the SOF\n");
    EXPECT_EQ(packets()[0], out[2]);

    sof({{1, {'c'}}, {62, {1}}, {3, {'n'}}});
    RUROZE_SOF_WRITER(m_in, m_out, none);
    EXPECT_EQ(packets(&count), input);
    EXPECT_EQ(count, 3u);
    sof({{62, {1}}, {62, {2}}});
    EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(m_in, m_out, none); }), "ptag->ptag != 62");
}
