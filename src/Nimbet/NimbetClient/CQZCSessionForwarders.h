#pragma once
// What the client session's forwarder sources share (internal to them): the
// forwarder of each row of the operations table (QZCSessionOperations.h) is
// the input's check, the bridge's call, the error callback on failure, and
// the row's variant. The rows are expanded in three sources, by service
// area, each including the structures of its own rows only, so that no unit
// grows past the compiler's memory bound.

#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSession.h"
#include "Nimbet/NimbetClient/CQZCSession.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

namespace {
// Ends a password-change companion also when the change throws.
class CCompanionEnd {
public:
    CCompanionEnd(CQZCSession& owner, CQZCSession*& runner) : m_Owner(owner), m_pRunner(runner) {}
    ~CCompanionEnd() {
        if (!m_bDone)
            m_Owner.EndPasswordChangeSession(m_pRunner);
    }
    CCompanionEnd(CCompanionEnd const&) = delete;
    CCompanionEnd& operator=(CCompanionEnd const&) = delete;
    long End() {
        m_bDone = true;
        return m_Owner.EndPasswordChangeSession(m_pRunner);
    }

private:
    CQZCSession& m_Owner;
    CQZCSession*& m_pRunner;
    bool m_bDone = false;
};
}  // namespace

#define QZC_CLIENT_CALL_Plain(Operation)                              \
    std::int64_t const status = GetBridge().Operation(parms, result); \
    if (status < 0)                                                   \
        NotifyError();                                                \
    return status;
// A positive status is a RADIUS challenge (OWBTS542I's number): the server
// session is not logged on until a next logon answers it.
#define QZC_CLIENT_CALL_Logon(Operation)                              \
    std::int64_t const status = GetBridge().Operation(parms, result); \
    if (status < 0)                                                   \
        NotifyError();                                                \
    else if (status == 0)                                             \
        OnLogonSucceeded(result);                                     \
    return status;
#define QZC_CLIENT_CALL_Logoff(Operation)                             \
    std::int64_t const status = GetBridge().Operation(parms, result); \
    OnLogoff();                                                       \
    if (status < 0)                                                   \
        NotifyError();                                                \
    return status;
#define QZC_CLIENT_CALL_PasswordChange(Operation)                             \
    CQZCSession* runner = nullptr;                                            \
    long const chosen = GetPasswordChangeSession(runner);                     \
    if (chosen != 0)                                                          \
        return chosen;                                                        \
    CCompanionEnd end(*this, runner);                                         \
    std::int64_t const status = runner->GetBridge().Operation(parms, result); \
    if (status < 0)                                                           \
        NotifyError();                                                        \
    long const ended = end.End();                                             \
    return status != 0 ? status : ended;

#define QZC_CLIENT_DEFINE(Operation, Parms, Result, Bridge, Key, Client, ...) \
    std::int64_t CQZCSession::Operation(Parms& parms, Result& result) {       \
        g_ThreadError.GetRef().ClearError();                                  \
        int const check = parms.CheckValid();                                 \
        if (check < 0)                                                        \
            return check;                                                     \
        QZC_CLIENT_CALL_##Client(Operation)                                   \
    }

// Control operations: the thread's error stack is left as it is.
#define QZC_CLIENT_CONTROL_Plain
#define QZC_CLIENT_CONTROL_Token UpdateSessionToken(result);
#define QZC_CLIENT_CONTROL_DEFINE(Operation, Parms, Result, Bridge)       \
    std::int64_t CQZCSession::Operation(Parms& parms, Result& result) {   \
        int const check = parms.CheckValid();                             \
        if (check < 0)                                                    \
            return check;                                                 \
        std::int64_t const status = GetBridge().Operation(parms, result); \
        if (status < 0) {                                                 \
            NotifyError();                                                \
            return status;                                                \
        }                                                                 \
        QZC_CLIENT_CONTROL_##Bridge return status;                        \
    }
