/*
 * Drives the design-file reader and writer end to end: tests build a sector set in memory, write
 * it through a transport, then read it back or damage the bytes first and check the exact verdict.
 * Most start from one small design whose bytes are numbered, so expected values can be worked out
 * by hand. The factories are shared and keep their error text or error queue between calls, so the
 * outcome is fetched right after the call it belongs to. Helpers in the middle take files apart
 * and forge directories with a valid CRC, which lets a test reach the checks that come after the
 * CRC.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>

#include "host/common/digest.h"
#include "host/pof/pof.h"
#include "host/pof/prsec.h"
#include "host/settings/host_settings.h"
#include "host/zrl/zrl_stream.h"
#include "support/growth.h"
#include "support/support.h"

using ruroze_test::read_file;
using ruroze_test::TempDir;
using ruroze_test::write_file;
using ::testing::HasSubstr;

namespace {

using BYTES = std::vector<unsigned char>;

// A design of two core sectors and a tile, with distinct bytes in every section.
std::unique_ptr<POF_SECTORS> small_design() {
    auto design = std::make_unique<POF_SECTORS>();
    design->set_creator("Zorvane Forge Version 17.1.0 Build 200 01/02/2026 SC");
    design->set_device_name("KX5ABC");
    design->set_comment("Untitled");
    design->set_icd_device("kx5_icd");
    design->set_metadata_text4("four");
    design->set_pofid(0x1234);
    design->set_legacy_prog_mode(7);
    design->set_jtag_user_code(0xCAFEF00D);
    design->set_design_hash(std::string(16, '\x5A'));
    // Each shape is type, name, rows, bits per row and bytes, and the last must agree with the two
    // before it: 2 rows of 16 bits and 4 rows of 8 bits both make 4 bytes. Type 3 is listed ahead
    // of type 1 on purpose, since the sections come back in ascending type order.
    const std::vector<POF_SECTION_SHAPE> core = {{3, "eram", 2, 16, 4}, {1, "cram", 4, 8, 4}};
    // The coordinates go in as y, then x. The second sector therefore lies at x1 y0, and
    // find_section, which takes x first, finds it with (1, 0).
    EXPECT_TRUE(design->add_sector("core", 0, 0, "N/A", core));
    EXPECT_TRUE(design->add_sector("core", 0, 1, "N/A", core));
    EXPECT_TRUE(design->add_sector("hssi", 2, 5, "t1234a", {{1, "krmm2", 1, 24, 3}}));
    // The counter runs on across sections and sectors in type order: sector 0 holds 1-4 in cram
    // and 5-8 in eram, sector 1 holds 9-12 and 13-16, and the tile holds 17-19. Tests rely on
    // these numbers and on the total of 19 bytes, so a change of shape or order here shifts their
    // expected values.
    unsigned char value = 1;
    for (int32_t i = 0; i < design->get_n_sectors(); ++i)
        for (const auto& [type, section] : design->get_sector(uint32_t(i)).get_sections())
            for (uint32_t b = 0; b < section->get_type_section().get_num_bytes(); ++b) section->get_data()[b] = value++;
    return design;
}

// Gives each test its own directory and the write and read round trip through the shared
// factories. An empty error text means success; the text belongs to the factory's latest
// operation, so both helpers fetch it before they return.
class Pof : public ::testing::Test {
protected:
    // Writes a design; returns the factory's error text.
    static std::string write(POF_ISECTORS& design, const std::string& path) {
        ZRL_ZOFSTREAM stream;
        stream.open(path, std::ios::out | std::ios::binary, true, nullptr, 16, -1, true);
        // Declared after the stream it was created from, so it is destroyed before the stream is;
        // the same order holds in the readers below.
        std::unique_ptr<POF_ITRANSPORT> transport(pof_get_transport_factory()->create_transport(stream));
        pof_get_io_factory()->write_sof(transport.get(), &design, 0, 0, 0xFFFFFFFF);
        return pof_get_io_factory()->get_error_message();
    }
    // Reads a design; error receives the factory's text.
    static std::unique_ptr<POF_ISECTORS> read(const std::string& path, std::string& error) {
        ZRL_ZIFSTREAM stream(path, std::ios::in | std::ios::binary, nullptr, 16);
        std::unique_ptr<POF_ITRANSPORT> transport(pof_get_transport_factory()->create_transport(stream));
        std::unique_ptr<POF_ISECTORS> sectors(pof_get_io_factory()->create_sectors(0));
        pof_get_io_factory()->read_sof(transport.get(), sectors.get(), 0);
        // Taken whether or not the read succeeded, and the sectors are returned either way. Tests
        // of damaged files use that to see what was kept of the design.
        error = pof_get_io_factory()->get_error_message();
        return sectors;
    }
    static std::string error_of_reading(const std::string& path) {
        std::string error;
        read(path, error);
        return error;
    }
    TempDir m_dir;
};

TEST_F(Pof, ADesignSurvivesWritingAndReading) {
    const auto design = small_design();
    POF_VSECTIONS vsections;
    const std::string options = "\x0a\x02\x08\x01", table = "table bytes", loader = "boot";
    vsections.add(POF_VSECTION("OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, options));
    // The trailing 7 is the tag, the one value of this section that the others leave at its
    // default; it is checked after the read.
    vsections.add(POF_VSECTION("IO_PARAM", POF_IVSECTION::T_DATA, POF_IVSECTION::PARAMETER_TABLE, table, 7));
    vsections.add(POF_VSECTION("BITSTREAM_BOOTLOADER", POF_IVSECTION::T_BOOTLOADER, POF_IVSECTION::NONE, loader));
    design->add_vsections(vsections);
    const std::string path = m_dir.file("design.pmsf");
    ASSERT_EQ(write(*design, path), "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read_file(path).data()), 4), "PMSF");

    std::string error;
    const auto back = read(path, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(back->get_creator(), design->get_creator());
    EXPECT_EQ(back->get_device_name(), "KX5ABC");
    EXPECT_EQ(back->get_comment(), "Untitled");
    EXPECT_EQ(back->get_icd_device(), "kx5_icd");
    EXPECT_EQ(back->get_metadata_text4(), "four");
    EXPECT_EQ(back->get_pofid(), 0x1234u);
    EXPECT_EQ(back->get_legacy_prog_mode(), 7u);
    EXPECT_EQ(back->get_jtag_user_code(), 0xCAFEF00Du);
    EXPECT_EQ(back->get_design_hash(), std::string(16, '\x5A'));
    ASSERT_EQ(back->get_n_sectors(), 3);
    ASSERT_EQ(back->get_type_sectors().get_n_sectors(), 3);
    // Index 2 is the tile, as sectors keep the order in which they were added. Its x0 is the first
    // coordinate given to add_sector (2) and its x1 the second (5).
    const POF_ITYPE_SECTOR& tile = back->get_type_sectors().get_type_sector(2);
    EXPECT_EQ(tile.get_sector_id().get_type_name(), "hssi");
    EXPECT_EQ(tile.get_sector_id().get_x0(), 2u);
    EXPECT_EQ(tile.get_sector_id().get_x1(), 5u);
    EXPECT_EQ(tile.get_sector_id().get_salto_type(), "t1234a");
    // Ascending, although the core shapes were given as 3, then 1.
    EXPECT_EQ(back->get_type_sectors().get_type_sector(0).get_section_set(), (std::vector<uint32_t>{1, 3}));
    const POF_ISECTION* eram = back->get_sector(1).get_section_of_type(3);
    ASSERT_NE(eram, nullptr);
    EXPECT_EQ(eram->get_type_section().get_name(), "eram");
    EXPECT_EQ(eram->get_type_section().get_width0(), 2u);
    EXPECT_EQ(eram->get_type_section().get_width1(), 16u);
    // Sector 1's eram follows twelve numbered bytes: eight of sector 0 and four of its own cram.
    EXPECT_EQ(BYTES(eram->get_data(), eram->get_data() + 4), (BYTES{13, 14, 15, 16}));
    EXPECT_EQ(back->get_hash()->get_crc(), design->get_hash()->get_crc());

    const POF_IVSECTIONS& got = back->get_vsections();
    ASSERT_EQ(got.get_n_vsections(), 3u);
    EXPECT_EQ(got.get_vsection(0).get_data(), options);
    EXPECT_EQ(got.get_vsection(0).get_subtype(), POF_IVSECTION::OPTIONS_GENERIC);
    EXPECT_EQ(got.get_vsection(1).get_name(), "IO_PARAM");
    EXPECT_EQ(got.get_vsection(1).get_tag(), 7);
    EXPECT_EQ(got.get_vsection(2).get_name(), "BITSTREAM_BOOTLOADER");
    EXPECT_EQ(got.get_vsection(2).get_data(), loader);

    // Written again, the file is the same.
    const std::string again = m_dir.file("again.pmsf");
    // Comparing whole files also covers what the getters above do not show, such as packet order,
    // and needs the writer to give the same bytes for the same design.
    ASSERT_EQ(write(*back, again), "");
    EXPECT_EQ(read_file(again), read_file(path));
}

// A design written to a path of no design kind is a SOF: renamed to .sof, it reads back.
TEST_F(Pof, AnOutputIsTypedByItsExtensionAndOtherwiseIsASof) {
    // The six type bytes include zeros, so each string is given its length; built from the bare
    // literal it would stop at the first zero and the comparison would cover fewer bytes.
    const struct {
        const char* name;
        std::string type;
    } cases[] = {{"out.sof", std::string("SOF\0\0\0", 6)},
                 {"out.pmsf", std::string("PMSF\0\0", 6)},
                 {"out.dmsf", std::string("DMSF\0\0", 6)},
                 {"out.bin", std::string("SOF\0\0\0", 6)}};
    for (const auto& c : cases) {
        const std::string path = m_dir.file(c.name);
        ASSERT_EQ(write(*small_design(), path), "") << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(read_file(path).data()), 6), c.type) << c.name;
    }
    // The reader holds the type in the file against the extension, so out.bin is copied under the
    // name that fits its SOF type before it is read.
    write_file(m_dir.file("renamed.sof"), read_file(m_dir.file("out.bin")));
    EXPECT_EQ(error_of_reading(m_dir.file("renamed.sof")), "");
}

TEST_F(Pof, FindsSectionsByNameAndEditsThemInPlace) {
    const auto design = small_design();
    // Returns the design's own section, not a copy: the pointer equals the one reached through the
    // sector, and a write through it ends up in the file.
    POF_ISECTION* cram = design->find_section("core", "cram", 1, 0);
    ASSERT_NE(cram, nullptr);
    EXPECT_EQ(cram, design->get_sector(1).get_section_of_type(1));
    EXPECT_EQ(design->find_section("core", "cram", 0, 1), nullptr);  // x and y swapped
    EXPECT_EQ(design->find_section("core", "CRAM", 1, 0), nullptr);
    cram->get_data()[0] = 0xEE;
    const std::string path = m_dir.file("edit.sof");
    ASSERT_EQ(write(*design, path), "");
    std::string error;
    const auto back = read(path, error);
    EXPECT_EQ(back->find_section("core", "cram", 1, 0)->get_data()[0], 0xEE);
}

TEST_F(Pof, PresenceMarksChangeTheCrcAndKeepTheBytes) {
    const auto design = small_design();
    const uint32_t whole = design->get_hash()->get_crc();
    // No core sector lies at this place, so the mark reports false and changes nothing; the next
    // one names sector 1, again as y, then x.
    EXPECT_FALSE(design->mark_unused_location(POF_ITYPE_SECTOR_ID::CORE, 5, 5));
    ASSERT_TRUE(design->mark_unused_location(POF_ITYPE_SECTOR_ID::CORE, 0, 1));
    EXPECT_FALSE(design->get_sector(1).is_present());
    const uint32_t without = design->get_hash()->get_crc();
    EXPECT_NE(without, whole);

    const std::string path = m_dir.file("absent.sof");
    ASSERT_EQ(write(*design, path), "");
    std::string error;
    const auto back = read(path, error);
    ASSERT_EQ(error, "");
    EXPECT_FALSE(back->get_sector(1).is_present());
    EXPECT_EQ(back->get_hash()->get_crc(), without);
    EXPECT_EQ(back->get_sector(1).get_section_of_type(1)->get_data()[0], 9);  // absent, bytes kept
    // Marking the sector present again is enough to bring back the first CRC, because its bytes
    // were stored in the file even while it was absent.
    ASSERT_TRUE(back->mark_present_sector(POF_ITYPE_SECTOR_ID::CORE, 0, 1, ""));
    EXPECT_EQ(back->get_hash()->get_crc(), whole);
    // The sector-set base's own marks do nothing and answer true, whatever they are given.
    EXPECT_TRUE(back->POF_BASES::SECTORS::mark_present_sector(POF_ITYPE_SECTOR_ID::CORE, 5, 5, "none"));
    EXPECT_TRUE(back->POF_BASES::SECTORS::mark_unused_location(POF_ITYPE_SECTOR_ID::CORE, 0, 1));
    EXPECT_EQ(back->get_hash()->get_crc(), whole);
}

// The CRC of the present sections, taken in runs on several threads and joined, is zlib's CRC-32 of
// their bytes back to back.
TEST_F(Pof, TheCrcIsThatOfThePresentSectionsWithAnyThreadCount) {
    const auto design = small_design();
    ASSERT_TRUE(design->mark_unused_location(POF_ITYPE_SECTOR_ID::CORE, 0, 1));
    // Collects the expected input by hand: with sector 1 marked absent, 8 bytes of sector 0 and 3
    // of the tile remain, 11 in all, in sector order and then type order.
    BYTES present;
    for (int32_t i = 0; i < design->get_n_sectors(); ++i) {
        if (!design->get_sector(uint32_t(i)).is_present()) continue;
        for (const auto& [type, section] : design->get_sector(uint32_t(i)).get_sections())
            present.insert(present.end(), section->get_data(),
                           section->get_data() + section->get_type_section().get_num_bytes());
    }
    // zlib's crc32 with a null buffer returns the starting value, which the second call then
    // carries over the bytes.
    const auto expected = uint32_t(crc32(crc32(0L, Z_NULL, 0), present.data(), uInt(present.size())));
    const auto before = HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT);
    // Eight threads are more than the three sections still present, so the split must also hold
    // when there is less work than threads.
    for (const char* threads : {"1", "2", "3", "8"}) {
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT, threads);
        // A non-fatal check, so that a mismatch does not leave the test before the thread count is
        // put back below.
        EXPECT_EQ(design->get_hash()->get_crc(), expected) << threads;
    }
    // The setting outlives this test. One that was absent is erased rather than set to some value,
    // so later tests see the same state as before.
    if (before)
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT, *before);
    else
        HOST_SETTINGS::erase(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT);
}

TEST_F(Pof, UnswizzleUndoesSwizzle) {
    const auto design = small_design();
    POF_ISECTION* krmm = design->find_section("hssi", "krmm2", 5, 2);
    // A copy, as swizzling rewrites the section's bytes in place and the pointer would show only
    // the new ones.
    const BYTES stored(krmm->get_data(), krmm->get_data() + 3);
    design->get_swizzle()->swizzle();
    // For the three-byte section the last two bytes change places: 17, 18, 19 becomes 17, 19, 18.
    EXPECT_EQ(BYTES(krmm->get_data(), krmm->get_data() + 3), (BYTES{stored[0], stored[2], stored[1]}));
    design->get_swizzle()->unswizzle();
    EXPECT_EQ(BYTES(krmm->get_data(), krmm->get_data() + 3), stored);
}

// Packets written by hand into a design file: the assembler's own are handled, others carried over.
TEST_F(Pof, HandlesTheAssemblersPacketsAndCarriesUnknownOnes) {
    const auto design = small_design();
    const std::string path = m_dir.file("packets.sof");
    ASSERT_EQ(write(*design, path), "");
    BYTES file = read_file(path);
    file.resize(file.size() - 8);  // drop the terminator
    // A packet is a 16-bit tag and a 32-bit size, both low byte first, then the data. Only the
    // size's low byte is filled in, so the data must stay under 256 bytes. Byte 8 of the header
    // counts the packets and must grow with each one; the terminator is still in that count
    // although it was cut off, so putting it back adds nothing.
    const auto append = [&](uint16_t tag, const std::string& data) {
        file.insert(file.end(), {uint8_t(tag), uint8_t(tag >> 8), uint8_t(data.size()), 0, 0, 0});
        file.insert(file.end(), data.begin(), data.end());
        ++file[8];
    };
    append(60, "version");
    append(61, "bitstream");
    append(33, "foreign");
    // The head of the terminator: tag 8 and a size of 2 for the CRC. It goes in before the CRC is
    // computed, because the CRC covers everything up to its own two bytes.
    file.insert(file.end(), {8, 0, 2, 0, 0, 0});
    const uint16_t crc = PGM_COMMON::calculate_sof_crc16(file.data(), uint32_t(file.size()), 0xFFFF, true);
    file.insert(file.end(), {uint8_t(crc), uint8_t(crc >> 8)});
    write_file(path, file);

    std::string error;
    const auto back = read(path, error);
    ASSERT_EQ(error, "");
    // Neither the handled packets nor the carried one show up as virtual sections; the foreign
    // packet can be seen only by writing the design again.
    EXPECT_EQ(back->get_vsections().get_n_vsections(), 0u);
    const std::string copy = m_dir.file("copy.sof");
    ASSERT_EQ(write(*back, copy), "");
    // Given an explicit length because the file holds zero bytes. The temporary buffer behind the
    // pointer lives until the end of this statement, by which time the string has its copy.
    const std::string written(reinterpret_cast<const char*>(read_file(copy).data()), read_file(copy).size());
    EXPECT_THAT(written, HasSubstr("foreign"));
    EXPECT_THAT(written, ::testing::Not(HasSubstr("bitstream")));
    EXPECT_THAT(written, ::testing::Not(HasSubstr("version")));
}

TEST_F(Pof, DamageComesBackAsText) {
    const auto design = small_design();
    const std::string path = m_dir.file("good.sof");
    ASSERT_EQ(write(*design, path), "");
    const BYTES good = read_file(path);
    const auto damaged = [&](const char* name, BYTES bytes) {
        write_file(m_dir.file(name), bytes);
        return error_of_reading(m_dir.file(name));
    };
    BYTES flipped = good;
    // The CRC at the end is left as it was, so the changed byte no longer agrees with it.
    flipped[40] ^= 0xFF;
    EXPECT_THAT(damaged("flipped.sof", flipped), HasSubstr("is corrupted: its CRC does not match"));
    EXPECT_THAT(damaged("short.sof", BYTES(good.begin(), good.begin() + 30)), HasSubstr("is corrupted"));
    // These bytes are an intact SOF; nothing but the name under which they are stored is wrong.
    EXPECT_THAT(damaged("typed.pmsf", good), HasSubstr("the file type does not match its extension"));
    EXPECT_THAT(damaged("empty.sof", {}), HasSubstr("is corrupted"));
    EXPECT_THAT(error_of_reading(m_dir.file("missing.sof")), HasSubstr("cannot be read"));
    POF_SECTORS sectors;
    // A null transport is answered with false and a message of its own, without reaching for a
    // file.
    EXPECT_FALSE(pof_get_io_factory()->read_sof(nullptr, &sectors, 0));
    EXPECT_EQ(pof_get_io_factory()->get_error_message(), "No design file to read");
}

// Where the data of the first packet of a tag begin, and how many bytes they hold; {0, 0} without one.
std::pair<size_t, uint32_t> packet_of(const BYTES& bytes, uint16_t tag) {
    const auto dword = [&bytes](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    // Packets start after the 12-byte header, and each step passes the 6-byte head and the data.
    // With a first packet of 6 bytes, its data begin at 18 and the next packet's head at 24. The
    // caller gets the size as the file states it, not checked against the bytes left.
    for (size_t at = 12; at + 6 <= bytes.size(); at += 6 + dword(at + 2))
        if ((bytes[at] | bytes[at + 1] << 8) == tag) return {at + 6, dword(at + 2)};
    return {0, 0};
}

// The file with its terminator's CRC made anew, as a writer of the damage would have.
BYTES resealed(BYTES bytes) {
    // The CRC covers all but the last two bytes, so the terminator's tag and size are included,
    // and it is stored low byte first. The file must therefore end in its terminator; bytes after
    // it would be overwritten instead of the CRC.
    const uint16_t crc = PGM_COMMON::calculate_sof_crc16(bytes.data(), uint32_t(bytes.size() - 2), 0xFFFF, true);
    bytes[bytes.size() - 2] = uint8_t(crc & 0xFF);
    bytes[bytes.size() - 1] = uint8_t(crc >> 8);
    return bytes;
}

// The sector data go from the file straight into the sections; the checks, their order and what is kept
// of a damaged design are those of a read of the whole file.
TEST_F(Pof, DamageAroundTheSectorDataIsFoundInItsOrder) {
    constexpr uint16_t SECTOR_DATA = 58;
    const std::string path = m_dir.file("good.sof");
    ASSERT_EQ(write(*small_design(), path), "");
    const BYTES good = read_file(path);
    const auto [data_at, data_size] = packet_of(good, SECTOR_DATA);
    // The 4 + 4 + 4 + 4 + 3 bytes of the numbered design; the damage below is worked out from this
    // size.
    ASSERT_EQ(data_size, 19u);
    // The header's count includes the terminator, as does the number that the error text gives for
    // the packets held.
    const uint32_t count = good[8] | good[9] << 8;
    // Not resealed: the damage lies in the sector data itself and must be found through the CRC,
    // although those bytes are read straight into the sections.
    const auto flipped = [&](BYTES bytes) {
        bytes[data_at + 7] ^= 0x40;
        return bytes;
    };
    // Resealed, so that the CRC passes and the count is what the verdict names. Only the low byte
    // is written, which needs a count below 255.
    const auto counted_once_more = [&](BYTES bytes) {
        bytes[8] = uint8_t(count + 1);
        return resealed(bytes);
    };
    // The last byte of a packet cut away, and its size with it.
    const auto one_byte_short = [](BYTES bytes, std::pair<size_t, uint32_t> packet) {
        bytes.erase(bytes.begin() + std::ptrdiff_t(packet.first + packet.second - 1));
        // The size field begins four bytes before the data. Its low byte alone is lowered, which
        // is right for the 19 and 16 byte packets used here; a size that is a multiple of 256
        // would also need its upper bytes changed.
        bytes[packet.first - 4] = uint8_t(packet.second - 1);
        return bytes;
    };
    constexpr uint16_t DESIGN_HASH = 59;
    const struct {
        const char* what;
        BYTES bytes;
        std::string error;
        bool laid_out;  // the sections are kept, zeroed
    } cases[] = {
        {"a byte of the sector data changed", flipped(good), "its CRC does not match", false},
        {"one packet more counted", counted_once_more(good),
         "it holds " + std::to_string(count) + " packets but its header counts " + std::to_string(count + 1), false},
        {"the sector data short of the directory", resealed(one_byte_short(good, {data_at, data_size})),
         "the sector data is shorter than its directory", false},
        {"the same with its old CRC", one_byte_short(good, {data_at, data_size}), "its CRC does not match", false},
        {"a design hash of 15 bytes", resealed(one_byte_short(good, packet_of(good, DESIGN_HASH))),
         "its design hash is neither 16 nor 32 bytes", true},
    };
    // The cases fix the order of the checks as well as their texts. The shortened sector data are
    // reported as too short when the CRC is made anew, but as a CRC mismatch when it is not, so
    // the CRC verdict comes first.
    for (const auto& c : cases) {
        const std::string damaged = m_dir.file("damaged.sof");
        write_file(damaged, c.bytes);
        std::string error;
        const auto sectors = read(damaged, error);
        EXPECT_EQ(error, "File " + damaged + " is corrupted: " + c.error) << c.what;
        ASSERT_EQ(sectors->get_n_sectors(), c.laid_out ? 3 : 0) << c.what;
        if (c.laid_out) {
            // The good file has 1 here. Zero shows that sector data already read do not stay in a
            // design that is refused later.
            EXPECT_EQ(sectors->get_sector(0).get_sections().begin()->second->get_data()[0], 0) << c.what;
        }
    }
    POF_SECTORS empty;
    // Needed for a clean read: a design without a device name is answered with an error, even when
    // its sectors are fine.
    empty.set_device_name("KX5ABC");
    ASSERT_EQ(write(empty, m_dir.file("empty.sof")), "");
    // Zero holds both for an empty packet and for none, as packet_of does not tell them apart.
    ASSERT_EQ(packet_of(read_file(m_dir.file("empty.sof")), SECTOR_DATA).second, 0u);
    EXPECT_EQ(error_of_reading(m_dir.file("empty.sof")), "") << "a design without sector data";
}

// The wire form of the sector directory, written by hand for directories that the writer never makes.
void put_varint(std::string& out, uint64_t value) {
    // Seven bits go out at a time, lowest first, with the top bit set on all but the last byte.
    // The conversion to char drops the higher bits: 200 becomes 0xC8, then 0x01. Zero skips the
    // loop and still gives one byte.
    for (; value >= 0x80; value >>= 7) out.push_back(char(value | 0x80));
    out.push_back(char(value));
}
void put_number(std::string& out, uint32_t field, uint64_t value) {
    // The key holds the field number above three bits of wire type, which is 0 for a varint: field
    // 5 gives 0x28.
    put_varint(out, uint64_t(field) << 3);
    put_varint(out, value);
}
void put_bytes(std::string& out, uint32_t field, const std::string& bytes) {
    // Wire type 2 is followed by a length and the bytes, so a nested message is built as a string
    // first and then added whole: field 6 gives the key 0x32.
    put_varint(out, uint64_t(field) << 3 | 2);
    put_varint(out, bytes.size());
    out += bytes;
}

// A section of the directory; unless given, its shape is one row a byte.
struct DECLARED_SECTION {
    uint32_t type;
    uint32_t num_bytes;
    // Optional, so that a declared count of 0 rows can be told from one left open. Left open it
    // becomes num_bytes, which with 8 bits a row always fits the size: {3, 2} is 2 rows of 8 bits,
    // or 2 bytes.
    std::optional<uint32_t> width0 = {};
    uint32_t width1 = 8;
};

// A design of one core sector whose directory declares the sections, in their order, followed by the
// sector data; its CRC is right.
BYTES declared_design(const std::vector<DECLARED_SECTION>& sections, const std::string& data) {
    std::string sector;
    // The sector's coordinates are left out and read as 0, which is why the errors for these files
    // speak of the sector core at x0 y0.
    put_bytes(sector, 1, "core");  // type_name
    for (const DECLARED_SECTION& declared : sections) {
        std::string section;
        put_number(section, 1, declared.type);
        put_number(section, 3, declared.width0.value_or(declared.num_bytes));
        put_number(section, 4, declared.width1);
        // Written as declared, without regard to the data that follow, so a file of a few bytes
        // can claim gigabytes.
        put_number(section, 5, declared.num_bytes);
        put_bytes(sector, 6, section);
    }
    std::string directory;
    put_bytes(directory, 2, sector);
    const std::pair<uint16_t, std::string> packets[] = {{2, "KX5ABC"}, {54, directory}, {58, data}};
    // The count at byte 8 is the three packets and the terminator, so 4.
    BYTES file = {'S', 'O', 'F', 0, 0, 0, 1, 0, uint8_t(std::size(packets) + 1), 0, 0, 0};
    for (const auto& [tag, data] : packets) {
        // All four size bytes are needed here, as a directory of thousands of sections is far
        // longer than 255 bytes.
        const auto size = uint32_t(data.size());
        file.insert(file.end(), {uint8_t(tag), uint8_t(tag >> 8), uint8_t(size), uint8_t(size >> 8),
                                 uint8_t(size >> 16), uint8_t(size >> 24)});
        file.insert(file.end(), data.begin(), data.end());
    }
    // The terminator with two zero bytes where the CRC belongs; resealed fills them in.
    file.insert(file.end(), {8, 0, 2, 0, 0, 0, 0, 0});
    return resealed(file);
}

// The limit is set in a child, so that an allocation that the directory asks for fails at once and
// ends the child instead of taking the machine's memory.
void read_under_memory_limit(const std::string& path, uint64_t headroom) {
    ruroze_test::limit_spare_memory(size_t(headroom));
    // Both endings leave the child with status 0, so the status alone proves nothing: the text on
    // stderr tells a verdict from a failed allocation. The child leaves through _exit, which runs
    // no exit handlers or static destructors of the parent's test program.
    try {
        std::unique_ptr<POF_SECTORS> sectors(new POF_SECTORS());
        ZRL_ZIFSTREAM stream(path, std::ios::in | std::ios::binary, nullptr, 16);
        std::unique_ptr<POF_ITRANSPORT> transport(pof_get_transport_factory()->create_transport(stream));
        pof_get_io_factory()->read_sof(transport.get(), sectors.get(), 0);
        const std::string error = pof_get_io_factory()->get_error_message();
        // The prefix tells whether sectors were kept. A refusal that came only after the layout
        // prints "laid out: " and so fails the match on "verdict: ".
        std::cerr << (sectors->get_n_sectors() != 0 ? "laid out: " : "verdict: ") << error << std::endl;
    } catch (const std::bad_alloc&) {
        std::cerr << "out of memory" << std::endl;
    }
    ::_exit(0);
}

// A directory is held to the sector data's size before a byte of it is allocated: a small file that
// declares gigabytes is refused within half a gigabyte, with nothing laid out.
TEST_F(Pof, RefusesADirectoryLargerThanItsSectorDataBeforeAllocating) {
    constexpr uint32_t LARGEST = 0xFFFFFFFF;
    const struct {
        const char* what;
        std::vector<DECLARED_SECTION> sections;
        uint32_t data_size;
    } cases[] = {
        {"one section of 1.5 GB", {{1, 0x60000000}}, 16},
        {"four sections of the largest size", {{1, LARGEST}, {2, LARGEST}, {3, LARGEST}, {4, LARGEST}}, 16},
        // 32 bits of their sum would be 1.
        {"sections whose sum passes 32 bits", {{1, LARGEST}, {2, 2}}, 1},
    };
    for (const auto& c : cases) {
        const std::string path = m_dir.file("declared.sof");
        write_file(path, declared_design(c.sections, std::string(c.data_size, '\x5A')));
        // The statement runs in a child process, so the memory limit does not touch the tests that
        // follow. Each case has a section above the 512 MB allowed, so allocating before the size
        // check would print "out of memory" instead of the verdict.
        EXPECT_EXIT(read_under_memory_limit(path, uint64_t(512) << 20), ::testing::ExitedWithCode(0),
                    "verdict: File .* is corrupted: the sector data is shorter than its directory")
            << c.what;
    }
}

// A directory padded with empty sectors is refused from the directory, before any sector is laid out:
// 200 000 of them (6 MB) would take more records than the child's 128 MB hold.
TEST_F(Pof, RefusesEmptySectorsFromTheDirectory) {
    // In the first case 0 rows of 8 bits do agree with 0 bytes, so the comparison of shape and
    // size has nothing to object to, and the sector must be refused for the empty section itself.
    const struct {
        std::vector<POF_SECTION_SHAPE> shapes;
        const char* text;
    } cases[] = {
        {{{1, "cram", 0, 8, 0}}, "has a section of type 1 without bytes"},
        {{}, "has no section"},
    };
    for (const auto& c : cases) {
        POF_SECTORS padded;
        padded.set_device_name("KX5ABC");
        // Each x is different, so no sector repeats another's place. The expected text names x0
        // y9, the first one, so the refusal comes at the start of the directory.
        for (uint32_t x = 0; x < 200000; ++x) ASSERT_TRUE(padded.add_sector("core", 9, x, "N/A", c.shapes));
        const std::string path = m_dir.file("padded.sof");
        ASSERT_EQ(write(padded, path), "");
        EXPECT_EXIT(read_under_memory_limit(path, uint64_t(128) << 20), ::testing::ExitedWithCode(0),
                    std::string("verdict: File .* is corrupted: the sector core at x0 y9 ") + c.text);
    }
}

// The sections of a sector are checked for a repeated type in one pass over their sorted types. A
// section takes some 250 bytes while its design is read: 3,000 sections outgrow a core's own cache
// (512 KB) and 24,000 fit in the shared one (32 MB), so that both sizes run from the same level.
TEST_F(Pof, RefusesARepeatedSectionAmongManyInLinearTime) {
    constexpr uint32_t SMALL = 3000;
    std::map<uint32_t, std::string> designs;
    bool refused = true;
    const auto seconds_for = [&](uint32_t count) {
        // The timing helper may ask for the same count again; the map keeps the path of each size,
        // so its file is built once. Building it also stays outside the timed call.
        auto [made, fresh] = designs.emplace(count, m_dir.file("many" + std::to_string(count) + ".sof"));
        if (fresh) {
            std::vector<DECLARED_SECTION> sections;
            // Makes types 0 to count - 2, and the next line repeats the last: for 3,000 sections,
            // 0 to 2,998 and then 2,998 again. The types never descend, so the order check does
            // not step in, and the repeat is met only after all the others.
            for (uint32_t type = 0; type + 1 < count; ++type) sections.push_back({type, 1});
            sections.push_back({count - 2, 1});
            write_file(made->second, declared_design(sections, std::string(count, '\x5A')));
        }
        std::string error;
        const double seconds = ruroze_test::seconds_with_fresh_memory([&] { error = error_of_reading(made->second); });
        // Gathered over all runs and checked once after the timing; a quick failure for some other
        // reason could otherwise pass as linear growth.
        refused = refused && error.find(
                                 "is corrupted: the sector core at x0 y0 is laid out twice or repeats a "
                                 "section") != std::string::npos;
        return seconds;
    };
    EXPECT_TRUE(ruroze_test::grows_linearly(seconds_for, SMALL));
    EXPECT_TRUE(refused);
}

// The sector data hold a sector's sections in the order its directory lists them, and each section
// holds its rows of bits and no more: a directory that says otherwise would hand one section's bytes to
// another, or a shape that the bytes do not fill.
TEST_F(Pof, RefusesSectionsOutOfOrderOrUnlikeTheirShape) {
    // In every case the declared sizes add up to the six bytes of data, so the total size check
    // passes and the order or the shape decides. 3 rows of 11 bits are 33 bits, which would look
    // like 4 bytes if the remainder were dropped. 0x20000000 rows of 64 bits are 2^35 bits, more
    // than 32-bit arithmetic can hold.
    const struct {
        const char* what;
        std::vector<DECLARED_SECTION> sections;
        const char* text;
    } cases[] = {
        {"types in ascending order", {{1, 4, 2, 16}, {3, 2}}, ""},
        {"a type after a greater one", {{3, 2}, {1, 4, 2, 16}}, "lists its sections out of type order"},
        {"the greatest type in the middle", {{1, 2}, {5, 2}, {3, 2}}, "lists its sections out of type order"},
        {"a section of no rows",
         {{1, 4, 0, 32}, {3, 2}},
         "has a section of type 1 whose 4 bytes are not its 0 rows of 32 bits"},
        {"bits that are no whole bytes",
         {{1, 4, 3, 11}, {3, 2}},
         "has a section of type 1 whose 4 bytes are not its 3 rows of 11 bits"},
        {"more rows than bytes",
         {{1, 4}, {3, 2, 0x20000000, 64}},
         "has a section of type 3 whose 2 bytes are not its 536870912 rows of 64 bits"},
        {"the default shape of no section",
         {{1, 4, 0xFFFFFFFF, 0xFFFFFFFF}, {3, 2}},
         "has a section of type 1 whose 4 bytes are not its 4294967295 rows of 4294967295 bits"},
    };
    for (const auto& c : cases) {
        const std::string path = m_dir.file("declared.sof");
        // Distinct letters show which section got which bytes: four A for type 1 and two B for
        // type 3.
        write_file(path, declared_design(c.sections, "AAAABB"));
        std::string error;
        const auto sectors = read(path, error);
        // An empty text marks the one case that must be read without error.
        if (*c.text == '\0') {
            ASSERT_EQ(error, "") << c.what;
            const POF_ISECTOR& sector = sectors->get_sector(0);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector.get_section_of_type(1)->get_data()), 4), "AAAA");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(sector.get_section_of_type(3)->get_data()), 2), "BB");
            continue;
        }
        EXPECT_EQ(error, "File " + path + " is corrupted: the sector core at x0 y0 " + c.text) << c.what;
    }
}

// A FIFO is refused whether a writer fills it or none has come; its open does not wait for one.
TEST_F(Pof, ADesignThatIsNoRegularFileCannotBeRead) {
    const std::string good = m_dir.file("good.sof"), path = m_dir.file("fifo.sof");
    ASSERT_EQ(write(*small_design(), good), "");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string refused = "File " + path + " cannot be read";
    {
        // Opened for both reading and writing, so the open needs no other end, and non-blocking,
        // so a full pipe would make the write fall short and fail the check instead of hanging the
        // test.
        const int writer = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer, 0);
        const BYTES bytes = read_file(good);
        // The whole design is in the pipe before the read begins, so the refusal is for the kind
        // of file and not for missing bytes.
        ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        EXPECT_EQ(error_of_reading(path), refused) << "a writer fills it";
        ::close(writer);
    }
    // The writer was closed at the end of the block above, so the FIFO now has no other end; a
    // plain blocking open for reading would wait here.
    EXPECT_EQ(ruroze_test::without_waiting_for_a_writer(path, [&path] { return error_of_reading(path); }), refused)
        << "no writer";
}

TEST_F(Pof, ADesignWithoutItsTextsTakesItsDeviceFromTheLayout) {
    POF_SECTORS design;
    design.set_layout_device("KX5LAYOUT");
    ASSERT_TRUE(design.add_sector("core", 0, 0, "N/A", {{1, "cram", 1, 8, 1}}));
    const std::string path = m_dir.file("bare.sof");
    ASSERT_EQ(write(design, path), "");
    std::string error;
    const auto back = read(path, error);
    // The read reports the missing device name but keeps the sector it laid out, unlike the
    // refusals of corrupted files that leave no sectors.
    EXPECT_EQ(error, "Invalid header extension POF_IO_FACTORY::read_sof");
    EXPECT_EQ(back->get_n_sectors(), 1);

    ZRL_ZIFSTREAM stream(path, std::ios::in | std::ios::binary, nullptr, 16);
    std::unique_ptr<POF_ITRANSPORT> transport(pof_get_transport_factory()->create_transport(stream));
    std::unique_ptr<POF_IMETADATA> metadata(pof_get_io_factory()->create_metadata());
    // Reading the metadata succeeds on the same file for which read_sof reports an error, and
    // fills the device name from the layout.
    ASSERT_TRUE(pof_get_io_factory()->read_metadata(transport.get(), metadata.get()));
    EXPECT_EQ(metadata->get_device_name(), "KX5LAYOUT");
}

TEST_F(Pof, TemplatesHoldTheLayoutAlone) {
    const auto design = small_design();
    const std::string layout = POF_IO_FACTORY::make_template(*design);
    POF_IO_FACTORY* io = pof_get_io_factory();
    std::unique_ptr<POF_TEMPLATE> parsed(io->parse_template(layout, true));
    ASSERT_NE(parsed, nullptr);
    std::unique_ptr<POF_ISECTORS> fresh(io->create_sectors_from_template(*parsed));
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->get_n_sectors(), 3);
    // The section is there with its shape, but its first byte is zero where the source design has
    // 13: the template carries no sector data.
    EXPECT_EQ(fresh->find_section("core", "eram", 1, 0)->get_data()[0], 0);
    // A failed parse gives null and leaves its reason in the factory, so the result must be
    // checked before it is used.
    EXPECT_EQ(io->parse_template("\xff\xff", true), nullptr);
    EXPECT_NE(io->get_error_message(), "");
}

TEST_F(Pof, TheParserGivesItsVerdict) {
    const auto design = small_design();
    const std::string path = m_dir.file("parse.sof");
    ASSERT_EQ(write(*design, path), "");
    // Goes through the parser and its listener instead of the sector reader, and no sector set is
    // built; an empty text from the listener means that the file is good.
    const auto verdict = [](const std::string& file) {
        std::ostringstream report;
        ZRL_ZIFSTREAM stream(file, std::ios::in | std::ios::binary, nullptr, 16);
        std::unique_ptr<POF_ITRANSPORT> transport(pof_get_transport_factory()->create_transport(stream));
        std::unique_ptr<POF_PARSE_LISTENER> listener(pof_get_parser_factory()->create_listener(report, 0));
        pof_get_parser_factory()->parse(transport.get(), listener.get(), 0);
        return listener->get_text();
    };
    EXPECT_EQ(verdict(path), "");
    BYTES bytes = read_file(path);
    // One bit is changed and the CRC is left alone, so the parser must check it as well.
    bytes[20] ^= 1;
    write_file(path, bytes);
    EXPECT_THAT(verdict(path), HasSubstr("is corrupted"));
}

TEST_F(Pof, ChecksAPmsfAgainstItsStaticDesign) {
    const auto smsf = small_design();
    const std::string smsf_path = m_dir.file("static.smsf");
    ASSERT_EQ(write(*smsf, smsf_path), "");
    PRSEC_FACTORY* prsec = prsec_get_factory();

    POF_SECTORS legal;
    legal.set_device_name("KX5ABC");
    // One sector out of three, with its sections listed in the other order than in the static
    // design: a part of the design is enough, and the order of the shapes does not count.
    ASSERT_TRUE(legal.add_sector("core", 0, 1, "N/A", {{1, "cram", 4, 8, 4}, {3, "eram", 2, 16, 4}}));
    EXPECT_TRUE(prsec->check_pmsf_legality(&legal, smsf_path));
    EXPECT_EQ(prsec->get_error_count(), 0u);

    POF_SECTORS illegal;
    illegal.set_device_name("KX7");
    // Lies where the static design has a core sector, but its cram has 8 bytes instead of 4 and
    // the eram is missing. It still counts as one error, so with the device and the unknown sector
    // at x9 y9 there are three.
    ASSERT_TRUE(illegal.add_sector("core", 0, 1, "N/A", {{1, "cram", 4, 8, 8}}));
    ASSERT_TRUE(illegal.add_sector("core", 9, 9, "N/A", {{1, "cram", 4, 8, 4}}));
    EXPECT_FALSE(prsec->check_pmsf_legality(&illegal, smsf_path));
    ASSERT_EQ(prsec->get_error_count(), 3u);
    // Messages come out in the order in which they were found, and each pop removes one. Emptying
    // the queue here lets the last count below stand for the missing file alone.
    EXPECT_THAT(prsec->pop_error_message(), HasSubstr("PMSF device KX7 differs"));
    EXPECT_THAT(prsec->pop_error_message(), HasSubstr("core_x1_y0 does not match"));
    EXPECT_THAT(prsec->pop_error_message(), HasSubstr("core_x9_y9 is not in the SMSF"));
    EXPECT_EQ(prsec->get_error_count(), 0u);

    EXPECT_FALSE(prsec->check_pmsf_legality(&legal, m_dir.file("missing.smsf")));
    EXPECT_EQ(prsec->get_error_count(), 1u);
}

}  // namespace
