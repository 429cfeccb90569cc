// The owner a file counts as wherever a file is trusted by its owner (the
// trusted-path rule, the look at the code a caller maps, credential and lock
// files).
//
// A FUSE file system's server answers a stat with whatever owner and mode it
// likes, root's among them. On a FUSE mount (type "fuse", "fuse.<name>",
// "fuseblk" or "fuseblk.<name>") whose "user_id" mount option is not 0 every
// file counts as that user's, whatever owner it reports; on root's own FUSE
// mounts and on every other file system a file is the owner's that stat
// reports. Which device is such a mount, this process's mount table (its
// own mount namespace's) tells.
//
// The table is read one device at a time and kept in no whole copy: where
// the kernel has statmount and listmount (Linux 6.8), mount by mount, a
// page of mount ids at a time; else /proc/self/mountinfo line by line, each
// line's device, type and user kept while it is read and the rest passed
// over, up to the first line of the device (to the end for one that is no
// mount here). So no table a user can grow (mounts of theirs with long names,
// as many as they may make) makes this process allocate more than a few
// pages, or read more than it needs. What a device's mount is, is kept for
// each device asked (at most kXMountsKept), until the kernel says the mounts
// changed (a poll of the table, which each call asks, unless an
// XMountTableLook lives on the calling thread).
//
// An owner that cannot be counted is kXNobody, which is no one's: never an
// owner to trust, and never the owner of another file counted so (two files
// counted as nobody's are not one owner's). Callers compare it before
// anything else.
//
// Safe on any thread. The table's descriptor for the change notice stays
// open (close-on-exec); each read of its lines opens one of its own.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The owner no one is: what a file counts as when its owner cannot be counted.
constexpr uid_t kXNobody = static_cast<uid_t>(-1);

// The devices whose mounts are kept between two changes of the table; past
// this the kept ones are dropped and asked again.
constexpr size_t kXMountsKept = 4096;

// The owner the file `status` tells of counts as, or kXNobody with the
// cause in `why` (when not null) and errno set, where it cannot be counted:
//   "the mount table cannot be read (<error>)": errno the error (a
//       descriptor the process was refused, EMFILE, among them);
//   "the user of its FUSE mount cannot be read": EINVAL;
//   "its FUSE file system is no mount of this mount namespace" (`onFuse`:
//       fstatfs found a FUSE file system, and the device is none of the
//       table's, as a file of another mount namespace reached through /proc
//       is): ENOENT.
uid_t XCountedOwner(const struct stat& status, bool onFuse = false, std::string* why = nullptr);

// One question whether the table changed when this is made, and none after
// it, for every call of XCountedOwner on this thread while it lives, each
// device looked up at most once: for a look at many files whose mounts
// existed before it was made (the files a process mapped, its maps read
// first: a mapped file keeps its mount's device taken). Not copyable; lives
// on one thread.
class XMountTableLook {
public:
    XMountTableLook();
    // The same, with `also` (a descriptor of the caller's and the events it
    // waits for) asked in the same poll as the table: its revents tell what
    // was ready then, every event it waits for where that poll failed or
    // the table has no descriptor for its notice (the caller then reads it
    // as if told). A descriptor below 0 is not asked.
    explicit XMountTableLook(pollfd& also);
    ~XMountTableLook();
    XMountTableLook(const XMountTableLook&) = delete;
    XMountTableLook& operator=(const XMountTableLook&) = delete;

    struct Held;

private:
    explicit XMountTableLook(pollfd* also);
    std::unique_ptr<Held> m_held;
};

// The generation of this process's mount table: a number that grows at
// each change of the table the kernel tells (the same notice that drops the
// devices kept), asked now (or, while an XMountTableLook lives on the
// calling thread, when it was made). False where no change could be told
// (no descriptor for the notice): nothing may then be kept across a change
// of the mounts.
bool XMountTableGeneration(uint64_t& generation);

// Test hooks. How the table is read: kAsTheKernelAllows (the default)
// statmount where the kernel has it, else the text; kTextOnly
// /proc/self/mountinfo whatever the kernel has (as on a kernel before 6.8);
// kUnreadable not at all, each look-up failing as without a descriptor left
// (EMFILE); set while no other thread asks, the devices kept are dropped.
// And how many times a device was looked up in the table itself (not among
// those kept), by this process so far.
enum class XMountTableReading { kAsTheKernelAllows, kTextOnly, kUnreadable };
void XSetMountTableReadingForTest(XMountTableReading reading);
size_t XMountTableLookUpsForTest();
