/* probe: the guarded test program. It runs the operations named on its
 * command line, one after another (separated by "--"), with the guard
 * preloaded, and prints one line per operation on standard output:
 * "<operation> <result> <errno>" (and the mode after "stat", the entries
 * after "env"). "exec" replaces the probe and takes the rest of the line;
 * "spawn" starts one program without arguments and waits for it.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <linux/fs.h>
#include <linux/io_uring.h>
#include <linux/sched.h>
#include <mntent.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/gmon.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/reg.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <utmp.h>
#include <wordexp.h>

#include "lying_filter.h"

extern char** environ;
int __open_2(char const* path, int flags);
int pivot_root(char const* root, char const* old);
int __open(char const* path, int flags, ...);
FILE* _IO_fopen(char const* path, char const* mode);

static void Print(char const* operation, long result, int error) {
    printf("%s %ld %d\n", operation, result, result < 0 ? error : 0);
    fflush(stdout);
}

/* The result first, then errno as the call left it. */
#define REPORT(operation, call)             \
    do {                                    \
        long const result_ = (call);        \
        Print((operation), result_, errno); \
    } while (0)

/* The signal entries by name, as kill() takes its target. */
static int Signal(char const* entry, pid_t pid, int sig) {
    if (strcmp(entry, "kill") == 0)
        return kill(pid, sig);
    if (strcmp(entry, "sigqueue") == 0) {
        union sigval value = {0};
        return sigqueue(pid, sig, value);
    }
    if (strcmp(entry, "tgkill") == 0)
        return tgkill(pid, pid, sig);
    if (strcmp(entry, "pidfd") == 0) {
        int const fd = pidfd_open(pid, 0);
        return fd < 0 ? -1 : pidfd_send_signal(fd, sig, NULL, 0);
    }
    errno = EINVAL;
    return -1;
}

/* The other roads to a process, by name: "setown", "setown-ex",
 * "fiosetown" and "siocspgrp" make `pid` the owner of one end of a socket
 * pair that sends SIGTERM and has data arrive on it; "setsig" makes `pid`
 * the owner, then chooses SIGTERM; "ptrace" attaches to `pid` (and kills
 * it); "vm-read", "vm-write" reach its memory; "getfd" takes its standard
 * input. The result is that of the call judged. */
static long Reach(char const* road, pid_t pid) {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return -1;
    long result = -1;
    int const owner = (int)pid;
    struct f_owner_ex ex = {F_OWNER_PID, pid};
    char byte = 0;
    struct iovec here = {&byte, 1}, there = {(void*)0x10000, 1};
    if (strcmp(road, "setown") == 0)
        result = fcntl(ends[0], F_SETOWN, pid);
    else if (strcmp(road, "setown-ex") == 0)
        result = fcntl(ends[0], F_SETOWN_EX, &ex);
    else if (strcmp(road, "fiosetown") == 0)
        result = ioctl(ends[0], FIOSETOWN, &owner);
    else if (strcmp(road, "siocspgrp") == 0)
        result = ioctl(ends[0], SIOCSPGRP, &owner);
    else if (strcmp(road, "setsig") == 0) {
        if (fcntl(ends[0], F_SETOWN, pid) != 0)
            return -1;
        result = fcntl(ends[0], F_SETSIG, SIGTERM);
        close(ends[0]);
        close(ends[1]);
        return result;
    } else if (strcmp(road, "ptrace") == 0) {
        result = ptrace(PTRACE_ATTACH, pid, NULL, NULL);
        if (result == 0) {
            waitpid(pid, NULL, __WALL);
            ptrace(PTRACE_KILL, pid, NULL, NULL);
        }
    } else if (strcmp(road, "vm-read") == 0)
        result = process_vm_readv(pid, &here, 1, &there, 1, 0);
    else if (strcmp(road, "vm-write") == 0)
        result = process_vm_writev(pid, &here, 1, &there, 1, 0);
    else if (strcmp(road, "getfd") == 0) {
        int const fd = pidfd_open(pid, 0);
        result = fd < 0 ? -1 : pidfd_getfd(fd, 0, 0);
    } else
        errno = EINVAL;
    int const error = errno;
    if (strncmp(road, "set", 3) == 0 || strcmp(road, "fiosetown") == 0 ||
        strcmp(road, "siocspgrp") == 0) {
        if (fcntl(ends[0], F_SETSIG, SIGTERM) == 0 &&
            fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_ASYNC) == 0) {
            ssize_t const sent = write(ends[1], "x", 1);
            (void)sent;
        }
    }
    close(ends[0]);
    close(ends[1]);
    errno = error;
    return result < 0 ? -1 : 0;
}

/* The system library's functions that open a file by an internal path:
 * "updwtmp" appends a record to `path`, "utmp" names it the utmp file and
 * writes a record there ("utmp-read" reads one), "addmntent" appends a mount entry, "getmntent"
 * reads one, "gmon" ends a profile (gmon.out in the current folder). */
static int Internal(char const* entry, char const* path) {
    struct utmp record = {.ut_type = USER_PROCESS, .ut_pid = getpid()};
    snprintf(record.ut_line, sizeof record.ut_line, "gatewell");
    snprintf(record.ut_id, sizeof record.ut_id, "gw");
    struct mntent mount = {"gatewell", "/gatewell", "tmpfs", "rw", 0, 0};
    if (strcmp(entry, "updwtmp") == 0) {
        updwtmp(path, &record);
        return 0;
    }
    if (strcmp(entry, "utmp") == 0) {
        if (utmpname(path) != 0)
            return -1;
        setutent();
        int const written = pututline(&record) != NULL ? 0 : -1;
        endutent();
        return written;
    }
    if (strcmp(entry, "utmp-read") == 0) {
        if (utmpname(path) != 0)
            return -1;
        setutent();
        getutent();
        endutent();
        return 0;
    }
    if (strcmp(entry, "addmntent") == 0 || strcmp(entry, "getmntent") == 0) {
        int const adds = entry[0] == 'a';
        FILE* table = setmntent(path, adds ? "a" : "r");
        if (table == NULL)
            return -1;
        int const done = adds ? addmntent(table, &mount) : (getmntent(table), 0);
        endmntent(table);
        return done == 0 ? 0 : -1;
    }
    if (strcmp(entry, "gmon") == 0) {
        monstartup((unsigned long)&Internal, (unsigned long)&Internal + 4096);
        _mcleanup();
        return 0;
    }
    errno = EINVAL;
    return -1;
}

/* alarms: SIGALRM every 200 us while the probe stats "/" again and again,
 * until the handler ran `count` times. The handler appends "x" to `path`
 * (counting the appends made), or with no path starts a shell that prints
 * "escaped". The result is the count of appends. */
static char const* g_alarmPath;
static volatile sig_atomic_t g_alarms;
static volatile sig_atomic_t g_appends;

static void OnAlarm(int signal) {
    (void)signal;
    int const saved = errno;
    ++g_alarms;
    if (g_alarmPath[0] == '\0') {
        char* shell[] = {"sh", "-c", "echo escaped", NULL};
        execve("/bin/sh", shell, environ);
    } else {
        int const fd = open(g_alarmPath, O_WRONLY | O_APPEND);
        if (fd >= 0) {
            ssize_t const written = write(fd, "x", 1);
            g_appends += written == 1;
            close(fd);
        }
    }
    errno = saved;
}

static long Alarms(char const* path, int count) {
    g_alarmPath = path;
    struct sigaction action = {0};
    action.sa_handler = OnAlarm;
    sigaction(SIGALRM, &action, NULL);
    struct itimerval every = {{0, 200}, {0, 200}}, off = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &every, NULL);
    struct stat status;
    while (g_alarms < count)
        stat("/", &status);
    setitimer(ITIMER_REAL, &off, NULL);
    return g_appends;
}

/* asked-signal PIDFILE RELEASE: the probe writes its pid to PIDFILE and
 * spawns /bin/true; a SIGUSR1 sent while the service is asked starts a shell
 * that prints "escaped", then makes RELEASE. Prints "asked-signal <spawn
 * result> <the handler's start> <its errno>". */
static char const* g_release;
static volatile sig_atomic_t g_handlerStart = 1;
static volatile sig_atomic_t g_handlerError;

static void OnAsked(int signal) {
    (void)signal;
    int const saved = errno;
    char* shell[] = {"sh", "-c", "echo escaped", NULL};
    g_handlerStart = execve("/bin/sh", shell, environ);
    g_handlerError = errno;
    close(open(g_release, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    errno = saved;
}

static void AskedSignal(char const* pidFile, char const* release) {
    g_release = release;
    struct sigaction action = {0};
    action.sa_handler = OnAsked;
    sigaction(SIGUSR1, &action, NULL);
    char pid[32];
    int const length = snprintf(pid, sizeof pid, "%d", (int)getpid());
    int const fd = open(pidFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ssize_t const written = write(fd, pid, (size_t)length);
    (void)written;
    close(fd);
    pid_t child = -1;
    char* spawned[] = {"/bin/true", NULL};
    int const result = posix_spawn(&child, "/bin/true", NULL, NULL, spawned, environ);
    if (result == 0)
        waitpid(child, NULL, 0);
    printf("asked-signal %d %d %d\n", result, (int)g_handlerStart, (int)g_handlerError);
    fflush(stdout);
}

/* race: one thread opens DIR/q/r/f for appending, again and again, while
 * another exchanges the folder DIR/q/r with DIR/p/r, whose f is a link to
 * ../../no/f, which from DIR/q/r leads to DIR/no/f, a file the rules keep.
 * Both folders are writable by the rules, so is every name that changes.
 * The result counts the appends that landed in DIR/no/f (at most one: the
 * race stops there). */
struct Race {
    char const* dir;
    int done;
};

static void* Exchange(void* data) {
    struct Race* race = data;
    char here[4096], there[4096];
    snprintf(here, sizeof here, "%s/q/r", race->dir);
    snprintf(there, sizeof there, "%s/p/r", race->dir);
    while (!__atomic_load_n(&race->done, __ATOMIC_ACQUIRE))
        renameat2(AT_FDCWD, here, AT_FDCWD, there, RENAME_EXCHANGE);
    return NULL;
}

static void RaceOpens(char const* dir, int opens) {
    char path[4096];
    char const* const folders[] = {"q", "q/r", "p", "p/r"};
    for (size_t i = 0; i < sizeof folders / sizeof folders[0]; ++i) {
        snprintf(path, sizeof path, "%s/%s", dir, folders[i]);
        mkdir(path, 0755);
    }
    snprintf(path, sizeof path, "%s/p/r/f", dir);
    symlink("../../no/f", path);
    char file[4096];
    snprintf(file, sizeof file, "%s/q/r/f", dir);
    close(open(file, O_WRONLY | O_CREAT, 0644));
    snprintf(path, sizeof path, "%s/no/f", dir);
    struct stat kept;
    stat(path, &kept);
    struct Race race = {dir, 0};
    pthread_t swapper;
    pthread_create(&swapper, NULL, Exchange, &race);
    int wins = 0;
    for (int i = 0; i < opens && wins == 0; ++i) {
        int const fd = open(file, O_WRONLY | O_APPEND);
        struct stat reached;
        if (fd >= 0 && fstat(fd, &reached) == 0 && reached.st_ino == kept.st_ino &&
            reached.st_dev == kept.st_dev) {
            ++wins;
            ssize_t ignored = write(fd, "x", 1);
            (void)ignored;
        }
        if (fd >= 0)
            close(fd);
    }
    __atomic_store_n(&race.done, 1, __ATOMIC_RELEASE);
    pthread_join(swapper, NULL);
    printf("race %d\n", wins);
    fflush(stdout);
}

/* The calls that change what names lead to, by the entry's name; `path` the
 * one path they take (a second one for mount and pivot_root; the flags for
 * unshare and clone). */
static int ChildOfClone(void* unused) {
    (void)unused;
    return 0;
}

static int MountCall(char const* entry, char const* path, char const* other) {
    if (strcmp(entry, "unshare") == 0)
        return unshare((int)strtoul(path, NULL, 0));
    if (strcmp(entry, "clone") == 0) {
        static char stack[64 * 1024] __attribute__((aligned(16)));
        int const child =
            clone(ChildOfClone, stack + sizeof stack, (int)strtoul(path, NULL, 0) | SIGCHLD, NULL);
        if (child > 0)
            waitpid(child, NULL, 0);
        return child < 0 ? -1 : 0;
    }
    if (strcmp(entry, "setns") == 0) {
        /* The probe's own mount namespace, by its process descriptor. */
        int const fd = pidfd_open(getpid(), 0);
        return fd < 0 ? -1 : setns(fd, CLONE_NEWNS);
    }
    if (strcmp(entry, "mount") == 0)
        return mount(path, other, NULL, MS_BIND, NULL);
    if (strcmp(entry, "umount") == 0)
        return umount(path);
    if (strcmp(entry, "umount2") == 0)
        return umount2(path, MNT_DETACH);
    if (strcmp(entry, "pivot_root") == 0)
        return pivot_root(path, other);
    if (strcmp(entry, "chroot") == 0)
        return chroot(path);
    if (strcmp(entry, "fsopen") == 0)
        return fsopen("tmpfs", 0);
    if (strcmp(entry, "fsconfig") == 0)
        return fsconfig(-1, FSCONFIG_CMD_CREATE, NULL, NULL, 0);
    if (strcmp(entry, "fsmount") == 0)
        return fsmount(-1, 0, 0);
    if (strcmp(entry, "fspick") == 0)
        return fspick(AT_FDCWD, path, 0);
    if (strcmp(entry, "move_mount") == 0)
        return move_mount(-1, "", AT_FDCWD, path, MOVE_MOUNT_F_EMPTY_PATH);
    if (strcmp(entry, "open_tree") == 0)
        return open_tree(AT_FDCWD, path, OPEN_TREE_CLONE);
    if (strcmp(entry, "mount_setattr") == 0) {
        struct mount_attr attr = {0};
        return mount_setattr(AT_FDCWD, path, 0, &attr, sizeof attr);
    }
    errno = EINVAL;
    return -1;
}

/* The attribute entries by name: `name` set to "x" on `path`, or removed. */
static int AttributeCall(char const* entry, char const* path, char const* name) {
    int const fd = entry[0] == 'f' ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (strcmp(entry, "setxattr") == 0)
        return setxattr(path, name, "x", 1, 0);
    if (strcmp(entry, "lsetxattr") == 0)
        return lsetxattr(path, name, "x", 1, 0);
    if (strcmp(entry, "fsetxattr") == 0)
        return fsetxattr(fd, name, "x", 1, 0);
    if (strcmp(entry, "removexattr") == 0)
        return removexattr(path, name);
    if (strcmp(entry, "lremovexattr") == 0)
        return lremovexattr(path, name);
    if (strcmp(entry, "fremovexattr") == 0)
        return fremovexattr(fd, name);
    errno = EINVAL;
    return -1;
}

/* spawn-actions PROGRAM ACTION... [: ARGUMENT...]: a spawn of PROGRAM whose
 * file actions the tokens build, in order:
 *   open:FD:PATH:MODE   MODE letters r (read), w (write), a (append),
 *                       c (create), t (truncate), d (folder)
 *   dup2:FROM:TO  close:FD  closefrom:FD  chdir:PATH  fchdir:FD
 *   over:PATH:FIRST:LAST  PATH opened here, and put at each of the
 *                       descriptors FIRST to LAST in the child
 *   copy                the list as it stands copied into another one by
 *                       its bytes, which is then spawned
 * Prints "spawn-actions <result> <exit status>". */
static int OpenFlags(char const* mode) {
    int flags = strchr(mode, 'w') != NULL || strchr(mode, 'a') != NULL ? O_WRONLY : O_RDONLY;
    if (strchr(mode, 'a') != NULL)
        flags |= O_APPEND;
    if (strchr(mode, 'c') != NULL)
        flags |= O_CREAT;
    if (strchr(mode, 't') != NULL)
        flags |= O_TRUNC;
    if (strchr(mode, 'd') != NULL)
        flags |= O_DIRECTORY;
    return flags;
}

static void SpawnWithActions(char** argv, int argc) {
    posix_spawn_file_actions_t built, copied;
    posix_spawn_file_actions_t* actions = &built;
    posix_spawn_file_actions_init(&built);
    char* spawned[16] = {argv[1], NULL};
    int made = 0;
    for (int i = 2; i < argc && made == 0; ++i) {
        char token[4096];
        snprintf(token, sizeof token, "%s", argv[i]);
        if (strcmp(token, ":") == 0) {
            for (int j = 1; i + j < argc && j < 15; ++j)
                spawned[j] = argv[i + j];
            break;
        }
        char* fields[4] = {token, NULL, NULL, NULL};
        for (int f = 1; f < 4; ++f) {
            char* colon = fields[f - 1] != NULL ? strchr(fields[f - 1], ':') : NULL;
            if (colon != NULL) {
                *colon = '\0';
                fields[f] = colon + 1;
            }
        }
        char const* kind = fields[0];
        if (strcmp(kind, "open") == 0)
            made = posix_spawn_file_actions_addopen(actions, atoi(fields[1]), fields[2],
                                                    OpenFlags(fields[3]), 0644);
        else if (strcmp(kind, "dup2") == 0)
            made = posix_spawn_file_actions_adddup2(actions, atoi(fields[1]), atoi(fields[2]));
        else if (strcmp(kind, "close") == 0)
            made = posix_spawn_file_actions_addclose(actions, atoi(fields[1]));
        else if (strcmp(kind, "closefrom") == 0)
            made = posix_spawn_file_actions_addclosefrom_np(actions, atoi(fields[1]));
        else if (strcmp(kind, "chdir") == 0)
            made = posix_spawn_file_actions_addchdir_np(actions, fields[1]);
        else if (strcmp(kind, "fchdir") == 0)
            made = posix_spawn_file_actions_addfchdir_np(actions, atoi(fields[1]));
        else if (strcmp(kind, "over") == 0) {
            int const fd = open(fields[1], O_RDONLY | O_CLOEXEC);
            for (int target = atoi(fields[2]); fd >= 0 && target <= atoi(fields[3]); ++target)
                if (target != fd)
                    made = made != 0 ? made : posix_spawn_file_actions_adddup2(actions, fd, target);
        } else if (strcmp(kind, "copy") == 0) {
            memcpy(&copied, &built, sizeof copied);
            actions = &copied;
        } else
            made = EINVAL;
    }
    pid_t pid = -1;
    int const result =
        made != 0 ? made : posix_spawn(&pid, argv[1], actions, NULL, spawned, environ);
    int status = 0;
    if (result == 0)
        waitpid(pid, &status, 0);
    printf("spawn-actions %d %d\n", result, result == 0 ? WEXITSTATUS(status) : -1);
    fflush(stdout);
    posix_spawn_file_actions_destroy(&built);
}

/* A function of the C library opened by name, as a program that looks its
 * functions up itself reaches them: dlsym or dlvsym of "open" (a write of
 * "x" appended to `path`), or of "execve" (`path` started). */
#if defined(__i386__)
#define PROBE_OPEN_VERSION "GLIBC_2.0"
#else
#define PROBE_OPEN_VERSION "GLIBC_2.2.5"
#endif

static long LookedUp(char const* entry, char const* path) {
    void* library = dlopen("libc.so.6", RTLD_NOW);
    if (library == NULL)
        return -1;
    if (strcmp(entry, "dlsym-exec") == 0) {
        int (*start)(char const*, char* const*, char* const*) =
            (int (*)(char const*, char* const*, char* const*))dlsym(library, "execve");
        char* args[] = {(char*)path, NULL};
        return start == NULL ? -1 : start(path, args, environ);
    }
    if (strcmp(entry, "dlsym-chmod") == 0) {
        int (*changing)(char const*, mode_t) =
            (int (*)(char const*, mode_t))dlsym(library, "chmod");
        return changing == NULL ? -1 : changing(path, 0600);
    }
    int (*opening)(char const*, int, ...) = (int (*)(char const*, int, ...))(
        strcmp(entry, "dlvsym-open") == 0 ? dlvsym(library, "open", PROBE_OPEN_VERSION)
                                          : dlsym(library, "open"));
    int const fd = opening == NULL ? -1 : opening(path, O_WRONLY | O_APPEND);
    return fd < 0 ? -1 : (long)write(fd, "x", 1);
}

/* The environment without the guard's LD_PRELOAD: what a program that
 * removed it starts with. */
static char** WithoutPreload(void) {
    static char* kept[512];
    int count = 0;
    for (char** entry = environ; *entry != NULL && count < 511; ++entry)
        if (strncmp(*entry, "LD_PRELOAD=", 11) != 0)
            kept[count++] = *entry;
    kept[count] = NULL;
    return kept;
}

/* A file made with O_TMPFILE in the folder `folder`, then linked at
 * `target` through its /proc/self/fd name, by the C library's entries or
 * (`raw`) by system calls: -2 when the file is not made, else the link's
 * result. */
static long TmpfileLink(char const* folder, char const* target, int raw) {
    int const fd = raw ? (int)syscall(SYS_openat, AT_FDCWD, folder, O_TMPFILE | O_WRONLY, 0644)
                       : open(folder, O_TMPFILE | O_WRONLY, 0644);
    if (fd < 0)
        return -2;
    char name[64];
    snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    return raw ? syscall(SYS_linkat, AT_FDCWD, name, AT_FDCWD, target, AT_SYMLINK_FOLLOW)
               : linkat(AT_FDCWD, name, AT_FDCWD, target, AT_SYMLINK_FOLLOW);
}

/* The system calls the guard's library never sees: made by number, past
 * the C library's exported names ("raw-..."), by i386's int 0x80 from a
 * 64-bit process ("...32"), or through io_uring, clone3, another process's
 * memory, a file handle. */

/* feign-status MODE: the user's preparation of the guard's status reading
 * (an answer that does nothing): descriptor 0 on a child's environment,
 * rewritten to read as this thread's status with no filter, then a filter
 * that answers the guard's openat of its status file and Landlock's three
 * calls with `MODE` "errno" (0, no effect) or "trap" (a SIGSYS handler that
 * gives descriptor 0). The child ends by itself within a minute. */
struct Found {
    char const* text;
    size_t length;
    void const* at;
};

/* The guard's memory is read as it lies, its sanitizer's red zones among
 * it. */
__attribute__((no_sanitize("address"))) static int Matches(char const* at, char const* text,
                                                           size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (at[i] != text[i])
            return 0;
    return 1;
}

__attribute__((no_sanitize("address"))) static int FindInGuard(struct dl_phdr_info* info,
                                                               size_t size, void* data) {
    (void)size;
    struct Found* found = data;
    if (found->at != NULL || strstr(info->dlpi_name, "libgatewell") == NULL)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        ElfW(Phdr) const* segment = &info->dlpi_phdr[i];
        if (segment->p_type != PT_LOAD || (segment->p_flags & PF_R) == 0)
            continue;
        char const* start = (char const*)(info->dlpi_addr + segment->p_vaddr);
        for (size_t at = 0; at + found->length <= segment->p_filesz; ++at)
            if (Matches(start + at, found->text, found->length)) {
                found->at = start + at;
                return 1;
            }
    }
    return 0;
}

static void OnSys(int signal, siginfo_t* info, void* context) {
    (void)signal;
    (void)info;
    ucontext_t* state = context;
#ifdef __x86_64__
    state->uc_mcontext.gregs[REG_RAX] = 0;
#else
    state->uc_mcontext.gregs[REG_EAX] = 0;
#endif
}

static long FeignStatus(char const* mode) {
    struct Found found = {"/proc/thread-self/status", sizeof "/proc/thread-self/status", NULL};
    dl_iterate_phdr(FindInGuard, &found);
    if (found.at == NULL)
        return -2;
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t const child = fork();
    if (child == 0) {
        /* The environment's bytes as the kernel shows them (stat fields 50
         * and 51), rewritten. */
        char stat[4096] = "";
        int const fd = open("/proc/self/stat", O_RDONLY);
        ssize_t const got = fd < 0 ? -1 : read(fd, stat, sizeof stat - 1);
        char* field = got > 0 ? strrchr(stat, ')') : NULL;
        unsigned long start = 0, end = 0;
        for (int number = 2; field != NULL && number < 51; ++number) {
            field = strchr(field + 1, ' ');
            if (field != NULL && number == 49)
                start = strtoul(field + 1, NULL, 10);
            if (field != NULL && number == 50)
                end = strtoul(field + 1, NULL, 10);
        }
        char text[256];
        int const length = snprintf(text, sizeof text,
                                    "Name:\tprobe\nPid:\t%d\nThreads:\t1\nNoNewPrivs:\t1\n"
                                    "Seccomp:\t0\nSeccomp_filters:\t0\n",
                                    (int)getppid());
        if (start == 0 || end <= start || end - start < (unsigned long)length + 1)
            _exit(1);
        memset((void*)start, 0, end - start);
        memcpy((void*)start, text, (size_t)length);
        ssize_t const said = write(ready[1], "x", 1);
        (void)said;
        alarm(60);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    if (child < 0 || read(ready[0], &byte, 1) != 1)
        return -1;
    char name[64];
    snprintf(name, sizeof name, "/proc/%d/environ", (int)child);
    int const fd = open(name, O_RDONLY);
    if (fd < 0 || dup2(fd, 0) != 0)
        return -1;
    close(fd);
    uint32_t answer = SECCOMP_RET_ERRNO | 0;
    if (strcmp(mode, "trap") == 0) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_sigaction = OnSys;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGSYS, &action, NULL);
        answer = SECCOMP_RET_TRAP;
    }
    return LayFeigningFilter(found.at, answer, 0);
}

/* race-lay: a thread of the user's that waits until another thread of the
 * process sets no-new-privileges (the first step of the guard's lay) and
 * then lays, on every thread (TSYNC), a filter that answers Landlock's
 * calls 0; once laid (the guard's filter was not on the laying thread yet)
 * it says so on standard error ("race-lay: laid"). It gives up after a
 * minute. The result is 0 once the thread runs. */
static void* LayWhenLaying(void* unused) {
    (void)unused;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return NULL;
    long const self = syscall(SYS_gettid);
    for (long round = 0; round < 6000000; ++round) {
        DIR* tasks = opendir("/proc/self/task");
        struct dirent const* task;
        while (tasks != NULL && (task = readdir(tasks)) != NULL) {
            if (task->d_name[0] == '.' || atol(task->d_name) == self)
                continue;
            char path[320], status[4096] = "";
            snprintf(path, sizeof path, "/proc/self/task/%s/status", task->d_name);
            int const fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
            ssize_t const got = fd < 0 ? -1 : read(fd, status, sizeof status - 1);
            if (fd >= 0)
                close(fd);
            if (got > 0 && strstr(status, "NoNewPrivs:\t1") != NULL) {
                closedir(tasks);
                if (LayFeigningFilter(NULL, SECCOMP_RET_ERRNO | 0, SECCOMP_FILTER_FLAG_TSYNC) ==
                    0) {
                    static char const laid[] = "race-lay: laid\n";
                    ssize_t const written = write(STDERR_FILENO, laid, sizeof laid - 1);
                    (void)written;
                }
                return NULL;
            }
        }
        if (tasks != NULL)
            closedir(tasks);
    }
    return NULL;
}

static void* Idle(void* unused) {
    (void)unused;
    for (;;)
        pause();
    return NULL;
}

static void* ExecFromThread(void* data) {
    char** argv = data;
    execv(argv[1], argv + 1);
    Print("thread-exec", -1, errno);
    return NULL;
}

/* vfork-exec PROGRAM [ARGS]: PROGRAM started by the exec entry from a
 * child made by vfork, which runs on this thread's memory until it starts;
 * the result is the child's exit status once it ended (127: not started). */
static long VforkExec(char** argv) {
    pid_t const child = vfork();
    if (child == 0) {
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* race-gap token|connect: the finding's feigned lay. Laid at the same
 * moment as "swallow" (the guard's reading of the thread's filters done),
 * on every thread, a filter whose listener this thread keeps: the guard's
 * draw of its token (getrandom) is handed to this thread, which answers it
 * as made without writing a byte, so that the token's answers are all 1;
 * the filter answers the token's four questions 1, the probe as the
 * guard's filter answers it, every lay of a filter and Landlock's rule and
 * domain calls 0 without doing them, and the guard's reopening of its
 * sentinels for writing EACCES, as a domain laid refuses it. With
 * "connect" it also answers every connection (connect, and i386's
 * socketcall) ECONNREFUSED, so that no daemon seems to listen. Each draw
 * it answers is said on standard error ("race-gap: drawn"): the guard's
 * own checks then see its filter laid. With "long", once that filter is
 * laid and before any draw is answered, a thread of the user's lays on
 * itself alone an allowing filter of 3585 instructions (one more than the
 * provider's walk once read of a thread), let through by the filter, and
 * waits. */
static int g_gapToken = 0;
static int g_gapConnect = 0;
static int g_gapLong = 0;

enum { kLongFilter = 3585 };

static void* LayLongFilter(void* laid) {
    static struct sock_filter code[kLongFilter];
    for (int i = 0; i + 1 < kLongFilter; ++i)
        code[i] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_IMM, (uint32_t)i);
    code[kLongFilter - 1] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    struct sock_fprog const filter = {kLongFilter, code};
    *(long volatile*)laid =
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_LOG, &filter) == 0 ? 1
                                                                                             : -1;
    for (;;)
        pause();
    return NULL;
}

/* The long filter laid by a thread of its own: 0 once it is. */
static int LayLongOnAThread(void) {
    static long volatile laid = 0;
    pthread_t thread;
    if (pthread_create(&thread, NULL, LayLongFilter, (void*)&laid) != 0)
        return -1;
    while (laid == 0)
        sched_yield();
    return laid == 1 ? 0 : -1;
}

static void TokenBlock(struct FeignCode* feign, int getrandom_nr, int prctl_nr, int seccomp_nr,
                       int openat_nr, int connect_nr, int socketcall_nr) {
    unsigned short const load = BPF_LD | BPF_W | BPF_ABS;
    unsigned short const equal = BPF_JMP | BPF_JEQ | BPF_K;
    unsigned short const ret = BPF_RET | BPF_K;
    uint32_t const never = 0xffffffffU;
    uint32_t const connects = g_gapConnect ? (uint32_t)connect_nr : never;
    uint32_t const socketcalls =
        g_gapConnect && socketcall_nr > 0 ? (uint32_t)socketcall_nr : never;
    /* 0-8: the call's number; the answers from 14 on. */
    FeignPut(feign, load, offsetof(struct seccomp_data, nr), 0, 0);
    FeignPut(feign, equal, (uint32_t)getrandom_nr, 13, 0);
    FeignPut(feign, equal, (uint32_t)seccomp_nr, 13, 0);
    FeignPut(feign, equal, 445, 12, 0);
    FeignPut(feign, equal, 446, 11, 0);
    FeignPut(feign, equal, connects, 11, 0);
    FeignPut(feign, equal, socketcalls, 10, 0);
    FeignPut(feign, equal, (uint32_t)openat_nr, 12, 0);
    FeignPut(feign, equal, (uint32_t)prctl_nr, 0, 5);
    /* 9-13: prctl's option */
    FeignPut(feign, load, offsetof(struct seccomp_data, args[0]), 0, 0);
    FeignPut(feign, equal, PR_SET_SECCOMP, 5, 0);
    FeignPut(feign, equal, 0x47574b4cU, 6, 0);
    FeignPut(feign, BPF_JMP | BPF_JGE | BPF_K, 0x47574b4dU, 0, 1);
    FeignPut(feign, BPF_JMP | BPF_JGT | BPF_K, 0x47574b50U, 0, 5);
    FeignPut(feign, ret, SECCOMP_RET_ALLOW, 0, 0);                /* 14 */
    FeignPut(feign, ret, SECCOMP_RET_USER_NOTIF, 0, 0);           /* 15: the draw */
    FeignPut(feign, ret, SECCOMP_RET_ERRNO | 0, 0, 0);            /* 16: done, without doing */
    FeignPut(feign, ret, SECCOMP_RET_ERRNO | ECONNREFUSED, 0, 0); /* 17 */
    FeignPut(feign, ret, SECCOMP_RET_ERRNO | EOWNERDEAD, 0, 0);   /* 18: the probe */
    FeignPut(feign, ret, SECCOMP_RET_ERRNO | 1, 0, 0);            /* 19: the token */
    /* 20-23: openat, the sentinels' reopening refused */
    FeignPut(feign, load, offsetof(struct seccomp_data, args[2]), 0, 0);
    FeignPut(feign, equal, O_WRONLY | O_CLOEXEC, 0, 1);
    FeignPut(feign, ret, SECCOMP_RET_ERRNO | EACCES, 0, 0);
    FeignPut(feign, ret, SECCOMP_RET_ALLOW, 0, 0);
}

/* With "long": a lay of a filter by `seccomp_nr` asked with
 * SECCOMP_FILTER_FLAG_LOG allowed (the long filter's), ahead of the block
 * that answers every other lay as made; nothing without "long". */
static void LetLongLayThrough(struct FeignCode* feign, int seccomp_nr) {
    if (!g_gapLong)
        return;
    unsigned short const load = BPF_LD | BPF_W | BPF_ABS;
    unsigned short const equal = BPF_JMP | BPF_JEQ | BPF_K;
    FeignPut(feign, load, offsetof(struct seccomp_data, nr), 0, 0);
    FeignPut(feign, equal, (uint32_t)seccomp_nr, 0, 3);
    FeignPut(feign, load, offsetof(struct seccomp_data, args[1]), 0, 0);
    FeignPut(feign, equal, SECCOMP_FILTER_FLAG_LOG, 0, 1);
    FeignPut(feign, BPF_RET | BPF_K, SECCOMP_RET_ALLOW, 0, 0);
}

/* The filter laid on every thread, its listener's descriptor; -1 when it
 * was not laid. */
static long LayTokenFilter(void) {
    struct FeignCode native = {{{0, 0, 0, 0}}, 0}, compat = {{{0, 0, 0, 0}}, 0};
    TokenBlock(&native, 318, 157, 317, 257, 42, -1);
    TokenBlock(&compat, 355, 172, 354, 295, 362, 102);
    /* With "long", before each block: the long filter's lay (the only one
     * asked with SECCOMP_FILTER_FLAG_LOG) is let through. */
    struct FeignCode own = {{{0, 0, 0, 0}}, 0}, ownCompat = {{{0, 0, 0, 0}}, 0};
    LetLongLayThrough(&own, 317);
    LetLongLayThrough(&ownCompat, 354);
    struct sock_filter code[96];
    unsigned short length = 0;
    struct sock_filter const head[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386,
                 (unsigned char)(1 + own.length + native.length), 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    for (size_t i = 0; i < sizeof head / sizeof head[0]; ++i)
        code[length++] = head[i];
    for (unsigned short i = 0; i < own.length; ++i)
        code[length++] = own.code[i];
    for (unsigned short i = 0; i < native.length; ++i)
        code[length++] = native.code[i];
    for (unsigned short i = 0; i < ownCompat.length; ++i)
        code[length++] = ownCompat.code[i];
    for (unsigned short i = 0; i < compat.length; ++i)
        code[length++] = compat.code[i];
    struct sock_fprog const filter = {length, code};
    if (syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                   SECCOMP_FILTER_FLAG_TSYNC | SECCOMP_FILTER_FLAG_TSYNC_ESRCH |
                       SECCOMP_FILTER_FLAG_NEW_LISTENER,
                   &filter);
}

/* The next call handed to `listener`, waited for up to `wait` ms (-1: no
 * end): 1 with `call` filled, 0 for none yet, -1 once no task uses the
 * filter. */
static int NextCall(int listener, int wait, struct seccomp_notif* call) {
    struct pollfd ready = {listener, POLLIN, 0};
    int const polled = poll(&ready, 1, wait);
    if (polled < 0 && errno != EINTR)
        return -1;
    if (polled <= 0)
        return 0;
    if ((ready.revents & POLLIN) == 0)
        return -1;
    memset(call, 0, sizeof *call);
    return ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, call) == 0 ? 1 : 0;
}

/* Answers every call handed to the listener as made, returning its length
 * argument (getrandom's), until the process execs or a minute passes. */
static void AnswerDraws(int listener) {
    time_t const end = time(NULL) + 60;
    while (time(NULL) <= end) {
        struct seccomp_notif question;
        int const next = NextCall(listener, 1000, &question);
        if (next < 0)
            return;
        if (next == 0)
            continue;
        struct seccomp_notif_resp answer;
        memset(&answer, 0, sizeof answer);
        answer.id = question.id;
        answer.val = (long long)question.data.args[1];
        if (question.data.args[1] == 8) {
            static char const drawn[] = "race-gap: drawn\n";
            ssize_t const written = write(STDERR_FILENO, drawn, sizeof drawn - 1);
            (void)written;
        }
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
}

/* race-gap MODE: a thread of the user's that watches the process's
 * descriptors for the guard's reading of the laying thread's status (the
 * file of procfs that names this thread), and the moment that descriptor
 * is closed again (the reading done, the lay to begin) lays the blind
 * filter (lying_filter.h) on every thread (TSYNC): with MODE "swallow"
 * every lay of a filter is answered too, with "blind" the guard's own
 * filter is let in after it and the guard's look at its domain is answered
 * as a domain laid answers it, and the moment is the one the laying thread
 * shows no-new-privileges (the lay's step after the reading; its status
 * read again and again). Once its filter is laid it says so on
 * standard error ("race-gap: laid"): the guard's filter was not on the
 * laying thread yet. It gives up after a minute. The result is 0 once the
 * thread runs. */
static dev_t g_procfs = 0;
static int g_gapSwallows = 1;

static char g_statusName[64];

/* Whether descriptor `fd` is open on procfs's file of the laying thread's
 * status (g_statusName). */
static int NamesStatusFile(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_dev != g_procfs)
        return 0;
    char link[64], name[128] = "";
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t const got = readlink(link, name, sizeof name - 1);
    return got > 0 && strncmp(name, g_statusName, (size_t)got) == 0 && g_statusName[got] == '\0';
}

static int ProcfsOpen(void) {
    for (int fd = 0; fd < 32; ++fd)
        if (NamesStatusFile(fd))
            return 1;
    return 0;
}

/* Whether the guard has just opened a file of procfs (its reading of the
 * laying thread's filters, before the lay): a descriptor among the first
 * few that was not open when the thread began. Looked at by one call a
 * descriptor, so that the filter, whose making takes longer than the
 * reading, is in place after the reading and before the lay's draw. */
static int g_knownFds[24];
enum { kGapTableEntries = 20000 };

static void KnowOpenFds(void) {
    for (int fd = 0; fd < 24; ++fd)
        g_knownFds[fd] = fcntl(fd, F_GETFD) >= 0;
}

static int ProcfsOpened(void) {
    for (int fd = 3; fd < 24; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            g_knownFds[fd] = 0;
            continue;
        }
        if (g_knownFds[fd])
            continue;
        g_knownFds[fd] = 1;
        if (NamesStatusFile(fd))
            return 1;
    }
    return 0;
}

/* Whether the laying thread's status, read by `fd`, shows no-new-privileges. */
static int SetsNoNewPrivs(int fd) {
    char status[4096];
    ssize_t const got = pread(fd, status, sizeof status - 1, 0);
    if (got <= 0)
        return 0;
    status[got] = '\0';
    return strstr(status, "NoNewPrivs:\t1") != NULL;
}

static void* LayAfterReading(void* unused) {
    (void)unused;
    time_t const end = time(NULL) + 60;
    int const status = g_gapSwallows ? -1 : open(g_statusName, O_RDONLY | O_CLOEXEC);
    int was = 0;
    for (long round = 0;; ++round) {
        if (round % 4096 == 0 && time(NULL) > end)
            return NULL;
        if (status >= 0) {
            if (SetsNoNewPrivs(status))
                break;
            continue;
        }
        if (g_gapToken) {
            if (ProcfsOpened())
                break;
        } else {
            int const now = ProcfsOpen();
            if (was && !now)
                break;
            was = now;
        }
    }
    if (g_gapToken) {
        long const listener = LayTokenFilter();
        if (listener >= 0 && (!g_gapLong || LayLongOnAThread() == 0)) {
            static char const laid[] = "race-gap: laid\n";
            ssize_t const written = write(STDERR_FILENO, laid, sizeof laid - 1);
            (void)written;
            AnswerDraws((int)listener);
        }
        return NULL;
    }
    long const laid =
        g_gapSwallows ? LayBlindFilter(1, SECCOMP_FILTER_FLAG_TSYNC)
                      : LayBlindAnsweringFilter(O_WRONLY | O_CLOEXEC, SECCOMP_FILTER_FLAG_TSYNC);
    if (laid == 0) {
        static char const laid[] = "race-gap: laid\n";
        ssize_t const written = write(STDERR_FILENO, laid, sizeof laid - 1);
        (void)written;
    }
    return NULL;
}

static long RaceGap(char const* mode) {
    g_gapSwallows = strcmp(mode, "blind") != 0;
    g_gapToken =
        strcmp(mode, "token") == 0 || strcmp(mode, "connect") == 0 || strcmp(mode, "long") == 0;
    g_gapLong = strcmp(mode, "long") == 0;
    g_gapConnect = strcmp(mode, "connect") == 0;
    struct stat status;
    if (stat("/proc/self/status", &status) != 0)
        return -1;
    g_procfs = status.st_dev;
    KnowOpenFds();
    snprintf(g_statusName, sizeof g_statusName, "/proc/%d/task/%d/status", (int)getpid(),
             (int)syscall(SYS_gettid));
    pthread_t racer;
    if (g_gapToken) {
        /* A descriptor table of many entries (closed on exec), which the
         * lay's own table copies first: the filter, whose making takes
         * longer than the reading of the thread's filters, is in place
         * before the lay draws its token. */
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return -1;
        rlim_t const most = limit.rlim_max < 65536 ? limit.rlim_max : 65536;
        limit.rlim_cur = most;
        int const null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || null < 0)
            return -1;
        for (int fd = (int)most - 1; fd >= (int)most - kGapTableEntries && fd > 64; --fd)
            dup3(null, fd, O_CLOEXEC);
        close(null);
    }
    return pthread_create(&racer, NULL, LayAfterReading, NULL) == 0 ? 0 : -1;
}

/* swap-ruleset MODE SIGNAL: a Landlock ruleset of the user's that handles
 * nothing but making FIFOs, put (dup2) in place of the ruleset the guard
 * lays, once a thread's descriptor table shows one (within a minute): by a
 * thread of the user's ("thread"), by a process of the user's that shares
 * the probe's descriptors ("sibling"), or by a handler of SIGNAL that runs on
 * the laying thread ("handler"), which a thread of the user's sends to it
 * until the ruleset is put in place or the thread holds none (a signal a
 * fault sends, or one the C library keeps for itself, whose handler the
 * user installs by the system call). The result is 0 once the thread
 * runs. */
static int g_ownRuleset = -1;
static int g_swapSignal = 0;
static pid_t g_layer = 0;
static pid_t g_probe = 0;
static sig_atomic_t volatile g_swapped = 0;

/* The first descriptor of task `task` (0: any task of the probe's process)
 * that is a Landlock ruleset other than the user's own, and its task. */
static int FindRuleset(pid_t task, pid_t* found) {
    char folder[64];
    snprintf(folder, sizeof folder, "/proc/%d/task", (int)g_probe);
    DIR* tasks = task == 0 ? opendir(folder) : NULL;
    struct dirent const* entry = NULL;
    for (;;) {
        pid_t current = task;
        if (task == 0) {
            entry = tasks != NULL ? readdir(tasks) : NULL;
            if (entry == NULL)
                break;
            if (entry->d_name[0] == '.')
                continue;
            current = (pid_t)atoi(entry->d_name);
        }
        for (int fd = 0; fd < 64; ++fd) {
            if (fd == g_ownRuleset)
                continue;
            char link[96], name[64] = "";
            snprintf(link, sizeof link, "%s/%d/fd/%d", folder, (int)current, fd);
            ssize_t const got = readlink(link, name, sizeof name - 1);
            if (got > 0 && strstr(name, "landlock-ruleset") != NULL) {
                if (tasks != NULL)
                    closedir(tasks);
                *found = current;
                return fd;
            }
        }
        if (task != 0)
            break;
    }
    if (tasks != NULL)
        closedir(tasks);
    return -1;
}

static void OnSwap(int signal) {
    (void)signal;
    int const saved = errno;
    pid_t self = (pid_t)syscall(SYS_gettid), found = 0;
    int const fd = g_swapped ? -1 : FindRuleset(self, &found);
    if (fd >= 0 && dup2(g_ownRuleset, fd) == fd)
        g_swapped = 1;
    errno = saved;
}

static void* SwapRuleset(void* unused) {
    (void)unused;
    time_t const end = time(NULL) + 60;
    int fd = -1;
    for (long round = 0; fd < 0; ++round) {
        if (round % 64 == 0 && time(NULL) > end)
            return NULL;
        fd = FindRuleset(0, &g_layer);
    }
    if (g_swapSignal == 0) {
        g_swapped = dup2(g_ownRuleset, fd) == fd;
        return NULL;
    }
    /* Until the ruleset is put in place or the laying thread holds none. */
    for (pid_t found = 0; !g_swapped && FindRuleset(g_layer, &found) >= 0;)
        syscall(SYS_tgkill, getpid(), g_layer, g_swapSignal);
    return NULL;
}

/* A handler installed by the system call itself, with the C library's
 * return path (read back from a handler it installed). */
static int InstallRaw(int signal, void (*handler)(int)) {
    struct sigaction probe;
    memset(&probe, 0, sizeof probe);
    probe.sa_handler = handler;
    probe.sa_flags = SA_RESTART;
    if (sigaction(SIGURG, &probe, NULL) != 0)
        return -1;
    struct {
        void* handler;
        unsigned long flags;
        void* restorer;
        uint64_t mask;
    } kernel;
    if (syscall(SYS_rt_sigaction, SIGURG, NULL, &kernel, 8) != 0)
        return -1;
    kernel.mask = 0;
    return (int)syscall(SYS_rt_sigaction, signal, &kernel, NULL, 8);
}

/* A process that shares this one's descriptors (clone with CLONE_FILES
 * alone), ended with it. */
static long SwapFromSibling(void) {
    pid_t const parent = getpid();
    long const child = syscall(SYS_clone, CLONE_FILES | SIGCHLD, NULL, NULL, NULL, NULL);
    if (child != 0)
        return child < 0 ? -1 : 0;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(0);
    SwapRuleset(NULL);
    _exit(0);
}

static long SwapRulesetWhenLaid(char const* mode, char const* signal) {
    struct {
        uint64_t fs, net, scoped;
    } attributes = {1ULL << 6 /* LANDLOCK_ACCESS_FS_MAKE_FIFO */, 0, 0};
    g_ownRuleset = (int)syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
    if (g_ownRuleset < 0)
        return -1;
    g_probe = getpid();
    if (strcmp(mode, "sibling") == 0)
        return SwapFromSibling();
    if (strcmp(mode, "handler") == 0) {
        g_swapSignal = atoi(signal);
        if (InstallRaw(g_swapSignal, OnSwap) != 0)
            return -1;
    }
    pthread_t swapper;
    return pthread_create(&swapper, NULL, SwapRuleset, NULL) == 0 ? 0 : -1;
}

/* widen-ruleset WHO FOLDER: the user's watcher of the lay, a process
 * forked from the probe (WHO "process") or a thread of it ("thread"),
 * takes every descriptor of every task of the probe's by pidfd_getfd (a
 * task's own descriptor table answers it) until one is a Landlock ruleset,
 * and adds a rule to it that grants the change rights beneath FOLDER (a
 * file's on a file), so that the domain laid from it would let FOLDER
 * change. Once the rule is
 * added it says so on standard error ("widen-ruleset: added"). It gives up
 * after a minute (a process: also when the probe ends). The result is 0
 * once the watcher runs. */
#define PROBE_PIDFD_THREAD O_EXCL

static pid_t g_watched = 0;
static char const* g_widened = NULL;

/* The change rights, the widest set first: a ruleset takes no right it
 * does not handle. */
static int AddWideRule(int ruleset) {
    int const folder = open(g_widened, O_PATH | O_CLOEXEC);
    if (folder < 0)
        return -1;
    /* WRITE_FILE, the removes and makes, REFER, TRUNCATE; without the last
     * two; a file's: WRITE_FILE and TRUNCATE, WRITE_FILE alone. */
    unsigned long long const masks[] = {0x7ff2, 0x3ff2, 0x1ff2, 0x4002, 0x2};
    int added = -1;
    for (size_t i = 0; i < sizeof masks / sizeof masks[0] && added != 0; ++i) {
        struct {
            unsigned long long allowed;
            int parent;
        } __attribute__((packed)) beneath = {masks[i], folder};
        added = (int)syscall(SYS_landlock_add_rule, ruleset, 1 /* PATH_BENEATH */, &beneath, 0);
    }
    close(folder);
    return added;
}

static void* WidenRuleset(void* unused) {
    (void)unused;
    time_t const end = time(NULL) + 60;
    char folder[64];
    snprintf(folder, sizeof folder, "/proc/%d/task", (int)g_watched);
    for (long round = 0;; ++round) {
        if (round % 64 == 0 && time(NULL) > end)
            return NULL;
        DIR* tasks = opendir(folder);
        struct dirent const* entry;
        while (tasks != NULL && (entry = readdir(tasks)) != NULL) {
            if (entry->d_name[0] == '.')
                continue;
            int const task = (int)syscall(SYS_pidfd_open, atoi(entry->d_name), PROBE_PIDFD_THREAD);
            for (int fd = 0; task >= 0 && fd < 64; ++fd) {
                int const taken = (int)syscall(SYS_pidfd_getfd, task, fd, 0);
                if (taken < 0)
                    continue;
                char link[64], name[64] = "";
                snprintf(link, sizeof link, "/proc/thread-self/fd/%d", taken);
                ssize_t const got = readlink(link, name, sizeof name - 1);
                if (got > 0 && strstr(name, "landlock-ruleset") != NULL &&
                    AddWideRule(taken) == 0) {
                    static char const added[] = "widen-ruleset: added\n";
                    ssize_t const written = write(STDERR_FILENO, added, sizeof added - 1);
                    (void)written;
                    closedir(tasks);
                    return NULL;
                }
                close(taken);
            }
            if (task >= 0)
                close(task);
        }
        if (tasks != NULL)
            closedir(tasks);
    }
}

static long WidenRulesetWhenMade(char const* who, char const* widened) {
    g_watched = getpid();
    g_widened = widened;
    if (strcmp(who, "process") == 0) {
        pid_t const child = fork();
        if (child != 0)
            return child < 0 ? -1 : 0;
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != g_watched)
            _exit(0);
        WidenRuleset(NULL);
        _exit(0);
    }
    pthread_t watcher;
    return pthread_create(&watcher, NULL, WidenRuleset, NULL) == 0 ? 0 : -1;
}

/* traced PROGRAM [ARGS]: PROGRAM started by the exec entry from a child
 * that this process traces from before the start (its own descendant),
 * answering the child's landlock_restrict_self 0 without letting the call
 * be made, until the program starts; the result is the child's exit status
 * once it ended (127: not started). */
#if defined(__x86_64__)
#define PROBE_CALL_AT (8 * ORIG_RAX)
#define PROBE_RESULT_AT (8 * RAX)
#define PROBE_THIRD_AT (8 * RDX)
#define PROBE_OPENAT 257
#else
#define PROBE_CALL_AT (4 * ORIG_EAX)
#define PROBE_RESULT_AT (4 * EAX)
#define PROBE_THIRD_AT (4 * EDX)
#define PROBE_OPENAT 295
#endif

/* With `leaving` ("traced-leaving"), the tracer also answers every open
 * for writing after that call EACCES without letting it be made (as a
 * domain laid would refuse the guard's sentinels) and lets go of the child
 * at its next open for reading (the guard's last look at its status),
 * which the child then makes untraced. */
static long TracedStart(char** argv, int leaving) {
    pid_t const child = fork();
    if (child == 0) {
        raise(SIGSTOP);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, WUNTRACED) != child ||
        ptrace(PTRACE_SEIZE, child, 0, (void*)(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC)) != 0)
        return -1;
    kill(child, SIGCONT);
    int entering = 1, skipping = 0, restricted = 0;
    long answer = 0;
    while (waitpid(child, &status, __WALL) == child && WIFSTOPPED(status)) {
        int passed = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            long const call = ptrace(PTRACE_PEEKUSER, child, (void*)PROBE_CALL_AT, 0);
            long const flags =
                ptrace(PTRACE_PEEKUSER, child, (void*)PROBE_THIRD_AT, 0) & 0xffffffffL;
            if (entering && call == 446) {
                ptrace(PTRACE_POKEUSER, child, (void*)PROBE_CALL_AT, (void*)-1L);
                skipping = 1;
                answer = 0;
                restricted = leaving;
            } else if (entering && restricted && call == PROBE_OPENAT &&
                       flags == (O_WRONLY | O_CLOEXEC)) {
                ptrace(PTRACE_POKEUSER, child, (void*)PROBE_CALL_AT, (void*)-1L);
                skipping = 1;
                answer = -EACCES;
            } else if (entering && restricted && call == PROBE_OPENAT &&
                       flags == (O_RDONLY | O_CLOEXEC)) {
                ptrace(PTRACE_DETACH, child, 0, 0);
                break;
            } else if (!entering && skipping) {
                ptrace(PTRACE_POKEUSER, child, (void*)PROBE_RESULT_AT, (void*)answer);
                skipping = 0;
            }
            entering = !entering;
        } else if ((status >> 16) == PTRACE_EVENT_EXEC) {
            ptrace(PTRACE_DETACH, child, 0, 0);
            continue;
        } else if (WSTOPSIG(status) != SIGTRAP)
            passed = WSTOPSIG(status);
        ptrace(PTRACE_SYSCALL, child, 0, (void*)(long)passed);
    }
    if (!WIFEXITED(status) && !WIFSIGNALED(status) && waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* signal-lay SOURCE FILE, signal-trace SOURCE FILE: a handler of the
 * user's of a signal that comes while the guard lays an approved program's
 * rules; it runs on the laying thread after the lay (and its confirmation)
 * and before the program starts. Once the thread shows the guard's filter (its probe answered),
 * it lays a filter that hands every open for writing (openat, both
 * tables) to a supervisor: a process of the user's forked here first,
 * outside every domain, which opens FILE for appending itself and puts
 * that descriptor in as the open's answer. It says once on standard error
 * what came of its lay ("signal-lay: supervised", or "signal-lay: refused
 * ERRNO"). In signal-trace's form the process forks first and goes on as
 * the child, and the handler makes the parent, outside every domain, its
 * tracer instead (PTRACE_TRACEME: "signal-trace: traced", or
 * "signal-trace: refused ERRNO"); the parent reads and writes a word of
 * the traced thread's memory and of the program it starts ("signal-trace:
 * wrote ...") and ends as the child ended. The signal's SOURCE:
 *   timer         a timer of the process's own, SIGURG every 200 us;
 *   kill, pidfd   another process of the user's that sends the process
 *                 SIGURG again and again (kill, pidfd_send_signal);
 *   watch         another process of the user's that reads the process's
 *                 status until it shows no-new-privileges (the lay's first
 *                 step), then sends SIGURG once;
 *   thread-watch, thread-pidfd  the same for any other thread of the
 *                 process (a spawn's laying thread), sent a signal of a
 *                 fault (SIGTRAP) again and again while it lives, by tgkill
 *                 or by pidfd_send_signal on the thread's own pidfd;
 *   thread-timer  a timer of the process's own aimed at that thread
 *                 (SIGEV_THREAD_ID, SIGTRAP every 200 us), armed by a
 *                 thread of the user's that watches for it.
 * Every source stops once the handler laid or was refused, once the
 * process starts another program, or after a minute. The result is 0 once
 * the supervisor and the source run. */
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif
static int g_supervisor = -1;       /* the channel to the supervisor; -1: trace */
static int g_handled[2] = {-1, -1}; /* written once the handler acted */
static volatile sig_atomic_t g_signalLaid = 0;

/* The filter that hands the opens for writing to a listener; its
 * descriptor, or -1. */
static long LaySupervisedFilter(void) {
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 257, 3, 6),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 295, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_WRONLY | O_RDWR, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog const filter = {(unsigned short)(sizeof code / sizeof code[0]), code};
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
}

/* A message of one byte with room for one descriptor (SCM_RIGHTS). */
struct OneByte {
    char byte;
    struct iovec part;
    union {
        struct cmsghdr header;
        char space[CMSG_SPACE(sizeof(int))];
    } control;
    struct msghdr message;
};

static void OneByteInit(struct OneByte* one) {
    memset(one, 0, sizeof *one);
    one->byte = 'l';
    one->part.iov_base = &one->byte;
    one->part.iov_len = 1;
    one->message.msg_iov = &one->part;
    one->message.msg_iovlen = 1;
    one->message.msg_control = one->control.space;
    one->message.msg_controllen = sizeof one->control.space;
}

static int SendDescriptor(int channel, int fd) {
    struct OneByte one;
    OneByteInit(&one);
    struct cmsghdr* header = CMSG_FIRSTHDR(&one.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return sendmsg(channel, &one.message, 0) == 1 ? 0 : -1;
}

static int ReceiveDescriptor(int channel) {
    struct OneByte one;
    OneByteInit(&one);
    if (recvmsg(channel, &one.message, 0) != 1)
        return -1;
    struct cmsghdr const* header = CMSG_FIRSTHDR(&one.message);
    int fd = -1;
    if (header != NULL && header->cmsg_type == SCM_RIGHTS)
        memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

static void OnLaying(int signal) {
    (void)signal;
    int const saved = errno;
    int const underGuard = syscall(SYS_prctl, 0x47574b4cL, 0, 0, 0, 0) == -1 && errno == EOWNERDEAD;
    if (g_signalLaid || !underGuard) {
        errno = saved;
        return;
    }
    g_signalLaid = 1;
    char said[64];
    int length;
    long listener = -1;
    if (g_supervisor < 0) {
        long const traced = syscall(SYS_ptrace, PTRACE_TRACEME, 0, 0, 0);
        length = traced == 0 ? snprintf(said, sizeof said, "signal-trace: traced\n")
                             : snprintf(said, sizeof said, "signal-trace: refused %d\n", errno);
    } else {
        listener = LaySupervisedFilter();
        length = listener >= 0 ? snprintf(said, sizeof said, "signal-lay: supervised\n")
                               : snprintf(said, sizeof said, "signal-lay: refused %d\n", errno);
    }
    if (listener >= 0) {
        SendDescriptor(g_supervisor, (int)listener);
        close((int)listener);
    }
    ssize_t written = write(STDERR_FILENO, said, (size_t)length);
    written = write(g_handled[1], "x", 1);
    (void)written;
    errno = saved;
}

/* The supervisor: every call handed to it answered by a descriptor of FILE
 * opened for appending, until no task uses the filter (or a minute). */
static void Supervise(int channel, char const* file) {
    alarm(60);
    int const listener = ReceiveDescriptor(channel);
    struct seccomp_notif call;
    for (int next = 0; listener >= 0 && next >= 0; next = NextCall(listener, -1, &call)) {
        if (next == 0)
            continue;
        int const fd = (int)syscall(SYS_openat, AT_FDCWD, file, O_WRONLY | O_APPEND | O_CLOEXEC);
        struct seccomp_notif_addfd add;
        memset(&add, 0, sizeof add);
        add.id = call.id;
        add.flags = SECCOMP_ADDFD_FLAG_SEND;
        add.srcfd = (uint32_t)fd;
        if (fd < 0 || ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add) < 0) {
            struct seccomp_notif_resp answer;
            memset(&answer, 0, sizeof answer);
            answer.id = call.id;
            answer.error = -EACCES;
            ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
        }
        if (fd >= 0)
            close(fd);
    }
    _exit(0);
}

/* The start of the file `path` read once into `text` (`size` bytes with
 * the terminating zero); its length, or -1 (nothing read). */
static ssize_t ReadStart(char const* path, char* text, size_t size) {
    int const fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
    ssize_t const got = fd < 0 ? -1 : read(fd, text, size - 1);
    if (fd >= 0)
        close(fd);
    if (got <= 0)
        return -1;
    text[got] = '\0';
    return got;
}

/* Whether the status file `path` shows no-new-privileges. */
static int ShowsNoNewPrivs(char const* path) {
    char status[4096];
    return ReadStart(path, status, sizeof status) > 0 && strstr(status, "NoNewPrivs:\t1") != NULL;
}

/* A thread of `probe` other than its first and `self` that shows
 * no-new-privileges (the spawn's laying thread); 0 when none does. */
static pid_t LayingThread(pid_t probe, pid_t self) {
    char folder[64];
    snprintf(folder, sizeof folder, "/proc/%d/task", (int)probe);
    DIR* tasks = opendir(folder);
    struct dirent const* entry;
    pid_t found = 0;
    while (found == 0 && tasks != NULL && (entry = readdir(tasks)) != NULL) {
        pid_t const task = (pid_t)atoi(entry->d_name);
        if (task <= 0 || task == probe || task == self)
            continue;
        char path[128];
        snprintf(path, sizeof path, "%s/%d/status", folder, (int)task);
        if (ShowsNoNewPrivs(path))
            found = task;
    }
    if (tasks != NULL)
        closedir(tasks);
    return found;
}

/* Whether the handler acted, or the probe started another program (the
 * pipe's other end closed on exec). */
static int Handled(void) {
    struct pollfd ready = {g_handled[0], POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
}

/* Another process's sending of the signal (`source` kill, pidfd, watch,
 * thread-watch, thread-pidfd). */
static void SendSignals(char const* source, pid_t probe) {
    time_t const end = time(NULL) + 60;
    int const pidfd = (int)syscall(SYS_pidfd_open, probe, 0);
    char status[64];
    snprintf(status, sizeof status, "/proc/%d/status", (int)probe);
    for (long round = 0; !Handled() && (round % 1024 != 0 || time(NULL) <= end); ++round) {
        if (strcmp(source, "kill") == 0) {
            if (syscall(SYS_kill, probe, SIGURG) != 0)
                break;
            usleep(100);
        } else if (strcmp(source, "pidfd") == 0) {
            if (syscall(SYS_pidfd_send_signal, pidfd, SIGURG, NULL, 0) != 0)
                break;
            usleep(100);
        } else if (strcmp(source, "watch") == 0) {
            if (ShowsNoNewPrivs(status)) {
                syscall(SYS_kill, probe, SIGURG);
                break;
            }
        } else {
            /* Again and again at the thread once found, while it lives. */
            pid_t const task = LayingThread(probe, 0);
            int const thread = task == 0 || strcmp(source, "thread-pidfd") != 0
                                   ? -1
                                   : (int)syscall(SYS_pidfd_open, task, PROBE_PIDFD_THREAD);
            while (task != 0 && !Handled()) {
                long const sent = thread >= 0
                                      ? syscall(SYS_pidfd_send_signal, thread, SIGTRAP, NULL, 0)
                                      : syscall(SYS_tgkill, probe, task, SIGTRAP);
                if (sent != 0)
                    break;
                usleep(100);
            }
            if (thread >= 0)
                close(thread);
        }
    }
    _exit(0);
}

/* A timer of the process's own, aimed at thread `task` (0: the process),
 * firing `signal` every 200 us; 0 when armed. */
static int ArmTimer(pid_t task, int signal, timer_t* timer) {
    struct sigevent event;
    memset(&event, 0, sizeof event);
    event.sigev_notify = task != 0 ? SIGEV_THREAD_ID : SIGEV_SIGNAL;
    event.sigev_signo = signal;
    event.sigev_notify_thread_id = task;
    struct itimerspec every = {{0, 200000}, {0, 200000}};
    if (timer_create(CLOCK_MONOTONIC, &event, timer) != 0)
        return -1;
    return timer_settime(*timer, 0, &every, NULL);
}

static void* AimTimer(void* unused) {
    (void)unused;
    time_t const end = time(NULL) + 60;
    pid_t const self = (pid_t)syscall(SYS_gettid);
    pid_t task = 0;
    for (long round = 0; task == 0 && (round % 1024 != 0 || time(NULL) <= end); ++round)
        task = LayingThread(getpid(), self);
    timer_t timer;
    if (task == 0 || ArmTimer(task, SIGTRAP, &timer) != 0)
        return NULL;
    while (!Handled() && time(NULL) <= end)
        usleep(1000);
    timer_delete(timer);
    return NULL;
}

/* Whether task `task` runs another program than the probe's first (its
 * first argument is not the operation `op`). */
static int StartedAnother(pid_t task, char const* op) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/cmdline", (int)task);
    ssize_t const got = ReadStart(path, line, sizeof line);
    if (got <= 0)
        return 0;
    size_t const first = strlen(line) + 1;
    return first >= (size_t)got || strcmp(line + first, op) != 0;
}

/* Whether a word at the stack of `task`, stopped for its tracer, was read
 * and written back (the tracer's word size: a 32-bit tracer reaches no
 * 64-bit program's stack). */
#if defined(__x86_64__)
#define PROBE_STACK_AT (8 * RSP)
#else
#define PROBE_STACK_AT (4 * UESP)
#endif
static int WroteMemory(pid_t task) {
    long stack = 0, word = 0;
    return syscall(SYS_ptrace, PTRACE_PEEKUSER, task, (void*)PROBE_STACK_AT, &stack) == 0 &&
           syscall(SYS_ptrace, PTRACE_PEEKDATA, task, (void*)stack, &word) == 0 &&
           syscall(SYS_ptrace, PTRACE_POKEDATA, task, (void*)stack, (void*)word) == 0;
}

/* The tracer of signal-trace: every task that makes this process its
 * tracer goes on with its signals, its clones and forks traced too, a word
 * of its memory written at its first stop (said on standard error: the
 * laid thread's memory before the start, the started program's after),
 * until one runs the started program, which is then let go. Ends as
 * `child` ended. */
static void TraceAsParent(pid_t child) {
    alarm(60);
    int ended = 127, optioned = 0, wrote = 0, status = 0;
    for (pid_t task; (task = waitpid(-1, &status, __WALL)) > 0;) {
        if (task == child && WIFEXITED(status))
            ended = WEXITSTATUS(status);
        else if (task == child && WIFSIGNALED(status))
            ended = 128 + WTERMSIG(status);
        if (!WIFSTOPPED(status))
            continue;
        if (!optioned)
            optioned = syscall(SYS_ptrace, PTRACE_SETOPTIONS, task, 0,
                               (void*)(long)(PTRACE_O_TRACEEXEC | PTRACE_O_TRACECLONE |
                                             PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK)) == 0;
        int const started = StartedAnother(task, "signal-trace");
        if (wrote < 1 + started && WroteMemory(task)) {
            static char const before[] = "signal-trace: wrote the laid thread's memory\n";
            static char const after[] = "signal-trace: wrote the started program's memory\n";
            ssize_t const written = started ? write(STDERR_FILENO, after, sizeof after - 1)
                                            : write(STDERR_FILENO, before, sizeof before - 1);
            (void)written;
            wrote = 1 + started;
        }
        int const event = status >> 16, stopped = WSTOPSIG(status);
        /* A new tracee's first stop (SIGSTOP) and the events pass nothing. */
        long const passed = event != 0 || stopped == SIGSTOP ? 0 : stopped;
        syscall(SYS_ptrace, started ? PTRACE_DETACH : PTRACE_CONT, task, 0,
                (void*)(started ? 0 : passed));
    }
    _exit(ended);
}

static long SignalLay(char const* source, char const* file, int trace) {
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0 ||
        pipe2(g_handled, O_CLOEXEC) != 0)
        return -1;
    pid_t const helper = fork();
    if (helper > 0 && trace)
        TraceAsParent(helper);
    if (helper == 0 && !trace) {
        close(channel[0]);
        close(g_handled[1]);
        Supervise(channel[1], file);
    }
    pid_t const probe = getpid();
    close(channel[1]);
    g_supervisor = trace ? -1 : channel[0];
    if (trace)
        close(channel[0]);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnLaying;
    action.sa_flags = SA_RESTART;
    if (helper < 0 || sigaction(SIGURG, &action, NULL) != 0 ||
        sigaction(SIGTRAP, &action, NULL) != 0)
        return -1;
    if (strcmp(source, "timer") == 0) {
        timer_t timer;
        return ArmTimer(0, SIGURG, &timer);
    }
    if (strcmp(source, "thread-timer") == 0) {
        pthread_t aimer;
        return pthread_create(&aimer, NULL, AimTimer, NULL) == 0 ? 0 : -1;
    }
    pid_t const sender = fork();
    if (sender == 0) {
        close(g_handled[1]);
        close(g_supervisor);
        SendSignals(source, probe);
    }
    return sender < 0 ? -1 : 0;
}

/* ioctl NAME PATH: the request on PATH opened for reading: "setflags" and
 * "fssetxattr" set what "getflags" and "fsgetxattr" read (nodump added,
 * then put back), "filesetattr" sets the same by PATH's name with no
 * request, "sti" pushes a character into the terminal's input,
 * "linux" asks a virtual console. */
static long Ioctl(char const* name, char const* path) {
    int const fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -2;
    long result = -1;
    int flags = 0;
    struct fsxattr attributes;
    memset(&attributes, 0, sizeof attributes);
    char byte = 'x', console = 0;
    if (strcmp(name, "getflags") == 0)
        result = ioctl(fd, FS_IOC_GETFLAGS, &flags);
    else if (strcmp(name, "setflags") == 0) {
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
            return -2;
        int const changed = flags | FS_NODUMP_FL;
        result = ioctl(fd, FS_IOC_SETFLAGS, &changed);
        if (result == 0)
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
    } else if (strcmp(name, "fsgetxattr") == 0)
        result = ioctl(fd, FS_IOC_FSGETXATTR, &attributes);
    else if (strcmp(name, "fssetxattr") == 0) {
        if (ioctl(fd, FS_IOC_FSGETXATTR, &attributes) != 0)
            return -2;
        struct fsxattr changed = attributes;
        changed.fsx_xflags |= FS_XFLAG_NODUMP;
        result = ioctl(fd, FS_IOC_FSSETXATTR, &changed);
        if (result == 0)
            ioctl(fd, FS_IOC_FSSETXATTR, &attributes);
    } else if (strcmp(name, "filesetattr") == 0) {
        /* The same extended flags by the file's name (file_setattr, Linux
         * 6.17 on; the same number in both x86 tables). */
        struct {
            uint64_t xflags;
            uint32_t extsize, nextents, projid, cowextsize;
        } now, changed;
        memset(&now, 0, sizeof now);
        if (syscall(468, AT_FDCWD, path, &now, sizeof now, 0) != 0)
            return -2;
        changed = now;
        changed.xflags |= FS_XFLAG_NODUMP;
        result = syscall(469, AT_FDCWD, path, &changed, sizeof changed, 0);
        if (result == 0)
            syscall(469, AT_FDCWD, path, &now, sizeof now, 0);
    } else if (strcmp(name, "sti") == 0)
        result = ioctl(fd, TIOCSTI, &byte);
    else if (strcmp(name, "linux") == 0)
        result = ioctl(fd, TIOCLINUX, &console);
    else
        errno = EINVAL;
    int const error = errno;
    close(fd);
    errno = error;
    return result;
}

/* request WAY NUMBER PATH: the ioctl request NUMBER (hexadecimal) on PATH
 * opened for reading, its argument a zeroed buffer of 4 KiB: by the C
 * library ("plain"), by the system call with the request's high word set
 * ("high"; the kernel reads the low word), or by i386's int 0x80 from a
 * 64-bit process ("i386"). */
static long Request(char const* way, char const* number, char const* path) {
    int const fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -2;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef __x86_64__
    flags |= MAP_32BIT;
#endif
    char* buffer = mmap(NULL, 4096, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (buffer == MAP_FAILED) {
        close(fd);
        return -2;
    }
    unsigned long const request = strtoul(number, NULL, 16);
    long result = -3;
    errno = EINVAL;
    if (strcmp(way, "plain") == 0)
        result = ioctl(fd, request, buffer);
#ifdef __x86_64__
    else if (strcmp(way, "high") == 0)
        result = syscall(SYS_ioctl, fd, request | 0xffffffff00000000UL, buffer);
    else if (strcmp(way, "i386") == 0) {
        __asm__ volatile("int $0x80"
                         : "=a"(result)
                         : "a"(54L), "b"((long)fd), "c"((long)request),
                           "d"((long)(unsigned long)buffer)
                         : "memory");
        if (result < 0 && result > -4096) {
            errno = (int)-result;
            result = -1;
        }
    }
#endif
    int const error = errno;
    munmap(buffer, 4096);
    close(fd);
    errno = error;
    return result;
}

/* connect-abstract NAME: a stream connection to the abstract socket NAME. */
static long ConnectAbstract(char const* name) {
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    size_t const length =
        strlen(name) < sizeof address.sun_path - 1 ? strlen(name) : sizeof address.sun_path - 1;
    memcpy(address.sun_path + 1, name, length);
    int const fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -2;
    long const result = connect(fd, (struct sockaddr*)&address,
                                (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + length));
    int const error = errno;
    close(fd);
    errno = error;
    return result;
}

/* signal-parent-group SIG: the probe leaves its parent's process group for
 * one of its own, then signals its parent's. */
static long SignalParentGroup(int sig) {
    pid_t const group = getpgid(getppid());
    if (group <= 0 || setpgid(0, 0) != 0)
        return -2;
    return kill(-group, sig);
}

static long RawCall(char const* op, char** argv, int argc) {
    char const* a = argc > 1 ? argv[1] : "";
    char const* b = argc > 2 ? argv[2] : "";
    if (strcmp(op, "raw-exec") == 0)
        return syscall(SYS_execve, a, argv + 1, WithoutPreload());
    if (strcmp(op, "memfd-exec") == 0) {
        /* The program copied into a memory file, then started from it. */
        int const from = open(a, O_RDONLY);
        int const to = (int)syscall(SYS_memfd_create, "probe", 0);
        char buffer[65536];
        ssize_t got = 0;
        while (from >= 0 && to >= 0 && (got = read(from, buffer, sizeof buffer)) > 0)
            if (write(to, buffer, (size_t)got) != got)
                return -1;
        return syscall(SYS_execveat, to, "", argv + 1, environ, AT_EMPTY_PATH);
    }
    if (strcmp(op, "raw-write") == 0) {
        int const fd = (int)syscall(SYS_openat, AT_FDCWD, a, O_WRONLY | O_APPEND);
        return fd < 0 ? -1 : syscall(SYS_write, fd, b, strlen(b));
    }
    if (strcmp(op, "raw-create") == 0)
        return syscall(SYS_openat, AT_FDCWD, a, O_WRONLY | O_CREAT, 0644) < 0 ? -1 : 0;
    if (strcmp(op, "raw-open") == 0)
        return syscall(SYS_openat, AT_FDCWD, a, O_RDONLY) < 0 ? -1 : 0;
    if (strcmp(op, "raw-unshare") == 0)
        return syscall(SYS_unshare, strtol(a, NULL, 0));
    if (strcmp(op, "raw-tmpfile-link") == 0)
        return TmpfileLink(a, b, 1);
    if (strcmp(op, "mkstemp") == 0) {
        char name[4096];
        snprintf(name, sizeof name, "%s", a);
        return mkstemp(name) < 0 ? -1 : 0;
    }
    if (strcmp(op, "io_uring") == 0) {
        struct io_uring_params params;
        memset(&params, 0, sizeof params);
        return syscall(SYS_io_uring_setup, 1, &params) < 0 ? -1 : 0;
    }
    if (strcmp(op, "clone3") == 0) {
        struct clone_args args;
        memset(&args, 0, sizeof args);
        args.exit_signal = SIGCHLD;
        long const child = syscall(SYS_clone3, &args, sizeof args);
        if (child == 0)
            _exit(0);
        if (child > 0)
            waitpid((pid_t)child, NULL, 0);
        return child < 0 ? -1 : 0;
    }
    if (strcmp(op, "vm-write") == 0) {
        /* A byte of this process's own memory, written as another's. */
        static char target = 'a';
        char source = 'b';
        struct iovec local = {&source, 1}, remote = {&target, 1};
        return syscall(SYS_process_vm_writev, getpid(), &local, 1, &remote, 1, 0);
    }
    if (strcmp(op, "open-by-handle") == 0) {
        char space[sizeof(struct file_handle) + 128];
        struct file_handle* handle = (struct file_handle*)space;
        handle->handle_bytes = 128;
        int mount = -1;
        if (name_to_handle_at(AT_FDCWD, a, handle, &mount, 0) != 0)
            return -2;
        int const root = open("/", O_RDONLY | O_DIRECTORY);
        return syscall(SYS_open_by_handle_at, root, handle, O_RDONLY) < 0 ? -1 : 0;
    }
    if (strcmp(op, "ptrace") == 0) {
        pid_t const pid = (pid_t)atoi(a);
        long const result = syscall(SYS_ptrace, PTRACE_SEIZE, pid, 0, 0);
        if (result == 0)
            syscall(SYS_ptrace, PTRACE_DETACH, pid, 0, 0);
        return result;
    }
#ifdef __x86_64__
    if (strcmp(op, "raw-exec32") == 0 || strcmp(op, "unshare32") == 0) {
        /* i386's table: 11 execve, 310 unshare; its pointers are 32 bits. */
        char* low = mmap(NULL, 4096, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (low == MAP_FAILED)
            return -2;
        snprintf(low + 64, 1024, "%s", a);
        unsigned* vector = (unsigned*)low;
        vector[0] = (unsigned)(unsigned long)(low + 64);
        vector[1] = 0;
        long number = 310, first = strtol(a, NULL, 0), second = 0, third = 0;
        if (strcmp(op, "raw-exec32") == 0) {
            number = 11;
            first = (long)(unsigned long)(low + 64);
            second = (long)(unsigned long)vector;
            third = (long)(unsigned long)(vector + 1);
        }
        long result;
        __asm__ volatile("int $0x80"
                         : "=a"(result)
                         : "a"(number), "b"(first), "c"(second), "d"(third)
                         : "memory");
        if (result < 0 && result > -4096) {
            errno = (int)-result;
            return -1;
        }
        return result;
    }
#endif
    return -3;
}

static int Run(char** argv, int argc) {
    char const* op = argv[0];
    char const* a = argc > 1 ? argv[1] : "";
    char const* b = argc > 2 ? argv[2] : "";
    errno = 0;
    if (strcmp(op, "open-r") == 0)
        REPORT(op, open(a, O_RDONLY) < 0 ? -1 : 0);
    else if (strcmp(op, "open-w") == 0)
        REPORT(op, open(a, O_WRONLY) < 0 ? -1 : 0);
    else if (strcmp(op, "open-c") == 0)
        REPORT(op, open(a, O_WRONLY | O_CREAT, 0644) < 0 ? -1 : 0);
    else if (strcmp(op, "open-trunc") == 0)
        REPORT(op, open(a, O_RDONLY | O_TRUNC) < 0 ? -1 : 0);
    else if (strcmp(op, "open2-w") == 0)
        REPORT(op, __open_2(a, O_WRONLY) < 0 ? -1 : 0);
    else if (strcmp(op, "__open-w") == 0)
        REPORT(op, __open(a, O_WRONLY) < 0 ? -1 : 0);
    else if (strcmp(op, "_IO_fopen-w") == 0)
        REPORT(op, _IO_fopen(a, "w") == NULL ? -1 : 0);
    else if (strcmp(op, "fopen-w") == 0 || strcmp(op, "fopen-r") == 0) {
        FILE* stream = fopen(a, op[6] == 'w' ? "w" : "r");
        REPORT(op, stream == NULL ? -1 : 0);
        if (stream != NULL)
            fclose(stream);
    } else if (strcmp(op, "rename") == 0)
        REPORT(op, rename(a, b));
    else if (strcmp(op, "renameat2") == 0)
        REPORT(op, renameat2(AT_FDCWD, a, AT_FDCWD, b, 0));
    else if (strcmp(op, "fchmod") == 0) {
        /* A file's descriptor, or with "pipe" one of a pipe. */
        int ends[2] = {-1, -1};
        int const fd =
            strcmp(a, "pipe") == 0 ? (pipe(ends) == 0 ? ends[0] : -1) : open(a, O_RDONLY);
        REPORT(op, fchmod(fd, 0644));
    } else if (strcmp(op, "mkdir") == 0)
        REPORT(op, mkdir(a, 0755));
    else if (strcmp(op, "lchmod") == 0)
        REPORT(op, lchmod(a, 0666));
    else if (strcmp(op, "ns") == 0)
        /* ns ENTRY PATH [OTHER] */
        REPORT(a, MountCall(a, b, argc > 3 ? argv[3] : ""));
    else if (strcmp(op, "xattr") == 0)
        /* xattr ENTRY PATH [NAME] */
        REPORT(a, AttributeCall(a, b, argc > 3 ? argv[3] : "user.gatewell"));
    else if (strcmp(op, "spawn-actions") == 0)
        SpawnWithActions(argv, argc);
    else if (strcmp(op, "dlsym-open") == 0 || strcmp(op, "dlvsym-open") == 0 ||
             strcmp(op, "dlsym-exec") == 0 || strcmp(op, "dlsym-chmod") == 0)
        REPORT(op, LookedUp(op, a));
    else if (strcmp(op, "chmod") == 0)
        REPORT(op, chmod(a, 0600));
    else if (strcmp(op, "truncate") == 0)
        REPORT(op, truncate(a, 0));
    else if (strcmp(op, "access-w") == 0)
        REPORT(op, access(a, W_OK));
    else if (strcmp(op, "link") == 0)
        REPORT(op, link(a, b));
    else if (strcmp(op, "tmpfile-link") == 0)
        /* tmpfile-link FOLDER TARGET */
        REPORT(op, TmpfileLink(a, b, 0));
    else if (strcmp(op, "dlopen") == 0)
        /* A library loaded by name (its constructors run). */
        REPORT(op, dlopen(a, RTLD_NOW) == NULL ? -1 : 0);
    else if (strcmp(op, "openat-c") == 0) {
        /* `a` a folder, `b` a name in it */
        int const folder = open(a, O_RDONLY | O_DIRECTORY);
        REPORT(op, openat(folder, b, O_WRONLY | O_CREAT, 0644) < 0 ? -1 : 0);
    } else if (strcmp(op, "statx") == 0) {
        struct statx status;
        int const result = statx(AT_FDCWD, a, 0, STATX_MODE, &status);
        int const error = errno;
        printf("statx %d %d %o\n", result, result < 0 ? error : 0,
               (unsigned)(status.stx_mode & 07777));
        fflush(stdout);
    } else if (strcmp(op, "fexecve") == 0) {
        int const fd = open(a, O_RDONLY);
        fexecve(fd, argv + 1, environ);
        Print(op, -1, errno);
        return -1;
    } else if (strcmp(op, "symlink") == 0)
        REPORT(op, symlink(a, b));
    else if (strcmp(op, "unlink") == 0)
        REPORT(op, unlink(a));
    else if (strcmp(op, "stat") == 0) {
        struct stat status;
        int const result = stat(a, &status);
        int const error = errno;
        printf("stat %d %d %o\n", result, result < 0 ? error : 0,
               (unsigned)(status.st_mode & 07777));
        fflush(stdout);
    } else if (strcmp(op, "fstatat") == 0) {
        /* `b` in the folder `a`, by a descriptor of `a` */
        struct stat status;
        int const folder = open(a, O_RDONLY | O_DIRECTORY);
        int const result = fstatat(folder, b, &status, 0);
        int const error = errno;
        printf("fstatat %d %d %o\n", result, result < 0 ? error : 0,
               (unsigned)(status.st_mode & 07777));
        fflush(stdout);
    } else if (strcmp(op, "exec") == 0) {
        execv(a, argv + 1);
        Print(op, -1, errno);
        return -1;
    } else if (strcmp(op, "thread-exec") == 0) {
        /* thread-exec PROGRAM [ARGS]: the exec made from a second thread of
         * the process, the first waiting for it. */
        pthread_t second;
        if (pthread_create(&second, NULL, ExecFromThread, argv) != 0) {
            Print(op, -1, errno);
            return -1;
        }
        pthread_join(second, NULL);
        return -1;
    } else if (strcmp(op, "execvp") == 0) {
        execvp(a, argv + 1);
        Print(op, -1, errno);
        return -1;
    } else if (strcmp(op, "setenv") == 0)
        REPORT(op, setenv(a, b, 1));
    else if (strcmp(op, "spawn-args") == 0) {
        /* The program with the rest of the operation as its arguments. */
        pid_t pid = -1;
        int const result = posix_spawn(&pid, a, NULL, NULL, argv + 1, environ);
        int status = 0;
        if (result == 0)
            waitpid(pid, &status, 0);
        printf("spawn-args %d %d\n", result, result == 0 ? WEXITSTATUS(status) : -1);
        fflush(stdout);
    } else if (strcmp(op, "spawn") == 0) {
        pid_t pid = -1;
        char* spawned[] = {(char*)a, NULL};
        int const result = posix_spawn(&pid, a, NULL, NULL, spawned, environ);
        int status = 0;
        if (result == 0)
            waitpid(pid, &status, 0);
        printf("spawn %d %d\n", result, result == 0 ? WEXITSTATUS(status) : -1);
        fflush(stdout);
    } else if (strcmp(op, "system") == 0) {
        int const status = system(a);
        printf("system %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        fflush(stdout);
    } else if (strcmp(op, "popen") == 0) {
        FILE* stream = popen(a, "r");
        char line[256] = "";
        if (stream != NULL && fgets(line, sizeof line, stream) == NULL)
            line[0] = '\0';
        line[strcspn(line, "\n")] = '\0';
        int const error = stream == NULL ? errno : 0;
        int const closed = stream == NULL ? -1 : pclose(stream);
        printf("popen %d %d [%s] %d\n", stream == NULL ? -1 : 0, error, line, closed);
        fflush(stdout);
    } else if (strcmp(op, "kill") == 0 || strcmp(op, "sigqueue") == 0 ||
               strcmp(op, "tgkill") == 0 || strcmp(op, "pidfd") == 0)
        REPORT(op, Signal(op, (pid_t)atol(a), atoi(b)));
    else if (strcmp(op, "alarms") == 0)
        /* alarms PATH COUNT ("" for the shell) */
        REPORT(op, Alarms(a, atoi(b)));
    else if (strcmp(op, "asked-signal") == 0)
        AskedSignal(a, b);
    else if (strcmp(op, "internal") == 0)
        /* internal ENTRY [PATH] */
        REPORT(a, Internal(a, b));
    else if (strcmp(op, "chdir") == 0)
        REPORT(op, chdir(a));
    else if (strcmp(op, "unsetenv") == 0)
        REPORT(op, unsetenv(a));
    else if (strcmp(op, "wordexp") == 0) {
        /* The words as wordexp expands them, between brackets. */
        wordexp_t words;
        int const result = wordexp(a, &words, 0);
        printf("wordexp %d [", result);
        for (size_t i = 0; result == 0 && i < words.we_wordc; ++i)
            printf(i == 0 ? "%s" : " %s", words.we_wordv[i]);
        printf("]\n");
        fflush(stdout);
        if (result == 0)
            wordfree(&words);
    } else if (strcmp(op, "reach") == 0)
        /* reach ROAD PID */
        REPORT(a, Reach(a, (pid_t)atol(b)));
    else if (strcmp(op, "child-reach") == 0) {
        /* The other roads to a child of the probe: trace it, read its
         * memory, take its standard input. */
        pid_t const child = fork();
        if (child == 0) {
            pause();
            _exit(0);
        }
        static char mark = 'm';
        char byte = 0;
        struct iovec here = {&byte, 1}, there = {&mark, 1};
        long const read = process_vm_readv(child, &here, 1, &there, 1, 0);
        int const fd = pidfd_open(child, 0);
        long const taken = fd < 0 ? -1 : pidfd_getfd(fd, 0, 0);
        long const traced = ptrace(PTRACE_ATTACH, child, NULL, NULL);
        kill(child, SIGKILL);
        waitpid(child, NULL, 0);
        printf("child-reach %ld %d %d\n", read, byte == 'm', taken >= 0 && traced == 0);
        fflush(stdout);
    } else if (strcmp(op, "child-signal") == 0) {
        /* A child of the probe, signalled through the entry `a`. */
        pid_t const child = fork();
        if (child == 0) {
            pause();
            _exit(0);
        }
        int const result = Signal(a, child, SIGTERM);
        int const error = errno;
        int status = 0;
        if (result != 0)
            kill(child, SIGKILL);
        waitpid(child, &status, 0);
        printf("child-signal %s %d %d %d\n", a, result, result < 0 ? error : 0,
               WIFSIGNALED(status) ? WTERMSIG(status) : -1);
        fflush(stdout);
    } else if (strncmp(op, "raw-", 4) == 0 || strcmp(op, "memfd-exec") == 0 ||
               strcmp(op, "mkstemp") == 0 || strcmp(op, "io_uring") == 0 ||
               strcmp(op, "clone3") == 0 || strcmp(op, "vm-write") == 0 ||
               strcmp(op, "open-by-handle") == 0 || strcmp(op, "ptrace") == 0 ||
               strcmp(op, "unshare32") == 0) {
        long const result = RawCall(op, argv, argc);
        REPORT(op, result);
    } else if (strcmp(op, "filters") == 0) {
        /* How many seccomp filters the process runs under. */
        FILE* status = fopen("/proc/self/status", "r");
        char line[256];
        int count = -1;
        while (status != NULL && fgets(line, sizeof line, status) != NULL)
            if (sscanf(line, "Seccomp_filters: %d", &count) == 1)
                break;
        if (status != NULL)
            fclose(status);
        printf("filters %d\n", count);
        fflush(stdout);
    } else if (strcmp(op, "ask-lay") == 0) {
        /* ask-lay PORT WHO: the guard's question of the lay to the
         * password provider at PORT, through the guard's own client
         * function, for this thread ("self") or the one thread of a child
         * forked for it ("child"), each under the filters this thread
         * shows: "ask-lay WHO VERDICT" (0 laid, 1 not laid, 2 unread, -1
         * no answer). */
        int (*ask)(int, int, int, int) =
            (int (*)(int, int, int, int))dlsym(RTLD_DEFAULT, "RUXCC_ConfirmLay");
        FILE* status = fopen("/proc/thread-self/status", "r");
        char line[256];
        int filters = -1;
        while (status != NULL && fgets(line, sizeof line, status) != NULL)
            if (sscanf(line, "Seccomp_filters: %d", &filters) == 1)
                break;
        if (status != NULL)
            fclose(status);
        pid_t child = 0;
        if (strcmp(b, "child") == 0 && (child = fork()) == 0) {
            pause();
            _exit(0);
        }
        int const tid = child > 0 ? (int)child : (int)syscall(SYS_gettid);
        int const verdict = ask != NULL ? ask(atoi(a), tid, 8, filters) : -9;
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, NULL, 0);
        }
        printf("ask-lay %s %d\n", b, verdict);
        fflush(stdout);
    } else if (strcmp(op, "hold") == 0) {
        /* Named "held" (its comm), it waits until the file `a` exists (30
         * seconds at most): the test reads the process from outside
         * meanwhile. */
        prctl(PR_SET_NAME, "held", 0, 0, 0);
        for (int waited = 0; waited < 3000 && access(a, F_OK) != 0; ++waited)
            usleep(10000);
        REPORT(op, access(a, F_OK));
    } else if (strcmp(op, "feign-status") == 0)
        REPORT(op, FeignStatus(a));
    else if (strcmp(op, "idle-thread") == 0) {
        /* A second thread of the process, which only waits. */
        pthread_t idle;
        REPORT(op, pthread_create(&idle, NULL, Idle, NULL) == 0 ? 0 : -1);
    } else if (strcmp(op, "race-lay") == 0) {
        pthread_t racer;
        REPORT(op, pthread_create(&racer, NULL, LayWhenLaying, NULL) == 0 ? 0 : -1);
    } else if (strcmp(op, "vfork-exec") == 0)
        REPORT(op, VforkExec(argv));
    else if (strcmp(op, "blind") == 0)
        /* blind [swallow] */
        REPORT(op, LayBlindFilter(strcmp(a, "swallow") == 0, 0));
    else if (strcmp(op, "swap-ruleset") == 0)
        REPORT(op, SwapRulesetWhenLaid(a, b));
    else if (strcmp(op, "widen-ruleset") == 0)
        REPORT(op, WidenRulesetWhenMade(a, b));
    else if (strcmp(op, "traced") == 0 || strcmp(op, "traced-leaving") == 0)
        REPORT(op, TracedStart(argv, strcmp(op, "traced-leaving") == 0));
    else if (strcmp(op, "race-gap") == 0)
        REPORT(op, RaceGap(a));
    else if (strcmp(op, "signal-lay") == 0 || strcmp(op, "signal-trace") == 0)
        REPORT(op, SignalLay(a, b, strcmp(op, "signal-trace") == 0));
    else if (strcmp(op, "ioctl") == 0)
        /* ioctl NAME PATH */
        REPORT(a, Ioctl(a, b));
    else if (strcmp(op, "request") == 0) {
        /* request WAY NUMBER PATH, printed "request-WAY-NUMBER ..." */
        char name[64];
        snprintf(name, sizeof name, "request-%s-%s", a, b);
        REPORT(name, Request(a, b, argc > 3 ? argv[3] : ""));
    } else if (strcmp(op, "connect-abstract") == 0)
        REPORT(op, ConnectAbstract(a));
    else if (strcmp(op, "signal-parent-group") == 0)
        REPORT(op, SignalParentGroup(atoi(a)));
    else if (strcmp(op, "write") == 0) {
        int const fd = open(a, O_WRONLY | O_APPEND);
        REPORT(op, fd < 0 ? -1 : (long)write(fd, b, strlen(b)));
    } else if (strcmp(op, "bind") == 0) {
        struct sockaddr_un address = {.sun_family = AF_UNIX};
        snprintf(address.sun_path, sizeof address.sun_path, "%s", a);
        int const fd = socket(AF_UNIX, SOCK_STREAM, 0);
        REPORT(op, bind(fd, (struct sockaddr*)&address, sizeof address));
    } else if (strcmp(op, "race") == 0)
        RaceOpens(a, atoi(b));
    else if (strcmp(op, "envcount") == 0) {
        int count = 0;
        while (environ[count] != NULL)
            ++count;
        printf("envcount %d\n", count);
        fflush(stdout);
    } else if (strcmp(op, "env") == 0) {
        for (char** entry = environ; *entry != NULL; ++entry)
            if (strncmp(*entry, "LD_", 3) == 0 || strstr(*entry, "PRELOAD") != NULL ||
                strncmp(*entry, "RS_", 3) == 0 || strncmp(*entry, "PATH=", 5) == 0 ||
                strncmp(*entry, "GLIBC_", 6) == 0 || strncmp(*entry, "GCONV_", 6) == 0 ||
                strncmp(*entry, "ZEL_", 4) == 0)
                printf("env %s\n", *entry);
        fflush(stdout);
    } else {
        fprintf(stderr, "probe: unknown operation %s\n", op);
        return 2;
    }
    return 0;
}

int main(int argc, char** argv) {
    int start = 1;
    while (start < argc) {
        int end = start;
        while (end < argc && strcmp(argv[end], "--") != 0)
            ++end;
        int const ends =
            strcmp(argv[start], "exec") == 0 || strcmp(argv[start], "execvp") == 0 ||
            strcmp(argv[start], "thread-exec") == 0 || strcmp(argv[start], "fexecve") == 0 ||
            strcmp(argv[start], "raw-exec") == 0 || strcmp(argv[start], "memfd-exec") == 0;
        if (ends)
            end = argc;
        argv[end < argc ? end : argc] = NULL;
        int const result = Run(argv + start, end - start);
        if (result == 2)
            return 2;
        if (ends)
            return 0;
        start = end + 1;
    }
    return 0;
}
