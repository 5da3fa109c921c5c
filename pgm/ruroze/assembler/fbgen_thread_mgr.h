#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FBGEN_IBLOCK;

// One queued generator block: the worker thread that processes it (0 until it starts), the queue name
// and the block, which the generator owns.
struct RUROZE_FBGEN_THREAD_BLOCK {
    RUROZE_FBGEN_THREAD_BLOCK(std::string block_name, FBGEN_IBLOCK* fbgen_block);

    uint64_t id = 0;
    std::string name;
    FBGEN_IBLOCK* block = nullptr;
};

// Runs queued generator blocks on worker threads, at most a given number at once and never two of one
// queue name at the same time; blocks of one name run one after another in queue order.
class RUROZE_FBGEN_THREAD_MGR {
public:
    RUROZE_FBGEN_THREAD_MGR() = default;
    // Blocks left queued are an internal error, unless a failure is already unwinding.
    ~RUROZE_FBGEN_THREAD_MGR() noexcept(false);
    RUROZE_FBGEN_THREAD_MGR(const RUROZE_FBGEN_THREAD_MGR&) = delete;
    RUROZE_FBGEN_THREAD_MGR& operator=(const RUROZE_FBGEN_THREAD_MGR&) = delete;

    void set_block(const std::string& name, FBGEN_IBLOCK* block);
    // Returns when every queued block has been processed and every worker joined. A worker's failure
    // is raised here, after the other workers were joined and the queue emptied.
    void execute(unsigned int thread_count);
    void check_thread_is_done() const;

    size_t pending() const { return m_block_list.size(); }

private:
    struct RUN;
    void start_blocks(RUN& run, unsigned int thread_count);
    bool reap_blocks(RUN& run);
    void abandon(RUN& run) noexcept;

    std::vector<RUROZE_FBGEN_THREAD_BLOCK*> m_block_list;
};

// The worker body: arg is the block to process.
void* ruroze_process_fbgen_block(void* arg);
