#pragma once
// The daemon's side of the users' lock folders (CQZGOSOUserLockFolder): the
// folder of its own in the clients' lock folder, "<lock folder>/ZELusers"
// (0711, the daemon's user's), made at start, and in it each uid's folder
// (0700, that uid's), made for a uid at the first connection of that uid
// that the daemon looks up (Ensure, called by the look-up of the caller),
// and at start for root and the daemon's own user. A uid counts as done only
// once its folder stands: where it could not be made (the lock folder full,
// as another user can make it), a later connection of that uid tries again,
// at most once every kRetryAfter for each uid. Until a uid's folder is
// there, its clients find a lock name another user took as they always did:
// they bind other ports and, past their tries, ask without a lock file, and
// the daemon scans that uid's processes.
//
// The daemon's folder is kept open from Prepare on, so that the uids'
// folders are made in the folder that was checked, whatever the name leads
// to later. A folder of the daemon's user writable by it alone at the name
// (an earlier run's) is taken as it is. Otherwise the folder is made under a
// name of the daemon's own ("ZELusers.<hex>", drawn at random) and moved to
// the name with renameat2(RENAME_NOREPLACE), so that no other user can take
// its place between the making and the move; an entry that holds the name
// (one another user made before the daemon's start or takes at that moment,
// in a shared /tmp) is moved aside to a name of the daemon's own, in the
// same step where the file system exchanges names (RENAME_EXCHANGE), else
// first. Where the file system refuses those flags, a plain rename follows a
// look that found the name free: it replaces nothing but an empty folder
// that took the name meanwhile, and the name's identity is checked after.
// A name that is taken again each time is given up after 8 rounds (Prepare
// not ready). A daemon that does not run as root makes only its own user's
// folder (it cannot give one to another uid: that uid counts as done).
//
// Thread-safety: Prepare once at start, before requests run; Ensure,
// InLockFolder and OpenLockFile from any thread. A request's look (a uid
// whose folder stands, the lock folder, the open) takes no lock: what it
// reads is put in place whole by the rare changes (a uid's folder made, the
// daemon's folder made again), which alone serialise. Failure: nothing raises; Prepare returns what
// it could not do.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

class QZUserLockFolders {
public:
    // Makes (or takes) the daemon's folder in `lockFolder` and the folders
    // of root and the daemon's own user. `note`: empty when all went as
    // usual, else for the console what was moved aside, or why there is no
    // folder (not `ready`: then Ensure does nothing).
    struct Prepared {
        bool ready = false;
        std::string note;
    };
    static Prepared Prepare(std::string const& lockFolder);
    // Makes the folder of `uid` unless it stands since Prepare or was tried
    // less than kRetryAfter ago; does nothing before Prepare. A try costs a
    // few system calls, a call for a uid whose folder stands a look in a
    // set.
    static void Ensure(uid_t uid);
    // Whether `folder` is the lock folder the daemon's folder was prepared
    // in (the folder part of a lock file a client names).
    static bool InLockFolder(std::string_view folder);
    // The lock file `name` (one name, no folder part) in the folder of
    // `uid`, opened through the daemon's folder held since Prepare, never
    // by a path through the lock folder (which a cleaner of a shared /tmp
    // may empty and another user fill): the uid's folder with
    // O_NOFOLLOW|O_DIRECTORY, the file with O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC,
    // read-only. Where the kernel has openat2, one open of "<uid>/<name>"
    // beneath the daemon's folder that follows no link on its way
    // (RESOLVE_NO_SYMLINKS: neither the uid's folder nor the file may be
    // one), else the two opens above; where that one open finds no entry,
    // an lstat of the uid's folder tells which was not there, and where it
    // fails otherwise, the two opens tell why. The
    // caller closes it. -1 with errno where it cannot be opened (ENOENT
    // also before Prepare). A uid folder that is not there counts as not
    // made: the next Ensure makes it again. Where the held folder has no
    // name left (removed), it is made again in the lock folder (by one
    // request at a time; another that finds it made meanwhile takes that
    // one), and the uid's folder in it, before the open is tried again.
    // Where `spread`, the file `name` in its sub-folder of the uid's folder
    // (CQZGOSOUserLockFolder::SpreadFolder), where the client makes its
    // file, in the same way: one step beneath the daemon's folder, no link
    // followed (neither the sub-folder nor the file may be one), else one
    // open a step; a uid's folder found gone there is left to the open in
    // the uid's folder itself to tell.
    static int OpenLockFile(uid_t uid, std::string_view name, bool spread = false);
    // Forgets the folder and the uids (tests).
    static void Reset();

    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kRetryAfter{5};
    // The clock of the tries: Clock::now, or `now` when not null (tests).
    static void SetClock(Clock::time_point (*now)());
    // Whether OpenLockFile opens in one step where the kernel can (true,
    // the default) or always in two (tests of the older kernels' road).
    static void SetOneStepForTest(bool oneStep);
};
