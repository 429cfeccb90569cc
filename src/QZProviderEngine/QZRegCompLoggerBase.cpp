#include "QZProviderEngine/QZRegCompLoggerBase.h"

#include "KeywardProtocol/CKWDProtocolLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "QZCache/CQZCacheLogger.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"

Stringic const QZRegCompLoggerBase::DEBUG_LEVEL_ALWAYS("0");
Stringic const QZRegCompLoggerBase::DEBUG_LEVEL_EXCEPTIONS("1");
Stringic const QZRegCompLoggerBase::DEBUG_LEVEL_TRACE("2");
Stringic const QZRegCompLoggerBase::DEBUG_LEVEL_NIMBET_ERRORS("3");
Stringic const QZRegCompLoggerBase::DEBUG_LEVEL_NIMBET_ACTIVITY("4");
Stringic const QZRegCompLoggerBase::DEBUG_LEVEL_REFRESH("5");

MuscleString const QZMainRegCompLogger::COMPONENT_MSGS_PREFIX("KW");
MuscleString const QZCacheRegCompLogger::CACHE_MSGS_PREFIX("CH");
MuscleString const QZProtocolRegCompLogger::PROTOCOL_MSGS_PREFIX("PR");
MuscleString const QZOSORegCompLogger::OSOBJECTS_MSGS_PREFIX("OS");
MuscleString const QZAuditRegCompLogger::AUDIT_MSGS_PREFIX("AU");

std::map<unsigned int, unsigned int> QZRegCompLoggerBase::BuildActiveMap(
    std::list<QZRegCompLoggerEntry> const& entries, std::list<MuscleString> const& levels) {
    std::map<unsigned int, unsigned int> active;
    for (QZRegCompLoggerEntry const& entry : entries) {
        // Levels are matched as exact texts: " 2" does not switch level 2 on.
        MuscleString const entryLevel(entry.m_strDebugLevel);
        bool on = entryLevel == MuscleString(DEBUG_LEVEL_ALWAYS);
        for (MuscleString const& level : levels)
            on = on || entryLevel == level;
        if (on)
            active[entry.m_nCategory] = entry.m_nLogMask;
    }
    return active;
}

QZTableRegCompLogger::QZTableRegCompLogger(MuscleString const& prefix,
                                           std::list<QZRegCompLoggerEntry> entries, ELevels levels)
    : m_strPrefix(prefix), m_entries(std::move(entries)), m_eLevels(levels) {}

std::list<MuscleString> QZTableRegCompLogger::GetDebugLevels() {
    // None before the daemon has its configuration.
    if (CKWDKeyward::GetInstance()->GetConfiguration() == nullptr)
        return {};
    QZEngineKey key("KeywardDebugLevels");
    switch (m_eLevels) {
        case ELevels::kCache:
            key = QZEngineKey("CacheDebugLevels");
            break;
        case ELevels::kProtocol:
            key = QZEngineKey("ProtocolDebugLevels");
            break;
        case ELevels::kKeyward:
            break;
    }
    std::list<MuscleString> levels;
    for (Stringic const& level : QZEngineConfSupplier::GetInstance()->Values(key))
        levels.emplace_back(level.Cstr());
    return levels;
}

namespace {

using Entries = std::list<QZRegCompLoggerEntry>;
using B = QZRegCompLoggerBase;

// The entries of the four-category components (cache, protocol): console
// and errors always, exceptions at "1", trace at "2".
Entries StandardEntries() {
    return {{B::DEBUG_LEVEL_ALWAYS, 1, B::LOG_MASK_CONSOLE},
            {B::DEBUG_LEVEL_ALWAYS, 2, B::LOG_MASK_ERRORS},
            {B::DEBUG_LEVEL_EXCEPTIONS, 4, B::LOG_MASK_EXCEPTIONS},
            {B::DEBUG_LEVEL_TRACE, 8, B::LOG_MASK_TRACE}};
}

Entries MainEntries() {
    Entries entries = StandardEntries();
    // Refresh lines go to the trace log, at their own level.
    entries.push_back({B::DEBUG_LEVEL_REFRESH, B::LOG_CATEGORY_REFRESH, B::LOG_MASK_TRACE});
    return entries;
}

Entries OSOEntries() {
    return {
        {B::DEBUG_LEVEL_ALWAYS, CQZGenGplLogger::LC_OSO_CONSOLE, B::LOG_MASK_CONSOLE},
        {B::DEBUG_LEVEL_ALWAYS, CQZGenGplLogger::LC_OSO_ERROR, B::LOG_MASK_ERRORS},
        {B::DEBUG_LEVEL_NIMBET_ERRORS, CQZGenGplLogger::LC_OSO_ABNORMAL, B::LOG_MASK_EXCEPTIONS},
        {B::DEBUG_LEVEL_NIMBET_ACTIVITY, CQZGenGplLogger::LC_OSO_TRACE, B::LOG_MASK_TRACE}};
}

}  // namespace

QZMainRegCompLogger::QZMainRegCompLogger()
    : QZTableRegCompLogger(COMPONENT_MSGS_PREFIX, MainEntries(), ELevels::kKeyward) {}

CQZGComponentLoggerBase* QZMainRegCompLogger::GetComponentLogger() {
    return CKWDKeywardLogger::Instance();
}

unsigned long QZMainRegCompLogger::TraceLogMask(std::list<MuscleString> const& levels) {
    unsigned long library = 64;
    for (MuscleString const& level : levels) {
        if (level == MuscleString("3"))
            library |= 1;
        else if (level == MuscleString("4"))
            library |= 0x7E;
    }
    return LOG_MASK_EXCEPTIONS | LOG_MASK_TRACE | library;
}

void QZMainRegCompLogger::OnRegistered() {
    CKWDKeyward* keyward = CKWDKeyward::GetInstance();
    if (keyward->GetTraceLogger() != nullptr)
        CQZGLogsMgr::GetInstance()->SetLogCategories(keyward->GetTraceLogger(),
                                                     TraceLogMask(GetDebugLevels()));
}

QZCacheRegCompLogger::QZCacheRegCompLogger()
    : QZTableRegCompLogger(CACHE_MSGS_PREFIX, StandardEntries(), ELevels::kCache) {}

CQZGComponentLoggerBase* QZCacheRegCompLogger::GetComponentLogger() {
    return CQZCacheLogger::Instance();
}

QZProtocolRegCompLogger::QZProtocolRegCompLogger()
    : QZTableRegCompLogger(PROTOCOL_MSGS_PREFIX, StandardEntries(), ELevels::kProtocol) {}

CQZGComponentLoggerBase* QZProtocolRegCompLogger::GetComponentLogger() {
    return CKWDProtocolLogger::Instance();
}

QZOSORegCompLogger::QZOSORegCompLogger()
    : QZTableRegCompLogger(OSOBJECTS_MSGS_PREFIX, OSOEntries(), ELevels::kKeyward) {}

CQZGComponentLoggerBase* QZOSORegCompLogger::GetComponentLogger() {
    return CQZGenGplLogger::Instance();
}

QZAuditRegCompLogger::QZAuditRegCompLogger()
    : QZTableRegCompLogger(
          AUDIT_MSGS_PREFIX,
          {{DEBUG_LEVEL_ALWAYS, CKWDKeywardAudit::LOG_CATEGORY_AUDIT, LOG_MASK_AUDIT}},
          ELevels::kKeyward) {}

CQZGComponentLoggerBase* QZAuditRegCompLogger::GetComponentLogger() {
    return CKWDKeywardAudit::Instance();
}
