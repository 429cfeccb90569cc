#include "QZCallerFacts/QZCandidateNumbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"

namespace QZCandidateNumbers {

bool Numbers::Has(int fd) const {
    return std::find(fds, fds + count, fd) != fds + count;
}

namespace {

// What this thread last saw of a few processes' descriptors (Remember). A
// client that opens a connection per request mostly gets one of these
// numbers again, also one with several threads that each hold a
// connection.
constexpr size_t kRememberedProcesses = 8;
struct Remembered {
    int pid = 0;
    Numbers sockets;
};
thread_local Remembered t_remembered[kRememberedProcesses];
thread_local size_t t_nextRemembered = 0;

Numbers const* RememberedFor(int pid) {
    for (Remembered const& entry : t_remembered)
        if (entry.pid == pid && entry.sockets.count > 0)
            return &entry.sockets;
    return nullptr;
}

// The connection each thread is serving, published for the others. Threads
// beyond the slots publish nothing.
constexpr size_t kServingSlots = 128;
std::atomic<uint64_t> g_serving[kServingSlots];
std::atomic<size_t> g_servingSlots{0};

size_t ServingSlot() {
    thread_local size_t const slot = g_servingSlots.fetch_add(1, std::memory_order_relaxed);
    return slot;
}

uint64_t Key(int pid, int fd) {
    return static_cast<uint64_t>(static_cast<uint32_t>(pid)) << 32 | static_cast<uint32_t>(fd);
}

// `candidates` with the numbers of `pid` that other threads' connections
// are on moved to the end, the order kept otherwise.
Numbers ServedLast(int pid, Numbers const& candidates) {
    // The slots are read once: the numbers of `pid` that others serve on.
    size_t const mine = ServingSlot();
    size_t const slots = std::min(g_servingSlots.load(std::memory_order_relaxed), kServingSlots);
    Numbers served;
    for (size_t i = 0; i < slots; ++i) {
        uint64_t const key = g_serving[i].load(std::memory_order_relaxed);
        if (i != mine && key != 0 && static_cast<int>(key >> 32) == pid)
            served.Add(static_cast<int>(static_cast<uint32_t>(key)));
    }
    Numbers ordered;
    Numbers last;
    for (size_t i = 0; i < candidates.count; ++i)
        (served.Has(candidates.fds[i]) ? last : ordered).Add(candidates.fds[i]);
    for (size_t i = 0; i < last.count; ++i)
        ordered.Add(last.fds[i]);
    return ordered;
}

// Where sockets were last seen, for every pool thread: a socket's inode
// and the descriptor number a link read found it on, one word a slot (the
// last socket whose inode falls in a slot takes it). A client with several
// threads mostly has its connection seen by another request's read of its
// descriptors before the connection is looked for, on a number that this
// thread's remembered numbers do not put first. Socket inode numbers fit in
// 32 bits; one that does not is not kept.
constexpr size_t kSeenSlots = 4096;
std::atomic<uint64_t> g_seen[kSeenSlots];

// Where every pool thread's identifications last found a caller's socket:
// the process and the descriptor number, newest last. A client with several
// threads mostly opens a connection on a number on which another of its
// connections was found a little earlier (closed since, and given again by
// the kernel as the lowest free number); a pool thread's own remembered
// numbers of that process are older.
constexpr size_t kFoundSlots = 64;
std::atomic<uint64_t> g_found[kFoundSlots];
// The user of each found slot's caller (a word of its own: one torn from
// its slot only gives a worse order).
std::atomic<uint32_t> g_foundUids[kFoundSlots];
std::atomic<size_t> g_foundNext{0};

// The numbers of `pid` in the found slots, newest first, each once.
Numbers FoundIn(int pid) {
    Numbers numbers;
    size_t const next = g_foundNext.load(std::memory_order_relaxed);
    for (size_t back = 1; back <= kFoundSlots; ++back) {
        uint64_t const key = g_found[(next - back) % kFoundSlots].load(std::memory_order_relaxed);
        if (key != 0 && static_cast<int>(key >> 32) == pid)
            numbers.AddNew(static_cast<int>(static_cast<uint32_t>(key)));
    }
    return numbers;
}

// A descriptor, closed when it goes.
struct Opened {
    explicit Opened(int descriptor) : fd(descriptor) {}
    ~Opened() {
        if (fd != -1)
            ::close(fd);
    }
    Opened(Opened const&) = delete;
    Opened& operator=(Opened const&) = delete;
    int fd;
};

}  // namespace

int SeenOn(uint64_t inode) {
    uint64_t const kept = g_seen[inode % kSeenSlots].load(std::memory_order_relaxed);
    return inode != 0 && kept >> 32 == inode ? static_cast<int>(static_cast<uint32_t>(kept)) : -1;
}

Numbers Order(int pid, uint64_t inode, bool seenFirst) {
    Numbers candidates;
    int const seen = seenFirst ? SeenOn(inode) : -1;
    if (seen >= 0)
        candidates.Add(seen);
    Numbers known = seenFirst ? FoundIn(pid) : Numbers{};
    if (Numbers const* kept = RememberedFor(pid))
        for (size_t i = 0; i < kept->count; ++i)
            known.Add(kept->fds[i]);
    Numbers const ordered = ServedLast(pid, known);
    for (size_t i = 0; i < ordered.count; ++i)
        candidates.AddNew(ordered.fds[i]);
    return candidates;
}

Numbers Processes(uid_t uid) {
    Numbers pids;
    size_t const next = g_foundNext.load(std::memory_order_relaxed);
    for (size_t back = 1; back <= kFoundSlots; ++back) {
        size_t const slot = (next - back) % kFoundSlots;
        uint64_t const key = g_found[slot].load(std::memory_order_relaxed);
        if (key != 0 && static_cast<int>(key >> 32) > 0 &&
            g_foundUids[slot].load(std::memory_order_relaxed) == uid)
            pids.AddNew(static_cast<int>(key >> 32));
    }
    return pids;
}

int Hint(char const* path, Numbers const& order) {
    // Nothing else at the name (a device, a FIFO put there since the lock
    // holder's look-up) is ever opened.
    Opened const found(::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (found.fd == -1 || ::fstat(found.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    QZGShortText<32> through;
    through << "/proc/self/fd/" << found.fd;
    Opened const file(::open(through.Cstr(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    char text[16];
    ssize_t const got = file.fd == -1 ? -1 : ::pread(file.fd, text, sizeof text, 0);
    long number = 0;
    ssize_t at = 0;
    for (; at < got && at < 10 && text[at] >= '0' && text[at] <= '9'; ++at)
        number = number * 10 + (text[at] - '0');
    int const hint =
        at > 0 && at < got && text[at] == '\n' && number <= INT_MAX ? static_cast<int>(number) : -1;
    return order.Has(hint) ? -1 : hint;
}

void Remember(int pid, int found, Numbers const& met) {
    Numbers kept;
    if (found >= 0)
        kept.Add(found);
    for (size_t i = 0; i < met.count; ++i)
        if (met.fds[i] != found)
            kept.Add(met.fds[i]);
    // The entry of `pid`; one taken in turn when it has none.
    for (Remembered& entry : t_remembered)
        if (entry.pid == pid) {
            entry.sockets = kept;
            return;
        }
    Remembered& entry = t_remembered[t_nextRemembered];
    t_nextRemembered = (t_nextRemembered + 1) % kRememberedProcesses;
    entry = Remembered{pid, kept};
}

void RememberFirst(int pid, int fd) {
    Numbers const* const kept = RememberedFor(pid);
    Remember(pid, fd, kept != nullptr ? Numbers(*kept) : Numbers{});
}

void Seen(uint64_t inode, int fd) {
    if (inode != 0 && inode <= UINT32_MAX && fd >= 0)
        g_seen[inode % kSeenSlots].store(inode << 32 | static_cast<uint32_t>(fd),
                                         std::memory_order_relaxed);
}

void Identified(int pid, int fd, uid_t uid) {
    Publish(Key(pid, fd));
    size_t const slot = g_foundNext.fetch_add(1, std::memory_order_relaxed) % kFoundSlots;
    g_foundUids[slot].store(static_cast<uint32_t>(uid), std::memory_order_relaxed);
    g_found[slot].store(Key(pid, fd), std::memory_order_relaxed);
}

uint64_t Published() {
    size_t const slot = ServingSlot();
    return slot < kServingSlots ? g_serving[slot].load(std::memory_order_relaxed) : 0;
}

void Publish(uint64_t published) {
    if (size_t const slot = ServingSlot(); slot < kServingSlots)
        g_serving[slot].store(published, std::memory_order_relaxed);
}

void ForgetForTest() {
    for (Remembered& entry : t_remembered)
        entry = Remembered{};
    t_nextRemembered = 0;
    Publish(0);
    for (std::atomic<uint64_t>& slot : g_found)
        slot.store(0, std::memory_order_relaxed);
}

}  // namespace QZCandidateNumbers
