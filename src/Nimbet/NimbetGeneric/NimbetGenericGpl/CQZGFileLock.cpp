#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDescriptorShortage.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGErrorContext.h"
#include "VQOSLib/xdescriptorunix.h"
#include "VQOSLib/xerrnonoteunix.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock";

// How often Lock follows a file that is replaced while it locks it.
constexpr int kMaxReplacedRetries = 16;

// The lock lives on the stream's open file description (F_OFD_SETLK), not on
// the process as lockf's does: a lockf lock is dropped by the close of ANY
// descriptor of the file in this process, so the credential-file layer's own
// read and write streams would silently release it.
int SetWholeFileLock(FILE* file, short type) {
    return XWholeFileLock(fileno(file), type);
}

long Report(char const* code, MuscleString const& path, int stage, int error, int line) {
    PrepareErrorContext(typeid(CQZGFileLock*).name(), kSourceFile, line);
    g_ThreadError.GetRef().NoteNextReport(MuscleString(XErrnoNote(error).c_str()));
    return g_ThreadError.GetRef().SetError(code, path.Cstr(), stage, error);
}

// True when the stream's descriptor is the file that the path names now.
// A file saved by another stream is replaced (new file, renamed over the old
// one): a stream opened before that rename locks the old copy, which nobody
// else reads or locks any longer.
bool IsFileAtPath(FILE* file, MuscleString const& path) {
    struct stat opened {};
    struct stat current {};
    return fstat(fileno(file), &opened) == 0 && stat(path.Cstr(), &current) == 0 &&
           opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
}

// ---- the gate among this process's threads ----

struct GateState {
    int readers = 0;
    bool writer = false;
    int writersWaiting = 0;
};

struct Gates {
    std::mutex mutex;
    std::condition_variable changed;
    // One entry per file ever locked (a process locks a handful); entries are
    // never removed, so that a waiter's reference stays valid.
    std::map<std::string, GateState> files;
};

Gates& TheGates() {
    // Never destroyed: a thread may still unlock while the process exits.
    static Gates* const gates = new Gates;
    return *gates;
}

// The gates this thread holds, with the number of its holds of each.
thread_local std::map<std::string, int> t_held;

std::atomic<long> g_waitLimitMs{30000};

// The gate's key: the file's resolved path, so that two spellings of one
// path meet at one gate. The path stays the same when the file is replaced.
std::string GateKey(char const* path) {
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
}

bool HeldByThisThread(std::string const& key) {
    auto const held = t_held.find(key);
    return held != t_held.end() && held->second > 0;
}

// Waits for the gate; false when the wait limit ran out first.
bool EnterGate(std::string const& key, bool shared) {
    Gates& gates = TheGates();
    std::unique_lock<std::mutex> guard(gates.mutex);
    GateState& state = gates.files[key];
    auto const until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(g_waitLimitMs.load());
    auto const free = [&] {
        return !state.writer && (shared ? state.writersWaiting == 0 : state.readers == 0);
    };
    if (!shared)
        ++state.writersWaiting;
    bool const entered = gates.changed.wait_until(guard, until, free);
    if (!shared) {
        --state.writersWaiting;
        if (!entered)
            gates.changed.notify_all();  // the readers behind this writer may go
    }
    if (!entered)
        return false;
    if (shared)
        ++state.readers;
    else
        state.writer = true;
    ++t_held[key];
    return true;
}

void ExitGate(std::string const& key, bool shared) {
    Gates& gates = TheGates();
    {
        std::lock_guard<std::mutex> guard(gates.mutex);
        GateState& state = gates.files[key];
        if (shared)
            --state.readers;
        else
            state.writer = false;
        if (--t_held[key] == 0)
            t_held.erase(key);
    }
    gates.changed.notify_all();
}

}  // namespace

CQZGFileLock::CQZGFileLock(MuscleString const& path) : m_Path(path.Cstr()) {}

CQZGFileLock::~CQZGFileLock() {
    if (m_pFile != nullptr) {
        SetWholeFileLock(m_pFile, F_UNLCK);
        fclose(m_pFile);
    }
    LeaveGate();
}

bool CQZGFileLock::CannotWrite(int error) {
    return error == EROFS || error == EACCES || error == EPERM;
}

void CQZGFileLock::SetThreadWaitLimit(long milliseconds) {
    g_waitLimitMs.store(milliseconds > 0 ? milliseconds : 1);
}

long CQZGFileLock::GetThreadWaitLimit() {
    return g_waitLimitMs.load();
}

void CQZGFileLock::LeaveGate() {
    if (m_GateKey.empty())
        return;
    ExitGate(m_GateKey, m_bShared);
    m_GateKey.clear();
}

long CQZGFileLock::Take(bool shared) {
    m_iLastError = 0;
    auto fail = [&](int stage, int error, int line) {
        m_iLastError = error;
        LeaveGate();
        return Report("QZSTM058E", m_Path, stage, error, line);
    };
    // A stream kept from a refused lock of the other kind is opened anew.
    if (m_pFile != nullptr && m_bShared != shared) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_bShared = shared;
    // This process's other threads first, then other processes.
    std::string key = GateKey(m_Path.Cstr());
    if (!HeldByThisThread(key)) {
        if (!EnterGate(key, shared))
            return fail(2, ETIMEDOUT, __LINE__);
        m_GateKey = std::move(key);
    }
    // Each retry means the file was replaced between our open and our lock;
    // a bound keeps a file that is replaced without end from holding us here.
    for (int attempt = 0;; ++attempt) {
        if (m_pFile == nullptr) {
            m_pFile = fopen(m_Path.Cstr(), shared ? "r" : "r+");
            if (m_pFile == nullptr) {
                // Wanting a descriptor says nothing of the file.
                CQZGDescriptorShortage::Note(errno);
                return fail(1, errno, __LINE__);
            }
        }
        if (SetWholeFileLock(m_pFile, shared ? F_RDLCK : F_WRLCK) != 0) {
            return fail(2, errno, __LINE__);
        }
        if (IsFileAtPath(m_pFile, m_Path))
            return 0;
        // Locked a replaced copy: let it go and lock the file now at the path.
        SetWholeFileLock(m_pFile, F_UNLCK);
        fclose(m_pFile);
        m_pFile = nullptr;
        if (attempt == kMaxReplacedRetries)
            return fail(2, EAGAIN, __LINE__);
    }
}

long CQZGFileLock::Unlock() {
    if (m_pFile == nullptr) {
        LeaveGate();
        return 0;
    }
    if (SetWholeFileLock(m_pFile, F_UNLCK) != 0) {
        int const error = errno;
        return Report("QZSTM059E", m_Path, 1, error, __LINE__);
    }
    fclose(m_pFile);
    m_pFile = nullptr;
    LeaveGate();
    return 0;
}
