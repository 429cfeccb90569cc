/*
 * Opens files of other processes so that later reads concern one fixed file, and ties a process's
 * image to its path. CKWDProcessImage keeps the first identity it takes, by fstat or stat, in
 * m_image; files opened and paths read afterwards are held against it, in whichever order callers
 * ask.
 */
#include "Keyward/KWDProcessImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "OSObjects/CQZGOSOProcess.h"

// O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY from gaining a
// controlling terminal; fstat then drops whatever is no regular file.
CKWDOpenedFile::CKWDOpenedFile(std::string const& path, Links links)
    : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                    (links == Links::Refuse ? O_NOFOLLOW : 0))) {
    if (m_fd < 0)
        CQZGOSODescriptorShortage::Note(errno);
    if (m_fd >= 0 && (::fstat(m_fd, &m_status) != 0 || !S_ISREG(m_status.st_mode))) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CKWDOpenedFile::CKWDOpenedFile(std::string const& path, struct stat const& taken)
    : m_fd(S_ISREG(taken.st_mode)
               ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
               : -1),
      m_status(taken),
      m_examined(false) {
    // Noted only where open was really tried; for a file that is not regular, errno would be left
    // from some earlier call.
    if (m_fd < 0 && S_ISREG(taken.st_mode))
        CQZGOSODescriptorShortage::Note(errno);
}

CKWDOpenedFile::~CKWDOpenedFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CKWDOpenedFile::Is(uint64_t device, uint64_t inode) const {
    return m_fd >= 0 && static_cast<uint64_t>(m_status.st_dev) == device &&
           static_cast<uint64_t>(m_status.st_ino) == inode;
}

void CKWDOpenedFile::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

CKWDProcessImage::CKWDProcessImage(int pid) : m_pid(pid) {}

CKWDOpenedFile const& CKWDProcessImage::File() {
    // A failed or closed file stays in m_file, so it is not opened again: later calls return it as
    // not open.
    if (!m_file) {
        m_file.emplace("/proc/" + std::to_string(m_pid) + "/exe");
        if (m_file->IsOpen() && !m_known) {
            m_image = m_file->Status();
            m_known = true;
        } else if (m_file->IsOpen() && !m_file->Is(static_cast<uint64_t>(m_image.st_dev),
                                                   static_cast<uint64_t>(m_image.st_ino))) {
            // The process's entry now leads to another file than the one first taken, so its bytes
            // must not be paired with the earlier path.
            m_file->Close();
        }
    }
    return *m_file;
}

CKWDOpenedFile const& CKWDProcessImage::FileAsTaken() {
    if (!m_file && m_known)
        m_file.emplace("/proc/" + std::to_string(m_pid) + "/exe", m_image);
    return File();
}

void CKWDProcessImage::NotTheImage() {
    if (m_file)
        m_file->Close();
}

struct stat const* CKWDProcessImage::Taken() {
    if (!m_known && ::stat(("/proc/" + std::to_string(m_pid) + "/exe").c_str(), &m_image) == 0)
        m_known = true;
    return m_known ? &m_image : nullptr;
}

MuscleString CKWDProcessImage::Path() {
    if (m_path.Length() > 0) {
        // m_path is already known, yet it is confirmed on each call, since the file at that name
        // can change between calls.
        CQZGOSOProcess::ConfirmProcessFilename(m_path, m_image);
        return m_path;
    }
    if (m_known && m_link.Length() > 0) {
        // The name read after the image was taken (Link): the file at it
        // must be that image now.
        CQZGOSOProcess::ConfirmProcessFilename(m_link, m_image);
        m_path = m_link;
        return m_path;
    }
    if (m_known) {
        m_path = CQZGOSOProcess::GetProcessFilename(m_pid, m_image);
        return m_path;
    }
    // Taken into a local first, so a throw leaves m_image and m_known as they were.
    struct stat taken {};
    MuscleString const path = CQZGOSOProcess::TakeProcessFilename(m_pid, taken);
    m_image = taken;
    m_known = true;
    m_path = path;
    return m_path;
}

MuscleString CKWDProcessImage::Link() {
    if (m_path.Length() > 0)
        return m_path;
    if (m_link.Length() == 0) {
        // Before the image is taken the name is returned but not kept, so each such call reads the
        // link anew.
        MuscleString const link = CQZGOSOProcess::ReadProcessFilename(m_pid);
        // Only a name read once the image was taken is confirmed by Path().
        if (!m_known)
            return link;
        m_link = link;
    }
    return m_link;
}

MuscleString CKWDProcessImage::PathAsRead() {
    return m_path.Length() > 0 ? m_path : Path();
}
