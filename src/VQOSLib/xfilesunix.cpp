/*
 * Wraps the POSIX calls for files, folders, streams and mount tables in functions that report
 * failure by their return value, errno usually coming from the failing call. A search lives in a
 * heap-allocated handle: XFindFirstFile creates it and delivers the first match, XFindNextFile
 * reads on from the same directory stream, and XFindClose ends both. The tree functions build on
 * the simpler ones; they pass over errors on single entries and let a last rmdir or existence test
 * decide the result. Moves and copies of single files first go through a common check of their
 * arguments and the target.
 */
#include "VQOSLib/xfilesunix.h"

#include "VQOSLib/xdescriptorunix.h"

#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <unistd.h>
#include <utime.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// The path without one trailing "/" (but "/" stays "/").
std::string WithoutTrailingSlash(const char* path) {
    std::string text(path);
    if (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// Each directory lists itself and its parent under these names, so a tree walk that did not skip
// them would recurse into itself or climb out of the folder.
bool IsDotOrDotDot(const char* name) {
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// Uses lstat, so a symbolic link to a directory is not one here. XRemoveDirectory therefore
// unlinks such a link and does not descend into the folder it points to.
bool IsRealDirectory(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether a move or copy from `from` to `to` may go ahead.
bool MayReplace(const char* from, const char* to, bool failIfExists) {
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return false;
    }
    struct stat status;
    // The target is looked at only when failIfExists is set; otherwise the caller's rename or
    // truncating open replaces an existing file.
    if (failIfExists && stat(to, &status) == 0) {
        errno = EEXIST;
        return false;
    }
    return true;
}

// The seconds are stored as they are, without conversion to another unit or split over the two
// halves: 1000 gives a low part of 1000, a high part of 0 and seconds of 1000.
XFileTime SecondsAsFileTime(time_t seconds) {
    XFileTime time{};
    time.dwLowDateTime = static_cast<uint64_t>(seconds);
    time.dwHighDateTime = 0;
    time.seconds = seconds;
    return time;
}

}  // namespace

// ---- tests and times -------------------------------------------------------

bool XFileExists(const char* path) {
    // Because stat follows symbolic links, a link whose target is gone counts as not existing.
    struct stat status;
    return path != nullptr && stat(path, &status) == 0;
}

time_t XFileUpdateTime(const char* path) {
    struct stat status;
    return path != nullptr && stat(path, &status) == 0 ? status.st_mtime : static_cast<time_t>(-1);
}

time_t XFileAccessTime(const char* path) {
    struct stat status;
    return path != nullptr && stat(path, &status) == 0 ? status.st_atime : static_cast<time_t>(-1);
}

// st_ctime is the time of the last change to the inode, which a chmod or rename can also move. On
// failure the answer is the current time, unlike the -1 of the two functions above, so a caller
// cannot recognise an error by the value.
time_t XFileCreationTime(const char* path) {
    struct stat status;
    return path != nullptr && stat(path, &status) == 0 ? status.st_ctime : time(nullptr);
}

int64_t XGetFileLengthFromName(const char* path) {
    struct stat status;
    return path != nullptr && stat(path, &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

// A failure gives 0, the same as an empty file, whereas the variant by name gives -1.
int64_t XGetFileLengthFromfd(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : 0;
}

bool XIseof(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
        return false;
    }
    // Seeking by 0 from the current position only asks for the offset. An empty file is at its end
    // at once (0 >= 0), an offset beyond the size counts as the end too, and a descriptor that
    // cannot seek, such as a pipe, gives false.
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    return offset >= 0 && offset >= status.st_size;
}

// ---- removal, renaming, folders -------------------------------------------

int XRemove(const char* path) {
    // Nothing to remove counts as success, so callers may pass an unset path.
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    return remove(path) == 0 ? 0 : -1;
}

int XRename(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return rename(from, to) == 0 ? 0 : -1;
}

// Relies on rename alone: a target on another file system makes it fail with EXDEV, and no copy is
// tried instead.
bool XMoveFile(const char* from, const char* to, bool failIfExists) {
    return MayReplace(from, to, failIfExists) && rename(from, to) == 0;
}

bool XPathIsDirectory(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    // The test is whether the folder can be opened, so a directory without read permission gives
    // false, while a link to a readable directory gives true.
    DIR* folder = opendir(WithoutTrailingSlash(path).c_str());
    if (folder == nullptr) {
        return false;
    }
    closedir(folder);
    return true;
}

bool XDirectoryExists(const char* path) {
    return XPathIsDirectory(path);
}

bool XCreateDirectory(const char* path, const mode_t* mode) {
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
        return false;
    }
    // The process's umask still takes bits away from the mode, be it the caller's or the default.
    // The parent must exist; XCreateDirectoryTree makes missing ones.
    return mkdir(WithoutTrailingSlash(path).c_str(), mode != nullptr ? *mode : 0755) == 0;
}

bool XGetCurrentDirectory(size_t size, char* buffer) {
    return buffer != nullptr && size > 0 && getcwd(buffer, size) != nullptr;
}

bool XSetCurrentDirectory(const char* path) {
    return path != nullptr && chdir(path) == 0;
}

int XChmod(const char* path, mode_t mode) {
    return path != nullptr && chmod(path, mode) == 0 ? 0 : -1;
}

int XUpdateFileTimeStampFromName(const char* path, time_t seconds) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The one value sets both the access and the modification time.
    struct utimbuf times = {seconds, seconds};
    return utime(path, &times) == 0 ? 0 : -1;
}

int XUpdateFileTimeStampFromfd(int /*fd*/, time_t /*seconds*/) {
    errno = ENOSYS;
    return -1;
}

int XFileSetTime(int /*fd*/, int64_t /*microseconds*/) {
    errno = ENOSYS;
    return -1;
}

bool XUpdateFileCreationTimeStamp(const char* /*path*/, time_t /*seconds*/) {
    return true;
}

// Expects whole seconds, the unit SecondsAsFileTime stores, and so only changes the type.
bool XFileTimeTotime_t(int64_t fileTime, time_t* seconds) {
    if (seconds == nullptr) {
        errno = EINVAL;
        return false;
    }
    *seconds = static_cast<time_t>(fileTime);
    return true;
}

// ---- streams -----------------------------------------------------------------

int Xfsetpos(FILE* stream, int64_t position) {
    return stream != nullptr && fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0 ? 0
                                                                                            : -1;
}

int Xfgetpos(FILE* stream, int64_t* position) {
    if (stream == nullptr || position == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const off_t offset = ftello(stream);
    if (offset < 0) {
        return -1;
    }
    *position = offset;
    return 0;
}

bool XSetEndOfFile(FILE* stream) {
    // Flushing first brings the buffered bytes into the file and reports a failed write before the
    // size is changed. With the stream at offset 100, a file of 250 bytes is then cut to 100, and
    // one of 40 bytes is extended to 100 with zeros.
    if (stream == nullptr || fflush(stream) != 0) {
        return false;
    }
    const off_t offset = ftello(stream);
    return offset >= 0 && ftruncate(fileno(stream), offset) == 0;
}

int XFileStreamLock(FILE* stream) {
    if (stream == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return XWholeFileLock(fileno(stream), F_WRLCK);
}

// Only the descriptor is handed on, so bytes still in the stream's buffer are not written here; a
// writer has to flush before unlocking if the next holder is to see them.
int XFileStreamUnlock(FILE* stream) {
    if (stream == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return XWholeFileLock(fileno(stream), F_UNLCK);
}

// ---- searches ------------------------------------------------------------

struct XFindHandle {
    // Holds no trailing "/" for an ordinary folder; the root is kept as "/".
    std::string folder;
    std::string pattern;
    // Owned by the handle but not closed by a destructor: whoever deletes the handle must call
    // closedir first.
    DIR* stream = nullptr;
};

namespace {

// Reads on to the next entry matching the handle's pattern and fills `data`.
// 1 found, 0 no more entries, -1 the status of the match cannot be read.
int NextMatch(XFindHandle* handle, XFindData* data) {
    for (;;) {
        errno = 0;
        const struct dirent* entry = readdir(handle->stream);
        if (entry == nullptr) {
            return 0;
        }
        // The entries "." and ".." get no special treatment here, so callers that descend into
        // folders have to skip them.
        if (!XPathMatchSpec(entry->d_name, handle->pattern.c_str())) {
            continue;
        }
        const std::string path = handle->folder + "/" + entry->d_name;
        struct stat status;
        // The link itself is examined, not its target, so a link to a folder is reported with
        // isDirectory 0. An entry deleted since readdir returned it makes lstat fail and ends this
        // call with -1.
        if (lstat(path.c_str(), &status) != 0) {
            return -1;
        }
        // The caller reuses one structure for a whole search, so the previous match is wiped
        // before the new one is filled in.
        memset(data, 0, sizeof *data);
        snprintf(data->name, sizeof data->name, "%s", entry->d_name);
        snprintf(data->pattern, sizeof data->pattern, "%s", handle->pattern.c_str());
        data->isDirectory = S_ISDIR(status.st_mode) ? 1 : 0;
        data->creationTime = SecondsAsFileTime(status.st_ctime);
        data->accessTime = SecondsAsFileTime(status.st_atime);
        data->modificationTime = SecondsAsFileTime(status.st_mtime);
        data->status = status;
        return 1;
    }
}

}  // namespace

XFINDHANDLE XFindFirstFile(const char* pathPattern, XFindData* data) {
    const char* slash = pathPattern != nullptr ? strrchr(pathPattern, '/') : nullptr;
    if (slash == nullptr || data == nullptr) {
        errno = XFIND_NO_MORE_FILES;
        return XINVALID_FIND_HANDLE;
    }
    auto handle = std::make_unique<XFindHandle>();
    handle->folder.assign(pathPattern, static_cast<size_t>(slash - pathPattern));
    if (handle->folder.empty()) {
        handle->folder = "/";
    }
    handle->pattern = slash + 1;
    // Taken as "every name", so that entries without a dot are found as well.
    if (handle->pattern == "*.*") {
        handle->pattern = "*";
    }
    handle->stream = opendir(handle->folder.c_str());
    if (handle->stream == nullptr) {
        errno = XFIND_NO_MORE_FILES;
        return XINVALID_FIND_HANDLE;
    }
    const int found = NextMatch(handle.get(), data);
    if (found != 1) {
        // The error is picked before closedir, which may itself change errno, and set again
        // afterwards.
        const int error = found == 0 ? XFIND_NO_MORE_FILES : errno;
        closedir(handle->stream);
        errno = error;
        return XINVALID_FIND_HANDLE;
    }
    // From here the caller owns the handle and must give it to XFindClose.
    return handle.release();
}

bool XFindNextFile(XFINDHANDLE handle, XFindData* data) {
    if (handle == nullptr || handle == XINVALID_FIND_HANDLE || data == nullptr) {
        errno = EINVAL;
        return false;
    }
    const int found = NextMatch(handle, data);
    // For -1, errno keeps the cause left by lstat. The handle stays open in either case and still
    // needs XFindClose.
    if (found == 0) {
        errno = XFIND_NO_MORE_FILES;
    }
    return found == 1;
}

bool XFindClose(XFINDHANDLE handle) {
    if (handle == nullptr || handle == XINVALID_FIND_HANDLE) {
        errno = EINVAL;
        return false;
    }
    // The handle is freed even when closedir fails, so it must not be used again whatever the
    // result.
    const bool closed = handle->stream == nullptr || closedir(handle->stream) == 0;
    delete handle;
    return closed;
}

// ---- trees -------------------------------------------------------------------

int XRemoveDirectory(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    const std::string folder = WithoutTrailingSlash(path);
    DIR* stream = opendir((folder + "/").c_str());
    if (stream == nullptr) {
        return -1;
    }
    while (const struct dirent* entry = readdir(stream)) {
        if (IsDotOrDotDot(entry->d_name)) {
            continue;
        }
        const std::string child = folder + "/" + entry->d_name;
        if (IsRealDirectory(child)) {
            // Results for single entries are ignored here, as whatever could not be deleted makes
            // the rmdir below fail. Each level keeps its directory stream open during the
            // recursion, so a deep tree uses one descriptor per level.
            XRemoveDirectory(child.c_str());
        } else {
            unlink(child.c_str());
        }
    }
    closedir(stream);
    return rmdir(folder.c_str()) == 0 ? 0 : -1;
}

bool XCreateDirectoryTree(const char* path, const mode_t* mode) {
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
        return false;
    }
    if (!XFileExists(path)) {
        const std::string text(path);
        // Starts at index 1 to pass over a leading "/". For "/a/b/c" the loop makes "/a" and
        // "/a/b", and the step after it makes the full path; for "/a/b/" the loop has already made
        // "/a/b" at the last slash.
        for (size_t slash = text.find('/', 1); slash != std::string::npos;
             slash = text.find('/', slash + 1)) {
            // The result is ignored because mkdir also fails for parents that already exist; the
            // existence test at the end decides.
            XCreateDirectory(text.substr(0, slash).c_str(), mode);
        }
        if (text.back() != '/') {
            XCreateDirectory(path, mode);
        }
    }
    return XFileExists(path);
}

int XMoveFolder(const char* from, const char* to, bool recurse) {
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (!XFileExists(to)) {
        XCreateDirectoryTree(to, nullptr);
    }
    const std::string source = WithoutTrailingSlash(from);
    const std::string target = WithoutTrailingSlash(to);
    XFindData data;
    XFINDHANDLE search = XFindFirstFile((source + "/*").c_str(), &data);
    if (search != XINVALID_FIND_HANDLE) {
        do {
            if (IsDotOrDotDot(data.name)) {
                continue;
            }
            const std::string entryFrom = source + "/" + data.name;
            const std::string entryTo = target + "/" + data.name;
            // A rename replaces a file of the same name in the target. One that fails is passed
            // over, and the entry stays in the source.
            if (data.isDirectory == 0) {
                rename(entryFrom.c_str(), entryTo.c_str());
            } else if (recurse) {
                // Subfolders are merged entry by entry into a target folder that may already
                // exist, instead of being renamed as a whole.
                XMoveFolder(entryFrom.c_str(), entryTo.c_str(), recurse);
            }
        } while (XFindNextFile(search, &data));
        XFindClose(search);
    }
    // Succeeds only if the source is now empty. An entry that could not be moved, or a subfolder
    // met with recurse false, therefore gives -1, while what was moved stays in the target.
    return rmdir(source.c_str()) == 0 ? 0 : -1;
}

bool XCopyFile(const char* from, const char* to, bool failIfExists) {
    if (!MayReplace(from, to, failIfExists)) {
        return false;
    }
    const int source = open(from, O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return false;
    }
    struct stat status;
    if (fstat(source, &status) != 0) {
        close(source);
        return false;
    }
    // Opened only once the source is open and its status read, because O_TRUNC empties an existing
    // target: a missing source leaves the target as it was. A new file gets 0666 less the umask,
    // not the mode of the source.
    const int target = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (target < 0) {
        close(source);
        return false;
    }
    const size_t block = status.st_blksize > 0 ? static_cast<size_t>(status.st_blksize) : 4096;
    // The nothrow form turns a lack of memory into a false result, so both descriptors are still
    // closed below.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[block]);
    bool copied = buffer != nullptr;
    while (copied) {
        const ssize_t n = read(source, buffer.get(), block);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            copied = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (!XWriteAll(target, buffer.get(), static_cast<size_t>(n))) {
            copied = false;
            break;
        }
    }
    close(source);
    // Some file systems, network ones among them, report a failed write only at close, so this
    // result counts towards the copy's.
    if (close(target) != 0) {
        copied = false;
    }
    return copied;
}

char* XCreateUniqueFile(char* buffer, const char* folder, size_t bufferSize) {
    constexpr size_t kMinBuffer = 16;
    constexpr size_t kMaxFolder = 259;
    static constexpr char kTemplate[] = "FXXXXXX";
    if (buffer == nullptr || bufferSize < kMinBuffer) {
        errno = EINVAL;
        return nullptr;
    }
    std::string path;
    if (folder != nullptr) {
        const size_t length = strlen(folder);
        if (length == 0 || length > kMaxFolder) {
            errno = EINVAL;
            return nullptr;
        }
        path = folder;
        if (path.back() != '/') {
            path += '/';
        }
    }
    path += kTemplate;
    // The 1 is for the terminating null. Folder "/tmp" gives "/tmp/FXXXXXX", 12 characters and so
    // 13 bytes; the longest folder allowed, 259 characters without a final slash, needs 259 + 1 +
    // 7 + 1 = 268.
    if (path.size() + 1 > bufferSize) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    memcpy(buffer, path.c_str(), path.size() + 1);
    // Replaces the X characters in the caller's buffer and creates the file in one step, so no
    // other process can take the name in between. The empty file stays after the close to reserve
    // the name, and removing it is left to the caller.
    const int fd = mkostemp(buffer, O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    close(fd);
    return buffer;
}

int64_t XGetDiskFreeSpaceInMB(const char* path, int64_t* freeMB, int64_t* totalMB) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::string folder(path);
    // The last component is cut off, so the file itself need not exist yet: "/data/x" asks about
    // "/data", "/x" about "/", and "x" about the current folder.
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
    } else {
        folder.resize(slash == 0 ? 1 : slash);
    }
    struct statfs info;
    if (statfs(folder.c_str(), &info) != 0) {
        return -1;
    }
    const int64_t blockSize = static_cast<int64_t>(info.f_bsize);
    // Dividing the block count by 1024 first keeps the product small but rounds down: 1000000 free
    // blocks of 4096 bytes give 976, then 3997696, then 3904 MB. Fewer than 1024 blocks give 0.
    // f_bfree includes blocks reserved for the superuser.
    const int64_t freeFigure = blockSize * static_cast<int64_t>(info.f_bfree / 1024) / 1024;
    const int64_t totalFigure = blockSize * static_cast<int64_t>(info.f_blocks / 1024) / 1024;
    if (freeMB != nullptr) {
        *freeMB = freeFigure;
    }
    if (totalMB != nullptr) {
        *totalMB = totalFigure;
    }
    return freeFigure;
}

// ---- mounted file systems ---------------------------------------------------

namespace {

bool TypeIsSelected(const char* type, unsigned flags) {
    // Compared as a whole value, not bit by bit. Types outside the lists below, such as "xfs", are
    // selected only this way.
    if (flags == XDRIVES_ALL) {
        return true;
    }
    struct Group {
        unsigned flag;
        // The loop below stops at the null entry, so the array has room for four names and that
        // end mark.
        const char* types[5];
    };
    static const Group groups[] = {
        {XDRIVES_LOCAL, {"ufs", "ext2", "ext3", "ext4", nullptr}},
        {XDRIVES_NETWORK, {"smbfs", "nfs", nullptr}},
        {XDRIVES_FLOPPY, {"fd", "floppy", nullptr}},
    };
    for (const Group& group : groups) {
        if ((flags & group.flag) == 0) {
            continue;
        }
        for (const char* const* name = group.types; *name != nullptr; ++name) {
            if (strcmp(type, *name) == 0) {
                return true;
            }
        }
    }
    // A substring is enough here, which accepts "iso9660".
    return (flags & XDRIVES_CDROM) != 0 && strstr(type, "iso") != nullptr;
}

}  // namespace

bool XGetLogicalDriveStrings(XDriveList* list, int* count, unsigned flags) {
    if (list == nullptr || count == nullptr) {
        errno = EINVAL;
        return false;
    }
    FILE* table = setmntent("/etc/mtab", "re");
    if (table == nullptr) {
        return false;
    }
    // One zeroed block holds XDRIVES_MAX path buffers of fixed size, so a single free releases the
    // whole list.
    auto* mounts =
        static_cast<XDriveList>(calloc(XDRIVES_MAX, sizeof *static_cast<XDriveList>(nullptr)));
    if (mounts == nullptr) {
        endmntent(table);
        errno = ENOMEM;
        return false;
    }
    int found = 0;
    struct mntent entry;
    char work[4096];
    // The count is tested first, so nothing is written past the last buffer; further mounts are
    // left out without an error. The strings in entry point into work, which the next call
    // overwrites, hence the copy below.
    while (found < XDRIVES_MAX && getmntent_r(table, &entry, work, sizeof work) != nullptr) {
        if (TypeIsSelected(entry.mnt_type, flags)) {
            snprintf(mounts[found], XPATH_BUFFER_SIZE, "%s", entry.mnt_dir);
            ++found;
        }
    }
    endmntent(table);
    *list = mounts;
    *count = found;
    // Finding no matching mount is also a success, with a count of 0 and a list that still has to
    // go to XGetLogicalDriveStringsCleanup.
    return true;
}

void XGetLogicalDriveStringsCleanup(XDriveList list) {
    free(list);
}
