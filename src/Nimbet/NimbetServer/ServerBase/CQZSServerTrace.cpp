/*
 * Passes the server base's trace lines to the log manager and raises its assertion exceptions.
 * CQZSTrace wraps its variable arguments for CQZSTraceV, which asks WouldWrite, stores the line's
 * context with PrepareWriter and then writes. CQZSSessionTraceContext builds such a context from a
 * session.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSServerTrace.h"

#include <cstdarg>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetServer/ServerBase/IQZSSessionIdentity.h"

namespace {
constexpr char kProduct[] = "Nimb";
}  // namespace

bool CQZSTraceWanted() {
    return CQZGLogsMgr::GetInstance()->WouldWrite(kQZSTraceCategory);
}

void CQZSTraceV(SQZSTraceContext const& context, char const* className, char const* source,
                int line, char const* format, va_list args) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    // Tested before the MuscleString arguments are built, so a line that no log takes costs little
    // more than this call.
    if (!logs->WouldWrite(kQZSTraceCategory))
        return;
    // PrepareWriter has to come before Write, which is given just category, format and arguments
    // and no context.
    logs->PrepareWriter(MuscleString(kProduct), MuscleString(className), MuscleString(source), line,
                        context.User, context.Vault, context.Safe, context.RequestId);
    logs->Write(kQZSTraceCategory, 0, format, args);
}

void CQZSTrace(SQZSTraceContext const& context, char const* className, char const* source, int line,
               char const* format, ...) {
    va_list args;
    va_start(args, format);
    CQZSTraceV(context, className, source, line, format, args);
    va_end(args);
}

void CQZSThrowAssertion(char const* reason, int code, int codeEx, char const* className,
                        char const* source, int line) {
    throw CQZGExceptionAssertion(MuscleString(reason), code, codeEx, MuscleString(className),
                                 MuscleString(kProduct), CQZGUnixFSFileName(source), line);
}

SQZSTraceContext CQZSSessionTraceContext(IQZSSessionIdentity const* session, bool withIdentifier) {
    SQZSTraceContext context;
    if (session == nullptr)
        return context;
    // Safe stays empty on both paths, and a line carries either the request id or the user, not
    // both.
    context.Vault = session->GetVaultName();
    if (withIdentifier)
        context.RequestId = session->GetIdentifierText();
    else
        context.User = Stringic(session->GetUserName().GetAscii());
    return context;
}
