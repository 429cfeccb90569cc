// Start and end of the OS layer, and the object model that its events,
// mutexes, critical sections, semaphores, use-count events, threads, processes
// and message pipes share.
//
// An object is reached through a typed handle (XHANDLE). Every object has one
// entry in the process's name table (10,000 entries): the entry holds the
// object's type, its reference count, its name and its state. Named objects of
// one type meet by name (compared without regard to case), so two creations
// of one name give two handles on one entry. Each object has an object lock
// (a process mutex, plus a lock file "~Lock" for named objects) under which
// its state is read and changed, and a sync pipe: every change that may
// satisfy a waiter writes a wake token into it, and waiters sleep in poll()
// on the sync pipes of the objects they wait for.
//
// The layer keeps its object files in a per-process tree
//   <root>MorvaneEx_<uid>_<pid>/Objects/<type directory>/<object name>/
// The tree is created with mode 0700; at start an earlier tree of the same
// process id is removed without following links, and only when it belongs to
// the calling user. The process holds a life lock ("~Alive" in its tree) until
// it ends; a start removes the trees of the user's ended processes, whose
// life lock is free.
//
// Failure: X functions return true/false, a status or a handle (null on
// failure) and leave the system error in errno; ux functions return 0 or an
// error number as stated with each. Nothing here throws.
// Thread-safety: every function may be called from any thread once
// XInitVQOSLib has run (object creation also works before it, with the
// default root "/tmp/").
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <cstdint>

// A handle of the OS layer; null is "no handle".
using XHANDLE = void*;

// Object types. The values are kept in the handles and the object names.
enum : uint32_t {
    UX_OBJECT_EVENT = 1,
    UX_OBJECT_MUTEX = 2,
    UX_OBJECT_CRITICALSECTION = 3,
    UX_OBJECT_THREAD = 4,
    UX_OBJECT_SEMAPHORE = 5,
    UX_OBJECT_PIPE = 6,
    UX_OBJECT_USECOUNTEVENT = 7,
    UX_OBJECT_PROCESS = 8,
};

inline constexpr uint32_t UX_HANDLE_MAGIC = 198723;
inline constexpr uint32_t UX_GLOBAL_MAGIC = 119457;
inline constexpr int UX_NAMESPACE_ENTRIES = 10000;
inline constexpr int UX_MAX_PATH = 260;         // longest path text the layer builds
inline constexpr int UX_MAX_OBJECT_NAME = 511;  // longest name-table name
inline constexpr int UX_MAX_GIVEN_NAME = 255;   // longest name a caller may give
// An object's own folder: the objects path, the type folder and a name of up
// to 255 characters do not fit the 260 of the other paths.
inline constexpr int UX_MAX_OBJECT_PATH = 1024;

// Start flags of XInitVQOSLib.
inline constexpr uint32_t XINIT_NO_SIGNAL_HANDLING = 0x1;
inline constexpr uint32_t XINIT_NO_TIME_BASE = 0x2;

// The caller's properties of the layer, copied at start.
struct XVQOSLibProperties {
    char rootPath[UX_MAX_PATH + 1];  // folder of the object files, normally ending in "/"
    const sigset_t* skipSignals;     // signals the signal handler leaves alone (may be null)
};

// The process-wide fallback signal handler (one argument, the signal number).
using XVQOSLibSignalHandler = void (*)(int signalNumber);

// Owner of a mutex or critical section: equal to the caller only when both
// the process id and the thread id are the caller's.
struct UXProcessData {
    int32_t processId;
    int32_t unused;
    int64_t threadId;  // system thread id (gettid), 0 for a process owner
};

// State of one object, kept in its name-table entry. Which member is used
// depends on the object type.
union UXObjectState {
    struct {
        int32_t signaled;
        int32_t manualReset;
    } event;
    struct {
        int32_t owned;
        int32_t unused;
        UXProcessData owner;
    } mutex;
    struct {
        int32_t owned;
        int32_t unused;
        UXProcessData owner;
        int64_t recursion;
    } section;
    struct {
        int64_t maximum;  // the current count lives in the System V semaphore
    } semaphore;
    struct {
        int32_t signaled;
        int32_t unused;
        int64_t useCount;
    } useCount;
    struct {
        int32_t ended;
        int32_t processId;
        int64_t threadId;
        int64_t exitCode;  // 0 until XTerminateThread stores one
        int32_t started;   // the system thread was created
    } thread;
    struct {
        int32_t processId;  // the child's process id
        int32_t unused;
        int64_t threadId;  // always 0
    } process;
    struct {
        int64_t bufferSize;
        int64_t timeout;
        int32_t serverPid;
    } pipe;
};

struct UXObjectData;

// One entry of the name table. An entry whose count is below 1 is free.
// `type`, `refCount`, `name` and `object` are guarded by the name-space lock;
// `state` by the object lock of the object.
struct UXNameSpaceEntry {
    uint32_t type;
    int64_t refCount;
    char name[UX_MAX_OBJECT_NAME + 1];
    UXObjectState state;
    UXObjectData* object;  // the shared object data of every handle on this entry
};

// Object data shared by every handle on one object. Private to the layer.
struct UXObjectData {
    pthread_mutex_t mutex;  // the object lock's process mutex
    int lockFd;             // the "~Lock" file of a named object, -1 when none
    int held;               // set while the object lock is held
    int syncRead;           // read end of the sync pipe
    int syncWrite;          // write end (the same FIFO descriptor for a named object)
    int named;
    int holders;  // handle records and running threads using this data (name-space lock)
    char directory[UX_MAX_OBJECT_PATH];  // the object's own folder, ending in "/"
    // Semaphore.
    int semId;
    // Thread.
    pthread_t thread;
    int threadDetached;  // the last handle was closed while the thread ran
    // Process.
    int stillRunning;
    int64_t exitCode;
    uint32_t generation;  // the name space it was made in (uxObjectDataIsLive)
};

// A handle record. Duplicating returns the same record with one more use.
struct UXHandle {
    uint32_t magic;  // UX_HANDLE_MAGIC
    uint32_t size;   // sizeof(UXHandle)
    uint32_t type;
    uint32_t uses;  // references through this record (1 + duplicates), object lock
    UXObjectData* data;
    UXNameSpaceEntry* state;
    // Pipe: every creation of a pipe has its own connection, closed with the
    // record's last use.
    int dataSocket;
    int acceptedSocket;
    int listening;
    uint32_t generation;  // the name space it was made in (uxVerifyObject)
};

// ---- start and end ------------------------------------------------------
// Sets up signal handling (unless XINIT_NO_SIGNAL_HANDLING), the time base
// (unless XINIT_NO_TIME_BASE) and copies the root path. Returns 0.
int XInitVQOSLib(uint32_t flags, XVQOSLibSignalHandler handler,
                 const XVQOSLibProperties* properties);
// Removes the per-process object tree and frees the name space. Every
// object should be closed (and every layer thread ended) before; a later
// object creation starts a fresh name space.
//
// Who starts and ends the layer: the outermost owner of the process, once.
// In the daemon and the other programs over the server half that is the
// server half (the Vault agent manager's start and end, once per process);
// in the client library the request manager's one-time start and its
// Terminate (QRLN_TerminateEnv, or the library's unloading); the tools
// (Mintcard, quillsum) in their run. Objects that outlive the end (a seal
// or a per-thread object released afterwards, a layer thread still
// running) are not a fault of the process: every use of a handle of an
// ended name space is refused (false, a null result or EINVAL, as for a
// handle that is not one), also after a new name space has started; only
// its release works: closing it (XCloseObject, XDeleteCriticalSection)
// frees its record with its last use and the object's data with its last
// holder (a layer thread that still runs is one), and touches no file.
void XCleanupVQOSLib();
// Removes the upper path tree (only when it belongs to the calling user).
void XTermUserObjectPath();
// Closes the two name-space files and frees the name table and the global
// record; the handles made in it are refused from then on.
void XTermGlobalNameSpace();

// The per-process paths, built on the first call of any of them.
const char* Get_UXOBJECT_UPPER_PATH();
const char* Get_UXOBJECT_OBJECTS_PATH();
const char* Get_UXNAMESPACE_LOCK_FILENAME();
const char* Get_UXNAMESPACE_SHARED_FILENAME();

const char* uxObjectTypeToString(uint32_t type);
const char* uxGetObjectsPathFromType(uint32_t type);

// ---- objects --------------------------------------------------------------
// Creates the global record and the name space; 0 or an error number.
int uxInitObjectsInterface();
// Creates (or, for an existing name of the type, attaches to) an object.
// A name is 1 to 255 characters without "/"; an unnamed object (null name)
// is always a new one and costs no search of the name table. The name space is started on
// first use; it refuses to start (EPERM) when an earlier tree of this process
// id belongs to another user or cannot be made a real folder, and
// (ENAMETOOLONG) when the root path leaves no room for the paths.
// 0 with *result set and the object lock held, or 22 (bad argument), 12 (no
// memory), 2 (table full) or the failing call's errno with *result null.
// `existed` (may be null) is set to 1 when a named object already existed.
int uxCreateObject(XHANDLE* result, uint32_t type, const char* name, int* existed);
bool uxVerifyObject(XHANDLE handle);
bool uxVerifyObjectType(XHANDLE handle, uint32_t type);
// The handle as a UXHandle when it is a valid handle of `type`; else null
// with errno EINVAL.
UXHandle* uxHandleOfType(XHANDLE handle, uint32_t type);
// Object lock of a handle's object: 0 or an error number (22 without object).
int uxAcquireLock(UXObjectData* object);
int uxReleaseLock(UXObjectData* object);
bool uxDuplicateHandle(XHANDLE handle, XHANDLE* result);
bool uxCloseHandle(XHANDLE handle);
bool XDuplicateObject(XHANDLE handle, XHANDLE* result);
bool XCloseObject(XHANDLE handle);
// The object name of a handle (as kept in the name table), or null.
const char* uxGetObjectName(XHANDLE handle);

// Hooks by which the thread part keeps a thread's object alive while the
// thread runs: the running thread is one more holder of the object data.
// uxReleaseObjectHolder destroys the data when the last holder goes, so a
// holder lets go only after its last use of the data (its lock included).
// Adding does nothing for the data of an ended name space; releasing frees
// it with its last holder.
void uxAddObjectHolder(UXObjectData* object);
void uxReleaseObjectHolder(UXObjectData* object);
// Whether the object data belongs to the name space in force (not to one
// that ended).
bool uxObjectDataIsLive(const UXObjectData* object);

// ---- wake tokens ---------------------------------------------------------
// Writes one wake token ("a" and NUL). A full pipe already wakes every
// waiter, so it counts as success. 0 or -1 with errno.
int uxWakeUpOnObject(int writeEnd);
int uxWakeUpOnObjectEX(const int* writeEnd);
// Takes one wake token if any is waiting; 0, or 1 when the pipe failed.
int uxCleanSyncPipe(int readEnd);
// Takes every waiting token (used when an object is found not signalled, so
// stale tokens do not make its waiters spin); 0, or 1 when the pipe failed.
int uxDrainSyncPipe(int readEnd);

// ---- folders ------------------------------------------------------------
// Creates each directory that ends at a "/" of the path (mode 0700).
// 0, or 22 for an empty path or one longer than 260 characters.
int uxCreatePath(const char* path);
// Removes the entries of `folder` whose names match the shell wildcard
// `pattern` (without regard to case); directories only when `recursive`.
// Links are removed, never followed. 0 or an error number.
int uxRemoveFilesPattern(const char* folder, const char* pattern, int recursive);
// Removes everything below `folder` and the folder itself, never following
// links. 0 or an error number.
int uxRemovePath(const char* folder);

// ---- owner records ------------------------------------------------------
void uxInitProcessData(UXProcessData* owner);
void uxInitProcessDataEx(UXProcessData* owner, pid_t processId);
bool uxIsProcessDataCurrentProcess(const UXProcessData* owner);

// The calling thread's system id (as kept in owner records).
int64_t uxGetCurrentThreadId();
pid_t uxGetCurrentProcessId();
int64_t XGetCurrentThreadId();
pid_t XGetCurrentProcessId();

// Thread-specific keys created by the name-space start: the calling layer
// thread's own handle, and the guarded-section jump buffer of the thread.
pthread_key_t uxCurrThreadHandleKey();
pthread_key_t uxJmpBufTlsIndex();
// Serialises waits on named mutexes.
pthread_mutex_t* uxNamedMutexAccessMutex();
