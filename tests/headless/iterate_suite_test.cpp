// The host's generic iteration: every iteration runs exactly once over the
// pool's threads, once per thread when asked so, and the first error a call
// gives comes back with the calls not yet started skipped.
#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace headless
