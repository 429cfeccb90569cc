/*
 * Holds both ends of an anonymous pipe from Create until Open closes one and records which
 * direction is kept. GetFD then hands the kept end to Read, Write and IsReadyForWrite, which leave
 * the work to CQZGOSOUnixCommonUtils. An end that is closed or given away is set to -1, which
 * later closing steps pass over.
 */
#include "OSObjects/CQZGOSOPipe.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "OSObjects/CQZGOSOUnixCommonUtils.h"

namespace {

constexpr char kClass[] = "P11CQZGOSOPipe";
constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOPipe";
constexpr int kReadLimit = 4095;

[[noreturn]] void RaiseCreate() {
    int const err = errno;
    OSO_THROW(PipesGeneralException, kClass, err, kSourceFile, "QZSCU038E", err);
}

[[noreturn]] void RaiseMode() {
    OSO_THROW(PipesGeneralException, kClass, -1, kSourceFile, "QZSCU039E");
}

void CloseEnd(int& end) {
    if (end != -1) {
        ::close(end);
        end = -1;
    }
}

}  // namespace

// Closes both ends whatever the state, which covers a pipe created but never opened.
CQZGOSOPipe::~CQZGOSOPipe() {
    CloseEnd(m_iRead);
    CloseEnd(m_iWrite);
}

int CQZGOSOPipe::Create(bool closeWriteOnExec) {
    int ends[2];
    if (::pipe(ends) != 0)
        RaiseCreate();
    m_iRead = ends[0];
    m_iWrite = ends[1];
    if (!closeWriteOnExec)
        return 0;
    int const flags = ::fcntl(m_iWrite, F_GETFD);
    // The old flags are read first so that only FD_CLOEXEC is added. On failure both ends stay in
    // the object for the destructor.
    if (flags == -1 || ::fcntl(m_iWrite, F_SETFD, flags | FD_CLOEXEC) == -1)
        RaiseCreate();
    return 0;
}

int CQZGOSOPipe::Open(int mode) {
    m_iMode = mode;
    int result = 0;
    if (mode == kWrite) {
        result = ::close(m_iRead);
        m_iRead = -1;
    } else if (mode == kRead) {
        result = ::close(m_iWrite);
        m_iWrite = -1;
    } else {
        RaiseMode();
    }
    m_bOpen = true;
    return result;
}

int CQZGOSOPipe::GetFD() {
    if (!m_bOpen)
        return -1;
    if (m_iMode == kRead)
        return m_iRead;
    if (m_iMode == kWrite)
        return m_iWrite;
    RaiseMode();
}

void CQZGOSOPipe::Close() {
    // Before Open this does nothing: both ends stay open.
    if (!m_bOpen)
        return;
    if (m_iMode == kWrite)
        CloseEnd(m_iWrite);
    else if (m_iMode == kRead)
        CloseEnd(m_iRead);
    m_bOpen = false;
}

void CQZGOSOPipe::RedirectTo(int target) {
    if (!m_bOpen)
        return;
    int* end = m_iMode == kRead ? &m_iRead : m_iMode == kWrite ? &m_iWrite : nullptr;
    if (end == nullptr)
        RaiseMode();
    // dup2 onto the same number changes nothing, and the close after it would shut the target
    // itself.
    if (*end == target) {
        *end = -1;  // already in place: the target is the pipe's end now
        return;
    }
    (void)::dup2(*end, target);
    // The target stays open but is not tracked here; GetFD gives -1 from now on.
    CloseEnd(*end);
}

MuscleString CQZGOSOPipe::Read() {
    return CQZGOSOUnixCommonUtils::Read(GetFD(), kReadLimit);
}

int CQZGOSOPipe::Write(MuscleString const& text) {
    return CQZGOSOUnixCommonUtils::Write(GetFD(), text);
}

bool CQZGOSOPipe::IsReadyForWrite() {
    return CQZGOSOUnixCommonUtils::IsReadyForWrite(GetFD());
}
