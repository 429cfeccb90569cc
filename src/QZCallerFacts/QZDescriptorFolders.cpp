#include "QZCallerFacts/QZDescriptorFolders.h"

#include <fcntl.h>
#include <linux/kcmp.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "OSObjects/CQZGOSOProcess.h"

namespace QZDescriptorFolders {

namespace {

// The thread of a few processes through whose folder this thread reads
// their descriptors (DescriptorFolder; 0: none chosen).
constexpr size_t kReadingProcesses = 8;
struct ReadingThread {
    int pid = 0;
    int tid = 0;
};
thread_local ReadingThread t_reading[kReadingProcesses];
thread_local size_t t_nextReading = 0;

// The reading thread of `pid`; an entry taken in turn and emptied when it
// has none.
int& ReadingTidOf(int pid) {
    for (ReadingThread& entry : t_reading)
        if (entry.pid == pid)
            return entry.tid;
    ReadingThread& entry = t_reading[t_nextReading];
    t_nextReading = (t_nextReading + 1) % kReadingProcesses;
    entry = ReadingThread{pid, 0};
    return entry.tid;
}

// This thread's own index among the threads that read descriptors, so that
// pool threads spread over a client's threads.
size_t ThreadIndex() {
    static std::atomic<size_t> next{0};
    thread_local size_t const index = next.fetch_add(1, std::memory_order_relaxed);
    return index;
}

// The inode that the link text `target` (`got` bytes, or -1) names when it
// is a socket's, "socket:[<inode>]" with the kernel's decimal digits; 0 for
// any other text.
uint64_t SocketInodeOf(char const* target, ssize_t got) {
    constexpr char kSocket[] = "socket:[";
    constexpr ssize_t kPrefix = sizeof kSocket - 1;
    if (got < kPrefix + 2 || std::memcmp(target, kSocket, kPrefix) != 0 || target[got - 1] != ']' ||
        target[kPrefix] == '0')
        return 0;
    uint64_t inode = 0;
    for (ssize_t i = kPrefix; i < got - 1; ++i) {
        if (target[i] < '0' || target[i] > '9' || inode > (UINT64_MAX - 9) / 10)
            return 0;
        inode = inode * 10 + static_cast<uint64_t>(target[i] - '0');
    }
    return inode;
}

// Whether threads `a` and `b` share one descriptor table, as the kernel
// compares them; false when it cannot (a thread gone, no access, no kcmp).
bool ShareOneTable(int a, int b) {
    return ::syscall(SYS_kcmp, a, b, KCMP_FILES, 0, 0) == 0;
}

// A thread of `pid` other than its main one, this thread's own choice among
// them (by its index, so that pool threads spread over them), or
// `pid` when it has no other thread or the list cannot be read.
int ChooseReadingThread(int pid) {
    QZGShortText<64> path;
    path << "/proc/" << pid << "/task";
    // Most callers have one thread, and their folder is not listed.
    if (CQZGOSOProcess::ThreadCount(pid) <= 1)
        return pid;
    OpenFolder const dir(::open(path.Cstr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd == -1) {
        CQZGOSODescriptorShortage::Note(errno);
        return pid;
    }
    constexpr size_t kListed = 64;
    int tids[kListed];
    size_t count = 0;
    ForEachNumberedEntry(dir.fd, [&](char const* name) {
        int const tid = std::atoi(name);
        if (tid != pid && count < kListed)
            tids[count++] = tid;
    });
    return count == 0 ? pid : tids[ThreadIndex() % count];
}

}  // namespace

bool IsNumber(char const* name) {
    return *name != '\0' && std::strspn(name, "0123456789") == std::strlen(name);
}

SocketLink::Names SocketLink::At(int dir, char const* name, int fd) const {
    char target[64];
    uint64_t const named = SocketInodeOf(target, ::readlinkat(dir, name, target, sizeof target));
    if (named == 0)
        return Names::Other;
    QZCandidateNumbers::Seen(named, fd);
    return named == inode ? Names::TheSocket : Names::AnotherSocket;
}

DescriptorFolder::DescriptorFolder(int pid, bool spread) : m_pid(pid), m_tid(pid) {
    if (spread) {
        // A thread is kept for the next look-ups once it has served;
        // a process with no other thread is looked at again each time
        // (one stat), since it may start one.
        // Not compared with the process's table here: the look after the
        // reads (SawTheProcessTable) tells whether they saw it.
        int& kept = ReadingTidOf(pid);
        if (kept == 0)
            kept = ChooseReadingThread(pid);
        if (kept != pid)
            m_tid = kept;
        else
            kept = 0;
    }
    SetPath();
}

int DescriptorFolder::Open() const {
    int const dir = ::open(m_path.Cstr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir == -1)
        CQZGOSODescriptorShortage::Note(errno);
    return dir;
}

bool DescriptorFolder::SawTheProcessTable() const {
    if (m_tid == m_pid || ShareOneTable(m_pid, m_tid))
        return true;
    ReadingTidOf(m_pid) = 0;
    return false;
}

void DescriptorFolder::SetPath() {
    m_path = {};
    if (m_tid == m_pid)
        m_path << "/proc/" << m_pid << "/fd";
    else
        m_path << "/proc/" << m_pid << "/task/" << m_tid << "/fd";
}

bool DescriptorEntries(int dir, std::vector<DescriptorEntry>& entries, bool* cut) {
    return ForEachNumberedEntry(
        dir,
        [&](char const* name) {
            size_t const length = std::strlen(name);
            if (length < sizeof DescriptorEntry::name) {
                DescriptorEntry& kept = entries.emplace_back();
                kept.fd = std::atoi(name);
                std::memcpy(kept.name, name, length + 1);
            }
        },
        cut);
}

ListedDescriptors::ListedDescriptors(DescriptorFolder const& folder, Reads reads)
    : dir(folder.Open()) {
    entries.reserve(64);
    read = dir.fd != -1 && DescriptorEntries(dir.fd, entries, reads == Reads::One ? &cut : nullptr);
}

bool ReadsTheSocket(SocketLink const& wanted, int dir, DescriptorEntry const& entry,
                    QZCandidateNumbers::Numbers& met) {
    SocketLink::Names const names = wanted.At(dir, entry.name, entry.fd);
    if (names != SocketLink::Names::Other)
        met.Add(entry.fd);
    return names == SocketLink::Names::TheSocket;
}

int SameOpenFile(int tid, int a, int b) {
    long const order = ::syscall(SYS_kcmp, tid, tid, KCMP_FILE, a, b);
    if (order == 0)
        return 1;
    if (order > 0)
        return 0;
    if (errno != EBADF)
        return -1;
    // Refused alike where either is not open: `b` is not open only where it
    // is refused compared with itself too; otherwise `a` was missing (a
    // descriptor moved while the table is compared), which tells nothing of
    // `b`.
    return ::syscall(SYS_kcmp, tid, tid, KCMP_FILE, b, b) != 0 && errno == EBADF ? 0 : -1;
}

}  // namespace QZDescriptorFolders
