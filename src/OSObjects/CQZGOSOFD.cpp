/*
 * Keeps one descriptor in m_fd, filled by Open or SetFD and released by Close or the destructor.
 * The transfer and query members hand m_fd straight to CQZGOSOUnixCommonUtils without calling
 * GetFD, so overriding GetFD does not change what they use.
 */
#include "OSObjects/CQZGOSOFD.h"

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <typeinfo>

namespace {
constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOFD";
}

CQZGOSOFD::~CQZGOSOFD() {
    // A derived destructor runs first; if it has already called Close, m_fd is -1 and nothing is
    // closed twice.
    if (m_fd != -1) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void CQZGOSOFD::SetFD(int fd) {
    m_fd = fd;
}

int CQZGOSOFD::GetFD() {
    return m_fd;
}

int CQZGOSOFD::Open(MuscleString path) {
    Close();  // a descriptor held before would otherwise leak
    // Close-on-exec: no program this process starts inherits the file.
    m_fd = ::open(path.Cstr(), O_RDONLY | O_CLOEXEC);
    if (m_fd == -1) {
        // Saved at once, because building the exception may make calls that change errno.
        int err = errno;
        // The source class is the run-time type name of a pointer to this
        // class, "P9CQZGOSOFD".
        OSO_THROW(UnixIOFDUtilsGeneralException, typeid(CQZGOSOFD*).name(), -1, kSourceFile,
                  "QZSCU040E", path.Cstr(), err);
    }
    return m_fd;
}

void CQZGOSOFD::Close() {
    if (m_fd != -1) {
        ::close(m_fd);
        // Makes a second Close do nothing, rather than close a number the system may have reused.
        m_fd = -1;
    }
}

MuscleString CQZGOSOFD::Read() {
    return CQZGOSOUnixCommonUtils::Read(m_fd, 4095);
}

MuscleString CQZGOSOFD::ReadWithLength() {
    return CQZGOSOUnixCommonUtils::ReadWithLength(m_fd);
}

int64_t CQZGOSOFD::Write(MuscleString const& text) {
    return CQZGOSOUnixCommonUtils::Write(m_fd, text);
}

int CQZGOSOFD::WriteWithLength(MuscleString const& text) {
    return CQZGOSOUnixCommonUtils::WriteWithLength(m_fd, text);
}

bool CQZGOSOFD::IsReadyForWrite() {
    return CQZGOSOUnixCommonUtils::IsReadyForWrite(m_fd);
}

bool CQZGOSOFD::IsSetGID() {
    return CQZGOSOUnixCommonUtils::IsSetGID(m_fd);
}

bool CQZGOSOFD::IsSetUID() {
    return CQZGOSOUnixCommonUtils::IsSetUID(m_fd);
}

int CQZGOSOFD::GetFileBitLevel() {
    return CQZGOSOUnixCommonUtils::GetFileBitLevel(m_fd);
}

int CQZGOSOFD::Dup(int target) {
    // An open target is closed first. If target equals m_fd, dup2 changes nothing, so
    // close-on-exec stays set.
    return ::dup2(m_fd, target);
}
