#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGErrorContext.h"
#include "VQOSLib/xdescriptorunix.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock";

// How often Lock follows a file that is replaced while it locks it.
constexpr int kMaxReplacedRetries = 16;

// The lock lives on the stream's open file description (F_OFD_SETLK), not on
// the process as lockf's does: a lockf lock is dropped by the close of ANY
// descriptor of the file in this process, so the credential-file layer's own
// read and write streams would silently release it, and the same process
// could take it twice.
int SetWholeFileLock(FILE* file, short type) {
    return XWholeFileLock(fileno(file), type);
}

long Report(char const* code, MuscleString const& path, int stage, int error, int line) {
    PrepareErrorContext(typeid(CQZGFileLock*).name(), kSourceFile, line);
    return g_ThreadError.GetRef().SetError(code, path.Cstr(), stage, error);
}

// True when the stream's descriptor is the file that the path names now.
// A file saved by another stream is replaced (new file, renamed over the old
// one): a stream opened before that rename locks the old copy, which nobody
// else reads or locks any longer.
bool IsFileAtPath(FILE* file, MuscleString const& path) {
    struct stat opened {};
    struct stat current {};
    return fstat(fileno(file), &opened) == 0 && stat(path.Cstr(), &current) == 0 &&
           opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
}

}  // namespace

CQZGFileLock::CQZGFileLock(MuscleString const& path) : m_Path(path.Cstr()) {}

CQZGFileLock::~CQZGFileLock() {
    if (m_pFile != nullptr) {
        SetWholeFileLock(m_pFile, F_UNLCK);
        fclose(m_pFile);
    }
}

long CQZGFileLock::Lock() {
    // Each retry means the file was replaced between our open and our lock;
    // a bound keeps a file that is replaced without end from holding us here.
    for (int attempt = 0;; ++attempt) {
        if (m_pFile == nullptr) {
            m_pFile = fopen(m_Path.Cstr(), "r+");
            if (m_pFile == nullptr) {
                int const error = errno;
                return Report("QZSTM058E", m_Path, 1, error, __LINE__);
            }
        }
        if (SetWholeFileLock(m_pFile, F_WRLCK) != 0) {
            int const error = errno;
            return Report("QZSTM058E", m_Path, 2, error, __LINE__);
        }
        if (IsFileAtPath(m_pFile, m_Path))
            return 0;
        // Locked a replaced copy: let it go and lock the file now at the path.
        SetWholeFileLock(m_pFile, F_UNLCK);
        fclose(m_pFile);
        m_pFile = nullptr;
        if (attempt == kMaxReplacedRetries)
            return Report("QZSTM058E", m_Path, 2, EAGAIN, __LINE__);
    }
}

long CQZGFileLock::Unlock() {
    if (m_pFile == nullptr)
        return 0;
    if (SetWholeFileLock(m_pFile, F_UNLCK) != 0) {
        int const error = errno;
        return Report("QZSTM059E", m_Path, 1, error, __LINE__);
    }
    fclose(m_pFile);
    m_pFile = nullptr;
    return 0;
}
