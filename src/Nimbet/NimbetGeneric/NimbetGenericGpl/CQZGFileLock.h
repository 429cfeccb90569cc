#pragma once
// CQZGFileLock: a lock on an existing file (the credential-file layer locks a
// credential file with it while it reads or rewrites it).
//
// Two holds, taken in two steps:
//  - among the threads of this process, a reader/writer gate per file (keyed
//    by the file's resolved path): LockForWrite (and Lock) holds it alone,
//    LockForRead beside other readers. A thread waits for the gate while
//    another thread holds it in a conflicting way, at most the wait limit
//    (SetThreadWaitLimit): a request that reads the file while a password
//    change rewrites it waits for the change to end and then reads the new
//    file. A waiting writer goes before readers that come after it. A thread
//    that already holds the gate of the file (through another object) does
//    not wait for it: its second lock meets its own file lock as another
//    process's lock would (refused at once unless both are shared).
//  - against other processes, a non-blocking lock on the whole file:
//    LockForWrite opens the file "r+" and locks it exclusively, LockForRead
//    opens it "r" and takes a shared lock, which needs no write access (a
//    read-only file system, an immutable file). The lock is an
//    open-file-description lock on the descriptor of that stream, not a
//    process-owned record lock: it is not dropped when this process opens
//    and closes other streams on the file.
// Both hold until Unlock(), the destructor or the end of the process. Do the
// locked file's I/O through GetStream(), or through any other stream. Write
// the file only under LockForWrite.
// After taking the file lock, Lock checks that its stream is still the file
// the path names: a file saved by another stream is replaced (a new file
// renamed over it), and a stream opened before that would lock the old copy.
// It then lets that copy go and opens and locks the file at the path again
// (a file replaced over and over makes it give up with stage 2 and EAGAIN).
//
// Ownership: the object owns the stream from a Lock that opened it until
// Unlock or the destructor closes it. One object is used by one thread at a
// time; call Lock only on an object that does not hold the lock.
//
// Failure: Lock returns 0, or the (negative) number of QZSTM058E "Failed to
// lock credential file [path] (diagnostic information: stage, errno)" set on
// the thread's error stack: stage 1 the file could not be opened (no stream
// is kept; LockForWrite on a file this process may not write gives EROFS,
// EACCES or EPERM, see CannotWrite), stage 2 the lock could not be taken
// (another process holds it: the stream is kept, Unlock or the destructor
// closes it; the wait for this process's other threads ran out: ETIMEDOUT,
// no stream is kept). Unlock returns 0, or the number of QZSTM059E (stage 1)
// when releasing fails; the stream then stays open and the destructor closes
// it.

#include <cstdio>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGFileLock {
public:
    explicit CQZGFileLock(MuscleString const& path);
    ~CQZGFileLock();
    CQZGFileLock(CQZGFileLock const&) = delete;
    CQZGFileLock& operator=(CQZGFileLock const&) = delete;

    long Lock() { return LockForWrite(); }
    long LockForRead() { return Take(true); }
    long LockForWrite() { return Take(false); }
    long Unlock();

    // The open stream that holds the lock, or null when none is open.
    FILE* GetStream() const { return m_pFile; }
    // True while the lock is held shared (LockForRead).
    bool IsShared() const { return m_bShared; }
    // The system error number of the last failed Lock (0 after a good one).
    int GetLastSystemError() const { return m_iLastError; }
    // Whether a stage-1 error number says that this process may not write the
    // file (read-only file system, immutable file, no write permission).
    static bool CannotWrite(int error);

    // How long a thread waits for the other threads of this process to let
    // go of a file (milliseconds, at least 1; 30 s until set). Any thread.
    static void SetThreadWaitLimit(long milliseconds);
    static long GetThreadWaitLimit();

private:
    long Take(bool shared);
    void LeaveGate();

    CQZGUnixFSFileName m_Path;
    FILE* m_pFile = nullptr;  // owned
    std::string m_GateKey;    // not empty while this object holds the gate
    bool m_bShared = false;
    int m_iLastError = 0;
};
