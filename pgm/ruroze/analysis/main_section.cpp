// Main sections: the walk over a section's blocks along its digest and route chains, and the rebuild
// of a section whose tolerated mismatches repair mode asks to mend.
#include <optional>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/digest_memo.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/byte_view.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"

using block_4k::_4K_SIZE_;

namespace {

constexpr unsigned char ROUTE_DC0 = FBGEN_BLOCK_ROUTING_FIFO0;
constexpr unsigned char ROUTE_DC1 = FBGEN_BLOCK_ROUTING_FIFO1;
constexpr unsigned char ROUTE_CPU = FBGEN_BLOCK_ROUTING_TYPE1;
constexpr unsigned char ROUTE_KEY = FBGEN_BLOCK_ROUTING_TYPE2;

// Names the call sites in the texts of failed digest and owed-data checks.
constexpr unsigned int BLOCK_DIGEST_TAG = 856;
constexpr unsigned int FIRMWARE_DATA_TAG = 859;
constexpr unsigned int UPGRADE_DATA_TAG = 880;
constexpr unsigned int KEY_DATA_TAG = 888;
constexpr unsigned int KEY_CHALLENGE_DATA_TAG = 896;
constexpr unsigned int SECTION_END_TAG = 965;

constexpr uint32_t SHA384_BYTES = 48;
constexpr uint32_t SHA256_BYTES = 32;
constexpr uint32_t SETUP_DATA_SIDE = 12;  // SETUP_DECOMP_ACTION: 0 its data goes to DC0, 1 to DC1

// The code is looked up by name on the first call and kept for later ones.
uint32_t fixed_action_code() {
    static const uint32_t code = get_enum_from_string("ACTION", "FIXED_ACTION", false, nullptr);
    return code;
}

// The walk state of one section.
struct SECTION_WALK {
    // Digests of the blocks to come, nearest first. The entries point into block copies held by
    // the records, so those copies must stay alive during the walk.
    std::vector<unsigned char*> hashes;
    // One route for each coming block, nearest first; it is used up in step with the digests, one
    // of each per block.
    std::vector<unsigned char> routings;
    // Data blocks that an action has announced and the walk has not met yet. While one of these
    // counts is open, the next block that is not a hash block is taken as data, not as an action.
    uint32_t firmware_blocks = 0;
    uint32_t upgrade_blocks = 0;
    uint32_t key_blocks = 0;
    uint32_t key_challenge_blocks = 0;
    // Announced DC0 and DC1 data, one entry per announcement with its own remaining block count,
    // served in order.
    std::vector<RUROZE_BITSTREAM_AES_INFO> aes_info;
    bool fixed_reaches_end = false;
    // Type for the next hash block met: the first is recorded as unhashable, the later ones as
    // hashable.
    RUROZE_BISTREAM_BLOCK_TYPE next_hash_block = RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK;

    bool nothing_owed() const {
        return firmware_blocks == 0 && upgrade_blocks == 0 && key_blocks == 0 && key_challenge_blocks == 0 &&
               aes_info.empty();
    }
    // Counts announcements, not blocks; it serves only to tell whether something is still owed.
    uint32_t dc01() const { return static_cast<uint32_t>(aes_info.size()); }
};

// The first four words of a block, for the routing texts.
struct BLOCK_HEAD {
    uint32_t w[4];
};
BLOCK_HEAD head_of(const unsigned char* block) {
    return {{get_dword(block), get_dword(block + 4), get_dword(block + 8), get_dword(block + 12)}};
}

// FIXED data may go to the CPU, DC0 or DC1; the key route is refused.
RUROZE_BISTREAM_BLOCK_TYPE firmware_data_type(unsigned char route) {
    switch (route) {
        case ROUTE_CPU: return RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK;
        case ROUTE_DC0: return RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK;
        case ROUTE_DC1: return RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK;
        default: RUROZE_FAILF("Unexpected routing for firmware FIXED data: %d", route);
    }
}

// Data announced by a sector-group, decompression set-up or HPS-download action.
RUROZE_BISTREAM_BLOCK_TYPE dc_data_type(const RUROZE_BITSTREAM_AES_INFO& info, unsigned char route,
                                        const unsigned char* block) {
    const BLOCK_HEAD h = head_of(block);
    switch (info.data_type) {
        case RUROZE_BITSTREAM_CONFIG_DATA:
            if (route == ROUTE_DC0) return RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK;
            if (route == ROUTE_DC1) return RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK;
            RUROZE_FAILF("Unexpected routing for DC01 block for config data: %d (%08X %08X %08X %08X ...)", route,
                         h.w[0], h.w[1], h.w[2], h.w[3]);
        case RUROZE_BITSTREAM_SETUP_DATA: {
            // The announcing action says which side its data goes to, and the route must agree. It
            // is read again for each data block, so info.pointer has to stay valid until the last
            // of them.
            const uint32_t side = get_dword(info.pointer + SETUP_DATA_SIDE);
            if (route == ROUTE_DC0) {
                RUROZE_CHECK(side == 0, "get_dword(aes_info.front().pointer + 12) == 0");
                return RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK;
            }
            if (route == ROUTE_DC1) {
                RUROZE_CHECK(side == 1, "get_dword(aes_info.front().pointer + 12) == 1");
                return RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK;
            }
            RUROZE_FAILF("Unexpected routing for DC01 block for setup data: %d (%08X %08X %08X %08X ...)", route,
                         h.w[0], h.w[1], h.w[2], h.w[3]);
        }
        case RUROZE_BITSTREAM_HPS_DATA:
            if (route == ROUTE_DC0) return RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK;
            RUROZE_FAILF("Unexpected routing for DC01 block for hps data: %d (%08X %08X %08X %08X ...)", route, h.w[0],
                         h.w[1], h.w[2], h.w[3]);
        default: RUROZE_FAILF("Unsupported DC01 data type: %d", info.data_type);
    }
}

}  // namespace

// The walk of the blocks after the two descriptors. Each block is copied into its record first, and
// the queues point into the records' copies, so that nothing is read twice from outside.
class RUROZE_MAIN_SECTION_WALKER {
public:
    // Keeps references to the analyser, the section and the record list, which must outlive the
    // walker.
    RUROZE_MAIN_SECTION_WALKER(RUROZE_BITSTREAM_ANALYZER& analyzer, const RUROZE_BYTE_VIEW& section, bool sha384,
                               uint32_t hash_bytes, std::vector<RUROZE_BITSTREAM_BLOCK>& records)
        : m_analyzer(analyzer), m_section(section), m_sha384(sha384), m_hash_bytes(hash_bytes), m_records(records) {}

    // Goes through the blocks after the descriptors, one digest and one route for each. Hash
    // blocks and FIXED or other actions refill the queues as it goes, and at the end both must be
    // empty with no data owed. The caller must pass a section with at least one block after the
    // descriptors, or the first subtraction leaves no room for a route.
    void walk(unsigned char* first_block_hash, std::vector<unsigned char> routings) {
        const auto n = static_cast<uint32_t>(m_section.size() / _4K_SIZE_);
        // The descriptor may hold more routes than the section has blocks. The surplus is cut, as
        // it would otherwise remain at the end and fail the last check: a section of 5 blocks
        // keeps at most 3 routes after its two descriptors.
        if (routings.size() > n - main_section::DESCRIPTORS) routings.resize(n - main_section::DESCRIPTORS);
        // The first hash block needs a route to consume, and the CPU route is the one it is
        // checked against.
        if (routings.empty()) routings.push_back(ROUTE_CPU);
        m_walk.routings = std::move(routings);
        m_walk.hashes.push_back(first_block_hash);
        for (uint32_t i = main_section::FIRST_HASH_BLOCK; i < n; ++i) {
            const unsigned char* source = m_section.bytes(uint64_t{i} * _4K_SIZE_, _4K_SIZE_);
            // The type given here is provisional, as it is known only once the block has been
            // checked and read; set_type replaces it below. The reference to the new record holds
            // until the next emplace_back, which may move the list.
            m_records.emplace_back(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, source, _4K_SIZE_);
            RUROZE_BITSTREAM_BLOCK& record = m_records.back();
            // Must come before is_hash_block, which relies on the flag that this sets.
            look_ahead_fixed(record.data, n, i);
            record.set_type(is_hash_block(n, i) ? take_hash_block(record.data) : take_block(record.data, source, i));
            // Before the last block, both queues must still have an entry for the block that
            // follows, because the next round reads their fronts.
            if (i + 1 < n) {
                RUROZE_CHECK(!m_walk.routings.empty(), "routings.size()");
                RUROZE_CHECK(!m_walk.hashes.empty(), "hashes.size()");
            }
        }
        m_analyzer.check_zero_blocks(m_walk.firmware_blocks, m_walk.upgrade_blocks, m_walk.key_blocks,
                                     m_walk.key_challenge_blocks, m_walk.dc01(), SECTION_END_TAG);
        RUROZE_CHECKF(m_walk.hashes.empty(), "Left %d hash block", static_cast<int>(m_walk.hashes.size()));
        RUROZE_CHECKF(m_walk.routings.empty(), "Left %d routing block", static_cast<int>(m_walk.routings.size()));
    }

private:
    // A FIXED action met with one digest left owns the rest of the section when its firmware blocks
    // are exactly the blocks after it.
    void look_ahead_fixed(const unsigned char* block, uint32_t n, uint32_t i) {
        // Only with a single digest left is there a doubt whether a hash block must follow. In a
        // section of 10 blocks, a FIXED action at block 6 that counts 3 blocks reaches the end, as
        // 10 - 1 - 6 = 3.
        if (m_walk.hashes.size() == 1 && m_walk.routings.front() == ROUTE_CPU &&
            get_dword(block) == fixed_action_code()) {
            // Assigned rather than only set, so a later FIXED action that falls short clears the
            // flag again.
            m_walk.fixed_reaches_end = get_dword(block + fixed_action::DIGEST_COUNT) == n - 1 - i;
        }
    }

    // A hash block is due when one route is left, or when one digest is left and no FIXED action
    // covers the rest. Apart from the first, it cannot be among the last two blocks: with n = 10,
    // block 7 still qualifies and block 8 does not.
    bool is_hash_block(uint32_t n, uint32_t i) const {
        if (i == main_section::FIRST_HASH_BLOCK) return true;
        return i + 3 <= n && (m_walk.routings.size() == 1 || (m_walk.hashes.size() == 1 && !m_walk.fixed_reaches_end));
    }

    // Uses up the block's own digest and route and appends those it carries. The exchange hands
    // out the unhashable type once and the hashable type from then on.
    RUROZE_BISTREAM_BLOCK_TYPE take_hash_block(const unsigned char* block) {
        m_analyzer.verify_hash_block(block, m_walk.hashes, m_walk.routings, m_sha384);
        return std::exchange(m_walk.next_hash_block, RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK);
    }

    // The digest is taken of the block's bytes where they stand in the image, so that a digest memo in
    // force serves the integrity check's second pass.
    RUROZE_BISTREAM_BLOCK_TYPE take_block(unsigned char* block, const unsigned char* source, uint32_t index) {
        // Read before classify changes the counts. A mismatch can thus be tolerated in an action
        // block, while in a data block that an earlier action announced it fails even in repair
        // mode.
        const bool allow = m_walk.nothing_owed();
        m_analyzer.verify_hash(m_sha384, source, m_walk.hashes, BLOCK_DIGEST_TAG, _4K_SIZE_, allow);
        // The route is dropped only after classify has accepted it, while the digest has already
        // left the queue in verify_hash.
        const unsigned char route = m_walk.routings.front();
        const RUROZE_BISTREAM_BLOCK_TYPE type = classify(block, route, index);
        m_walk.routings.erase(m_walk.routings.begin());
        return type;
    }

    // Decides what a block is from what is owed, in a fixed order: firmware, upgrade, key, key
    // challenge, then DC0 or DC1 data. With nothing owed, the block is an action, and reading it
    // queues new digests and opens new counts.
    RUROZE_BISTREAM_BLOCK_TYPE classify(unsigned char* block, unsigned char route, uint32_t index) {
        SECTION_WALK& w = m_walk;
        if (w.firmware_blocks > 0) {
            // Only one kind of data may be owed at a time. Each branch passes 0 for its own kind
            // and for those already ruled out above it, so a second open kind fails here instead
            // of being taken in the wrong order.
            m_analyzer.check_zero_blocks(0, w.upgrade_blocks, w.key_blocks, w.key_challenge_blocks, w.dc01(),
                                         FIRMWARE_DATA_TAG);
            const RUROZE_BISTREAM_BLOCK_TYPE type = firmware_data_type(route);
            --w.firmware_blocks;
            return type;
        }
        if (w.upgrade_blocks > 0) {
            m_analyzer.check_zero_blocks(0, 0, w.key_blocks, w.key_challenge_blocks, w.dc01(), UPGRADE_DATA_TAG);
            RUROZE_CHECKF(route == ROUTE_CPU, "Unexpected routing for upgrade data: %d", route);
            --w.upgrade_blocks;
            return RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK;
        }
        if (w.key_blocks > 0) {
            m_analyzer.check_zero_blocks(0, 0, 0, w.key_challenge_blocks, w.dc01(), KEY_DATA_TAG);
            RUROZE_CHECKF(route == ROUTE_KEY, "Unexpected routing for key data: %d", route);
            --w.key_blocks;
            return RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK;
        }
        if (w.key_challenge_blocks > 0) {
            m_analyzer.check_zero_blocks(0, 0, 0, 0, w.dc01(), KEY_CHALLENGE_DATA_TAG);
            RUROZE_CHECKF(route == ROUTE_DC0, "Unexpected routing for key challenge data: %d", route);
            --w.key_challenge_blocks;
            return RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK;
        }
        if (!w.aes_info.empty()) {
            const RUROZE_BISTREAM_BLOCK_TYPE type = dc_data_type(w.aes_info.front(), route, block);
            // With entries of 2 and 1 blocks, the first two data blocks belong to the first entry,
            // which is then dropped, and the third belongs to the second.
            if (--w.aes_info.front().block_count == 0) w.aes_info.erase(w.aes_info.begin());
            return type;
        }
        // Nothing is owed at this point, so the reader below starts with the four counts at 0 and
        // no announced data. Actions are accepted on the CPU route alone.
        RUROZE_CHECKF(route == ROUTE_CPU, "Unexpected routing for action block: %d", route);
        const RUROZE_BISTREAM_BLOCK_TYPE type = RUROZE_BITSTREAM_FORMAT::retrieve_next_block_info(
            block, _4K_SIZE_, w.hashes, m_hash_bytes, w.firmware_blocks, w.upgrade_blocks, w.key_blocks,
            w.key_challenge_blocks, w.aes_info);
        if (type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK) walk_fixed_unit(block, index);
        return type;
    }

    // The block reader takes a FIXED unit only as far as its digest table; the actions after it are
    // walked as those of any action block, and a refusal names the section and the block.
    void walk_fixed_unit(const unsigned char* block, uint32_t index) const {
        // The section's name comes from its main descriptor and serves only the text of a refusal.
        const std::string section = PGM_COMMON::get_null_termination_string(
            m_section.bytes(section_descriptor::TYPE, section_descriptor::TYPE_SIZE), section_descriptor::TYPE_SIZE);
        ruroze_walk_fixed_unit(block, _4K_SIZE_, m_hash_bytes,
                               stl_format("the FIXED unit at block %d of the %s section", int(index), section.c_str()));
    }

    RUROZE_BITSTREAM_ANALYZER& m_analyzer;
    // A reference to the caller's view, not a copy.
    const RUROZE_BYTE_VIEW& m_section;
    bool m_sha384;
    uint32_t m_hash_bytes;
    std::vector<RUROZE_BITSTREAM_BLOCK>& m_records;
    SECTION_WALK m_walk;
};

// Checks the two descriptors, walks the blocks behind them, mends the section if a tolerated
// mismatch asks for it, and appends the records to m_bitstream. Until that last step the records
// belong to this call alone, so a failure on the way adds none of them.
void RUROZE_BITSTREAM_ANALYZER::analyze_main_section(const unsigned char* data, unsigned int size,
                                                     unsigned int thread_count) {
    m_file_type |= 2;
    RUROZE_CHECK(size >= (2 * _4K_SIZE_) && (size % _4K_SIZE_) == 0 && data != nullptr,
                 "size >= (2 * _4K_SIZE_) && (size % _4K_SIZE_) == 0 && data != NULL");
    (void)fixed_action_code();
    const RUROZE_BYTE_VIEW section(data, size, "main section");
    // Cleared before the checks that may set them, so that a mark left by an earlier section that
    // failed midway does not cause a rebuild of this one.
    m_repair_pending = false;
    m_reseal_pending = false;
    const bool hashed = size > main_section::DESCRIPTORS * _4K_SIZE_;
    bool sha384 = false;
    std::vector<unsigned char> routings;
    // The returned pointer lies in the caller's image; it is used below as an offset from data.
    // The call also fills in sha384 and the routes.
    const unsigned char* first_block_hash = verify_main_descriptor(data, hashed, sha384, routings, size);
    verify_signature("Main Section", data, true, false);
    // The first section to settle the hash settles it for the whole bitstream; a later main
    // section of the other width fails.
    if (m_hash == PGM_COMMON_XML_ENUM__INVALID__) {
        m_hash = sha384 ? PGM_COMMON_XML_ENUM_SHA_384 : PGM_COMMON_XML_ENUM_SHA_256;
    } else if (sha384) {
        RUROZE_CHECK(m_hash == PGM_COMMON_XML_ENUM_SHA_384, "m_hash == PGM_COMMON_XML_ENUM_SHA_384");
    } else {
        RUROZE_CHECK(m_hash == PGM_COMMON_XML_ENUM_SHA_256, "m_hash == PGM_COMMON_XML_ENUM_SHA_256");
    }
    retrieve_bitstream_info(section.bytes(0, _4K_SIZE_));

    std::vector<RUROZE_BITSTREAM_BLOCK> records;
    RUROZE_BLOCK_LIST_GUARD guard(records);
    // The main descriptor must be record 0 and the signature descriptor record 1, since the reseal
    // and repair steps find them by index.
    records.emplace_back(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, section.bytes(0, _4K_SIZE_), _4K_SIZE_);
    records.emplace_back(RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, section.bytes(_4K_SIZE_, _4K_SIZE_),
                         _4K_SIZE_);
    // With workers to spare and no memo in force, the blocks' digests are taken on them first, for the
    // walk to find in a memo of its own.
    std::optional<RUROZE_DIGEST_MEMO> digests;
    // A memo already in force, such as that of the integrity check, is left to serve the walk, and
    // no second one is made over it.
    if (hashed && thread_count > 1 && !RUROZE_DIGEST_MEMO::in_force()) {
        digests.emplace();
        // The image has to be announced first, as prefilling does nothing for a memo without one.
        RUROZE_DIGEST_MEMO::serve_image(data, size);
        RUROZE_DIGEST_MEMO::prefill_blocks(
            section.bytes(uint64_t{main_section::FIRST_HASH_BLOCK} * _4K_SIZE_, _4K_SIZE_),
            size / _4K_SIZE_ - main_section::FIRST_HASH_BLOCK, _4K_SIZE_, sha384 ? SHA384_BYTES : SHA256_BYTES,
            thread_count);
    }
    if (hashed) {
        // Moves the pointer from the caller's image to the same offset in the record's copy, so
        // that the digest queue refers only to the records.
        unsigned char* own_first_hash = records.front().data + (first_block_hash - data);
        const uint32_t hash_bytes = m_hash == PGM_COMMON_XML_ENUM_SHA_384 ? SHA384_BYTES : SHA256_BYTES;
        RUROZE_MAIN_SECTION_WALKER(*this, section, sha384, hash_bytes, records).walk(own_first_hash, routings);
    }
    // A section of its two descriptors alone has no chain to rebuild: fresh seals mend its digest.
    if (m_repair_pending && hashed) {
        repair_main_section(records, thread_count);
    } else if (m_repair_pending || m_reseal_pending) {
        reseal_main_section(records);
    }
    m_repair_pending = false;
    m_reseal_pending = false;
    // The guard is released only after the records are in m_bitstream, so a failure before that
    // leaves them in the guard's charge.
    m_bitstream.insert(m_bitstream.end(), records.begin(), records.end());
    guard.release();
}

// A tolerated CRC mismatch and nothing else: the descriptors get fresh seals, the main descriptor's
// digest in the signature descriptor included.
void RUROZE_BITSTREAM_ANALYZER::reseal_main_section(std::vector<RUROZE_BITSTREAM_BLOCK>& records) {
    // The seal changes the main descriptor, so it must come before the signature descriptor takes
    // that descriptor's digest.
    block_4k::seal(records[0].data);
    RUROZE_COMMON::update_signature_block(records[0].data, records[1].data, 0, {});
}

// Rebuilds the hash chain from the blocks' contents, then the main descriptor's fields that depend
// on it (size, section hash, first hash and routes), then both seals.
void RUROZE_BITSTREAM_ANALYZER::repair_main_section(std::vector<RUROZE_BITSTREAM_BLOCK>& records,
                                                    unsigned int thread_count) {
    analyzer_lines::warning("Repair the hash block");
    std::vector<RUROZE_BITSTREAM_BLOCK> kept;
    // The old hash blocks are freed and dropped, leaving only the contents to be chained anew. The
    // kept entries go on using the same block data, which must not be freed here.
    for (RUROZE_BITSTREAM_BLOCK& record : records) {
        if (record.is_hash_block()) {
            ruroze_free_block_data(record);
        } else {
            kept.push_back(record);
        }
    }
    // Swapping puts the kept list back into the caller's records, the list that its guard watches.
    records.swap(kept);
    const std::vector<FBGEN_KX_BLOCK_ROUTING> routes = RUROZE_BITSTREAM_FORMAT::hash_and_route_data(
        records, m_hash, thread_count, main_section::FIRST_HASH_BLOCK, hash_chain::PRE_ROUTES, _4K_SIZE_,
        hash_chain::MAX_ROUTES_PER_BLOCK, hash_chain::ROUTE_STORE, hash_chain::ROUTE_GRANULE, false);
    unsigned char* descriptor = records[0].data;
    // Taken after the chain is rebuilt, when the number of blocks is final: 12 records give 12 *
    // 4096 = 49152 bytes.
    put_dword(descriptor + section_descriptor::SIZE, static_cast<uint32_t>(records.size()) * _4K_SIZE_);
    // A stored value of 0 is left as it is, so a section that came without this hash does not gain
    // one.
    if (get_dword(descriptor + main_descriptor::SECTION_HASH) != 0) {
        put_dword(descriptor + main_descriptor::SECTION_HASH,
                  RUROZE_BITSTREAM_FORMAT::get_section_hash(&records, main_section::DESCRIPTORS));
    }
    // Needs the rebuilt chain, as the descriptor must carry the digest of the new first hash block
    // and the new routes.
    RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(
        records, m_hash, routes, 0, main_section::FIRST_HASH_BLOCK, main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST,
        main_descriptor_chain::ROUTE_WORD);
    // Comes last because the seals cover the size, hash and route fields written above; a later
    // change to the descriptor would make them stale.
    reseal_main_section(records);
}
