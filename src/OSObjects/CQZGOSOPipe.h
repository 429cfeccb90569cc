#pragma once
// An anonymous pipe: both ends until the owner chooses the direction it
// keeps (Open), the other end then closed.
//
// Failure: PipesGeneralException (QZSCU038E, QZSCU039E); reads and writes
// raise the descriptor utilities' classes. Not synchronised.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "OSObjects/CQZGOSOPipeBase.h"

class CQZGOSOPipe : public CQZGOSOPipeBase {
public:
    CQZGOSOPipe() = default;
    ~CQZGOSOPipe() override;

    // With true the write end is close-on-exec (the read end stays
    // inheritable); 0.
    int Create(bool closeWriteOnExec);
    using CQZGOSOFD::Open;
    // 1 keeps the write end, 0 the read end; the result of closing the other.
    int Open(int mode);
    int GetFD() override;
    void Close() override;
    // Moves the kept end onto `target` (nothing is closed when it already
    // has that number).
    void RedirectTo(int target);

    MuscleString Read();
    int Write(MuscleString const& text);
    bool IsReadyForWrite();

private:
    int m_iRead = -1;
    int m_iWrite = -1;
};
