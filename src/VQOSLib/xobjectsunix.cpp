// Object model of the OS layer: start and end, the per-process object tree,
// the name table, handles, object locks and wake tokens.
#include "VQOSLib/xobjectsunix.h"

#include "VQOSLib/xsignalsunix.h"
#include "VQOSLib/xtime.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The global record: created by the first object creation, freed at cleanup.
struct UXGlobal {
    uint32_t magic;
    uint32_t size;
    pthread_mutex_t mutex;  // the name-space process mutex
    int lockFd;             // "~NameSpace"
    int sharedFd;           // "NameSpace"
    UXNameSpaceEntry* table;
};

struct Properties {
    char rootPath[UX_MAX_PATH + 1] = "/tmp/";
    const sigset_t* skipSignals = nullptr;
    uint32_t flags = 0;
};

struct Paths {
    bool built = false;
    bool tooLong = false;
    char upper[UX_MAX_PATH + 1] = "";
    char objects[UX_MAX_PATH + 1] = "";
    char lockFile[UX_MAX_PATH + 1] = "";
    char sharedFile[UX_MAX_PATH + 1] = "";
};

Properties g_properties;
Paths g_paths;
UXGlobal* pUXGlobal = nullptr;
// The name space in force: raised by every end, so that the handles and the
// object data of an ended name space never match again (never 0).
std::atomic<uint32_t> g_generation{1};
// Guards the start and end of the name space and the building of the paths.
pthread_mutex_t g_startMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t VQOSLibNamedMutexAccessMutex = PTHREAD_MUTEX_INITIALIZER;

pthread_once_t g_keysOnce = PTHREAD_ONCE_INIT;
pthread_key_t CurrThreadHandle;
pthread_key_t JmpBufTlsIndex;

void createKeys() {
    pthread_key_create(&CurrThreadHandle, nullptr);
    pthread_key_create(&JmpBufTlsIndex, nullptr);
}

struct TypeInfo {
    const char* name;
    const char* directory;
};
// Indexed by object type; the type name of the semaphore is kept as callers know it.
constexpr TypeInfo kTypes[] = {
    {"UNKNOWN", "Others"}, {"EVENT", "Events"},
    {"MUTEX", "Mutexes"},  {"CRITICALSECTION", "CSections"},
    {"THREAD", "Threads"}, {"SEMPAHORE", "Semaphores"},
    {"PIPE", "Pipes"},     {"USECOUNTEVENT", "UCEvents"},
    {"UNKNOWN", "Others"},
};

const TypeInfo& typeInfo(uint32_t type) {
    return type < sizeof(kTypes) / sizeof(kTypes[0]) ? kTypes[type] : kTypes[0];
}

// snprintf that reports whether the text fitted.
template <typename... Args>
bool format(char* buffer, size_t size, const char* fmt, Args... args) {
    int n = snprintf(buffer, size, fmt, args...);
    return n >= 0 && static_cast<size_t>(n) < size;
}

void buildPathsLocked() {
    if (g_paths.built)
        return;
    Paths p;
    bool ok = format(p.upper, sizeof p.upper, "%sMorvaneEx_%ld_%ld", g_properties.rootPath,
                     static_cast<long>(getuid()), static_cast<long>(getpid()));
    ok = ok && format(p.objects, sizeof p.objects, "%s/Objects/", p.upper);
    ok = ok && format(p.lockFile, sizeof p.lockFile, "%s/~NameSpace", p.upper);
    ok = ok && format(p.sharedFile, sizeof p.sharedFile, "%s/NameSpace", p.upper);
    if (!ok) {
        // A root this long cannot hold the layer's paths: nothing is built from
        // a cut-off text, the name space refuses to start instead.
        p = Paths{};
        p.tooLong = true;
    }
    p.built = true;
    g_paths = p;
}

const Paths& paths() {
    pthread_mutex_lock(&g_startMutex);
    buildPathsLocked();
    pthread_mutex_unlock(&g_startMutex);
    return g_paths;
}

bool ownedByUs(const struct stat& st) {
    return st.st_uid == geteuid() || st.st_uid == getuid();
}

// Removes every entry below the open directory `dirFd` without following
// links: a link is removed as a link, a directory is opened with O_NOFOLLOW.
// Closes dirFd. 0 or the first error number.
int removeBelow(int dirFd) {
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        int e = errno;
        close(dirFd);
        return e;
    }
    int result = 0;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (result == 0 && errno != ENOENT)
                result = errno;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                if (result == 0)
                    result = errno;
                continue;
            }
            int r = removeBelow(sub);
            if (result == 0)
                result = r;
            if (unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0 && result == 0)
                result = errno;
        } else if (unlinkat(dirfd(dir), name, 0) != 0 && result == 0) {
            result = errno;
        }
    }
    closedir(dir);
    return result;
}

// Removes `path` and, when it is a real directory, everything below it; a
// link is removed as a link. With `mustOwn` a path that belongs to another
// user is left alone and EPERM returned. ENOENT counts as done.
int removeTree(const char* path, bool mustOwn) {
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (mustOwn && !ownedByUs(st))
        return EPERM;
    if (!S_ISDIR(st.st_mode))
        return unlink(path) == 0 ? 0 : errno;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = removeBelow(fd);
    if (rmdir(path) != 0 && result == 0)
        result = errno;
    return result;
}

int openLayerFile(const char* path) {
    return open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0700);
}

// Record lock on a whole file, retried while the system reports a deadlock
// between processes (up to 10,000 times, 10 ms apart).
int uxlockf(int fd, int command) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (lseek(fd, 0, SEEK_SET) < 0)
            return errno;
        if (lockf(fd, command, 0) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EDEADLK)
            return errno;
        usleep(10000);
    }
    return EDEADLK;
}

void freeGlobal(UXGlobal* global) {
    if (global == nullptr)
        return;
    if (global->lockFd >= 0)
        close(global->lockFd);
    if (global->sharedFd >= 0)
        close(global->sharedFd);
    pthread_mutex_destroy(&global->mutex);
    free(global->table);
    explicit_bzero(global, sizeof *global);
    free(global);
}

// The life lock of this process's tree: "~Alive" in the upper folder, held
// (flock, on a close-on-exec descriptor) from the moment the name exists
// until the process ends. It is locked under a temporary name and renamed
// into place, so an "~Alive" that another process can lock belongs to a
// process that has ended, whatever its pid has become since.
constexpr char kAliveName[] = "~Alive";
int g_aliveFd = -1;

int holdLifeLock(const char* upper) {
    char temporary[UX_MAX_PATH + 1];
    char alive[UX_MAX_PATH + 1];
    if (!format(temporary, sizeof temporary, "%s/.alive.%ld", upper, static_cast<long>(getpid())) ||
        !format(alive, sizeof alive, "%s/%s", upper, kAliveName))
        return ENAMETOOLONG;
    unlink(temporary);
    int fd = open(temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(temporary, alive) != 0) {
        int e = errno;
        close(fd);
        unlink(temporary);
        return e;
    }
    if (g_aliveFd >= 0)
        close(g_aliveFd);
    g_aliveFd = fd;
    return 0;
}

// Removes the trees that ended processes of this user left in the root
// (a killed process never removes its own): a "MorvaneEx_<uid>_<pid>" folder
// of ours whose "~Alive" can be locked. A tree without "~Alive" (one being
// made, or one of a layer that kept none) is left alone, and nothing is
// followed through a link.
void sweepEndedTrees(const char* root, const char* own) {
    DIR* dir = opendir(root);
    if (dir == nullptr)
        return;
    char prefix[64];
    format(prefix, sizeof prefix, "MorvaneEx_%ld_", static_cast<long>(getuid()));
    size_t const prefixLength = strlen(prefix);
    const char* ownName = strrchr(own, '/') != nullptr ? strrchr(own, '/') + 1 : own;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strncmp(name, prefix, prefixLength) != 0 || strcmp(name, ownName) == 0 ||
            name[prefixLength] == '\0' ||
            strspn(name + prefixLength, "0123456789") != strlen(name + prefixLength))
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            !ownedByUs(st))
            continue;
        int tree = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (tree < 0)
            continue;
        int alive = openat(tree, kAliveName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        bool ended = false;
        if (alive >= 0 && flock(alive, LOCK_EX | LOCK_NB) == 0) {
            // Still the same file at that name: not a tree made anew since
            // by a process that was given the same pid.
            struct stat locked;
            struct stat now;
            ended = fstat(alive, &locked) == 0 &&
                    fstatat(tree, kAliveName, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                    locked.st_ino == now.st_ino && locked.st_dev == now.st_dev;
        }
        if (ended) {
            char path[UX_MAX_PATH + 1];
            if (format(path, sizeof path, "%s%s", root, name))
                removeTree(path, true);
        }
        if (alive >= 0)
            close(alive);
        close(tree);
    }
    closedir(dir);
}

// Creates the upper folder of the process afresh. An earlier tree of this
// process id is removed only when it belongs to the calling user; the new
// folder must end up a real directory of ours, so a planted link or a
// foreign folder under a shared root is never used. The new tree's life
// lock is taken, then the trees of ended processes are removed.
int prepareUpperPath(const Paths& p) {
    int r = removeTree(p.upper, true);
    if (r != 0)
        return r;
    uxCreatePath(p.upper);
    if (mkdir(p.upper, 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat st;
    if (lstat(p.upper, &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode) || !ownedByUs(st))
        return EPERM;
    uxCreatePath(p.objects);
    if (holdLifeLock(p.upper) == 0)
        sweepEndedTrees(g_properties.rootPath, p.upper);
    return 0;
}

int initObjectsInterfaceLocked() {
    if (pUXGlobal != nullptr)
        return 0;
    buildPathsLocked();
    if (g_paths.tooLong)
        return ENAMETOOLONG;
    auto* global = static_cast<UXGlobal*>(calloc(1, sizeof(UXGlobal)));
    if (global == nullptr)
        return ENOMEM;
    global->magic = UX_GLOBAL_MAGIC;
    global->size = sizeof(UXGlobal);
    global->lockFd = -1;
    global->sharedFd = -1;
    pthread_mutex_init(&global->mutex, nullptr);

    int result = prepareUpperPath(g_paths);
    if (result == 0) {
        global->lockFd = openLayerFile(g_paths.lockFile);
        if (global->lockFd < 0)
            result = errno;
    }
    if (result == 0) {
        global->sharedFd = openLayerFile(g_paths.sharedFile);
        if (global->sharedFd < 0)
            result = errno;
    }
    if (result == 0) {
        pthread_mutex_lock(&global->mutex);
        result = uxlockf(global->lockFd, F_LOCK);
        if (result == 0) {
            global->table = static_cast<UXNameSpaceEntry*>(
                calloc(UX_NAMESPACE_ENTRIES, sizeof(UXNameSpaceEntry)));
            if (global->table == nullptr)
                result = ENOMEM;
            int fd = open(g_paths.objects, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0)
                removeBelow(fd);
            uxlockf(global->lockFd, F_ULOCK);
        }
        pthread_mutex_unlock(&global->mutex);
    }
    if (result != 0) {
        freeGlobal(global);
        return result;
    }
    pthread_once(&g_keysOnce, createKeys);
    signal(SIGALRM, SIG_IGN);
    pUXGlobal = global;
    return 0;
}

// A thread cancelled (XTerminateThread) while it holds a layer lock would
// leave the lock held for ever: cancellation waits while any is held.
thread_local int t_lockDepth = 0;
thread_local int t_savedCancelState = PTHREAD_CANCEL_ENABLE;

void holdCancellation() {
    if (t_lockDepth++ == 0)
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &t_savedCancelState);
}

void allowCancellation() {
    if (--t_lockDepth == 0)
        pthread_setcancelstate(t_savedCancelState, nullptr);
}

void lockNameSpace() {
    holdCancellation();
    pthread_mutex_lock(&pUXGlobal->mutex);
    uxlockf(pUXGlobal->lockFd, F_LOCK);
}

void unlockNameSpace() {
    uxlockf(pUXGlobal->lockFd, F_ULOCK);
    pthread_mutex_unlock(&pUXGlobal->mutex);
    allowCancellation();
}

// `removeFiles` false: the object outlived its name space, whose tree is
// gone and whose paths may belong to an object of a later name space.
void destroyObjectData(UXObjectData* object, bool removeFiles = true) {
    if (object == nullptr)
        return;
    char path[UX_MAX_OBJECT_PATH + 16];
    // What the object types keep outside the layer's files.
    if (object->semId >= 0)
        semctl(object->semId, 0, IPC_RMID);
    if (object->lockFd >= 0) {
        close(object->lockFd);
        if (removeFiles && format(path, sizeof path, "%s~Lock", object->directory))
            unlink(path);
    }
    if (object->syncRead >= 0)
        close(object->syncRead);
    if (object->syncWrite >= 0 && object->syncWrite != object->syncRead)
        close(object->syncWrite);
    if (removeFiles && object->named && format(path, sizeof path, "%sSyncPipe", object->directory))
        unlink(path);
    // Named objects always have a folder; an anonymous one only when a type
    // made one (a pipe server's socket file).
    if (removeFiles && object->directory[0] != '\0')
        removeTree(object->directory, false);
    pthread_mutex_destroy(&object->mutex);
    explicit_bzero(object, sizeof *object);
    free(object);
}

// Makes the shared data of a new object: its lock (and, when named, its
// folder, "~Lock" file and "SyncPipe" FIFO) and its sync pipe.
int createObjectData(uint32_t type, const char* objectName, bool named, int entryIndex,
                     UXObjectData** out) {
    auto* object = static_cast<UXObjectData*>(calloc(1, sizeof(UXObjectData)));
    if (object == nullptr)
        return ENOMEM;
    pthread_mutex_init(&object->mutex, nullptr);
    object->lockFd = object->syncRead = object->syncWrite = -1;
    object->semId = -1;
    object->named = named ? 1 : 0;

    // A folder name holds at most NAME_MAX bytes; a longer object name is cut
    // and made unique by its name-table index, which no other live object has.
    char folderName[NAME_MAX + 1];
    if (strlen(objectName) <= NAME_MAX) {
        snprintf(folderName, sizeof folderName, "%s", objectName);
    } else {
        snprintf(folderName, sizeof folderName, "%.200s~%d", objectName, entryIndex);
    }
    char typeDir[UX_MAX_PATH + 1];
    if (!format(typeDir, sizeof typeDir, "%s%s/", g_paths.objects, typeInfo(type).directory) ||
        !format(object->directory, sizeof object->directory, "%s%s/", typeDir, folderName)) {
        destroyObjectData(object);
        return ENAMETOOLONG;
    }
    uxCreatePath(typeDir);
    int result = 0;
    if (named) {
        char path[UX_MAX_OBJECT_PATH + 16];
        mkdir(object->directory, 0700);
        if (!format(path, sizeof path, "%s~Lock", object->directory))
            result = ENAMETOOLONG;
        if (result == 0 && (object->lockFd = openLayerFile(path)) < 0)
            result = errno;
        if (result == 0 && !format(path, sizeof path, "%sSyncPipe", object->directory))
            result = ENAMETOOLONG;
        if (result == 0 && mkfifo(path, 0700) != 0 && errno != EEXIST)
            result = errno;
        if (result == 0) {
            // One descriptor opened read-write serves as both ends.
            object->syncRead = open(path, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (object->syncRead < 0)
                result = errno;
            object->syncWrite = object->syncRead;
        }
    } else {
        int ends[2];
        // Non-blocking both ways: a token writer must never block under an
        // object lock, and a waiter reads only what is there.
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
            result = errno;
        } else {
            object->syncRead = ends[0];
            object->syncWrite = ends[1];
        }
    }
    if (result != 0) {
        destroyObjectData(object);
        return result;
    }
    *out = object;
    return 0;
}

// Drops one holder of the object data; the last one destroys it.
void releaseHolderLocked(UXObjectData* object, bool* destroy) {
    --object->holders;
    *destroy = object->holders <= 0;
}

}  // namespace

// ---- start and end ----------------------------------------------------------

int XInitVQOSLib(uint32_t flags, XVQOSLibSignalHandler handler,
                 const XVQOSLibProperties* properties) {
    if (!(flags & XINIT_NO_SIGNAL_HANDLING))
        ux_InitExceptionHandling(handler,
                                 properties != nullptr ? properties->skipSignals : nullptr);
    if (!(flags & XINIT_NO_TIME_BASE))
        XVQTimeInit();
    pthread_mutex_lock(&g_startMutex);
    if (properties != nullptr) {
        snprintf(g_properties.rootPath, sizeof g_properties.rootPath, "%s", properties->rootPath);
        g_properties.skipSignals = properties->skipSignals;
        // Paths not yet used by a name space follow the new root.
        if (pUXGlobal == nullptr)
            g_paths.built = false;
    }
    g_properties.flags = flags;
    pthread_mutex_unlock(&g_startMutex);
    return 0;
}

void XTermUserObjectPath() {
    const Paths& p = paths();
    if (!p.tooLong)
        removeTree(p.upper, true);
}

void XTermGlobalNameSpace() {
    pthread_mutex_lock(&g_startMutex);
    if (pUXGlobal != nullptr) {
        // The handles and data of this name space are refused from now on;
        // the data stays allocated (its users may still hold it).
        uint32_t next = g_generation.load() + 1;
        g_generation.store(next != 0 ? next : 1);
    }
    freeGlobal(pUXGlobal);
    pUXGlobal = nullptr;
    pthread_mutex_unlock(&g_startMutex);
}

void XCleanupVQOSLib() {
    if (!(g_properties.flags & XINIT_NO_SIGNAL_HANDLING))
        XCleanupExceptionHandling();
    XTermUserObjectPath();
    XTermGlobalNameSpace();
}

const char* Get_UXOBJECT_UPPER_PATH() {
    return paths().upper;
}
const char* Get_UXOBJECT_OBJECTS_PATH() {
    return paths().objects;
}
const char* Get_UXNAMESPACE_LOCK_FILENAME() {
    return paths().lockFile;
}
const char* Get_UXNAMESPACE_SHARED_FILENAME() {
    return paths().sharedFile;
}

const char* uxObjectTypeToString(uint32_t type) {
    return typeInfo(type).name;
}
const char* uxGetObjectsPathFromType(uint32_t type) {
    return typeInfo(type).directory;
}

// ---- objects ----------------------------------------------------------------

int uxInitObjectsInterface() {
    pthread_mutex_lock(&g_startMutex);
    int result = initObjectsInterfaceLocked();
    pthread_mutex_unlock(&g_startMutex);
    return result;
}

int uxCreateObject(XHANDLE* result, uint32_t type, const char* name, int* existed) {
    if (result == nullptr)
        return EINVAL;
    *result = nullptr;
    if (existed != nullptr)
        *existed = 0;
    if (type < UX_OBJECT_EVENT || type > UX_OBJECT_PROCESS)
        return EINVAL;
    bool named = name != nullptr;
    if (named) {
        size_t length = strnlen(name, UX_MAX_GIVEN_NAME + 1);
        // A name becomes one folder of the object tree: a "/" would lead the
        // object's files outside it.
        if (length == 0 || length > UX_MAX_GIVEN_NAME || strchr(name, '/') != nullptr)
            return EINVAL;
    }
    int r = uxInitObjectsInterface();
    if (r != 0)
        return r;

    auto* handle = static_cast<UXHandle*>(calloc(1, sizeof(UXHandle)));
    if (handle == nullptr)
        return ENOMEM;
    handle->magic = UX_HANDLE_MAGIC;
    handle->size = sizeof(UXHandle);
    handle->type = type;
    handle->uses = 1;
    handle->dataSocket = handle->acceptedSocket = -1;

    char objectName[UX_MAX_OBJECT_NAME + 1];
    if (named) {
        snprintf(objectName, sizeof objectName, "%d-%s", static_cast<int>(type * 2), name);
    } else {
        snprintf(objectName, sizeof objectName, "%d-%d-%08X", static_cast<int>(type * 2),
                 static_cast<int>(getpid()),
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle) & 0xFFFFFFFFu));
    }

    lockNameSpace();
    uint32_t const generation = g_generation.load();
    handle->generation = generation;
    UXNameSpaceEntry* table = pUXGlobal->table;
    UXNameSpaceEntry* entry = nullptr;
    UXNameSpaceEntry* freeEntry = nullptr;
    // A named object joins a live named entry of the same name. An unnamed
    // one is never joined, not by another unnamed one (two live handles may
    // share the low bits of their addresses) nor by a name that spells its
    // label: it takes the first free entry without a name search.
    for (int i = 0; i < UX_NAMESPACE_ENTRIES; ++i) {
        if (table[i].refCount >= 1) {
            if (named && table[i].object->named && strcasecmp(table[i].name, objectName) == 0) {
                entry = &table[i];
                break;
            }
        } else if (freeEntry == nullptr) {
            freeEntry = &table[i];
            if (!named)
                break;
        }
    }
    int status = 0;
    if (entry != nullptr) {
        ++entry->refCount;
        ++entry->object->holders;
        if (existed != nullptr)
            *existed = 1;
    } else if (freeEntry == nullptr) {
        status = ENOENT;  // 2: the table is full
    } else {
        UXObjectData* object = nullptr;
        status =
            createObjectData(type, objectName, named, static_cast<int>(freeEntry - table), &object);
        if (status == 0) {
            entry = freeEntry;
            memset(entry, 0, sizeof *entry);
            snprintf(entry->name, sizeof entry->name, "%s", objectName);
            entry->type = type;
            entry->refCount = 1;
            entry->object = object;
            object->holders = 1;
            object->generation = generation;
            if (type == UX_OBJECT_PROCESS) {
                object->stillRunning = 1;
                object->exitCode = -1;
            }
        }
    }
    unlockNameSpace();
    if (status != 0) {
        free(handle);
        return status;
    }
    handle->data = entry->object;
    handle->state = entry;
    uxAcquireLock(handle->data);
    *result = handle;
    return 0;
}

bool uxVerifyObject(XHANDLE handle) {
    auto* h = static_cast<const UXHandle*>(handle);
    return h != nullptr && h->magic == UX_HANDLE_MAGIC && h->size == sizeof(UXHandle) &&
           h->type >= UX_OBJECT_EVENT && h->type <= UX_OBJECT_PROCESS &&
           h->generation == g_generation.load();
}

bool uxObjectDataIsLive(const UXObjectData* object) {
    return object != nullptr && object->generation == g_generation.load();
}

bool uxVerifyObjectType(XHANDLE handle, uint32_t type) {
    return uxVerifyObject(handle) && static_cast<const UXHandle*>(handle)->type == type;
}

UXHandle* uxHandleOfType(XHANDLE handle, uint32_t type) {
    if (!uxVerifyObjectType(handle, type)) {
        errno = EINVAL;
        return nullptr;
    }
    return static_cast<UXHandle*>(handle);
}

int uxAcquireLock(UXObjectData* object) {
    if (object == nullptr)
        return EINVAL;
    holdCancellation();
    int r = pthread_mutex_lock(&object->mutex);
    if (r == 0 && object->lockFd >= 0) {
        r = uxlockf(object->lockFd, F_LOCK);
        if (r != 0)
            pthread_mutex_unlock(&object->mutex);
    }
    if (r != 0) {
        allowCancellation();
        return r;
    }
    object->held = 1;
    return 0;
}

int uxReleaseLock(UXObjectData* object) {
    if (object == nullptr)
        return EINVAL;
    object->held = 0;
    int r = 0;
    if (object->lockFd >= 0)
        r = uxlockf(object->lockFd, F_ULOCK);
    int m = pthread_mutex_unlock(&object->mutex);
    allowCancellation();
    return r != 0 ? r : m;
}

bool uxDuplicateHandle(XHANDLE handle, XHANDLE* result) {
    if (!uxVerifyObject(handle) || result == nullptr) {
        errno = EINVAL;
        return false;
    }
    auto* h = static_cast<UXHandle*>(handle);
    if (uxAcquireLock(h->data) != 0)
        return false;
    lockNameSpace();
    ++h->state->refCount;
    ++h->uses;
    unlockNameSpace();
    uxReleaseLock(h->data);
    *result = handle;
    return true;
}

bool XDuplicateObject(XHANDLE handle, XHANDLE* result) {
    return uxDuplicateHandle(handle, result);
}

namespace {

// A handle record of a name space that ended: valid in itself, of another
// generation.
bool isEndedHandle(XHANDLE handle) {
    auto* h = static_cast<const UXHandle*>(handle);
    return h != nullptr && h->magic == UX_HANDLE_MAGIC && h->size == sizeof(UXHandle) &&
           h->type >= UX_OBJECT_EVENT && h->type <= UX_OBJECT_PROCESS &&
           h->generation != g_generation.load();
}

// Drops one holder of the data of an ended name space (under the start
// mutex, as that name space's lock is gone); the last one frees it, leaving
// the files alone.
void releaseEndedHolder(UXObjectData* object) {
    pthread_mutex_lock(&g_startMutex);
    bool const destroy = --object->holders <= 0;
    pthread_mutex_unlock(&g_startMutex);
    if (destroy)
        destroyObjectData(object, false);
}

// Releasing a handle of an ended name space: its record goes with its last
// use and the object's data with its last holder; nothing else is done (the
// name-table entry went with the name space).
void closeEndedHandle(UXHandle* h) {
    pthread_mutex_lock(&g_startMutex);
    bool const freeHandle = --h->uses == 0;
    pthread_mutex_unlock(&g_startMutex);
    if (!freeHandle)
        return;
    UXObjectData* object = h->data;
    if (h->acceptedSocket >= 0)
        close(h->acceptedSocket);
    if (h->dataSocket >= 0)
        close(h->dataSocket);
    explicit_bzero(h, sizeof *h);
    free(h);
    releaseEndedHolder(object);
}

}  // namespace

bool uxCloseHandle(XHANDLE handle) {
    if (isEndedHandle(handle)) {
        closeEndedHandle(static_cast<UXHandle*>(handle));
        return true;
    }
    if (!uxVerifyObject(handle)) {
        errno = EINVAL;
        return false;
    }
    auto* h = static_cast<UXHandle*>(handle);
    UXObjectData* object = h->data;
    UXNameSpaceEntry* entry = h->state;
    if (uxAcquireLock(object) != 0)
        return false;

    bool joinThread = false;
    pthread_t thread{};
    lockNameSpace();
    --entry->refCount;
    --h->uses;
    bool last = entry->refCount <= 0;
    bool freeHandle = h->uses == 0;
    if (last) {
        if (entry->type == UX_OBJECT_THREAD && entry->state.thread.started) {
            thread = object->thread;
            if (entry->state.thread.ended) {
                joinThread = true;
            } else {
                // Still running: the thread keeps the data alive through its
                // own hold and frees it when it ends.
                pthread_detach(thread);
                object->threadDetached = 1;
            }
        }
        memset(entry, 0, sizeof *entry);  // the entry is free for reuse
    }
    unlockNameSpace();
    // The record's hold on the data goes only after the object lock is
    // released: an ending thread drops its own hold as soon as it may, and
    // whichever hold goes last frees the data with its lock in it.
    uxReleaseLock(object);

    if (joinThread)
        pthread_join(thread, nullptr);
    if (freeHandle) {
        uxReleaseObjectHolder(object);
        if (h->acceptedSocket >= 0)
            close(h->acceptedSocket);
        if (h->dataSocket >= 0)
            close(h->dataSocket);
        explicit_bzero(h, sizeof *h);
        free(h);
    }
    return true;
}

bool XCloseObject(XHANDLE handle) {
    return uxCloseHandle(handle);
}

const char* uxGetObjectName(XHANDLE handle) {
    if (!uxVerifyObject(handle))
        return nullptr;
    return static_cast<UXHandle*>(handle)->state->name;
}

void uxAddObjectHolder(UXObjectData* object) {
    if (!uxObjectDataIsLive(object))
        return;
    lockNameSpace();
    ++object->holders;
    unlockNameSpace();
}

void uxReleaseObjectHolder(UXObjectData* object) {
    if (object == nullptr)
        return;
    if (!uxObjectDataIsLive(object)) {
        releaseEndedHolder(object);
        return;
    }
    bool destroy = false;
    lockNameSpace();
    releaseHolderLocked(object, &destroy);
    unlockNameSpace();
    if (destroy)
        destroyObjectData(object);
}

// ---- wake tokens ------------------------------------------------------------

int uxWakeUpOnObject(int writeEnd) {
    static const char token[2] = {'a', '\0'};
    for (;;) {
        ssize_t n = write(writeEnd, token, sizeof token);
        if (n == static_cast<ssize_t>(sizeof token))
            return 0;
        if (n < 0 && errno == EINTR)
            continue;
        // A full pipe already wakes every waiter.
        if (n < 0 && errno == EAGAIN)
            return 0;
        if (n >= 0)
            return 0;
        return -1;
    }
}

int uxWakeUpOnObjectEX(const int* writeEnd) {
    if (writeEnd == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return uxWakeUpOnObject(*writeEnd);
}

int uxCleanSyncPipe(int readEnd) {
    int waiting = 0;
    if (ioctl(readEnd, FIONREAD, &waiting) != 0) {
        perror("stat");
        return 1;
    }
    if (waiting <= 0)
        return 0;
    char token[2];
    if (read(readEnd, token, sizeof token) < 0 && errno != EAGAIN && errno != EINTR) {
        perror("read");
        return 1;
    }
    return 0;
}

int uxDrainSyncPipe(int readEnd) {
    char buffer[256];
    for (;;) {
        ssize_t n = read(readEnd, buffer, sizeof buffer);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EAGAIN)
            return 0;
        perror("read");
        return 1;
    }
}

// ---- folders ----------------------------------------------------------------

int uxCreatePath(const char* path) {
    if (path == nullptr)
        return EINVAL;
    size_t length = strnlen(path, UX_MAX_PATH + 1);
    if (length == 0 || length > UX_MAX_PATH)
        return EINVAL;
    char work[UX_MAX_PATH + 1];
    memcpy(work, path, length + 1);
    for (size_t i = 1; i < length; ++i) {
        if (work[i] != '/')
            continue;
        work[i] = '\0';
        mkdir(work, 0700);
        work[i] = '/';
    }
    if (work[length - 1] == '/')
        mkdir(work, 0700);
    return 0;
}

int uxRemoveFilesPattern(const char* folder, const char* pattern, int recursive) {
    if (folder == nullptr || pattern == nullptr)
        return EINVAL;
    size_t folderLength = strnlen(folder, UX_MAX_PATH + 1);
    size_t patternLength = strnlen(pattern, UX_MAX_PATH + 1);
    if (folderLength == 0 || folderLength > UX_MAX_PATH || patternLength == 0 ||
        patternLength > UX_MAX_PATH)
        return EINVAL;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        int e = errno;
        close(fd);
        return e;
    }
    int result = 0;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (fnmatch(pattern, name, FNM_CASEFOLD) != 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        int r = 0;
        if (S_ISDIR(st.st_mode)) {
            if (!recursive)
                continue;
            int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            r = sub < 0 ? errno : removeBelow(sub);
            if (unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0 && r == 0)
                r = errno;
        } else if (unlinkat(dirfd(dir), name, 0) != 0) {
            r = errno;
        }
        if (result == 0)
            result = r;
    }
    closedir(dir);
    return result;
}

int uxRemovePath(const char* folder) {
    if (folder == nullptr || folder[0] == '\0')
        return EINVAL;
    return removeTree(folder, false);
}

// ---- owner records and ids ----------------------------------------------------

int64_t uxGetCurrentThreadId() {
    return static_cast<int64_t>(syscall(SYS_gettid));
}
pid_t uxGetCurrentProcessId() {
    return getpid();
}
int64_t XGetCurrentThreadId() {
    return uxGetCurrentThreadId();
}
pid_t XGetCurrentProcessId() {
    return getpid();
}

void uxInitProcessData(UXProcessData* owner) {
    owner->processId = getpid();
    owner->unused = 0;
    owner->threadId = uxGetCurrentThreadId();
}

void uxInitProcessDataEx(UXProcessData* owner, pid_t processId) {
    owner->processId = processId;
    owner->unused = 0;
    owner->threadId = 0;
}

bool uxIsProcessDataCurrentProcess(const UXProcessData* owner) {
    return owner->processId == getpid() && owner->threadId == uxGetCurrentThreadId();
}

pthread_key_t uxCurrThreadHandleKey() {
    pthread_once(&g_keysOnce, createKeys);
    return CurrThreadHandle;
}

pthread_key_t uxJmpBufTlsIndex() {
    pthread_once(&g_keysOnce, createKeys);
    return JmpBufTlsIndex;
}

pthread_mutex_t* uxNamedMutexAccessMutex() {
    return &VQOSLibNamedMutexAccessMutex;
}
