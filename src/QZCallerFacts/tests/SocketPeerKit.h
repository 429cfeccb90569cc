#pragma once
// What the tests of the caller's identification share: a descriptor's inode,
// the Python clients that connect (holding a caller lock file or not),
// descriptors to fill a table with, and the refusal text of a search.

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/perf_event.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZCandidateNumbers.h"
#include "QZCallerFacts/QZConnectHints.h"
#include "QZCallerFacts/QZDescriptorFolders.h"
#include "QZCallerFacts/QZExecRecords.h"
#include "QZCallerFacts/QZProcessEvents.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"
#include "QZCallerFacts/tests/PeerProcessKit.h"

namespace socketpeerkit {

inline uint64_t InodeOf(int fd) {
    struct stat status {};
    fstat(fd, &status);
    return status.st_ino;
}

// A Python client: it connects `s` to the port argv[1], holds the caller
// lock file of that connection in the folder argv[2], prints its port and
// runs `rest`.
inline std::string LockedClient(std::string const& rest) {
    return "import fcntl, os, socket, sys, threading, time\n"
           "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
           "lock = open(sys.argv[2] + '/ZEL' + str(s.getsockname()[1]), 'w')\n"
           "fcntl.lockf(lock, fcntl.LOCK_EX)\n"
           "print(s.getsockname()[1], flush=True)\n" +
           rest;
}

// A Python client: it connects `s` to the port argv[1] and runs `rest`.
inline std::string ConnectedClient(std::string const& rest) {
    return "import os, socket, sys, time\n"
           "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n" +
           rest;
}

// `count` descriptors of this process on /dev/null, close-on-exec.
inline std::vector<int> DevNullDescriptors(int count) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i)
        fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return fds;
}

inline std::string RefusalOf(int socket, MuscleString const& lockFile) {
    try {
        QZSocketPeerProcess::FindPeerProcess(socket, lockFile);
    } catch (QZPeerProcessNotFound const& e) {
        return e.GetMessage();
    }
    return "accepted";
}

}  // namespace socketpeerkit
