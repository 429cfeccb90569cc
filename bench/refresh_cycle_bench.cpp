// What one refresh cycle costs as the cache grows, against the running
// daemon and the test Vault of the benchmark road (BenchRoad.h): the cache
// filled by the application's requests (one password object and one
// connection for each of the Vault's objects), then cycles run on demand
// (`wardkeep RefreshCache ZEL`, which answers once its cycle has ended), each
// timed from the command's start to its answer. The cycles after the filling
// find every password unchanged: what they cost is the Vault's search and
// Safes lists and the cycle's own work over the cache, which is what grows
// with the cache's size.
//
// Printed: the median of the timed cycles at each size, and the ratio of
// the largest size's to the smallest's. Goal: a cycle at 10,000 passwords
// takes at most 15 times one at 1,000 (a cycle whose own work is linear in
// the passwords and connections takes about 10 times). Then, at the largest
// size, a stop sent one second into the first cycle after a start: the
// seconds until the daemon ended (goal: at most 20). Last, at the largest
// size, with the Vault's version numbers and without: the Vault calls and
// password fetches of the first cycle after a start over passwords that did
// not change (goal with numbers at 10,000: at most 500 calls).
//
// It is a report, not a test: the program ends with 0 unless the road could
// not be set up or a cycle failed.
//
//   refresh_cycle_bench [--passwords N,M,...] [--cycles C]
//     --passwords  the cache sizes (default 1000,10000)
//     --cycles     the timed cycles at each size (default 3)

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchRoad.h"

namespace {

using namespace bench_road;

constexpr int kFillThreads = 8;

// The requests of objects 1 ... `objects`, from kFillThreads threads; false
// with `why` at the first failure.
bool Fill(int port, long objects, std::string& why) {
    std::atomic<long> next{1};
    std::atomic<bool> failed{false};
    std::vector<std::string> reasons(kFillThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kFillThreads; ++t)
        threads.emplace_back([&, t] {
            for (long i = next++; i <= objects && !failed; i = next++)
                if (!AskPassword(port, i, reasons[t]))
                    failed = true;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::string const& reason : reasons)
        if (!reason.empty())
            why = reason;
    return !failed;
}

// One cycle on demand; its seconds, or negative with `why`.
double TimedCycle(int port, std::string& why) {
    auto const start = std::chrono::steady_clock::now();
    std::string output;
    int const status =
        Run(Bin("wardkeep") + " RefreshCache ZEL -port " + std::to_string(port), &output);
    double const seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0 || output.find("Operation ended successfully") == std::string::npos) {
        why = "wardkeep: " + output;
        return -1;
    }
    return seconds;
}

// A stop sent during the first cycle after a start: the cache filled and
// kept in its file, the daemon started again, a cycle begun on demand (the
// first after a start reads again what the file cannot tell unchanged) and
// the daemon sent SIGTERM a second later. The seconds until it ended and
// those its cycle's command waited, or negative with `why`.
double StopDuringFirstCycle(long size, double& waited, std::string& why) {
    Road road(size, -1, true);
    if (!road.Prepare(&why) || road.Start(&why).port < 0 || !Fill(road.Port(), size, why))
        return -1;
    road.Stop();
    if (road.Start(&why).port < 0)
        return -1;
    auto const begun = std::chrono::steady_clock::now();
    std::thread cycle([&] {
        std::string ignored;
        TimedCycle(road.Port(), ignored);
        waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto const stop = std::chrono::steady_clock::now();
    road.Stop();
    double const ended =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
    cycle.join();
    return ended;
}

// The Vault's calls in the first cycle after a start: the cache filled and
// kept in its file (one cycle run after the filling, which keeps each
// password's version facts with it), the daemon started again and one cycle
// run on demand. All its calls, and its password fetches (a GetFile of an
// object); false with `why`.
bool FirstCycleCalls(long size, bool numbers, size_t& calls, size_t& fetches, std::string& why) {
    Road road(size, -1, true, std::string(), numbers);
    if (!road.Prepare(&why) || road.Start(&why).port < 0 || !Fill(road.Port(), size, why) ||
        TimedCycle(road.Port(), why) < 0)
        return false;
    road.Stop();
    if (road.Start(&why).port < 0)
        return false;
    size_t const from = road.Vault().Log("request").size();
    if (TimedCycle(road.Port(), why) < 0)
        return false;
    std::vector<TestVaultLogLine> const requests = road.Vault().Log("request");
    calls = requests.size() - from;
    fetches = static_cast<size_t>(std::count_if(
        requests.begin() + static_cast<std::ptrdiff_t>(from), requests.end(),
        [](TestVaultLogLine const& line) {
            return line.Get("service") == "GetFile" &&
                   std::any_of(line.keywords.begin(), line.keywords.end(),
                               [](TestVaultKeyword const& k) {
                                   return k.value.size() > 1 && k.value[0] == 'o' &&
                                          std::isdigit(static_cast<unsigned char>(k.value[1]));
                               });
        }));
    road.Stop();
    return true;
}

std::vector<long> Sizes(char const* text) {
    std::vector<long> sizes;
    for (char const* at = text; *at != '\0';) {
        char* end = nullptr;
        long const value = std::strtol(at, &end, 10);
        if (end == at || value < 1)
            return {};
        sizes.push_back(value);
        at = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0')
            return {};
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes = {1000, 10000};
    int cycles = 3;
    auto const usage = [] {
        std::fprintf(stderr, "usage: refresh_cycle_bench [--passwords N,M,...] [--cycles C]\n");
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--passwords") == 0 && i + 1 < argc) {
            sizes = Sizes(argv[++i]);
        } else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
            cycles = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    if (sizes.empty() || cycles < 1)
        return usage();
    std::printf("refresh_cycle_bench: one refresh cycle over a cache of unchanged passwords\n");
    std::vector<double> medians;
    for (long const size : sizes) {
        Road road(size, -1);
        std::string error;
        if (!road.Prepare(&error) || road.Start(&error).port < 0) {
            std::printf("  %ld passwords: FAILED (%s)\n", size, error.c_str());
            return 1;
        }
        auto const filling = std::chrono::steady_clock::now();
        if (!Fill(road.Port(), size, error)) {
            std::printf("  %ld passwords: FAILED filling the cache (%s)\n", size, error.c_str());
            return 1;
        }
        double const filled =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - filling).count();
        std::vector<double> times;
        for (int c = 0; c < cycles; ++c) {
            double const seconds = TimedCycle(road.Port(), error);
            if (seconds < 0) {
                std::printf("  %ld passwords: FAILED (%s)\n", size, error.c_str());
                return 1;
            }
            times.push_back(seconds);
        }
        std::sort(times.begin(), times.end());
        medians.push_back(times[times.size() / 2]);
        std::printf(
            "  %6ld passwords: cycle %.3f s (median of %d, %.3f to %.3f; filled in %.1f s)\n", size,
            medians.back(), cycles, times.front(), times.back(), filled);
        std::fflush(stdout);
        road.Stop();
    }
    if (medians.size() >= 2) {
        double const ratio = medians.back() / medians.front();
        bool const goal = sizes.front() == 1000 && sizes.back() == 10000;
        std::printf(
            "  ratio %ld to %ld passwords: %.1f%s\n", sizes.back(), sizes.front(), ratio,
            goal ? (ratio <= 15 ? " (goal at most 15: met)" : " (goal at most 15: MISSED)") : "");
    }
    double waited = -1;
    std::string why;
    double const ended = StopDuringFirstCycle(sizes.back(), waited, why);
    if (ended < 0) {
        std::printf("  stop during the first cycle after a start: FAILED (%s)\n", why.c_str());
        return 1;
    }
    std::printf(
        "  stop 1 s into the first cycle after a start at %ld passwords: the daemon ended "
        "in %.1f s (goal at most 20: %s); the cycle's command waited %.1f s\n",
        sizes.back(), ended, ended <= 20 ? "met" : "MISSED", waited);
    std::fflush(stdout);
    for (bool const numbers : {true, false}) {
        size_t calls = 0;
        size_t fetches = 0;
        if (!FirstCycleCalls(sizes.back(), numbers, calls, fetches, why)) {
            std::printf("  the first cycle after a start: FAILED (%s)\n", why.c_str());
            return 1;
        }
        std::printf(
            "  the first cycle after a start at %ld unchanged passwords, %s version "
            "numbers: %zu Vault calls, %zu password fetches%s\n",
            sizes.back(), numbers ? "with" : "without", calls, fetches,
            !numbers                ? ""
            : sizes.back() != 10000 ? ""
            : calls <= 500          ? " (goal at most 500: met)"
                                    : " (goal at most 500: MISSED)");
        std::fflush(stdout);
    }
    return 0;
}
