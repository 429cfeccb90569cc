#pragma once
// Which descriptors of a process hold one socket, read from its descriptor
// table now: the part of the identification of a caller
// (QZSocketPeerProcess) that looks into one process's table.
//
// Find answers whether a process holds the socket and on which number, by
// reading links: the numbers the candidate memories order first
// (QZCandidateNumbers::Order; the number the socket was seen on, mostly
// the one, read before the others are put in order), then the number the lock file hints at,
// then the kernel's walk of the pinned process's files, then the listing
// of its folder. Held answers every descriptor of the process on the
// socket with its close-on-exec flag: one descriptor's link names the
// socket, the kernel compares every other with it as an open file (a
// socket has one open file, shared by every descriptor on it), and the
// link is read again after; where the kernel does not compare, the links
// are read instead. Every answer is a link read now: the memories only
// order the reads, and each find is told back to them.
//
// Threads: as QZDescriptorFolders, the only state is each thread's own
// (the candidate numbers and the thread it reads a process through). Never
// throws: a process that has ended, or whose folder cannot be read, holds
// nothing.

#include <cstdint>
#include <vector>

namespace QZHeldDescriptors {

// A descriptor on the socket, and whether it is close-on-exec (one whose
// flags cannot be read counts as not).
struct HeldDescriptor {
    int fd = -1;
    bool closeOnExec = false;
};

// The number of a descriptor of `pid` on the socket inode, -1 when none
// is. With `spread` (the look-up of the one process taken for the caller,
// not the scan of every process) it is read through the thread of `pid`
// this thread reads it by, told in `read` (when not null; 0: the process's
// own folder), and the number the socket was last seen on is read first.
// With `pidfd` (-1: none), the pinned process's, numbers the memories give
// that name no descriptor of the socket are followed by the kernel's walk
// of its files (QZCallerWalks::Sockets) before the folder is listed. With
// `hintFrom` (null: none), the lock file that named the process, the
// number it names (QZCandidateNumbers::Hint) is read before that walk.
int Find(int pid, uint64_t inode, bool spread, int* read = nullptr, int pidfd = -1,
         char const* hintFrom = nullptr);

// The descriptors of `pid` on the socket inode, in rising order, as
// QZSocketPeerProcess::SocketDescriptors describes: `known` the number
// whose link is read first (-1: the first found from the highest down),
// `sharedBy` (0: none) the thread through whose folder an earlier look read
// the process's table.
std::vector<HeldDescriptor> Held(int pid, uint64_t inode, int known, int sharedBy);

}  // namespace QZHeldDescriptors
