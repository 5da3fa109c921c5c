/*
 * Checks how writeback messages become per-sector configuration buffers and SOF records. A test
 * fills the fixture's message, writes it to a temporary folder and has a manager read it; the
 * buffers are copied out into a map that can be compared whole or searched for single bits.
 * Damaged messages and damaged device tables take the same path through the refusal helpers, which
 * give the failure text. The fixture turns memory tracking on before each test and looks for
 * leftover registrations after it, so failing paths are checked for leaks as well. Other tests
 * cover printed progress, message names, copies of sector data and the lookup of a sector by bit
 * position.
 */
#include <gmock/gmock.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device/layout_generator.h"
#include "frame/settings_fixture.h"
#include "host/device/npcf.h"
#include "host/device/pgm_dev_info.h"
#include "pgm/h/ruroze_writeback.pb.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/writeback.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::read_file;
using ruroze_test::TempDir;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using WB = RUROZE_WRITEBACK_MGR;

namespace {

const std::string PCF = "kx5";
const std::string PART = "TV5X040A";
// The names buffers_of asks for. A kind left out of this list would go uncompared in the tests
// that compare whole maps or count their entries.
const char* const KINDS[] = {"regscan", "cram", "cram_clear", "region_mask_lutram", "eram", "region_mask_eram"};

// Packs a sector and an entry into one word: y in bits 0 to 3, x in bits 4 to 7, index from bit 8
// and selector from bit 24. location(2, 3, 1) is 0x123, and location(0, 0, 2, 3) is 0x03000200.
// Nothing is masked, so x and y must stay below 16 and index below 65536, or they spill into the
// next field.
uint32_t location(uint32_t x, uint32_t y, uint32_t index, uint32_t selector = 0) {
    return (selector << 24) | (index << 8) | (x << 4) | y;
}

// One full block: 512 rows of 40 bits are 2560 bytes. Each byte is 7 more than the last, modulo
// 256, so neighbouring 5-byte rows differ by 35 and a row copied to the wrong place shows up. The
// seed shifts the whole pattern.
std::string m20k_block(unsigned char seed) {
    std::string bytes(2560, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(seed + i * 7);
    return bytes;
}

// One buffer as the SOF manager receives it.
struct BUFFER {
    std::vector<uint8_t> bytes;
    uint32_t sector_type, columns, rows;
    // Compares the type and the dimensions along with the bytes, so two equal maps agree on the
    // layout of each buffer and not just on its content.
    bool operator==(const BUFFER&) const = default;
};
using BUFFERS = std::map<std::string, BUFFER>;

// Collects the buffers that exist, under keys such as "eram_x2_y3"; a sector without a buffer of a
// kind has no key. Tests can therefore check the number of buffers made through the size of the
// map.
BUFFERS buffers_of(const WB& mgr) {
    BUFFERS result;
    for (const char* kind : KINDS)
        for (uint32_t x = 0; x < mgr.get_sector_x_count(); ++x)
            for (uint32_t y = 0; y < mgr.get_sector_y_count(); ++y) {
                // The size starts at 7 so that the check for 0 below proves that the call resets
                // it when there is no buffer.
                uint32_t size = 7, type = 0, columns = 0, rows = 0;
                uint8_t* copy = mgr.get_sector_data(kind, x, y, size, type, columns, rows, true);
                if (copy == nullptr) {
                    EXPECT_EQ(size, 0u);
                    continue;
                }
                result[std::string(kind) + "_x" + std::to_string(x) + "_y" + std::to_string(y)] = {
                    std::vector<uint8_t>(copy, copy + size), type, columns, rows};
                // The copy belongs to the caller. Fetched with true as the last argument, it is
                // freed directly; SectorDataCopies passes false and has to unregister its copy
                // first.
                delete[] copy;
            }
    return result;
}

// Bits set in a bit matrix of `columns` columns, as (column, row).
std::vector<std::pair<uint32_t, uint32_t>> cells_of(const BUFFER& b) {
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    // Bits count from the lowest of each byte, and rows follow each other without padding. With 32
    // columns, bit 2 of byte 4 is p = 34, which gives column 2, row 1. The cells come out row by
    // row, and the expected lists in the tests must be built in that order.
    for (size_t p = 0; p < b.bytes.size() * 8; ++p)
        if ((b.bytes[p / 8] >> (p % 8)) & 1) cells.emplace_back(uint32_t(p % b.columns), uint32_t(p / b.columns));
    return cells;
}

}  // namespace

class Writeback : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        // Tracking has to be on before the test allocates through the library, since TearDown
        // judges leaks by what is still registered.
        RUROZE_SETTING_MGR::set_memory_track(true);
        NPCF_DATA_SERVER::read_pgm_device_info(m_device, PCF);
        m_wb.set_part(PART);
    }
    void TearDown() override {
        // Whatever a test left registered is a leak of the code under test.
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        // The sink starts after the test body has ended, so it holds just what the final clean-up
        // prints. Stand-alone mode is switched on first to let those messages through.
        ruroze_test::MessageSink sink;
        RUROZE_SETTING_MGR::delete_all_mem_ptr(true);
        EXPECT_THAT(sink.texts(), IsEmpty());
        FreshSettings::TearDown();
    }
    // The bytes are copied by iterator, so zero bytes inside a serialized message survive. The
    // ending of the name tells the library which form to expect: the tests use .wbf for the wire
    // form and .wbftxt for text. An existing name can be reused for the next message.
    std::string file(const std::string& name, const std::string& bytes) const {
        const std::string path = m_dir.file(name);
        ruroze_test::write_file(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        return path;
    }
    std::string text_form() const {
        std::string text;
        EXPECT_TRUE(google::protobuf::TextFormat::PrintToString(m_wb, &text));
        return text;
    }
    // With a null device the manager reads the device information itself. The manager is gone when
    // this returns, which is fine because buffers_of made copies. A failure in the constructor
    // passes through to the caller, where error_of picks it up.
    BUFFERS run(const std::string& name, PGM_DEV_INFO* device = nullptr) {
        const WB mgr(PCF, name, device);
        EXPECT_EQ(mgr.get_part_name(), PART);
        return buffers_of(mgr);
    }
    // The failure text of building a manager from the message as it stands, against the device
    // information given, or the test's own.
    std::string refusal(PGM_DEV_INFO* device = nullptr) {
        const std::string name = file("bad.wbf", m_wb.SerializeAsString());
        // A null device is replaced by the fixture's own here, so this helper can't make the
        // manager read the device information; that is why the second helper exists.
        return error_of([&] { run(name, device ? device : &m_device); });
    }
    // The same with the device information that the manager reads for itself.
    std::string refusal_reading_the_device() {
        const std::string name = file("bad.wbf", m_wb.SerializeAsString());
        return error_of([&] { run(name, nullptr); });
    }

    ruroze_test::SAMPLE_FOLDER m_folder;
    TempDir m_dir;
    PGM_DEV_INFO m_device;
    // Holds nothing but the part name when a test starts. Tests that call Clear() on it have to
    // set the part again.
    PB::WRITEBACK m_wb;
};

TEST_F(Writeback, SampleDeviceInformationFollowsItsSectors) {
    EXPECT_EQ(m_device.sector_x_count, 4u);
    EXPECT_EQ(m_device.sector_y_count, 4u);
    // Row 3 of kx5 is "pr dummy jl jl"; jl is type 6 of the family, 256 bits by 256 frames, ERAM 40 x 1024.
    const auto& jl = m_device.sectors.at(0x33);
    const auto& u = m_device.unique_sectors.at(jl.unique_id);
    EXPECT_EQ(jl.unique_id, 6u);
    EXPECT_EQ(u.name, "jl");
    // An ERAM of 40 by 1024 holds two blocks of 512 rows, which is why two M20K places are
    // expected for this type below.
    EXPECT_EQ(std::vector<uint32_t>({u.cram_col, u.cram_row, u.eram_col, u.eram_row, u.regscan_dword_size}),
              std::vector<uint32_t>({256, 256, 40, 1024, 8}));
    EXPECT_EQ(m_device.m20k_places.at(6).size(), 2u);
    // A place packs four 16-bit fields, from the lowest: CRAM column, CRAM row, ERAM column, ERAM
    // row. Block 1 thus has CRAM column 8 and ERAM row 512, with the other two at 0.
    EXPECT_EQ(m_device.m20k_places.at(6).at(1), (uint64_t(512) << 48) | 8);
    // 20 selector groups of 32 data bits each make 640 entries, one for each bit a LUTRAM word can
    // set.
    EXPECT_EQ(m_device.lutram_bits.size(), 640u);
    EXPECT_EQ(m_device.masks.at("LUTRAM").size(), 768u);
    EXPECT_THAT(error_of([] {
                    PGM_DEV_INFO none;
                    NPCF_DATA_SERVER::read_pgm_device_info(none, "kx99");
                }),
                HasSubstr("kx99 has no description"));
}

TEST_F(Writeback, ThreeFormsGiveTheSameBuffers) {
    auto* r = m_wb.add_regscan();
    r->set_location(location(0, 0, 33));
    r->set_value(true);
    r = m_wb.add_regscan();
    r->set_location(location(1, 0, 5));
    r->set_value(false);
    auto* m = m_wb.add_m20k();
    m->set_location(location(2, 3, 1));
    m->set_data(m20k_block(3));
    auto* l = m_wb.add_lutram();
    l->set_location(location(0, 0, 2, 3));
    l->set_data(std::string("\xFF\x00\x00\x00", 4));

    const std::string text = text_form();
    const std::string text_file = file("wb.wbftxt", text);
    // The wire form as the protobuf compiler encodes the text, independently of the parser here.
    const std::string wire_file = m_dir.file("wb.wbf");
    const std::string command = std::string(RUROZE_PROTOC) + " --proto_path=" + RUROZE_SOURCE_DIR +
                                " --encode=PB.WRITEBACK pgm/h/ruroze_writeback.proto < " + text_file + " > " +
                                wire_file;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const BUFFERS from_text = run(text_file);
    // Here the device information is passed in, while the text run reads its own, so comparing the
    // two results covers both sources as well as both forms.
    const BUFFERS from_wire = run(wire_file, &m_device);
    PB::WRITEBACK* buffered = WB::get_writeback_proto(uint32_t(text.size()), (const uint8_t*)text.data(), true);
    const std::string name = WB::convert_writeback_proto_ptr_to_file(buffered);
    const BUFFERS from_buffer = run(name);
    // The call with the name leaves the pointer set, and the later call is the one that leaves it
    // null. The two checks around them tell these effects apart.
    WB::delete_writeback_base_on_file(buffered, name);
    ASSERT_NE(buffered, nullptr);
    WB::delete_writeback_base_on_file(buffered, "");
    EXPECT_EQ(buffered, nullptr);
    EXPECT_EQ(from_text, from_wire);
    EXPECT_EQ(from_text, from_buffer);

    // Register scan: bit id 33 is word 1, bit 2; a false bit still makes the sector's buffer.
    const BUFFER& regscan = from_text.at("regscan_x0_y0");
    // Eight words of 32 bits make the 32 bytes. A word carries 31 scan bits, not 32: id 33 is 33 /
    // 31 = word 1 and 33 % 31 = bit 2.
    EXPECT_EQ(regscan.bytes.size(), 32u);
    EXPECT_EQ(std::vector<uint32_t>({regscan.columns, regscan.rows, regscan.sector_type}),
              std::vector<uint32_t>({32, 8, 1}));
    EXPECT_EQ(cells_of(regscan), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 1}}));
    EXPECT_THAT(cells_of(from_text.at("regscan_x1_y0")), IsEmpty());
    // M20K block 1 of jl sits at ERAM row 512: bytes 2560 on, with the mask over exactly those.
    const BUFFER& eram = from_text.at("eram_x2_y3");
    const std::string block = m20k_block(3);
    EXPECT_EQ(std::string(eram.bytes.begin() + 2560, eram.bytes.end()), block);
    EXPECT_EQ(std::vector<uint8_t>(eram.bytes.begin(), eram.bytes.begin() + 2560), std::vector<uint8_t>(2560, 0));
    const BUFFER& eram_mask = from_text.at("region_mask_eram_x2_y3");
    // The block covers 512 rows of 40 bits, 20480 cells. Since cells_of goes in row order, this
    // count and a first cell in row 512 together leave no room for a stray bit in the lower half.
    EXPECT_EQ(cells_of(eram_mask).size(), 512u * 40);
    EXPECT_EQ(cells_of(eram_mask).front(), std::make_pair(0u, 512u));
    // LUTRAM 2 of cl is at CRAM column 32; selector 3 takes rows 4 to 7 of its bit columns 4-11.
    std::vector<std::pair<uint32_t, uint32_t>> ones, zeros;
    // The first data byte, 0xFF, fills row 4 and the three zero bytes fill rows 5 to 7. One bits
    // are expected in cram and zero bits in cram_clear, so a cell written with 0 can be told from
    // one not written. Columns 36 to 43 are 32 plus the offsets 4 to 11.
    for (uint32_t row = 4; row < 8; ++row)
        for (uint32_t col = 36; col < 44; ++col) (row == 4 ? ones : zeros).emplace_back(col, row);
    EXPECT_EQ(cells_of(from_text.at("cram_x0_y0")), ones);
    EXPECT_EQ(cells_of(from_text.at("cram_clear_x0_y0")), zeros);
    // The mask covers the LUTRAM's 768 cells, although the entry wrote just 32 of them.
    EXPECT_EQ(cells_of(from_text.at("region_mask_lutram_x0_y0")).size(), 768u);
    // Two regscan buffers, eram with its mask, and cram with cram_clear and its mask.
    EXPECT_EQ(from_text.size(), 7u);
}

TEST_F(Writeback, RefusesBadEntries) {
    const std::string lutram_word(4, '\0');
    const struct {
        const char* what;
        std::function<void(PB::WRITEBACK&)> damage;
        // Part of the failed condition as it appears in the failure text. Rewording a check in the
        // library means changing the text here too.
        const char* text;
    } cases[] = {
        {"another device's part", [](auto& wb) { wb.set_part("TV1X020A"); },
         "PGM_COMMON::compare_string(part_pcf, pcf)"},
        {"sector outside the grid", [](auto& wb) { wb.add_regscan()->set_location(location(4, 0, 0)); },
         "x < device->sector_x_count && y < device->sector_y_count"},
        {"unknown register-scan bit", [](auto& wb) { wb.add_regscan()->set_location(location(0, 0, 8 * 31)); },
         "dword < unique_sector->regscan_dword_size && bit < 31"},
        {"unknown M20K block",
         [](auto& wb) {
             auto* m = wb.add_m20k();
             // Type jl has blocks 0 and 1, so 2 is the first index without a place. It is refused
             // at the check of the CRAM coordinates.
             m->set_location(location(2, 3, 2));
             m->set_data(m20k_block(0));
         },
         "cram_col < unique_sector->cram_col && cram_row < unique_sector->cram_row"},
        {"M20K in a sector without ERAM",
         [](auto& wb) {
             auto* m = wb.add_m20k();
             m->set_location(location(0, 0, 0));
             m->set_data(m20k_block(0));
         },
         "cram_col < unique_sector->cram_col && cram_row < unique_sector->cram_row"},
        {"short M20K block",
         [](auto& wb) {
             auto* m = wb.add_m20k();
             m->set_location(location(2, 3, 0));
             m->set_data(std::string(2559, 'a'));
         },
         "m20k_data.size() == 2560"},
        {"M20K block written twice",
         [](auto& wb) {
             // The repeat is found through the mask, which the first write filled, and not through
             // the data. The same bytes written again are refused just like different ones. The
             // check looks at 5 mask bytes, one row of the block.
             for (int i = 0; i < 2; ++i) {
                 auto* m = wb.add_m20k();
                 m->set_location(location(3, 3, 0));
                 m->set_data(m20k_block(1));
             }
         },
         "memcmp(&data_mask->data[k], zero_data, 5) == 0"},
        {"LUTRAM selector not a multiple of 3",
         [&](auto& wb) {
             auto* l = wb.add_lutram();
             l->set_location(location(0, 0, 0, 4));
             l->set_data(lutram_word);
         },
         "(lutram_n % 3) == 0"},
        {"LUTRAM selector 60",
         [&](auto& wb) {
             auto* l = wb.add_lutram();
             // Selectors go up in steps of 3, so 60 / 3 = 20 is the first group past the end; 57,
             // group 19, is the last that is accepted.
             l->set_location(location(0, 0, 0, 60));
             l->set_data(lutram_word);
         },
         "(lutram_n / 3) < 20"},
        {"unknown LUTRAM",
         [&](auto& wb) {
             auto* l = wb.add_lutram();
             l->set_location(location(0, 0, 16));
             l->set_data(lutram_word);
         },
         "cram_col < unique_sector->cram_col && cram_row < unique_sector->cram_row"},
        {"LUTRAM word of 3 bytes",
         [](auto& wb) {
             auto* l = wb.add_lutram();
             l->set_location(location(0, 0, 0));
             l->set_data("abc");
         },
         "lutram_data.size() == 4"},
        {"LUTRAM cell set twice",
         [&](auto& wb) {
             for (int i = 0; i < 2; ++i) {
                 auto* l = wb.add_lutram();
                 l->set_location(location(0, 1, 1, 57));
                 l->set_data(std::string(4, '\xFF'));
             }
         },
         "(data->data[lutram_addr] & lutram_bit) == 0"},
        {"LUTRAM cell cleared twice",
         [&](auto& wb) {
             // Zero bits leave no trace in cram, so this repeat can only be seen in cram_clear.
             // The case above with one bits needs the check on cram in the same way.
             for (int i = 0; i < 2; ++i) {
                 auto* l = wb.add_lutram();
                 l->set_location(location(0, 1, 1, 57));
                 l->set_data(lutram_word);
             }
         },
         "(data_clear->data[lutram_addr] & lutram_bit) == 0"},
    };
    for (const auto& c : cases) {
        // Clear() also drops the part, which has to be put back; otherwise the cases would not
        // reach the entry checks they are meant for.
        m_wb.Clear();
        m_wb.set_part(PART);
        c.damage(m_wb);
        EXPECT_THAT(refusal(), HasSubstr(c.text)) << c.what;
        // The leak check at the end finds a device information that was not released, or frees it twice.
        EXPECT_THAT(refusal_reading_the_device(), HasSubstr(c.text)) << c.what;
    }
}

TEST_F(Writeback, DeviceInformationBeyondItsLists) {
    auto* l = m_wb.add_lutram();
    l->set_location(location(0, 0, 0, 57));
    l->set_data(std::string(4, '\0'));
    PGM_DEV_INFO device = m_device;
    // 608 is 19 groups of 32, so the list stops just before the group that selector 57 reads. The
    // text expected next is what libstdc++ gives when vector::at is out of range, which ties this
    // check to that library.
    device.lutram_bits.resize(608);
    EXPECT_THAT(refusal(&device), HasSubstr("vector::_M_range_check"));
    // A fresh copy brings the bit list back to full length, so the missing mask is the only thing
    // wrong in the next check.
    device = m_device;
    device.masks.clear();
    EXPECT_THAT(refusal(&device), HasSubstr("device->masks.find(\"LUTRAM\") != device->masks.end()"));
    // Selector 57 reads entries 608 to 639, which fit.
    EXPECT_EQ(refusal(), "");
}

// Places and offsets from the device information are checked before anything is written.
TEST_F(Writeback, RefusesDeviceTablesThatPointOutside) {
    // Sector x0 y0 is of type cl, x2 y3 of type jl.
    const uint8_t cl = m_device.sectors.at(0x00).unique_id, jl = m_device.sectors.at(0x23).unique_id;
    const uint32_t cl_cols = m_device.unique_sectors.at(cl).cram_col, cl_rows = m_device.unique_sectors.at(cl).cram_row;
    const uint32_t lutram = m_device.lutram_places.at(cl).at(0);
    const uint64_t m20k = m_device.m20k_places.at(jl).at(0);
    const auto lutram_at = [=](uint32_t col, uint32_t row) {
        // A LUTRAM place has its row in the upper 16 bits and its column in the lower 16. Only
        // LUTRAM 0 of type cl is changed, the one the loop below writes.
        return [=](PGM_DEV_INFO& d) { d.lutram_places[cl][0] = (row << 16) | col; };
    };
    const auto m20k_at = [=](uint64_t cram_col, uint64_t eram_col, uint64_t eram_row) {
        return [=](PGM_DEV_INFO& d) {
            // Keeps the CRAM row from the original place, bits 16 to 31, and replaces the other
            // three fields.
            d.m20k_places[jl][0] = (m20k & 0xFFFF0000u) | cram_col | (eram_col << 32) | (eram_row << 48);
        };
    };
    // Entry 5 of the first selector group: address offset, bit offset.
    const auto bit_entry = [](uint32_t address, uint32_t bit) {
        // Entry 5 lies among the first 32, which selector 0 uses, so the entry written in the loop
        // below reaches it. The frame offset is in the upper half and the bit column offset in the
        // lower.
        return [=](PGM_DEV_INFO& d) { d.lutram_bits.at(5) = (address << 16) | bit; };
    };
    const char* const cell = "lutram_bit < unique_sector->cram_col && lutram_addr < unique_sector->cram_row";
    const char* const bit_range = "lutram_bit >= 4 && lutram_bit < 12";
    const struct {
        const char* what;
        bool m20k;
        std::function<void(PGM_DEV_INFO&)> damage;
        const char* text;
    } cases[] = {
        {"LUTRAM past the last frame", false, lutram_at(0, cl_rows),
         "cram_col < unique_sector->cram_col && cram_row < unique_sector->cram_row"},
        {"LUTRAM between bytes", false, lutram_at(4, lutram >> 16), "(cram_col % 8) == 0"},
        {"CRAM rows of a part byte", false, [=](PGM_DEV_INFO& d) { d.unique_sectors[cl].cram_col = cl_cols + 4; },
         "(unique_sector->cram_col % 8) == 0"},
        {"address offset 96", false, bit_entry(96, 4), "lutram_addr < 96"},
        {"bit offset 3", false, bit_entry(0, 3), bit_range},
        {"bit offset 12", false, bit_entry(0, 12), bit_range},
        {"cell past the last frame", false,
         [=](PGM_DEV_INFO& d) {
             // The place itself is valid, on the last frame, and the offset of 1 is in range too.
             // Only their sum is outside: with the 192 rows of cl, 191 + 1 = 192. This shows that
             // the cell is checked as well as its parts.
             lutram_at(lutram & 0xFFFF, cl_rows - 1)(d);
             bit_entry(1, 4)(d);
         },
         cell},
        {"cell past the last bit", false,
         [=](PGM_DEV_INFO& d) {
             // The same for columns: 256 - 8 = 248 is inside and on a byte boundary, and offset 8
             // is allowed, but 248 + 8 = 256 is one past the last bit.
             lutram_at(cl_cols - 8, lutram >> 16)(d);
             bit_entry(0, 8)(d);
         },
         cell},
        {"no LUTRAM mask cells", false, [](PGM_DEV_INFO& d) { d.masks["LUTRAM"].clear(); }, "masks.size()"},
        {"LUTRAM mask past the last bit", false,
         [=](PGM_DEV_INFO& d) { d.masks["LUTRAM"].push_back(cl_cols - (lutram & 0xFFFF)); },
         "col_mask < unique_sector->cram_col"},
        {"LUTRAM mask past the last frame", false,
         [=](PGM_DEV_INFO& d) { d.masks["LUTRAM"].push_back((cl_rows - (lutram >> 16)) << 16); },
         "row_mask < unique_sector->cram_row"},
        {"M20K past the ERAM columns", true, m20k_at(0, 40, 0),
         "eram_col < unique_sector->eram_col && eram_row < unique_sector->eram_row"},
        {"M20K past the ERAM rows", true, m20k_at(0, 0, 1024),
         "eram_col < unique_sector->eram_col && eram_row < unique_sector->eram_row"},
        {"M20K between bytes", true, m20k_at(4, 0, 0), "(cram_col % 8) == 0"},
        {"CRAM of a part byte", true, [=](PGM_DEV_INFO& d) { d.unique_sectors[jl].cram_col += 4; },
         "(unique_sector->cram_col % 8) == 0"},
        {"M20K inside a block", true,
         [=](PGM_DEV_INFO& d) {
             // With 80 columns a block starting at column 8 would end at 48 and still fit, so its
             // alignment to 40 is the only thing left to refuse.
             d.unique_sectors[jl].eram_col = 80;
             m20k_at(0, 8, 0)(d);
         },
         "(eram_col % 40) == 0"},
        {"ERAM of a part block", true, [=](PGM_DEV_INFO& d) { d.unique_sectors[jl].eram_col = 60; },
         "(unique_sector->eram_col % 40) == 0"},
    };
    for (const auto& c : cases) {
        m_wb.Clear();
        m_wb.set_part(PART);
        if (c.m20k) {
            auto* m = m_wb.add_m20k();
            m->set_location(location(2, 3, 0));
            m->set_data(m20k_block(0));
        } else {
            auto* l = m_wb.add_lutram();
            l->set_location(location(0, 0, 0));
            l->set_data(std::string(4, '\xFF'));
        }
        // The entry has to be accepted with the intact tables first; otherwise the failure below
        // could come from the entry instead of the damage.
        EXPECT_EQ(refusal(), "") << c.what;
        PGM_DEV_INFO device = m_device;
        c.damage(device);
        // The text must match in full here, unlike the substring checks in RefusesBadEntries, so a
        // different check failing first would show.
        EXPECT_EQ(refusal(&device), c.text) << c.what;
    }
}

// Stand-alone, the part and its PCF come first, then each kind of entry under its heading, and a line
// for every sector whose buffers are made.
TEST_F(Writeback, TellsWhatItReadsInStandAloneMode) {
    // Sector x1 y0 comes first and again last. The expected lines follow the order of the entries,
    // and the repeat adds none because its buffer already exists.
    for (const uint32_t at : {location(1, 0, 5), location(0, 0, 33), location(1, 0, 5)})
        m_wb.add_regscan()->set_location(at);
    auto* m = m_wb.add_m20k();
    m->set_location(location(2, 3, 1));
    m->set_data(m20k_block(3));
    auto* l = m_wb.add_lutram();
    l->set_location(location(0, 0, 2, 3));
    l->set_data(std::string(4, '\0'));
    const std::string name = file("wb.wbf", m_wb.SerializeAsString());
    const unsigned int at = RUROZE_SETTING_MGR::get_info_offset();
    const int info = PGM_COMMON_MSG_TYPE_INFO;
    using LINE = ruroze_test::PrintedLine;
    {
        ruroze_test::MessageSink sink;
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        run(name, &m_device);
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        // The masks and cram_clear get no line of their own: one line for eram or cram stands for
        // the group made together.
        EXPECT_THAT(sink.lines(),
                    ::testing::ElementsAre(
                        LINE{info, at, "Part: " + PART}, LINE{info, at, "PCF:  kx5"}, LINE{info, at + 1, "Regscan:"},
                        LINE{info, at + 2, "Initialize WRITEBACK data regscan_x1_y0"},
                        LINE{info, at + 2, "Initialize WRITEBACK data regscan_x0_y0"}, LINE{info, at + 1, "m20k:"},
                        LINE{info, at + 2, "Initialize WRITEBACK data eram_x2_y3"}, LINE{info, at + 1, "lutram:"},
                        LINE{info, at + 2, "Initialize WRITEBACK data cram_x0_y0"}));
    }
    // Without entries of a kind, its heading is left out; one entry has it.
    m_wb.clear_m20k();
    // Removes entries 1 and 2 and keeps the first, which belongs to sector x1 y0.
    m_wb.mutable_regscan()->DeleteSubrange(1, 2);
    const std::string fewer = file("fewer.wbf", m_wb.SerializeAsString());
    ruroze_test::MessageSink sink;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    run(fewer, &m_device);
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_THAT(sink.texts(), ::testing::ElementsAre("Part: " + PART, "PCF:  kx5",
                                                     "Regscan:", "Initialize WRITEBACK data regscan_x1_y0",
                                                     "lutram:", "Initialize WRITEBACK data cram_x0_y0"));
}

// An M20K block at ERAM column 40 of a sector 80 columns wide: rows of 5 bytes every 10 bytes.
TEST_F(Writeback, M20kRowsFollowTheSectorWidth) {
    PGM_DEV_INFO device;
    device.sector_x_count = device.sector_y_count = 1;
    device.sectors[0] = {9, 0};
    // The last two numbers are the ERAM size: 80 columns by 512 rows, or 5120 bytes at 10 bytes a
    // row.
    device.unique_sectors[9] = {"wide", 1, 1, 1, 64, 8, 80, 512};
    device.m20k_places[9][0] = (uint64_t(40) << 32) | 8;
    auto* m = m_wb.add_m20k();
    m->set_location(location(0, 0, 0));
    m->set_data(m20k_block(5));
    const BUFFERS buffers = run(file("wide.wbf", m_wb.SerializeAsString()), &device);
    const BUFFER& eram = buffers.at("eram_x0_y0");
    const BUFFER& mask = buffers.at("region_mask_eram_x0_y0");
    ASSERT_EQ(eram.bytes.size(), 5120u);
    EXPECT_EQ(eram.sector_type, 9u);
    const std::string block = m20k_block(5);
    for (uint32_t row = 0; row < 512; ++row) {
        // Column 40 is byte 5 of a row, so row r of the block lands in bytes 10r + 5 to 10r + 9.
        // Row 1, for example, takes bytes 5 to 9 of the block to bytes 15 to 19 of the buffer.
        EXPECT_EQ(std::string(eram.bytes.begin() + 10 * row + 5, eram.bytes.begin() + 10 * row + 10),
                  block.substr(5 * row, 5));
        EXPECT_EQ(mask.bytes[10 * row], 0);
        EXPECT_EQ(mask.bytes[10 * row + 5], 0xFF);
    }
}

TEST_F(Writeback, MessageFormsAndTheirNames) {
    // A wire form that does not parse, an empty file and a broken text are refused alike.
    EXPECT_THAT(error_of([&] {
                    // The two leading bytes announce a field 1 of 5 bytes, but only 2 follow, so
                    // parsing runs off the end. The literal is split because "a" and "b" are hex
                    // digits and would otherwise be read as part of the \x05 escape.
                    WB::get_writeback_proto(file("bad.wbf",
                                                 "\x0A\x05"
                                                 "ab"));
                }),
                HasSubstr("google::protobuf::MessageLite::ParseFromString(wb_string)"));
    EXPECT_THAT(error_of([&] { WB::get_writeback_proto(file("empty.wbf", "")); }),
                HasSubstr("file_size > 0 && file_data != NULL"));
    EXPECT_THAT(error_of([&] { WB::get_writeback_proto(file("bad.wbftxt", "part: ")); }),
                HasSubstr("google::protobuf::TextFormat::ParseFromString(wb_string, wb)"));
    EXPECT_THAT(error_of([] { WB::get_writeback_proto(0, nullptr, false); }), HasSubstr("size > 0 && data != NULL"));
    EXPECT_THAT(error_of([] { WB::get_writeback_proto("0.wbfptr"); }), HasSubstr("wb != NULL"));

    const std::string wire = m_wb.SerializeAsString();
    PB::WRITEBACK* wb = WB::get_writeback_proto(uint32_t(wire.size()), (const uint8_t*)wire.data(), false);
    EXPECT_EQ(wb->part(), PART);
    // A name is taken only once the library has handed it out, and only until the message is
    // released: any other address would be read as whatever lies there.
    char own[32];
    // Builds by hand the name the library will later give. The comparison with the real name
    // further down shows that the refusal here is due to the name not being handed out yet, and
    // not to a wrong spelling.
    std::snprintf(own, sizeof own, "%p.wbfptr", static_cast<void*>(wb));
    const std::string not_handed_out =
        std::string(own) + " names no writeback message that the library handed out and still holds";
    EXPECT_EQ(error_of([&] { WB::get_writeback_proto(own); }), not_handed_out);
    EXPECT_THAT(error_of([&] { run(own); }), HasSubstr(not_handed_out));
    const std::string name = WB::convert_writeback_proto_ptr_to_file(wb);
    EXPECT_EQ(name, own);
    EXPECT_EQ(WB::get_writeback_proto(name), wb);
    EXPECT_EQ(run(name), BUFFERS());
    // Run twice on purpose: reading through a name must leave the message alive and the name
    // usable.
    EXPECT_EQ(run(name), BUFFERS());
    // This withdraws the name but leaves the pointer set; the call after it leaves the pointer
    // null, which the last check relies on.
    WB::delete_writeback_base_on_file(wb, name);
    EXPECT_THAT(error_of([&] { run(name); }),
                HasSubstr(name + " names no writeback message that the library handed out and still holds"));
    WB::delete_writeback_base_on_file(wb, "");
    EXPECT_THAT(error_of([&] { WB::delete_writeback_base_on_file(wb, ""); }), HasSubstr("wb != NULL"));
}

TEST_F(Writeback, SectorDataCopies) {
    auto* r = m_wb.add_regscan();
    r->set_location(location(3, 2, 0));
    r->set_value(true);
    const WB mgr(PCF, file("one.wbf", m_wb.SerializeAsString()), &m_device);
    // Values that no result here would have, so it shows which outputs a call without a buffer
    // touches: the size becomes 0 and the type stays as it was.
    uint32_t size = 9, type = 77, columns = 77, rows = 77;
    EXPECT_EQ(mgr.get_sector_data("cram", 3, 2, size, type, columns, rows, false), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(type, 77u);
    // The kind is taken in any letter case; a tracked copy is the caller's to unregister.
    uint8_t* copy = mgr.get_sector_data("REGSCAN", 3, 2, size, type, columns, rows, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(copy[0], 1);
    // The copy was fetched with false, so it is registered. Without this call, TearDown would
    // still find it registered after the delete below.
    RUROZE_SETTING_MGR::delete_mem_ptr(copy, true, __FILE__, __LINE__);
    delete[] copy;
}

TEST_F(Writeback, SectorOfABitPosition) {
    // Sector (1, 2) of kx5 is "dummy": 192 bits by 192 frames, 6 bit columns and 48 bit rows, on a
    // grid of the largest extents (pr: 10 columns; jl: 64 rows).
    const struct {
        uint32_t bcol, brow;
        bool found;
        uint32_t x, y, bcol_offset, brow_offset;
    } cases[] = {
        {10, 129, false, 0, 0, 0, 0},  // the base of (1, 2) lies outside it
        {11, 129, true, 1, 2, 1, 1},   // its first bit column and row
        {16, 176, true, 1, 2, 6, 48},  // its last
        {17, 129, false, 0, 0, 0, 0},  // past its width
        {38, 256, true, 3, 3, 8, 64},  // the device's last
    };
    ruroze_test::MessageSink sink;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    for (const auto& c : cases) {
        // The outputs start at 9 so that the zeros expected for a position outside the sectors
        // prove that the call clears them.
        uint32_t x = 9, y = 9, bcol_offset = 9, brow_offset = 9;
        uint8_t id = 99;
        EXPECT_EQ(WB::query_sector_from_bcol_brow(&m_device, c.bcol, c.brow, x, y, id, bcol_offset, brow_offset, 0),
                  c.found)
            << c.bcol << "," << c.brow;
        // Offsets count from 1. Sector (1, 2) has its base at column 1 * 10 and row 2 * 64, so
        // position (11, 129) gives offsets 1 and 1; for (3, 3), position (38, 256) gives 38 - 30 =
        // 8 and 256 - 192 = 64.
        EXPECT_EQ(std::vector<uint32_t>({x, y, bcol_offset, brow_offset}),
                  std::vector<uint32_t>({c.x, c.y, c.bcol_offset, c.brow_offset}))
            << c.bcol << "," << c.brow;
    }
    EXPECT_EQ(sink.texts().at(0), "BCOL  10 BROW 129 => out of range");
    EXPECT_EQ(sink.texts().at(1), "BCOL  11 BROW 129 => Sector x1y2 dummy");
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    // Offsets inside a sector must fit a byte, and the sector's type must have a name.
    uint32_t x = 0, y = 0, bcol_offset = 0, brow_offset = 0;
    uint8_t id = 0;
    const auto query = [&](const PGM_DEV_INFO* device, uint32_t bcol, uint32_t brow) {
        return error_of(
            [&] { WB::query_sector_from_bcol_brow(device, bcol, brow, x, y, id, bcol_offset, brow_offset, 0); });
    };
    const uint8_t dummy = m_device.sectors.at(0x12).unique_id;
    PGM_DEV_INFO wide = m_device;
    // An extent of 300 makes offsets above 255 reachable. The sector's base stays at column 10, so
    // column 266 gives 256, the first offset refused, and 265 gives 255, the last accepted.
    wide.unique_sectors[dummy].bcol_extent = 300;
    EXPECT_EQ(query(&wide, 10 + 256, 129), "bcol_offset < 256");
    EXPECT_EQ(query(&wide, 10 + 255, 129), "");
    EXPECT_EQ(bcol_offset, 255u);
    wide.unique_sectors[dummy].brow_extent = 300;
    EXPECT_EQ(query(&wide, 11, 128 + 256), "brow_offset < 256");
    wide.unique_sectors[dummy].name.clear();
    EXPECT_EQ(query(&wide, 11, 129), "name.size()");
    EXPECT_EQ(query(nullptr, 11, 129), "device != NULL");
}

TEST_F(Writeback, SofRecordsComeKindByKindAndXMajor) {
    auto* r = m_wb.add_regscan();
    r->set_location(location(0, 1, 0));
    auto* m = m_wb.add_m20k();
    m->set_location(location(2, 3, 0));
    m->set_data(m20k_block(2));
    // The sectors are added as x1 y0 and then x0 y1, the reverse of the order expected below, so
    // the records can't simply follow the message.
    for (const uint32_t sector : {0x10u, 0x01u}) {
        auto* l = m_wb.add_lutram();
        l->set_location(location(sector >> 4, sector & 0xF, 0));
        l->set_data(std::string(4, '\xFF'));
    }
    RUROZE_WRITEBACK_SOF sof;
    sof.read(PCF, file("records.wbf", m_wb.SerializeAsString()), &m_device);
    EXPECT_EQ(sof.part_name, PART);
    std::vector<std::string> seen;
    for (const auto* d : sof.datas) {
        seen.push_back(d->data_name + " " + d->full_name + " " + d->salto_type + " " + std::to_string(d->col) + "x" +
                       std::to_string(d->row));
        EXPECT_EQ(d->cnt_name, "core");
        EXPECT_EQ(d->size, d->data.size());
    }
    // Both masks carry the full name of the data they belong to, so data_name is what tells the
    // records apart. cram_clear is listed even though the words written hold no zero bits: it is
    // made together with cram. The regscan record comes last, although its entry was added first.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "cram cnt_core_data_cram_x0_y1 cl 256x192",
                        "cram cnt_core_data_cram_x1_y0 cl 256x192",
                        "cram_clear cnt_core_data_cram_x0_y1 cl 256x192",
                        "cram_clear cnt_core_data_cram_x1_y0 cl 256x192",
                        "region_mask_lutram cnt_core_data_cram_x0_y1 cl 256x192",
                        "region_mask_lutram cnt_core_data_cram_x1_y0 cl 256x192",
                        "eram cnt_core_data_eram_x2_y3 jl 40x1024",
                        "region_mask_eram cnt_core_data_eram_x2_y3 jl 40x1024",
                        "regscan cnt_core_data_regscan_x0_y1 cl 32x8",
                    }));
}
