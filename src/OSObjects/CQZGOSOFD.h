#pragma once
// An object that owns one file descriptor (-1: none) and closes it when it
// is destroyed, with the descriptor utilities of CQZGOSOUnixCommonUtils as
// members. Derived objects (sockets, pipes, terminals) override GetFD and
// Close when they hold more than one descriptor.
//
// Not copyable. Not synchronised: one thread at a time.
// Failure: Open throws UnixIOFDUtilsGeneralException ("QZSCU040E"); the
// forwarding members throw what CQZGOSOUnixCommonUtils throws; Close, SetFD,
// GetFD and Dup never throw.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

#include <cstdint>

class CQZGOSOFD {
public:
    CQZGOSOFD() = default;
    CQZGOSOFD(CQZGOSOFD const&) = delete;
    CQZGOSOFD& operator=(CQZGOSOFD const&) = delete;
    virtual ~CQZGOSOFD();

    // Takes ownership of `fd`; a descriptor held before is NOT closed.
    virtual void SetFD(int fd);
    virtual int GetFD();
    // Opens `path` for reading only, close-on-exec; the result (or -1)
    // becomes the held descriptor and is returned. A descriptor held before
    // is closed first.
    virtual int Open(MuscleString path);
    virtual void Close();

    MuscleString Read();                      // one read of at most 4094 bytes
    MuscleString ReadWithLength();            // one length-prefixed record
    int64_t Write(MuscleString const& text);  // one write request
    int WriteWithLength(MuscleString const& text);
    bool IsReadyForWrite();
    bool IsSetGID();
    bool IsSetUID();
    int GetFileBitLevel();
    // dup2 of the held descriptor onto `target`; the system's result (-1 on
    // failure). The object keeps its own descriptor. The copy is not
    // close-on-exec: this is how a descriptor is handed to a program (as its
    // standard input or output, in the child before the exec).
    int Dup(int target);

protected:
    int m_fd = -1;
};
