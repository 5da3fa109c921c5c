// The hash chain of a main section: where hash blocks go, the routes they carry and the digests they hold.

#include <algorithm>
#include <memory>
#include <optional>

#include "host/common/digest.h"
#include "host/thread/pgm_common_thread.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

using BLOCKS = std::vector<RUROZE_BITSTREAM_BLOCK>;
using DIGEST = std::unique_ptr<unsigned char[]>;

constexpr uint32_t SHA256_SIZE = 32;
constexpr uint32_t SHA384_SIZE = 48;

// The limits of one run, as the caller gives them.
struct ROUTE_LIMITS {
    uint32_t skip;       // routes that the main descriptor carries
    uint32_t per_block;  // most routes one hash block carries
    uint32_t store;      // capacity of the SDM's route store
    uint32_t alignment;  // granule of a count cut to fit the store
};

// Runs before digest_width, which gives every kind but SHA-384 the SHA-256 width; without this
// check an unsupported kind would pass as a 32-byte digest.
void check_hash_choice(PGM_COMMON_XML_ENUM hash) {
    RUROZE_CHECK(hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384,
                 "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384");
}

uint32_t digest_width(PGM_COMMON_XML_ENUM hash) {
    return hash == PGM_COMMON_XML_ENUM_SHA_384 ? SHA384_SIZE : SHA256_SIZE;
}

// The lookup by name happens on the first call only; the function-local static keeps the code for
// later calls, and its initialisation is thread-safe by the language.
uint32_t hashes_action_code() {
    static const uint32_t code = get_enum_from_string("ACTION", "HASHES_ACTION", false);
    return code;
}

// A count cut, when it would overflow the store, to what fits in whole granules.
uint32_t fit_in_store(uint32_t count, uint32_t stored, const ROUTE_LIMITS& limits) {
    // With a store of 16, 10 routes stored and a granule of 4, a count of 8 would reach 18, so it
    // is cut to 6 / 4 * 4 = 4. A count of 5 fits and is returned as it is, not rounded.
    if (count + stored <= limits.store) return count;
    // Keeps the subtraction below from wrapping round when the store is already full.
    if (stored >= limits.store) return 0;
    return (limits.store - stored) / limits.alignment * limits.alignment;
}

// Test mode takes a block's route from its first data byte. A later hash block gets a fixed marker
// instead, because its first bytes belong to the action header and not to a route.
FBGEN_KX_BLOCK_ROUTING route_of(const RUROZE_BITSTREAM_BLOCK& block, bool test) {
    if (!test) return static_cast<FBGEN_KX_BLOCK_ROUTING>(block.routing);
    if (block.type == RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK) {
        return static_cast<FBGEN_KX_BLOCK_ROUTING>(hash_block::TEST_HASH_BLOCK_ROUTE);
    }
    return static_cast<FBGEN_KX_BLOCK_ROUTING>(block.data[0]);
}

// ---- Placement ----

// Where the hash blocks go (before which block of the old vector) and how many routes each was
// planned to carry.
struct PLACEMENT {
    // Indices into the vector as it was before insertion, in ascending order; before[k] and
    // counts[k] describe the same hash block.
    std::vector<size_t> before;
    std::vector<uint32_t> counts;
};

// Hashable blocks at each index or later, and unhashable blocks directly after each index.
struct BLOCK_RUNS {
    std::vector<uint32_t> hashable_from;
    std::vector<uint32_t> unhashable_after;
};

// Walks backwards so that both tables come from one pass. For hashable, unhashable, unhashable,
// hashable, hashable_from is 2, 1, 1, 1, 0 and unhashable_after is 2, 1, 0, 0. The extra last
// element of hashable_from lets the final block read index i + 1. Entries before first stay zero.
BLOCK_RUNS survey_runs(const BLOCKS& blocks, size_t first) {
    BLOCK_RUNS runs{std::vector<uint32_t>(blocks.size() + 1, 0), std::vector<uint32_t>(blocks.size(), 0)};
    uint32_t run = 0;
    for (size_t i = blocks.size(); i-- > first;) {
        runs.hashable_from[i] = runs.hashable_from[i + 1] + (blocks[i].hashable ? 1 : 0);
        runs.unhashable_after[i] = run;
        run = blocks[i].hashable ? 0 : run + 1;
    }
    return runs;
}

// One pass in stream order, tracking the SDM's stored routes. A later hash block goes only before a
// hashable block, so that none lands between a FIXED action and its firmware data: when one digest
// slot is left for it, or when the stored routes would not last through that block, the unhashable
// run after it and the next chance to insert. Within a run longer than the store, one stored route
// left forces a hash block in as a last resort.
PLACEMENT place_hash_blocks(const BLOCKS& blocks, size_t first, uint32_t per_block_hashes, const ROUTE_LIMITS& limits) {
    const BLOCK_RUNS runs = survey_runs(blocks, first);
    PLACEMENT placement;
    // Every block after the first hash block uses up one route. Throughout the loop, stored plus
    // the routes not yet assigned equals the number of blocks still to arrive, block i included.
    // Later hash blocks keep this balance, since each adds one route to the total and takes one
    // from the store.
    auto total_routes = static_cast<uint32_t>(blocks.size() - first);
    uint32_t assigned = std::min(limits.skip, total_routes);
    uint32_t stored = assigned;
    uint32_t slots = 0;
    for (size_t i = first; i < blocks.size(); ++i) {
        const bool hashable = blocks[i].hashable;
        const bool unassigned = total_routes > assigned;
        // One slot left with more than one hashable block to come means that slot must hold the
        // next hash block's digest; a single remaining hashable block may use it itself. With 3
        // slots and 5 hashable blocks, the second hash block goes before the third of them. In the
        // route test, 2 stands for this block and the next hash block: with 3 routes stored and an
        // unhashable run of 2 behind, 3 < 4 places a hash block now.
        const bool later_needed = hashable ? (slots == 1 && runs.hashable_from[i] > 1) ||
                                                 (unassigned && stored < 2 + runs.unhashable_after[i])
                                           : unassigned && stored == 1;
        if (i == first || later_needed) {
            if (i != first) {
                // A later hash block is itself a routed block. It raises the total and spends a
                // stored route before its own routes are added, so one route must still be stored
                // when it arrives.
                total_routes += 1;
                RUROZE_CHECK(stored > 0, "current_sdm_route_count > 0");
                stored -= 1;
            }
            // The slots restart for the blocks that this hash block covers, capped at the hashable
            // blocks left so that the tail of the stream does not ask for a hash block it has no
            // use for.
            slots = std::min(runs.hashable_from[i], per_block_hashes);
            // Skip 4, at most 8 per block, store 16, granule 4 and 20 hashable blocks with digest
            // slots to spare: the first hash block gets 8 and the store holds 12. The next goes
            // before the 12th block with 8 more, and the last before the 19th with the final 2.
            // That gives 18 routes, or 20 blocks plus 2 later hash blocks less the 4 skipped.
            const uint32_t count = fit_in_store(std::min(limits.per_block, total_routes - assigned), stored, limits);
            stored += count;
            assigned += count;
            placement.before.push_back(i);
            placement.counts.push_back(count);
        }
        RUROZE_CHECK(stored > 0, "current_sdm_route_count > 0");
        stored -= 1;
        if (slots > 0 && hashable) slots -= 1;
    }
    return placement;
}

// Moves the records out of old, so the caller must go on with the returned vector. One cursor is
// enough because placement.before is ascending.
BLOCKS insert_hash_blocks(BLOCKS& old, const PLACEMENT& placement, uint32_t BLOCK_SIZE) {
    BLOCKS rebuilt;
    rebuilt.reserve(old.size() + placement.before.size());
    size_t next = 0;
    for (size_t i = 0; i < old.size(); ++i) {
        if (next < placement.before.size() && placement.before[next] == i) {
            RUROZE_BITSTREAM_BLOCK hash_record;
            hash_record.size = BLOCK_SIZE;
            hash_record.data = ruroze_new_block_data(BLOCK_SIZE);
            // Only the first hash block is unhashable: no earlier hash block exists to hold its
            // digest. The later ones are hashable, and each is covered by the hash block before
            // it.
            hash_record.set_type(next == 0 ? RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK
                                           : RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK);
            rebuilt.push_back(std::move(hash_record));
            ++next;
        }
        rebuilt.push_back(std::move(old[i]));
    }
    return rebuilt;
}

// ---- Route counts ----

struct HASH_BLOCK_ENTRY {
    // Points into the surveyed vector, so the vector must not be resized or reordered while the
    // survey is in use.
    RUROZE_BITSTREAM_BLOCK* block;
    uint32_t consumed_through;  // blocks after the first hash block up to this one, itself included
    uint32_t consumed_since;    // of them, those since the previous hash block
    uint32_t hash_count;
};

struct CHAIN_SURVEY {
    std::vector<HASH_BLOCK_ENTRY> hash_blocks;
    std::vector<FBGEN_KX_BLOCK_ROUTING> routes;  // in stream order, those the main descriptor carries left out
    uint32_t consumed = 0;                       // every block after the first hash block
};

// Blocks before the first hash block are passed over, and a vector without hash blocks gives an
// empty survey. For a first hash block, A, B, a later hash block and C, all but the first
// hashable, the first entry has a hash count of 3 and the second has 3 consumed through, 3
// consumed since and a hash count of 1.
CHAIN_SURVEY survey_chain(BLOCKS& bitstream, uint32_t skip, bool test) {
    CHAIN_SURVEY survey;
    bool started = false;
    uint32_t hash_count = 0;
    for (auto& block : bitstream) {
        if (block.type == RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK) {
            RUROZE_CHECK(!started, "!started");
            RUROZE_CHECK(hash_count == 0, "hash_count == 0");
            started = true;
            survey.hash_blocks.push_back({&block, 0, 0, 0});
            continue;
        }
        if (!started) {
            RUROZE_CHECK(block.type != RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK, "started");
            continue;
        }
        // Compared before the increment, so exactly the first skip blocks after the first hash
        // block are left out.
        if (survey.consumed >= skip) survey.routes.push_back(route_of(block, test));
        survey.consumed += 1;
        // Counts a later hash block before the count is closed below, which puts its digest in the
        // hash block before it and not in itself.
        if (block.hashable) hash_count += 1;
        if (block.type == RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK) {
            survey.hash_blocks.back().hash_count = hash_count;
            hash_count = 0;
            survey.hash_blocks.push_back(
                {&block, survey.consumed, survey.consumed - survey.hash_blocks.back().consumed_through, 0});
        }
    }
    // No later hash block closes the last entry, so its digest count is filled in here.
    if (!survey.hash_blocks.empty()) survey.hash_blocks.back().hash_count = hash_count;
    return survey;
}

// The counts of the rule that sizes each hash block by the routes still ahead of it; empty, with the
// check that fails, where the rule cannot place every route.
std::optional<std::vector<uint32_t>> counts_by_rule(const CHAIN_SURVEY& survey, const ROUTE_LIMITS& limits,
                                                    const char*& failure) {
    const auto routes = static_cast<uint32_t>(survey.routes.size());
    // The routes counted here leave out those of the main descriptor, while consumed_through
    // counts every block after the first hash block. Skip 4 and 10 blocks behind a single hash
    // block give 6 routes, 4 stored and a count of 6.
    uint32_t stored = std::min(routes, limits.skip);
    uint32_t placed = 0;
    std::vector<uint32_t> counts;
    for (size_t k = 0; k < survey.hash_blocks.size(); ++k) {
        const HASH_BLOCK_ENTRY& entry = survey.hash_blocks[k];
        // Once all routes are placed, the remaining hash blocks carry digests only.
        if (placed >= routes) {
            counts.push_back(0);
            continue;
        }
        if (routes < entry.consumed_through) {
            failure = "total_routes >= accumulate_consumed.front()";
            return std::nullopt;
        }
        if (stored < entry.consumed_since) {
            failure = "current_sdm_route_count >= block_consumed.front()";
            return std::nullopt;
        }
        stored -= entry.consumed_since;
        const uint32_t ahead = routes - entry.consumed_through;
        uint32_t count = 0;
        if (ahead > 0) {
            count = std::min(ahead, limits.per_block);
        } else {
            // With no routes ahead by this count, only the last hash block may take what is left
            // over; any hash block after it would have nothing to size itself by.
            if (k + 1 != survey.hash_blocks.size()) {
                failure = "hash_block_datas.size() == 1";
                return std::nullopt;
            }
            count = routes - placed;
            if (count > limits.per_block) {
                failure = "route_count <= MAX_ROUTE_PER_BLOCK";
                return std::nullopt;
            }
        }
        // The cut to the store can leave routes over for later hash blocks, and the outer minimum
        // stops the sum from passing the number of routes there are.
        count = std::min(fit_in_store(count, stored, limits), routes - placed);
        counts.push_back(count);
        stored += count;
        placed += count;
    }
    if (placed != routes) {
        failure = "routings.size() == 0";
        return std::nullopt;
    }
    return counts;
}

// Replays the section from the SDM's side: every block finds a stored route when it arrives, the
// store never holds more than its capacity, and every route is given.
bool counts_serve_every_block(const CHAIN_SURVEY& survey, const std::vector<uint32_t>& counts,
                              const ROUTE_LIMITS& limits) {
    if (counts.size() != survey.hash_blocks.size()) return false;
    // Starts from all consumed blocks, not from the route list, because the list already leaves
    // out the routes that the main descriptor gives.
    uint64_t stored = std::min<uint64_t>(survey.consumed, limits.skip);
    uint64_t given = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        const HASH_BLOCK_ENTRY& entry = survey.hash_blocks[k];
        // consumed_since includes the hash block itself, so this also proves that its own route
        // was stored before the routes it carries are added.
        if (counts[k] > limits.per_block || stored < entry.consumed_since) return false;
        stored = stored - entry.consumed_since + counts[k];
        given += counts[k];
        if (stored > limits.store) return false;
    }
    // No further routes arrive after the last hash block, so the store must already hold one for
    // each block behind it.
    const uint32_t after_last = survey.consumed - survey.hash_blocks.back().consumed_through;
    return given == survey.routes.size() && stored >= after_last;
}

// Outside test mode the area is rounded up to whole 32-bit words, so one route past a full word
// adds four bytes. Test mode spends a byte on each route.
uint32_t route_area_bytes(uint32_t count, bool test) {
    if (test) return count;
    return (count + hash_block::ROUTES_PER_WORD - 1) / hash_block::ROUTES_PER_WORD * 4;
}

// Fills everything in a hash block except the digests, which write_digests adds later. The route
// area starts directly after the last digest, so its place moves with the digest count.
void write_hash_block_header(const HASH_BLOCK_ENTRY& entry, const FBGEN_KX_BLOCK_ROUTING* routes, uint32_t count,
                             uint32_t HASH_BYTE, bool test) {
    unsigned char* data = entry.block->data;
    // Widened before multiplying, so that a large digest count cannot wrap and slip through the
    // size check.
    const uint64_t digests = uint64_t{entry.hash_count} * HASH_BYTE;
    // Whatever rule placed the block, its digests and routes must fit in it.
    RUROZE_CHECK(hash_block::DIGESTS + digests + route_area_bytes(count, test) <= entry.block->size,
                 "hash_block::DIGESTS + digests + route area <= block.size");
    // The digests may already stand in the block (a route update of a finished chain): only the route
    // area is cleared before the routes are ORed in.
    std::fill(data + hash_block::DIGESTS + digests, data + entry.block->size, 0);
    put_dword(data + hash_block::CODE, hashes_action_code());
    put_dword(data + hash_block::HASH_COUNT, entry.hash_count);
    put_dword(data + hash_block::ROUTE_COUNT, count);
    put_dword(data + hash_block::ACTION_SIZE,
              static_cast<uint32_t>(hash_block::DIGESTS + digests + route_area_bytes(count, test)));
    unsigned char* area = data + hash_block::DIGESTS + digests;
    for (uint32_t j = 0; j < count; ++j) {
        const auto route = static_cast<unsigned char>(routes[j]);
        if (test) {
            area[j] = route;
        } else {
            // Routes fill each byte from its low bits up. The OR keeps the routes already written
            // to the same byte, which is why the area has to start out as zeros.
            const uint32_t shift = hash_block::ROUTE_BITS * (j % hash_block::ROUTES_PER_BYTE);
            area[j / hash_block::ROUTES_PER_BYTE] |= static_cast<unsigned char>((route & 0x3) << shift);
        }
    }
}

// Nothing is written until a full set of counts has passed the replay, so a failure leaves the
// hash blocks as they were. Without planned counts the rule alone must succeed.
void update_routes(BLOCKS& bitstream, uint32_t HASH_BYTE, const ROUTE_LIMITS& limits, bool test,
                   const std::vector<uint32_t>* planned) {
    const CHAIN_SURVEY survey = survey_chain(bitstream, limits.skip, test);
    if (survey.hash_blocks.empty()) return;
    const char* failure = nullptr;
    std::optional<std::vector<uint32_t>> counts = counts_by_rule(survey, limits, failure);
    if (counts && !counts_serve_every_block(survey, *counts, limits)) {
        counts.reset();
        failure = "current_sdm_route_count > 0";
    }
    // Where the rule leaves routes unplaced (sparse hashable blocks), the counts that placed the hash
    // blocks serve instead.
    if (!counts && planned != nullptr && counts_serve_every_block(survey, *planned, limits)) counts = *planned;
    RUROZE_CHECK(counts.has_value(), failure);
    size_t next_route = 0;
    for (size_t k = 0; k < survey.hash_blocks.size(); ++k) {
        write_hash_block_header(survey.hash_blocks[k], survey.routes.data() + next_route, (*counts)[k], HASH_BYTE,
                                test);
        next_route += (*counts)[k];
    }
}

// ---- Digests ----

DIGEST digest_of(const RUROZE_BITSTREAM_BLOCK& block, uint32_t width) {
    // The unique_ptr takes ownership of the returned buffer and releases it with delete[].
    DIGEST digest(PGM_COMMON::get_block_sha(block.data, block.size, width));
    RUROZE_CHECK(digest != nullptr, "hash_data != NULL");
    return digest;
}

DIGEST test_digest(unsigned char value) {
    DIGEST digest = std::make_unique<unsigned char[]>(hash_block::TEST_DIGEST_SIZE);
    std::fill(digest.get(), digest.get() + hash_block::TEST_DIGEST_SIZE, value);
    return digest;
}

// A later hash block is left out because its contents are not final until its own digests are
// written; hash_data_update_hash digests it during the backward walk.
bool needs_own_digest(const RUROZE_BITSTREAM_BLOCK& block) {
    return block.hashable && block.type != RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK;
}

// A worker's share: a run of blocks in the vector, each digested in place.
struct DIGEST_RANGE {
    RUROZE_BITSTREAM_BLOCK* const* blocks;
    size_t count;
};

void* digest_range(void* argument) {
    const auto* range = static_cast<const DIGEST_RANGE*>(argument);
    for (size_t i = 0; i < range->count; ++i) ruroze_bitstream_block_calculate_hash(range->blocks[i]);
    return nullptr;
}

// Needs at least one block and one thread, which the caller ensures by handling fewer than two of
// either itself. The ranges do not overlap, so the workers need no lock.
void digest_on_workers(const std::vector<RUROZE_BITSTREAM_BLOCK*>& blocks, uint32_t thread_count) {
    const auto workers = static_cast<uint32_t>(std::min<size_t>(thread_count, blocks.size()));
    std::vector<DIGEST_RANGE> ranges;
    ranges.reserve(workers);
    for (uint32_t w = 0; w < workers; ++w) {
        // Spreads the remainder evenly: 10 blocks on 4 workers split at 0, 2, 5, 7 and 10.
        const size_t begin = blocks.size() * w / workers;
        const size_t end = blocks.size() * (w + 1) / workers;
        ranges.push_back({blocks.data() + begin, end - begin});
    }
    THR_THREAD_ID* threads = PGM_COMMON_THREAD::create_threads(workers);
    RUROZE_CHECK(threads != nullptr, "threads != NULL");
    bool started = true;
    for (uint32_t w = 0; w < workers && started; ++w) {
        // Each worker gets a pointer into ranges, which stays valid because the vector is complete
        // before the first start and lives until the join below.
        threads[w] = thr_thread_create(digest_range, &ranges[w], 0);
        started = threads[w] != 0;
    }
    // Every started worker is joined before a failure is reported, since they write into the vector.
    PGM_COMMON_THREAD::wait_and_terminate_threads(threads, workers, true);
    RUROZE_CHECK(started, "threads[active] != 0");
}

// Frees the digests that a run leaves in the records when it ends early.
class DIGEST_SWEEPER {
public:
    explicit DIGEST_SWEEPER(BLOCKS& blocks) : m_blocks(blocks) {}
    ~DIGEST_SWEEPER() {
        // Also runs after a successful walk, when the digests have been moved out of the records
        // and hash_data is null.
        for (auto& block : m_blocks) ruroze_free_block_digest(block);
    }
    DIGEST_SWEEPER(const DIGEST_SWEEPER&) = delete;
    DIGEST_SWEEPER& operator=(const DIGEST_SWEEPER&) = delete;

private:
    BLOCKS& m_blocks;
};

void write_digests(RUROZE_BITSTREAM_BLOCK& hash_record, std::vector<DIGEST>& collected, uint32_t HASH_BYTE,
                   uint32_t HASH_COUNT_PER_BLOCK) {
    // The count comes from the header that write_hash_block_header wrote, so the routes must be
    // updated before the digests. A mismatch means that the hashable blocks changed in between.
    const uint32_t expected = get_dword(hash_record.data + hash_block::HASH_COUNT);
    RUROZE_CHECK(collected.size() <= HASH_COUNT_PER_BLOCK, "hashes.size() <= HASH_COUNT_PER_BLOCK");
    RUROZE_CHECKF(collected.size() == expected, "Previous calculation expect there is %d hash size, but found %d",
                  static_cast<int>(expected), static_cast<int>(collected.size()));
    RUROZE_CHECK(hash_record.hash_data == nullptr, "(*iter).hash_data == NULL");
    // Collected from the back, so the most recent is the first in stream order.
    unsigned char* target = hash_record.data + hash_block::DIGESTS;
    for (auto digest = collected.rbegin(); digest != collected.rend(); ++digest) {
        std::copy(digest->get(), digest->get() + HASH_BYTE, target);
        target += HASH_BYTE;
    }
    collected.clear();
}

}  // namespace

// Has the void pointer signature of a thread routine, though it is called directly as well. The
// record owns the digest from here on, and hash_data must be null on entry so that an earlier
// digest is not lost.
void* ruroze_bitstream_block_calculate_hash(void* argument) {
    auto* block = static_cast<RUROZE_BITSTREAM_BLOCK*>(argument);
    RUROZE_CHECK(block != nullptr && block->data != nullptr && block->size > 0 && block->hash_data == nullptr,
                 "block.data != NULL && block.size > 0 && block.hash_data == NULL");
    block->hash_data = digest_of(*block, block->sha384 ? SHA384_SIZE : SHA256_SIZE).release();
    return nullptr;
}

uint32_t RUROZE_BITSTREAM_FORMAT::get_hashasble_count(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, uint32_t start) {
    // Keeps begin() + start within the vector; a start at or past the end counts as no hashable
    // blocks.
    if (start >= bitstream.size()) return 0;
    return static_cast<uint32_t>(std::count_if(bitstream.begin() + start, bitstream.end(),
                                               [](const RUROZE_BITSTREAM_BLOCK& block) { return block.hashable; }));
}

void RUROZE_BITSTREAM_FORMAT::multithread_hash_calculation(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                           PGM_COMMON_XML_ENUM hash, uint32_t thread_count) {
    check_hash_choice(hash);
    std::vector<RUROZE_BITSTREAM_BLOCK*> pending;
    for (auto& block : bitstream) {
        if (!needs_own_digest(block)) continue;
        RUROZE_CHECK(block.data != nullptr && block.size > 0 && block.hash_data == nullptr,
                     "block.data != NULL && block.size > 0 && block.hash_data == NULL");
        // Set in the record because a worker receives nothing but the block and reads the digest
        // width from this flag.
        block.sha384 = hash == PGM_COMMON_XML_ENUM_SHA_384;
        pending.push_back(&block);
    }
    if (thread_count < 2 || pending.size() < 2) {
        for (auto* block : pending) ruroze_bitstream_block_calculate_hash(block);
        return;
    }
    digest_on_workers(pending, thread_count);
}

void RUROZE_BITSTREAM_FORMAT::hash_data_update_hash(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                    PGM_COMMON_XML_ENUM hash, uint32_t thread_count,
                                                    uint32_t HASH_COUNT_PER_BLOCK, bool several_hash_blocks,
                                                    bool test) {
    check_hash_choice(hash);
    RUROZE_CHECK(bitstream.size() > 1, "bitstream.size() > 1");
    RUROZE_CHECK(!bitstream.back().is_hash_block(), "!bitstream.back().is_hash_block()");
    // The size check above makes this index valid. When there are several hash blocks, the last of
    // them must have at least two blocks behind it.
    RUROZE_CHECK(!several_hash_blocks || !bitstream[bitstream.size() - 2].is_hash_block(),
                 "!several_hash_blocks || !bitstream[bitstream.size() - 2].is_hash_block()");
    const DIGEST_SWEEPER sweeper(bitstream);
    const uint32_t HASH_BYTE = test ? hash_block::TEST_DIGEST_SIZE : digest_width(hash);
    if (!test) multithread_hash_calculation(bitstream, hash, thread_count);
    std::vector<DIGEST> collected;
    // Runs backwards because a hash block's digest covers the digests inside it. For a first hash
    // block, A, B, a later hash block, C and D, the later one receives C and D and is then
    // digested, and the first receives A, B and that digest.
    for (auto block = bitstream.rbegin(); block != bitstream.rend(); ++block) {
        if (block->is_hash_block()) {
            write_digests(*block, collected, HASH_BYTE, HASH_COUNT_PER_BLOCK);
            if (block->type == RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK) {
                collected.push_back(test ? test_digest(hash_block::TEST_HASH_BLOCK_DIGEST)
                                         : digest_of(*block, HASH_BYTE));
            }
        } else if (block->hashable) {
            if (test) {
                collected.push_back(test_digest(block->data[0]));
                continue;
            }
            RUROZE_CHECK(block->hash_data != nullptr, "(*iter).hash_data != NULL");
            // Hands the digest from the record to collected and nulls the field, so that the
            // sweeper does not free it a second time.
            collected.emplace_back(std::exchange(block->hash_data, nullptr));
        }
    }
    // Digests left here belong to hashable blocks in front of the first hash block, where no hash
    // block could hold them.
    RUROZE_CHECK(collected.empty(), "hashes.size() == 0");
}

// Works on a chain whose hash blocks are already in place. There are no planned counts to fall
// back on, so a layout that the rule cannot serve fails.
void RUROZE_BITSTREAM_FORMAT::hash_data_update_route(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, uint32_t HASH_BYTE,
                                                     uint32_t ROUTES_COUNT_TO_SKIP, uint32_t MAX_ROUTE_PER_BLOCK,
                                                     uint32_t MAX_SDM_ROUTE_STORE_COUNT, uint32_t ROUTE_ALIGNEMENT,
                                                     bool test) {
    RUROZE_CHECK(ROUTE_ALIGNEMENT > 0, "ROUTE_ALIGNEMENT > 0");
    update_routes(bitstream, HASH_BYTE,
                  {ROUTES_COUNT_TO_SKIP, MAX_ROUTE_PER_BLOCK, MAX_SDM_ROUTE_STORE_COUNT, ROUTE_ALIGNEMENT}, test,
                  nullptr);
}

namespace {

void check_run_parameters(const BLOCKS& bitstream, PGM_COMMON_XML_ENUM hash, uint32_t FIRST_HASH_INSERTION_INDEX,
                          uint32_t BLOCK_SIZE, const ROUTE_LIMITS& limits) {
    RUROZE_CHECK(!bitstream.empty(), "bitstream.size()");
    RUROZE_CHECK(FIRST_HASH_INSERTION_INDEX < bitstream.size(), "FIRST_HASH_INSERTION_INDEX < DWORD(bitstream.size())");
    check_hash_choice(hash);
    RUROZE_CHECK(((limits.per_block * 2) % 8) == 0, "((MAX_ROUTE_PER_BLOCK * 2) % 8) == 0");
    RUROZE_CHECK(limits.per_block <= limits.store, "MAX_ROUTE_PER_BLOCK <= MAX_SDM_ROUTE_STORE_COUNT");
    // The first hash block arrives while the skipped routes are still stored, so a full load on
    // top of them must fit. The sum is widened to 64 bits so that it cannot wrap.
    RUROZE_CHECK(static_cast<uint64_t>(limits.per_block) + limits.skip <= limits.store,
                 "(MAX_ROUTE_PER_BLOCK + ROUTES_COUNT_TO_SKIP) <= MAX_SDM_ROUTE_STORE_COUNT");
    RUROZE_CHECK(
        limits.alignment > 0 && (limits.per_block % limits.alignment) == 0 && (limits.store % limits.alignment) == 0,
        "((MAX_ROUTE_PER_BLOCK % ROUTE_ALIGNEMENT) == 0) && ((MAX_SDM_ROUTE_STORE_COUNT % ROUTE_ALIGNEMENT) "
        "== 0)");
    // Blocks must arrive without hash blocks and in one size, so a bitstream that has already been
    // given its chain cannot be run through again.
    for (const auto& block : bitstream) {
        RUROZE_CHECK(block.type != RUROZE_CPU_BISTREAM_CMF_BLOCK &&
                         block.type != RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK &&
                         block.type != RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK &&
                         block.type != RUROZE_INVALID_BITSTREAM_BLOCK,
                     "block.type != RUROZE_CPU_BISTREAM_CMF_BLOCK && block.type != "
                     "RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK && block.type != "
                     "RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK && block.type != RUROZE_INVALID_BITSTREAM_BLOCK");
        RUROZE_CHECK(block.size == BLOCK_SIZE, "block.size == BLOCK_SIZE");
    }
}

// Digests that fit beside the route area of one hash block.
uint32_t hash_count_per_block(uint32_t BLOCK_SIZE, uint32_t HASH_BYTE, uint32_t per_block_routes, bool test) {
    // Reserves room for the most routes a hash block may carry, so the digest capacity is the same
    // for each of them. If 3072 bytes are left beside that area, they hold 96 SHA-256 or 64
    // SHA-384 digests.
    const uint32_t route_area = test ? per_block_routes : per_block_routes / hash_block::ROUTES_PER_BYTE;
    RUROZE_CHECK(BLOCK_SIZE >= hash_block::DIGESTS + route_area &&
                     ((BLOCK_SIZE - hash_block::DIGESTS - route_area) % HASH_BYTE) == 0,
                 "(HASH_COUNT_PER_BLOCK % HASH_BYTE) == 0");
    return (BLOCK_SIZE - hash_block::DIGESTS - route_area) / HASH_BYTE;
}

std::vector<FBGEN_KX_BLOCK_ROUTING> routes_from(const BLOCKS& blocks, size_t first, size_t count, bool test) {
    std::vector<FBGEN_KX_BLOCK_ROUTING> routes;
    // Stops at the end of the vector, so a short stream gives fewer routes than asked for.
    for (size_t i = first; i < std::min(blocks.size(), first + count); ++i) routes.push_back(route_of(blocks[i], test));
    return routes;
}

}  // namespace

std::vector<FBGEN_KX_BLOCK_ROUTING> RUROZE_BITSTREAM_FORMAT::hash_and_route_data(
    std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, PGM_COMMON_XML_ENUM hash, uint32_t thread_count,
    uint32_t FIRST_HASH_INSERTION_INDEX, uint32_t ROUTES_COUNT_TO_SKIP, uint32_t BLOCK_SIZE,
    uint32_t MAX_ROUTE_PER_BLOCK, uint32_t MAX_SDM_ROUTE_STORE_COUNT, uint32_t ROUTE_ALIGNEMENT, bool test) {
    const ROUTE_LIMITS limits{ROUTES_COUNT_TO_SKIP, MAX_ROUTE_PER_BLOCK, MAX_SDM_ROUTE_STORE_COUNT, ROUTE_ALIGNEMENT};
    check_run_parameters(bitstream, hash, FIRST_HASH_INSERTION_INDEX, BLOCK_SIZE, limits);
    const uint32_t HASH_BYTE = test ? hash_block::TEST_DIGEST_SIZE : digest_width(hash);
    const uint32_t HASH_COUNT_PER_BLOCK = hash_count_per_block(BLOCK_SIZE, HASH_BYTE, MAX_ROUTE_PER_BLOCK, test);

    const size_t first = FIRST_HASH_INSERTION_INDEX;
    // With nothing to digest and every route carried by the main descriptor, no hash block is
    // needed and the bitstream stays unchanged.
    if (get_hashasble_count(bitstream, FIRST_HASH_INSERTION_INDEX) == 0 &&
        bitstream.size() - first <= ROUTES_COUNT_TO_SKIP) {
        return routes_from(bitstream, first, ROUTES_COUNT_TO_SKIP, test);
    }
    const PLACEMENT placement = place_hash_blocks(bitstream, first, HASH_COUNT_PER_BLOCK, limits);
    BLOCKS rebuilt = insert_hash_blocks(bitstream, placement, BLOCK_SIZE);
    // The old vector holds only moved-from records at this point, so the rebuilt one has to take
    // its place before anything reads the blocks.
    bitstream.swap(rebuilt);
    // The main descriptor carries the routes of the first blocks after the first hash block.
    std::vector<FBGEN_KX_BLOCK_ROUTING> routes = routes_from(bitstream, first + 1, ROUTES_COUNT_TO_SKIP, test);
    // Must come before the digests: it writes the counts that write_digests checks, and a later
    // hash block's digest covers its header and route area.
    update_routes(bitstream, HASH_BYTE, limits, test, &placement.counts);
    hash_data_update_hash(bitstream, hash, thread_count, HASH_COUNT_PER_BLOCK, placement.before.size() > 1, test);
    return routes;
}
