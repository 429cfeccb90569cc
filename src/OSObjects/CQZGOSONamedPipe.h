#pragma once
// A FIFO in the file system: created under a path, opened for reading or for
// writing without blocking (a writer's open fails at once while no reader
// holds the FIFO), and removed again when the object lets it go.
//
// The front end's control pipe carries signal and window-size records to a
// command run as another account, so the FIFO is made private: mode 0600
// (the creation mask cannot widen it), a name that is taken by anything
// fails the creation (QZSCU035E, EEXIST), an open never follows a symbolic
// link and accepts only a FIFO owned by the caller (QZSCU036E otherwise).
//
// Failure: NamedPipesUtilsGeneralException (QZSCU035E-037E); reads and writes
// raise the descriptor utilities' classes. Not synchronised.

#include <cstddef>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "OSObjects/CQZGOSOPipeBase.h"

class CQZGOSONamedPipe : public CQZGOSOPipeBase {
public:
    static constexpr unsigned kFifoMode = 0600;

    CQZGOSONamedPipe() = default;
    // An opened pipe is closed and its file removed.
    ~CQZGOSONamedPipe() override;

    void SetPipePath(MuscleString const& path) { m_stPath = path; }
    // "/tmp/" and the name.
    void SetPipeName(MuscleString const& name);
    MuscleString const& GetPipePath() const { return m_stPath; }

    void Create();
    using CQZGOSOFD::Open;
    // 0 read, 1 write; close-on-exec.
    void Open(int mode);
    // Takes an open descriptor as the pipe's (the mode is unchanged).
    void AttachFD(int fd);
    int GetFD() override;
    void Close() override;
    // Removes the file while the pipe is not open; never fails.
    void Unlink();

    MuscleString Read();
    int Write(MuscleString const& text);
    // The whole buffer, resuming after partial writes and signals.
    void WriteBytes(char const* data, size_t size);
    bool IsReadyForWrite();

private:
    MuscleString m_stPath;
};
