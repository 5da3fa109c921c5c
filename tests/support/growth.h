#pragma once

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace ruroze_test {

// Seconds of processor time that the process spends on a job, the workers' included. Unlike the time
// on the clock, it does not grow while a busy machine runs other processes instead.
inline double seconds_of(const std::function<void()>& job) {
    const auto now = [] {
        timespec spent{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
        return double(spent.tv_sec) + double(spent.tv_nsec) * 1e-9;
    };
    const double start = now();
    job();
    return now() - start;
}

// seconds_of for a job whose cost is largely the memory it takes. Left alone, the allocator keeps a
// small run's freed memory for the next run and hands a large run's back to the system, so the large
// run alone pays again to have its pages zeroed, which can double its time. Handing the free memory
// back before every run makes each run, small or large, pay for its pages alike.
inline double seconds_with_fresh_memory(const std::function<void()>& job) {
    malloc_trim(0);
    return seconds_of(job);
}

// Whether a job's time grows linearly with its size: eight times the size takes about eight times as
// long when it does, 64 times when it is quadratic. seconds_for(n) times a run on n, from small up to
// eight times small; the best of three runs stands for each size, and a quadratic job fails every one
// of three rounds.
inline bool grows_linearly(const std::function<double(uint32_t)>& seconds_for, uint32_t small = 20000) {
    seconds_for(small / 20);
    const auto best_of = [&](uint32_t count) {
        return std::min({seconds_for(count), seconds_for(count), seconds_for(count)});
    };
    for (int round = 0; round < 3; ++round)
        if (best_of(8 * small) < best_of(small) * 32) return true;
    return false;
}

}  // namespace ruroze_test
