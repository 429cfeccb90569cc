#pragma once
// A fixed random stream for the test programs whose bytes on the wire are
// held against recorded captures (src/MultiPlatClient/tests/WireCapture.h):
// once installed, every draw of OpenSSL's generator in the process (and so
// of the project's random handles over it, the seals' IVs, the keys and the
// key agreements) takes the next bytes of the drawing thread's lane, a
// splitmix64 stream that starts from a seed of the lane's number. A thread
// that entered no lane draws from one shared lane. NewEpoch starts every lane
// again (a test program does so at each test). Never for a program that
// serves anything but a test: its bytes are the same on every run.
//
// The test Vault installs it when KEYWARD_TESTVAULT_FIXED_RANDOM is set in its
// environment (the transport's tests set it for the Vaults they start), its
// main thread in lane 0 and each connection's worker in the next lane.

#include <openssl/rand.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace fixedrandom {

struct Lane {
    int number = -1;
    std::uint64_t epoch = ~std::uint64_t{0};
    std::uint64_t state = 0;
};

inline std::atomic<std::uint64_t> g_epoch{0};
inline thread_local Lane t_lane;
inline std::mutex g_sharedLock;
inline Lane g_shared;

inline void Start(Lane& lane, int number) {
    lane.number = number;
    lane.epoch = g_epoch.load();
    lane.state = 0x5EEDF00DCAFEull * static_cast<std::uint64_t>(number + 2);
}

inline void Fill(Lane& lane, unsigned char* out, int length) {
    if (lane.epoch != g_epoch.load())
        Start(lane, lane.number);
    for (int i = 0; i < length; i += 8) {
        std::uint64_t z = (lane.state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int k = 0; k < 8 && i + k < length; ++k)
            out[i + k] = static_cast<unsigned char>(z >> (8 * k));
    }
}

inline int Bytes(unsigned char* out, int length) {
    if (length <= 0)
        return 1;
    if (t_lane.number >= 0) {
        Fill(t_lane, out, length);
        return 1;
    }
    std::lock_guard<std::mutex> hold(g_sharedLock);
    if (g_shared.number < 0)
        Start(g_shared, 1000);
    Fill(g_shared, out, length);
    return 1;
}

inline int Seed(void const*, int) {
    return 1;
}
inline int Add(void const*, int, double) {
    return 1;
}
inline int Status() {
    return 1;
}
inline void Cleanup() {}

// RAND_METHOD is how a program gives OpenSSL's generator its own bytes; it is
// marked deprecated, and these test programs need exactly it.
inline void Install() {
    static RAND_METHOD const method = {Seed, Bytes, Cleanup, Add, Bytes, Status};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    RAND_set_rand_method(&method);
#pragma GCC diagnostic pop
}

// The calling thread draws from lane `number` (from its start).
inline void EnterLane(int number) {
    Start(t_lane, number);
}

// Every lane starts again at its next draw.
inline void NewEpoch() {
    g_epoch.fetch_add(1);
}

}  // namespace fixedrandom
