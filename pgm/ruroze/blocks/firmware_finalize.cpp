// Finalising a firmware image: IF groups become one record each, CPU records move forward past data
// records to fill the CPU stream's units, and the FIXED action's digest table is written for the
// resulting order. Records never split; data records keep their order.

#include <cstring>
#include <utility>

#include "pgm/h/ruroze_action_format.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/firmware_units.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

using namespace firmware_unit;

constexpr uint32_t IF_ACTION_SMALLEST = if_action::CONDITION;
// Static packing pays off only from the fourth track on: the first two stay where they are.
constexpr uint32_t STATIC_PACKING_TRACK = 4;
constexpr uint32_t DYNAMIC_PACKING_TRACK = 2;

void warn_packing(const char* kind) {
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0,
                                  "Try to optimize CPU routing ... %s packing", kind);
}

// The records of one packing pass, in the order before the pass, with a placement mark each. A pass
// that ends before finish() (a failed check) gives the caller's vector back its records in that order,
// so that none is lost and none is listed twice.
class PACKING_PASS {
public:
    explicit PACKING_PASS(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware)
        : m_firmware(firmware),
          m_source(std::move(firmware)),
          m_marks(RUROZE_TRACKED_ARRAY<bool>::zeroed(m_source.size())),
          m_count(uint32_t(m_source.size())) {
        firmware.clear();
    }
    PACKING_PASS(const PACKING_PASS&) = delete;
    PACKING_PASS& operator=(const PACKING_PASS&) = delete;
    ~PACKING_PASS() {
        if (!m_finished) m_firmware.swap(m_source);
    }
    void finish() { m_finished = true; }
    RUROZE_BITSTREAM_BLOCK* records() { return m_source.data(); }
    bool* marks() { return m_marks.data(); }
    uint32_t count() const { return m_count; }
    bool all_marked_from(uint32_t next) const {
        for (uint32_t i = next; i < m_count; ++i)
            if (!m_marks[i]) return false;
        return true;
    }
    void place(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware, uint32_t index) {
        firmware.push_back(m_source[index]);
        m_marks[index] = true;
    }

private:
    std::vector<RUROZE_BITSTREAM_BLOCK>& m_firmware;
    std::vector<RUROZE_BITSTREAM_BLOCK> m_source;
    RUROZE_TRACKED_ARRAY<bool> m_marks;
    uint32_t m_count;
    bool m_finished = false;
};

}  // namespace

void RUROZE_BITSTREAM_FORMAT::finalize_firmware(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware, uint32_t indent,
                                                PGM_COMMON_XML_ENUM hash, bool test) {
    RUROZE_CHECK(hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384,
                 "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384");
    const uint32_t BLOCK_SIZE = test ? TEST_BLOCK_SIZE : NORMAL_BLOCK_SIZE;
    const uint32_t hash_size = digest_entry_size(hash, test);
    check_fixed_action_in_firmware(firmware, BLOCK_SIZE, test);
    manager_if_blocks(firmware, BLOCK_SIZE);
    const auto firmware_count = uint32_t(firmware.size());
    while (static_optimize_firmware(firmware, BLOCK_SIZE, hash_size, test) >= DYNAMIC_PACKING_TRACK &&
           dynamic_optimize_firmware(firmware, BLOCK_SIZE, hash_size, test)) {
    }
    firmware_update_fixed_action(firmware, hash, indent, BLOCK_SIZE, hash_size, test);
    RUROZE_CHECK(firmware_count == uint32_t(firmware.size()), "firmware_count == DWORD(firmware.size())");
}

void RUROZE_BITSTREAM_FORMAT::manager_if_blocks(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware, uint32_t BLOCK_SIZE) {
    std::vector<RUROZE_BITSTREAM_BLOCK> work;
    work.swap(firmware);
    // Records not yet handed on are freed if a check fails on the way; the others are the caller's.
    RUROZE_BLOCK_LIST_GUARD unhanded(work);
    uint32_t if_action_count = 0;
    size_t if_start_index = 0;
    const char* SIZE_WORD = "temp.front().size == get_dword(temp.front().data + 4)";
    // A record shorter than an action header has no size word to agree with.
    const auto size_word_agrees = [](const RUROZE_BITSTREAM_BLOCK& block) {
        return block.size >= action_format::HEADER_SIZE && block.size == get_dword(block.data + action_format::SIZE);
    };
    for (RUROZE_BITSTREAM_BLOCK& block : work) {
        RUROZE_CHECK(block.size > 0 && block.size % action_format::WORD_SIZE == 0,
                     "temp.front().size > 0 && (temp.front().size % 4) == 0");
        const bool opens_group =
            is_cpu(block) && get_dword(block.data + action_format::CODE) == ruroze_if_action_code();
        if (!is_cpu(block) || (!opens_group && if_action_count == 0)) {
            firmware.push_back(std::exchange(block, {}));
        } else if (opens_group) {
            RUROZE_CHECK(size_word_agrees(block), SIZE_WORD);
            RUROZE_CHECK(block.size >= IF_ACTION_SMALLEST, "temp.front().size >= 12");
            RUROZE_CHECK(block.size <= BLOCK_SIZE, "temp.front().size <= BLOCK_SIZE");
            if_action_count = get_word(block.data + if_action::ACTION_COUNT);
            if_start_index = firmware.size();
            firmware.push_back(std::exchange(block, {}));
        } else {
            RUROZE_CHECK(size_word_agrees(block), SIZE_WORD);
            RUROZE_BITSTREAM_BLOCK& group = firmware.at(if_start_index);
            RUROZE_CHECK(uint64_t(group.size) + block.size <= BLOCK_SIZE,
                         "(firmware.at(if_start_index).size + temp.front().size) <= BLOCK_SIZE");
            RUROZE_BUFFER merged = RUROZE_BUFFER::zeroed(group.size + block.size);
            std::memcpy(merged.data(), group.data, group.size);
            std::memcpy(merged.data() + group.size, block.data, block.size);
            const uint32_t merged_size = group.size + block.size;
            ruroze_free_block_data(group);
            ruroze_free_block_data(block);
            group.data = ruroze_keep_block_data(std::move(merged));
            group.size = merged_size;
            --if_action_count;
        }
    }
    RUROZE_CHECK(if_action_count == 0, "if_action_count == 0");
}

uint32_t RUROZE_BITSTREAM_FORMAT::static_optimize_firmware(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                           uint32_t BLOCK_SIZE, uint32_t /*hash_size*/, bool test) {
    const uint32_t track = get_firmware_track(firmware, BLOCK_SIZE, test);
    if (track < STATIC_PACKING_TRACK) return track;
    warn_packing("static");
    PACKING_PASS pass(firmware);
    const uint32_t block_count = pass.count();
    const uint32_t next = copy_first_two_firmware_track(firmware, pass.records(), pass.marks(), block_count);
    while (!pass.all_marked_from(next)) {
        uint32_t data_size = 0;
        for (uint32_t i = next; i < block_count; ++i) {
            if (pass.marks()[i] || !is_cpu(pass.records()[i])) continue;
            if (data_size + pass.records()[i].size > BLOCK_SIZE) break;
            pass.place(firmware, i);
            data_size += firmware.back().size;
            RUROZE_CHECK(data_size <= BLOCK_SIZE, "data_size <= BLOCK_SIZE");
        }
        for (uint32_t i = next; i < block_count; ++i) {
            if (pass.marks()[i]) continue;
            if (is_cpu(pass.records()[i]) || !make_sure_all_previous_cpu_is_marked(pass.marks(), i)) break;
            pass.place(firmware, i);
        }
    }
    RUROZE_CHECK(block_count == uint32_t(firmware.size()), "block_count == DWORD(firmware.size())");
    pass.finish();
    return track;
}

bool RUROZE_BITSTREAM_FORMAT::dynamic_optimize_firmware(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                        uint32_t BLOCK_SIZE, uint32_t hash_size, bool /*test*/) {
    warn_packing("dynamic");
    const uint32_t pre_block_count = calculate_firmware_4k_block(firmware, 0, BLOCK_SIZE);
    RUROZE_CHECK(pre_block_count > 0, "pre_block_count > 0");
    const uint32_t post_block_count =
        calculate_firmware_4k_block(firmware, (pre_block_count - 1) * hash_size, BLOCK_SIZE);
    RUROZE_CHECK(post_block_count > 0, "post_block_count > 0");
    const uint32_t reserve = (post_block_count - 1) * hash_size;
    PACKING_PASS pass(firmware);
    const uint32_t block_count = pass.count();
    uint32_t data_size = 0;
    const uint32_t next =
        copy_first_bitstream_track(firmware, pass.records(), pass.marks(), block_count, reserve, BLOCK_SIZE, data_size);
    bool moved = false;
    if (next < block_count) {
        for (uint32_t i = next; i < block_count; ++i) {
            if (!is_cpu(pass.records()[i])) continue;
            if (data_size + pass.records()[i].size > BLOCK_SIZE) break;
            pass.place(firmware, i);
            data_size += firmware.back().size;
            moved = true;
        }
        for (uint32_t i = next; i < block_count; ++i)
            if (!pass.marks()[i]) pass.place(firmware, i);
    }
    RUROZE_CHECK(block_count == uint32_t(firmware.size()), "block_count == DWORD(firmware.size())");
    pass.finish();
    return moved;
}

uint32_t RUROZE_BITSTREAM_FORMAT::copy_first_two_firmware_track(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                                RUROZE_BITSTREAM_BLOCK* source, bool* marks,
                                                                uint32_t count) {
    RUROZE_CHECK(firmware.empty(), "firmware.size() == 0");
    bool data_seen = false;
    uint32_t copied = 0;
    for (; copied < count; ++copied) {
        if (is_cpu(source[copied]) && data_seen) break;
        data_seen = data_seen || !is_cpu(source[copied]);
        firmware.push_back(source[copied]);
        marks[copied] = true;
    }
    return copied;
}

uint32_t RUROZE_BITSTREAM_FORMAT::copy_first_bitstream_track(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                             RUROZE_BITSTREAM_BLOCK* source, bool* marks,
                                                             uint32_t count, uint32_t extra, uint32_t BLOCK_SIZE,
                                                             uint32_t& data_size) {
    RUROZE_CHECK(firmware.empty(), "firmware.size() == 0");
    data_size = 0;
    uint32_t copied = 0;
    for (; copied < count && is_cpu(source[copied]); ++copied) {
        const uint32_t size = source[copied].size;
        if (copied == 0)
            data_size = size + extra;
        else if (uint64_t(data_size) + size <= BLOCK_SIZE)
            data_size += size;
        else
            data_size = size;
        RUROZE_CHECK(data_size <= BLOCK_SIZE, "data_size <= BLOCK_SIZE");
        firmware.push_back(source[copied]);
        marks[copied] = true;
    }
    return copied;
}

bool RUROZE_BITSTREAM_FORMAT::make_sure_all_previous_cpu_is_marked(const bool* marks, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!marks[i]) return false;
    return true;
}
