/*
 * Checks the firmware passes of RUROZE_BITSTREAM_FORMAT on small vectors of records built in
 * memory: counting tracks and units, refusing malformed vectors, merging IF groups, packing CPU
 * records forward and writing the digest table into the FIXED action. A FIRMWARE builder appends
 * records in call order and holds the vector that a pass changes in place; the tests then read
 * sizes, types and bytes back. Expected failures are compared by their message text through
 * error_of. Several tests first switch settings on RUROZE_SETTING_MGR, which is shared state, and
 * collect what a pass prints in a MessageSink.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "tests/frame/settings_fixture.h"
#include "tests/support/support.h"

using ruroze_test::error_of;

namespace {

using BYTES = std::vector<unsigned char>;

// Takes the digest straight from OpenSSL, so that the expected values do not come from the code
// under test. The buffer is sized from the digest itself: 32 bytes for SHA-256, 48 for SHA-384.
BYTES evp_digest(const unsigned char* data, size_t size, const EVP_MD* md) {
    BYTES out(EVP_MD_get_size(md));
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data, size, out.data(), &length, md, nullptr), 1);
    return out;
}

// A firmware built record by record; its guard frees what is left.
class FIRMWARE {
public:
    // The guard is bound to `blocks`, so `blocks` must be declared before it: members are
    // destroyed in reverse order, and the guard then runs while the vector still exists.
    FIRMWARE() : m_guard(blocks) {}
    // Writes the action code at offset 0 and the size at offset 4, so `size` must be at least 8.
    // The marker 0x77 at offset 8 is left out of shorter records. The entry count at offset 12
    // starts as zero, which lets a test see whether a pass has written it.
    FIRMWARE& fixed(uint32_t size) {
        BYTES action(size, 0);
        put_dword(action.data(), get_enum_from_string("ACTION", "FIXED_ACTION"));
        put_dword(action.data() + 4, size);
        if (size >= 12) put_dword(action.data() + 8, 0x77);
        return add(RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, action);
    }
    // A CPU action with code 27, which the tests use as an action that is neither FIXED nor IF.
    // Its first 8 bytes are header, so `size` must be at least 8 and the fill byte shows from
    // offset 8 on.
    FIRMWARE& cpu(uint32_t size, unsigned char fill = 0x11) {
        BYTES action(size, fill);
        put_dword(action.data(), 27);
        put_dword(action.data() + 4, size);
        return add(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, action);
    }
    // One byte value fills the whole record, so a test can recognise a data record by its first
    // byte after a pass has reordered the vector.
    FIRMWARE& data(RUROZE_BISTREAM_BLOCK_TYPE type, uint32_t size, unsigned char fill) {
        return add(type, BYTES(size, fill));
    }
    // The raw way in, with no header written and no size checked; tests use it for records that
    // the other builders cannot make, such as a CPU record of 4 bytes.
    FIRMWARE& add(RUROZE_BISTREAM_BLOCK_TYPE type, const BYTES& bytes) {
        blocks.emplace_back(type, bytes.data(), uint32_t(bytes.size()));
        return *this;
    }
    // Public because the passes take the vector by reference and may replace, merge or remove
    // records in it. It must stay declared before the guard.
    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;

private:
    RUROZE_BLOCK_LIST_GUARD m_guard;
};

// An IF action of its header and count alone, governing `count` action records.
BYTES if_action(uint16_t count) {
    BYTES action(12, 0);
    put_dword(action.data(), get_enum_from_string("ACTION", "IF_ACTION"));
    put_dword(action.data() + 4, 12);
    // The count is a 16-bit word at offset 8, directly behind the two header dwords; the last two
    // of the 12 bytes stay zero.
    put_word(action.data() + 8, count);
    return action;
}

// An IF action of `size` bytes governing nothing.
BYTES sized_if(uint32_t size) {
    // Only the header is written, so 8 bytes are enough, and any bytes behind it are zero. With a
    // size of 8 there is no room for the count at all; with 12 or more the count reads as zero.
    BYTES action(size, 0);
    put_dword(action.data(), get_enum_from_string("ACTION", "IF_ACTION"));
    put_dword(action.data() + 4, size);
    return action;
}

}  // namespace

class Firmware : public FreshSettings {};

TEST_F(Firmware, TracksAndUnits) {
    FIRMWARE f;
    // Four alternating runs: CPU (24 and 100), data, CPU (200), data. The second DC1 record below
    // lengthens the last run without opening a new one.
    f.fixed(24)
        .cpu(100)
        .data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 4096, 1)
        .cpu(200)
        .data(RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK, 4096, 2);
    f.data(RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK, 4096, 3);
    // The track is the index of the last run counted from zero, so four runs give 3.
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::get_firmware_track(f.blocks, 4096, false), 3u);
    // Neighbouring CPU records share a unit and each data record takes one of its own: 124 bytes,
    // DC0, 200 bytes, DC1, DC1 make 5.
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::calculate_firmware_4k_block(f.blocks, 0, 4096), 5u);
    // The second argument is room reserved in the first unit. 4080 reserved bytes and the 24 of
    // the FIXED action make the 4104 in the message.
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::calculate_firmware_4k_block(f.blocks, 4080, 4096); }),
              "Size 4104 exceed maximum block size of 4096");

    FIRMWARE bad;
    // Correct records in the wrong order: the vector must begin with the FIXED action.
    bad.data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 4096, 1).fixed(24);
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::get_firmware_track(bad.blocks, 4096, false); }),
              "block.type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK");
    FIRMWARE odd;
    // Configuration data is a valid block type elsewhere, but it has no place in a firmware
    // vector.
    odd.fixed(24).data(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 4096, 1);
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::check_fixed_action_in_firmware(odd.blocks, 4096, false); }),
              "check_fixed_action_in_firmware() - Invaid block type 0x0000010D");
}

TEST_F(Firmware, DigestTableMatchesIndependentDigests) {
    for (auto hash : {PGM_COMMON_XML_ENUM_SHA_256, PGM_COMMON_XML_ENUM_SHA_384}) {
        const EVP_MD* md = hash == PGM_COMMON_XML_ENUM_SHA_256 ? EVP_sha256() : EVP_sha384();
        const uint32_t width = hash == PGM_COMMON_XML_ENUM_SHA_256 ? 32 : 48;
        // Unit 0: FIXED, its table and 3800 bytes; unit 1: DC0; unit 2: 3000 + a record that fills it exactly;
        // unit 3: two more CPU records after that exactly full unit.
        FIRMWARE f;
        // After the pass the first unit holds the grown FIXED action and 3800 bytes: 120 + 3800 =
        // 3920 for SHA-256 and 168 + 3800 = 3968 for SHA-384. Both fit in 4096, so the table does
        // not push a record into another unit.
        f.fixed(24).cpu(3800, 0x21).data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 4096, 0x5A);
        f.cpu(3000, 0x31).cpu(1096, 0x32).cpu(64, 0x41).cpu(64, 0x42);
        // The arguments after the hash are the indentation of the message, the unit size, the
        // width of one table entry and the test mode.
        RUROZE_BITSTREAM_FORMAT::firmware_update_fixed_action(f.blocks, hash, 0, 4096, width, false);
        const RUROZE_BITSTREAM_BLOCK& fixed = f.blocks[0];
        ASSERT_EQ(fixed.size, 24 + 3 * width);
        // The size word inside the action must grow together with the size of the record, or the
        // two would disagree after the table is added.
        EXPECT_EQ(get_dword(fixed.data + 4), fixed.size);
        EXPECT_EQ(get_dword(fixed.data + 8), 0x77u);  // fields of the action are kept
        // Four units give three entries: the first unit holds the table itself and so cannot be
        // covered by it.
        EXPECT_EQ(get_dword(fixed.data + 12), 3u);

        // A digest covers a whole 4096-byte unit. Records 3 and 4 are joined without a gap, 3000 +
        // 1096 = 4096, so this unit has no padding.
        BYTES unit2(4096, 0);
        std::memcpy(unit2.data(), f.blocks[3].data, 3000);
        std::memcpy(unit2.data() + 3000, f.blocks[4].data, 1096);
        // Records 5 and 6 fill only 128 bytes. The rest of the unit is hashed as zeros, so the
        // buffer must be zeroed first.
        BYTES unit3(4096, 0);
        std::memcpy(unit3.data(), f.blocks[5].data, 64);
        std::memcpy(unit3.data() + 64, f.blocks[6].data, 64);
        // In unit order. The data record is already a full unit and is hashed as it stands.
        const BYTES expected[] = {evp_digest(f.blocks[2].data, 4096, md), evp_digest(unit2.data(), 4096, md),
                                  evp_digest(unit3.data(), 4096, md)};
        // Entries start at offset 24, and entry k describes unit k + 1.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(BYTES(fixed.data + 24 + k * width, fixed.data + 24 + (k + 1) * width), expected[k]) << k;
    }
}

TEST_F(Firmware, TestModeTableAndRepacking) {
    FIRMWARE f;
    FIRMWARE short_fixed;
    // Eight bytes hold the header but not the 24 bytes in front of the table. The check of the
    // vector lets such a record pass in test mode; finalising does not.
    short_fixed.fixed(8).data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 64, 1);
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_FORMAT::finalize_firmware(short_fixed.blocks, 0, PGM_COMMON_XML_ENUM_SHA_256, true);
              }),
              "block.size >= 24");
    // Test mode works with units of 64 bytes here. The two 40-byte records need 80 bytes together
    // and so cannot share one; nor does either fit behind the 48 bytes of the FIXED action and its
    // table.
    f.fixed(24).data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 64, 1).cpu(40).cpu(40);
    RUROZE_BITSTREAM_FORMAT::finalize_firmware(f.blocks, 0, PGM_COMMON_XML_ENUM_SHA_256, true);
    const RUROZE_BITSTREAM_BLOCK& fixed = f.blocks[0];
    // Units: FIXED and its table, DC0, 40, 40 -> 4 units, 3 entries.
    ASSERT_EQ(fixed.size, 24u + 3 * 8);
    // In test mode an entry is 8 bytes: the number of the unit it describes, counted from 1
    // because unit 0 holds the table, and a constant in place of a digest.
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(get_dword(fixed.data + 24 + 8 * k), k + 1);
        EXPECT_EQ(get_dword(fixed.data + 28 + 8 * k), 0x12345678u);
    }

    FIRMWARE r;
    // 100 + 3000 = 3100 bytes fit in one unit, but 1000 more would make 4100, so the last record
    // opens a second one.
    r.fixed(100).cpu(3000, 0x61).cpu(1000, 0x62);
    RUROZE_BITSTREAM_FORMAT::firmware_resize_and_repack_data(r.blocks, 4096);
    ASSERT_EQ(r.blocks.size(), 2u);
    // The first unit keeps its action type, since the vector must still start with the FIXED
    // action; the unit built from other CPU records becomes fixed data.
    EXPECT_EQ(r.blocks[0].type, RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK);
    EXPECT_EQ(r.blocks[1].type, RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK);
    EXPECT_EQ(r.blocks[0].size, 4096u);
    // Offset 3099 is the last byte of the 3000-byte record and 3100 the first of the zero padding.
    // Offsets 999 and 1000 mark the same border in the second unit.
    EXPECT_EQ(r.blocks[0].data[3099], 0x61);
    EXPECT_EQ(r.blocks[0].data[3100], 0);
    EXPECT_EQ(r.blocks[1].data[999], 0x62);
    EXPECT_EQ(r.blocks[1].data[1000], 0);
}

TEST_F(Firmware, IfGroupsMergeAndCpuRecordsMoveForward) {
    FIRMWARE f;
    // This local vector hides the helper function of the same name for the rest of the test. Its
    // count of 2 claims the next two CPU records.
    BYTES if_action(12, 0);
    put_dword(if_action.data(), get_enum_from_string("ACTION", "IF_ACTION"));
    put_dword(if_action.data() + 4, 12);
    put_word(if_action.data() + 8, 2);
    f.fixed(24).add(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, if_action);
    // The data record stands between the IF and the two records it governs, so the merge has to
    // reach past it.
    f.data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 4096, 1).cpu(16).cpu(20);
    RUROZE_BITSTREAM_FORMAT::manager_if_blocks(f.blocks, 4096);
    // The IF and its two records become one of 12 + 16 + 20 = 48 bytes, and the data record moves
    // behind it. Five records turn into three.
    ASSERT_EQ(f.blocks.size(), 3u);
    EXPECT_EQ(f.blocks[1].size, 48u);
    EXPECT_EQ(f.blocks[2].type, RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK);

    // Track 2: the CPU record after the data moves into the room of the first unit.
    FIRMWARE g;
    // The first unit has room for all CPU records: 24 bytes, one 32-byte table entry, 100 and 200
    // make 356.
    g.fixed(24).cpu(100).data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 4096, 1).cpu(200, 0x44);
    RUROZE_BITSTREAM_FORMAT::finalize_firmware(g.blocks, 0, PGM_COMMON_XML_ENUM_SHA_256, false);
    ASSERT_EQ(g.blocks.size(), 4u);
    EXPECT_EQ(g.blocks[2].size, 200u);
    EXPECT_EQ(g.blocks[3].type, RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK);
    // With the CPU record moved forward, only the data unit is left besides the first, so the
    // table has one entry. Without the move there would have been two.
    EXPECT_EQ(get_dword(g.blocks[0].data + 12), 1u);

    FIRMWARE h;
    // The IF claims two records but only one follows, so one is still owed when the vector ends.
    h.fixed(24).add(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, if_action).cpu(16);
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::manager_if_blocks(h.blocks, 4096); }), "if_action_count == 0");
    EXPECT_EQ(
        error_of([&] { RUROZE_BITSTREAM_FORMAT::finalize_firmware(h.blocks, 0, PGM_COMMON_XML_ENUM_SHA_NONE, false); }),
        "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384");
}

// Sizes that the caller passes and the records cannot hold: the unit read for a digest, the entries written.
TEST_F(Firmware, RefusesSizesThatWouldReachPastARecord) {
    // `unit` and `entry` are the caller's sizes. The first case reads 4096 bytes from a 128-byte
    // record, the second writes 48 bytes into a 32-byte slot and the third writes an 8-byte marker
    // into 4.
    const struct {
        const char* what;
        uint32_t unit;
        uint32_t entry;
        PGM_COMMON_XML_ENUM hash;
        bool test;
        const char* text;
    } cases[] = {
        {"digests of units shorter than 4096 bytes", 128, 32, PGM_COMMON_XML_ENUM_SHA_256, false,
         "test || BLOCK_SIZE == 4096"},
        {"SHA-384 digests in 32-byte entries", 4096, 32, PGM_COMMON_XML_ENUM_SHA_384, false,
         "hash_size == digest size"},
        {"test markers in 4-byte entries", 64, 4, PGM_COMMON_XML_ENUM_SHA_256, true, "hash_size == digest size"},
    };
    for (const auto& c : cases) {
        FIRMWARE f;
        // Two data records and the FIXED action make three units, so there is a table to write and
        // there are records to read.
        f.fixed(24).data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, c.unit, 1);
        f.data(RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK, c.unit, 2);
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_FORMAT::firmware_update_fixed_action(f.blocks, c.hash, 0, c.unit, c.entry,
                                                                            c.test);
                  }),
                  c.text)
            << c.what;
    }

    // CPU records shorter than an action header have no size word (the sanitizer build sees one read).
    BYTES bare_if(4, 0);
    put_dword(bare_if.data(), get_enum_from_string("ACTION", "IF_ACTION"));
    // The short record is the IF itself in the first group and the record governed by a complete
    // IF in the second, so both places that read a size word are covered.
    const std::vector<BYTES> groups[] = {{bare_if}, {if_action(1), BYTES(4, 0)}};
    for (const auto& group : groups) {
        FIRMWARE f;
        f.fixed(24);
        for (const BYTES& record : group) f.add(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, record);
        EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::manager_if_blocks(f.blocks, 4096); }),
                  "temp.front().size == get_dword(temp.front().data + 4)")
            << group.size();
    }
}

// A pass that fails part-way leaves the records it has handled in the caller's vector, whole, and
// frees the rest: nothing is left registered once the caller has freed its vector.
TEST_F(Firmware, AFailedPassLosesNoRecord) {
    // Tracking registers the memory of the records, which is what lets the end of each case detect
    // a record that was lost.
    RUROZE_SETTING_MGR::set_memory_track(true);
    using BLOCKS = std::vector<RUROZE_BITSTREAM_BLOCK>;
    // `left` is the number of records still in the vector after the failure. In the last case the
    // FIXED action needs 48 + 3 * 8 = 72 bytes in a unit of 64; the pass stops with all four
    // records in place.
    const struct {
        const char* what;
        std::function<void(FIRMWARE&)> build;
        std::function<void(BLOCKS&)> run;
        const char* text;
        size_t left;
    } cases[] = {
        {"repacking, a data record short of a unit",
         [](FIRMWARE& f) {
             // The records of 100 and 3000 bytes make the first unit and the one of 1000 the
             // second, hence two left. The data record is then refused, and the 52-byte record
             // behind it is not reached but must still be freed.
             f.fixed(100).cpu(3000).cpu(1000).data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 100, 1).cpu(52);
         },
         [](BLOCKS& b) { RUROZE_BITSTREAM_FORMAT::firmware_resize_and_repack_data(b, 4096); },
         "Type 004 should be 0x00001000 size, but found 0x00000064 size", 2},
        {"an IF group larger than a unit",
         [](FIRMWARE& f) {
             // The merged record would be 12 + 4088 = 4100 bytes. The FIXED action and the IF
             // remain, while the two governed records are freed.
             f.fixed(24).add(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, if_action(1)).cpu(4088).cpu(16);
         },
         [](BLOCKS& b) { RUROZE_BITSTREAM_FORMAT::manager_if_blocks(b, 4096); },
         "(firmware.at(if_start_index).size + temp.front().size) <= BLOCK_SIZE", 2},
        {"an IF shorter than its condition",
         [](FIRMWARE& f) { f.fixed(24).add(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, sized_if(8)); },
         [](BLOCKS& b) { RUROZE_BITSTREAM_FORMAT::manager_if_blocks(b, 4096); }, "temp.front().size >= 12", 1},
        {"an IF alone larger than a unit",
         [](FIRMWARE& f) { f.fixed(24).add(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, sized_if(68)); },
         [](BLOCKS& b) { RUROZE_BITSTREAM_FORMAT::manager_if_blocks(b, 64); }, "temp.front().size <= BLOCK_SIZE", 1},
        // Units: FIXED and 16 bytes, DC0, 8 bytes; reserving three entries leaves no room for the FIXED action.
        {"packing, a first unit too small for the table",
         [](FIRMWARE& f) { f.fixed(48).cpu(16).data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 64, 1).cpu(8); },
         [](BLOCKS& b) { RUROZE_BITSTREAM_FORMAT::finalize_firmware(b, 0, PGM_COMMON_XML_ENUM_SHA_256, true); },
         "data_size <= BLOCK_SIZE", 4},
    };
    for (const auto& c : cases) {
        {
            // The inner scope ends the life of the builder, and with it of the records left,
            // before the memory check below. One that had been freed already but left in the
            // vector would be freed twice here.
            FIRMWARE f;
            c.build(f);
            EXPECT_EQ(error_of([&] { c.run(f.blocks); }), c.text) << c.what;
            ASSERT_EQ(f.blocks.size(), c.left) << c.what;
            // A record whose data had been handed on but which still stands in the vector would
            // show a null pointer.
            for (const auto& block : f.blocks) EXPECT_NE(block.data, nullptr) << c.what;
        }
        // Messages are printed in stand-alone mode only, so it is switched on just for the check
        // and off again before the next case.
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        const ruroze_test::MessageSink sink;
        // With `true` it reports memory that is still registered, so an empty sink means that
        // nothing was lost.
        RUROZE_SETTING_MGR::delete_all_mem_ptr(true);
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        EXPECT_THAT(sink.texts(), testing::IsEmpty()) << c.what;
    }
}

// Every rule of a firmware vector, each broken by one record.
TEST_F(Firmware, ChecksRefuseEachBrokenRule) {
    using F = RUROZE_BITSTREAM_FORMAT;
    // A case with an empty text must pass. HPS data of only 64 bytes does so because this check
    // does not ask for full data units; counting tracks and units does.
    const struct {
        const char* what;
        std::function<void(FIRMWARE&)> build;
        bool test;
        const char* text;
    } cases[] = {
        {"no record", [](FIRMWARE&) {}, false, "firmware.size()"},
        {"FIXED record shorter than its header", [](FIRMWARE& f) { f.fixed(20); }, false, "test || block.size >= 24"},
        {"FIXED record not hashable", [](FIRMWARE& f) { f.fixed(24).blocks[0].hashable = false; }, false,
         "block.routing == FBGEN_BLOCK_ROUTING_TYPE1 && block.hashable"},
        {"FIXED record routed to a data channel",
         [](FIRMWARE& f) { f.fixed(24).blocks[0].routing = FBGEN_BLOCK_ROUTING_FIFO0; }, true,
         "block.routing == FBGEN_BLOCK_ROUTING_TYPE1 && block.hashable"},
        {"FIXED record of another action", [](FIRMWARE& f) { put_dword(f.fixed(24).blocks[0].data, 27); }, false,
         "test || get_dword(block.data) == FIXED_ACTION"},
        {"FIXED record whose size word differs", [](FIRMWARE& f) { put_dword(f.fixed(24).blocks[0].data + 4, 28); },
         false, "test || get_dword(block.data + 4) == block.size"},
        {"record beyond a unit", [](FIRMWARE& f) { f.fixed(24).cpu(4100); }, false, "block.size <= BLOCK_SIZE"},
        {"FIXED record beyond a unit", [](FIRMWARE& f) { f.fixed(4100); }, false, "block.size <= BLOCK_SIZE"},
        {"two FIXED records", [](FIRMWARE& f) { f.fixed(24).fixed(24); }, false, "fixed_action_count == 1"},
        {"HPS data has its place", [](FIRMWARE& f) { f.fixed(24).data(RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK, 64, 1); },
         false, ""},
        {"test mode lets a short FIXED record of any code pass",
         [](FIRMWARE& f) {
             // Breaks two rules at once, the 24-byte minimum and the action code, both of which
             // are waived in test mode.
             f.fixed(8);
             put_dword(f.blocks[0].data, 27);
         },
         true, ""},
    };
    for (const auto& c : cases) {
        FIRMWARE f;
        c.build(f);
        // The check is called on its own, so the message comes from it and not from a later pass.
        EXPECT_EQ(error_of([&] { F::check_fixed_action_in_firmware(f.blocks, 4096, c.test); }), c.text) << c.what;
    }

    // Tracks and units have rules of their own for data records.
    FIRMWARE cpu_only;
    // 24 + 100 + 4000 = 4124 bytes do not fit in one unit, but without a data record they are
    // still a single run: track 0, two units.
    cpu_only.fixed(24).cpu(100).cpu(4000);
    EXPECT_EQ(F::get_firmware_track(cpu_only.blocks, 4096, false), 0u);
    EXPECT_EQ(F::calculate_firmware_4k_block(cpu_only.blocks, 0, 4096), 2u);
    std::vector<RUROZE_BITSTREAM_BLOCK> none;
    EXPECT_EQ(F::calculate_firmware_4k_block(none, 0, 4096), 0u);
    FIRMWARE short_data;
    // Four bytes short of a unit. A data record is not padded, so both counts insist on the exact
    // size.
    short_data.fixed(24).data(RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK, 4092, 1);
    EXPECT_EQ(error_of([&] { F::get_firmware_track(short_data.blocks, 4096, false); }), "block.size == BLOCK_SIZE");
    EXPECT_EQ(error_of([&] { F::calculate_firmware_4k_block(short_data.blocks, 0, 4096); }),
              "block.size == BLOCK_SIZE");
    FIRMWARE data_first;
    data_first.data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 4096, 1).fixed(24);
    EXPECT_EQ(error_of([&] { F::calculate_firmware_4k_block(data_first.blocks, 0, 4096); }), "block_index > 0");
    FIRMWARE oversized;
    // The record does not fit behind the 24 bytes and would open a new unit, but at 5000 bytes it
    // is too large for an empty one too. The message therefore names its own size.
    oversized.fixed(24).cpu(5000);
    EXPECT_EQ(error_of([&] { F::calculate_firmware_4k_block(oversized.blocks, 0, 4096); }),
              "Size 5000 exceed maximum block size of 4096");
}

// One unit carries no table; more print the step in stand-alone mode at the caller's indentation.
TEST_F(Firmware, DigestPassTellsItsStepAndLeavesASingleUnitAlone) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_info_offset(1);
    {
        FIRMWARE single;
        single.fixed(24).cpu(100);
        // Keeping the pointer shows that the record is not even reallocated when there is no table
        // to add.
        const unsigned char* before = single.blocks[0].data;
        const ruroze_test::MessageSink sink;
        RUROZE_BITSTREAM_FORMAT::firmware_update_fixed_action(single.blocks, PGM_COMMON_XML_ENUM_SHA_256, 2, 4096, 32,
                                                              false);
        EXPECT_EQ(single.blocks[0].data, before);
        EXPECT_EQ(single.blocks[0].size, 24u);
        // Still the zero from the builder, so the count was not written either.
        EXPECT_EQ(get_dword(single.blocks[0].data + 12), 0u);
        EXPECT_TRUE(sink.lines().empty());
    }
    // The printed level is the indentation added to the offset, 2 + 1 = 3. The value 0xFFFFFFFF
    // must come out as level 0 and not as a huge indentation.
    const struct {
        uint32_t indent;
        uint32_t offset;
        unsigned int level;
    } cases[] = {{2, 1, 3}, {0xFFFFFFFF, 0, 0}};
    for (const auto& c : cases) {
        RUROZE_SETTING_MGR::set_info_offset(c.offset);
        FIRMWARE f;
        f.fixed(24).data(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, 4096, 1);
        const ruroze_test::MessageSink sink;
        RUROZE_BITSTREAM_FORMAT::firmware_update_fixed_action(f.blocks, PGM_COMMON_XML_ENUM_SHA_256, c.indent, 4096, 32,
                                                              false);
        ASSERT_EQ(sink.lines().size(), 1u) << c.indent;
        EXPECT_EQ(sink.lines()[0].type, 0);
        EXPECT_EQ(sink.lines()[0].level, c.level) << c.indent;
        EXPECT_EQ(sink.lines()[0].text, "Update FIXED action");
        // 24 bytes and one 32-byte entry for the single data unit.
        EXPECT_EQ(f.blocks[0].size, 56u);
        EXPECT_EQ(get_dword(f.blocks[0].data + 12), 1u);
    }
}

namespace {

// The records in order, a CPU record as C and its size, a data record as D and its fill byte.
std::vector<std::string> record_names(const std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    // A data record is named by its first byte, so it must not be empty, and each data record of a
    // test needs its own fill value.
    std::vector<std::string> names;
    for (const RUROZE_BITSTREAM_BLOCK& b : blocks)
        names.push_back(b.routing == FBGEN_BLOCK_ROUTING_TYPE1 ? "C" + std::to_string(b.size)
                                                               : "D" + std::to_string(b.data[0]));
    return names;
}

constexpr auto DC0 = RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK;

}  // namespace

// From the fourth track on, whole units of later CPU records are pulled forward past the data, each
// run followed by the data records whose predecessors are all placed; the first two tracks stay.
TEST_F(Firmware, StaticPackingFillsWholeUnitsFromTheFourthTrack) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    // A failed check is reported here instead of ending the run.
    RUROZE_SETTING_MGR::set_test_assertion(true);
    // `track` is the value counted before anything moves, so 4 is returned even for a result that
    // has fewer runs.
    const struct {
        const char* what;
        std::function<void(FIRMWARE&)> build;
        uint32_t track;
        std::vector<std::string> order;
    } cases[] = {
        {"a unit full to its last byte",
         [](FIRMWARE& f) { f.fixed(24).cpu(100).data(DC0, 4096, 1).cpu(2048).data(DC0, 4096, 2).cpu(2048); },
         4,
         {"C24", "C100", "D1", "C2048", "C2048", "D2"}},
        {"a record that does not fit opens the next run",
         [](FIRMWARE& f) {
             // 3000 + 2000 exceeds 4096, so the second record starts a new run. The 96 bytes would
             // fit behind the 3000, but CPU records keep their order; they join the 2000 instead
             // and thereby pass the third data record.
             f.fixed(24).cpu(100).data(DC0, 4096, 1).cpu(3000).data(DC0, 4096, 2).cpu(2000);
             f.data(DC0, 4096, 3).cpu(96);
         },
         6,
         {"C24", "C100", "D1", "C3000", "D2", "C2000", "C96", "D3"}},
        {"three tracks are left alone",
         [](FIRMWARE& f) { f.fixed(24).cpu(100).data(DC0, 4096, 1).cpu(2048).data(DC0, 4096, 2); },
         3,
         {"C24", "C100", "D1", "C2048", "D2"}},
    };
    for (const auto& c : cases) {
        FIRMWARE f;
        c.build(f);
        const ruroze_test::MessageSink sink;
        // The last arguments are the unit size, the width of a table entry and the test mode.
        EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::static_optimize_firmware(f.blocks, 4096, 32, false), c.track) << c.what;
        EXPECT_EQ(record_names(f.blocks), c.order) << c.what;
        // The warning marks that a packing pass has started, so it is missing when fewer than four
        // switches between CPU and data are found.
        EXPECT_EQ(sink.warnings(), c.track < 4
                                       ? std::vector<std::string>{}
                                       : std::vector<std::string>{"Try to optimize CPU routing ... static packing"})
            << c.what;
    }

    // Finalising repeats the passes until nothing moves: the static pass once, then the dynamic pass pulls
    // the first 2048 bytes into the first unit, and a second dynamic pass finds no more room.
    FIRMWARE f;
    f.fixed(24).cpu(100).data(DC0, 4096, 1).cpu(2048).data(DC0, 4096, 2).cpu(2048);
    const ruroze_test::MessageSink sink;
    // The first unit takes 120 + 100 + 2048 = 2268 bytes. Another 2048 would make 4316, so the
    // second such record stays behind the first data record.
    RUROZE_BITSTREAM_FORMAT::finalize_firmware(f.blocks, 0, PGM_COMMON_XML_ENUM_SHA_256, false);
    EXPECT_EQ(record_names(f.blocks), (std::vector<std::string>{"C120", "C100", "C2048", "D1", "C2048", "D2"}));
    // Four units remain: the first, D1, the 2048 bytes and D2. Three entries of 32 bytes explain
    // the grown size of 120.
    EXPECT_EQ(get_dword(f.blocks[0].data + 12), 3u);
    // The last message belongs to a pass that moves nothing; finalising needs it to find out that
    // it is done.
    EXPECT_EQ(sink.warnings(), (std::vector<std::string>{"Try to optimize CPU routing ... static packing",
                                                         "Try to optimize CPU routing ... dynamic packing",
                                                         "Try to optimize CPU routing ... dynamic packing"}));
}

// The leading tracks that a packing pass keeps: both the CPU track and the data track after it for the
// static pass, the CPU track alone with its last unit's bytes for the dynamic one.
TEST_F(Firmware, LeadingTracksAreCopiedWhole) {
    // `extra` is room reserved in the first unit. In the first case 40 + 24 + 100 + 4000 = 4164
    // exceeds 4096, so the last unit holds 4000. In the third, 8 + 24 + 4072 = 4104 is too much,
    // and 4072 + 8 = 4080 bytes share the second unit.
    const struct {
        const char* what;
        std::function<void(FIRMWARE&)> build;
        uint32_t extra;
        uint32_t two_tracks;
        uint32_t first_track;
        uint32_t last_unit;
    } cases[] = {
        {"a record past the unit opens the next",
         [](FIRMWARE& f) { f.fixed(24).cpu(100).cpu(4000).data(DC0, 4096, 1).cpu(52).data(DC0, 4096, 2); }, 40, 4, 3,
         4000},
        {"a unit filled to its last byte stays open",
         [](FIRMWARE& f) { f.fixed(24).cpu(4072).cpu(8).data(DC0, 4096, 1); }, 0, 4, 3, 8},
        {"the reserve counts against the first unit",
         [](FIRMWARE& f) { f.fixed(24).cpu(4072).cpu(8).data(DC0, 4096, 1); }, 8, 4, 3, 4080},
        {"no data record: everything is copied", [](FIRMWARE& f) { f.fixed(24).cpu(100); }, 0, 2, 2, 124},
        {"data first: no CPU track", [](FIRMWARE& f) { f.data(DC0, 4096, 1).fixed(24).cpu(8); }, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        FIRMWARE f;
        c.build(f);
        const auto count = uint32_t(f.blocks.size());
        std::vector<RUROZE_BITSTREAM_BLOCK> kept;
        // Longer than the largest case of six records, so there is an unmarked entry behind the
        // copied ones for the negative check below.
        bool marks[8] = {};
        EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::copy_first_two_firmware_track(kept, f.blocks.data(), marks, count),
                  c.two_tracks)
            << c.what;
        EXPECT_EQ(kept.size(), c.two_tracks) << c.what;
        // The marks tell a packing pass which records are already placed, so there must be one for
        // each record copied.
        EXPECT_EQ(uint32_t(std::count(std::begin(marks), std::end(marks), true)), c.two_tracks) << c.what;
        EXPECT_TRUE(RUROZE_BITSTREAM_FORMAT::make_sure_all_previous_cpu_is_marked(marks, c.two_tracks)) << c.what;
        EXPECT_FALSE(RUROZE_BITSTREAM_FORMAT::make_sure_all_previous_cpu_is_marked(marks, c.two_tracks + 1)) << c.what;

        // The copy functions insist on an empty target, and old marks would spoil the count.
        kept.clear();
        std::fill(std::begin(marks), std::end(marks), false);
        // A value that no case expects, so the function is seen to write the result even when it
        // is 0.
        uint32_t last_unit = 99;
        EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::copy_first_bitstream_track(kept, f.blocks.data(), marks, count, c.extra,
                                                                      4096, last_unit),
                  c.first_track)
            << c.what;
        EXPECT_EQ(last_unit, c.last_unit) << c.what;
        EXPECT_EQ(uint32_t(std::count(std::begin(marks), std::end(marks), true)), c.first_track) << c.what;
    }

    FIRMWARE f;
    f.fixed(24).cpu(100);
    bool marks[2] = {};
    uint32_t last_unit = 0;
    std::vector<RUROZE_BITSTREAM_BLOCK> kept;
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::copy_first_two_firmware_track(kept, f.blocks.data(), marks, 0), 0u);
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::copy_first_bitstream_track(kept, f.blocks.data(), marks, 0, 0, 4096, last_unit),
              0u);
    // 4080 + 24 = 4104: the very first record already overflows with the reserve, and a new unit
    // would not help.
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_FORMAT::copy_first_bitstream_track(kept, f.blocks.data(), marks, 2, 4080, 4096,
                                                                      last_unit);
              }),
              "data_size <= BLOCK_SIZE");
    // A target that already holds one record is refused by both functions, which protects the
    // order of the vector they build.
    kept.assign(1, f.blocks[0]);
    EXPECT_EQ(
        error_of([&] { RUROZE_BITSTREAM_FORMAT::copy_first_two_firmware_track(kept, f.blocks.data(), marks, 2); }),
        "firmware.size() == 0");
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_FORMAT::copy_first_bitstream_track(kept, f.blocks.data(), marks, 2, 0, 4096,
                                                                      last_unit);
              }),
              "firmware.size() == 0");
    // With no records in front there is nothing that could be unmarked.
    EXPECT_TRUE(RUROZE_BITSTREAM_FORMAT::make_sure_all_previous_cpu_is_marked(marks, 0));
}
