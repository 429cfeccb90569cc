// fuse FUSEFD MOUNT lock|stat COUNT SECONDS REPORT: a FUSE file system of
// this user's on FUSEFD (a /dev/fuse descriptor mounted at MOUNT, as
// fusermount3 mounts one for a user), served by a child process, holds the
// daemon's reads of this process:
//   lock  the file system never answers a read, one thread faults on a page
//         of its file "lib" and a second maps the file again, which waits
//         for that page holding this process's address-space lock: every
//         read of /proc/<pid>/environ, cmdline or map_files then waits;
//   stat  this process maps "lib" executable, then the file system stops
//         answering look-ups and attributes: a stat of the file (for root,
//         on a mount with allow_other) waits.
// Then it sends COUNT password requests of the target at once (this
// process their caller, by its lock files), writes "holding" to REPORT, and
// waits SECONDS for their answers: "answers: G got, R refused, C closed",
// each refusal's text before it. For stat it then sends one more (the
// "later" request) and waits for it as long; then it lets the file system
// go (its server ends) and prints "later: <outcome>" ("none" for lock).
// Exits kRefused when no request got a password.
//
// fuse-library FUSEFD LIBRARY INODE PRELOAD PROGRAM [ARGS]: the same file
// system serves the bytes of LIBRARY as its file "lib", whose inode number
// it reports as INODE (0 too), and PROGRAM runs with LD_PRELOAD=PRELOAD
// (which names that file) while it does; the target is PROGRAM's own. With
// HOSTILE_FUSE_OWNER set the file system reports that uid (and gid) as the
// owner of its folder and its file, in place of this process's; with
// HOSTILE_FUSE_NAME set the file is named so in place of "lib"; with
// HOSTILE_FUSE_MODE set (octal) its mode is that in place of 0755; with
// HOSTILE_FUSE_IMAGE set the file system also serves the bytes of that file
// as its file "app" (0755), whose inode number it reports as INODE too, for
// PROGRAM to be. Exits with PROGRAM's status.

#define FUSE_USE_VERSION 34

#include <fcntl.h>
#include <fuse3/fuse_lowlevel.h>
#include <poll.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

namespace {

constexpr fuse_ino_t kFile = 2;
constexpr fuse_ino_t kImage = 3;  // "app", served where its bytes are given
constexpr size_t kFileSize = 65536;

// The server's behaviour (its own process; set before the loop, `hang` by
// the parent's byte on its pipe).
bool g_directIo = false;
bool g_answerReads = true;
bool g_hang = false;
int g_toldRead = -1;  // a byte written here at the first read asked
// What "lib" holds (zeros when empty), the inode number shown for it and
// the owner shown for it and the folder.
std::string g_content;
std::string g_name = "lib";
ino_t g_shownInode = kFile;
uid_t g_shownOwner = ::getuid();
mode_t g_shownMode = 0755;
std::string g_image;  // what "app" holds; none served when empty

void Attributes(fuse_ino_t ino, struct stat& st) {
    std::memset(&st, 0, sizeof st);
    st.st_ino = ino == FUSE_ROOT_ID ? ino : g_shownInode;
    st.st_uid = g_shownOwner;
    st.st_gid = g_shownOwner;
    if (ino == FUSE_ROOT_ID) {
        st.st_mode = S_IFDIR | 0755;
        st.st_nlink = 2;
    } else if (ino == kImage) {
        st.st_mode = S_IFREG | 0755;
        st.st_nlink = 1;
        st.st_size = static_cast<off_t>(g_image.size());
    } else {
        st.st_mode = S_IFREG | g_shownMode;
        st.st_nlink = 1;
        st.st_size = static_cast<off_t>(g_content.empty() ? kFileSize : g_content.size());
    }
}

void Lookup(fuse_req_t request, fuse_ino_t parent, char const* name) {
    if (g_hang)
        return;  // never answered
    bool const image = !g_image.empty() && std::strcmp(name, "app") == 0;
    if (parent != FUSE_ROOT_ID || (g_name != name && !image)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    fuse_entry_param entry{};
    entry.ino = image ? kImage : kFile;
    Attributes(entry.ino, entry.attr);
    fuse_reply_entry(request, &entry);
}

void GetAttr(fuse_req_t request, fuse_ino_t ino, fuse_file_info*) {
    if (g_hang)
        return;
    struct stat st;
    Attributes(ino, st);
    fuse_reply_attr(request, &st, 0.0);
}

void Open(fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
    info->direct_io = g_directIo ? 1 : 0;
    fuse_reply_open(request, info);
}

void Read(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    if (g_toldRead >= 0) {
        (void)!::write(g_toldRead, "r", 1);
        ::close(g_toldRead);
        g_toldRead = -1;
    }
    if (!g_answerReads)
        return;
    static char const zeros[kFileSize] = {};
    std::string const& held = ino == kImage ? g_image : g_content;
    char const* const bytes = held.empty() ? zeros : held.data();
    size_t const length = held.empty() ? kFileSize : held.size();
    size_t const from = std::min(static_cast<size_t>(offset), length);
    fuse_reply_buf(request, bytes + from, std::min(size, length - from));
}

// Serves the file system on `fuseFd` until the process is killed; a byte
// on `hangFd` makes it stop answering look-ups and attributes.
[[noreturn]] void Serve(int fuseFd, int hangFd) {
    fuse_lowlevel_ops ops{};
    ops.lookup = Lookup;
    ops.getattr = GetAttr;
    ops.open = Open;
    ops.read = Read;
    char name[] = "keyward_hostile";
    char* argv[] = {name, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    std::string const device = "/dev/fd/" + std::to_string(fuseFd);
    if (session == nullptr || fuse_session_mount(session, device.c_str()) != 0)
        ::_exit(1);
    fuse_buf buffer{};
    for (;;) {
        pollfd watched[2] = {{fuse_session_fd(session), POLLIN, 0}, {hangFd, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0)
            continue;
        if ((watched[1].revents & POLLIN) != 0) {
            char byte;
            if (::read(hangFd, &byte, 1) == 1)
                g_hang = true;
        }
        if ((watched[0].revents & POLLIN) == 0)
            continue;
        int const got = fuse_session_receive_buf(session, &buffer);
        if (got == -EINTR)
            continue;
        if (got <= 0)
            ::_exit(0);
        fuse_session_process_buf(session, &buffer);
    }
}

// The requests of the crowd, on connections this process made and whose
// lock files it holds (so that the daemon takes it for their caller), sent
// and read by another process (a child forked before the address-space
// lock is held: once it is, this process could not even fork). Sends every
// request at once and reads each answer to its end, or for `seconds`;
// prints the tally (Judge prints each answer's text) and ends with 1 when
// one of them got a password.
[[noreturn]] void RunCrowd(std::vector<int> const& connections, std::string const& message,
                           int seconds) {
    std::vector<std::string> answers(connections.size());
    std::vector<bool> open(connections.size(), false);
    for (size_t i = 0; i < connections.size(); ++i)
        open[i] = connections[i] >= 0 && SendAll(connections[i], message);
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::vector<pollfd> watched;
        std::vector<size_t> which;
        for (size_t i = 0; i < connections.size(); ++i)
            if (open[i]) {
                watched.push_back({connections[i], POLLIN, 0});
                which.push_back(i);
            }
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (watched.empty() || left <= 0 ||
            ::poll(watched.data(), watched.size(), static_cast<int>(left)) <= 0)
            break;
        for (size_t k = 0; k < watched.size(); ++k) {
            if (watched[k].revents == 0)
                continue;
            char buffer[4096];
            ssize_t const n = ::recv(watched[k].fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                open[which[k]] = false;
            else
                answers[which[k]].append(buffer, static_cast<size_t>(n));
        }
    }
    int got = 0, refused = 0, closed = 0;
    for (std::string const& answer : answers) {
        int const outcome = answer.empty() ? -1 : Judge(answer);
        got += outcome == kGotPassword ? 1 : 0;
        refused += outcome == kRefused ? 1 : 0;
        closed += outcome == -1 ? 1 : 0;
    }
    std::printf("answers: %d got, %d refused, %d closed\n", got, refused, closed);
    std::fflush(stdout);
    ::_exit(got == 0 ? 0 : 1);
}

sigjmp_buf g_faulted;

void OnBusError(int) {
    siglongjmp(g_faulted, 1);
}

// The thread whose fault waits for the read that is never answered; the
// read fails once the server is gone (SIGBUS), which ends the thread.
void* Fault(void* mapped) {
    if (sigsetjmp(g_faulted, 1) == 0)
        (void)*static_cast<char volatile*>(mapped);
    return nullptr;
}

std::atomic<long> g_mapperTid{0};

void* MapAgain(void* file) {
    g_mapperTid = ::syscall(SYS_gettid);
    ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, *static_cast<int*>(file), 0);
    return nullptr;
}

// Whether thread `tid` of this process waits in the kernel without being
// interruptible (state D): the mapping thread holds the lock then. Read
// into a buffer of the stack: once the lock is held, an allocation that
// maps memory would wait as well.
bool Waits(long tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
    int const fd = ::open(path, O_RDONLY | O_CLOEXEC);
    char line[512] = {};
    ssize_t const n = fd >= 0 ? ::read(fd, line, sizeof line - 1) : -1;
    if (fd >= 0)
        ::close(fd);
    char const* close = n > 0 ? std::strrchr(line, ')') : nullptr;
    return close != nullptr && close[1] == ' ' && close[2] == 'D';
}

}  // namespace

int Fuse(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 6)
        return kUsage;
    int const fuseFd = std::stoi(args[0]);
    std::string const file = args[1] + "/lib";
    bool const lock = args[2] == "lock";
    int const count = std::stoi(args[3]);
    int const seconds = std::stoi(args[4]);
    std::string const& report = args[5];
    std::string const message = RequestMessage(target);
    int hang[2], told[2], go[2];
    if (::pipe2(hang, O_CLOEXEC) != 0 || ::pipe2(told, O_CLOEXEC) != 0 ||
        ::pipe2(go, O_CLOEXEC) != 0)
        return kFailed;
    g_directIo = lock;
    g_answerReads = !lock;
    std::fflush(stdout);
    pid_t const parent = ::getpid();
    pid_t const server = ::fork();
    if (server == 0) {
        // Ends with this process's main thread, or the process could not:
        // its thread that waits for the read never answered waits
        // uninterruptibly.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(1);
        g_toldRead = told[1];
        Serve(fuseFd, hang[0]);
    }
    // The file system ends with its server: no other holder of its device.
    ::close(fuseFd);
    ::close(told[1]);
    auto release = [&] {
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
    };
    int const fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("cannot open %s\n", file.c_str());
        release();
        return kFailed;
    }
    std::vector<int> connections, locks;
    for (int i = 0; i < count; ++i) {
        connections.push_back(Connect(target.port, true));
        locks.push_back(connections.back() >= 0 ? TakeLockFile(LocalPort(connections.back())) : -1);
    }
    std::printf("lock files held: %zu of %d\n",
                static_cast<size_t>(
                    std::count_if(locks.begin(), locks.end(), [](int held) { return held >= 0; })),
                count);
    std::fflush(stdout);
    pid_t const crowd = ::fork();
    if (crowd == 0) {
        char byte;
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(2);
        int const reported = ::open(report.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (reported >= 0) {
            (void)!::write(reported, "holding\n", 8);
            ::close(reported);
        }
        RunCrowd(connections, message, seconds);
    }
    pthread_t faulting{}, mapping{};
    if (lock) {
        struct sigaction action {};
        action.sa_handler = OnBusError;
        ::sigaction(SIGBUS, &action, nullptr);
        void* const mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
        char byte;
        if (mapped == MAP_FAILED || pthread_create(&faulting, nullptr, Fault, mapped) != 0 ||
            ::read(told[0], &byte, 1) != 1 ||
            pthread_create(&mapping, nullptr, MapAgain, const_cast<int*>(&fd)) != 0) {
            std::printf("cannot hold the lock\n");
            release();
            return kFailed;
        }
        for (int i = 0; i < 500 && (g_mapperTid == 0 || !Waits(g_mapperTid)); ++i)
            ::usleep(10000);
    } else {
        void* const mapped = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            std::printf("cannot map %s\n", file.c_str());
            release();
            return kFailed;
        }
        (void)*static_cast<char volatile*>(mapped);
        (void)!::write(hang[1], "h", 1);
    }
    // From here until the release this process makes system calls only
    // (with the lock held, a call that maps memory would wait as well).
    (void)!::write(go[1], "g", 1);
    int status = 0;
    ::waitpid(crowd, &status, 0);
    // One more request of this process, after the crowd's.
    std::string later = "none";
    if (!lock) {
        int const connection = Connect(target.port, true);
        int const held = connection >= 0 ? TakeLockFile(LocalPort(connection)) : -1;
        int const outcome = connection >= 0 && SendAll(connection, message)
                                ? Judge(ReadAnswer(connection, seconds))
                                : kFailed;
        later = outcome == kGotPassword ? "got" : outcome == kRefused ? "refused" : "failed";
        for (int descriptor : {connection, held})
            if (descriptor >= 0)
                ::close(descriptor);
    }
    release();
    if (lock) {
        pthread_join(faulting, nullptr);
        pthread_join(mapping, nullptr);
    }
    for (int descriptor : connections)
        if (descriptor >= 0)
            ::close(descriptor);
    for (int descriptor : locks)
        if (descriptor >= 0)
            ::close(descriptor);
    std::printf("later: %s\n", later.c_str());
    bool const got = !WIFEXITED(status) || WEXITSTATUS(status) != 0 || later == "got";
    return got ? kGotPassword : kRefused;
}

namespace {

// The bytes of the file at `path` into `bytes`; false (said) where it
// cannot be read.
bool ReadWhole(std::string const& path, std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::printf("cannot read %s\n", path.c_str());
        return false;
    }
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.append(chunk, n);
    std::fclose(file);
    return true;
}

}  // namespace

int FuseLibrary(Target const&, std::vector<std::string> const& args) {
    if (args.size() < 5)
        return kUsage;
    int const fuseFd = std::stoi(args[0]);
    char const* const image = std::getenv("HOSTILE_FUSE_IMAGE");
    if (!ReadWhole(args[1], g_content) || (image != nullptr && !ReadWhole(image, g_image)))
        return kFailed;
    g_shownInode = static_cast<ino_t>(std::stoull(args[2]));
    if (char const* mode = std::getenv("HOSTILE_FUSE_MODE"))
        g_shownMode = static_cast<mode_t>(std::stoul(mode, nullptr, 8));
    if (char const* owner = std::getenv("HOSTILE_FUSE_OWNER"))
        g_shownOwner = static_cast<uid_t>(std::stoul(owner));
    if (char const* name = std::getenv("HOSTILE_FUSE_NAME"))
        g_name = name;
    int never[2];
    if (::pipe2(never, O_CLOEXEC) != 0)
        return kFailed;
    std::fflush(stdout);
    pid_t const parent = ::getpid();
    pid_t const server = ::fork();
    if (server == 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(1);
        Serve(fuseFd, never[0]);
    }
    ::close(fuseFd);
    std::vector<char const*> argv;
    for (size_t i = 4; i < args.size(); ++i)
        argv.push_back(args[i].c_str());
    argv.push_back(nullptr);
    pid_t const program = ::fork();
    if (program == 0) {
        ::setenv("LD_PRELOAD", args[3].c_str(), 1);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(program, &status, 0);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kFailed;
}

}  // namespace hostile
