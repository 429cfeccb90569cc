#pragma once
// The file hashes by which applications and credential files are
// recognised: both ends compute them independently and compare, so the
// recipes are fixed. The text is the SHA-1 digest as 40 upper-case
// hexadecimal digits.
//
// GetFileHash: every byte of the file, read in blocks of 64 KiB (the file is
// never held whole), then the decimal texts of `first` ("%d" of its low 32
// bits) and `second` ("%lld") when they are not zero. Every caller passes 0
// and 0: the plain SHA-1 of the file, which comes through the process's
// CKWDFileHashCache (the daemon hashes a caller's executable on every
// request).
// GetCredFileHash: the file read as text in blocks of 4,095 bytes, each block
// cut at its first zero byte, the pieces joined and hashed at once (the text
// is held in a wiped buffer: credential files are secrets).
//
// Only regular files are hashed: a directory, a pipe or a device fails with
// 002E (opening never waits for a writer). Failure: CKWDCRYPTOCredFileHashFailure
// with "001E Error opening file: [path]", "002E Error reading file: [path]",
// "003E Error closing file: [path]", "004E Failed to hash file [path].
// Error code: [n]" or, for a hash that a CKWDHashStop of the thread gave up,
// "005E Hashing of file [path] stopped: <reason>"; no partial text is
// returned. The cryptography library must be running. Any thread.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

// A regular file being hashed (CKWDCryptoUtils.cpp).
class CKWDHashInput;

// While a CKWDHashStop lives, GetFileHash and GetCredFileHash on its thread
// ask its check before the first block of a file and after every kEvery
// bytes read, and give the file up (005E with the reason) once the check
// names one (a request whose caller has ended: a large file read for
// nobody would keep its thread for as long as the read takes). The
// innermost scope of the thread counts; the check runs on that thread,
// without any lock of the cache held, and must not throw. A stopped hash
// is not kept by the cache.
class CKWDHashStop {
public:
    // Empty: go on.
    using Check = std::function<std::string()>;
    static constexpr std::size_t kEvery = 4 * 1024 * 1024;

    explicit CKWDHashStop(Check check);
    ~CKWDHashStop();
    CKWDHashStop(CKWDHashStop const&) = delete;
    CKWDHashStop& operator=(CKWDHashStop const&) = delete;

    // The innermost scope's reason to stop now (empty without one).
    static std::string Reason();

private:
    Check m_check;
    CKWDHashStop* m_previous;
};

class CKWDCryptoUtils {
public:
    static MuscleString GetFileHash(Stringic const& path, long first, long second);
    // GetFileHash with 0 and 0 of the regular file open on `fd` (read from
    // its start whatever its offset; it stays open), named `path` in the
    // failures.
    static MuscleString GetFileHash(int fd, Stringic const& path);
    // The same, its identity what fstat said when the caller opened it
    // (`opened`): a file opened for one request is looked up as it was
    // then, with no second fstat.
    static MuscleString GetFileHash(int fd, Stringic const& path, struct stat const& opened);
    // The same for a file opened with no fstat of its own, taken as the file
    // of identity `taken` (what stat said of its path just before it was
    // opened): an fstat after the read must find the file read to be that
    // one (its device and inode), else the hash is empty; it is kept only
    // where that fstat finds the whole identity unchanged.
    static MuscleString GetTakenFileHash(int fd, Stringic const& path, struct stat const& taken);
    // The hash GetFileHash keeps for the file of identity `status` (what
    // stat says of it now), empty where it keeps none: a file whose hash is
    // kept needs no open to be told it.
    static MuscleString KeptFileHash(struct stat const& status);
    static MuscleString GetCredFileHash(Stringic const& path);
};

// The plain SHA-1 of files (GetFileHash with 0 and 0), kept by the identity
// of the file that was opened and read: device, inode, size, modification
// and status-change times as fstat gives them. A changed file has another
// identity (the system sets the status-change time on every write, and no
// caller can set it back), so it is hashed again.
//
// The times tick coarsely: a write within the same tick as the hash could
// leave them as they were. So a file whose status changed less than
// `settleSeconds` ago (by `clock`, seconds of the wall clock) is hashed and
// not kept, nor is one whose identity changed while it was read. At most
// `capacity` files are kept; beyond that the oldest entry goes. Failures are
// GetFileHash's. Any thread.
class CKWDFileHashCache {
public:
    using Clock = std::function<std::int64_t()>;

    CKWDFileHashCache(std::int64_t settleSeconds, std::size_t capacity, Clock clock);
    CKWDFileHashCache(CKWDFileHashCache const&) = delete;
    CKWDFileHashCache& operator=(CKWDFileHashCache const&) = delete;

    MuscleString Hash(Stringic const& path);
    // The same for the regular file open on `fd`, which stays open.
    MuscleString Hash(int fd, Stringic const& path);
    // The same, by the identity of `opened`, what fstat said of it when it
    // was opened.
    MuscleString Hash(int fd, Stringic const& path, struct stat const& opened);
    // The same for a file taken by its identity before it was opened
    // (GetTakenFileHash): empty where the file read is not that one.
    struct Taken {};
    MuscleString Hash(int fd, Stringic const& path, struct stat const& taken, Taken);
    // The hash kept for the identity of `status`, empty where none is.
    MuscleString Kept(struct stat const& status) const;
    std::size_t Size() const;

    // The one GetFileHash uses: files settled for 2 seconds, 1,024 of them.
    static CKWDFileHashCache& Process();

    // dev, inode, size, modification and status-change times (s, ns).
    using Identity = std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t,
                                std::int64_t, std::int64_t, std::int64_t>;
    static Identity IdentityOf(struct stat const& info);

private:
    // `taken`: the file's identity is not yet known to be the file read.
    MuscleString Hash(CKWDHashInput& file, bool taken = false);

    std::int64_t const m_settleSeconds;
    std::size_t const m_capacity;
    Clock const m_clock;
    mutable std::mutex m_mutex;
    std::map<Identity, MuscleString> m_hashes;
    std::deque<Identity> m_order;  // oldest first
};
