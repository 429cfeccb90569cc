// The provider protocol's text exchange (CQZGOSOSocket::SendString and
// RecieveString): one text and its NUL each way, for a short request, a
// typical answer and a large answer.
//
//   SocketText_SendReceive      one thread sends and then receives the text
//                               over a Unix socket pair: the framing's own
//                               cost with no scheduling in between.
//   SocketText_RawSendRecv      the same bytes with plain send/recv: the
//                               floor that the framing adds to.
//   SocketText_RoundTripTcp     request and echoed answer over a loopback
//                               TCP connection to a thread that answers with
//                               the same exchange (what a client waits for).
//   SocketText_RawRoundTripTcp  the same with plain send/recv: the floor of
//                               the connection and the thread hand-over.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "BenchSupport.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "OSObjects/CQZGOSOSocket.h"

namespace {

constexpr int kTimeoutSeconds = 5;

Stringic Message(int64_t size) {
    return Stringic(std::string(static_cast<size_t>(size), 'r').c_str());
}

// A connected pair of descriptors, closed at the end.
struct SocketPair {
    int fd[2] = {-1, -1};
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
};

// A Unix stream pair whose first side may hold a whole 64 KB text unread
// (the one-thread benchmarks send before they receive).
bool MakeUnixPair(SocketPair& pair) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.fd) != 0)
        return false;
    int const room = 1 << 20;
    ::setsockopt(pair.fd[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    return true;
}

// Connects fd[0] to fd[1] over 127.0.0.1 on a port the system picks.
bool MakeTcpPair(SocketPair& pair) {
    BenchListener const listener = BenchListen(1);
    if (listener.fd < 0)
        return false;
    pair.fd[0] = BenchConnect(listener.port);
    if (pair.fd[0] >= 0)
        pair.fd[1] = ::accept(listener.fd, nullptr, nullptr);
    ::close(listener.fd);
    return pair.fd[0] >= 0 && pair.fd[1] >= 0;
}

// Makes the pair (loopback TCP, else a Unix stream pair); false, with the
// benchmark marked as failed, when that is not possible.
bool Connect(benchmark::State& state, SocketPair& pair, bool tcp) {
    if (tcp ? MakeTcpPair(pair) : MakeUnixPair(pair))
        return true;
    state.SkipWithError(tcp ? "loopback connection failed" : "socketpair failed");
    return false;
}

// The timed loop: sends the text on `sendFd` and reads one text from
// `recvFd` per iteration. False, with the benchmark marked as failed, when
// the exchange throws.
bool Exchange(benchmark::State& state, int sendFd, int recvFd, Stringic const& text,
              Stringic& received) {
    try {
        for (auto _ : state) {
            CQZGOSOSocket::SendString(sendFd, text, kTimeoutSeconds, 0);
            CQZGOSOSocket::RecieveString(recvFd, received, kTimeoutSeconds, 0);
            benchmark::DoNotOptimize(received.Cstr());
        }
    } catch (CQZGException const& e) {
        state.SkipWithError(e.GetMessage().c_str());
        return false;
    }
    return true;
}

void SocketText_SendReceive(benchmark::State& state) {
    SocketPair pair;
    if (!Connect(state, pair, false))
        return;
    Stringic const text = Message(state.range(0));
    Stringic received;
    if (!Exchange(state, pair.fd[0], pair.fd[1], text, received))
        return;
    if (received.Length() != text.Length())
        state.SkipWithError("received text differs in length");
    state.SetBytesProcessed(state.iterations() * (state.range(0) + 1));
}

bool SendAll(int fd, char const* data, size_t size) {
    return BenchSendAll(fd, data, size);
}

bool RecvAll(int fd, char* data, size_t size) {
    return BenchRecvAll(fd, data, size);
}

void SocketText_RawSendRecv(benchmark::State& state) {
    SocketPair pair;
    if (!Connect(state, pair, false))
        return;
    std::string const bytes(static_cast<size_t>(state.range(0)) + 1, 'r');
    std::string buffer(bytes.size(), '\0');
    for (auto _ : state) {
        if (!SendAll(pair.fd[0], bytes.data(), bytes.size()) ||
            !RecvAll(pair.fd[1], buffer.data(), buffer.size())) {
            state.SkipWithError("send or recv failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * (state.range(0) + 1));
}

void SocketText_RoundTripTcp(benchmark::State& state) {
    SocketPair pair;
    if (!Connect(state, pair, true))
        return;
    // The answering side: echoes every text until the empty one (or a
    // failure, which the client side then meets too).
    std::thread answerer([fd = pair.fd[1]] {
        Stringic request;
        try {
            for (;;) {
                CQZGOSOSocket::RecieveString(fd, request, kTimeoutSeconds, 0);
                if (request.Length() == 0)
                    return;
                CQZGOSOSocket::SendString(fd, request, kTimeoutSeconds, 0);
            }
        } catch (CQZGException const&) {
        }
    });
    Stringic const text = Message(state.range(0));
    Stringic answer;
    try {
        if (Exchange(state, pair.fd[0], pair.fd[0], text, answer))
            CQZGOSOSocket::SendString(pair.fd[0], Stringic(""), kTimeoutSeconds, 0);
    } catch (CQZGException const& e) {
        state.SkipWithError(e.GetMessage().c_str());
    }
    ::shutdown(pair.fd[0], SHUT_WR);  // the answerer ends on the empty text or the close
    answerer.join();
    if (answer.Length() != text.Length())
        state.SkipWithError("answer differs in length");
    state.SetBytesProcessed(state.iterations() * 2 * (state.range(0) + 1));
}

// The same round trip with plain send/recv of the known length: the floor
// of the connection and the thread hand-over.
void SocketText_RawRoundTripTcp(benchmark::State& state) {
    SocketPair pair;
    if (!Connect(state, pair, true))
        return;
    size_t const size = static_cast<size_t>(state.range(0)) + 1;
    std::thread answerer([fd = pair.fd[1], size] {
        std::string request(size, '\0');
        while (RecvAll(fd, request.data(), size) && request[0] != '\0' &&
               SendAll(fd, request.data(), size)) {
        }
    });
    std::string const bytes = std::string(size - 1, 'r') + '\0';
    std::string answer(size, '\0');
    for (auto _ : state) {
        if (!SendAll(pair.fd[0], bytes.data(), size) || !RecvAll(pair.fd[0], answer.data(), size)) {
            state.SkipWithError("send or recv failed");
            break;
        }
    }
    std::string const stop(size, '\0');
    SendAll(pair.fd[0], stop.data(), size);
    answerer.join();
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(size));
}

// 100 B: a request; 4 KB: a typical answer; 64 KB: a large answer.
void MessageSizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(4 << 10)->Arg(64 << 10)->MinTime(0.05);
}

BENCHMARK(SocketText_SendReceive)->Apply(MessageSizes);
BENCHMARK(SocketText_RawSendRecv)->Apply(MessageSizes);
BENCHMARK(SocketText_RoundTripTcp)->Apply(MessageSizes)->UseRealTime();
BENCHMARK(SocketText_RawRoundTripTcp)->Apply(MessageSizes)->UseRealTime();

}  // namespace
