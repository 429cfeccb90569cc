#include "WireCapture.h"

#include "testvault/FixedRandom.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

std::atomic<int> g_nextLane{1};

// A socket's stream: its bytes, and whether its peer reset the connection
// under it. A reset stream ends where the reset met it, a moment the
// scheduler picks (a fault of the test Vault that resets after a record):
// its bytes are a start of the stream a quieter run sends.
struct Sent {
    std::string bytes;
    bool reset = false;
};

// The streams of the running test, by socket.
struct Streams {
    std::mutex lock;
    std::unordered_map<int, Sent> open;
    std::vector<Sent> closed;
};
Streams& TheStreams() {
    static Streams* const streams = new Streams;  // never destroyed: sockets close late
    return *streams;
}

bool IsSocket(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

void Record(int fd, void const* data, std::size_t length, bool socket) {
    int const saved = errno;
    Streams& streams = TheStreams();
    {
        std::lock_guard<std::mutex> hold(streams.lock);
        auto found = streams.open.find(fd);
        if (found == streams.open.end()) {
            if (!socket && !IsSocket(fd)) {
                errno = saved;
                return;
            }
            found = streams.open.emplace(fd, Sent()).first;
        }
        found->second.bytes.append(static_cast<char const*>(data), length);
    }
    errno = saved;
}

void RecordVector(int fd, iovec const* parts, int count, ssize_t sent, bool socket) {
    for (int i = 0; i < count && sent > 0; ++i) {
        std::size_t const n = std::min(parts[i].iov_len, static_cast<std::size_t>(sent));
        Record(fd, parts[i].iov_base, n, socket);
        sent -= static_cast<ssize_t>(n);
    }
}

// Notes a call on `fd` that failed with `error`: a reset or a broken pipe
// cuts the socket's stream where it stands (a socket that sent nothing has
// no stream to cut).
void NoteFailure(int fd, int error) {
    if (error != ECONNRESET && error != EPIPE)
        return;
    Streams& streams = TheStreams();
    std::lock_guard<std::mutex> hold(streams.lock);
    auto const found = streams.open.find(fd);
    if (found != streams.open.end())
        found->second.reset = true;
}

template <class N>
N Noted(int fd, N result) {
    if (result < 0) {
        int const saved = errno;
        NoteFailure(fd, saved);
        errno = saved;
    }
    return result;
}

void EndStream(int fd) {
    int const saved = errno;
    Streams& streams = TheStreams();
    {
        std::lock_guard<std::mutex> hold(streams.lock);
        auto const found = streams.open.find(fd);
        if (found != streams.open.end()) {
            streams.closed.push_back(std::move(found->second));
            streams.open.erase(found);
        }
    }
    errno = saved;
}

template <class F>
F Next(char const* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::string Digest(std::string const& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha256(), nullptr);
    static char const digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < 16 && i < length; ++i) {
        hex.push_back(digits[out[i] >> 4]);
        hex.push_back(digits[out[i] & 15]);
    }
    return hex;
}

std::string HexOf(std::string const& bytes) {
    static char const digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        hex.push_back(digits[static_cast<unsigned char>(bytes[i]) >> 4]);
        hex.push_back(digits[static_cast<unsigned char>(bytes[i]) & 15]);
        hex.push_back(i % 32 == 31 ? '\n' : ' ');
    }
    return hex + "\n";
}

// (length, digest) of a stream.
using Stream = std::pair<std::size_t, std::string>;

// The recorded captures, by test.
std::map<std::string, std::vector<std::tuple<std::size_t, std::string, int>>> const& Recorded() {
    static auto const* const recorded = [] {
        auto* table =
            new std::map<std::string, std::vector<std::tuple<std::size_t, std::string, int>>>;
        std::ifstream in(std::string(KEYWARD_TEST_DATA_DIR) + "/wire-captures.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            std::string test, digest;
            std::size_t length = 0;
            int n = 0;
            if (fields >> test >> length >> digest >> n)
                (*table)[test].emplace_back(length, digest, n);
        }
        return table;
    }();
    return *recorded;
}

void WriteWhole(std::string const& path, std::string const& text, bool append) {
    int const fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0)
        return;
    // One write, so that test programs running at once keep their lines whole.
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

class CaptureListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramStart(::testing::UnitTest const&) override {
        fixedrandom::Install();
        // The test Vaults the tests start draw from lanes of their own too.
        ::setenv("KEYWARD_TESTVAULT_FIXED_RANDOM", "1", 1);
    }
    void OnTestStart(::testing::TestInfo const&) override {
        ++m_started;
        Streams& streams = TheStreams();
        std::lock_guard<std::mutex> hold(streams.lock);
        streams.open.clear();
        streams.closed.clear();
        fixedrandom::NewEpoch();
        g_nextLane.store(1);
        fixedrandom::EnterLane(0);
    }
    void OnTestEnd(::testing::TestInfo const& test) override {
        // What earlier tests of the program left (a certificate made, a
        // counter moved) changes a later test's bytes: a capture holds for a
        // test run alone in its program, as CTest runs each.
        if (m_started != 1)
            return;
        std::vector<Sent> all;
        {
            Streams& streams = TheStreams();
            std::lock_guard<std::mutex> hold(streams.lock);
            all = streams.closed;
            for (auto const& [fd, sent] : streams.open)
                all.push_back(sent);
        }
        std::string const name = std::string(test.test_suite_name()) + "." + test.name();
        // Streams are held by their bytes; a reset one that matches no
        // recorded stream whole, by its length only (the start of a longer
        // recorded stream).
        std::map<Stream, int> counted;
        std::map<Stream, int> reset;
        std::vector<std::size_t> cut;
        for (Sent const& sent : all) {
            Stream const stream(sent.bytes.size(), Digest(sent.bytes));
            if (!sent.reset) {
                ++counted[stream];
                continue;
            }
            ++reset[stream];
            cut.push_back(stream.first);
        }
        std::sort(cut.begin(), cut.end());
        if (char const* folder = std::getenv("KEYWARD_WIRE_CAPTURE_DUMP")) {
            std::string safe = name;
            std::replace(safe.begin(), safe.end(), '/', '_');
            for (Sent const& sent : all)
                WriteWhole(std::string(folder) + "/" + safe + "." + Digest(sent.bytes) +
                               (sent.reset ? ".reset" : "") + ".hex",
                           HexOf(sent.bytes), false);
        }
        if (char const* file = std::getenv("KEYWARD_WIRE_CAPTURE_RECORD")) {
            std::string lines;
            for (auto const& [stream, count] : counted)
                for (int n = 1; n <= count; ++n)
                    lines += name + " " + std::to_string(stream.first) + " " + stream.second + " " +
                             std::to_string(n) + "\n";
            WriteWhole(file, lines, true);
            return;
        }
        if (test.result() == nullptr || test.result()->Failed() || test.result()->Skipped())
            return;
        auto const found = Recorded().find(name);
        if (found == Recorded().end())
            return;
        std::string missing;
        for (auto const& [length, digest, n] : found->second) {
            auto const have = counted.find(Stream(length, digest));
            if (have != counted.end() && have->second >= n)
                continue;
            auto const whole = reset.find(Stream(length, digest));
            if (whole != reset.end() && whole->second > 0) {
                --whole->second;
                cut.erase(std::lower_bound(cut.begin(), cut.end(), length));
                continue;
            }
            // The longest reset stream shorter than this recorded one, which
            // it can have begun (one as long that differs is another stream).
            auto const start = std::lower_bound(cut.begin(), cut.end(), length);
            if (start != cut.begin()) {
                cut.erase(start - 1);
                continue;
            }
            missing += "\n  " + std::to_string(length) + " bytes, digest " + digest +
                       (n > 1 ? " (" + std::to_string(n) + " such streams)" : "");
        }
        if (missing.empty())
            return;
        std::string sent;
        for (auto const& [stream, count] : counted)
            sent += "\n  " + std::to_string(stream.first) + " bytes, digest " + stream.second +
                    (count > 1 ? " (" + std::to_string(count) + " such streams)" : "");
        for (std::size_t const length : cut)
            sent += "\n  " + std::to_string(length) + " bytes, reset by the peer";
        ADD_FAILURE() << "the test sent other bytes on the wire than its recorded capture "
                         "(tests/data/wire-captures.txt, WireCapture.h); missing:"
                      << missing << "\nsent:" << sent;
    }

private:
    int m_started = 0;
};

[[maybe_unused]] bool const g_listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaptureListener);  // owned there
    return true;
}();

}  // namespace

void WireCaptureEnterLane(int lane) {
    fixedrandom::EnterLane(lane);
}

int WireCaptureNextLane() {
    return g_nextLane.fetch_add(1);
}

// The program's sends, recorded on their way to the system library.
extern "C" {

ssize_t send(int fd, void const* data, std::size_t length, int flags) {
    static auto const next = Next<ssize_t (*)(int, void const*, std::size_t, int)>("send");
    ssize_t const sent = Noted(fd, next(fd, data, length, flags));
    if (sent > 0)
        Record(fd, data, static_cast<std::size_t>(sent), true);
    return sent;
}

ssize_t sendto(int fd, void const* data, std::size_t length, int flags, sockaddr const* to,
               socklen_t toLength) {
    static auto const next =
        Next<ssize_t (*)(int, void const*, std::size_t, int, sockaddr const*, socklen_t)>("sendto");
    ssize_t const sent = Noted(fd, next(fd, data, length, flags, to, toLength));
    if (sent > 0)
        Record(fd, data, static_cast<std::size_t>(sent), true);
    return sent;
}

ssize_t sendmsg(int fd, msghdr const* message, int flags) {
    static auto const next = Next<ssize_t (*)(int, msghdr const*, int)>("sendmsg");
    ssize_t const sent = Noted(fd, next(fd, message, flags));
    if (sent > 0)
        RecordVector(fd, message->msg_iov, static_cast<int>(message->msg_iovlen), sent, true);
    return sent;
}

ssize_t write(int fd, void const* data, std::size_t length) {
    static auto const next = Next<ssize_t (*)(int, void const*, std::size_t)>("write");
    ssize_t const written = Noted(fd, next(fd, data, length));
    if (written > 0)
        Record(fd, data, static_cast<std::size_t>(written), false);
    return written;
}

ssize_t writev(int fd, iovec const* parts, int count) {
    static auto const next = Next<ssize_t (*)(int, iovec const*, int)>("writev");
    ssize_t const written = Noted(fd, next(fd, parts, count));
    if (written > 0)
        RecordVector(fd, parts, count, written, false);
    return written;
}

// The program's receives, watched only for a reset of the peer.
ssize_t recv(int fd, void* data, std::size_t length, int flags) {
    static auto const next = Next<ssize_t (*)(int, void*, std::size_t, int)>("recv");
    return Noted(fd, next(fd, data, length, flags));
}

ssize_t recvfrom(int fd, void* data, std::size_t length, int flags, sockaddr* from,
                 socklen_t* fromLength) {
    static auto const next =
        Next<ssize_t (*)(int, void*, std::size_t, int, sockaddr*, socklen_t*)>("recvfrom");
    return Noted(fd, next(fd, data, length, flags, from, fromLength));
}

ssize_t recvmsg(int fd, msghdr* message, int flags) {
    static auto const next = Next<ssize_t (*)(int, msghdr*, int)>("recvmsg");
    return Noted(fd, next(fd, message, flags));
}

ssize_t read(int fd, void* data, std::size_t length) {
    static auto const next = Next<ssize_t (*)(int, void*, std::size_t)>("read");
    return Noted(fd, next(fd, data, length));
}

int close(int fd) {
    static auto const next = Next<int (*)(int)>("close");
    EndStream(fd);
    return next(fd);
}

}  // extern "C"
