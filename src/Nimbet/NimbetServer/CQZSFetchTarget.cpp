#include "Nimbet/NimbetServer/CQZSFetchTarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "VQOSLib/xerrnonoteunix.h"

namespace {

constexpr mode_t kTargetMode = 0600;

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

bool QZSIsPlainLocalName(char const* name) {
    if (name == nullptr || *name == '\0')
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\") == nullptr;
}

long QZSCreateFetchTarget(char const* folder, char const* name, MuscleString& path) {
    CQZGError& errors = g_ThreadError.GetRef();
    if (!QZSIsPlainLocalName(name))
        return errors.SetError(1, "QZSTM067E", name != nullptr ? name : "");
    char const* const where = folder != nullptr && *folder != '\0' ? folder : ".";
    Descriptor dir(::open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int failure = dir.Get() < 0 ? errno : 0;
    if (failure == 0) {
        Descriptor file(::openat(
            dir.Get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTargetMode));
        failure = file.Get() < 0 ? errno : 0;
    }
    if (failure != 0) {
        errors.NoteNextReport(MuscleString(XErrnoNote(failure).c_str()));
        return errors.SetError(1, "QZSTM068E", name, where, static_cast<long>(failure));
    }
    std::size_t const length = std::strlen(where);
    path.SetCstr(where);
    if (length == 0 || where[length - 1] != '/')
        path += "/";
    path += name;
    return 0;
}
