/*
 * Checks that a RUROZE_BYTE buffer fills and registers its block, reports a zero size or a
 * half-cleared record as an error, and copies bytes in only within its bounds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "frame/settings_fixture.h"
#include "pgm/ruroze/ruroze.h"
#include "support/support.h"

using ruroze_test::error_of;
using ::testing::HasSubstr;

class RurozeByte : public FreshSettings {};

TEST_F(RurozeByte, FillsTracksAndFrees) {
    RUROZE_SETTING_MGR::set_memory_track(true);
    {
        const RUROZE_BYTE tracked(6, 0xA5, true);
        EXPECT_TRUE(tracked.is_valid());
        EXPECT_EQ(std::vector<unsigned char>(tracked.data, tracked.data + 6), std::vector<unsigned char>(6, 0xA5));
        EXPECT_EQ(tracked.sector_type + tracked.matrix_size, 0u);
        // Registered: a second registration of the same block is refused.
        EXPECT_THAT(error_of([&] { RUROZE_SETTING_MGR::store_mem_ptr("h", true, tracked.data, "x.cpp", 1); }),
                    HasSubstr("already exists"));
    }
    EXPECT_THAT(error_of([] { RUROZE_BYTE(0, 0, false); }), HasSubstr("s > 0"));
    // A holder that hands the data on leaves nothing to free; half of that is a broken record.
    RUROZE_BYTE handed(4, 0, false);
    // The test frees the block itself, so the pointer must be cleared too, or the holder would
    // still point at freed memory.
    delete[] handed.data;
    handed.data = nullptr;
    EXPECT_THAT(error_of([&] { (void)handed.is_valid(); }), HasSubstr("data == NULL && size == 0"));
    handed.size = 0;
    EXPECT_FALSE(handed.is_valid());
}

TEST_F(RurozeByte, CopiesInOnlyInsideTheBuffer) {
    RUROZE_BYTE buffer(8, 0, false);
    const unsigned char bytes[] = {1, 2, 3, 4};
    // Offset 4 plus 4 bytes ends exactly at size 8, the furthest a copy may reach.
    buffer.copy_in(bytes, 4, 4);
    EXPECT_EQ(std::vector<unsigned char>(buffer.data, buffer.data + 8),
              std::vector<unsigned char>({0, 0, 0, 0, 1, 2, 3, 4}));
    // Against size 8, index 8 is already outside and 5 + 4 = 9 overruns. In the last row
    // 0xFFFFFFFF + 1 wraps to 0 in 32 bits, so a check on the wrapped sum would let it through.
    const struct {
        const unsigned char* d;
        unsigned int s, i;
        const char* text;
    } cases[] = {
        {nullptr, 4, 0, "d != NULL && s > 0"}, {bytes, 0, 0, "d != NULL && s > 0"},       {bytes, 1, 8, "i < size"},
        {bytes, 4, 5, "(i + s) <= size"},      {bytes, 0xFFFFFFFF, 1, "(i + s) <= size"},
    };
    for (const auto& c : cases) EXPECT_THAT(error_of([&] { buffer.copy_in(c.d, c.s, c.i); }), HasSubstr(c.text));
}
