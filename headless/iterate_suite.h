// The host's threads: "PF Iterate8 Suite" version 2, whose generic iteration
// runs an effect's function over N iterations on a pool of threads the host
// sizes. A thread budget says how many threads one call may use, the
// caller's own included (the cores the process may run on unless told
// otherwise), and how many calls run at once (frames rendered at once): the
// pool holds (threads - 1) x callers workers and a call takes at most
// threads - 1 of them, so the calls together never run more than threads x
// callers threads. Each caller also works on its own iterations, so a call
// never waits for a free thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pf_suites.h"

namespace headless {

// Every thread of the host starts here. A thread the system refuses (a limit
// on processes or on memory) throws std::system_error naming what it was for
// and the system's reason: "cannot start a thread PURPOSE: REASON".
template <class Fn>
std::thread StartThread(const char* purpose, Fn&& fn)
{
    try {
        return std::thread(std::forward<Fn>(fn));
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), std::string("cannot start a thread ") + purpose);
    }
}

// The cores this process may run on (its processor affinity where the
// system tells it, otherwise the machine's hardware threads); at least 1.
int UsableCores();

class IterateService {
public:
    IterateService();
    ~IterateService();
    IterateService(const IterateService&) = delete;
    IterateService& operator=(const IterateService&) = delete;

    // The suite table, bound to this service.
    const PF_Iterate8Suite2* suite() const;

    // The number of threads one call may use, the caller's included (at
    // least 1), and the calls that may run at once (at least 1). Set it
    // while no iteration runs.
    void SetThreads(int threads, int callers = 1);
    int threads() const { return threads_; }

    // Runs fn over `iterations` iterations (PF_Iterations_ONCE_PER_PROCESSOR:
    // once per thread) and returns the first error a call gave.
    PF_Err Iterate(A_long iterations, void* refcon, PF_Err (*fn)(void*, A_long, A_long, A_long));

    // Iterations asked for since construction (calls of the suite).
    int Calls() const { return calls_.load(); }

    // From now on each call runs only its iterations below `first_failing`
    // and then reports PF_Err_INTERNAL_STRUCT_DAMAGED, as a host that gives up
    // part way; a negative value runs every iteration again.
    void FailIterationsFrom(A_long first_failing) { fail_from_ = first_failing; }

private:
    struct Job {
        PF_Err (*fn)(void*, A_long, A_long, A_long);
        void* refcon;
        A_long count;
        std::atomic<A_long> next{0};
        std::atomic<PF_Err> err{PF_Err_NONE};
        A_long fail_from = -1;  // iterations from this one on fail without running (-1: none)
        int helpers = 0;  // pool threads inside the job, under the mutex
        A_long joined = 0;  // pool threads that joined it so far, under the mutex
    };
    static void RunJob(Job& job, A_long thread_index);
    void Worker();
    void StartWorkers();
    void StopWorkers();

    int threads_;
    int callers_ = 1;
    std::atomic<int> calls_{0};
    std::atomic<A_long> fail_from_{-1};
    std::mutex mutex_;
    std::condition_variable wake_;  // a job was queued, or the pool stops
    std::condition_variable idle_;  // a helper left a job
    std::deque<Job*> jobs_;  // calls that still take helpers
    std::vector<std::thread> workers_;
    bool stop_ = false;
};

}  // namespace headless
