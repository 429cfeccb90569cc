// flood KIND THREADS SECONDS: fills the process events that the daemon
// follows, as any user may, for SECONDS with THREADS threads: "comm" renames
// the threads over and over (prctl(PR_SET_NAME)), "exec" forks and runs
// /bin/true, one child at a time per thread (within the user's process
// limit). Prints how many it made; the target is not asked.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "HostileModes.h"

namespace hostile {

int Flood(Target const&, std::vector<std::string> const& args) {
    if (args.size() != 3 || (args[0] != "comm" && args[0] != "exec"))
        return kUsage;
    bool const renames = args[0] == "comm";
    int const threads = std::atoi(args[1].c_str());
    auto const end =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(args[2].c_str()));
    char const* const argv[] = {"/bin/true", nullptr};
    std::atomic<long> made{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            std::string const names[] = {"flood-" + std::to_string(t),
                                         "flood+" + std::to_string(t)};
            for (long i = 0; std::chrono::steady_clock::now() < end; ++i) {
                if (renames) {
                    for (int k = 0; k < 100; ++k)
                        ::prctl(PR_SET_NAME, names[k % 2].c_str());
                    made += 100;
                    continue;
                }
                pid_t const child = ::vfork();
                if (child == 0) {
                    ::execv(argv[0], const_cast<char* const*>(argv));
                    ::_exit(127);
                }
                if (child > 0) {
                    ::waitpid(child, nullptr, 0);
                    ++made;
                }
            }
        });
    for (std::thread& thread : running)
        thread.join();
    std::printf("flood %s: %ld\n", args[0].c_str(), made.load());
    return kGotPassword;
}

}  // namespace hostile
