#pragma once
// CQZGFileLock: an exclusive lock on an existing file (the credential-file
// layer locks a credential file with it while it reads or rewrites it).
//
// Lock() opens the file "r+" (it must exist; nothing is truncated) and takes
// a non-blocking exclusive lock on the whole file. The lock is an
// open-file-description lock on the descriptor of that stream, not a
// process-owned record lock: it excludes other processes and every other
// open stream of this process (a second CQZGFileLock on the same file fails
// too), and it is not dropped when this process opens and closes other
// streams on the file. It holds until Unlock(), the destructor or the end of
// the process. Do the locked file's I/O through GetStream(), or through any
// other stream: only this object's stream holds the lock.
// After taking the lock, Lock checks that its stream is still the file the
// path names: a file saved by another stream is replaced (a new file renamed
// over it), and a stream opened before that would lock the old copy. It then
// lets that copy go and opens and locks the file at the path again (a file
// replaced over and over makes it give up with stage 2 and EAGAIN).
// There is no shared mode: LockForRead and LockForWrite both take it
// exclusively.
//
// Ownership: the object owns the stream from a Lock that opened it until
// Unlock or the destructor closes it. One object is used by one thread at a
// time; call Lock only on an object that does not hold the lock.
//
// Failure: Lock returns 0, or the (negative) number of QZSTM058E "Failed to
// lock credential file [path] (diagnostic information: stage, errno)" set on
// the thread's error stack: stage 1 the file could not be opened (no stream
// is kept), stage 2 the lock could not be taken (the stream is kept; Unlock
// or the destructor closes it). Unlock returns 0, or the number of QZSTM059E
// (stage 1) when releasing fails; the stream then stays open and the
// destructor closes it.

#include <cstdio>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGFileLock {
public:
    explicit CQZGFileLock(MuscleString const& path);
    ~CQZGFileLock();
    CQZGFileLock(CQZGFileLock const&) = delete;
    CQZGFileLock& operator=(CQZGFileLock const&) = delete;

    long Lock();
    long LockForRead() { return Lock(); }
    long LockForWrite() { return Lock(); }
    long Unlock();

    // The open stream that holds the lock, or null when none is open.
    FILE* GetStream() const { return m_pFile; }

private:
    CQZGUnixFSFileName m_Path;
    FILE* m_pFile = nullptr;  // owned
};
