#include "pgm/ruroze/assembler/fbgen_thread_mgr.h"

#include <algorithm>
#include <exception>

#include "host/fbgen/fbgen.h"
#include "host/thread/pgm_common_thread.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"

using DWORD = uint32_t;

// The local lists of one execute call; only the caller's thread touches them.
struct RUROZE_FBGEN_THREAD_MGR::RUN {
    std::vector<RUROZE_FBGEN_THREAD_BLOCK*> running_blocks;
    std::vector<std::string> running_block_types;
    std::vector<DWORD> indexes;
    bool started = false;
};

RUROZE_FBGEN_THREAD_BLOCK::RUROZE_FBGEN_THREAD_BLOCK(std::string block_name, FBGEN_IBLOCK* fbgen_block)
    : name(std::move(block_name)), block(fbgen_block) {
    RUROZE_CHECK(!name.empty() && block != nullptr, "!name.empty() && block != NULL");
}

void* ruroze_process_fbgen_block(void* arg) {
    RUROZE_CHECK(arg != nullptr, "block != NULL");
    auto* block = static_cast<FBGEN_IBLOCK*>(arg);
    RUROZE_CHECK(block->process(true), "block->process(true)");
    return nullptr;
}

RUROZE_FBGEN_THREAD_MGR::~RUROZE_FBGEN_THREAD_MGR() noexcept(false) {
    const bool clean = m_block_list.empty();
    for (auto* record : m_block_list) {
        ruroze_untrack_object_if_known(record);
        delete record;
    }
    m_block_list.clear();
    if (std::uncaught_exceptions() == 0) RUROZE_CHECK(clean, "m_block_list.size() == 0");
}

void RUROZE_FBGEN_THREAD_MGR::set_block(const std::string& name, FBGEN_IBLOCK* block) {
    RUROZE_CHECK(!name.empty() && block != nullptr, "!name.empty() && block != NULL");
    auto* record = new RUROZE_FBGEN_THREAD_BLOCK(name, block);
    ruroze_track_object(record);
    m_block_list.push_back(record);
}

void RUROZE_FBGEN_THREAD_MGR::check_thread_is_done() const {
    RUROZE_CHECK(m_block_list.empty(), "m_block_list.size() == 0");
}

void RUROZE_FBGEN_THREAD_MGR::execute(unsigned int thread_count) {
    RUROZE_CHECK(thread_count > 0, "thread_count > 0");
    RUN run;
    try {
        while (!m_block_list.empty() || !run.running_blocks.empty()) {
            run.started = false;
            if (!m_block_list.empty() && run.running_blocks.size() < thread_count) start_blocks(run, thread_count);
            // Nothing changes until a worker finishes, so wait for one rather than poll.
            if (!reap_blocks(run) && !run.started) {
                std::vector<THR_THREAD_ID> ids;
                for (const auto* record : run.running_blocks) ids.push_back(record->id);
                thr_thread_wait_any(ids.data(), DWORD(ids.size()));
            }
        }
    } catch (...) {
        abandon(run);
        throw;
    }
}

void RUROZE_FBGEN_THREAD_MGR::start_blocks(RUN& run, unsigned int thread_count) {
    for (DWORD position = 0; position < DWORD(m_block_list.size()); ++position) {
        RUROZE_FBGEN_THREAD_BLOCK* block = m_block_list[position];
        RUROZE_CHECK(block != nullptr, "block != NULL");
        if (std::find(run.running_block_types.begin(), run.running_block_types.end(), block->name) !=
            run.running_block_types.end())
            continue;
        run.running_block_types.push_back(block->name);
        run.running_blocks.push_back(block);
        run.indexes.push_back(position);
        RUROZE_CHECK(block->id == 0, "block->id == 0");
        block->id = thr_thread_create(ruroze_process_fbgen_block, block->block, 0);
        RUROZE_CHECK(block->id != 0, "block->id != 0");
        run.started = true;
        if (run.running_blocks.size() >= thread_count) break;
    }
    // Last position first, so that the earlier ones stay valid.
    while (!run.indexes.empty()) {
        RUROZE_CHECK(run.indexes.back() < DWORD(m_block_list.size()), "indexes.back() < DWORD(m_block_list.size())");
        m_block_list.erase(m_block_list.begin() + run.indexes.back());
        run.indexes.pop_back();
    }
}

bool RUROZE_FBGEN_THREAD_MGR::reap_blocks(RUN& run) {
    RUROZE_CHECK(run.running_blocks.size() == run.running_block_types.size(),
                 "running_blocks.size() == running_block_types.size()");
    for (DWORD position = 0; position < DWORD(run.running_blocks.size()); ++position) {
        RUROZE_FBGEN_THREAD_BLOCK* block = run.running_blocks[position];
        if (thr_thread_is_running(block->id) != 0) continue;
        // Recorded before the join, which rethrows a worker's failure: the record is then freed too.
        run.indexes.push_back(position);
        const auto i = std::find(run.running_block_types.begin(), run.running_block_types.end(), block->name);
        RUROZE_CHECK(i != run.running_block_types.end(), "i != running_block_types.end()");
        run.running_block_types.erase(i);
        thr_thread_wait(block->id);
        block->id = 0;
    }
    const bool reaped = !run.indexes.empty();
    while (!run.indexes.empty()) {
        RUROZE_CHECK(run.indexes.back() < DWORD(run.running_blocks.size()),
                     "indexes.back() < DWORD(running_blocks.size())");
        RUROZE_FBGEN_THREAD_BLOCK* block = run.running_blocks[run.indexes.back()];
        ruroze_untrack_object(block);
        delete block;
        run.running_blocks.erase(run.running_blocks.begin() + run.indexes.back());
        run.indexes.pop_back();
    }
    RUROZE_CHECK(run.running_blocks.size() == run.running_block_types.size(),
                 "running_blocks.size() == running_block_types.size()");
    return reaped;
}

// After a failure: join every worker still running (their own failures are dropped, the first one is
// already on its way), free every record, queued ones too, so that the next batch starts clean.
void RUROZE_FBGEN_THREAD_MGR::abandon(RUN& run) noexcept {
    for (auto* block : run.running_blocks) {
        if (block->id != 0) {
            try {
                thr_thread_wait(block->id);
            } catch (...) {
            }
        }
        ruroze_untrack_object_if_known(block);
        delete block;
    }
    run.running_blocks.clear();
    for (auto* block : m_block_list) {
        ruroze_untrack_object_if_known(block);
        delete block;
    }
    m_block_list.clear();
}
