#include "QZCallerFacts/QZHeldDescriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZCandidateNumbers.h"
#include "QZCallerFacts/QZDescriptorFolders.h"

using namespace QZDescriptorFolders;
using QZHeldDescriptors::HeldDescriptor;

namespace {

constexpr char kUnit[] = "QZCallerFacts/QZCallerFacts/QZHeldDescriptors";
constexpr char kClass[] = "QZHeldDescriptors";

using SocketNumbers = QZCandidateNumbers::Numbers;

// Whether the link of descriptor `fd` in `folder`, read by its full name,
// names the socket now.
bool NamesTheSocket(SocketLink const& wanted, DescriptorFolder const& folder, int fd) {
    QZGShortText<96> name;
    name << folder.Path() << "/" << fd;
    return wanted.At(AT_FDCWD, name.Cstr(), fd) == SocketLink::Names::TheSocket;
}

// `fd` of `pid`, found on the socket by a read of its own (not among the
// ordered numbers): remembered alone.
int FoundAlone(int pid, int fd) {
    SocketNumbers met;
    met.Add(fd);
    QZCandidateNumbers::Remember(pid, fd, met);
    return fd;
}

// The first of the numbers the candidate memories order whose link names
// the socket, -1 where none does; `read` (-1: none), read already, is
// passed over. The first read by its full name; the directory is opened
// only when more are read.
int AmongTheOrdered(DescriptorFolder const& folder, SocketLink const& wanted,
                    SocketNumbers const& candidates, int read) {
    OpenFolder dir;
    bool first = read < 0;
    for (size_t i = 0; i < candidates.count; ++i) {
        int const fd = candidates.fds[i];
        if (fd == read)
            continue;
        if (std::exchange(first, false)) {
            if (NamesTheSocket(wanted, folder, fd))
                return fd;
            continue;
        }
        if (dir.fd == -1 && (dir.fd = folder.Open()) == -1)
            break;
        QZGShortText<96> name;
        name << fd;
        if (wanted.At(dir.fd, name.Cstr(), fd) == SocketLink::Names::TheSocket)
            return fd;
    }
    return -1;
}

// The number the lock file `hintFrom` (null: none) names, where its link
// names the socket; -1 otherwise.
int TheHinted(DescriptorFolder const& folder, SocketLink const& wanted, int pid,
              char const* hintFrom, SocketNumbers const& candidates) {
    int const hint = hintFrom != nullptr ? QZCandidateNumbers::Hint(hintFrom, candidates) : -1;
    return hint >= 0 && NamesTheSocket(wanted, folder, hint) ? FoundAlone(pid, hint) : -1;
}

// The number on the socket among those the kernel's walk of the files of
// the pinned process (`pidfd`, -1: none) names on sockets, read by its link
// as any other; -1 where none is, or where the kernel gives no walk.
int AmongTheWalked(DescriptorFolder const& folder, SocketLink const& wanted, int pid, int pidfd) {
    if (pidfd < 0)
        return -1;
    std::string why;
    auto const sockets = QZCallerWalks::Sockets(pidfd, &why);
    if (!sockets) {
        QZ_AUTH_TRACE(kClass, "No walk of the files of process %d by the kernel (%s)", pid,
                      why.c_str());
        return -1;
    }
    // The highest first, as the listing reads them.
    for (auto it = sockets->rbegin(); it != sockets->rend(); ++it) {
        QZCandidateNumbers::Seen(it->inode, it->fd);
        if (it->inode == wanted.inode && NamesTheSocket(wanted, folder, it->fd))
            return FoundAlone(pid, it->fd);
    }
    return -1;
}

// The highest number on the socket in the listing of `folder`, -1 where
// none is.
int AmongTheListed(DescriptorFolder const& folder, int pid, uint64_t inode) {
    int found = -1;
    SocketNumbers met;
    ForEachSocketDescriptor(
        folder, inode,
        [&](int fd) {
            found = fd;
            return false;
        },
        met);
    if (found >= 0)
        QZCandidateNumbers::Remember(pid, found, met);
    return found;
}

// The number of a descriptor of `pid` on the socket inode through
// `folder`, as QZHeldDescriptors::Find describes, each road of reads tried
// after the one before found nothing.
int FindIn(DescriptorFolder const& folder, int pid, uint64_t inode, bool seenFirst, int pidfd,
           char const* hintFrom) {
    SocketLink const wanted(inode);
    // The number the socket was seen on (or its connect made on) is mostly
    // the one: read before the memories are put in order.
    int const seen = seenFirst ? QZCandidateNumbers::SeenOn(inode) : -1;
    if (seen >= 0 && NamesTheSocket(wanted, folder, seen)) {
        QZCandidateNumbers::RememberFirst(pid, seen);
        return seen;
    }
    SocketNumbers const candidates = QZCandidateNumbers::Order(pid, inode, seenFirst);
    if (int const found = AmongTheOrdered(folder, wanted, candidates, seen); found >= 0) {
        QZCandidateNumbers::Remember(pid, found, candidates);
        return found;
    }
    if (int const found = TheHinted(folder, wanted, pid, hintFrom, candidates); found >= 0)
        return found;
    if (int const found = AmongTheWalked(folder, wanted, pid, pidfd); found >= 0)
        return found;
    return AmongTheListed(folder, pid, inode);
}

// A table of fewer open descriptors than this is listed whole
// (HoldersByComparison).
constexpr long kSweptFrom = 256;

// Whether descriptor `fd` of thread `tid` is the open file of `known`: 1
// held, 0 not, -1 not compared.
int SameAsKnown(int tid, int known, int fd) {
    return fd == known ? 1 : SameOpenFile(tid, known, fd);
}

// The numbers below `counted` that are the open file of `known`, compared
// without being listed; false where the kernel does not compare one.
bool SweptBelow(int tid, int known, int counted, std::vector<int>& fds) {
    for (int fd = 0; fd < counted; ++fd) {
        int const same = SameAsKnown(tid, known, fd);
        if (same < 0)
            return false;
        if (same == 1)
            fds.push_back(fd);
    }
    return true;
}

// The descriptors listed from number `counted` up that are the open file
// of `known`; false where the list cannot be read or the kernel does not
// compare one. The folder's entries past "." and ".." are its descriptors
// in rising order, one position each: the list from position counted + 2
// starts at that number.
bool ListedFrom(DescriptorFolder const& folder, int known, int counted, std::vector<int>& fds) {
    OpenFolder const dir(folder.Open());
    if (dir.fd == -1 || ::lseek(dir.fd, static_cast<off_t>(counted) + 2, SEEK_SET) < 0)
        return false;
    bool compared = true;
    bool const listed = ForEachNumberedEntry(dir.fd, [&](char const* entry) {
        int const fd = std::atoi(entry);
        int const same = fd < counted ? 0 : SameAsKnown(folder.Tid(), known, fd);
        compared = compared && same >= 0;
        if (same == 1)
            fds.push_back(fd);
    });
    return listed && compared;
}

// The descriptors of the thread of `folder` on the socket inode, in rising
// order, compared by the kernel with `known` (kcmp) as HoldersByComparison
// does, but with less of the folder listed. The kernel's list of a descriptor
// folder costs one to three times a comparison for each descriptor, so the
// numbers below the count of open descriptors (the folder's size), where a
// table mostly holds one on each, are compared without being listed, and
// the folder is listed from that number up only. Each descriptor open from
// the start of the comparisons to the end of the list is met in one or the
// other; the link of `known` is read again after. Taken when `known` names
// the socket and the table holds at least kSweptFrom descriptors. False when
// not taken, when the kernel does not compare or the list cannot be read,
// or when `known` no longer names the socket at the end: the caller then
// lists the whole folder.
bool HoldersBySweep(DescriptorFolder const& folder, uint64_t inode, int known,
                    std::vector<int>& fds) {
    if (known < 0)
        return false;
    struct stat listing {};
    if (::stat(folder.Path(), &listing) != 0 || listing.st_size < kSweptFrom ||
        listing.st_size > INT_MAX)
        return false;
    int const counted = static_cast<int>(listing.st_size);
    SocketLink const wanted(inode);
    return NamesTheSocket(wanted, folder, known) && SweptBelow(folder.Tid(), known, counted, fds) &&
           ListedFrom(folder, known, counted, fds) && NamesTheSocket(wanted, folder, known);
}

// The descriptors in `folder` on the socket inode, in rising order, found
// by comparing each with one that holds it (the anchor) instead of reading
// every link. A socket has one open file, which every descriptor on it
// shares however it came by it (dup, inheritance, a passed descriptor), so
// a descriptor that is not that open file does not hold the socket. The
// anchor is `known` when its link names the socket, else the first found
// by reading links from the highest number down; its link is read again
// after the comparisons, so that they were made against the socket. A
// descriptor the kernel does not compare is looked at by its link. False
// when the list cannot be read, no descriptor holds the socket, or the
// anchor no longer does at the end: the caller then reads every link.
bool HoldersByComparison(ListedDescriptors const& listed, int tid, uint64_t inode, int known,
                         std::vector<int>& fds, SocketNumbers& met) {
    if (!listed.read || listed.cut)
        return false;
    std::vector<DescriptorEntry> const& entries = listed.entries;
    SocketLink const wanted(inode);
    auto const holds = [&](DescriptorEntry const& entry) {
        return ReadsTheSocket(wanted, listed.dir.fd, entry, met);
    };
    // Entries at and above `below` have been read by their links.
    size_t below = entries.size();
    auto const knownEntry =
        std::find_if(entries.begin(), entries.end(),
                     [&](DescriptorEntry const& entry) { return entry.fd == known; });
    DescriptorEntry const* anchor =
        knownEntry != entries.end() && holds(*knownEntry) ? &*knownEntry : nullptr;
    while (anchor == nullptr && below > 0)
        if (holds(entries[--below]))
            anchor = &entries[below];
    if (anchor == nullptr)
        return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        DescriptorEntry const& entry = entries[i];
        bool held = &entry == anchor;
        if (!held && i < below) {
            int const same = SameOpenFile(tid, anchor->fd, entry.fd);
            held = same < 0 ? holds(entry) : same == 1;
        }
        if (held)
            fds.push_back(entry.fd);
    }
    return wanted.At(listed.dir.fd, anchor->name, anchor->fd) == SocketLink::Names::TheSocket;
}

// The holders compared with an anchor as HoldersByComparison and
// HoldersBySweep find them: a table that one read of its folder lists
// (fewer than some 250 descriptors) is compared as listed; a larger one is
// swept, or listed whole where that is not taken. False where no
// comparison was taken to its end.
bool Compared(DescriptorFolder const& folder, uint64_t inode, int known, std::vector<int>& fds,
              SocketNumbers& met) {
    ListedDescriptors const first(folder, ListedDescriptors::Reads::One);
    if (HoldersByComparison(first, folder.Tid(), inode, known, fds, met))
        return true;
    if (!first.read || !first.cut)
        return false;
    fds.clear();
    met = SocketNumbers{};
    if (HoldersBySweep(folder, inode, known, fds)) {
        met.Add(known);
        return true;
    }
    fds.clear();
    return HoldersByComparison(ListedDescriptors(folder), folder.Tid(), inode, known, fds, met);
}

// The numbers in `folder` on the socket inode, in rising order: compared
// with an anchor, else each read by its link. `met` is told the sockets
// the reads met.
std::vector<int> HolderNumbers(DescriptorFolder const& folder, uint64_t inode, int known,
                               SocketNumbers& met) {
    met = SocketNumbers{};
    std::vector<int> fds;
    if (Compared(folder, inode, known, fds, met))
        return fds;
    fds.clear();
    met = SocketNumbers{};
    ForEachSocketDescriptor(
        folder, inode,
        [&](int fd) {
            fds.push_back(fd);
            return true;
        },
        met);
    std::reverse(fds.begin(), fds.end());
    return fds;
}

// Each of the numbers `fds` of `pid` with its close-on-exec flag.
std::vector<HeldDescriptor> WithCloseOnExec(int pid, std::vector<int> const& fds) {
    std::vector<HeldDescriptor> seen;
    for (int fd : fds) {
        long const flags = CQZGOSOProcess::GetDescriptorFlags(pid, fd);
        seen.push_back({fd, flags >= 0 && (flags & O_CLOEXEC) != 0});
    }
    return seen;
}

}  // namespace

int QZHeldDescriptors::Find(int pid, uint64_t inode, bool spread, int* read, int pidfd,
                            char const* hintFrom) {
    return ReadThrough(
        pid, spread,
        [&](DescriptorFolder const& folder) {
            return FindIn(folder, pid, inode, spread, pidfd, hintFrom);
        },
        read);
}

std::vector<HeldDescriptor> QZHeldDescriptors::Held(int pid, uint64_t inode, int known,
                                                    int sharedBy) {
    SocketNumbers met;
    DescriptorFolder const chosen = sharedBy > 0
                                        ? DescriptorFolder(pid, DescriptorFolder::Shared{sharedBy})
                                        : DescriptorFolder(pid, true);
    std::vector<HeldDescriptor> held =
        ReadThrough(pid, chosen, [&](DescriptorFolder const& folder) {
            return WithCloseOnExec(pid, HolderNumbers(folder, inode, known, met));
        });
    if (!held.empty())
        QZCandidateNumbers::Remember(pid, held.back().fd, met);
    return held;
}
