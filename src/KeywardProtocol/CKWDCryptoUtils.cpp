/*
 * Hashes files to hexadecimal text and remembers the hashes of files that have not changed. Path
 * and descriptor calls wrap their file in CKWDHashInput, which checks that it is a regular file
 * and reads it by position. Plain hashes pass through one process-wide cache keyed by the file's
 * stat data, while a hash with extra numbers or of a credential file is computed afresh each time.
 * A CKWDHashStop on the calling thread can end a long read with an exception. The cache's mutex
 * guards only its lookups and updates, so files are hashed outside it.
 */
#include "KeywardProtocol/CKWDCryptoUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

#include "Cryptolib/vqcrypto_hash.h"
#include "KeywardProtocol/CKWDCryptoUtilsExceptionBase.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Owbglbl/HexConversion.h"

namespace {

constexpr char kUnit[] = "KWDCryptoUtils";
constexpr int kSha1 = 1;
// Bounds the digest in bytes; HexDigest sizes its text from it.
constexpr unsigned kDigestBufferSize = 64;
// Large blocks: the daemon hashes executables of several megabytes, and every
// block is a system call.
constexpr std::size_t kFileBlock = 64 * 1024;
constexpr std::size_t kTextBlock = 4095;

// The line is a parameter so that the exception names the caller's place instead of this one.
[[noreturn]] void Fail(std::string const& message, int line) {
    throw CKWDCRYPTOCredFileHashFailure("CKWDCRYPTOCredFileHashFailure", kKWDStaticClass, message,
                                        -1, -1, kUnit, line, true, true);
}

[[noreturn]] void HashFailed(Stringic const& path, int code, int line) {
    Fail(StFormatMsg("004E Failed to hash file [%s]. Error code: [%d]", path.Cstr(), code), line);
}

// Head of this thread's chain of CKWDHashStop objects. Being per thread, a stop does not affect
// hashing done on other threads.
thread_local CKWDHashStop* t_hashStop = nullptr;

// 005E when the thread's CKWDHashStop names a reason.
void StopIfAsked(Stringic const& path, int line) {
    std::string const reason = CKWDHashStop::Reason();
    if (!reason.empty())
        Fail(StFormatMsg("005E Hashing of file [%s] stopped: %s", path.Cstr(), reason.c_str()),
             line);
}

}  // namespace

// Stops nest: the newest takes over and remembers the one before it. They must be destroyed on the
// same thread and in reverse order, or the destructor would put back the wrong one.
CKWDHashStop::CKWDHashStop(Check check) : m_check(std::move(check)), m_previous(t_hashStop) {
    t_hashStop = this;
}

CKWDHashStop::~CKWDHashStop() {
    t_hashStop = m_previous;
}

// Asks only the innermost stop. An empty text means go on, and is also the answer when there is no
// stop or its check is an empty function.
std::string CKWDHashStop::Reason() {
    return t_hashStop != nullptr && t_hashStop->m_check ? t_hashStop->m_check() : std::string();
}

// An open regular file, read from its start: opened here and closed on
// every path, or a descriptor the caller opened, which stays open.
class CKWDHashInput {
public:
    explicit CKWDHashInput(Stringic const& path) : m_path(path), m_owned(true) {
        // Non-blocking open: a pipe named by the path must not stall the caller.
        m_fd = ::open(path.Cstr(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            Fail(StFormatMsg("001E Error opening file: [%s]", path.Cstr()), __LINE__);
        // A constructor that throws gets no destructor call, so the descriptor has to be closed
        // here before ReadFailed throws.
        if (::fstat(m_fd, &m_info) != 0 || !S_ISREG(m_info.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            ReadFailed();
        }
    }
    // Borrows the descriptor: m_owned is false, so neither Close nor the destructor closes it.
    CKWDHashInput(int fd, Stringic const& path) : m_path(path), m_fd(fd), m_owned(false) {
        if (m_fd < 0 || ::fstat(m_fd, &m_info) != 0 || !S_ISREG(m_info.st_mode))
            ReadFailed();
    }
    // A descriptor the caller opened, of which fstat said `opened` (or stat
    // of its path, just before it was opened).
    CKWDHashInput(int fd, Stringic const& path, struct stat const& opened)
        : m_path(path), m_fd(fd), m_owned(false), m_info(opened) {
        if (m_fd < 0 || !S_ISREG(m_info.st_mode))
            ReadFailed();
    }
    ~CKWDHashInput() {
        if (m_owned && m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    CKWDHashInput(CKWDHashInput const&) = delete;
    CKWDHashInput& operator=(CKWDHashInput const&) = delete;

    // Up to `size` bytes; 0 at the end of the file.
    std::size_t Read(char* buffer, std::size_t size) {
        for (;;) {
            // By position: a descriptor the caller opened may have been
            // read before.
            ssize_t const n = ::pread(m_fd, buffer, size, m_offset);
            if (n >= 0) {
                m_offset += n;
                return static_cast<std::size_t>(n);
            }
            // A read interrupted by a signal is tried again at the same offset; other errors raise
            // 002E.
            if (errno != EINTR)
                ReadFailed();
        }
    }
    // Forgets the descriptor before closing it, so the destructor does not close it again when
    // this throws. Now must be called before this, since it needs the descriptor.
    void Close() {
        int const fd = m_fd;
        m_fd = -1;
        if (m_owned && ::close(fd) != 0)
            Fail(StFormatMsg("003E Error closing file: [%s]", m_path.Cstr()), __LINE__);
    }
    Stringic const& Path() const { return m_path; }
    [[noreturn]] void ReadFailed() const {
        Fail(StFormatMsg("002E Error reading file: [%s]", m_path.Cstr()), __LINE__);
    }
    // What fstat said when the file was opened (or stat of its path just
    // before), and what fstat says now (false where it cannot).
    struct stat const& Opened() const {
        return m_info;
    }
    // Reads the open descriptor, not the path, so a file renamed over the path does not show up
    // here.
    bool Now(struct stat& now) const { return ::fstat(m_fd, &now) == 0; }

private:
    Stringic m_path;
    int m_fd = -1;
    bool m_owned;
    off_t m_offset = 0;
    struct stat m_info {};
};

namespace {

MuscleString HexDigest(unsigned char const* digest, unsigned length) {
    // Two digits per byte and a terminator: 2 * 64 + 1 = 129 characters at most. A 20-byte SHA-1
    // digest fills 40 of them.
    char text[2 * kDigestBufferSize + 1] = {};
    Vec2Hex(digest, text, static_cast<int>(length));
    return MuscleString(text);
}

// The hash of an open file and of `first` and `second` (see GetFileHash);
// the file stays open.
MuscleString HashOpenFile(CKWDHashInput& file, Stringic const& path, long first, long second) {
    vqcrypto_hash_handle* hash = nullptr;
    int rc = vqcrypto_hash_init(kSha1, &hash);
    if (rc != 0)
        HashFailed(path, rc, __LINE__);
    // Ends the hash on the failure paths.
    struct HashGuard {
        // Held by reference, so the destructor sees the handle's value at that moment and shuts
        // the hash down only if it is not null.
        vqcrypto_hash_handle*& h;
        ~HashGuard() {
            if (h != nullptr)
                vqcrypto_hash_shutdown(&h);
        }
    } guard{hash};
    std::unique_ptr<char[]> const block(new char[kFileBlock]);  // too large for a worker's stack
    // Asked once before the first read, so that even a small or empty file can be stopped.
    StopIfAsked(path, __LINE__);
    std::size_t sinceAsked = 0;
    for (;;) {
        std::size_t const n = file.Read(block.get(), kFileBlock);
        if (n == 0)
            break;
        // Counts bytes since the last question, keeping the check from running for every block.
        if ((sinceAsked += n) >= CKWDHashStop::kEvery) {
            sinceAsked = 0;
            StopIfAsked(path, __LINE__);
        }
        rc = vqcrypto_hash_update(hash, static_cast<unsigned>(n), block.get());
        if (rc != 0)
            HashFailed(path, rc, __LINE__);
    }
    char number[32];
    // A zero is left out rather than hashed as "0". With first 7 and second 42 the digest covers
    // the file's bytes followed by "742".
    if (first != 0) {
        int const length = std::snprintf(number, sizeof number, "%d", static_cast<int>(first));
        rc = vqcrypto_hash_update(hash, static_cast<unsigned>(length), number);
        if (rc != 0)
            HashFailed(path, rc, __LINE__);
    }
    if (second != 0) {
        int const length =
            std::snprintf(number, sizeof number, "%lld", static_cast<long long>(second));
        rc = vqcrypto_hash_update(hash, static_cast<unsigned>(length), number);
        if (rc != 0)
            HashFailed(path, rc, __LINE__);
    }
    unsigned char digest[kDigestBufferSize] = {};
    unsigned digestLength = 0;
    rc = vqcrypto_hash_final(&hash, sizeof digest, &digestLength, digest);
    if (rc != 0)
        HashFailed(path, rc, __LINE__);
    return HexDigest(digest, digestLength);
}

}  // namespace

MuscleString CKWDCryptoUtils::GetFileHash(Stringic const& path, long first, long second) {
    // Only without extra numbers does the result depend on the content alone, which is what the
    // cache stores.
    if (first == 0 && second == 0)
        return CKWDFileHashCache::Process().Hash(path);
    CKWDHashInput file(path);
    MuscleString hash = HashOpenFile(file, path, first, second);
    // Closed explicitly so that a failing close is reported as 003E; the destructor would ignore
    // it.
    file.Close();
    return hash;
}

CKWDFileHashCache::CKWDFileHashCache(std::int64_t settleSeconds, std::size_t capacity, Clock clock)
    : m_settleSeconds(settleSeconds), m_capacity(capacity), m_clock(std::move(clock)) {}

// The cache key: device, inode, size, and modification and change times to the nanosecond. A file
// whose stat data changes gets a new key, so its old entry is no longer found and stays until it
// is pushed out.
CKWDFileHashCache::Identity CKWDFileHashCache::IdentityOf(struct stat const& info) {
    return Identity(
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
        static_cast<std::int64_t>(info.st_mtim.tv_nsec),
        static_cast<std::int64_t>(info.st_ctim.tv_sec),
        static_cast<std::int64_t>(info.st_ctim.tv_nsec));
}

MuscleString CKWDCryptoUtils::GetFileHash(int fd, Stringic const& path) {
    return CKWDFileHashCache::Process().Hash(fd, path);
}

// Takes the caller's stat data as the file's identity, which saves an fstat here.
MuscleString CKWDCryptoUtils::GetFileHash(int fd, Stringic const& path, struct stat const& opened) {
    return CKWDFileHashCache::Process().Hash(fd, path, opened);
}

// For stat data taken from the path before the file was opened. The result is empty when the
// descriptor turns out to be another file, so the caller must treat an empty text as no hash.
MuscleString CKWDCryptoUtils::GetTakenFileHash(int fd, Stringic const& path,
                                               struct stat const& taken) {
    return CKWDFileHashCache::Process().Hash(fd, path, taken, CKWDFileHashCache::Taken{});
}

MuscleString CKWDFileHashCache::Hash(Stringic const& path) {
    CKWDHashInput file(path);
    return Hash(file);
}

MuscleString CKWDFileHashCache::Hash(int fd, Stringic const& path) {
    CKWDHashInput file(fd, path);
    return Hash(file);
}

MuscleString CKWDFileHashCache::Hash(int fd, Stringic const& path, struct stat const& opened) {
    CKWDHashInput file(fd, path, opened);
    return Hash(file);
}

MuscleString CKWDFileHashCache::Hash(int fd, Stringic const& path, struct stat const& taken,
                                     Taken) {
    CKWDHashInput file(fd, path, taken);
    return Hash(file, true);
}

// Looks the identity up, otherwise reads the file and keeps the hash if the file has settled and
// is unchanged. The file must still be open on entry.
MuscleString CKWDFileHashCache::Hash(CKWDHashInput& file, bool taken) {
    Stringic const& path = file.Path();
    Identity const identity = IdentityOf(file.Opened());
    {
        // Released before the read, so a large file does not hold up other threads. Two threads
        // may therefore hash the same file at once.
        std::lock_guard<std::mutex> hold(m_mutex);
        auto const found = m_hashes.find(identity);
        if (found != m_hashes.end())
            return found->second;
    }
    MuscleString hash = HashOpenFile(file, path, 0, 0);
    // A file changed very recently could change again without its timestamps showing it, so its
    // hash is returned but not kept. With a change time of 100 and 2 seconds to settle, a clock of
    // 102 is too early and 103 is enough.
    bool const settled =
        static_cast<std::int64_t>(file.Opened().st_ctim.tv_sec) + m_settleSeconds < m_clock();
    // The file as it is after the read: looked at where its hash would be
    // kept, and always for a file taken by its identity before it was
    // opened, which only this look tells to be the file read.
    struct stat now {};
    bool const looked = (taken || (settled && m_capacity > 0)) && file.Now(now);
    // Device and inode decide whether it is the same file. Size and times may differ here; that
    // only prevents keeping the hash.
    if (taken &&
        !(looked && now.st_dev == file.Opened().st_dev && now.st_ino == file.Opened().st_ino)) {
        file.Close();
        return MuscleString();
    }
    // The full identity must match before and after the read, so a hash of content that changed in
    // between is not stored.
    bool const keep = settled && m_capacity > 0 && looked && IdentityOf(now) == identity;
    file.Close();
    if (keep) {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Another thread may have stored this identity meanwhile. Adding to m_order only after a
        // real insertion keeps one entry there for each key in the map, which the eviction relies
        // on.
        if (m_hashes.emplace(identity, hash).second) {
            m_order.push_back(identity);
            // Drops the entries stored first; a lookup does not renew an entry's place.
            while (m_order.size() > m_capacity) {
                m_hashes.erase(m_order.front());
                m_order.pop_front();
            }
        }
    }
    return hash;
}

// Answers from the cache alone and reads no file; an empty text means that no hash is kept for
// this identity.
MuscleString CKWDFileHashCache::Kept(struct stat const& status) const {
    std::lock_guard<std::mutex> hold(m_mutex);
    auto const found = m_hashes.find(IdentityOf(status));
    return found != m_hashes.end() ? found->second : MuscleString();
}

MuscleString CKWDCryptoUtils::KeptFileHash(struct stat const& status) {
    return CKWDFileHashCache::Process().Kept(status);
}

std::size_t CKWDFileHashCache::Size() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_hashes.size();
}

CKWDFileHashCache& CKWDFileHashCache::Process() {
    // Created on the first call, which C++ makes thread-safe for a local static. It keeps up to
    // 1024 hashes and lets a file settle for 2 seconds.
    static CKWDFileHashCache cache(2, 1024,
                                   [] { return static_cast<std::int64_t>(std::time(nullptr)); });
    return cache;
}

// Gathers the text in memory and hashes it in one call, without using the cache.
MuscleString CKWDCryptoUtils::GetCredFileHash(Stringic const& path) {
    CKWDHashInput file(path);
    CQZGDestructableBuffer text;
    std::size_t textLength = 0;
    CQZGDestructableBuffer block(kTextBlock);
    StopIfAsked(path, __LINE__);
    std::size_t sinceAsked = 0;
    for (;;) {
        std::size_t const n = file.Read(block, kTextBlock);
        if (n == 0)
            break;
        if ((sinceAsked += n) >= CKWDHashStop::kEvery) {
            sinceAsked = 0;
            StopIfAsked(path, __LINE__);
        }
        // Takes the block's bytes up to its first zero byte; a block beginning "ab", zero, "cd"
        // adds only "ab". Reading then goes on with the next block.
        std::size_t piece = 0;
        while (piece < n && static_cast<char*>(block)[piece] != '\0')
            ++piece;
        // Doubling growth; ReallocSize keeps the text and wipes a replaced block.
        if (textLength + piece > text.GetSize()) {
            // The second term covers the first block, when doubling an empty buffer still gives 0.
            // Full blocks of 4095 bytes then lead to sizes 4095, 8190 and 16380.
            unsigned long const grown =
                std::max<unsigned long>(2 * text.GetSize(), textLength + piece);
            text.ReallocSize(grown, false);
        }
        std::copy_n(static_cast<char*>(block), piece, static_cast<char*>(text) + textLength);
        textLength += piece;
    }
    file.Close();
    unsigned char digest[kDigestBufferSize] = {};
    unsigned digestLength = 0;
    // An empty text is hashed through a literal, so the call does not depend on a buffer that was
    // never grown.
    int const rc = vqcrypto_hash_message(kSha1, static_cast<unsigned>(textLength),
                                         textLength > 0 ? static_cast<char*>(text) : "",
                                         sizeof digest, &digestLength, digest);
    if (rc != 0)
        HashFailed(path, rc, __LINE__);
    return HexDigest(digest, digestLength);
}
