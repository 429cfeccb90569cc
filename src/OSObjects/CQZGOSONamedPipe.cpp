#include "OSObjects/CQZGOSONamedPipe.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OSObjects/CQZGOSOByteIO.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"

namespace {

constexpr char kClass[] = "P16CQZGOSONamedPipe";
constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSONamedPipe";
constexpr int kReadLimit = 4095;

}  // namespace

CQZGOSONamedPipe::~CQZGOSONamedPipe() {
    if (m_fd != -1) {
        Close();
        Unlink();
    }
}

void CQZGOSONamedPipe::SetPipeName(MuscleString const& name) {
    MuscleString path("/tmp/");
    path += name;
    m_stPath = path;
}

void CQZGOSONamedPipe::Create() {
    // mkfifo takes the creation mask off the mode; the mode asked is already
    // the narrowest, so the mask cannot widen it. An existing name of any
    // kind (a planted FIFO, a link) fails with EEXIST.
    if (::mkfifo(m_stPath.Cstr(), kFifoMode) != 0) {
        int const err = errno;
        OSO_THROW(NamedPipesUtilsGeneralException, kClass, err, kSourceFile, "QZSCU035E", err);
    }
}

void CQZGOSONamedPipe::Open(int mode) {
    m_iMode = mode;
    int flags = 0;
    if (mode == kWrite)
        flags = O_WRONLY;
    else if (mode == kRead)
        flags = O_RDONLY;
    else
        OSO_THROW(NamedPipesUtilsGeneralException, kClass, -1, kSourceFile, "QZSCU037E");
    int const fd = ::open(m_stPath.Cstr(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int const err = errno;
        m_fd = -1;
        OSO_THROW(NamedPipesUtilsGeneralException, kClass, err, kSourceFile, "QZSCU036E", err);
    }
    // What was opened must be a FIFO of the caller's: never a file or device
    // someone else put under the name.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(fd);
        m_fd = -1;
        OSO_THROW(NamedPipesUtilsGeneralException, kClass, EPERM, kSourceFile, "QZSCU036E", EPERM);
    }
    m_fd = fd;
    m_bOpen = true;
}

void CQZGOSONamedPipe::AttachFD(int fd) {
    m_fd = fd;
    m_bOpen = true;
}

int CQZGOSONamedPipe::GetFD() {
    return m_bOpen ? m_fd : -1;
}

void CQZGOSONamedPipe::Close() {
    if (!m_bOpen)
        return;
    CQZGOSOFD::Close();
    m_bOpen = false;
}

void CQZGOSONamedPipe::Unlink() {
    if (!m_bOpen && m_stPath.Length() > 0)
        (void)::unlink(m_stPath.Cstr());
}

MuscleString CQZGOSONamedPipe::Read() {
    return CQZGOSOUnixCommonUtils::Read(GetFD(), kReadLimit);
}

int CQZGOSONamedPipe::Write(MuscleString const& text) {
    return CQZGOSOUnixCommonUtils::Write(GetFD(), text);
}

void CQZGOSONamedPipe::WriteBytes(char const* data, size_t size) {
    CQZGOSOByteIO::WriteAll(GetFD(), data, size);
}

bool CQZGOSONamedPipe::IsReadyForWrite() {
    return CQZGOSOUnixCommonUtils::IsReadyForWrite(GetFD());
}
