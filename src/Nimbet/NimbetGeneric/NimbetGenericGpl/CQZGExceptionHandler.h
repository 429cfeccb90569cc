#pragma once
// The process-wide switch that tells the thread layer's fault filter whether
// faults are handled (false, the default) or passed to the operating system
// (true), and the capture of stack traces.
//
// CreateInstance() is called once during start-up, before other threads run;
// the instance lives until the process ends. The flag is changed under the
// handler's lock and read by the fault filter without it (it is atomic).

#include <atomic>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGCriticalSection;

class CQZGExceptionHandler {
public:
    // Maximum number of frames a stack trace captures.
    static constexpr int kMaxFrames = 64;

    // Creates the instance unless it exists; 0.
    static int CreateInstance();
    // The instance; null before CreateInstance().
    static CQZGExceptionHandler* GetInstance();

    virtual ~CQZGExceptionHandler();
    CQZGExceptionHandler(CQZGExceptionHandler const&) = delete;
    CQZGExceptionHandler& operator=(CQZGExceptionHandler const&) = delete;

    // Faults go to the operating system from now on; 0.
    int DisableHandling();
    // Faults are handled again; 0.
    int EnableHandling();

    // Appends up to 64 frames of the calling thread, innermost first, one text
    // each; `context` is not used. 0.
    int GetStackTrace(void* context, std::vector<MuscleString>& frames);
    int GetStackTrace(std::vector<MuscleString>& frames);

    std::atomic<bool> m_bLetSystemHandle{false};

    static CQZGExceptionHandler* m_pInstance;

private:
    CQZGExceptionHandler();

    CQZGCriticalSection* m_pLock;  // owned
};
