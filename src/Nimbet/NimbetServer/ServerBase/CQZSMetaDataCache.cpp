/*
 * Holds the state and helpers that the metadata caches share: the expiration period, the stamp
 * guard, the session's texts, trace lines and assertions. The public accessors of the period and
 * the guard take m_Lock themselves. StampPasses and StoreStamp take no lock and count on the write
 * lock that ApplyChange holds around check, change and store, which makes the three one step.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCache.h"

#include <string>

#include <cstdarg>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSServerTrace.h"
#include "Nimbet/NimbetServer/ServerBase/IQZSSessionIdentity.h"

namespace {
constexpr char kSource[] = "CQZSMetaDataCache";
}  // namespace

CQZSMetaDataCache::CQZSMetaDataCache(std::int64_t expirationSeconds,
                                     IQZSSessionIdentity const* session)
    : m_ExpirationPeriod(CQZGTimeStamp::Seconds(static_cast<double>(expirationSeconds))),
      m_pSession(session) {}

CQZSMetaDataCache::~CQZSMetaDataCache() {
    // typeid(this) gives the static pointer type, so these lines name this base class whichever
    // cache is being destroyed. GetSafeName, which Trace calls, also resolves to this class's
    // version here, because the derived part is already gone.
    Trace(typeid(this).name(), __LINE__, "MDC DTOR 1.");
    for (auto& safe : m_Safes)
        safe.second.reset();
    Trace(typeid(this).name(), __LINE__, "MDC DTOR 2.");
    m_Safes.clear();
    Trace(typeid(this).name(), __LINE__, "MDC DTOR 3.");
    // The lock goes with the members after this body.
    Trace(typeid(this).name(), __LINE__, "MDC DTOR 4.");
}

void CQZSMetaDataCache::SetExpirationPeriod(std::int64_t seconds) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    m_ExpirationPeriod = CQZGTimeStamp::Seconds(static_cast<double>(seconds));
}

long CQZSMetaDataCache::GetExpirationPeriod() {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    return static_cast<long>(m_ExpirationPeriod.Seconds());
}

CQZGI18NString CQZSMetaDataCache::GetUserName() {
    return m_pSession != nullptr ? m_pSession->GetUserName() : CQZGI18NString();
}

MuscleString CQZSMetaDataCache::GetVaultName() {
    return m_pSession != nullptr ? m_pSession->GetVaultName() : MuscleString();
}

Stringic const& CQZSMetaDataCache::GetSafeName() {
    // The function returns a reference, so the empty text has to outlive the call.
    static Stringic const empty;
    return empty;
}

MuscleString const& CQZSMetaDataCache::GetReqIdStr() {
    static MuscleString const empty;
    return empty;
}

std::uint32_t CQZSMetaDataCache::GetLastUpdateStamp() {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    return m_LastUpdateStamp;
}

bool CQZSMetaDataCache::StampPasses(std::uint32_t stamp) const {
    // With the guard at 7, stamps 8 and 0 pass while 7 and 5 do not, so a change whose stamp was
    // stored is not applied a second time.
    return stamp == 0 || stamp > m_LastUpdateStamp;
}

// Does not compare: without a preceding StampPasses under the same lock, a smaller stamp would
// lower the guard.
void CQZSMetaDataCache::StoreStamp(std::uint32_t stamp) {
    if (stamp != 0)
        m_LastUpdateStamp = stamp;
}

void CQZSMetaDataCache::Trace(char const* cls, int line, char const* format, ...) {
    // Checked first, so an unwanted line costs neither the session context nor the formatting.
    if (!CQZSTraceWanted())
        return;
    SQZSTraceContext context = CQZSSessionTraceContext(m_pSession, false);
    context.Safe = GetSafeName();
    context.RequestId = GetReqIdStr();
    va_list args;
    va_start(args, format);
    CQZSTraceV(context, cls, kSource, line, format, args);
    va_end(args);
}

void CQZSMetaDataCache::Assert(char const* reason, char const* cls, int line) {
    CQZSThrowAssertion(reason, 0, 0, cls, kSource, line);
}

void CQZSMetaDataCache::CheckMovePlace(char const* cache, CQZGVaultFileName const& folder,
                                       CQZGVaultFileName const& name, char const* cls, int line) {
    if (folder.IsValidPath(false, false) && name.IsValidFileName())
        return;
    std::string const reason = std::string(cache) +
                               "::MoveEntry: Invalid folder or filename was accepted. "
                               "MoveEntry is called after successful transaction in the vault and "
                               "paths cannot be invalid";
    Assert(reason.c_str(), cls, line);
}
