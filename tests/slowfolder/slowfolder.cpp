// keyward_slowfolder BACKING MOUNT CONTROL: a folder that behaves as a slow
// or failing disk. MOUNT shows BACKING (a FUSE file system of this process,
// every call passed through to BACKING), and the file CONTROL says, each
// time it changes, how the calls go:
//   sync-delay-ms N   every flush to the disk (fsync and fdatasync of a
//                     file or a folder) waits N milliseconds first; a signal
//                     to the waiting process ends its wait with EINTR, as a
//                     disk's wait ends when its process is killed
//   fail-writes 1     every write, creation, rename, link and truncation
//                     fails with ENOSPC, as on a full disk
//   hold-unlinks 1    every removal of a file waits while the line stands
//                     (the file CONTROL.held names the file it holds, from
//                     the folder's top, with a line feed); a signal to the
//                     waiting process ends its wait with EINTR and the file
//                     stays, as a removal that a kill came before
// (lines of a key and a number; a key missing is 0). At each flush and
// each close, the file CONTROL.written gets the number of bytes written to
// the folder so far. It serves until SIGTERM, then unmounts.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string g_backing;
std::string g_control;

struct Behaviour {
    long syncDelayMs = 0;
    bool failWrites = false;
    bool holdUnlinks = false;
};

std::mutex g_lock;
Behaviour g_behaviour;
ino_t g_controlInode = 0;
timespec g_controlStamp{};

// The control file's behaviour, read again when it changed (the tests
// rename a new file over it).
Behaviour Now() {
    std::lock_guard<std::mutex> hold(g_lock);
    struct stat status {};
    if (::stat(g_control.c_str(), &status) == 0 &&
        (status.st_ino != g_controlInode || status.st_mtim.tv_sec != g_controlStamp.tv_sec ||
         status.st_mtim.tv_nsec != g_controlStamp.tv_nsec)) {
        g_controlInode = status.st_ino;
        g_controlStamp = status.st_mtim;
        Behaviour read;
        std::ifstream file(g_control);
        std::string key;
        long value = 0;
        while (file >> key >> value) {
            if (key == "sync-delay-ms")
                read.syncDelayMs = value;
            else if (key == "fail-writes")
                read.failWrites = value != 0;
            else if (key == "hold-unlinks")
                read.holdUnlinks = value != 0;
        }
        g_behaviour = read;
    }
    return g_behaviour;
}

std::atomic<unsigned long long> g_written{0};

// CONTROL<suffix>, replaced whole by `text`.
void WriteControlFile(char const* suffix, std::string const& text) {
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    std::string const name = g_control + suffix;
    std::string const next = name + ".new";
    if (FILE* out = std::fopen(next.c_str(), "w")) {
        std::fputs(text.c_str(), out);
        std::fclose(out);
        std::rename(next.c_str(), name.c_str());
    }
}

// CONTROL.written.
void WriteStats() {
    WriteControlFile(".written", std::to_string(g_written.load()) + "\n");
}

std::string Real(char const* path) {
    return g_backing + path;
}

int Result(int rc) {
    return rc < 0 ? -errno : rc;
}

// The wait of a slow flush (a change of the delay counts at once); false
// when the caller's process was signalled.
bool SlowFlush() {
    auto const start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start <
           std::chrono::milliseconds(Now().syncDelayMs)) {
        if (fuse_interrupted())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool Full() {
    return Now().failWrites;
}

int GetAttr(char const* path, struct stat* status, fuse_file_info* fi) {
    if (fi != nullptr)
        return Result(::fstat(static_cast<int>(fi->fh), status));
    return Result(::lstat(Real(path).c_str(), status));
}

int ReadLink(char const* path, char* buffer, size_t size) {
    ssize_t const got = ::readlink(Real(path).c_str(), buffer, size - 1);
    if (got < 0)
        return -errno;
    buffer[got] = '\0';
    return 0;
}

int MakeFolder(char const* path, mode_t mode) {
    return Full() ? -ENOSPC : Result(::mkdir(Real(path).c_str(), mode));
}

// Holds a removal while "hold-unlinks" stands; false when the caller's
// process was signalled meanwhile (the file is then left as it is).
bool HeldUnlink(char const* path) {
    bool held = false;
    while (Now().holdUnlinks) {
        if (!held) {
            held = true;
            WriteControlFile(".held", std::string(path + 1) + "\n");
        }
        if (fuse_interrupted())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (held)
        WriteControlFile(".held", "");
    return true;
}

int Unlink(char const* path) {
    if (!HeldUnlink(path))
        return -EINTR;
    return Result(::unlink(Real(path).c_str()));
}

int RemoveFolder(char const* path) {
    return Result(::rmdir(Real(path).c_str()));
}

int Rename(char const* from, char const* to, unsigned int flags) {
    if (Full())
        return -ENOSPC;
    return Result(::renameat2(AT_FDCWD, Real(from).c_str(), AT_FDCWD, Real(to).c_str(), flags));
}

int Link(char const* from, char const* to) {
    return Full() ? -ENOSPC : Result(::link(Real(from).c_str(), Real(to).c_str()));
}

int ChangeMode(char const* path, mode_t mode, fuse_file_info* fi) {
    if (fi != nullptr)
        return Result(::fchmod(static_cast<int>(fi->fh), mode));
    return Result(::chmod(Real(path).c_str(), mode));
}

int ChangeOwner(char const* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    if (fi != nullptr)
        return Result(::fchown(static_cast<int>(fi->fh), uid, gid));
    return Result(::lchown(Real(path).c_str(), uid, gid));
}

int Truncate(char const* path, off_t size, fuse_file_info* fi) {
    // Cutting a file back frees room: a full disk allows it.
    if (fi != nullptr)
        return Result(::ftruncate(static_cast<int>(fi->fh), size));
    return Result(::truncate(Real(path).c_str(), size));
}

int Open(char const* path, fuse_file_info* fi) {
    int const fd = ::open(Real(path).c_str(), fi->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Create(char const* path, mode_t mode, fuse_file_info* fi) {
    if (Full())
        return -ENOSPC;
    int const fd = ::open(Real(path).c_str(), fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Read(char const*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return Result(static_cast<int>(::pread(static_cast<int>(fi->fh), buffer, size, offset)));
}

int Write(char const*, char const* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    if (Full())
        return -ENOSPC;
    // O_APPEND was the opener's: the kernel gives the file's end as offset.
    ssize_t const wrote = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
    if (wrote > 0)
        g_written += static_cast<unsigned long long>(wrote);
    return Result(static_cast<int>(wrote));
}

int StatFs(char const* path, struct statvfs* status) {
    return Result(::statvfs(Real(path).c_str(), status));
}

int Release(char const*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    WriteStats();
    return 0;
}

int Sync(char const*, int dataOnly, fuse_file_info* fi) {
    if (!SlowFlush())
        return -EINTR;
    int const fd = static_cast<int>(fi->fh);
    int const rc = Result(dataOnly ? ::fdatasync(fd) : ::fsync(fd));
    WriteStats();
    return rc;
}

int ReadFolder(char const* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
    DIR* folder = ::opendir(Real(path).c_str());
    if (folder == nullptr)
        return -errno;
    while (dirent* entry = ::readdir(folder)) {
        struct stat status {};
        status.st_ino = entry->d_ino;
        status.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    ::closedir(folder);
    return 0;
}

int SyncFolder(char const* path, int, fuse_file_info*) {
    if (!SlowFlush())
        return -EINTR;
    int const fd = ::open(Real(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    int const rc = Result(::fsync(fd));
    ::close(fd);
    return rc;
}

int Access(char const* path, int mode) {
    return Result(::access(Real(path).c_str(), mode));
}

int SetTimes(char const* path, timespec const times[2], fuse_file_info* fi) {
    if (fi != nullptr)
        return Result(::futimens(static_cast<int>(fi->fh), times));
    return Result(::utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

void* Init(fuse_conn_info*, fuse_config* config) {
    // The kernel asks again for every name and attribute: a file changed
    // behind the mount (the test's own reads of BACKING) is seen at once.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: keyward_slowfolder BACKING MOUNT CONTROL\n");
        return 2;
    }
    g_backing = argv[1];
    g_control = argv[3];
    fuse_operations operations{};
    operations.getattr = GetAttr;
    operations.readlink = ReadLink;
    operations.mkdir = MakeFolder;
    operations.unlink = Unlink;
    operations.rmdir = RemoveFolder;
    operations.rename = Rename;
    operations.link = Link;
    operations.chmod = ChangeMode;
    operations.chown = ChangeOwner;
    operations.truncate = Truncate;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.statfs = StatFs;
    operations.release = Release;
    operations.fsync = Sync;
    operations.readdir = ReadFolder;
    operations.fsyncdir = SyncFolder;
    operations.access = Access;
    operations.create = Create;
    operations.utimens = SetTimes;
    operations.init = Init;

    char name[] = "keyward_slowfolder";
    char option[] = "-o";
    char options[] = "fsname=keyward-slowfolder,subtype=keyward-slowfolder";
    char* arguments[] = {name, option, options, nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, arguments);
    fuse* const fs = fuse_new(&args, &operations, sizeof operations, nullptr);
    fuse_opt_free_args(&args);
    if (fs == nullptr)
        return 1;
    if (fuse_mount(fs, argv[2]) != 0) {
        fuse_destroy(fs);
        return 1;
    }
    fuse_set_signal_handlers(fuse_get_session(fs));
    int const rc = fuse_loop_mt(fs, 0);
    fuse_remove_signal_handlers(fuse_get_session(fs));
    fuse_unmount(fs);
    fuse_destroy(fs);
    return rc == 0 ? 0 : 1;
}
