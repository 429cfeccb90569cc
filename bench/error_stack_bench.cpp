// The per-thread error stack (CQZGError::SetError): look the code up in the
// message registry, format its text, push it and write it to the logs.
//
//   ErrorStack_SetError/depth:D   one report onto a stack that already holds
//                                 D entries, written to a registered log file
//                                 (the stack is cleared back to D entries
//                                 outside the timing every 64 reports)
//   ErrorStack_SetErrorWithoutLogging   the same without the log write
//   ErrorStack_ReportAndClear     report then clear: one failed unit of work

#include <benchmark/benchmark.h>

#include <memory>

#include "BenchSupport.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

namespace {

std::unique_ptr<BenchLogFile> g_log;

void OpenLog(benchmark::State const&) {
    CQZGLogsMgr::GetInstance()->SetLogCategory(1);
    g_log = std::make_unique<BenchLogFile>(~0ul);
}

void CloseLog(benchmark::State const&) {
    g_log.reset();
    g_ThreadError.GetRef().ClearError();
}

// Clears the stack and pushes `depth` earlier reports (not logged).
void Prefill(CQZGError& errors, int64_t depth) {
    errors.ClearError();
    for (int64_t i = 0; i < depth; ++i)
        errors.SetErrorWithoutLogging("QZSCU050E", "earlier", static_cast<int>(i));
}

template <bool kLog>
void ErrorStack_SetErrorOnto(benchmark::State& state) {
    CQZGError& errors = g_ThreadError.GetRef();
    int64_t const depth = state.range(0);
    Prefill(errors, depth);
    int value = 0;
    for (auto _ : state) {
        // The value changes every time: an exact repeat is not pushed again.
        long number = kLog ? errors.SetError("QZSCU050E", "peer closed", ++value)
                           : errors.SetErrorWithoutLogging("QZSCU050E", "peer closed", ++value);
        benchmark::DoNotOptimize(number);
        if (value % 64 == 0) {
            state.PauseTiming();
            Prefill(errors, depth);
            state.ResumeTiming();
        }
    }
    errors.ClearError();
    if ((g_log->Log().GetLogFileSize() > 0) != kLog)
        state.SkipWithError(kLog ? "nothing reached the log file"
                                 : "an unlogged report was written");
}

void ErrorStack_ReportAndClear(benchmark::State& state) {
    CQZGError& errors = g_ThreadError.GetRef();
    errors.ClearError();
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(errors.SetError("QZSCU050E", "peer closed", ++value));
        errors.ClearError();
    }
}

void Depths(benchmark::internal::Benchmark* b) {
    b->ArgName("depth")->Arg(0)->Arg(100)->Arg(1000)->MinTime(0.05)->Setup(OpenLog)->Teardown(
        CloseLog);
}

BENCHMARK_TEMPLATE(ErrorStack_SetErrorOnto, true)->Name("ErrorStack_SetError")->Apply(Depths);
BENCHMARK_TEMPLATE(ErrorStack_SetErrorOnto, false)
    ->Name("ErrorStack_SetErrorWithoutLogging")
    ->Apply(Depths);
BENCHMARK(ErrorStack_ReportAndClear)->MinTime(0.05)->Setup(OpenLog)->Teardown(CloseLog);

}  // namespace
