#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/action_support.h"
#include "blocks/sample_database.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "support/support.h"

using CNOC_SEND = PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION;

// The generators on the sample device kx5 (SECTOR columns at cnoc_x 4, 8 west and 36, 40 east, rows
// at cnoc_y 2, 6, 10, 14; AIB nodes from (20, 20); IO nodes (12, 30) west and (48, 30) east). Each
// test ends with nothing of its own still registered with the memory tracker.
class Expansion : public SampleDatabase {
protected:
    void TearDown() override {
        for (auto& block : blocks.list) ruroze_free_block_data(block);
        blocks.list.clear();
        database.reset();
        EXPECT_THAT(ruroze_test::leaked_blocks(), ::testing::IsEmpty());
        SampleDatabase::TearDown();
    }

    // The action words that the encoders make of a generated element.
    std::vector<uint32_t> encode(PGM_COMMON_XML_ELEMENT* element) {
        using A = RUROZE_COMMON_ACTION;
        if (auto* send = dynamic_cast<CNOC_SEND*>(element)) {
            A::create_cnoc_send_action(send, blocks.list, database.get(), PGM_COMMON_XML_ENUM_SECTOR, false, false);
        } else if (auto* delay = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION*>(element)) {
            A::create_cnoc_delay_action(delay, blocks.list);
        } else if (auto* wait = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_INTERRUPT_WAIT_ACTION*>(element)) {
            A::create_interrupt_wait_action(wait, blocks.list);
        } else if (auto* jtag = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_JTAG_ACTION*>(element)) {
            A::create_test_jtag_action(jtag, blocks.list);
        } else if (auto* casting = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_CASTING_ACTION*>(element)) {
            A::create_casting_action(casting, blocks.list, database.get(), false, false, PGM_COMMON_XML_ENUM__INVALID__,
                                     "here.cpp", 7);
        } else {
            ADD_FAILURE() << "no encoder for this element";
            return {};
        }
        return ruroze_test::words_of(blocks.list.back());
    }
};

namespace expansion_test {

constexpr uint32_t word(uint32_t x, uint32_t y) {
    return (y << 16) | x;
}

// The header word of a packet to a network node, as the encoder writes it.
constexpr uint32_t hdr0(uint32_t cnoc_x, uint32_t cnoc_y, uint32_t message = 0) {
    return (cnoc_y << 26) | (cnoc_x << 20) | (message << 16);
}

inline uint32_t code_of(const char* action) {
    return get_enum_from_string("ACTION", action, false);
}

inline std::vector<uint32_t> ipc_values(const PGM_COMMON_XML_ELEMENT* element) {
    std::vector<uint32_t> values;
    for (const auto* data : dynamic_cast<const CNOC_SEND&>(*element).ipc_data) values.push_back(data->value);
    return values;
}

// The (x, y) that a generated write's header names.
inline uint32_t target_of(const PGM_COMMON_XML_ELEMENT* element) {
    const auto& xy = dynamic_cast<const CNOC_SEND&>(*element).command_header.at(0)->attribute.xy_address;
    return word(xy.x, xy.y);
}

inline std::vector<PGM_COMMON_XML_ENUM> kinds_of(const RUROZE_ELEMENTS& elements) {
    std::vector<PGM_COMMON_XML_ENUM> kinds;
    for (const auto& e : elements) kinds.push_back(e->info.sub_class_type);
    return kinds;
}

}  // namespace expansion_test
