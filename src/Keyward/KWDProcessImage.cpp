#include "Keyward/KWDProcessImage.h"

#include <fcntl.h>
#include <unistd.h>

#include "OSObjects/CQZGOSOProcess.h"

CKWDOpenedFile::CKWDOpenedFile(std::string const& path)
    : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    if (m_fd >= 0 && (::fstat(m_fd, &m_status) != 0 || !S_ISREG(m_status.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CKWDOpenedFile::~CKWDOpenedFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CKWDOpenedFile::Is(uint64_t device, uint64_t inode) const {
    return m_fd >= 0 && static_cast<uint64_t>(m_status.st_dev) == device &&
           static_cast<uint64_t>(m_status.st_ino) == inode;
}

CKWDProcessImage::CKWDProcessImage(int pid)
    : m_pid(pid), m_file("/proc/" + std::to_string(pid) + "/exe") {}

MuscleString CKWDProcessImage::Path() {
    if (!m_file.IsOpen())
        return CQZGOSOProcess::GetProcessFilename(m_pid);
    if (m_path.Length() == 0)
        m_path = CQZGOSOProcess::GetProcessFilename(m_pid, m_file.Status());
    else
        CQZGOSOProcess::ConfirmProcessFilename(m_path, m_file.Status());
    return m_path;
}
