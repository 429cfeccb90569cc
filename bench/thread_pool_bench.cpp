// Job throughput of the thread pool (CQZGThreadPool): empty jobs, made and
// deleted the way the daemon does it (delete after run), through each
// scheduling discipline.
//
//   ThreadPool_Batch/discipline:D/workers:W/batch:B
//       queue B empty jobs at once and wait until all have run;
//       D 0 priority queue, 1 weighted round robin (one basket), 2 first in
//       first out. items_per_second is jobs per second.
//       B 100 and 10000 (first in first out, one worker) show how the cost
//       of a job grows with the number of jobs waiting.
//   ThreadPool_OneByOne/discipline:D   one job, wait for it, the next: the
//       hand-over latency to an idle worker (4 workers). The benchmark
//       thread watches for the end of the job instead of sleeping, so that
//       its own wake-up is not counted.
//   ThreadPool_StartStop   start 4 workers and end the pool again.
//   ThreadPool_BatchWork/workers:W   a batch of 1000 jobs that each spin for
//       about 20 us (a short request): throughput should grow with W.
//   Raw_Batch, Raw_OneByOne, Raw_BatchWork   the same with a plain queue of
//       std::thread workers, one mutex and one condition variable (a signal
//       per job, jobs made and deleted the same way): the floor the pool's
//       own cost adds to.
//
// One pool per run, started before and stopped after the timing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines.h"

namespace {

char const kBasket[] = "BenchRequests";

// Counts finished jobs; the benchmark thread waits for a total.
class Completion {
public:
    void Done() {
        if (m_count.fetch_add(1, std::memory_order_acq_rel) + 1 >= m_target.load()) {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_cv.notify_one();
        }
    }
    // Watches (without sleeping) until `total` jobs have finished.
    void SpinFor(int64_t total) {
        while (m_count.load(std::memory_order_acquire) < total) {
        }
    }
    // Waits until `total` jobs have finished since the start.
    void WaitFor(int64_t total) {
        m_target.store(total);
        std::unique_lock<std::mutex> hold(m_mutex);
        m_cv.wait(hold, [&] { return m_count.load(std::memory_order_acquire) >= total; });
    }

private:
    std::atomic<int64_t> m_count{0};
    std::atomic<int64_t> m_target{INT64_MAX};
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// Keeps the CPU busy for about `us` microseconds (0: returns at once).
void Spin(int64_t us) {
    if (us == 0)
        return;
    auto const end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < end) {
    }
}

class EmptyJob : public CQZGJob {
public:
    explicit EmptyJob(Completion& completion, int64_t workUs = 0)
        : CQZGJob(MuscleString(kBasket)), m_completion(completion), m_workUs(workUs) {
        SetDeleteAfterRun(true);
    }
    void Execute() override {
        Spin(m_workUs);
        m_completion.Done();
    }

private:
    Completion& m_completion;
    int64_t m_workUs;
};

// A started pool of `workers` for the discipline, ended at scope exit.
class Pool {
public:
    Pool(int discipline, unsigned workers) : m_pool(discipline) {
        if (CQZGTPWRR* wrr = m_pool.GetWRRDiscipline())
            wrr->AddBasket(Stringic(kBasket), 1);
        m_pool.Initialize(workers);
    }
    ~Pool() {
        m_pool.Stop(false);
        m_pool.WaitForJobs(5000);
        m_pool.WaitForThreadsToEnd();
    }
    bool Add(Completion& completion, int64_t workUs = 0) {
        EmptyJob* job = new EmptyJob(completion, workUs);
        if (m_pool.AddJob(job) != 0) {
            delete job;
            return false;
        }
        return true;
    }

private:
    CQZGThreadPool m_pool;
};

void ThreadPool_Batch(benchmark::State& state) {
    Completion completion;
    Pool pool(static_cast<int>(state.range(0)), static_cast<unsigned>(state.range(1)));
    int64_t const batch = state.range(2);
    int64_t total = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) {
            if (!pool.Add(completion)) {
                state.SkipWithError("the pool refused a job");
                break;
            }
        }
        total += batch;
        completion.WaitFor(total);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void ThreadPool_BatchWork(benchmark::State& state) {
    Completion completion;
    Pool pool(2, static_cast<unsigned>(state.range(0)));
    int64_t const batch = 1000;
    int64_t total = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) {
            if (!pool.Add(completion, 20)) {
                state.SkipWithError("the pool refused a job");
                break;
            }
        }
        total += batch;
        completion.WaitFor(total);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void ThreadPool_OneByOne(benchmark::State& state) {
    Completion completion;
    Pool pool(static_cast<int>(state.range(0)), 4);
    int64_t total = 0;
    for (auto _ : state) {
        if (!pool.Add(completion)) {
            state.SkipWithError("the pool refused a job");
            break;
        }
        completion.SpinFor(++total);
    }
    state.SetItemsProcessed(state.iterations());
}

// Each run starts and stops its own pool, and a pool's Stop takes about half
// a second, so these run a fixed number of iterations (one run each, about
// 20000 jobs) instead of a minimum time.
void BatchNames(benchmark::internal::Benchmark* b) {
    b->ArgNames({"discipline", "workers", "batch"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

// The batches of jobs with work, on 1 and 4 workers (pool and raw alike).
void WorkNames(benchmark::internal::Benchmark* b) {
    b->ArgName("workers")->Arg(1)->Arg(4)->Iterations(5)->UseRealTime()->Unit(
        benchmark::kMicrosecond);
}

// Starting a pool of 4 workers and ending it the way every owner does
// (Stop, WaitForJobs, WaitForThreadsToEnd), with no job run.
void ThreadPool_StartStop(benchmark::State& state) {
    for (auto _ : state)
        Pool pool(static_cast<int>(state.range(0)), 4);
}

// The raw counterpart: std::thread workers on one mutex, one condition
// variable and a deque, a signal per job, each job made with new and deleted
// by the worker that ran it.
class RawJob {
public:
    RawJob(Completion& completion, int64_t workUs) : m_completion(completion), m_workUs(workUs) {}
    virtual ~RawJob() = default;
    virtual void Execute() {
        Spin(m_workUs);
        m_completion.Done();
    }

private:
    Completion& m_completion;
    int64_t m_workUs;
};

class RawPool {
public:
    explicit RawPool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { Work(); });
    }
    ~RawPool() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    void Add(Completion& completion, int64_t workUs = 0) {
        RawJob* job = new RawJob(completion, workUs);
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_jobs.push_back(job);
        }
        m_cv.notify_one();
    }

private:
    void Work() {
        std::unique_lock<std::mutex> hold(m_mutex);
        for (;;) {
            m_cv.wait(hold, [this] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            RawJob* job = m_jobs.front();
            m_jobs.pop_front();
            hold.unlock();
            job->Execute();
            delete job;
            hold.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<RawJob*> m_jobs;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

void RawBatch(benchmark::State& state, unsigned workers, int64_t batch, int64_t workUs) {
    Completion completion;
    RawPool pool(workers);
    int64_t total = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i)
            pool.Add(completion, workUs);
        total += batch;
        completion.WaitFor(total);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void Raw_Batch(benchmark::State& state) {
    RawBatch(state, static_cast<unsigned>(state.range(0)), state.range(1), 0);
}

void Raw_BatchWork(benchmark::State& state) {
    RawBatch(state, static_cast<unsigned>(state.range(0)), 1000, 20);
}

void Raw_OneByOne(benchmark::State& state) {
    Completion completion;
    RawPool pool(4);
    int64_t total = 0;
    for (auto _ : state) {
        pool.Add(completion);
        completion.SpinFor(++total);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ThreadPool_Batch)
    ->Apply(BatchNames)
    ->ArgsProduct({{0, 1, 2}, {1, 4}, {1000}})
    ->Iterations(20);
// The backlog's effect on the cost of a job: first in first out, one worker.
BENCHMARK(ThreadPool_Batch)->Apply(BatchNames)->Args({2, 1, 100})->Iterations(200);
BENCHMARK(ThreadPool_Batch)->Apply(BatchNames)->Args({2, 1, 10000})->Iterations(2);
BENCHMARK(ThreadPool_OneByOne)
    ->ArgName("discipline")
    ->DenseRange(0, 2)
    ->Iterations(2000)
    ->UseRealTime();
BENCHMARK(ThreadPool_BatchWork)->Apply(WorkNames);
BENCHMARK(Raw_Batch)
    ->ArgNames({"workers", "batch"})
    ->ArgsProduct({{1, 4}, {1000}})
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Raw_OneByOne)->Iterations(2000)->UseRealTime();
BENCHMARK(Raw_BatchWork)->Apply(WorkNames);
BENCHMARK(ThreadPool_StartStop)
    ->ArgName("discipline")
    ->Arg(2)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
