#include "Nimbet/NimbetServer/ServerBase/CQZSMDCSafes.h"

#include <cstdarg>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSClock.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMDCSafesUserPersonal.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSServerTrace.h"

namespace {
// The source name of both Safes caches' log lines.
constexpr char kSource[] = "CQZSMetaDataCacheSafes";
}  // namespace

CQZSMDCSafes::CQZSMDCSafes(std::int64_t expirationSeconds, IQZSSessionIdentity const* session)
    : m_ExpirationPeriod(CQZGTimeStamp::Seconds(static_cast<double>(expirationSeconds))),
      m_pSession(session) {
    Trace(__LINE__, "Started Safes-Meta-Data-Cache.");
}

CQZSMDCSafes::~CQZSMDCSafes() {
    m_Safes.clear();
    Trace(__LINE__, "Ended Safes-Meta-Data-Cache.");
}

void CQZSMDCSafes::SetExpirationPeriod(std::int64_t seconds) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    m_ExpirationPeriod = CQZGTimeStamp::Seconds(static_cast<double>(seconds));
}

CQZSMDCSafesEntry* CQZSMDCSafes::GetSafeEntry(CQZSMDCSafesUserPersonal const* user,
                                              Stringic const& safeName) {
    if (user != nullptr && !user->IsSafeListed(safeName))
        return nullptr;
    auto const found = m_Safes.find(safeName);
    return found != m_Safes.end() ? found->second.get() : nullptr;
}

CQZSMDCSafesEntry& CQZSMDCSafes::EntryToStore(Stringic const& safeName) {
    std::unique_ptr<CQZSMDCSafesEntry>& entry = m_Safes[safeName];
    if (entry == nullptr)
        entry = std::make_unique<CQZSMDCSafesEntry>();
    return *entry;
}

template <class T>
long CQZSMDCSafes::ReadPart(CQZSMDCSafesUserPersonal const* user, Stringic const& safeName, T& out,
                            CQZGTimeStamp CQZSMDCSafesEntry::*time,
                            long (CQZSMDCSafesEntry::*get)(T&) const, char const* hitFormat) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    CQZSMDCSafesEntry const* entry = GetSafeEntry(user, safeName);
    if (entry == nullptr || !CQZSClock::IsFresh(entry->*time, m_ExpirationPeriod))
        return -1;
    long const result = (entry->*get)(out);
    if (result == 0)
        Trace(__LINE__, hitFormat, safeName.Cstr());
    return result;
}

long CQZSMDCSafes::GetSafeDetails(CQZSMDCSafesUserPersonal const* user, Stringic const& safeName,
                                  SQZGSafeDetails& out) {
    return ReadPart(user, safeName, out, &CQZSMDCSafesEntry::m_DetailsTime,
                    &CQZSMDCSafesEntry::GetDetails,
                    "Safe [%s] SQZGSafeDetails data prepared from Safes-Meta-Data-Cache.");
}

long CQZSMDCSafes::GetSafeOwners(CQZSMDCSafesUserPersonal const* user, Stringic const& safeName,
                                 SQZGSafeOwnersList& out) {
    return ReadPart(user, safeName, out, &CQZSMDCSafesEntry::m_OwnersTime,
                    &CQZSMDCSafesEntry::GetOwners,
                    "Safe [%s] OwnersList prepared from Safes-Meta-Data-Cache.");
}

long CQZSMDCSafes::GetSafeFileCategories(CQZSMDCSafesUserPersonal const* user,
                                         Stringic const& safeName,
                                         SQZGSafeFileCategoriesList& out) {
    // The Vault's own categories belong to no user's list of Safes.
    if (safeName == Stringic("System"))
        user = nullptr;
    return ReadPart(user, safeName, out, &CQZSMDCSafesEntry::m_CategoriesTime,
                    &CQZSMDCSafesEntry::GetCategories,
                    "Safe [%s] Categories prepared from Safes-Meta-Data-Cache.");
}

long CQZSMDCSafes::SetSafeDetails(SQZGSafeDetails const& details) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    EntryToStore(details.SafeName).SetDetails(details);
    return 0;
}

long CQZSMDCSafes::SetSafeOwners(Stringic const& safeName, SQZGSafeOwnersList const& owners) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    EntryToStore(safeName).SetOwners(owners);
    return 0;
}

long CQZSMDCSafes::SetSafeFileCategories(Stringic const& safeName,
                                         SQZGSafeFileCategoriesList const& categories) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    EntryToStore(safeName).SetCategories(categories);
    return 0;
}

template <class Change>
long CQZSMDCSafes::Edit(Stringic const& safeName, Change change) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    CQZSMDCSafesEntry* entry = GetSafeEntry(nullptr, safeName);
    if (entry == nullptr)
        return -1;
    change(*entry);
    return 0;
}

long CQZSMDCSafes::AddSafeOwner(Stringic const& safeName, SQZGSafeOwner const& owner) {
    return Edit(safeName, [&](CQZSMDCSafesEntry& entry) { entry.AddOwner(owner); });
}

long CQZSMDCSafes::UpdateSafeOwner(Stringic const& safeName, SQZGSafeOwner const& owner) {
    return Edit(safeName, [&](CQZSMDCSafesEntry& entry) { entry.UpdateOwner(owner); });
}

long CQZSMDCSafes::DeleteSafeOwner(Stringic const& safeName, Stringic const& userName) {
    return Edit(safeName, [&](CQZSMDCSafesEntry& entry) { entry.DeleteOwner(userName); });
}

long CQZSMDCSafes::AddSafeFileCategory(Stringic const& safeName,
                                       SQZGSafeFileCategory const& category) {
    return Edit(safeName, [&](CQZSMDCSafesEntry& entry) { entry.AddCategory(category); });
}

long CQZSMDCSafes::UpdateSafeFileCategory(Stringic const& safeName,
                                          SQZGSafeFileCategory const& category) {
    return Edit(safeName, [&](CQZSMDCSafesEntry& entry) { entry.UpdateCategory(category); });
}

long CQZSMDCSafes::DeleteSafeFileCategory(Stringic const& safeName, std::uint32_t id) {
    return Edit(safeName, [&](CQZSMDCSafesEntry& entry) { entry.DeleteCategory(id); });
}

long CQZSMDCSafes::RemoveSafe(Stringic const& safeName) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    m_Safes.erase(safeName);
    return 0;
}

void CQZSMDCSafes::Clear() {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    m_Safes.clear();
}

void CQZSMDCSafes::Trace(int line, char const* format, ...) {
    if (!CQZSTraceWanted())
        return;
    SQZSTraceContext const context = CQZSSessionTraceContext(m_pSession, true);
    va_list args;
    va_start(args, format);
    CQZSTraceV(context, typeid(this).name(), kSource, line, format, args);
    va_end(args);
}
