#pragma once
// The reads of a process's descriptors from /proc that the holder search
// (QZSocketPeerProcess) is made of: a numbered /proc folder listed with
// the directory system call into a buffer on the stack, the descriptor
// folder of a process read through one of its threads that shares its
// table (DescriptorFolder, ReadThrough), the link of a descriptor looked
// at for one socket inode (SocketLink), and the kernel's comparison of two
// descriptors (SameOpenFile). They read what the kernel shows now and
// judge nothing: which descriptors hold the socket, and what that means
// for the caller, is the search's.
//
// Every socket a link read names is told to the candidate numbers
// (QZCandidateNumbers::Seen), which order later searches and nothing else.
//
// Threads: the only state is each thread's own, the thread of a few
// processes through whose folder it reads their descriptors and its own
// index among the threads that read them (so that pool threads spread over
// a client's threads). Failure: nothing raises; a folder that cannot be
// opened is -1 (its want of a descriptor noted, CQZGOSODescriptorShortage),
// a listing that cannot be read is false.

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"
#include "QZCallerFacts/QZCandidateNumbers.h"

namespace QZDescriptorFolders {

// Whether `name` is a decimal number (digits only, not empty).
bool IsNumber(char const* name);

// A folder opened as a directory (-1: not opened), closed when the object
// goes.
struct OpenFolder {
    int fd = -1;
    explicit OpenFolder(int opened = -1) : fd(opened) {}
    ~OpenFolder() {
        if (fd != -1)
            ::close(fd);
    }
    OpenFolder(OpenFolder const&) = delete;
    OpenFolder& operator=(OpenFolder const&) = delete;
};

// Calls `each` with the name of every numbered entry of the open /proc
// folder `dir` (a pid, a tid or a descriptor number), in the kernel's
// order; false when the folder cannot be read. The entries are read with
// the directory system call into a buffer on the stack: a directory stream
// would allocate its buffer on every look-up.
// A /proc folder's listing fills the buffer as long as the next entry fits:
// a read that left room for the longest entry was the listing's last, and
// the read that would only say so is not made. With `cut` (may be null)
// only one read is made: `cut` tells whether the listing goes on past it.
template <class F>
bool ForEachNumberedEntry(int dir, F&& each, bool* cut = nullptr) {
    alignas(8) char buffer[8192];
    // The longest entry: its header and a name of 255 bytes and its NUL,
    // 8-byte aligned.
    constexpr long kLongestEntry = (offsetof(dirent64, d_name) + 256 + 7) / 8 * 8;
    for (;;) {
        long const got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (long at = 0; at < got;) {
            dirent64 const* entry = reinterpret_cast<dirent64 const*>(buffer + at);
            if (entry->d_reclen == 0)
                break;
            at += entry->d_reclen;
            if (IsNumber(entry->d_name))
                each(entry->d_name);
        }
        if (got <= static_cast<long>(sizeof buffer) - kLongestEntry)
            return true;
        if (cut != nullptr) {
            *cut = true;
            return true;
        }
    }
}

// The link of a descriptor, looked at for one socket inode.
struct SocketLink {
    explicit SocketLink(uint64_t inode) : inode(inode) {}
    enum class Names { TheSocket, AnotherSocket, Other };
    // What the link `name` (relative to `dir`, or a path with AT_FDCWD) of
    // descriptor `fd` names now; a socket it names is Seen there.
    Names At(int dir, char const* name, int fd) const;
    uint64_t inode;
};

// The folder through which this thread reads the descriptors of process
// `pid`. The kernel shows a process's table in the folder of each thread
// that shares it (/proc/<pid>/task/<tid>/fd), and for each link read it
// locks the thread whose folder is read, three times. Pool threads that
// read one client's descriptors at once through the process's own folder
// (/proc/<pid>/fd, its main thread's) so wait for each other, one link at
// a time. Each pool thread reads through another thread of the client
// instead, when the client has one.
// A thread's folder stands for the process's table only while the thread
// shares it: the kernel compares the two (kcmp) after the reads
// (ReadThrough). A thread never takes another's table (it leaves one by
// ending or by taking a copy of its own, and never gets one back), so a
// thread that shares the process's table after the reads shared it
// throughout them. Otherwise the reads are made again through the
// process's folder.
class DescriptorFolder {
public:
    // Through a thread of `pid` when `spread` and it has one (the one this
    // thread read through last, where it still shared the table then); else
    // the process's own folder.
    DescriptorFolder(int pid, bool spread);
    // Through the folder of `tid`, a thread of `pid` (or `pid` itself) that
    // an earlier look of this request found to share the process's table
    // at its end (SawTheProcessTable): a thread never gets back a table it
    // has left, so the same table at that look and at this one's end is
    // the same table throughout, and it is not compared again here.
    struct Shared {
        int tid;
    };
    DescriptorFolder(int pid, Shared shared) : m_pid(pid), m_tid(shared.tid) { SetPath(); }
    // "/proc/<pid>/fd" or "/proc/<pid>/task/<tid>/fd".
    char const* Path() const { return m_path.Cstr(); }
    // The thread whose folder it is (`pid` for the process's own).
    int Tid() const { return m_tid; }
    // The folder opened as a directory; -1 when it cannot be (gone, or not
    // ours to see).
    int Open() const;
    // Whether the reads since the folder was chosen saw the process's table:
    // always for the process's folder; for a thread's, when the thread still
    // shares it. A thread that does not is chosen again next time.
    bool SawTheProcessTable() const;

private:
    void SetPath();

    int m_pid;
    int m_tid;
    QZGShortText<64> m_path;
};

// What `reads` gives through `folder` of `pid`, made again through the
// process's own folder when the thread's folder did not show the process's
// table throughout. `read` (may be null) is set to the thread whose folder
// gave the answer, which shared the process's table at its end (`pid` for
// the process's own).
template <class Reads>
auto ReadThrough(int pid, DescriptorFolder const& folder, Reads&& reads, int* read = nullptr) {
    auto result = reads(folder);
    if (folder.SawTheProcessTable()) {
        if (read != nullptr)
            *read = folder.Tid();
        return result;
    }
    if (read != nullptr)
        *read = pid;
    return reads(DescriptorFolder(pid, false));
}

// The same through the folder of `pid` that this thread reads when
// `spread` (DescriptorFolder).
template <class Reads>
auto ReadThrough(int pid, bool spread, Reads&& reads, int* read = nullptr) {
    return ReadThrough(pid, DescriptorFolder(pid, spread), std::forward<Reads>(reads), read);
}

// A descriptor of a descriptor folder: its number and its entry's name.
struct DescriptorEntry {
    int fd;
    char name[12];
};

// The descriptors of the open descriptor folder `dir`, in the kernel's
// (rising) order; false when the list cannot be read. With `cut`, as
// ForEachNumberedEntry: the entries of one read.
bool DescriptorEntries(int dir, std::vector<DescriptorEntry>& entries, bool* cut = nullptr);

// A descriptor folder, open, with its entries; `read` false when it cannot
// be opened or listed. Listed whole, or with OneRead as far as one read of
// the directory goes (`cut`: the listing goes on past it).
struct ListedDescriptors {
    enum class Reads { All, One };
    explicit ListedDescriptors(DescriptorFolder const& folder, Reads reads = Reads::All);
    OpenFolder dir;
    std::vector<DescriptorEntry> entries;
    bool read = false;
    bool cut = false;
};

// Whether the link of `entry` in the open descriptor folder `dir` names the
// socket `wanted`; the entry goes to `met` when it names any socket.
bool ReadsTheSocket(SocketLink const& wanted, int dir, DescriptorEntry const& entry,
                    QZCandidateNumbers::Numbers& met);

// Calls `found` with each descriptor number in `folder` that holds the
// socket inode, the highest number first: a client's connection is
// mostly among the descriptors it opened last, so a look-up that stops at
// the first match reads fewer links. `found` returns false to stop. Every
// descriptor read that holds a socket (this one or another) goes to `met`.
// False when the list cannot be read.
template <class F>
bool ForEachSocketDescriptor(DescriptorFolder const& folder, uint64_t inode, F&& found,
                             QZCandidateNumbers::Numbers& met) {
    ListedDescriptors const listed(folder);
    if (!listed.read)
        return false;
    SocketLink const wanted(inode);
    for (auto it = listed.entries.rbegin(); it != listed.entries.rend(); ++it)
        if (ReadsTheSocket(wanted, listed.dir.fd, *it, met) && !found(it->fd))
            break;
    return true;
}

// Whether descriptors `a` and `b` of thread `tid` are one open file, as the
// kernel compares them: 1 when they are, 0 when they are not or `b` is not
// open, -1 when the kernel does not compare them (no kcmp, no access, or
// `a` not open: nothing is then known of `b`).
int SameOpenFile(int tid, int a, int b);

}  // namespace QZDescriptorFolders
