// The host's generic iteration: every iteration runs exactly once over the
// pool's threads, once per thread when asked so, and the first error a call
// gives comes back with the calls not yet started skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "headless/iterate_suite.h"

namespace headless {
namespace {

struct Counts {
    std::vector<std::atomic<int>> runs;
    std::atomic<int> total{0};
    std::atomic<int> most_thread{0};
    A_long fail_at = -1;
    explicit Counts(size_t n) : runs(n) {}
};

PF_Err Count(void* refcon, A_long thread, A_long i, A_long)
{
    auto& c = *static_cast<Counts*>(refcon);
    ++c.runs[size_t(i)];
    ++c.total;
    int seen = c.most_thread.load();
    while (thread > seen && !c.most_thread.compare_exchange_weak(seen, thread)) {
    }
    return i == c.fail_at ? PF_Err_OUT_OF_MEMORY : PF_Err_NONE;
}

TEST(IterateSuite, RunsEachIterationOnceForAnyPoolSize)
{
    IterateService service;
    for (int threads : {1, 2, 5}) {
        service.SetThreads(threads);
        Counts counts(1000);
        ASSERT_EQ(service.suite()->iterate_generic(1000, &counts, Count), PF_Err_NONE);
        for (auto& r : counts.runs) ASSERT_EQ(r.load(), 1);
        EXPECT_LT(counts.most_thread.load(), threads);
    }
}

TEST(IterateSuite, OncePerProcessorRunsOncePerThread)
{
    IterateService service;
    service.SetThreads(3);
    Counts counts(3);
    ASSERT_EQ(service.suite()->iterate_generic(PF_Iterations_ONCE_PER_PROCESSOR, &counts, Count), PF_Err_NONE);
    EXPECT_EQ(counts.total.load(), 3);
}

TEST(IterateSuite, GivesBackTheErrorOfACall)
{
    IterateService service;
    service.SetThreads(4);
    Counts counts(200);
    counts.fail_at = 17;
    EXPECT_EQ(service.suite()->iterate_generic(200, &counts, Count), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(counts.runs[17].load(), 1);
    EXPECT_EQ(service.suite()->iterate_generic(0, &counts, Count), PF_Err_NONE);
    EXPECT_EQ(service.suite()->iterate_generic(5, &counts, nullptr), PF_Err_BAD_CALLBACK_PARAM);
}

// The threads one call used: each thread index and the system threads that ran under it.
struct CallThreads {
    std::mutex mutex;
    std::map<A_long, std::set<std::thread::id>> by_index;
};

PF_Err NoteThread(void* refcon, A_long thread, A_long, A_long)
{
    auto& c = *static_cast<CallThreads*>(refcon);
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.by_index[thread].insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return PF_Err_NONE;
}

size_t ProcessThreads()
{
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
    return n;
}

// A budget of 3 threads a call for 2 calls at once: a pool of 4, and each of
// two concurrent calls runs on at most 3 threads, each thread index on one
// system thread.
TEST(IterateSuite, ConcurrentCallsKeepToTheirBudget)
{
    IterateService service;
    service.SetThreads(3, 2);
    const size_t before = ProcessThreads();
    CallThreads calls[2];
    std::thread second([&] { service.suite()->iterate_generic(300, &calls[1], NoteThread); });
    service.suite()->iterate_generic(300, &calls[0], NoteThread);
    second.join();
    EXPECT_EQ(ProcessThreads(), before + 4);  // the pool stays for the next calls
    std::set<std::thread::id> all;
    for (CallThreads& c : calls) {
        EXPECT_LE(c.by_index.size(), 3u);
        EXPECT_GE(c.by_index.size(), 2u);  // the pool helped
        for (const auto& [index, ids] : c.by_index) {
            EXPECT_LT(index, 3);
            EXPECT_EQ(ids.size(), 1u) << "thread index " << index << " ran on two threads";
            all.insert(ids.begin(), ids.end());
        }
    }
    EXPECT_LE(all.size(), 6u);
}

}  // namespace
}  // namespace headless
