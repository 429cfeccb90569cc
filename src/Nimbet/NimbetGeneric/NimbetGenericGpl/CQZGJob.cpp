/*
 * Supplies the default behaviour of a job and manages the two objects it owns, its error stack and
 * its due time. The link to the worker thread, set from outside, is the job's only way to its
 * pool: IsPoolStopping() and Resubmit() both follow it and cope with a missing thread or pool.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"

#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThread.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"

namespace {
constexpr char kSourceFile[] = "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob";
constexpr char kProduct[] = "Nimb";
}  // namespace

CQZGJob::CQZGJob() : m_pErrors(new CQZGError()) {}

CQZGJob::CQZGJob(unsigned long priority, unsigned long value)
    : m_pErrors(new CQZGError()), m_nPriority(priority), m_nValue(value) {}

// A single text is the category, not the name; the name stays default-constructed.
CQZGJob::CQZGJob(MuscleString const& category)
    : m_pErrors(new CQZGError()), m_strCategory(category) {}

CQZGJob::CQZGJob(MuscleString const& name, MuscleString const& category)
    : m_pErrors(new CQZGError()), m_strName(name), m_strCategory(category) {}

CQZGJob::~CQZGJob() {
    delete m_pErrors;
    delete m_pDueTime;
}

// A job that was never submitted may run without a worker thread, so the check applies only once
// the submitted flag is set. An override that does not call this version loses the check.
void CQZGJob::PostExecute() {
    if (m_bSubmitted && m_pParentThread == nullptr)
        throw CQZGExceptionAssertion(
            MuscleString("Assertion: CQZGJob::PostExecute with no parent thread"), 0, 0,
            MuscleString(typeid(this).name()), MuscleString(kProduct),
            CQZGUnixFSFileName(kSourceFile), __LINE__);
}

// Does nothing while the flag is clear. typeid(this) is taken from the pointer's static type, so
// the exception names CQZGJob even when the job is of a derived class.
void CQZGJob::ForceStopIfShould() {
    if (m_bShouldForceStop)
        throw CQZGExceptionAssertion(
            MuscleString("Assertion: When you set m_bShouldForceStop=true, you must implement "
                         "ForceStopIfShould()."),
            0, 0, MuscleString(typeid(this).name()), MuscleString(kProduct),
            CQZGUnixFSFileName(kSourceFile), __LINE__);
}

void* CQZGJob::OnThreadException(void*) {
    return nullptr;
}

void CQZGJob::SetCategory(MuscleString const& category) {
    m_strCategory = Stringic(category);
}

void CQZGJob::SetName(MuscleString const& name) {
    m_strName = Stringic(name);
}

// The copy is made before the old value is deleted, so passing the job's own due time
// (*GetDueTime()) works, and an exception while copying leaves the old one in place.
void CQZGJob::SetDueTime(CQZGTimeStamp const& due) {
    CQZGTimeStamp* copy = new CQZGTimeStamp(due);
    delete m_pDueTime;
    m_pDueTime = copy;
}

// Resetting the pointer makes GetDueTime() report no due time and keeps the destructor from
// deleting it twice.
void CQZGJob::ClearDueTime() {
    delete m_pDueTime;
    m_pDueTime = nullptr;
}

// Thread and pool are tested in turn before use; a missing one counts as not stopping.
bool CQZGJob::IsPoolStopping() {
    return m_pParentThread != nullptr && m_pParentThread->GetPool() != nullptr &&
           m_pParentThread->GetPool()->IsStopped();
}

void CQZGJob::Resubmit() {
    // Only a job that has (had) a worker thread knows its pool.
    if (m_pParentThread != nullptr && m_pParentThread->GetPool() != nullptr)
        m_pParentThread->GetPool()->ResubmitJob(this);
}
