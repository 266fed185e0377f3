#include "headless/iterate_suite.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif

namespace headless {

namespace {

// The suite's function carries no context: it reaches the live host's service.
std::atomic<IterateService*> g_service{nullptr};

PF_Err SuiteIterateGeneric(A_long iterations, void* refcon, PF_Err (*fn)(void*, A_long, A_long, A_long))
{
    IterateService* s = g_service.load();
    return s ? s->Iterate(iterations, refcon, fn) : PF_Err_BAD_CALLBACK_PARAM;
}

const PF_Iterate8Suite2 kIterateSuite = {SuiteIterateGeneric};

// A pool smaller than its budget was said on standard error.
std::atomic<bool> g_said_short{false};

}  // namespace

int UsableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    return std::max(1, int(std::thread::hardware_concurrency()));
}

IterateService::IterateService() : threads_(UsableCores())
{
    g_service.store(this);
}

IterateService::~IterateService()
{
    IterateService* self = this;
    g_service.compare_exchange_strong(self, nullptr);
    StopWorkers();
}

const PF_Iterate8Suite2* IterateService::suite() const
{
    return &kIterateSuite;
}

void IterateService::SetThreads(int threads, int callers)
{
    StopWorkers();
    threads_ = std::max(1, threads);
    callers_ = std::max(1, callers);
}

void IterateService::StartWorkers()
{
    // Under the mutex: the pool is started once, by the first caller that needs it.
    if (!workers_.empty() || stop_) return;
    const int workers = (threads_ - 1) * callers_;
    for (int k = 0; k < workers; ++k) {
        // A system that gives fewer threads (a limit on processes or on
        // memory) gets a smaller pool: each caller works on its own
        // iterations too, so every call still ends, with the same result.
        // The shortfall is said once in the process.
        try {
            workers_.push_back(StartThread("for the effect's iterations", [this] { Worker(); }));
        } catch (const std::system_error& e) {
            if (!g_said_short.exchange(true)) {
                std::fprintf(stderr, "%s; %d of %d started, and each call works on its own thread too\n", e.what(),
                             k, workers);
            }
            break;
        }
    }
}

void IterateService::StopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
}

void IterateService::RunJob(Job& job, A_long thread_index)
{
    for (;;) {
        const A_long i = job.next.fetch_add(1);
        if (i >= job.count) return;
        // After an error the remaining iterations are skipped.
        if (job.err.load() != PF_Err_NONE) continue;
        PF_Err err;
        if (job.fail_from >= 0 && i >= job.fail_from) {
            err = PF_Err_INTERNAL_STRUCT_DAMAGED;
        } else {
            try {
                err = job.fn(job.refcon, thread_index, i, job.count);
            } catch (...) {
                err = PF_Err_INTERNAL_STRUCT_DAMAGED;
            }
        }
        if (err != PF_Err_NONE) {
            PF_Err none = PF_Err_NONE;
            job.err.compare_exchange_strong(none, err);
        }
    }
}

void IterateService::Worker()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        Job* job = jobs_.front();
        // A helper is thread 1, 2, ... of the call in the order it joined, so
        // a call's thread indices stay distinct and below `threads`; a call
        // with all the helpers its budget allows takes no more.
        const A_long thread_index = ++job->joined;
        ++job->helpers;
        if (thread_index == threads_ - 1) jobs_.pop_front();
        lock.unlock();
        RunJob(*job, thread_index);
        lock.lock();
        // Every iteration is taken: no other thread needs to join the job.
        const auto it = std::find(jobs_.begin(), jobs_.end(), job);
        if (it != jobs_.end()) jobs_.erase(it);
        if (--job->helpers == 0) idle_.notify_all();
    }
}

PF_Err IterateService::Iterate(A_long iterations, void* refcon, PF_Err (*fn)(void*, A_long, A_long, A_long))
{
    ++calls_;
    if (!fn) return PF_Err_BAD_CALLBACK_PARAM;
    if (iterations == PF_Iterations_ONCE_PER_PROCESSOR) iterations = A_long(threads_);
    if (iterations <= 0) return PF_Err_NONE;
    Job job;
    job.fn = fn;
    job.refcon = refcon;
    job.count = iterations;
    job.fail_from = fail_from_.load();
    if (threads_ > 1 && iterations > 1) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            StartWorkers();
            jobs_.push_back(&job);
        }
        wake_.notify_all();
    }
    RunJob(job, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    const auto it = std::find(jobs_.begin(), jobs_.end(), &job);
    if (it != jobs_.end()) jobs_.erase(it);
    idle_.wait(lock, [&] { return job.helpers == 0; });
    return job.err.load();
}

}  // namespace headless
