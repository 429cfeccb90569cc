/*
 * Waits on one descriptor with poll and, after a signal, starts again with the time left until an
 * end fixed at entry.
 */
#include "OSObjects/CQZGOSOPoll.h"

#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <chrono>

int OSOPoll(int fd, short events, int timeoutMs, short* revents) {
    using Clock = std::chrono::steady_clock;
    auto const end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        pollfd query = {fd, events, 0};
        int count = ::poll(&query, 1, timeoutMs);
        if (count >= 0 || errno != EINTR) {
            if (revents != nullptr)
                *revents = count > 0 ? query.revents : 0;
            return count;
        }
        // Zero and negative time-outs pass unchanged, so -1 stays unlimited. A 500 ms wait
        // interrupted after 200 goes on for about 300.
        if (timeoutMs > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            timeoutMs = static_cast<int>(std::max<long long>(left.count(), 0));
        }
    }
}
