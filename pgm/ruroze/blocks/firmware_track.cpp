// Firmware images as units: the rules of a firmware block vector, its tracks, its unit count, the
// digest table of its FIXED action and its repacking into whole units.

#include <cstring>
#include <utility>

#include "host/common/digest.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/firmware_units.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

// A test-mode table entry: the unit number, then this marker.
constexpr uint32_t TEST_DIGEST_MARK = 0x12345678;
constexpr uint32_t FIXED_ACTION_HEADER = fixed_action::DIGESTS;
constexpr uint32_t NO_INDENT = 0xFFFFFFFF;

using namespace firmware_unit;

// The scratch unit that the CPU records of one unit are laid into, end to end.
class CPU_UNIT {
public:
    explicit CPU_UNIT(uint32_t size) : m_bytes(RUROZE_BUFFER::zeroed(size)) {}
    void append(const RUROZE_BITSTREAM_BLOCK& block) {
        std::memcpy(m_bytes.data() + m_used, block.data, block.size);
        m_used += block.size;
    }
    void restart() {
        std::memset(m_bytes.data(), 0, m_bytes.size());
        m_used = 0;
    }
    const unsigned char* data() const { return m_bytes.data(); }

private:
    RUROZE_BUFFER m_bytes;
    uint32_t m_used = 0;
};

}  // namespace

uint32_t ruroze_fixed_action_code() {
    static const uint32_t CODE = get_enum_from_string("ACTION", "FIXED_ACTION");
    return CODE;
}

void RUROZE_BITSTREAM_FORMAT::check_fixed_action_in_firmware(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                             uint32_t BLOCK_SIZE, bool test) {
    RUROZE_CHECK(!firmware.empty(), "firmware.size()");
    const RUROZE_BITSTREAM_BLOCK& first = firmware.front();
    RUROZE_CHECK(first.type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK,
                 "block.type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK");
    RUROZE_CHECK(test || first.size >= FIXED_ACTION_HEADER, "test || block.size >= 24");
    RUROZE_CHECK(first.routing == FBGEN_BLOCK_ROUTING_TYPE1 && first.hashable,
                 "block.routing == FBGEN_BLOCK_ROUTING_TYPE1 && block.hashable");
    RUROZE_CHECK(test || get_dword(first.data + action_format::CODE) == ruroze_fixed_action_code(),
                 "test || get_dword(block.data) == FIXED_ACTION");
    RUROZE_CHECK(test || get_dword(first.data + action_format::SIZE) == first.size,
                 "test || get_dword(block.data + 4) == block.size");
    uint32_t fixed_action_count = 0;
    for (const RUROZE_BITSTREAM_BLOCK& block : firmware) {
        RUROZE_CHECK(block.size <= BLOCK_SIZE, "block.size <= BLOCK_SIZE");
        switch (block.type) {
            case RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK: ++fixed_action_count; break;
            case RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK:
            case RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK:
            case RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK:
            case RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK: break;
            default: RUROZE_FAILF("check_fixed_action_in_firmware() - Invaid block type 0x%08X", uint32_t(block.type));
        }
    }
    RUROZE_CHECK(fixed_action_count == 1, "fixed_action_count == 1");
}

uint32_t RUROZE_BITSTREAM_FORMAT::get_firmware_track(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware, uint32_t BLOCK_SIZE,
                                                     bool test) {
    check_fixed_action_in_firmware(firmware, BLOCK_SIZE, test);
    uint32_t track = 0;
    for (const RUROZE_BITSTREAM_BLOCK& block : firmware) {
        const bool data_track = track % 2 == 1;
        if (!is_cpu(block)) {
            RUROZE_CHECK(block.size == BLOCK_SIZE, "block.size == BLOCK_SIZE");
            if (!data_track) ++track;
        } else if (data_track) {
            ++track;
        }
    }
    return track;
}

uint32_t RUROZE_BITSTREAM_FORMAT::calculate_firmware_4k_block(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                              uint32_t extra, uint32_t BLOCK_SIZE) {
    uint32_t count = 0;
    uint64_t data_size = 0;
    for (size_t block_index = 0; block_index < firmware.size(); ++block_index) {
        const RUROZE_BITSTREAM_BLOCK& block = firmware[block_index];
        if (!is_cpu(block)) {
            RUROZE_CHECK(block_index > 0, "block_index > 0");
            RUROZE_CHECK(block.size == BLOCK_SIZE, "block.size == BLOCK_SIZE");
            count += (data_size != 0 ? 1 : 0) + 1;
            data_size = 0;
        } else if (block_index == 0) {
            data_size = uint64_t(block.size) + extra;
            RUROZE_CHECKF(data_size <= BLOCK_SIZE, "Size %d exceed maximum block size of %d", int(data_size),
                          int(BLOCK_SIZE));
        } else {
            RUROZE_CHECK(data_size <= BLOCK_SIZE, "data_size <= BLOCK_SIZE");
            if (data_size + block.size > BLOCK_SIZE) {
                ++count;
                data_size = block.size;
                RUROZE_CHECKF(data_size <= BLOCK_SIZE, "Size %d exceed maximum block size of %d", int(data_size),
                              int(BLOCK_SIZE));
            } else {
                data_size += block.size;
            }
        }
    }
    return count + (data_size != 0 ? 1 : 0);
}

void RUROZE_BITSTREAM_FORMAT::firmware_update_fixed_action(const unsigned char* block, unsigned char* hash_data,
                                                           PGM_COMMON_XML_ENUM hash, bool test, uint32_t block_index) {
    if (test) {
        put_dword(hash_data, block_index);
        put_dword(hash_data + 4, TEST_DIGEST_MARK);
        return;
    }
    const uint32_t width = digest_entry_size(hash, false);
    const RUROZE_BUFFER digest =
        RUROZE_BUFFER::adopt(PGM_COMMON::get_block_sha(block, NORMAL_BLOCK_SIZE, width), width);
    std::memcpy(hash_data, digest.data(), width);
}

void RUROZE_BITSTREAM_FORMAT::firmware_update_fixed_action(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                           PGM_COMMON_XML_ENUM hash, uint32_t indent,
                                                           uint32_t BLOCK_SIZE, uint32_t hash_size, bool test) {
    const uint32_t pre_block_count = calculate_firmware_4k_block(firmware, 0, BLOCK_SIZE);
    RUROZE_CHECK(pre_block_count > 0, "pre_block_count > 0");
    const uint32_t post_block_count =
        calculate_firmware_4k_block(firmware, (pre_block_count - 1) * hash_size, BLOCK_SIZE);
    RUROZE_CHECK(post_block_count > 0, "post_block_count > 0");
    if (post_block_count < 2) return;
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        print_external_info(nullptr, 0, indent == NO_INDENT ? 0 : indent, "Update FIXED action");
    check_fixed_action_in_firmware(firmware, BLOCK_SIZE, test);
    // A digest covers a whole 4096-byte unit, and each entry is written whole: other sizes would read
    // past a unit or write past the table.
    RUROZE_CHECK(test || BLOCK_SIZE == NORMAL_BLOCK_SIZE, "test || BLOCK_SIZE == 4096");
    RUROZE_CHECK(hash_size == digest_entry_size(hash, test), "hash_size == digest size");

    RUROZE_BITSTREAM_BLOCK& fixed = firmware.front();
    const uint32_t new_size = fixed.size + (post_block_count - 1) * hash_size;
    // The table always starts after the action's header, so a shorter record (test mode) cannot hold it.
    RUROZE_CHECK(fixed.size >= fixed_action::DIGESTS, "block.size >= 24");
    RUROZE_BUFFER grown = RUROZE_BUFFER::zeroed(new_size);
    std::memcpy(grown.data(), fixed.data, fixed.size);
    put_dword(grown.data() + action_format::SIZE, new_size);
    put_dword(grown.data() + fixed_action::DIGEST_COUNT, post_block_count - 1);
    ruroze_free_block_data(fixed);
    fixed.data = ruroze_keep_block_data(std::move(grown));
    fixed.size = new_size;

    unsigned char* entry = fixed.data + fixed_action::DIGESTS;
    CPU_UNIT unit(BLOCK_SIZE);
    uint32_t block_count = 0;
    uint32_t data_size = 0;
    const auto close_unit = [&](const unsigned char* bytes) {
        firmware_update_fixed_action(bytes, entry, hash, test, block_count);
        entry += hash_size;
        ++block_count;
    };
    for (auto i = firmware.begin(); i != firmware.end(); ++i) {
        if (i == firmware.begin()) {
            data_size = i->size;
        } else if (is_cpu(*i)) {
            if (data_size + i->size <= BLOCK_SIZE) {
                if (block_count > 0) unit.append(*i);
                data_size += i->size;
            } else {
                // An exactly full unit closes like any other: a CPU record after it opens the next.
                RUROZE_CHECK(data_size > 0 && data_size <= BLOCK_SIZE, "data_size > 0 && data_size < BLOCK_SIZE");
                if (block_count == 0) {
                    block_count = 1;
                } else {
                    close_unit(unit.data());
                    unit.restart();
                }
                unit.append(*i);
                data_size = i->size;
            }
            RUROZE_CHECK(data_size <= BLOCK_SIZE, "data_size <= BLOCK_SIZE");
        } else {
            if (block_count > 0 && data_size > 0) {
                close_unit(unit.data());
                unit.restart();
            } else if (data_size > 0) {
                ++block_count;
            }
            RUROZE_CHECK(i->size == BLOCK_SIZE, "(*i).size == BLOCK_SIZE");
            close_unit(i->data);
            data_size = 0;
        }
    }
    if (block_count > 0 && data_size > 0) close_unit(unit.data());
    RUROZE_CHECK(block_count == post_block_count, "block_count == post_block_count");
}

void RUROZE_BITSTREAM_FORMAT::firmware_resize_and_repack_data(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                              uint32_t BLOCK_SIZE) {
    RUROZE_CHECK(!firmware.empty(), "firmware.size()");
    check_fixed_action_in_firmware(firmware, BLOCK_SIZE, BLOCK_SIZE != NORMAL_BLOCK_SIZE);
    std::vector<RUROZE_BITSTREAM_BLOCK> work;
    work.swap(firmware);
    // Records not yet handed on are freed if a check fails on the way; the units made so far stay in
    // the caller's vector.
    RUROZE_BLOCK_LIST_GUARD unhanded(work);
    bool unit_open = false;
    uint32_t cpu_data_index = 0;
    for (RUROZE_BITSTREAM_BLOCK& block : work) {
        RUROZE_CHECK(block.size > 0 && block.size <= BLOCK_SIZE,
                     "temp.front().size > 0 && temp.front().size <= BLOCK_SIZE");
        if (block.type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK ||
            block.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) {
            RUROZE_CHECK(!block.pause_point, "!temp.front().pause_point");
            const bool opened_by_action = block.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK;
            if (block.size == BLOCK_SIZE) {
                if (opened_by_action) block.set_type(RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK);
                firmware.push_back(std::exchange(block, {}));
                unit_open = false;
            } else if (!unit_open || cpu_data_index + block.size > BLOCK_SIZE) {
                RUROZE_BITSTREAM_BLOCK unit;
                unit.data = ruroze_new_block_data(BLOCK_SIZE);
                unit.size = BLOCK_SIZE;
                std::memcpy(unit.data, block.data, block.size);
                cpu_data_index = block.size;
                ruroze_free_block_data(block);
                unit.set_type(opened_by_action ? RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK
                                               : RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK);
                firmware.push_back(unit);
                unit_open = true;
            } else {
                std::memcpy(firmware.back().data + cpu_data_index, block.data, block.size);
                cpu_data_index += block.size;
                RUROZE_CHECK(cpu_data_index <= BLOCK_SIZE, "cpu_data_index <= BLOCK_SIZE");
                ruroze_free_block_data(block);
            }
        } else if (block.type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK ||
                   block.type == RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK ||
                   block.type == RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK) {
            RUROZE_CHECKF(block.size == BLOCK_SIZE, "Type %03X should be 0x%08X size, but found 0x%08X size",
                          block.data_type, BLOCK_SIZE, block.size);
            firmware.push_back(std::exchange(block, {}));
            unit_open = false;
        } else {
            RUROZE_FAIL(
                "temp.front().type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || temp.front().type == "
                "RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK || temp.front().type == RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK");
        }
    }
}
