// The log manager (CQZGLogsMgr) writing one line of a request to a
// registered log file in a temporary folder.
//
//   LogsMgr_Write/columns:C/flush:F   one formatted line of about 90
//                          characters; C 0 the bare text, C 1 with the date
//                          (microseconds), pid/tid, class and location
//                          columns; F 1 flushes the file after every line
//   LogsMgr_WriteDropped   a line of a category no log takes (a trace line
//                          that is switched off)
//   LogsMgr_WriteThreads   the full-column line from 1, 4 and 8 threads at
//                          once into the same file
//   Raw_Fprintf/flush:F    the raw counterpart of the full-column line: the
//                          same text with a microsecond time stamp, pid and
//                          thread id formatted by fprintf into a file of its
//                          own; F 1 flushes after every line

#include <benchmark/benchmark.h>

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "BenchSupport.h"

namespace {

constexpr unsigned long kRequestCategory = 0x2;
constexpr unsigned long kTraceCategory = 0x100;
constexpr unsigned long kAllColumns = CQZGLogger::COL_DATE_US | CQZGLogger::COL_PID_TID |
                                      CQZGLogger::COL_CLASS | CQZGLogger::COL_LOCATION;

std::unique_ptr<BenchLogFile> g_log;

void OpenLog(benchmark::State const& state) {
    unsigned long const columns = state.range(0) != 0 ? kAllColumns : 0;
    g_log = std::make_unique<BenchLogFile>(kRequestCategory | 0x1, columns);
    CQZGLogsMgr::GetInstance()->SetLogsMgrFlush(state.range(1) != 0);
}

void CloseLog(benchmark::State const&) {
    CQZGLogsMgr::GetInstance()->SetLogsMgrFlush(false);
    g_log.reset();
}

// The calling thread's request context, as the daemon sets it per request.
void Context() {
    CQZGLogsMgr::GetInstance()->PrepareWriter(
        MuscleString("Nimb"), MuscleString("CQZGRequestHandler"),
        MuscleString("RequestHandler.cpp"), 412, Stringic("appuser"), Stringic("MainVault"),
        Stringic("Passwords"), MuscleString("7d1e9c2a"));
}

// Writes the line once per iteration; `taken` says whether the log file
// should have received the lines (checked once, after the timing).
void WriteLines(benchmark::State& state, unsigned long category, bool taken) {
    CQZGLogsMgr* const manager = CQZGLogsMgr::GetInstance();
    Context();
    int request = 0;
    for (auto _ : state)
        manager->Write(category, "Request %d for object [%s] in safe [%s] answered in %d ms",
                       ++request, "Operating System-UnixSSH-host01-root", "Passwords", 3);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0 && (g_log->Log().GetLogFileSize() > 0) != taken)
        state.SkipWithError(taken ? "nothing reached the log file" : "a dropped line was written");
}

void LogsMgr_Write(benchmark::State& state) {
    WriteLines(state, kRequestCategory, true);
}

void LogsMgr_WriteDropped(benchmark::State& state) {
    WriteLines(state, kTraceCategory, false);
}

void Raw_Fprintf(benchmark::State& state) {
    BenchTempFolder folder;
    std::FILE* file = std::fopen((folder.Path() + "/raw.log").c_str(), "a");
    if (file == nullptr) {
        state.SkipWithError("could not open the raw log file");
        return;
    }
    bool const flush = state.range(0) != 0;
    long const pid = static_cast<long>(::getpid());
    long const tid = static_cast<long>(::syscall(SYS_gettid));
    int request = 0;
    for (auto _ : state) {
        timeval now;
        ::gettimeofday(&now, nullptr);
        tm local;
        ::localtime_r(&now.tv_sec, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &local);
        std::fprintf(file,
                     "%s.%06ld [%ld:%ld] CQZGRequestHandler RequestHandler.cpp:412 Request %d for "
                     "object [%s] in safe [%s] answered in %d ms\n",
                     stamp, static_cast<long>(now.tv_usec), pid, tid, ++request,
                     "Operating System-UnixSSH-host01-root", "Passwords", 3);
        if (flush)
            std::fflush(file);
    }
    std::fclose(file);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Raw_Fprintf)->ArgName("flush")->Arg(0)->Arg(1)->MinTime(0.05);
BENCHMARK(LogsMgr_Write)
    ->ArgNames({"columns", "flush"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->MinTime(0.05)
    ->Setup(OpenLog)
    ->Teardown(CloseLog);
BENCHMARK(LogsMgr_WriteDropped)
    ->ArgNames({"columns", "flush"})
    ->Args({1, 0})
    ->MinTime(0.05)
    ->Setup(OpenLog)
    ->Teardown(CloseLog);
BENCHMARK(LogsMgr_Write)
    ->Name("LogsMgr_WriteThreads")
    ->ArgNames({"columns", "flush"})
    ->Args({1, 0})
    ->Threads(1)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime()
    ->MinTime(0.05)
    ->Setup(OpenLog)
    ->Teardown(CloseLog);

}  // namespace
