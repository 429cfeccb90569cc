#include "Nimbet/NimbetServer/ServerBase/CQZSMDCSafesUserPersonal.h"

#include <cstdarg>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSClock.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSServerTrace.h"

namespace {
// The source name of both Safes caches' log lines.
constexpr char kSource[] = "CQZSMetaDataCacheSafes";
}  // namespace

CQZSMDCSafesUserPersonal::CQZSMDCSafesUserPersonal(std::int64_t expirationSeconds,
                                                   IQZSSessionIdentity const* session)
    : m_ExpirationPeriod(CQZGTimeStamp::Seconds(static_cast<double>(expirationSeconds))),
      m_pSafes(std::make_unique<SafeMap>()),
      m_pSession(session) {}

CQZSMDCSafesUserPersonal::~CQZSMDCSafesUserPersonal() {
    Clear();
}

void CQZSMDCSafesUserPersonal::SetExpirationPeriod(std::int64_t seconds) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    m_ExpirationPeriod = CQZGTimeStamp::Seconds(static_cast<double>(seconds));
}

bool CQZSMDCSafesUserPersonal::IsUpdated() {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    return CQZSClock::IsFresh(m_ListTime, m_ExpirationPeriod);
}

long CQZSMDCSafesUserPersonal::ResetUpdateTime() {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    m_ListTime.ClearTimeStamp();
    return 0;
}

long CQZSMDCSafesUserPersonal::SetSafesList(SQZGSafesList const& list) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    m_pSafes->clear();
    CQZGTimeStamp const now = CQZSClock::Now();
    m_ListTime = now;
    for (SQZGSafe const* safe : list.Safes) {
        auto entry = std::make_unique<CQZSMDCSafesUserPersonalEntry>();
        entry->m_UpdateTime = now;
        entry->m_Safe = *safe;
        // A name listed twice (in any case) keeps its first record.
        m_pSafes->emplace(safe->SafeName, std::move(entry));
    }
    return 0;
}

long CQZSMDCSafesUserPersonal::GetSafesList(SQZGSafesList& out) const {
    long result = 0;
    {
        CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
        for (auto const& [name, entry] : *m_pSafes) {
            if (!CQZSClock::IsFresh(entry->m_UpdateTime, m_ExpirationPeriod)) {
                result = -1;
                break;
            }
            out.Safes.Append(std::make_unique<SQZGSafe>(entry->m_Safe));
        }
        if (result == 0)
            Trace(typeid(this).name(), __LINE__, "Safes list prepared from Safes-Meta-Data-Cache.");
    }
    if (result != 0)
        out.Safes.Clear();
    return result;
}

long CQZSMDCSafesUserPersonal::SetSafe(SQZGSafe const& safe) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    std::unique_ptr<CQZSMDCSafesUserPersonalEntry>& entry = (*m_pSafes)[safe.SafeName];
    if (entry == nullptr)
        entry = std::make_unique<CQZSMDCSafesUserPersonalEntry>();
    entry->m_UpdateTime = CQZSClock::Now();
    entry->m_Safe = safe;
    return 0;
}

CQZSMDCSafesUserPersonalEntry const* CQZSMDCSafesUserPersonal::FindFresh(
    Stringic const& safeName) const {
    auto const found = m_pSafes->find(safeName);
    if (found == m_pSafes->end() ||
        !CQZSClock::IsFresh(found->second->m_UpdateTime, m_ExpirationPeriod))
        return nullptr;
    return found->second.get();
}

long CQZSMDCSafesUserPersonal::GetSafe(Stringic const& safeName, SQZGSafe& out) const {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    CQZSMDCSafesUserPersonalEntry const* entry = FindFresh(safeName);
    if (entry == nullptr)
        return -1;
    out = entry->m_Safe;
    Trace(typeid(this).name(), __LINE__,
          "Safe [%s] SQZGSafe data prepared from Safes-Meta-Data-Cache.", safeName.Cstr());
    return 0;
}

bool CQZSMDCSafesUserPersonal::IsSafeListed(Stringic const& safeName) const {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    return FindFresh(safeName) != nullptr;
}

bool CQZSMDCSafesUserPersonal::IsSafeOpened(Stringic const& safeName) const {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    CQZSMDCSafesUserPersonalEntry const* entry = FindFresh(safeName);
    return entry != nullptr && entry->m_Safe.Opened != 0;
}

long CQZSMDCSafesUserPersonal::RemoveSafe(Stringic const& safeName) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    if (m_pSafes->erase(safeName) != 0)
        Trace(typeid(this).name(), __LINE__,
              "Safe [%s] was deleted out of the Safes-Meta-Data-Cache.", safeName.Cstr());
    return 0;
}

void CQZSMDCSafesUserPersonal::MarkAllSafesClosed() {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    for (auto& [name, entry] : *m_pSafes)
        entry->m_Safe.Opened = 0;
}

void CQZSMDCSafesUserPersonal::Clear() {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    m_pSafes->clear();
    m_ListTime.ClearTimeStamp();
}

void CQZSMDCSafesUserPersonal::Trace(char const* cls, int line, char const* format, ...) const {
    if (!CQZSTraceWanted())
        return;
    SQZSTraceContext const context = CQZSSessionTraceContext(m_pSession, true);
    va_list args;
    va_start(args, format);
    CQZSTraceV(context, cls, kSource, line, format, args);
    va_end(args);
}
