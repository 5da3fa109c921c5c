#include "host/thread/pgm_common_thread.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct WORKER {
    std::thread thread;
    std::atomic<bool> running{true};
    std::exception_ptr failure;
};

struct REGISTRY {
    std::mutex lock;
    // Signalled whenever a worker's entry has returned, so that waiters block instead of polling.
    std::condition_variable finished;
    THR_THREAD_ID next = 1;
    std::map<THR_THREAD_ID, std::shared_ptr<WORKER>> workers;
};

REGISTRY& registry() {
    static REGISTRY instance;
    return instance;
}

std::shared_ptr<WORKER> find(THR_THREAD_ID id) {
    REGISTRY& r = registry();
    const std::lock_guard guard(r.lock);
    const auto found = r.workers.find(id);
    return found == r.workers.end() ? nullptr : found->second;
}

// Joins a thread and returns its failure, rather than throwing it, so that callers can join the rest.
std::exception_ptr join(THR_THREAD_ID id) {
    const auto worker = find(id);
    if (!worker) return nullptr;
    worker->thread.join();
    REGISTRY& r = registry();
    const std::lock_guard guard(r.lock);
    r.workers.erase(id);
    return worker->failure;
}

}  // namespace

THR_THREAD_ID thr_thread_create(THR_THREAD_ENTRY entry, void* argument, int flags) {
    if (entry == nullptr || flags != 0) return 0;
    auto worker = std::make_shared<WORKER>();
    REGISTRY& r = registry();
    const std::lock_guard guard(r.lock);
    try {
        worker->thread = std::thread([entry, argument, raw = worker.get()] {
            try {
                entry(argument);
            } catch (...) {
                raw->failure = std::current_exception();
            }
            REGISTRY& reg = registry();
            {
                const std::lock_guard done(reg.lock);
                raw->running = false;
            }
            reg.finished.notify_all();
        });
    } catch (const std::system_error&) {
        return 0;
    }
    const THR_THREAD_ID id = r.next++;
    r.workers.emplace(id, std::move(worker));
    return id;
}

int thr_thread_is_running(THR_THREAD_ID id) {
    const auto worker = find(id);
    return worker && worker->running ? 1 : 0;
}

void thr_thread_wait(THR_THREAD_ID id) {
    if (const auto failure = join(id)) std::rethrow_exception(failure);
}

void thr_thread_wait_any(const THR_THREAD_ID* ids, uint32_t count) {
    REGISTRY& r = registry();
    std::unique_lock guard(r.lock);
    r.finished.wait(guard, [&] {
        if (count == 0) return true;
        for (uint32_t i = 0; i < count; ++i) {
            const auto found = r.workers.find(ids[i]);
            if (found == r.workers.end() || !found->second->running) return true;
        }
        return false;
    });
}

THR_THREAD_ID* PGM_COMMON_THREAD::create_threads(uint32_t count) {
    return count == 0 ? nullptr : new THR_THREAD_ID[count]();
}

uint32_t PGM_COMMON_THREAD::get_active_thread(THR_THREAD_ID* slots, uint32_t count, uint32_t /*poll_ms*/) {
    for (;;) {
        for (uint32_t i = 0; i < count; ++i) {
            if (slots[i] == 0) return i;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (thr_thread_is_running(slots[i]) != 0) continue;
            const THR_THREAD_ID id = slots[i];
            slots[i] = 0;
            thr_thread_wait(id);
            return i;
        }
        thr_thread_wait_any(slots, count);
    }
}

void PGM_COMMON_THREAD::wait_and_terminate_threads(THR_THREAD_ID* slots, uint32_t count, bool release) {
    std::exception_ptr first;
    for (uint32_t i = 0; slots != nullptr && i < count; ++i) {
        const auto failure = join(slots[i]);
        slots[i] = 0;
        if (failure && !first) first = failure;
    }
    if (release) delete[] slots;
    if (first) std::rethrow_exception(first);
}
