// The benchmarks' road (bench/BenchRoad.h): its daemon listens below the
// kernel's range of ephemeral ports, which any program's outgoing
// connection may take first, and a daemon whose port another program took
// before it started comes up on another port, kept for its later starts.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "BenchRoad.h"

namespace {

// The first port of the kernel's ephemeral range.
int EphemeralLow() {
    int low = 32768;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
        if (std::fscanf(range, "%d", &low) != 1)
            low = 32768;
        std::fclose(range);
    }
    return low;
}

TEST(BenchRoad, ADaemonWhosePortWasTakenStartsOnAnotherBelowTheEphemeralRange) {
    bench_road::Road road(10, -1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    int const first = road.Port();
    EXPECT_LT(first, EphemeralLow());
    // Another program holds the port when the daemon starts.
    int const holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = BenchLoopback(first);
    ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at));
    ASSERT_EQ(0, ::listen(holder, 1));
    EXPECT_GE(road.Start(&error).port, 0) << error;
    int const second = road.Port();
    EXPECT_NE(first, second);
    EXPECT_LT(second, EphemeralLow());
    road.Stop();
    // The next start keeps the new port (the first is still held).
    EXPECT_GE(road.Start(&error).port, 0) << error;
    EXPECT_EQ(second, road.Port());
    road.Stop();
    ::close(holder);
}

}  // namespace
