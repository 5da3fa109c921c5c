// The steps of the encryption job one by one: each refuses what a damaged section or a wrong caller
// hands it, and does exactly its own part.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>

#include "keys/crypto_fixture.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/frame/bytes.h"
#include "security/encryption_fixture.h"
#include "support/support.h"

namespace ruroze_test {
namespace {

using ::testing::HasSubstr;
using JOB = RUROZE_BITSTREAM_ENCRYPTION;
using KEY_LIST = JOB::KEY_LIST;

// The action codes of the ACTION table, and the data types of their streams.
constexpr uint32_t SECTOR_GROUP = 23, SETUP_DECOMP = 21, HPS_DOWNLOAD = 43, COMMENT = 15;
// These are plain uint32_t values, not enum values, so that cases can also pass a number that is
// no stream kind, such as 7 or 12. A helper casts back to the enum where a step's signature asks
// for it.
constexpr uint32_t CONFIG = RUROZE_BITSTREAM_CONFIG_DATA, SETUP = RUROZE_BITSTREAM_SETUP_DATA,
                   HPS = RUROZE_BITSTREAM_HPS_DATA;

// A key record of our own: key bytes `fill`, IV bytes fill + 1.
RUROZE_KEY_OWNER key_of(unsigned char fill) {
    // Key and IV get different bytes so that a mix-up shows: key_of(0x61) has 32 key bytes of 0x61
    // and 16 IV bytes of 0x62. A fill of 0xFF would wrap the IV bytes to 0.
    RUROZE_KEY_OWNER key = ruroze_tracked_key(new RUROZE_KEY());
    const BYTES bytes(32, fill);
    const BYTES iv(16, static_cast<unsigned char>(fill + 1));
    key->set_key(bytes.data(), 32);
    key->set_iv(iv.data(), 16);
    return key;
}

// Describes one encrypted range. The action code is read from the buffer at the time of the call,
// so the action header must be written first. The range keeps a raw pointer into that buffer,
// which must outlive it and must not be reallocated. A block count of 0 means that no stream block
// is still to come, which is what the steps taking whole streams insist on.
RUROZE_BITSTREAM_AES_INFO range(uint32_t data_type, unsigned char* action, std::vector<uint32_t> offsets,
                                uint32_t block_count = 0) {
    return {data_type, false, block_count, action, std::move(offsets), get_dword(action)};
}

// An action block with one action of that code and size at `at`, a COMMENT action of 8 bytes after it.
BYTES action_block(uint32_t code, uint32_t size, uint32_t at = 0, uint32_t blocks = 3) {
    // The rest of the block stays zero, which matters: the steps that insert a vector check that
    // the end of the block is unused, and the walk over later actions takes zeros as padding.
    BYTES bytes(BLOCK, 0);
    put_dword(bytes.data() + at, code);
    put_dword(bytes.data() + at + 4, size);
    put_dword(bytes.data() + at + 8, blocks);
    // The COMMENT action goes in only when its 8 bytes still fit. With size 24 at 0 it lands at
    // 24; with size 32 at BLOCK - 32 the sum is BLOCK + 8, so nothing is written past the block.
    if (at + size + 8 <= BLOCK) {
        put_dword(bytes.data() + at + size, COMMENT);
        put_dword(bytes.data() + at + size + 4, 8);
    }
    return bytes;
}

// Makes blocks of one type with the pattern numbers 70, 71 and so on, one number per block, so
// that a change of their order can be noticed. The caller owns the block data and must put the
// list under a guard or own(), or pass it to a step that empties it.
BLOCKS patterned(RUROZE_BISTREAM_BLOCK_TYPE type, uint32_t count) {
    BLOCKS blocks;
    for (uint32_t i = 0; i < count; ++i) blocks.push_back(patterned_block(type, 70 + i));
    return blocks;
}

// Copies the bytes out, so that they can still be compared after a step has emptied the list or
// put new blocks in it.
std::vector<BYTES> contents(const BLOCKS& blocks) {
    std::vector<BYTES> bytes;
    for (const RUROZE_BITSTREAM_BLOCK& block : blocks) bytes.emplace_back(block.data, block.data + block.size);
    return bytes;
}

// Fixture for calling the steps of a job one at a time. job() hands out references to jobs that
// the fixture owns until the test ends, and expect_refusals() runs a table of calls against the
// exact error texts they must give.
class EncryptionSteps : public AnalysisTest {
protected:
    // The jobs must go before the base fixture cleans up: a job keeps its own key registered while
    // it lives, so in the other order the base would run with those keys still in place.
    void TearDown() override {
        m_jobs.clear();
        AnalysisTest::TearDown();
    }

    // A job that has gone over a plain section without a key, so that its steps can be called one by
    // one: its base key is set, its section is CORE, its update ratio and data-info list are these.
    JOB& job(uint32_t ratio = 0, std::vector<RUROZE_ENCRYPTION_DATA_INFO>* info = nullptr, uint32_t key_select = 0) {
        // The constructor itself runs the whole job on this plain input, and that run is what sets
        // the state the steps need. An empty key string keeps the section unencrypted.
        BYTES input = sector_group_section(false);
        BLOCKS blocks;
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
        // The data-info list is passed by address and the job later removes entries from the
        // caller's own vector, so that vector must outlive the calls made on the job. Tests also
        // use this to change the list between calls.
        m_jobs.push_back(std::make_unique<JOB>(input.data(), static_cast<uint32_t>(input.size()), blocks, "tolven", "",
                                               key_select, ratio, 1, 0, 1, info));
        // The blocks made by the constructor's run are of no use to the steps, so they are freed
        // here. The guard covers the case where the constructor throws before this point.
        guard.free_all();
        return *m_jobs.back();
    }

    // Each call must fail with its text. (The job's own key is registered while it lives, so leaks are
    // looked for by the tests of the whole job.)
    struct REFUSAL {
        // Label printed when the row fails; several rows share one error text, so the text alone
        // would not tell which of them went wrong.
        const char* what;
        std::function<void()> call;
        // The whole text is compared, not a part of it. An empty text means that the call must go
        // through, which some tables use for a good case next to the bad ones.
        std::string text;
    };
    void expect_refusals(const std::vector<REFUSAL>& cases) {
        // The rows run in table order and a mismatch does not stop the loop, so one wrong row does
        // not hide the next. Rows that share buffers can therefore affect later rows, and their
        // order then matters.
        for (const REFUSAL& c : cases) {
            EXPECT_EQ(error_of(c.call), c.text) << c.what;
        }
    }

private:
    // Held by pointer so that growth of the vector does not move a job: tests keep references to
    // several jobs at once, and those references must stay good while more are added.
    std::vector<std::unique_ptr<JOB>> m_jobs;
};

TEST_F(EncryptionSteps, KeyRatiosAreLowOneBitsUpTo255) {
    // The loop goes one past the top of the range to meet the range check as well. 256 breaks both
    // rules but must give the range text, so that check comes first; 2, for example, must give the
    // power-of-2 text. 0 counts as 1 - 1 and is accepted.
    for (uint32_t ratio = 0; ratio <= 256; ++ratio) {
        const bool accepted = ratio == 0 || ratio == 1 || ratio == 3 || ratio == 7 || ratio == 15 || ratio == 31 ||
                              ratio == 63 || ratio == 127 || ratio == 255;
        // The name given here comes back inside the message, which lets a caller with more than
        // one ratio tell the user which one is wrong.
        const std::string text = error_of([&] { JOB::check_encryption_key_ratio(ratio, "TEST"); });
        if (accepted)
            EXPECT_EQ(text, "") << ratio;
        else if (ratio > 255)
            EXPECT_EQ(text, "Encryption key TEST ratio must be in range 0 - 255 (inclusive), but found 256");
        else
            EXPECT_EQ(text, "Encryption key TEST ratio must be ((power of 2) - 1), but found " + std::to_string(ratio));
    }
}

TEST_F(EncryptionSteps, FindsTheActionOfTheFrontRange) {
    // The action starts at 8, not 0, so that the size of what stands before it enters into the
    // results. It ends at 8 + 40 = 48, where the COMMENT action begins.
    BYTES block = action_block(SECTOR_GROUP, 40, 8);
    unsigned char* base = block.data();
    uint32_t action_size = 0, prev_size = 0, remaining = 0, remaining_action = 0;
    const JOB::AES_INFOS group = {range(CONFIG, base + 8, {24, 0})};
    EXPECT_EQ(JOB::get_action_info(group, base, 24, action_size, prev_size, remaining, remaining_action), base + 8);
    EXPECT_EQ(action_size, 40u);
    EXPECT_EQ(prev_size, 8u);
    // The two remainders start at different points. From the vector position, 8 + 24 = 32, there
    // are 4064 bytes to the block's end; from the end of the action, 48, there are 4048. The first
    // bounds the room for a vector, the second what follows the action.
    EXPECT_EQ(remaining, BLOCK - 24 - 8);
    EXPECT_EQ(remaining_action, BLOCK - 40 - 8);
    // The offset may stand right at the action's end.
    EXPECT_EQ(
        error_of([&] { JOB::get_action_info(group, base, 40, action_size, prev_size, remaining, remaining_action); }),
        "");

    // Writes the action header into the shared block and returns a range that points at it. The
    // range reads the code back from the buffer, hence the order: header first, range second.
    const auto info_of = [&](uint32_t code, uint32_t data_type, uint32_t size, uint32_t at) {
        put_dword(base + at, code);
        put_dword(base + at + 4, size);
        return JOB::AES_INFOS{range(data_type, base + at, {24})};
    };
    // Builds one table row. The captured outputs are references to the test's variables, while the
    // row's own values are copied, because the parameters are gone by the time the call runs.
    const auto refusal = [&](const char* what, uint32_t code, uint32_t data_type, uint32_t size, uint32_t at,
                             uint32_t offset, const std::string& text, unsigned char* block_addr = nullptr) {
        return REFUSAL{what,
                       [=, &info_of, &action_size, &prev_size, &remaining, &remaining_action] {
                           // The header is written when the call runs, not when the table is
                           // built. All these rows share one block, so headers written up front
                           // would overwrite one another and leave just the last one for every row
                           // placed at the same offset.
                           const JOB::AES_INFOS info = info_of(code, data_type, size, at);
                           JOB::get_action_info(info, block_addr != nullptr ? block_addr : base, offset, action_size,
                                                prev_size, remaining, remaining_action);
                       },
                       text};
    };
    // Two blocks long, so that an action lying one block past the given address is still inside a
    // real buffer and the refusal comes from the distance check, not from a bad read.
    BYTES wide(2 * BLOCK, 0);
    // The numbers sit close to their limits. An action of 100 bytes at 4000 ends at 4100, past
    // 4096. An offset of 44 is the first aligned one beyond a size of 40, where 40 itself passes.
    // An action of size 0 at the block's start leaves a full 4096 bytes behind it, and the check
    // wants fewer than that.
    expect_refusals({
        {"no range", [&] { JOB::get_action_info({}, base, 24, action_size, prev_size, remaining, remaining_action); },
         "aes_info.size() > 0"},
        refusal("group as setup", SECTOR_GROUP, SETUP, 40, 0, 24,
                "aes_info.front().data_type == RUROZE_BITSTREAM_CONFIG_DATA"),
        refusal("setup as group", SETUP_DECOMP, CONFIG, 40, 0, 24,
                "aes_info.front().data_type == RUROZE_BITSTREAM_SETUP_DATA"),
        refusal("hps as group", HPS_DOWNLOAD, CONFIG, 40, 0, 24,
                "aes_info.front().data_type == RUROZE_BITSTREAM_HPS_DATA"),
        refusal("comment", COMMENT, CONFIG, 40, 0, 24, "Unsupported action 0x0000000F for encryption/decryption"),
        refusal("before the block", SETUP_DECOMP, SETUP, 40, 0, 24, "QWORD(action_pointer) >= QWORD(block_addr)",
                base + 4),
        refusal("not aligned", SETUP_DECOMP, SETUP, 40, 2, 24, "(prev_size % 4) == 0"),
        refusal("odd size", SETUP_DECOMP, SETUP, 42, 0, 24, "(action_size % 4) == 0"),
        refusal("past the block", SETUP_DECOMP, SETUP, 100, 4000, 24, "(prev_size + action_size) <= _4K_SIZE_"),
        refusal("offset past the action", SECTOR_GROUP, CONFIG, 40, 0, 44,
                "AES offset 44 exceeds action (SECTOR_GROUP_ACTION) size of 40"),
        refusal("empty action", SETUP_DECOMP, SETUP, 0, 0, 0, "remaining_action_size < _4K_SIZE_"),
        {"a block further on",
         [&] {
             // The distance from the given block address is exactly 4096 here, the smallest one
             // that is refused.
             put_dword(wide.data() + BLOCK, SETUP_DECOMP);
             put_dword(wide.data() + BLOCK + 4, 40);
             JOB::get_action_info({range(SETUP, wide.data() + BLOCK, {24})}, wide.data(), 24, action_size, prev_size,
                                  remaining, remaining_action);
         },
         "(QWORD(action_pointer) - QWORD(block_addr)) < _4K_SIZE_"},
    });
}

TEST_F(EncryptionSteps, TakesTheVectorOffsetsOfEachKindOfRange) {
    BYTES block = action_block(SECTOR_GROUP, 100);
    unsigned char* action = block.data();
    // The step looks at how many blocks a side has, so one default block without data is enough to
    // stand for a stream, and an empty list for its absence.
    const BLOCKS one(1);
    const BLOCKS none;
    const struct {
        uint32_t data_type;
        std::vector<uint32_t> offsets;
        const BLOCKS* dc0;
        const BLOCKS* dc1;
        uint32_t dc0_offset;
        uint32_t dc1_offset;
    } cases[] = {
        {CONFIG, {24, 60}, &one, &one, 24, 60}, {CONFIG, {24, 0}, &one, &none, 24, 0},
        {SETUP, {24}, &one, &none, 24, 5},      {SETUP, {24}, &none, &one, 5, 24},
        {HPS, {24}, &one, &none, 24, 5},        {7, {24}, &one, &none, 5, 5},  // no vector for another kind
    };
    for (const auto& c : cases) {
        // Both outputs start at 5, a value that none of the ranges holds, so an output that the
        // step leaves alone can be told from one it sets to 0. A group sets both, the second to 0
        // when its range says so; a set-up range sets the side that has blocks and leaves the
        // other at 5.
        uint32_t dc0 = 5, dc1 = 5;
        JOB::get_dc01_aes_offset_info({range(c.data_type, action, c.offsets)}, dc0, dc1, *c.dc0, *c.dc1);
        EXPECT_EQ(dc0, c.dc0_offset) << c.data_type;
        EXPECT_EQ(dc1, c.dc1_offset) << c.data_type;
    }
    uint32_t dc0 = 0, dc1 = 0;
    // The two block lists are captured by reference and so must be named objects of the test; the
    // offsets and numbers are parameters and are copied.
    const auto offsets = [&](uint32_t data_type, std::vector<uint32_t> list, const BLOCKS& dc0_blocks,
                             const BLOCKS& dc1_blocks, uint32_t block_count = 0) {
        return [=, &dc0, &dc1, &dc0_blocks, &dc1_blocks] {
            JOB::get_dc01_aes_offset_info({range(data_type, action, list, block_count)}, dc0, dc1, dc0_blocks,
                                          dc1_blocks);
        };
    };
    // A group needs two offsets even when one side is absent, while set-up and HPS ranges need
    // exactly one. Set-up data may come on either side but not on both, and HPS data on DC0 alone.
    // The step also insists that no block of the range is outstanding.
    expect_refusals({
        {"no range", [&] { JOB::get_dc01_aes_offset_info({}, dc0, dc1, one, none); },
         "aes_info.size() > 0 && aes_info.front().block_count == 0"},
        {"blocks still to come", offsets(CONFIG, {24, 60}, one, one, 1),
         "aes_info.size() > 0 && aes_info.front().block_count == 0"},
        {"no blocks", offsets(CONFIG, {24, 60}, none, none), "(dc0_blocks.size() + dc1_blocks.size()) > 0"},
        {"group of one offset", offsets(CONFIG, {24}, one, one), "aes_info.front().offset.size() == 2"},
        {"setup of two offsets", offsets(SETUP, {24, 40}, one, none), "aes_info.front().offset.size() == 1"},
        {"setup on both sides", offsets(SETUP, {24}, one, one), "dc1_blocks.size() == 0"},
        {"hps on DC1", offsets(HPS, {24}, one, one), "dc0_blocks.size() > 0 && dc1_blocks.size() == 0"},
        {"hps of two offsets", offsets(HPS, {24, 40}, one, none), "aes_info.front().offset.size() == 1"},
    });
}

TEST_F(EncryptionSteps, ChecksTheActionsThatFollow) {
    // The buffer is longer than a block because one case passes a size of BLOCK + 1, and the bytes
    // it announces should exist.
    BYTES data(BLOCK + 4, 0);
    // Lays action headers end to end, each placed where the size of the one before says it should
    // be. The buffer is cleared first, so nothing of an earlier case remains between or behind
    // them.
    const auto actions = [&](const std::vector<std::pair<uint32_t, uint32_t>>& list) {
        std::fill(data.begin(), data.end(), 0);
        uint32_t at = 0;
        for (const auto& [code, size] : list) {
            put_dword(data.data() + at, code);
            put_dword(data.data() + at + 4, size);
            at += size;
        }
    };
    // An action is at least its own 8-byte header long, so size 4 is refused. In the list of sizes
    // 16 and 8 the second header fills bytes 16 to 23 of 24 exactly. A size of 100 at index 16
    // runs past 64. Once the actions end, the remaining bytes must be zero, which byte 40 of 64
    // breaks.
    const struct {
        std::vector<std::pair<uint32_t, uint32_t>> list;
        uint32_t size;
        int stray;  // a byte set to 1, or -1
        std::string text;
    } cases[] = {
        {{{1, 16}, {2, 8}}, 24, -1, ""},  // the last header fits exactly
        {{{1, 16}}, 20, 16, ""},          // a header that cannot fit ends the list
        {{{1, BLOCK}}, BLOCK, -1, ""},
        {{}, 0, 0, ""},
        {{{1, 16}}, 20, 18, "*temp == 0"},
        {{{1, 16}}, 64, 40, "*temp == 0"},
        {{{1, 16}, {2, 100}}, 64, -1, "Action 2: index 16, size 100, data size 64"},
        {{{1, 4}}, 64, -1, "Action 1: index 0, size 4, data size 64"},
        {{}, BLOCK + 1, -1, "data_size <= _4K_SIZE_"},
    };
    for (const auto& c : cases) {
        actions(c.list);
        // The stray byte has to be set after actions() has run, since that clears the whole
        // buffer.
        if (c.stray >= 0) data[static_cast<size_t>(c.stray)] = 1;
        EXPECT_EQ(error_of([&] { JOB::check_remaining_actions(data.data(), c.size); }), c.text) << c.size;
    }
}

TEST_F(EncryptionSteps, PlacesADataKeyInTheNextSlot) {
    BYTES slots(64, 0);
    unsigned char* key_block = slots.data();
    // Two free slots and three keys to place are different on purpose: both counters must go down
    // by one, and equal start values would not show an exchange of the two.
    uint32_t remaining = 2;
    int count = 3;
    RUROZE_KEY_OWNER key = key_of(0x11);
    // One call moves the whole cursor: the pointer goes on by 32, the free slots and the keys
    // still to place go down by one, and the key owner is left empty, since the key now lives in
    // the slot. The pointer, both counters and the key are passed by reference, so a caller must
    // use its own updated variables for the next key.
    JOB::update_key_block(key_block, remaining, count, key);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(key_block, slots.data() + 32);
    EXPECT_EQ(remaining, 1u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(BYTES(slots.begin(), slots.begin() + 32), BYTES(32, 0x11));
    EXPECT_EQ(BYTES(slots.begin() + 32, slots.end()), BYTES(32, 0));

    unsigned char* none = nullptr;
    uint32_t empty = 0;
    int placed = 0;
    RUROZE_KEY_OWNER other = key_of(0x22);
    // Each row exhausts one part of the cursor and keeps the others usable: no slot pointer, no
    // free slot, or no key left to place in the section.
    expect_refusals({
        {"no block", [&] { JOB::update_key_block(none, remaining, count, other); }, "key_block != NULL"},
        {"block full", [&] { JOB::update_key_block(key_block, empty, count, other); }, "key_block_remaining_keys > 0"},
        {"all keys placed", [&] { JOB::update_key_block(key_block, remaining, placed, other); },
         "section_key_count > 0"},
    });
}

TEST_F(EncryptionSteps, EncryptDataCopiesWhatItIsAskedFor) {
    JOB& j = job();
    const BYTES pattern = sector_group_data()[0];
    RUROZE_SECRET plain = RUROZE_SECRET::copy_of(pattern.data(), 64);
    RUROZE_KEY_OWNER key = key_of(0x31);
    BYTES plain_copy(64, 0), cipher_copy(64, 0), key_copy(32, 0), iv_copy(16, 0);
    uint32_t size = 0;
    // The four pointers after the key are optional places for copies of the plain bytes, the
    // ciphertext, the key and the IV. The three flags say what is given up afterwards; with false
    // throughout, the data and the key stay with the caller and the ciphertext is returned.
    const RUROZE_SECRET cipher = j.encrypt_data(plain, 64, size, key, plain_copy.data(), cipher_copy.data(),
                                                key_copy.data(), iv_copy.data(), false, false, false, 2, 3);
    ASSERT_FALSE(cipher.empty());
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(plain_copy, BYTES(pattern.begin(), pattern.begin() + 64));
    EXPECT_EQ(cipher_copy, BYTES(cipher.begin(), cipher.end()));
    EXPECT_NE(cipher_copy, plain_copy);
    EXPECT_EQ(key_copy, BYTES(32, 0x31));
    EXPECT_EQ(iv_copy, BYTES(16, 0x32));
    uint32_t length = 0;
    // The round trip uses the key record the first call left in place, so it also shows that the
    // key and the IV were not altered by encrypting.
    const RUROZE_SECRET back = j.decrypt_data(cipher.data(), 64, key->key, key->iv, length, 2, 3);
    EXPECT_EQ(BYTES(back.begin(), back.end()), plain_copy);
    EXPECT_EQ(length, 64u);
    // What the caller gives up goes.
    const RUROZE_SECRET none =
        j.encrypt_data(plain, 32, size, key, nullptr, nullptr, nullptr, nullptr, true, true, true, 2, 3);
    // With the three flags set, nothing is returned, the plain bytes are emptied and the key owner
    // is reset, yet the size is still reported: 32, as asked for, not the 64 that the buffer held.
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(plain.empty());
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(size, 32u);

    RUROZE_SECRET short_plain = RUROZE_SECRET::copy_of(pattern.data(), 32);
    RUROZE_SECRET empty;
    RUROZE_KEY_OWNER other = key_of(0x41);
    RUROZE_KEY_OWNER no_key;
    // The byte count is copied because it is a parameter and ends when this lambda returns. The
    // data and the key are references to objects of the test, which are still there when the row
    // runs.
    const auto encrypt = [&](RUROZE_SECRET& data, uint32_t bytes, RUROZE_KEY_OWNER& with) {
        return [&, bytes] {
            uint32_t out = 0;
            j.encrypt_data(data, bytes, out, with, nullptr, nullptr, nullptr, nullptr, false, false, false, 2, 3);
        };
    };
    constexpr const char* PLAIN_TEXT = "plaintext != NULL && plaintext_size > 0 && (plaintext_size % 16) == 0";
    // The size must be a multiple of 16, above 0, and not more than the buffer holds. 48 is a
    // multiple of 16 but the buffer has 32 bytes, so it is refused with the same text as a wrong
    // size.
    expect_refusals({
        {"no data", encrypt(empty, 16, other), PLAIN_TEXT},
        {"size 0", encrypt(short_plain, 0, other), PLAIN_TEXT},
        {"size 24", encrypt(short_plain, 24, other), PLAIN_TEXT},
        {"more than there is", encrypt(short_plain, 48, other), PLAIN_TEXT},
        {"no key", encrypt(short_plain, 32, no_key), "key != NULL"},
    });
}

TEST_F(EncryptionSteps, TheKeyAreaTakesAChainOfOneOrThreeToTwentyOne) {
    const BYTES zero(BLOCK, 0);
    constexpr const char* CHAIN_SIZE = "zek_keys.size() >= 3 && zek_keys.size() <= 21";
    // A select of low byte 5 passes the first entry over: it stands, empty, in front of the chain, and
    // is all there is for a user key, which is then the section key.
    const struct {
        uint32_t keys;
        uint32_t select;
        uint32_t area;  // 0: refused
        const char* text;
    } cases[] = {
        {1, 1, 0xFC0, ""},
        {2, 1, 0, CHAIN_SIZE},
        {3, 1, 0xF60, ""},
        {21, 1, 0xC00, ""},
        {22, 1, 0, CHAIN_SIZE},
        {1, 5, 0xFC0, ""},
        {3, 0x105, 0xF30, ""},
        {20, 5, 0xC00, ""},
        {21, 5, 0, "A ZEK chain of 21 keys leaves no room for the key entry that key select 0x5 passes over"},
    };
    RUROZE_KEY_OWNER section_key = key_of(0x51);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.keys) + " keys, select " + std::to_string(c.select));
        JOB& j = job(0, nullptr, c.select);
        // The low byte alone decides, so 0x105 passes the first entry over just as 5 does.
        const bool passed = (c.select & 0xFF) == 5;
        RUROZE_BITSTREAM_BLOCK main(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, zero.data(), BLOCK);
        // The area is filled with 0xEE so that the empty entry is seen to be cleared by the step
        // and not merely found zero. Without this, the check for 48 zero bytes would pass on a
        // block that nobody had touched.
        std::fill(main.data + 0xF00, main.data + 0xFF0, 0xEE);
        RUROZE_KEY_CHAIN chain;
        // Chain key i has key bytes i and IV bytes i + 1, so an entry can be traced to its key by
        // its first 16 bytes.
        for (uint32_t i = 0; i < c.keys; ++i) chain.push_back(key_of(static_cast<unsigned char>(i)));
        EXPECT_EQ(error_of([&] { j.encrypt_section_key(main, section_key, chain); }), c.text);
        if (c.area != 0) {
            EXPECT_EQ(get_dword(main.data + 0xFF0), c.select);
            EXPECT_EQ(get_word(main.data + 0xFF4), c.area);
            // The descriptor stores the number of entries less one: an area that starts at 0xF60
            // spans 144 bytes, three entries, and the stored value is 2.
            EXPECT_EQ(get_word(main.data + 0xFF6), (0xFF0 - c.area) / 48 - 1);
            // Entry i: the IV of chain key i, then the first 32 bytes of its derivation input; one
            // entry later behind the empty one.
            const unsigned char* first = main.data + c.area;
            if (passed) {
                EXPECT_EQ(BYTES(first, first + 48), BYTES(48, 0));
                first += 48;
            }
            // The second chain entry begins 48 bytes on and must carry the IV of chain key 1,
            // whose bytes are 2. A chain of one key has no such entry; the bytes there would
            // already be the select word.
            if (c.keys > 1) {
                EXPECT_EQ(BYTES(first + 48, first + 64), BYTES(16, 2));
            }
        }
        // This block stands in no guarded list, so its data is freed by hand, after refused cases
        // as well, as error_of has caught the error by then.
        ruroze_free_block_data(main);
    }
    JOB& j = job(0, nullptr, 1);
    RUROZE_BITSTREAM_BLOCK other(RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, zero.data(), BLOCK);
    EXPECT_EQ(error_of([&] { j.encrypt_section_key(other, section_key, {}); }),
              "block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK");
    ruroze_free_block_data(other);
}

// The challenge of a key-rolling section: D = 2048 plain bytes, counting words in unit-test mode and the
// complement of their CRC, encrypted under the key of slot 1 into 4064 bytes.
TEST_F(EncryptionSteps, TheKeyChallengeOfAKeyRollingSection) {
    // Unit-test mode is a global setting and stays on just for the making of the challenge. Left
    // on, it would replace random words by counting ones in later tests, and the next test asserts
    // that it is off.
    RUROZE_SETTING_MGR::set_unit_test(true);
    JOB& j = job(1);
    BLOCKS& section = own({});
    BYTES slots(BLOCK, 0);
    // The cursor starts at slot 1 with 63 free slots, as in a fresh key block of a key-rolling
    // job, whose blocks hold 64 keys instead of 128. The step puts the challenge key there and
    // moves on to slot 2.
    unsigned char* key_block = slots.data() + 32;
    uint32_t remaining = 63;
    j.create_key_challenge(section, key_block, remaining);
    RUROZE_SETTING_MGR::set_unit_test(false);
    EXPECT_EQ(remaining, 62u);
    EXPECT_EQ(key_block, slots.data() + 64);
    ASSERT_EQ(section.size(), 2u);
    EXPECT_EQ(section[0].type, RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK);
    EXPECT_EQ(section[1].type, RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK);
    const unsigned char* action = section[0].data;
    // The action holds its code, its size, a word that is 0 and then the length of the plain
    // challenge, followed at 16 by the IV. The length is 2048, not the 4064 of the ciphertext,
    // because the reader compares it with what it gets after decryption.
    EXPECT_EQ(get_dword(action), 32u);
    EXPECT_EQ(get_dword(action + 4), 32u);
    EXPECT_EQ(get_dword(action + 8), 0u);
    EXPECT_EQ(get_dword(action + 12), 2048u);
    // The ciphertext ends at 4064, and the last 32 bytes of the block stay zero.
    EXPECT_EQ(BYTES(section[1].data + 4064, section[1].data + BLOCK), BYTES(32, 0));
    uint32_t length = 0;
    // The key is read from the slot and the IV from the action, as a reader of the section would
    // have to do, so this checks that the two were stored where they belong.
    const RUROZE_SECRET plain = j.decrypt_data(section[1].data, 4064, slots.data() + 32, action + 16, length, 2, 3);
    ASSERT_EQ(length, 2048u);
    // The 16-bit words fill the first 2044 bytes and count up from 0 to 1021; the last four bytes
    // are the CRC, so the loop stops at offset 2042.
    for (uint32_t at = 0; at + 4 < 2048; at += 2) ASSERT_EQ(get_word(plain.data() + at), at / 2) << at;
    EXPECT_EQ(get_dword(plain.data() + 2044), ~reference_crc(plain.data(), 2044));

    // Free slots must lie between 1 and what a block holds. 65 would still fit in a block of 128
    // keys, so its refusal shows that the job uses the smaller limit of key rolling.
    expect_refusals({
        {"no slot",
         [&] {
             uint32_t none = 0;
             j.create_key_challenge(section, key_block, none);
         },
         "key_block_remaining_keys > 0 && key_block_remaining_keys <= m_max_key_per_block"},
        {"more slots than a block",
         [&] {
             uint32_t many = 65;
             j.create_key_challenge(section, key_block, many);
         },
         "key_block_remaining_keys > 0 && key_block_remaining_keys <= m_max_key_per_block"},
    });
}

// Outside unit-test mode every word of a challenge comes from the random source: two challenges
// differ in each word before the CRC (a false alarm is one in 2^23), and each CRC still holds.
TEST_F(EncryptionSteps, TheWordsOfAKeyChallengeAreRandom) {
    // The comparison below means something only outside unit-test mode, where the words are
    // random. If an earlier test had left the mode on, both challenges would be equal, so this
    // stops with a clear cause.
    ASSERT_FALSE(RUROZE_SETTING_MGR::is_unit_test());
    JOB& j = job(1);
    std::vector<BYTES> challenges;
    // A new section, key block and cursor are used in both rounds, so the second challenge does
    // not depend on where the first one left them.
    for (int made = 0; made < 2; ++made) {
        BLOCKS& section = own({});
        BYTES slots(BLOCK, 0);
        unsigned char* key_block = slots.data() + 32;
        uint32_t remaining = 63;
        j.create_key_challenge(section, key_block, remaining);
        ASSERT_EQ(section.size(), 2u);
        uint32_t length = 0;
        const RUROZE_SECRET plain =
            j.decrypt_data(section[1].data, 4064, slots.data() + 32, section[0].data + 16, length, 2, 3);
        ASSERT_EQ(length, 2048u);
        EXPECT_EQ(get_dword(plain.data() + 2044), ~reference_crc(plain.data(), 2044));
        challenges.emplace_back(plain.begin(), plain.end());
    }
    // 2044 bytes make 511 pairs of 32-bit words. A pair of random words is equal once in 2^32, so
    // a chance match among about 2^9 pairs comes to the 2^23 given above.
    for (uint32_t at = 0; at < 2044; at += 4)
        EXPECT_NE(get_dword(challenges[0].data() + at), get_dword(challenges[1].data() + at)) << at;
}

// The open key block of a section: its KEYS action and key-data block, as create_key_info leaves them.
struct KEY_BLOCK {
    // Member order matters in this type. The guard refers to the section list, so the list has to
    // be constructed before it and destroyed after it, which declaration order ensures; a guard
    // declared first would act on a list that is already gone.
    BLOCKS section;
    RUROZE_KEY_OWNER key = key_of(0x61);
    unsigned char* slot = nullptr;
    uint32_t remaining = 0;
    RUROZE_BLOCK_LIST_GUARD guard{section};
    // The step fills the section with the two blocks, sets the number of free slots and returns
    // the cursor. It gets the key as a plain pointer, so the owner stays here, to be used when the
    // block is closed.
    explicit KEY_BLOCK(JOB& job) { slot = job.create_key_info(section, remaining, key.get()); }
    // The cursor as it stands after `used` slots (slot 0 included).
    void use(uint32_t used) {
        // The cursor is derived from the last block, so the key-data block must stand at the end
        // of the section when this is called. With 125 slots used it points at byte 4000, and
        // three slots remain. Pointer and count must agree, as the step recomputes the block's
        // start from them.
        slot = section.back().data + 32 * used;
        remaining = 128 - used;
    }
};

TEST_F(EncryptionSteps, AFullKeyBlockHandsOnToTheNext) {
    JOB& j = job();
    KEY_BLOCK open(j);
    ASSERT_EQ(open.section.size(), 2u);
    // A block has 128 slots, and slot 0 is kept back for the key of the next block, so data keys
    // start at slot 1 with 127 free.
    EXPECT_EQ(open.remaining, 127u);
    EXPECT_EQ(open.slot, open.section[1].data + 32);
    const unsigned char* keys_action = open.section[0].data;
    EXPECT_EQ(open.section[0].type, RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK);
    EXPECT_EQ(open.section[1].type, RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK);
    // Code 2 and size 32, then two words that stay 0 while the block is open. Closing it fills
    // them with the padding size and the number of keys, and a block where they are already set is
    // refused.
    EXPECT_EQ(BYTES(keys_action, keys_action + 16), BYTES({2, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(BYTES(keys_action + 16, keys_action + 32), BYTES(16, 0x62));
    // 125 slots used, 4 wanted: the block is closed under its key and a new one opens.
    for (uint32_t slot = 1; slot < 125; ++slot) std::memset(open.section[1].data + 32 * slot, int(slot), 32);
    // The helper only moves the cursor; the slots themselves were filled just before. Slot 0 is
    // left for the step to write.
    open.use(125);
    // The old key has to be copied first, because the call replaces open.key by the key of the new
    // block and the closed block can no longer be decrypted from it.
    const BYTES old_key(open.key->key, open.key->key + 32);
    // These settings make the step print its progress lines, so that their levels and texts can be
    // checked. The mode is switched off again after the call, as it is global and would reach
    // other tests.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_info_offset(1);
    std::vector<std::string> lines;
    {
        // The sink lives in a scope of its own, so the lines are copied out before it ends and
        // later messages do not go to it.
        const MessageSink sink;
        // Four keys are needed for one action and three slots are left, while the section still
        // needs 40. The keys of an action must not be split, so the block is closed early with its
        // last slots unused.
        open.slot = j.possible_create_key_info(open.section, 4, open.slot, open.key, open.remaining, 40);
        for (const PrintedLine& line : sink.lines()) lines.push_back(std::to_string(line.level) + " " + line.text);
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_EQ(lines, std::vector<std::string>({"4 Create Key Block ...", "5 Section remaining 40",
                                               "5 Key Block remaining 3", "5 Current needed 4"}));
    ASSERT_EQ(open.section.size(), 4u);
    // 125 keys take 4000 bytes, so 96 bytes of padding remain. The padding goes to the front of
    // the closed block and the ciphertext to its end, which is why decryption below starts at byte
    // 96.
    EXPECT_EQ(get_dword(keys_action + 8), BLOCK - 125 * 32);
    EXPECT_EQ(get_dword(keys_action + 12), 125u);
    const unsigned char* closed = open.section[1].data;
    EXPECT_EQ(BYTES(closed, closed + 96), BYTES(96, 0));
    uint32_t length = 0;
    const RUROZE_SECRET plain = j.decrypt_data(closed + 96, 125 * 32, old_key.data(), keys_action + 16, length, 2, 2);
    ASSERT_EQ(length, 125u * 32);
    // Slot 0 holds the key of the next block, whose IV its KEYS action carries.
    const BYTES first_next(open.key->key, open.key->key + 32);
    EXPECT_EQ(BYTES(plain.data(), plain.data() + 32), first_next);
    // Slot 124 still holds its own filling: closing the block moved the slots as a whole and did
    // not lose the last one.
    EXPECT_EQ(BYTES(plain.data() + 32 * 124, plain.data() + 32 * 125), BYTES(32, 124));
    // The link between two key blocks has two halves: the key sits encrypted in slot 0 of the old
    // block and the IV stands in the clear in the new KEYS action. Both must come from the same
    // key record, or the next block cannot be read.
    EXPECT_EQ(BYTES(open.section[2].data + 16, open.section[2].data + 32), BYTES(open.key->iv, open.key->iv + 16));
    EXPECT_EQ(get_dword(open.section[2].data + 8), 0u);
    EXPECT_EQ(open.slot, open.section[3].data + 32);
    EXPECT_EQ(open.remaining, 127u);
    // The next key block takes a key of its own number.
    open.use(126);
    // With 126 slots used there are two left and three wanted, so this opens a third block. The
    // returned cursor is not stored because use() sets it afresh before the next step.
    j.possible_create_key_info(open.section, 3, open.slot, open.key, open.remaining, 40);
    EXPECT_NE(BYTES(open.key->key, open.key->key + 32), first_next);
    // At the section's end the last block takes a dummy key in slot 0, alone.
    open.use(1);
    // A null next key says that no block follows. Slot 0 is filled all the same, since the reader
    // expects a key there; one used slot gives 4096 - 32 = 4064 bytes of padding and a count of 1.
    // The block's own key is given up.
    j.update_and_encrypt_key_block(open.section, open.slot, open.remaining, open.key, nullptr);
    EXPECT_EQ(open.key, nullptr);
    EXPECT_EQ(get_dword(open.section[4].data + 8), BLOCK - 32);
    EXPECT_EQ(get_dword(open.section[4].data + 12), 1u);
}

TEST_F(EncryptionSteps, KeyBlocksRefuseAWrongCursor) {
    JOB& j = job();
    // Each row builds its own open block, so a refused call cannot leave a half-changed cursor
    // behind for the next one.
    const auto possible = [&](uint32_t used, uint32_t count, uint32_t section_count, bool key = true,
                              bool slot = true) {
        return [&j, used, count, section_count, key, slot] {
            KEY_BLOCK open(j);
            open.use(used);
            if (!key) open.key.reset();
            unsigned char* cursor = slot ? open.slot : nullptr;
            // A good case must return the cursor it was given and leave the section at two blocks.
            // The exceptions turn a breach of either into a text, which then differs from the
            // empty text that the row expects.
            if (j.possible_create_key_info(open.section, count, cursor, open.key, open.remaining, section_count) !=
                open.slot)
                throw std::runtime_error("moved on");
            if (open.section.size() != 2) throw std::runtime_error("new block");
        };
    };
    // Closes the block after the given change of its section, cursor or key.
    const auto close = [&](const std::function<void(KEY_BLOCK&)>& change) {
        // The change is made after the cursor has been set to five used slots, so it breaks one
        // thing in a state that would otherwise close without an error.
        return [&j, change] {
            KEY_BLOCK open(j);
            open.use(5);
            change(open);
            j.update_and_encrypt_key_block(open.section, open.slot, open.remaining, open.key, nullptr);
        };
    };
    const BYTES zero(BLOCK, 0);
    const auto append = [&zero](BLOCKS& section, RUROZE_BISTREAM_BLOCK_TYPE type) {
        section.emplace_back(type, zero.data(), BLOCK);
    };
    constexpr const char* CLOSE_TEXT = "key_block_remaining_keys < m_max_key_per_block && key_block_key != NULL";
    // The first two rows are good ones. 28 free slots hold the section's remaining 28 keys; 3 free
    // slots do not hold 40 but hold the 3 of this action, which is enough. A wanted count must lie
    // between 1 and 31 and not exceed what the section still needs. The closing step looks for one
    // key-data block with its KEYS action before it, and both must be untouched.
    expect_refusals({
        {"room for the section", possible(100, 4, 28), ""},
        {"room for the action", possible(125, 3, 40), ""},
        {"no cursor", possible(5, 1, 4, true, false), "key_block"},
        {"no keys", possible(5, 0, 4), "encryption_count > 0"},
        {"more than the section", possible(5, 5, 4), "encryption_count <= section_key_count"},
        {"too many for an action", possible(125, 32, 40), "encryption_count < 32"},
        {"no block key", possible(125, 4, 40, false),
         "Section key: 40, Remaining Key: 3, Current Key: 4, Block Key: (nil)"},
        {"nothing used", close([](KEY_BLOCK& open) { open.remaining = 128; }), CLOSE_TEXT},
        {"no block key", close([](KEY_BLOCK& open) { open.key.reset(); }), CLOSE_TEXT},
        {"action last", close([&](KEY_BLOCK& open) { append(open.section, RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK); }),
         "check_key_block != NULL"},
        {"two key data blocks",
         close([&](KEY_BLOCK& open) { append(open.section, RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK); }),
         "check_key_block == NULL"},
        {"no action", close([](KEY_BLOCK& open) {
             // Erasing a list entry does not release its data, so the data is freed before the
             // entry goes; the guard could no longer reach it afterwards.
             ruroze_free_block_data(open.section.front());
             open.section.erase(open.section.begin());
         }),
         "found_key_action"},
        {"cursor elsewhere", close([](KEY_BLOCK& open) { open.slot += 32; }),
         "check_key_block == (key_block - (used_key_count * 32))"},
        {"closed before", close([](KEY_BLOCK& open) { put_dword(open.section[0].data + 8, 4); }),
         "get_dword((*s).data + 8) == 0"},
        {"counted before", close([](KEY_BLOCK& open) { put_dword(open.section[0].data + 12, 4); }),
         "get_dword((*s).data + 12) == 0"},
    });
}

TEST_F(EncryptionSteps, JoinsAStreamSizedByItsDataInfo) {
    using INFO = RUROZE_ENCRYPTION_DATA_INFO;
    // The kind that the front entry of the data-info list has to match, as the calls below ask for
    // the DC0 side of a configuration stream.
    constexpr RUROZE_BISTREAM_BLOCK_TYPE DC0_CONFIG = RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK;
    // The plain bytes to encrypt: the largest that fill the whole blocks of the real data's ciphertext.
    const struct {
        // With ratio 1 the table fits a ciphertext of 2N - 32 bytes for N plain ones. 100 real
        // bytes need one block, and 2048 fill it with 4064. 4096 give 8160, two blocks. 4097 need
        // three, which 6144 fill with 12256. So the size to encrypt can be above the real length
        // yet below the length of the blocks.
        uint32_t ratio;
        uint32_t real;
        uint32_t blocks;
        uint32_t size;
    } cases[] = {
        {0, 100, 2, 2 * BLOCK},  // without key rolling the blocks as they are
        {1, 100, 1, 2048},      {1, BLOCK, 1, BLOCK},   {1, BLOCK + 1, 2, 6144}, {1, 2 * BLOCK, 2, 2 * BLOCK},
        {3, 100, 1, 3072},      {255, BLOCK, 1, BLOCK},  // no key fits in: the data as it is
    };
    for (const auto& c : cases) {
        // The second entry belongs to the other side. It must survive the call, which shows that
        // joining a stream uses up exactly the front entry.
        std::vector<INFO> info = {{DC0_CONFIG, c.real}, {RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK, 16}};
        JOB& j = job(c.ratio, &info);
        BLOCKS blocks = patterned(DC0_CONFIG, c.blocks);
        // Copied beforehand, because joining frees the blocks and empties the list.
        const std::vector<BYTES> before = contents(blocks);
        uint32_t size = 0;
        RUROZE_BISTREAM_BLOCK_TYPE type = RUROZE_INVALID_BITSTREAM_BLOCK;
        const RUROZE_SECRET joined =
            j.linearize_block_data(blocks, RUROZE_BITSTREAM_CONFIG_DATA, size, type, true, true);
        EXPECT_EQ(size, c.size) << c.ratio << " " << c.real;
        EXPECT_EQ(type, DC0_CONFIG);
        EXPECT_TRUE(blocks.empty());
        // The buffer is whole blocks, even where fewer bytes are to be encrypted: for 4097 real
        // bytes the size is 6144 and the buffer 8192.
        ASSERT_EQ(joined.size(), std::max(c.blocks * BLOCK, (c.size + BLOCK - 1) / BLOCK * BLOCK));
        for (uint32_t k = 0; k < c.blocks; ++k)
            EXPECT_EQ(BYTES(joined.data() + k * BLOCK, joined.data() + (k + 1) * BLOCK), before[k]);
        // Without key rolling the list is not consulted and keeps both entries. With it the front
        // entry is removed, so streams must be joined in the order in which the list names them.
        EXPECT_EQ(info.size(), c.ratio != 0 ? 1u : 2u);
        // Decryption takes the blocks whole.
        BLOCKS again = patterned(DC0_CONFIG, c.blocks);
        // After key rolling the list now begins with the DC1 entry, which would not match this DC0
        // stream. The call passes all the same, so decryption does not look at the list; it takes
        // the length of the blocks.
        j.linearize_block_data(again, RUROZE_BITSTREAM_CONFIG_DATA, size, type, false, true);
        EXPECT_EQ(size, c.blocks * BLOCK);
    }

    std::vector<INFO> info;
    // Three jobs for three situations: key rolling with a list that the rows fill, no key rolling,
    // and key rolling without a list. The list of the first is shared with the test by address.
    JOB& rolling = job(1, &info);
    JOB& plain = job();
    JOB& unsized = job(1);
    const auto join = [](JOB& with, std::vector<RUROZE_BISTREAM_BLOCK_TYPE> types, uint32_t data_type = CONFIG,
                         bool dc0 = true) {
        // The blocks are made inside the call and guarded, as a refusal may leave them in the
        // list, and the data would otherwise stay allocated.
        return [&with, types, data_type, dc0] {
            BLOCKS blocks;
            RUROZE_BLOCK_LIST_GUARD guard(blocks);
            for (const RUROZE_BISTREAM_BLOCK_TYPE type : types) blocks.push_back(patterned_block(type, 3));
            uint32_t size = 0;
            RUROZE_BISTREAM_BLOCK_TYPE type = RUROZE_INVALID_BITSTREAM_BLOCK;
            with.linearize_block_data(blocks, static_cast<RUROZE_BISTREAM_DATA_TYPE>(data_type), size, type, true, dc0);
        };
    };
    const auto with_info = [&](std::vector<INFO> entries, std::function<void()> call) {
        return [&info, entries, call] {
            // The list is set just before the step runs. Setting it while the table is built would
            // leave every row with the entries of the last one.
            info = entries;
            call();
        };
    };
    constexpr const char* TYPE_TEXT =
        "(data_type == RUROZE_BITSTREAM_CONFIG_DATA && is_dc0 && m_encryption_data_info->front().type == "
        "RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK) || (data_type == RUROZE_BITSTREAM_CONFIG_DATA && !is_dc0 && "
        "m_encryption_data_info->front().type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK) || (data_type == "
        "RUROZE_BITSTREAM_SETUP_DATA && is_dc0 && m_encryption_data_info->front().type == "
        "RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK) || (data_type == RUROZE_BITSTREAM_SETUP_DATA && !is_dc0 && "
        "m_encryption_data_info->front().type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK) || (data_type == "
        "RUROZE_BITSTREAM_HPS_DATA && is_dc0 && m_encryption_data_info->front().type == "
        "RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK)";
    // The DC0 and DC1 types of configuration data are 0x10D and 0x1010D, so this is the DC1
    // counterpart of the HPS type 0x10F. HPS data has no DC1 form in the accepted list, so such an
    // entry must be refused even though it agrees with the requested side.
    const RUROZE_BISTREAM_BLOCK_TYPE HPS_DC1 = static_cast<RUROZE_BISTREAM_BLOCK_TYPE>(0x1010F);
    // The checks on the blocks come first: kind, hashable bit, routing and one common type. The
    // two cast types keep the low part of 0x10D and change one of the other parts each. Then comes
    // the list: it must exist, have an entry with a length above 0, match stream and side, and its
    // length rounded up to blocks must equal the blocks given: 4096 bytes are one block, not two.
    expect_refusals({
        {"no blocks", join(plain, {}), "blocks.size() > 0"},
        {"no stream kind", join(plain, {DC0_CONFIG}, 12),
         "data_type == RUROZE_BITSTREAM_CONFIG_DATA || data_type == RUROZE_BITSTREAM_SETUP_DATA || data_type == "
         "RUROZE_BITSTREAM_HPS_DATA"},
        {"set-up blocks", join(plain, {RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK}), "blocks.front().data_type == data_type"},
        {"unhashed", join(plain, {static_cast<RUROZE_BISTREAM_BLOCK_TYPE>(0x0000D)}), "blocks.front().hashable"},
        {"for the CPU", join(plain, {static_cast<RUROZE_BISTREAM_BLOCK_TYPE>(0x2010D)}),
         "blocks.front().routing == FBGEN_BLOCK_ROUTING_FIFO0 || blocks.front().routing == FBGEN_BLOCK_ROUTING_FIFO1"},
        {"two kinds", join(plain, {DC0_CONFIG, RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK}), "blocks.front().type == type"},
        {"no list", join(unsized, {DC0_CONFIG}),
         "The bitstream is missing important information to support update mode"},
        {"list used up", with_info({}, join(rolling, {DC0_CONFIG})), "m_encryption_data_info->size()"},
        {"no length", with_info({{DC0_CONFIG, 0}}, join(rolling, {DC0_CONFIG})),
         "m_encryption_data_info->front().size"},
        {"other side", with_info({{DC0_CONFIG, 16}}, join(rolling, {DC0_CONFIG}, CONFIG, false)), TYPE_TEXT},
        {"other kind", with_info({{RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK, 16}}, join(rolling, {DC0_CONFIG})), TYPE_TEXT},
        {"hps on DC1", with_info({{HPS_DC1, 16}}, join(rolling, {RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK}, HPS, false)),
         TYPE_TEXT},
        {"one block too many", with_info({{DC0_CONFIG, BLOCK}}, join(rolling, {DC0_CONFIG, DC0_CONFIG})),
         "((m_encryption_data_info->front().size + _4K_SIZE_ - 1)/_4K_SIZE_) == DWORD(blocks.size())"},
    });
}

// A decompression set-up action (size 24) with three DC0 blocks and a COMMENT action after it: the
// stream is encrypted under its key, the IV goes in at the action's vector offset and whatever follows
// moves up by 16; decryption takes all of that back.
TEST_F(EncryptionSteps, AStreamAndItsVectorComeAndGo) {
    JOB& j = job();
    BYTES block = action_block(SETUP_DECOMP, 24);
    unsigned char* action = block.data();
    // The second range stands for an action further on in the same block. It is there because
    // inserting a vector moves everything behind it, so its pointer has to be moved along.
    JOB::AES_INFOS info = {range(SETUP, action, {24}), range(SETUP, action + 24, {24})};
    BLOCKS& blocks = own(patterned(RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK, 3));
    const std::vector<BYTES> plain = contents(blocks);
    RUROZE_KEY_OWNER key = key_of(0x71);
    // The position of the other stream's vector. It lies behind the one inserted at 24, so it must
    // go up by 16 to 44; decryption takes it back to 28.
    uint32_t other = 28;
    // The plain action grows by the vector's 16 bytes, from 24 to 40. The number of stream blocks
    // in it stays 3, as without key rolling the ciphertext is as long as the plain data.
    j.encrypt_dc_bitstream(blocks, key, 24, other, action, info, false, true);
    EXPECT_EQ(get_dword(action + 4), 40u);
    EXPECT_EQ(get_dword(action + 8), 3u);
    // This word tells an encrypted action from a plain one. Encrypting the first stream expects 0
    // here and sets 1; a second stream of the same action expects to find the 1.
    EXPECT_EQ(get_dword(action + 20), 1u);
    EXPECT_EQ(BYTES(action + 24, action + 40), BYTES(16, 0x72));
    EXPECT_EQ(get_dword(action + 40), COMMENT);
    EXPECT_EQ(other, 44u);
    EXPECT_EQ(info[1].pointer, action + 40);
    ASSERT_EQ(blocks.size(), 3u);
    for (const RUROZE_BITSTREAM_BLOCK& b : blocks) EXPECT_EQ(b.type, RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK);
    EXPECT_NE(contents(blocks), plain);

    KEY_LIST keys;
    // Encrypting a stream leaves the key with the caller, so it can be copied from there.
    // Decryption takes its key from the front of the list and removes it.
    keys.push_back(RUROZE_SECRET::copy_of(key->key, 32));
    j.decrypt_dc_bitstream(blocks, 24, other, info, keys, action, false, true);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(contents(blocks), plain);
    // The comparison covers the whole block, so the COMMENT action must be back in its place, the
    // flag must be 0 again and the 16 bytes freed at the end must be zero.
    EXPECT_EQ(block, action_block(SETUP_DECOMP, 24));
    EXPECT_EQ(other, 28u);
    EXPECT_EQ(info[1].pointer, action + 24);

    // Without a change of the IV, the key or a range, the other stream's offset would now be 12.
    uint32_t misplaced = 8;
    RUROZE_KEY_OWNER again = key_of(0x71);
    // The stream must be encrypted once more, since decrypting needs an action that carries a
    // vector. The other offset then follows as 8, which cannot be the result of an insertion:
    // encryption adds 16, so a moved offset lies above 16, and taking 16 away from 8 would go
    // below zero.
    j.encrypt_dc_bitstream(blocks, again, 24, other, action, info, false, true);
    keys.push_back(RUROZE_SECRET::copy_of(again->key, 32));
    EXPECT_EQ(error_of([&] { j.decrypt_dc_bitstream(blocks, 24, misplaced, info, keys, action, false, true); }),
              "possible_aes_offset_update > 16 && (possible_aes_offset_update % 4) == 0");

    using CHANGE = std::function<void(BYTES&, JOB::AES_INFOS&, RUROZE_KEY_OWNER&, unsigned char*&)>;
    // Runs the step on an action, a stream and a key made for that row, after a change that breaks
    // one of them. The next offset of 0 means that there is no other stream to move.
    const auto encrypt = [&](uint32_t offset, CHANGE change, bool second = false, uint32_t count = 3,
                             uint32_t next = 0) {
        return [&j, offset, change, second, count, next] {
            BYTES bytes = action_block(SETUP_DECOMP, 24);
            JOB::AES_INFOS ranges = {range(SETUP, bytes.data(), {24})};
            BLOCKS stream = patterned(RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK, count);
            RUROZE_BLOCK_LIST_GUARD guard(stream);
            RUROZE_KEY_OWNER with = key_of(0x73);
            uint32_t other_offset = next;
            unsigned char* addr = bytes.data();
            // The change gets references and runs last. A change that replaces the buffer must
            // also renew the address and the ranges, because both point into the old storage.
            change(bytes, ranges, with, addr);
            j.encrypt_dc_bitstream(stream, with, offset, other_offset, addr, ranges, second, true);
        };
    };
    // Starts from an action in its encrypted form, with size 40 and the flag word 1, so that a row
    // fails for the part it leaves out and not because the action looks plain.
    const auto decrypt = [&](uint32_t offset, bool with_keys, bool with_block, uint32_t count) {
        return [&j, offset, with_keys, with_block, count] {
            BYTES bytes = action_block(SETUP_DECOMP, 40);
            put_dword(bytes.data() + 20, 1);
            JOB::AES_INFOS ranges = {range(SETUP, bytes.data(), {24})};
            BLOCKS stream = patterned(RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK, count);
            RUROZE_BLOCK_LIST_GUARD guard(stream);
            KEY_LIST list;
            if (with_keys) list.push_back(RUROZE_SECRET::copy_of(bytes.data(), 32));
            uint32_t other_offset = 0;
            j.decrypt_dc_bitstream(stream, offset, other_offset, ranges, list, with_block ? bytes.data() : nullptr,
                                   false, true);
        };
    };
    const CHANGE as_is = [](BYTES&, JOB::AES_INFOS&, RUROZE_KEY_OWNER&, unsigned char*&) {};
    // Inserting 16 bytes needs room in the action block: a size of 4088 plus 16 passes 4096, and
    // the block's last 16 bytes must be zero, since the move would push them out. The offset of
    // the other stream must be a multiple of 4, which 26 is not.
    expect_refusals({
        {"no key", encrypt(24, [](BYTES&, JOB::AES_INFOS&, RUROZE_KEY_OWNER& key, unsigned char*&) { key.reset(); }),
         "key != NULL"},
        {"no vector offset", encrypt(0, as_is, false, 0), "current_aes_offset != 0"},
        {"no action block",
         encrypt(24, [](BYTES&, JOB::AES_INFOS&, RUROZE_KEY_OWNER&, unsigned char*& addr) { addr = nullptr; }),
         "block_addr != NULL"},
        {"no stream", encrypt(24, as_is, false, 0), "blocks.size() > 0 && aes_info.size() > 0"},
        {"no range",
         encrypt(24, [](BYTES&, JOB::AES_INFOS& ranges, RUROZE_KEY_OWNER&, unsigned char*&) { ranges.clear(); }),
         "blocks.size() > 0 && aes_info.size() > 0"},
        {"already encrypted",
         encrypt(24, [](BYTES& bytes, JOB::AES_INFOS&, RUROZE_KEY_OWNER&,
                        unsigned char*&) { put_dword(bytes.data() + 20, 1); }),
         "get_dword(action_pointer + 20) == 0"},
        {"second stream not yet", encrypt(24, as_is, true), "get_dword(action_pointer + 20) == 1"},
        {"no room for the vector",
         encrypt(24,
                 [](BYTES& bytes, JOB::AES_INFOS& ranges, RUROZE_KEY_OWNER&, unsigned char*& addr) {
                     // The action ends with the block, at 4064 + 32. Its vector would start at
                     // 4064 + 24 = 4088, where 8 bytes are left of the 16 needed.
                     bytes = action_block(SETUP_DECOMP, 32, BLOCK - 32);
                     addr = bytes.data();
                     ranges = {range(SETUP, addr + BLOCK - 32, {24})};
                 }),
         "remaining_size >= 16"},
        {"action block full",
         encrypt(24, [](BYTES& bytes, JOB::AES_INFOS&, RUROZE_KEY_OWNER&,
                        unsigned char*&) { put_dword(bytes.data() + 4, BLOCK - 8); }),
         "(prev_size + action_size + 16 + extra_routing) <= _4K_SIZE_"},
        {"its end in use",
         encrypt(24, [](BYTES& bytes, JOB::AES_INFOS&, RUROZE_KEY_OWNER&, unsigned char*&) { bytes[BLOCK - 16] = 1; }),
         "block_addr[_4K_SIZE_ - i - 1] == 0"},
        {"other offset not aligned", encrypt(24, as_is, false, 3, 26), "(possible_aes_offset_update % 4) == 0"},
        {"decrypt: no key", decrypt(24, false, true, 1), "keys.size()"},
        {"decrypt: no vector offset", decrypt(0, true, true, 0), "current_aes_offset != 0"},
        {"decrypt: no action block", decrypt(24, true, false, 1), "block_addr != NULL"},
        {"decrypt: no stream", decrypt(24, true, true, 0), "blocks.size() > 0 && aes_info.size() > 0"},
    });
}

// A main descriptor whose key area leads to the section key: count + 1 entries below 0xFF0, each key
// field encrypted under the key before it, starting from the root key; in the direct form the first
// field is a key in the clear, and with select 5 the first entry is passed over.
struct KEY_AREA {
    // DIRECT puts the first key in the clear, ROOT encrypts it under the root key, and SKIP_FIRST
    // fills the first entry with bytes that must not be used, so the chain starts at the second.
    enum FORM { DIRECT, ROOT, SKIP_FIRST };
    BYTES descriptor = BYTES(BLOCK, 0);
    BYTES expected;
    KEY_AREA(JOB& job, uint32_t word, uint32_t count, FORM form, const BYTES& root) {
        // These two words are set to something other than zero so that the test can see them
        // cleared: once the section key has been read, the whole descriptor must be zero.
        put_dword(descriptor.data() + 0x114, 7);
        put_dword(descriptor.data() + 0x11C, 8);
        put_dword(descriptor.data() + 0xFF0, word);
        // The last entry is at 0xFC0 and the area grows downwards by 48 for each one before it. A
        // count of 2 means three entries from 0xF60; the largest count, 20, means 21 entries from
        // 0xC00.
        put_word(descriptor.data() + 0xFF4, static_cast<uint16_t>(0xFC0 - 48 * count));
        put_word(descriptor.data() + 0xFF6, static_cast<uint16_t>(count));
        // The chain holds the root key, one key per count with bytes 0x41 and up, and last the
        // section key with bytes 0x5C. Entry i carries chain[i + 1] encrypted under chain[i], so
        // count + 1 entries link count + 2 keys.
        std::vector<BYTES> chain = {root};
        for (uint32_t i = 1; i <= count; ++i) chain.emplace_back(32, static_cast<unsigned char>(0x40 + i));
        chain.emplace_back(32, 0x5C);
        // The first entry is passed over, so the second has to be encrypted under the root key.
        // For a count of 0 this replaces the last key itself, and the section key is then the
        // user's key; that is why the expected key is read from the chain after this line.
        if (form == SKIP_FIRST) chain[1] = root;
        expected = chain.back();
        for (uint32_t i = 0; i <= count; ++i) {
            unsigned char* entry = descriptor.data() + 0xFC0 - 48 * (count - i);
            std::memset(entry, static_cast<int>(0x20 + i), 16);
            if (i == 0 && form != ROOT) {
                if (form == DIRECT) std::memcpy(entry + 16, chain[1].data(), 32);
                if (form == SKIP_FIRST) std::memset(entry + 16, 0xEE, 32);
                continue;
            }
            RUROZE_KEY_OWNER key = key_of(0);
            // The bytes given to key_of are placeholders that are overwritten here. The IV is the
            // one already written into the entry, so the reader finds it next to the field it
            // belongs to.
            key->set_key(chain[i].data(), 32);
            key->set_iv(entry, 16);
            RUROZE_SECRET next = RUROZE_SECRET::copy_of(chain[i + 1].data(), 32);
            uint32_t size = 0;
            job.encrypt_data(next, 32, size, key, nullptr, entry + 16, nullptr, nullptr, true, true, true, 2, 2);
        }
    }
};

TEST_F(EncryptionSteps, TheSectionKeyFollowsTheKeyArea) {
    JOB& j = job();
    const std::string user = "00112233445566778899AABBCCDDEEFF0F1E2D3C4B5A69788796A5B4C3D2E1F0";
    const BYTES root = from_hex(user);
    const BYTES zero(BLOCK, 0);
    // The key found, and the descriptor afterwards.
    const auto section_key = [&](BYTES& descriptor, const std::string& spec, size_t blocks = 3,
                                 RUROZE_BISTREAM_BLOCK_TYPE first = RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,
                                 bool keys_given = false) {
        BLOCKS section;
        RUROZE_BLOCK_LIST_GUARD guard(section);
        section.emplace_back(first, descriptor.data(), BLOCK);
        for (size_t i = 1; i < blocks; ++i)
            section.emplace_back(RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, zero.data(), BLOCK);
        KEY_LIST keys;
        if (keys_given) keys.push_back(RUROZE_SECRET::copy_of(zero.data(), 32));
        j.get_section_key(section, keys, spec, "");
        descriptor.assign(section[0].data, section[0].data + BLOCK);
        return keys.empty() ? BYTES() : BYTES(keys[0].begin(), keys[0].end());
    };
    // The top bit marks the direct form, and it takes precedence: 0x80000005 ends in 5 and still
    // reads its first entry. Among the root selects, 5 and 0x105 share the low byte 5 and skip
    // that entry, while 1, 2 and 0xFFFF use it. Counts run from 0 up to the limit of 20.
    const struct {
        uint32_t word;
        uint32_t count;
        KEY_AREA::FORM form;
    } cases[] = {
        {0x80000000, 0, KEY_AREA::DIRECT},
        {0x80000000, 2, KEY_AREA::DIRECT},
        {0x80000005, 1, KEY_AREA::DIRECT},
        {0x8000FFFF, 20, KEY_AREA::DIRECT},
        {1, 0, KEY_AREA::ROOT},
        {2, 2, KEY_AREA::ROOT},
        {0xFFFF, 1, KEY_AREA::ROOT},
        {5, 0, KEY_AREA::SKIP_FIRST},
        {5, 2, KEY_AREA::SKIP_FIRST},
        {0x105, 1, KEY_AREA::SKIP_FIRST},
    };
    for (const auto& c : cases) {
        KEY_AREA area(j, c.word, c.count, c.form, root);
        EXPECT_EQ(section_key(area.descriptor, user), area.expected) << std::hex << c.word << " " << c.count;
        // The key area leaves the descriptor.
        EXPECT_EQ(area.descriptor, zero) << std::hex << c.word << " " << c.count;
    }
    // Without a key string a root-form section keeps its key area and yields no key.
    KEY_AREA kept(j, 1, 1, KEY_AREA::ROOT, root);
    // Without a key string the chain cannot be opened, so clearing the area would lose the only
    // way to the key. The step must leave the bytes for someone who has the root key.
    const BYTES before = kept.descriptor;
    EXPECT_EQ(section_key(kept.descriptor, ""), BYTES());
    EXPECT_EQ(kept.descriptor, before);

    const auto refused = [&](uint32_t word, uint32_t count, uint16_t offset, size_t blocks = 3,
                             RUROZE_BISTREAM_BLOCK_TYPE first = RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,
                             bool keys_given = false) {
        return [=, &section_key, &j, &root] {
            // The area is built for at most 20, the most the layout provides for, and the count
            // word is overwritten afterwards. In this way a descriptor can announce 21 although no
            // such area can be written by the helper.
            KEY_AREA area(j, word, std::min(count, 20u), KEY_AREA::ROOT, root);
            put_word(area.descriptor.data() + 0xFF6, static_cast<uint16_t>(count));
            if (offset != 0) put_word(area.descriptor.data() + 0xFF4, offset);
            section_key(area.descriptor, user, blocks, first, keys_given);
        };
    };
    // A select must be 1 to 0xFFFF, or have the top bit set with nothing else above the low 16
    // bits. The start of the area is not free either: it follows from the count, so a count of 1
    // asks for 0xF90 and 0xF60 is refused.
    expect_refusals({
        {"two blocks", refused(1, 0, 0, 2),
         "section.size() > 2 && section.front().type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK"},
        {"no main descriptor", refused(1, 0, 0, 3, RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK),
         "section.size() > 2 && section.front().type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK"},
        {"a key already", refused(1, 0, 0, 3, RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, true), "keys.size() == 0"},
        {"plain", refused(0, 0, 0), "Invalid AES root key select: 0x00000000"},
        {"past the root selects", refused(0x10000, 0, 0), "Invalid AES root key select: 0x00010000"},
        {"direct with high bits", refused(0x80010000, 0, 0), "Invalid AES root key select: 0x80010000"},
        {"21 entries", refused(1, 21, 0), "ik_count <= 20"},
        {"area elsewhere", refused(1, 1, 0xF60),
         "address == DWORD(get_word(data + KX_MAIN_DESCRIPTOR_AES_INTERMEDIATE_KEY_OFFSET))"},
    });
}

TEST_F(EncryptionSteps, DecryptionRefusesASectionWithoutItsKeyBlocks) {
    JOB& j = job();
    const BYTES zero(BLOCK, 0);
    // The first six types are the order that an encrypted section must begin with; the seventh
    // gives the section a block after them.
    const RUROZE_BISTREAM_BLOCK_TYPE head[] = {
        RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,      RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK,
        RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK,          RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK,
        RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK, RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK,
        RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK,
    };
    const auto decrypt = [&](size_t blocks, size_t swapped) {
        return [&, blocks, swapped] {
            BLOCKS section;
            RUROZE_BLOCK_LIST_GUARD guard(section);
            for (size_t i = 0; i < blocks; ++i) section.emplace_back(head[i], zero.data(), BLOCK);
            // The block keeps its data and changes its type, so the refusal comes from the order
            // of types alone. An index equal to the number of blocks leaves the section in the
            // right order.
            if (swapped < blocks) section[swapped].set_type(RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK);
            KEY_LIST keys;
            keys.push_back(RUROZE_SECRET::copy_of(zero.data(), 32));
            j.decrypt_section_bitstream(section, PGM_COMMON_XML_ENUM_SHA_256, keys);
        };
    };
    const std::string text =
        "For an encrypted section bitstream, the first six block of data should be Main Descriptor, Signature "
        "Descriptor, Keys Action, Key data, Key Challenge Action, Key Challenge Data";
    // Six blocks in the right order are still refused, so a section needs at least one more. The
    // other rows put a wrong type at each of the six places in turn.
    std::vector<REFUSAL> cases = {{"six blocks", decrypt(6, 6), text}};
    for (size_t i = 0; i < 6; ++i) cases.push_back({"one out of place", decrypt(7, i), text});
    expect_refusals(cases);
}

TEST_F(EncryptionSteps, AKeyBlockYieldsItsKeysSlotZeroLast) {
    JOB& j = job();
    std::vector<BYTES> slots;
    for (unsigned char fill : {0xA0, 0xA1, 0xA2}) slots.emplace_back(32, fill);
    BYTES block(BLOCK, 0);
    RUROZE_KEY_OWNER key = key_of(0x81);
    RUROZE_SECRET plain = RUROZE_SECRET::zeroed(96);
    for (size_t i = 0; i < 3; ++i) std::memcpy(plain.data() + 32 * i, slots[i].data(), 32);
    uint32_t size = 0;
    // The ciphertext goes to the last 96 bytes and the zeros before it are the padding, as in a
    // closed key block. The last flag is false because the key and its IV are used again for the
    // decryption below.
    j.encrypt_data(plain, 96, size, key, nullptr, block.data() + BLOCK - 96, nullptr, nullptr, true, true, false, 2, 2);
    const auto decrypt_keys = [&](uint32_t count, uint32_t fill, bool iv_given = true, size_t keys_given = 1) {
        KEY_LIST keys;
        for (size_t i = 0; i < keys_given; ++i) keys.push_back(RUROZE_SECRET::copy_of(key->key, 32));
        RUROZE_SECRET iv = iv_given ? RUROZE_SECRET::copy_of(key->iv, 16) : RUROZE_SECRET();
        // The list enters with the key of the block and leaves with the keys found in it. The IV
        // and the count are taken by reference and used up: empty and 0 afterwards, which tells a
        // walk that no key block is pending.
        j.get_decryption_keys(block.data(), iv, fill, count, keys);
        EXPECT_TRUE(iv.empty());
        EXPECT_EQ(count, 0u);
        std::vector<BYTES> got;
        for (const RUROZE_SECRET& k : keys) got.emplace_back(k.begin(), k.end());
        return got;
    };
    // Slot 0 is the key of the next key block and is needed after the data keys, so it goes to the
    // end of the list. Keys are taken from the front: the slots 1 and 2 serve the streams, and
    // then slot 0 is left to open the next block.
    EXPECT_EQ(decrypt_keys(3, BLOCK - 96), std::vector<BYTES>({slots[1], slots[2], slots[0]}));
    constexpr const char* TEXT =
        "iv != NULL && number_of_key > 1 && number_of_key <= m_max_key_per_block && keys.size() == 1";
    // One key is too few, since a block that held slot 0 alone would serve no data, and 129 is
    // more than the 128 slots. The list must hold just the block's own key. Padding and keys must
    // add up to the block: 100 + 96 does not reach 4096.
    expect_refusals({
        {"no IV", [&] { decrypt_keys(3, BLOCK - 96, false); }, TEXT},
        {"one key", [&] { decrypt_keys(1, BLOCK - 32); }, TEXT},
        {"more than a block", [&] { decrypt_keys(129, 0); }, TEXT},
        {"two keys in hand", [&] { decrypt_keys(3, BLOCK - 96, true, 2); }, TEXT},
        {"padding and keys apart", [&] { decrypt_keys(3, 100); }, "Padding size (100) + Encryption size (96) == 4K"},
        {"padding not zero",
         [&] {
             // The byte stays set in the shared block, so this row has to be the last one that
             // decrypts it.
             block[5] = 1;
             decrypt_keys(3, BLOCK - 96);
         },
         "data[i] == 0"},
    });
}

TEST_F(EncryptionSteps, AChallengeShorterThanAnnouncedFails) {
    JOB& j = job(1);
    const BYTES data(BLOCK, 0);
    const auto challenge = [&](uint32_t length, bool iv_given = true, bool key_given = true) {
        return [&, length, iv_given, key_given] {
            RUROZE_SECRET iv = iv_given ? RUROZE_SECRET::copy_of(data.data(), 16) : RUROZE_SECRET();
            KEY_LIST keys;
            if (key_given) keys.push_back(RUROZE_SECRET::copy_of(data.data(), 32));
            // The step takes the length by reference, and a captured copy cannot be changed inside
            // this lambda, so it gets a variable of its own.
            uint32_t announced = length;
            j.challenge_data(data.data(), iv, announced, keys);
        };
    };
    constexpr const char* TEXT =
        "iv != NULL && number_of_challenge_data >= _2K_SIZE_ && number_of_challenge_data <= _4K_SIZE_ && "
        "keys.size() > 0";
    // A length of 4096 is within the limits and passes the first check. Under ratio 1, however, a
    // block carries 4064 bytes of ciphertext, which decrypt to 2048, so the data turns out shorter
    // than announced.
    expect_refusals({
        {"whole block under key rolling", challenge(BLOCK),
         "Expected challenge data size to be at least 4096 Bytes, but found 2048"},
        {"no IV", challenge(2048, false), TEXT},
        {"no key", challenge(2048, true, false), TEXT},
        {"short", challenge(2047), TEXT},
        {"long", challenge(BLOCK + 1), TEXT},
    });
}

TEST_F(EncryptionSteps, CiphertextLengthOfABuffer) {
    // Update ratio, buffer length, and the ciphertext length that the buffer carries.
    const uint32_t cases[][3] = {
        {0, BLOCK, BLOCK},     {1, BLOCK, 4064}, {1, 2 * BLOCK, 8160},
        {1, 3 * BLOCK, 12256}, {3, BLOCK, 4064}, {255, BLOCK, BLOCK},
    };
    // A new job is made for each row because the ratio is fixed when the job is built. Where keys
    // are rolled in, the last 32 bytes of the buffer carry no ciphertext: 3 * 4096 = 12288 gives
    // 12256. Without rolling, or when 255 leaves no place for a key in one block, the whole buffer
    // counts.
    for (const auto& c : cases) EXPECT_EQ(job(c[0]).get_decryption_insize(c[1]), c[2]) << c[0] << " " << c[1];
}

// The two streams of a range whose blocks have all come, and the list they go to; freed with it.
struct STREAMS {
    // The three lists come before their guards, as a guard keeps a reference to its list and must
    // be destroyed first. The guards matter in the refused cases, where blocks are left in
    // whichever list they had reached.
    BLOCKS dc0;
    BLOCKS dc1;
    BLOCKS section;
    RUROZE_BLOCK_LIST_GUARD dc0_guard{dc0};
    RUROZE_BLOCK_LIST_GUARD dc1_guard{dc1};
    RUROZE_BLOCK_LIST_GUARD section_guard{section};
    STREAMS(uint32_t dc0_count, uint32_t dc1_count)
        : dc0(patterned(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, dc0_count)),
          dc1(patterned(RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK, dc1_count)) {}
};

TEST_F(EncryptionSteps, BothStreamsOfARangeNeedTheirVectorOffsets) {
    JOB& j = job();
    // A range whose blocks have all come, with `dc0` and `dc1` blocks of its kind.
    const auto encrypt = [&](uint32_t code, uint32_t data_type, std::vector<uint32_t> offsets, uint32_t dc0,
                             uint32_t dc1, bool block_given = true, bool keys_given = false) {
        return [=, &j] {
            // The action announces exactly the blocks that are handed over, so the row fails for
            // its offsets or arguments and not for a count that does not match.
            BYTES bytes = action_block(code, 40, 0, dc0 + dc1);
            JOB::AES_INFOS ranges = {range(data_type, bytes.data(), offsets)};
            STREAMS streams(dc0, dc1);
            // The list is an output: the step adds the keys it makes for the streams, so it has to
            // be empty at the start.
            std::vector<RUROZE_KEY_OWNER> keys;
            if (keys_given) keys.push_back(key_of(1));
            j.encrypt_dc01_bitstream(streams.section, streams.dc0, streams.dc1, ranges, code,
                                     block_given ? bytes.data() : nullptr, keys);
        };
    };
    // The mirror of the lambda above, with the key and the range made optional. The key bytes do
    // not matter, as these rows are refused before a stream is decrypted.
    const auto decrypt = [&](std::vector<uint32_t> offsets, uint32_t dc0, uint32_t dc1, bool keys_given = true,
                             bool range_given = true) {
        return [=, &j] {
            BYTES bytes = action_block(SECTOR_GROUP, 40, 0, dc0 + dc1);
            JOB::AES_INFOS ranges;
            if (range_given) ranges.push_back(range(CONFIG, bytes.data(), offsets));
            STREAMS streams(dc0, dc1);
            KEY_LIST keys;
            if (keys_given) keys.push_back(RUROZE_SECRET::copy_of(bytes.data(), 32));
            j.decrypt_dc01_bitstream(streams.section, streams.dc0, streams.dc1, ranges, keys, bytes.data());
        };
    };
    // A stream and its offset go together: a side with blocks must have an offset other than 0,
    // and a side without blocks must have 0. So {24, 60} with a DC0 block alone fails on the DC1
    // offset; a group with only DC0 would say {24, 0}.
    expect_refusals({
        {"no action block", encrypt(SECTOR_GROUP, CONFIG, {24, 60}, 1, 0, false), "block_pointer != NULL"},
        {"keys left over", encrypt(SECTOR_GROUP, CONFIG, {24, 60}, 1, 0, true, true), "keys.size() == 0"},
        {"no stream kind", encrypt(COMMENT, 7, {24}, 1, 0),
         "aes_info.front().data_type == RUROZE_BITSTREAM_CONFIG_DATA || aes_info.front().data_type == "
         "RUROZE_BITSTREAM_SETUP_DATA || aes_info.front().data_type == RUROZE_BITSTREAM_HPS_DATA"},
        {"DC0 without its offset", encrypt(SECTOR_GROUP, CONFIG, {0, 60}, 1, 0), "dc0_aes_offset != 0"},
        {"DC0 offset without DC0", encrypt(SECTOR_GROUP, CONFIG, {24, 60}, 0, 1), "dc0_aes_offset == 0"},
        {"DC1 without its offset", encrypt(SECTOR_GROUP, CONFIG, {0, 0}, 0, 1), "dc1_aes_offset != 0"},
        {"DC1 offset without DC1", encrypt(SECTOR_GROUP, CONFIG, {24, 60}, 1, 0), "dc1_aes_offset == 0"},
        {"decrypt: no range", decrypt({24, 60}, 1, 0, true, false),
         "aes_info.size() > 0 && aes_info.front().block_count == 0"},
        {"decrypt: no key", decrypt({24, 60}, 1, 0, false), "keys.size() > 0"},
        {"decrypt: DC0 without its offset", decrypt({0, 60}, 1, 0), "dc0_aes_offset != 0 && keys.size() > 0"},
        {"decrypt: DC0 offset without DC0", decrypt({24, 60}, 0, 1), "dc0_aes_offset == 0"},
        {"decrypt: DC1 without its offset", decrypt({0, 0}, 0, 1), "dc1_aes_offset != 0 && keys.size() > 0"},
    });
}

// Sections handed to the steps directly, past the analyser's own checks of their shape.
class SectionSteps : public EncryptionSteps {
protected:
    // Both images are made anew for each test. The encrypted one is built from the plain image, so
    // decrypting it can be compared with the plain one block by block, and its random key stands
    // in the clear in the descriptor, where decrypt() finds it.
    void SetUp() override {
        EncryptionSteps::SetUp();
        plain = run_job(sector_group_section(false), "", 0, 0, 1, nullptr);
        encrypted = run_job(plain, "RANDOM", 0, 0, 1, nullptr);
    }
    // The section's blocks, in the list the test holds until it ends.
    BLOCKS& section_of(const BYTES& image) { return own(blocks_of(image)); }
    // The position counts blocks of the section as it stands at the time of the call, so earlier
    // inserts shift later positions. The new block gets a full block of bytes, and `bytes` must
    // hold at least that many.
    static void insert(BLOCKS& section, size_t at, RUROZE_BISTREAM_BLOCK_TYPE type, const BYTES& bytes) {
        section.insert(section.begin() + static_cast<std::ptrdiff_t>(at),
                       RUROZE_BITSTREAM_BLOCK(type, bytes.data(), BLOCK));
    }
    // Encrypts the section, whose two streams take a key each, under a key of ours.
    static void encrypt(JOB& j, BLOCKS& section) {
        // The count says how many data keys the section still needs, one for each of the two
        // streams. The walk takes it by reference and counts it down as keys are placed, so it
        // starts at 2 on each call.
        RUROZE_KEY_OWNER key = key_of(0x90);
        int count = 2;
        j.encrypt_section_bitstream(section, PGM_COMMON_XML_ENUM_SHA_256, key, count, {});
    }
    // Decrypts the section with the key its descriptor holds in the clear.
    static void decrypt(JOB& j, BLOCKS& section) {
        KEY_LIST keys;
        // This has to come first: it fills the key list from the descriptor, and the walk then
        // needs that key for the first key block.
        j.get_section_key(section, keys, "", "");
        j.decrypt_section_bitstream(section, PGM_COMMON_XML_ENUM_SHA_256, keys);
    }
    BYTES plain;
    BYTES encrypted;
};

TEST_F(SectionSteps, TheStateOfASectionMustHoldTogether) {
    JOB& j = job();  // has seen a plain section
    const BYTES zero(BLOCK, 0);
    BYTES keys_action(BLOCK, 0);
    put_dword(keys_action.data(), 2);
    put_dword(keys_action.data() + 4, 32);
    // Runs the check on a fresh copy of the plain section after one change. The job has already
    // gone over an unencrypted section, so its remembered state is part of what the new section is
    // compared with.
    const auto analyze = [&](const std::function<void(BLOCKS&)>& change, uint8_t direction = 0) {
        return [&, change, direction] {
            BLOCKS& section = section_of(plain);
            change(section);
            int count = 0;
            j.analyze_section_encryption(section, count, direction);
        };
    };
    expect_refusals({
        {"as it is", analyze([](BLOCKS&) {}, 1), ""},
        {"a key block", analyze([&](BLOCKS& section) {
             // Both go in at position 2, the data block first, so that the action inserted after
             // it ends up in front of it.
             insert(section, 2, RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK, zero);
             insert(section, 2, RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK, keys_action);
         }),
         "Within an unencrypted section CORE, found either KEY or KEY challenge related block"},
        {"a challenge block",
         analyze([&](BLOCKS& section) { insert(section, 2, RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK, zero); }),
         "Within an unencrypted section CORE, found either KEY or KEY challenge related block"},
        {"a CMF block inside",
         analyze([&](BLOCKS& section) { insert(section, 2, RUROZE_CPU_BISTREAM_CMF_BLOCK, zero); }),
         "block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK || block.type == "
         "RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK || block.type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK || "
         "block.type == RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK || block.type == RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK "
         "|| block.type == RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK || block.type == "
         "RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK || block.type == RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK || "
         "block.type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || block.type == "
         "RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK || block.type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK || "
         "block.type == RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK || block.type == RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK || "
         "block.type == RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK || block.type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK "
         "|| block.type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK || block.type == RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK"},
        {"no descriptor first", analyze([](BLOCKS& section) { std::swap(section[0], section[1]); }),
         "section.size() >= 2 && section.at(0).type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK"},
        {"a key select and nothing to encrypt", analyze([](BLOCKS& section) {
             // The select word alone makes the section count as encrypted, which conflicts with
             // the plain section the job went over before. The action block at position 2 is taken
             // out so that nothing in the section asks for encryption.
             put_dword(section[0].data + 0xFF0, 0x80000000);
             ruroze_free_block_data(section[2]);
             section.erase(section.begin() + 2);
         }),
         "Conflict encryption status between sections. Previous section(s) has not been encrypted, current section "
         "CORE has been encrypted"},
    });
}

TEST_F(SectionSteps, ADataBlockOutsideEveryRangeFails) {
    JOB& j = job();
    const BYTES zero(BLOCK, 0);
    // The numbers in the texts count from 0. The plain section has seven blocks, so the one added
    // at its end is block 7. The encrypted one has four more, the two key blocks and the two
    // challenge blocks, so there the added block is block 11.
    expect_refusals({
        {"encrypting",
         [&] {
             BLOCKS& section = section_of(plain);
             insert(section, section.size(), RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, zero);
             encrypt(j, section);
         },
         "Block 7: Unknown encryption flow, type 0000010D"},
        {"decrypting",
         [&] {
             BLOCKS& section = section_of(encrypted);
             insert(section, section.size(), RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, zero);
             decrypt(j, section);
         },
         "Block 11: Unknown encryption flow, type 0000010D"},
    });
}

TEST_F(SectionSteps, DecryptionRefusesDamagedKeyActions) {
    JOB& j = job();
    // Positions in the encrypted section: the two descriptors come first, then the KEYS action and
    // its data, then the challenge action and its data.
    constexpr size_t KEYS = 2, CHALLENGE = 4;
    // The action code, then the action size, of each of the two.
    for (const size_t block : {KEYS, CHALLENGE}) {
        const bool keys = block == KEYS;
        for (const uint32_t offset : {0u, 4u}) {
            // A fresh section for every damage, because decryption changes the blocks it has gone
            // over before it reaches the damaged one.
            BLOCKS& section = section_of(encrypted);
            // The code 3 belongs to neither action, whose codes are 2 and 32, and 36 is an aligned
            // size that differs from the required 32 by a single word.
            put_dword(section[block].data + offset, offset == 0 ? 3 : 36);
            const std::string text = offset == 4 ? "get_dword(section.front().data + 4) == 32"
                                     : keys      ? "get_dword(section.front().data) == KEYS_ACTION"
                                                 : "get_dword(section.front().data) == KEY_CHALLENGE_ACTION";
            EXPECT_EQ(error_of([&] { decrypt(j, section); }), text) << block << " " << offset;
        }
    }
    // Taken whole, the section decrypts to the plain one's blocks.
    BLOCKS& section = section_of(encrypted);
    // The key and challenge blocks must be gone afterwards, taking the section from eleven blocks
    // back to seven. The comparison starts behind the two descriptors.
    decrypt(j, section);
    const BLOCKS& want = section_of(plain);
    ASSERT_EQ(section.size(), want.size());
    for (size_t i = 2; i < want.size(); ++i)
        EXPECT_EQ(BYTES(section[i].data, section[i].data + BLOCK), BYTES(want[i].data, want[i].data + BLOCK)) << i;
}

// The walks keep track of what they wait for: a block that comes out of turn names the walk's state.
TEST_F(SectionSteps, WalksRefuseBlocksOutOfTurn) {
    JOB& j = job();
    const BYTES zero(BLOCK, 0);
    // The encrypted section with one more block, all zero but for its action code and size.
    const auto with_block = [&](size_t at, RUROZE_BISTREAM_BLOCK_TYPE type, uint32_t code) {
        return [&, at, type, code] {
            BLOCKS& section = section_of(encrypted);
            BYTES bytes(BLOCK, 0);
            put_dword(bytes.data(), code);
            // A block with an action code gets the size 32 that the KEYS and challenge actions
            // must have, so it is refused for its place and not for its header. Data blocks stay
            // all zero.
            put_dword(bytes.data() + 4, code != 0 ? 32 : 0);
            insert(section, at, type, bytes);
            decrypt(j, section);
        };
    };
    const struct {
        const char* what;
        std::function<void()> call;
        // The texts contain the address of the action block, which changes from run to run, so
        // they are checked in two parts: up to the 0x of that address, and what comes after it.
        const char* begins;
        // Searched for anywhere in the text, not just at its end: ", key #" is followed by more.
        // An empty string is found in every text, so it adds no condition.
        const char* ends;
    } cases[] = {
        {"key data without its action", with_block(6, RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK, 0),
         "type: 00030108, aes info: 0, dc0 block: 0, dc1 block: 0, iv: (nil), block pointer: (nil), key #3, key to "
         "read: 0, data to challenge: 0",
         ""},
        {"challenge data without its action", with_block(6, RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK, 0),
         "type: 0000010A, aes info: 0, dc0 block: 0, dc1 block: 0, iv: (nil), block pointer: (nil), key #3, key to "
         "read: 0, data to challenge: 0",
         ""},
        {"a key block inside a range", with_block(8, RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK, 2),
         "type: 00020107, aes info: 1, dc0 block: 1, dc1 block: 0, iv: (nil), block pointer: 0x",
         ", key #3, key to read: 0, data to challenge: 0"},
        {"fixed data inside a range", with_block(8, RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK, 0),
         "type: 00020004, aes info: 1, dc0 block: 1, dc1 block: 0, iv: (nil), block pointer: 0x",
         ", key #3, key to read: 0, data to challenge: 0"},
        {"fixed data inside a range to encrypt",
         [&] {
             BLOCKS& section = section_of(plain);
             // Position 4 comes right behind the first DC0 block of the range, so the walk has one
             // DC0 block in hand and is waiting for more when the fixed data arrives.
             insert(section, 4, RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK, zero);
             encrypt(j, section);
         },
         "type: 00020004, aes info: 1, dc0 block: 1, dc1 block: 0, block pointer: 0x", ""},
        {"a challenge inside a range", with_block(8, RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK, 32),
         "type: 00020109, aes info: 1, dc0 block: 1, dc1 block: 0, iv: (nil), block pointer: 0x",
         ", key #3, key to read: 0, data to challenge: 0"},
        {"a stream cut short",
         [&] {
             BLOCKS& section = section_of(encrypted);
             // The action still announces the block that is taken away here, so the walk ends with
             // a range open and two DC0 blocks and one DC1 block collected. The text then names
             // the last block that it saw.
             ruroze_free_block_data(section.back());
             section.pop_back();
             decrypt(j, section);
         },
         "type: 0000010D, aes info: 1, dc0 block: 2, dc1 block: 1, iv: (nil), block pointer: 0x", ", key #"},
        {"a descriptor inside a range",
         [&] {
             BLOCKS& section = section_of(plain);
             // One place before the end: the range has all but its last DC1 block. A descriptor is
             // no stream block, so it may not interrupt the range.
             insert(section, section.size() - 1, RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, zero);
             encrypt(j, section);
         },
         "type: 00020002, aes info: 1, dc0 block: 2, dc1 block: 1, block pointer: 0x", ""},
    };
    for (const auto& c : cases) {
        const std::string text = error_of(c.call);
        EXPECT_EQ(text.substr(0, std::strlen(c.begins)), c.begins) << c.what << ": " << text;
        EXPECT_TRUE(text.size() >= std::strlen(c.ends) && text.find(c.ends) != std::string::npos)
            << c.what << ": " << text;
    }
}

TEST_F(EncryptionSteps, ReadsTheDataInfoBlocksInTurn) {
    using INFO = RUROZE_ENCRYPTION_DATA_INFO;
    // A word carries the stream kind in its low byte and the size in the 24 bits above it. 1 | (16
    // << 8) is read back as type 0x10D with size 16, kind 2 as 0x1010D and kind 5 as 0x10F.
    constexpr uint32_t DC0_16 = 1 | (16 << 8);
    constexpr uint32_t DC1_32 = 2 | (32 << 8);
    constexpr uint32_t HPS_48 = 5 | (48 << 8);
    const auto comment = [](std::vector<uint32_t> words, uint32_t index) { return data_info_comment(words, index); };
    const auto damaged = [](std::vector<uint32_t> words, uint32_t index) {
        RUROZE_BITSTREAM_BLOCK block = data_info_comment(words, index);
        // One bit is flipped after the block has been completed, so its contents no longer agree
        // with what was stored for them and the block counts as damaged.
        block.data[100] ^= 1;
        return block;
    };
    const auto other_action = [](std::vector<uint32_t> words, uint32_t index) {
        RUROZE_BITSTREAM_BLOCK block = data_info_comment(words, index);
        // The action's size word is changed, so the comment no longer has the form of a data-info
        // block, though its words are still there.
        put_dword(block.data + 4, BLOCK - 4);
        return block;
    };
    using MAKE = std::function<RUROZE_BITSTREAM_BLOCK(std::vector<uint32_t>, uint32_t)>;
    // `whole` is the expected return value and `entries` the expected list. A false result must go
    // with an empty list, even when good entries had been read before the damage was met, so a
    // caller cannot go on with half a list.
    const struct {
        const char* what;
        // The last number of a tuple is the block's own index. The blocks must come as 0, 1 and so
        // on: an index 1 that comes first is passed over, and the index 0 after it is taken.
        std::vector<std::tuple<MAKE, std::vector<uint32_t>, uint32_t>> blocks;
        bool whole;
        std::vector<std::pair<uint32_t, uint32_t>> entries;
    } cases[] = {
        {"none", {}, false, {}},
        {"no stream", {{comment, {}, 0}}, true, {}},
        {"in turn",
         {{comment, {DC0_16}, 0}, {comment, {DC1_32, HPS_48}, 1}},
         true,
         {{0x10D, 16}, {0x1010D, 32}, {0x10F, 48}}},
        {"a later one first", {{comment, {DC0_16}, 1}, {comment, {DC1_32}, 0}}, true, {{0x1010D, 32}}},
        {"a zero word ends a block", {{comment, {DC0_16, 0, DC1_32}, 0}}, true, {{0x10D, 16}}},
        {"a damaged one after a whole one", {{comment, {DC0_16}, 0}, {damaged, {DC1_32}, 1}}, false, {}},
        {"a type byte past the table", {{comment, {DC0_16, 6 | (16 << 8)}, 0}}, false, {}},
        {"another action", {{other_action, {DC0_16}, 0}}, false, {}},
    };
    for (const auto& c : cases) {
        BLOCKS section;
        RUROZE_BLOCK_LIST_GUARD guard(section);
        for (const auto& [make, words, index] : c.blocks) section.push_back(make(words, index));
        std::vector<INFO> info;
        EXPECT_EQ(JOB::retrieve_encryption_data_info(section, info), c.whole) << c.what;
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const INFO& entry : info) got.emplace_back(entry.type, entry.size);
        EXPECT_EQ(got, c.entries) << c.what;
    }
    BLOCKS& section = own({});
    // Kind 0 marks a new section and may not have a size, while the stream kinds need one above 0.
    // A word that is zero as a whole ends the block's list, so a marker has to be told from it by
    // other means than this word.
    section.push_back(data_info_comment({0 | (16 << 8)}, 0));
    std::vector<INFO> info;
    expect_refusals({
        {"a new-section marker with a size", [&] { JOB::retrieve_encryption_data_info(section, info); },
         "(type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK && size == 0) || ((type == RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK "
         "|| type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK || type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK || type "
         "== RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK || type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK) && size > 0)"},
        {"a list not empty",
         [&] {
             // The list is an output and must be empty, as new entries would otherwise follow old
             // ones and the streams would no longer match them in order.
             std::vector<INFO> full = {{RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 16}};
             JOB::retrieve_encryption_data_info({}, full);
         },
         "encryption_data_info.size() == 0"},
    });
}

TEST_F(SectionSteps, TheWalksRunOncePerJobOnWholeSections) {
    JOB& j = job();
    BYTES image = plain;
    BLOCKS& out = own({});
    BLOCKS& full = own(blocks_of(plain));
    BLOCKS& one = own({});
    // The block constructor copies the bytes, so both lists own their data and can be freed
    // separately.
    one.push_back(RUROZE_BITSTREAM_BLOCK(full[0].type, full[0].data, BLOCK));
    const auto step = [&](BLOCKS& section, bool main, bool signature) {
        return [&, main, signature] {
            // The step takes the two flags by reference and may change them, so each call works on
            // copies of the row's values.
            bool main_seen = main;
            bool signature_seen = signature;
            j.bitstream_encryption(out, section, PGM_COMMON_XML_ENUM_SHA_256, "", "", 1, main_seen, signature_seen, 1);
        };
    };
    // job() has already run this walk once, so a second run is refused by the base key that is
    // still set. The rows before it show that the arguments are checked earlier: with no input or
    // a list that is already filled, their own texts come first.
    expect_refusals({
        {"no bytes", [&] { j.bitstream_encryption(image.data(), 0, out, "", "", 1, 1); },
         "data_input != NULL && data_input_size > 0"},
        {"an output already", [&] { j.bitstream_encryption(image.data(), uint32_t(image.size()), full, "", "", 1, 1); },
         "new_bitstream.size() == 0"},
        {"a second run", [&] { j.bitstream_encryption(image.data(), uint32_t(image.size()), out, "", "", 1, 1); },
         "m_base_key == NULL && m_base_key_size == 0"},
        {"no main descriptor seen", step(full, false, true), "section_main_descriptor && section_signature_descriptor"},
        {"no signature descriptor seen", step(full, true, false),
         "section_main_descriptor && section_signature_descriptor"},
        {"one block", step(one, true, true), "section.size() >= 2"},
    });
}

// A range takes only the blocks of its own kind, and a set-up range the blocks of one side.
TEST_F(SectionSteps, ARangeTakesOnlyItsOwnStreams) {
    JOB& j = job();
    using TYPES = std::vector<RUROZE_BISTREAM_BLOCK_TYPE>;
    // The plain section's descriptors, then an action block of one action of that code, then blocks.
    const auto walk = [&](uint32_t code, uint32_t size, const TYPES& types) {
        return [&, code, size, types] {
            BLOCKS& section = section_of(plain);
            // Only the two descriptors are kept. Data is freed before the entry is removed, since
            // the list does not free it.
            while (section.size() > 2) {
                ruroze_free_block_data(section.back());
                section.pop_back();
            }
            // The action announces as many stream blocks as the row lists, so the range is still
            // open at the block that has to be refused.
            BYTES action = action_block(code, size, 0, static_cast<uint32_t>(types.size()));
            if (code == SETUP_DECOMP) put_dword(action.data() + setup_decomp_action::TABLE_KIND, 2);
            insert(section, 2, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, action);
            for (const RUROZE_BISTREAM_BLOCK_TYPE type : types) {
                const RUROZE_BITSTREAM_BLOCK block = patterned_block(type, 5);
                // The handle is copied into the section, which owns the data from here on; freeing
                // it here as well would release it twice.
                section.push_back(block);
            }
            encrypt(j, section);
        };
    };
    constexpr auto DC0_SETUP = RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK;
    constexpr auto DC1_SETUP = RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK;
    // A set-up range carries one side, so the first block decides and a block of the other side is
    // refused in either order. For a wrong kind of data the text names the last type that the
    // range would have taken, DC1 for a group or a set-up range and DC0 for HPS.
    expect_refusals({
        {"set-up data for a group",
         [&] {
             BLOCKS& section = section_of(plain);
             // The block lies inside the group's range, behind its first DC0 block. Only its type
             // changes, so the count in the action still holds and the kind is the sole thing
             // wrong.
             section[4].set_type(DC0_SETUP);
             encrypt(j, section);
         },
         "section.front().type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK"},
        {"a set-up range, DC1 after DC0", walk(SETUP_DECOMP, 24, {DC0_SETUP, DC1_SETUP}), "dc0_block.size() == 0"},
        {"a set-up range, DC0 after DC1", walk(SETUP_DECOMP, 24, {DC1_SETUP, DC0_SETUP}), "dc1_block.size() == 0"},
        {"a set-up range, other data", walk(SETUP_DECOMP, 24, {RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK}),
         "section.front().type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK"},
        {"an HPS range, other data", walk(HPS_DOWNLOAD, 24, {DC0_SETUP}),
         "section.front().type == RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK"},
    });
}

}  // namespace
}  // namespace ruroze_test
