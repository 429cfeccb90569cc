// The owner a file counts as wherever a file is trusted by its owner (the
// trusted-path rule, the look at the code a caller maps, credential and lock
// files).
//
// A FUSE file system's server answers a stat with whatever owner and mode it
// likes, root's among them. On a FUSE mount (type "fuse", "fuse.<name>",
// "fuseblk" or "fuseblk.<name>") whose "user_id" mount option is not 0 every
// file counts as that user's, whatever owner it reports; on root's own FUSE
// mounts and on every other file system a file is the owner's that stat
// reports. Which device is such a mount, this process's mount table
// (/proc/self/mountinfo, in its own mount namespace) tells: it is read
// again whenever the kernel says it changed, which each call asks (one
// poll), unless an XMountTableLook lives on the calling thread.
//
// Safe on any thread. The table's descriptor stays open (close-on-exec).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>

// The owner no one is: what a file counts as when its mount cannot be told.
constexpr uid_t kXNobody = static_cast<uid_t>(-1);

// The owner the file `status` tells of counts as. A file whose device the
// mount table does not show (one of another mount namespace, reached
// through /proc) counts as nobody's when `onFuse` (fstatfs found a FUSE file
// system), else as stat says. When the table cannot be read (the process
// has no descriptor left), every file counts as nobody's.
uid_t XCountedOwner(const struct stat& status, bool onFuse = false);

// The mount table as it is when this is made (asked once), for every call of
// XCountedOwner on this thread while it lives: for a look at many files
// whose mounts existed before it was made (the files a process mapped, its
// maps read first: a mapped file keeps its mount's device taken). Not
// copyable; lives on one thread.
class XMountTableLook {
public:
    XMountTableLook();
    ~XMountTableLook();
    XMountTableLook(const XMountTableLook&) = delete;
    XMountTableLook& operator=(const XMountTableLook&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_outer;
};
