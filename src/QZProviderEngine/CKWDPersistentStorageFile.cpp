#include "QZProviderEngine/CKWDPersistentStorageFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "Cryptolib/vqcrypto_hash.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZCacheLogger.h"
#include "QZCache/QZCacheRecordText.h"
#include "QZProviderEngine/KWDAbandonedCopies.h"
#include "VQOSLib/xerrnonoteunix.h"
#include "VQOSLib/xreplacefileunix.h"
#include "VQOSLib/xtrustedpathunix.h"

namespace {

constexpr char kUnit[] = "QZProviderEngine/CKWDPersistentStorageFile";
constexpr size_t kReadChunk = 64 * 1024;
// A save's sealed lines go to its new file in parts of about this size.
constexpr size_t kWriteChunk = 64 * 1024;
// Set-aside names tried after the plain one: "<name>.1" to "<name>.99".
constexpr int kSetAsideAttempts = 100;
// A first line that does not open: this many lines after it are tried.
constexpr int kLinesTriedAfterTheFirst = 8;
constexpr int kSha256 = 4;
// Every open of the path: never through a link, and never waiting on what
// is no regular file (a FIFO's open waits for its other end); Checked
// refuses such a file and gives the descriptor back blocking.
constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr unsigned kSha256Length = 32;

std::string FolderOf(std::string const& path) {
    size_t const slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A seal's form: hexadecimal digits only, in pairs.
bool IsSealText(std::string const& line) {
    return line.size() % 2 == 0 &&
           line.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

// The new file of a commit gets the storage's mode whatever the old file's was.
int SetMode(int fd, struct stat const*, void* context) {
    return ::fchmod(fd, static_cast<mode_t>(*static_cast<int*>(context))) == 0 ? 0 : -1;
}

// Appends to a text of sealed lines; a buffer it outgrows is wiped before it
// is dropped.
void AppendWiping(std::string& to, std::string_view more) {
    if (to.size() + more.size() > to.capacity()) {
        std::string grown;
        grown.reserve(std::max(2 * to.capacity(), to.size() + more.size()));
        grown.append(to);
        explicit_bzero(to.data(), to.size());
        to.swap(grown);
    }
    to.append(more);
}

// Renames without ever replacing an existing file: 0, or -1 with errno.
int RenameNoReplace(char const* from, char const* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without the flag: a hard link fails on an existing name too.
    if (::link(from, to) != 0)
        return -1;
    return ::unlink(from);
}

}  // namespace

// The error number is read once, before anything else may change errno, and
// shown with its text beside it.
#define STORAGE_FAIL(E, MESSAGE, error)                                                        \
    do {                                                                                       \
        int const storageError = static_cast<int>(error);                                      \
        QZ_CACHE_RAISE(E, QZSourceClass<CKWDPersistentStorageFile>(), MESSAGE, m_path.c_str(), \
                       storageError, XErrnoNote(storageError).c_str());                        \
    } while (false)

// The SHA-256 of the bytes fed to it, in lower-case hexadecimal digits;
// false when the hash interface fails.
class CKWDPersistentStorageFile::MarkDigest {
public:
    MarkDigest() { m_ok = vqcrypto_hash_init(kSha256, &m_handle) == VQCRYPTO_OK; }
    ~MarkDigest() {
        if (m_handle != nullptr)
            vqcrypto_hash_shutdown(&m_handle);
    }
    MarkDigest(MarkDigest const&) = delete;
    MarkDigest& operator=(MarkDigest const&) = delete;
    void Add(char const* data, size_t size) {
        m_ok = m_ok &&
               vqcrypto_hash_update(m_handle, static_cast<unsigned>(size), data) == VQCRYPTO_OK;
    }
    bool Finish(std::string& mark) {
        unsigned char digest[kSha256Length] = {};
        unsigned length = 0;
        if (!m_ok ||
            vqcrypto_hash_final(&m_handle, sizeof digest, &length, digest) != VQCRYPTO_OK ||
            length != kSha256Length)
            return false;
        static char const digits[] = "0123456789abcdef";
        mark.clear();
        for (unsigned char const byte : digest) {
            mark += digits[byte >> 4];
            mark += digits[byte & 0x0F];
        }
        return true;
    }

private:
    vqcrypto_hash_handle* m_handle = nullptr;
    bool m_ok = false;
};

CKWDPersistentStorageFile::CKWDPersistentStorageFile(std::string path, bool bEncrypt,
                                                     int permissions)
    : CQZPersistentStorageBase(bEncrypt), m_path(std::move(path)), m_permissions(permissions) {}

CKWDPersistentStorageFile::~CKWDPersistentStorageFile() {
    Abandon();
}

void CKWDPersistentStorageFile::CheckFolder() const {
    std::string folder = FolderOf(m_path);
    std::string reason;
    if (::geteuid() == 0) {
        // Root trusts a folder only when root alone can change it and every
        // folder above it: whoever else could would replace the file, plant
        // a link or read what is renamed into it.
        if (folder[0] != '/') {
            char current[PATH_MAX];
            if (::getcwd(current, sizeof current) == nullptr)
                STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E, errno);
            folder = std::string(current) + "/" + folder;
        }
        if (XIsTrustedPath(folder, XTrustedPathKind::kFolder, 0, nullptr, &reason))
            return;
        if (errno == ENOENT)
            STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E, ENOENT);
    } else {
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0)
            STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E, errno);
        // Whoever may write the folder may replace the file or plant a link.
        if (XOnlyOwnerMayWrite(status))
            return;
        reason = "it is writable by group or others";
    }
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_TRACE | CQZCacheLogger::LOG_CATEGORY_ERRORS,
                          QZSourceClass<CKWDPersistentStorageFile>(), kUnit, __LINE__,
                          "035E Folder [%s] of a persistent storage file is refused: %s.",
                          folder.c_str(), reason.c_str());
    STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E, EPERM);
}

void CKWDPersistentStorageFile::OpenForRead() {
    Abandon();
    CheckFolder();
    if (!m_bSwept) {
        // The first read is the load at the start: what saves of an ended
        // process left beside the file (each a whole copy) goes now.
        m_bSwept = true;
        KWDRemoveAbandonedCopies(m_path, "persistent storage file");
    }
    m_fd = Checked(::open(m_path.c_str(), O_RDONLY | kOpenFlags));
    m_buffer.clear();
    m_atEnd = false;
    m_bCut = false;
    m_bLineOpened = false;
    m_bOtherKey = false;
}

int CKWDPersistentStorageFile::Checked(int fd, struct stat* out) const {
    if (fd < 0)
        STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E, errno);
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    else if (status.st_uid != ::geteuid())
        error = EPERM;
    else if (::fchmod(fd, static_cast<mode_t>(m_permissions)) != 0)
        error = errno;
    else if (int const flags = ::fcntl(fd, F_GETFL);
             flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E, error);
    }
    if (out != nullptr)
        *out = status;
    return fd;
}

bool CKWDPersistentStorageFile::OpenForAppend(bool create) {
    Abandon();
    CheckFolder();
    int const flags = O_WRONLY | O_APPEND | kOpenFlags;
    int fd = -1;
    if (create) {
        // Made here, the file's name reaches the disk with the first append;
        // a file already there is not one this storage made.
        fd = ::open(m_path.c_str(), flags | O_CREAT | O_EXCL, static_cast<mode_t>(m_permissions));
        m_bFolderSynced = false;
    } else {
        fd = ::open(m_path.c_str(), flags);
        if (fd < 0 && errno == ENOENT)
            return false;
        m_bFolderSynced = true;
    }
    struct stat status {};
    fd = Checked(fd, &status);
    // A file that has another name beside this one is not written through:
    // an append would change the file under that name too.
    if (status.st_nlink != 1) {
        ::close(fd);
        STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E, EMLINK);
    }
    m_appendFd = fd;
    m_appended = static_cast<uint64_t>(status.st_size);
    return true;
}

void CKWDPersistentStorageFile::Append(std::vector<std::string> const& lines,
                                       std::string const& lead) {
    if (m_appendFd < 0)
        STORAGE_FAIL(CachePersistentStorageWriteException, QZ_CACHE_MSG_008E, EBADF);
    QZWipedText out;
    auto const add = [&](std::string const& line) {
        QZWipedText const physical{Physical(line)};
        AppendWiping(out.text, physical.text);
        AppendWiping(out.text, "\n");
    };
    if (!lead.empty())
        add(lead);
    for (std::string const& line : lines)
        add(line);
    int error = 0;
    for (size_t done = 0; done < out.text.size() && error == 0;) {
        ssize_t const wrote = ::write(m_appendFd, out.text.data() + done, out.text.size() - done);
        if (wrote > 0)
            done += static_cast<size_t>(wrote);
        else if (wrote == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    if (error == 0 && ::fdatasync(m_appendFd) != 0)
        error = errno;
    if (error != 0) {
        // What part of the lines reached the file is unknown: it ends where
        // it ended before (at worst a torn last line, which a read drops).
        (void)!::ftruncate(m_appendFd, static_cast<off_t>(m_appended));
        STORAGE_FAIL(CachePersistentStorageWriteException, QZ_CACHE_MSG_008E, error);
    }
    m_appended += out.text.size();
    if (!m_bFolderSynced) {
        SyncFolder();
        m_bFolderSynced = true;
    }
}

void CKWDPersistentStorageFile::SyncFolder() const {
    int const fd = ::open(FolderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && ::fsync(fd) != 0)
        error = errno;
    if (fd >= 0)
        ::close(fd);
    if (error != 0)
        STORAGE_FAIL(CachePersistentStorageWriteException, QZ_CACHE_MSG_008E, error);
}

void CKWDPersistentStorageFile::Remove() {
    Abandon();
    m_appended = 0;
    if (::unlink(m_path.c_str()) != 0) {
        if (errno == ENOENT)
            return;
        STORAGE_FAIL(CachePersistentStorageWriteException, QZ_CACHE_MSG_008E, errno);
    }
    SyncFolder();
}

void CKWDPersistentStorageFile::RenameOver(std::string const& to) {
    if (::rename(m_path.c_str(), to.c_str()) != 0)
        STORAGE_FAIL(CachePersistentStorageWriteException, QZ_CACHE_MSG_008E, errno);
    m_path = to;
    SyncFolder();
}

bool CKWDPersistentStorageFile::AtEnd() {
    return m_fd < 0 || (m_buffer.empty() && !Fill());
}

void CKWDPersistentStorageFile::OpenForWrite() {
    Abandon();
    CheckFolder();
    struct stat status {};
    if (::lstat(m_path.c_str(), &status) == 0) {
        // The commit replaces what is there: never a link's target, never
        // another user's file.
        if (!S_ISREG(status.st_mode))
            STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E,
                         S_ISLNK(status.st_mode) ? ELOOP : EINVAL);
        if (status.st_uid != ::geteuid())
            STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E, EPERM);
    } else if (errno != ENOENT) {
        STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E, errno);
    }
    // The new file is made now and written as the lines come: the save is
    // never whole in memory, sealed or clear.
    XReplaceFileOptions options;
    options.newFileMode = static_cast<mode_t>(m_permissions);
    options.beforeRename = SetMode;
    options.context = &m_permissions;
    XReplaceStage stage = XReplaceStage::kPrepare;
    if (m_pReplacement == nullptr)
        m_pReplacement = std::make_unique<XReplacement>();
    if (m_pReplacement->Begin(m_path.c_str(), options, &stage) != 0)
        ReplaceFailed(stage, errno);
    m_pMark = std::make_unique<MarkDigest>();
    m_mark.clear();
    m_content.clear();
    m_content.reserve(kWriteChunk);
    m_writing = true;
}

void CKWDPersistentStorageFile::ReplaceFailed(XReplaceStage stage, int error) {
    Abandon();
    switch (stage) {
        case XReplaceStage::kPrepare:
            STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E, error);
        case XReplaceStage::kWrite:
            STORAGE_FAIL(CachePersistentStorageWriteException, QZ_CACHE_MSG_008E, error);
        case XReplaceStage::kRename:
            STORAGE_FAIL(CachePersistentStorageCloseException, QZ_CACHE_MSG_007E, error);
        case XReplaceStage::kSync:
            // As the journal's own folder flush fails: the save is not known
            // to outlive a crash.
            STORAGE_FAIL(CachePersistentStorageWriteException, QZ_CACHE_MSG_008E, error);
    }
    STORAGE_FAIL(CachePersistentStorageWriteException, QZ_CACHE_MSG_008E, error);
}

void CKWDPersistentStorageFile::WriteContent() {
    XReplaceStage stage = XReplaceStage::kWrite;
    int const rc = m_pReplacement->Write(m_content.data(), m_content.size(), &stage);
    int const error = errno;
    explicit_bzero(m_content.data(), m_content.size());
    m_content.clear();
    if (rc != 0)
        ReplaceFailed(stage, error);
}

void CKWDPersistentStorageFile::Close() {
    if (m_fd >= 0) {
        int const fd = m_fd;
        m_fd = -1;
        m_buffer.clear();
        if (::close(fd) != 0)
            STORAGE_FAIL(CachePersistentStorageCloseException, QZ_CACHE_MSG_007E, errno);
        return;
    }
    if (!m_writing)
        return;
    WriteContent();
    m_writing = false;
    m_pMark.reset();
    m_mark.clear();
    XReplaceStage stage = XReplaceStage::kWrite;
    if (m_pReplacement->Commit(nullptr, &stage) != 0)
        ReplaceFailed(stage, errno);
}

void CKWDPersistentStorageFile::Abandon() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_appendFd >= 0) {
        ::close(m_appendFd);
        m_appendFd = -1;
    }
    m_buffer.clear();
    if (m_pReplacement != nullptr)
        m_pReplacement->Abandon();
    if (m_writing || !m_content.empty()) {
        explicit_bzero(m_content.data(), m_content.size());
        m_content.clear();
    }
    m_pMark.reset();
    m_mark.clear();
    m_writing = false;
}

void CKWDPersistentStorageFile::WriteLine(std::string const& line) {
    // After ContentMark the save's bytes are all there.
    if (!m_writing || m_pMark == nullptr)
        STORAGE_FAIL(CachePersistentStorageWriteException, QZ_CACHE_MSG_008E, EBADF);
    QZWipedText const physical{Physical(line)};
    if (!m_content.empty() && m_content.size() + physical.text.size() + 1 > kWriteChunk)
        WriteContent();
    AppendWiping(m_content, physical.text);
    AppendWiping(m_content, "\n");
    m_pMark->Add(physical.text.data(), physical.text.size());
    m_pMark->Add("\n", 1);
    if (m_content.size() >= kWriteChunk)
        WriteContent();
}

std::string CKWDPersistentStorageFile::Physical(std::string const& line) const {
    if (m_bEncrypt)
        return CQZCacheDataCypher::GetInstance()->Encrypt(line);
    // A plain line must stay one physical line.
    if (line.find('\n') != std::string::npos)
        STORAGE_FAIL(CachePersistentStorageWriteException, QZ_CACHE_MSG_008E, EINVAL);
    return line;
}

bool CKWDPersistentStorageFile::Fill() {
    if (m_atEnd)
        return false;
    char chunk[kReadChunk];
    ssize_t got;
    do {
        got = ::read(m_fd, chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // A read error ends the file here; what was read is judged by the
        // cache (a missing line or digest refuses the file).
        m_atEnd = true;
        return false;
    }
    m_buffer.append(chunk, static_cast<size_t>(got));
    return true;
}

std::string CKWDPersistentStorageFile::ReadLine() {
    if (m_fd < 0)
        return std::string();
    size_t scanned = 0;  // bytes of the buffer known to hold no line feed
    size_t newline;
    while ((newline = m_buffer.find('\n', scanned)) == std::string::npos) {
        scanned = m_buffer.size();
        if (scanned > kMaxLineBytes || !Fill())
            break;
    }
    if (newline == std::string::npos && m_buffer.size() > kMaxLineBytes) {
        CQZCacheLogger::Write(
            CQZCacheLogger::LOG_CATEGORY_TRACE | CQZCacheLogger::LOG_CATEGORY_ERRORS,
            QZSourceClass<CKWDPersistentStorageFile>(), kUnit, __LINE__,
            "038E A line of persistent storage file [%s] is longer than %zu bytes.", m_path.c_str(),
            kMaxLineBytes);
        QZ_CACHE_RAISE(CacheInternalErrorException, QZSourceClass<CKWDPersistentStorageFile>(),
                       QZ_CACHE_MSG_001E);
    }
    std::string line;
    m_bCut = newline == std::string::npos && !m_buffer.empty();
    if (newline == std::string::npos) {
        line.swap(m_buffer);  // the last line, without its line feed
    } else {
        line.assign(m_buffer, 0, newline);
        m_buffer.erase(0, newline + 1);
    }
    if (line.empty() || !m_bEncrypt)
        return line;
    try {
        destructablestring const clear = CQZCacheDataCypher::GetInstance()->Decrypt(line);
        m_bLineOpened = true;
        return std::string(clear.Cstr(), clear.Length());
    } catch (CacheDataDecryptException const&) {
        // A first line of a seal's form that does not open was sealed under
        // another key, unless a line after it opens: anything else is damage.
        m_bOtherKey = !m_bLineOpened && IsSealText(line);
        if (m_bOtherKey) {
            bool const cut = m_bCut;
            m_bOtherKey = !LaterLineOpens();
            m_bCut = cut;
        }
        throw;
    }
}

bool CKWDPersistentStorageFile::LaterLineOpens() {
    // The read ends here: what follows is only looked at.
    for (int tried = 0; tried < kLinesTriedAfterTheFirst; ++tried) {
        size_t newline;
        while ((newline = m_buffer.find('\n')) == std::string::npos)
            if (m_buffer.size() > kMaxLineBytes || !Fill())
                break;
        std::string const line = newline == std::string::npos
                                     ? (m_buffer.size() > kMaxLineBytes ? std::string() : m_buffer)
                                     : m_buffer.substr(0, newline);
        m_buffer.erase(0, newline == std::string::npos ? m_buffer.size() : newline + 1);
        if (line.empty())
            return false;
        try {
            CQZCacheDataCypher::GetInstance()->Decrypt(line);
            return true;
        } catch (CacheDataDecryptException const&) {
        }
    }
    return false;
}

std::string CKWDPersistentStorageFile::SetAside(char const* kind) {
    Abandon();
    std::time_t const now = std::time(nullptr);
    struct tm local {};
    char stamp[20] = {};
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(stamp, sizeof stamp, "%d%m%y.%H%M%S", &local) == 0)
        QZ_CACHE_RAISE(CachePersistentStorageRenameException,
                       QZSourceClass<CKWDPersistentStorageFile>(), QZ_CACHE_MSG_033E, EINVAL,
                       XErrnoNote(EINVAL).c_str());
    std::string const base = m_path + "." + kind + "." + stamp;
    std::string name = base;
    int error = 0;
    for (int attempt = 0; attempt < kSetAsideAttempts; ++attempt) {
        if (attempt > 0)
            name = base + "." + std::to_string(attempt);
        if (RenameNoReplace(m_path.c_str(), name.c_str()) == 0)
            return name;
        error = errno;
        if (error != EEXIST)
            break;
    }
    QZ_CACHE_RAISE(CachePersistentStorageRenameException,
                   QZSourceClass<CKWDPersistentStorageFile>(), QZ_CACHE_MSG_033E, error,
                   XErrnoNote(error).c_str());
}

void CKWDPersistentStorageFile::SaveCorruptedFile() {
    std::string const name = SetAside(m_bOtherKey ? "otherkey" : "corrupted");
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_CONSOLE | CQZCacheLogger::LOG_CATEGORY_TRACE,
                          QZSourceClass<CKWDPersistentStorageFile>(), kUnit, __LINE__,
                          m_bOtherKey ? "032I Saving cache file [%s], sealed under another key "
                                        "(another provider user or other cache key settings), "
                                        "as [%s]."
                                      : "032I Saving corrupted cache file [%s] as [%s].",
                          m_path.c_str(), name.c_str());
}

std::string CKWDPersistentStorageFile::ContentMark() const {
    if (!m_writing)
        return std::string();
    // The digest of the save's bytes is finished once; a failure of the
    // hash interface gives no mark.
    if (m_pMark != nullptr) {
        if (!m_pMark->Finish(m_mark))
            m_mark.clear();
        m_pMark.reset();
    }
    return m_mark;
}

std::string CKWDPersistentStorageFile::StoredMark() const {
    CheckFolder();
    int const fd = Checked(::open(m_path.c_str(), O_RDONLY | kOpenFlags));
    MarkDigest digest;
    char chunk[kReadChunk];
    int error = 0;
    for (;;) {
        ssize_t const got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            digest.Add(chunk, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        break;
    }
    ::close(fd);
    std::string mark;
    if (error == 0 && !digest.Finish(mark))
        error = EIO;
    if (error != 0)
        STORAGE_FAIL(CachePersistentStorageOpenException, QZ_CACHE_MSG_006E, error);
    return mark;
}
