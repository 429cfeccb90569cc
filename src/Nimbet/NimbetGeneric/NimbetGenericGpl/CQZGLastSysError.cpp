#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLastSysError.h"

#include <cerrno>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"

namespace {
// Made during static initialisation; also serves a caller from another
// unit's static initialisation that runs before ours.
CQZGCriticalSection* Section() {
    if (CQZGLastSysError::s_pCriticalSection == nullptr)
        CQZGLastSysError::s_pCriticalSection = new CQZGCriticalSection();
    return CQZGLastSysError::s_pCriticalSection;
}
}  // namespace

CQZGCriticalSection* CQZGLastSysError::s_pCriticalSection = Section();

long CQZGLastSysError::GetErrorNumber() {
    return errno;
}

MuscleString CQZGLastSysError::GetErrorMessage() {
    int const number = errno;
    // strerror's buffer is shared between threads; the lock keeps a second
    // caller from overwriting it while the text is copied.
    Section()->Lock();
    MuscleString text(std::strerror(number));
    Section()->Release();
    errno = number;
    return text;
}
