/*
 * Holds the parts of the handle table that do not depend on its record type: the trace line and
 * the invalid-handle failure, called by the template's AddEntry, GetEntry and DeleteEntry.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSSessionStructs.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSServerTrace.h"

namespace {
constexpr char kSource[] = "CQZSSessionStructs";
}  // namespace

void CQZSSessionStructsDetail::TraceHandle(char const* className, int line, char const* action,
                                           std::int64_t handle) {
    CQZSTrace(SQZSTraceContext(), className, kSource, line, "%s handle key %lld", action,
              static_cast<long long>(handle));
}

void CQZSSessionStructsDetail::ThrowInvalidHandle(char const* className, int line,
                                                  std::int64_t handle) {
    // The error goes on the thread's stack first, because the exception below is built from that
    // same CQZGError object.
    CQZGError& errors = g_ThreadError.GetRef();
    errors.SetError("QZSGN234E", static_cast<int>(handle));
    throw CQZGExceptionAssertion(&errors, MuscleString(className), MuscleString("Nimb"),
                                 CQZGUnixFSFileName(kSource), line);
}
