// Digest checks of the analyser: stored digests against recomputed ones, and the hash blocks that
// chain a main section's digests and routes.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/thread/pgm_common_thread.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/digest_memo.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

namespace {

using block_4k::_4K_SIZE_;

// Limits of a hash block that the analyser enforces (the layout is in blocks/block_layout.h).
namespace hash_block_limits {
// Verified blocks carry this action code; another value fails even though the block's digest has
// already matched.
constexpr uint32_t HASHES_ACTION = 1;
// 126 digests of 32 bytes and 84 of 48 bytes both come to 4032 bytes, so either width caps the
// digest table at the same size.
constexpr uint32_t MAX_SHA256_HASHES = 126;
constexpr uint32_t MAX_SHA384_HASHES = 84;
// Keeps the low two bits of a shifted route word, so a decoded route is 0 to 3.
constexpr uint32_t ROUTE_MASK = 0x3;
}  // namespace hash_block_limits

constexpr unsigned char CPU_ROUTING = FBGEN_BLOCK_ROUTING_TYPE1;
constexpr uint32_t DIGEST_UNIT = 16;  // a digest kind k is (k + 2) * 16 bytes long
constexpr unsigned int HASH_BLOCK_TAG = 1098;

// The memo in force belongs to the thread that made it. Worker threads see null here, which is why
// the workers below call compute_digest directly and leave the memo to the calling thread.
thread_local RUROZE_DIGEST_MEMO* current_memo = nullptr;

// Takes over the array that get_block_sha returns and copies width bytes out of it. An empty
// result is the one sign of failure, and callers test for it instead of a null pointer.
std::vector<unsigned char> compute_digest(const unsigned char* data, uint32_t size, uint32_t width) {
    std::unique_ptr<unsigned char[]> sha(PGM_COMMON::get_block_sha(data, size, width));
    if (!sha) return {};
    return std::vector<unsigned char>(sha.get(), sha.get() + width);
}

}  // namespace

// Memos nest: the constructor puts itself in force and remembers the one before it, which the
// destructor puts back. They must therefore end in reverse order of their making, on the same
// thread.
RUROZE_DIGEST_MEMO::RUROZE_DIGEST_MEMO() : m_outer(std::exchange(current_memo, this)) {}
RUROZE_DIGEST_MEMO::~RUROZE_DIGEST_MEMO() {
    current_memo = m_outer;
}
bool RUROZE_DIGEST_MEMO::in_force() {
    return current_memo != nullptr;
}

// Digests are kept by address, not by content, so a change of image or size drops the old ones.
// Asking again for the same address and size keeps them, which holds only while the image's bytes
// stay unchanged.
void RUROZE_DIGEST_MEMO::serve_image(const unsigned char* image, size_t size) {
    RUROZE_DIGEST_MEMO* memo = current_memo;
    if (memo == nullptr || (memo->m_image == image && memo->m_image_size == size)) return;
    memo->m_digests.clear();
    memo->m_image = image;
    memo->m_image_size = size;
}

namespace {

// The digests of a run of blocks, taken on one worker.
struct DIGEST_RUN {
    const unsigned char* data;
    uint32_t first, count, block_size, width;
    std::vector<std::vector<unsigned char>>* digests;
};

// Fills only the slots first to first + count - 1 of a list that already has its full size, so the
// workers need no lock. The index k counts from the start of the data, not of the run.
void* digest_run(void* argument) {
    const auto* run = static_cast<const DIGEST_RUN*>(argument);
    for (uint32_t k = run->first; k < run->first + run->count; ++k)
        (*run->digests)[k] = compute_digest(run->data + uint64_t(k) * run->block_size, run->block_size, run->width);
    return nullptr;
}

}  // namespace

void RUROZE_DIGEST_MEMO::prefill_blocks(const unsigned char* data, uint32_t count, uint32_t block_size, uint32_t width,
                                        uint32_t thread_count) {
    RUROZE_DIGEST_MEMO* memo = current_memo;
    // Prefilling is optional: without a memo, a served image or a range wholly inside that image,
    // it returns quietly and digest() computes on demand. The 64-bit product keeps a large count
    // from wrapping past the limit.
    if (memo == nullptr || memo->m_image == nullptr || count == 0 || data < memo->m_image ||
        uint64_t(data - memo->m_image) + uint64_t(count) * block_size > memo->m_image_size)
        return;
    std::vector<std::vector<unsigned char>> digests(count);
    // Workers get runs of blocks, not a block each.
    const uint32_t workers = std::max<uint32_t>(1, std::min(thread_count, count));
    // The list is complete before the first worker starts, because the workers hold pointers into
    // it.
    std::vector<DIGEST_RUN> runs;
    runs.reserve(workers);
    for (uint32_t w = 0; w < workers; ++w) {
        // Splits the blocks as evenly as whole blocks allow: 10 blocks on 4 workers start at 0, 2,
        // 5 and 7, giving runs of 2, 3, 2 and 3. As workers is at most count, no run is empty.
        const uint32_t first = uint32_t(uint64_t(count) * w / workers);
        const uint32_t last = uint32_t(uint64_t(count) * (w + 1) / workers);
        runs.push_back({data, first, last - first, block_size, width, &digests});
    }
    THR_THREAD_ID* threads = PGM_COMMON_THREAD::create_threads(workers);
    RUROZE_CHECK(threads != nullptr, "threads != NULL");
    bool started = true;
    for (uint32_t w = 0; w < workers && started; ++w) {
        threads[w] = thr_thread_create(digest_run, &runs[w], 0);
        started = threads[w] != 0;
    }
    // Every started worker is joined before a failure is reported, since they write into the list.
    PGM_COMMON_THREAD::wait_and_terminate_threads(threads, workers, true);
    RUROZE_CHECK(started, "threads[active] != 0");
    // The memo is filled here, after the join, by the thread that owns it. A block whose digest
    // failed is left out, so that a later digest() call tries it again.
    for (uint32_t k = 0; k < count; ++k) {
        if (digests[k].empty()) continue;
        ++memo->m_computed;
        memo->m_digests.emplace(KEY{data + uint64_t(k) * block_size, block_size, width}, std::move(digests[k]));
    }
}

std::vector<unsigned char> RUROZE_DIGEST_MEMO::digest(const unsigned char* data, uint32_t size, uint32_t width) {
    RUROZE_DIGEST_MEMO* memo = current_memo;
    // The addresses are compared as integers, since data may belong to another buffer than the
    // image. The subtraction comes after at >= start and so cannot wrap.
    const auto inside = [&](const RUROZE_DIGEST_MEMO& m) {
        const auto at = reinterpret_cast<uintptr_t>(data);
        const auto start = reinterpret_cast<uintptr_t>(m.m_image);
        return m.m_image != nullptr && at >= start && uint64_t(at - start) + size <= m.m_image_size;
    };
    // Only bytes inside the served image are remembered; for other buffers an address does not
    // identify lasting contents.
    if (memo == nullptr || !inside(*memo)) return compute_digest(data, size, width);
    const KEY key{data, size, width};
    const auto found = memo->m_digests.find(key);
    if (found != memo->m_digests.end()) return found->second;
    ++memo->m_computed;
    auto sha = compute_digest(data, size, width);
    // A failed digest is returned empty but not stored, so the failure is not repeated from the
    // memo.
    if (!sha.empty()) memo->m_digests.emplace(key, sha);
    return sha;
}

// Recomputes the digest, through the memo where it applies, and compares it with the width bytes
// at hash_data. A mismatch is tolerated only when repair mode is on and the caller allows it; then
// it is marked for the rebuild at the end of the section. Otherwise it fails with both digests in
// hex.
void RUROZE_BITSTREAM_ANALYZER::verify_hash(unsigned char kind, const unsigned char* data,
                                            const unsigned char* hash_data, unsigned int line, unsigned int size,
                                            bool allow) {
    RUROZE_CHECK(data != nullptr && hash_data != nullptr, "data != NULL && hash_data != NULL");
    // Kind 0 gives 32 bytes (SHA-256) and kind 1 gives 48 (SHA-384).
    const uint32_t width = (uint32_t(kind) + 2) * DIGEST_UNIT;
    const std::vector<unsigned char> sha = RUROZE_DIGEST_MEMO::digest(data, size, width);
    RUROZE_CHECK(!sha.empty(), "sha != NULL");
    if (std::equal(sha.begin(), sha.end(), hash_data)) return;
    if (m_repair && allow) {
        m_repair_pending = true;
        analyzer_lines::warning("Detect sha/hash mismatched");
        return;
    }
    const std::string computed = PGM_COMMON::convert_byte_array_to_standard_hex_string(sha.data(), width, true, false);
    const std::string stored = PGM_COMMON::convert_byte_array_to_standard_hex_string(hash_data, width, true, false);
    RUROZE_FAILF("verify_hash() sha%d mismatch %s [recalculate] vs %s [in file] at line %d", int(width * 8),
                 computed.c_str(), stored.c_str(), int(line));
}

// Checks the data against the front of the digest queue and then drops that entry, tolerated
// mismatch included, so the queue stays in step with the blocks.
void RUROZE_BITSTREAM_ANALYZER::verify_hash(bool sha384, const unsigned char* data, std::vector<unsigned char*>& hashes,
                                            unsigned int line, unsigned int size, bool allow) {
    RUROZE_CHECK(!hashes.empty(), "hashes.size() != 0");
    verify_hash(sha384 ? 1 : 0, data, hashes.front(), line, size, allow);
    hashes.erase(hashes.begin());
}

void RUROZE_BITSTREAM_ANALYZER::verify_hash_block(const unsigned char* data, std::vector<unsigned char*>& hashes,
                                                  std::vector<unsigned char>& routings, bool sha384) {
    using namespace hash_block;
    using namespace hash_block_limits;
    // A hash block is reached through the last queued digest; one left over here would put the
    // digests appended below out of step with their blocks.
    RUROZE_CHECK(hashes.size() == 1, "hashes.size() == 1");
    RUROZE_CHECK(!routings.empty(), "routings.size() != 0");
    RUROZE_CHECKF(routings.front() == CPU_ROUTING, "Expect Hash Block routiing to be 2, but found %d ",
                  int(routings.front()));
    // The block's own digest is checked before its fields are read, and a mismatch is not
    // tolerated even in repair mode, since the chain from here on rests on these bytes.
    verify_hash(sha384 ? 1 : 0, data, hashes.front(), HASH_BLOCK_TAG, _4K_SIZE_, false);
    hashes.erase(hashes.begin());
    routings.erase(routings.begin());
    analyzer_lines::info(3, "Hash Block ...");
    const uint32_t action = get_dword(data + CODE);
    RUROZE_CHECKF(action == HASHES_ACTION, "Expect it is a hash block, but found action %d", int(action));
    const uint32_t temp = get_dword(data + ACTION_SIZE);
    const uint32_t hash_count = get_dword(data + HASH_COUNT);
    const uint32_t routing_count = get_dword(data + ROUTE_COUNT);
    RUROZE_CHECK(hash_count != 0 || routing_count != 0, "hash_count != 0 || routing_count != 0");
    // The counts are bounded before they enter the size sum, so the products below cannot
    // overflow.
    if (sha384)
        RUROZE_CHECKF(hash_count <= MAX_SHA384_HASHES, "hash_count <= %u", unsigned(MAX_SHA384_HASHES));
    else
        RUROZE_CHECKF(hash_count <= MAX_SHA256_HASHES, "hash_count <= %u", unsigned(MAX_SHA256_HASHES));
    RUROZE_CHECKF(routing_count <= hash_chain::MAX_ROUTES_PER_BLOCK, "routing_count <= %u",
                  unsigned(hash_chain::MAX_ROUTES_PER_BLOCK));
    analyzer_lines::info(4, "Hash count: %d", int(hash_count));
    analyzer_lines::info(4, "Routing count: %d", int(routing_count));
    RUROZE_CHECK(temp <= _4K_SIZE_, "temp <= _4K_SIZE_");
    const uint32_t digest_size = sha384 ? 48 : 32;
    // Rounds up to whole words: with 16 routes to a word, 17 routes take 2 words.
    const uint32_t route_words = (routing_count + ROUTES_PER_WORD - 1) / ROUTES_PER_WORD;
    // For 3 SHA-256 digests and 17 routes the sum is 16 + 96 + 8 = 120. Together with the 4K limit
    // above, this keeps the reads below inside the block.
    RUROZE_CHECK(temp == DIGESTS + hash_count * digest_size + route_words * 4,
                 "temp == (16 + (hash_count * (sha384 ? 48 : 32)) + (((routing_count + 15)/16) * 4))");
    // The data is the caller's bitstream, which outlives the queue.
    auto* digests = const_cast<unsigned char*>(data) + DIGESTS;
    for (uint32_t i = 0; i < hash_count; ++i) hashes.push_back(digests + i * digest_size);
    const unsigned char* routes = data + DIGESTS + hash_count * digest_size;
    for (uint32_t j = 0; j < routing_count; ++j) {
        // Route 17 sits in the second word, one route's width up from its low end.
        const uint32_t word = get_dword(routes + (j / ROUTES_PER_WORD) * 4);
        routings.push_back(static_cast<unsigned char>((word >> (ROUTE_BITS * (j % ROUTES_PER_WORD))) & ROUTE_MASK));
    }
    // The total is checked, since routes left from before this block are still queued ahead of the
    // new ones.
    RUROZE_CHECKF(routings.size() <= hash_chain::ROUTE_STORE, "routings.size() <= %u",
                  unsigned(hash_chain::ROUTE_STORE));
}

// The OR is zero only when each count is zero. A caller passes 0 for a count that may still be
// open at that point, which exempts it from the check.
void RUROZE_BITSTREAM_ANALYZER::check_zero_blocks(unsigned int firmware, unsigned int upgrade, unsigned int key,
                                                  unsigned int key_challenge, unsigned int dc01, unsigned int line) {
    RUROZE_CHECKF((firmware | upgrade | key | key_challenge | dc01) == 0,
                  "check_zero_blocks at line %d: firmware %d, upgrade %d, key %d, key challenge %d, dc01 %d", int(line),
                  int(firmware), int(upgrade), int(key), int(key_challenge), int(dc01));
}
