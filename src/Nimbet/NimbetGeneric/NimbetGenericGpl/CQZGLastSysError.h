#pragma once
// Thread-safe reading of the calling thread's last system error.
// Static operations only. GetErrorMessage serialises the system's error-text
// look-up under s_pCriticalSection (created during static initialisation).

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGCriticalSection;

class CQZGLastSysError {
public:
    // errno of the calling thread.
    static long GetErrorNumber();
    // The system's text for GetErrorNumber() (strerror), in the running
    // system's language. errno is left as it was.
    static MuscleString GetErrorMessage();

    static CQZGCriticalSection* s_pCriticalSection;
};
