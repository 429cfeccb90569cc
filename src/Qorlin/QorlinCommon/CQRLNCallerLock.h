#pragma once
// The caller lock file of one request: through it the daemon cross-checks
// which process asks. Its name is the prefix ("/ZEL" for the client core's
// requests) and the decimal local port of the request's connection, at one
// of two places: the shared place, the temporary folder (ZEL_TEMP_FOLDER,
// or "/tmp" when the variable is not set; no separator added) itself, and
// the folder of the process's effective uid that the daemon makes there
// (CQZGOSOUserLockFolder: "<folder>/ZELusers/<uid>/ZEL<port>"), which is
// used only when it is there, the uid's and writable by nobody else. The
// client core's file goes to the user's folder first, where no other user
// can make a name and other users' clients make none, and to the shared
// place where that folder is not usable or the name is taken in it (as
// clients of earlier libraries always made it). In the user's folder it
// goes to the name's sub-folder (CQZGOSOUserLockFolder::SpreadFolder),
// made (0700) where it is not there, so that the user's own clients do not
// all make and remove their files in one folder either; to the folder
// itself where the sub-folder cannot be made or refuses the file. Another prefix's file goes
// to the shared place first, and to the user's folder only where another
// user's entry took the shared name. The file is created anew with mode
// 0600 and write-locked as a whole, without waiting
// (CQZGOSOUnixCommonUtils::LockFile: O_CREAT|O_EXCL|O_NOFOLLOW), from before
// the connection is made until its answer has been read. A name that is
// taken (an entry of any kind is there: a file of anyone's, a folder, a
// FIFO, a symbolic link, a file a killed client left) is never used or
// followed; where no place is left Lock says the name is taken and the
// caller binds another local port.
//
// Once held, the file says on which descriptor the request's socket is
// (Hint), for the daemon's search of the caller's descriptors, unless the
// process's last answered request had its socket on that same number
// (Answered): the daemon found the caller's socket there and reads that
// number of the process first, so the hint would only repeat it.
//
// The user's own folder is kept open by the process (close-on-exec, one for
// all its threads) from the first request that finds it usable: the file is
// made, looked at and removed relative to it, and the folder is looked up
// again only where its descriptor is no longer that folder of the uid,
// writable by nobody else, with a name (fstat of it before each use), or
// the file made there is not the folder's uid's (the process's uid has
// changed: then the folder of the uid it has now).
//
// From a thread's second request on, the file in the name's sub-folder is
// a link to a lock file of the thread's own, made and locked once in the
// user's folder ("K<pid>.<tid>.<n>"): the request links it at the name and
// unlinks the name after, so that the file system neither finds a free
// inode nor frees one for each request. The thread's file goes when the
// thread ends or the process exits; one a killed process left is removed by
// a later process's first thread file (up to 64 of them).
//
// Release (or the destructor) deletes the file this object made (or the
// name it linked) and closes it. So every path out of a request, an
// exception of any kind included, leaves neither the lock nor the file
// behind.
//
// Failure: CQRLNEnvVarInvalid with 510E for a ZEL_TEMP_FOLDER value as long
// as the system's maximum path length less 50 or longer; the lock file
// function's UnixCommonUtilsLockFileFailure (a folder full, missing or
// closed; the request manager then goes on without a lock file, the
// privileged-command client stops).
// One request on one thread.

#include <climits>
#include <string>
#include <string_view>

#include "OSObjects/CQZGOSOUnixCommonUtils.h"

class CQRLNCallerLock {
public:
    static constexpr char kVariable[] = "ZEL_TEMP_FOLDER";
    static constexpr char kDefaultFolder[] = "/tmp";
    static constexpr char kPrefix[] = "/ZEL";

    // `prefix` goes between the folder and the port: "/ZEL" for the client
    // core's requests, "/RUX" for the privileged-command client's dialogue.
    // A literal that outlives the object.
    explicit CQRLNCallerLock(char const* prefix = kPrefix) : m_prefix(prefix) {}
    ~CQRLNCallerLock() { Release(); }
    CQRLNCallerLock(CQRLNCallerLock const&) = delete;
    CQRLNCallerLock& operator=(CQRLNCallerLock const&) = delete;

    // The folder the lock files are made in: ZEL_TEMP_FOLDER, or "/tmp".
    static std::string Folder();
    // The lock file's path for a local port: Folder(), `prefix`, the port.
    static std::string PathFor(int port, char const* prefix = kPrefix);
    // The longest ZEL_TEMP_FOLDER value refused: pathconf("/", _PC_PATH_MAX)
    // (4096 when that is not positive) less 50.
    static long LengthLimit();

    // Creates and locks the file of `port` in the user's own folder or at
    // the shared place; false when both are out of reach as described
    // above. GetPath names the one held, or the shared place when none is.
    bool Lock(int port);
    bool IsHeld() const { return m_bHeld; }
    // Writes `descriptor` (the number of the request's socket in this
    // process) into the file held, as its text ("<number>\n"): the daemon's
    // search of the caller's descriptors starts there, where the numbers it
    // remembers of the process name none. Nothing is written where this
    // process's last answered request was on the same number. A hint only:
    // the daemon reads the number's link before it takes it, so a file that
    // holds none or another still names the caller; a write that fails is
    // passed over.
    void Hint(int descriptor) const;
    // A request of this process whose socket was on `descriptor` was
    // answered (not refused): the daemon found its caller's socket there. A
    // forked child starts with none (its pid is new to the daemon).
    static void Answered(int descriptor);
    char const* GetPath() const { return m_szPath; }
    void Release();
    // Release's removal of the file, its descriptor (still holding the lock)
    // handed to the caller to close, so that the caller may close it with
    // the request's socket in one call (CQRLNTcpClient::Disconnect); -1 when
    // nothing is held, or the name held was a link to the thread's own file
    // (whose descriptor stays).
    int Unname();

    // The user's own folder as the process keeps it (the source file's).
    struct KeptFolder;

private:
    // The client core's lock in the user's own folder, as Lock takes it.
    bool LockInOwnFolder(std::string_view folder, int port);
    // The lock at m_szPath ("<kept folder>/<name>") taken in the name's
    // sub-folder of `kept` (CQZGOSOUserLockFolder::SpreadFolder), made
    // where it is not there: held (m_szPath names it there); the name taken
    // there; or the sub-folder not usable (not made, no folder, refusing
    // the file, no room for the path: m_szPath as it was).
    enum class Spread { kHeld, kTaken, kUnusable };
    Spread LockSpread(KeptFolder& kept);

    char const* m_prefix;
    int m_iFd = -1;
    // The kept folder the file was made in, and its name there (in
    // m_szPath); null for a file held by its path.
    KeptFolder* m_pKept = nullptr;
    char const* m_name = nullptr;
    bool m_bHeld = false;
    // The name held is a link to the thread's own lock file, which stays
    // (its descriptor is not m_iFd, which is -1).
    bool m_linked = false;
    CQZGOSOUnixCommonUtils::LockedFile m_made;
    char m_szPath[PATH_MAX] = {};
};
