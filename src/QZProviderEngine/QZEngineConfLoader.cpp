#include "QZProviderEngine/QZEngineConfLoader.h"

#include <cstdint>
#include <limits>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"

Stringic const QZEngineConfLoader::SECTION_NAME_MAIN("Main");
Stringic const QZEngineConfLoader::PARM_NAME_MAX_CONCURRENT_REQUESTS("MaxConcurrentRequests");
Stringic const QZEngineConfLoader::PARM_NAME_LOG_RETENTION_ON_SIZE_MB("LogRetentionOnSizeMB");
Stringic const QZEngineConfLoader::PARM_NAME_LOG_RETENTION_ON_TIME_INTERVAL_MINUTES(
    "LogRetentionOnTimeIntervalMinutes");
Stringic const QZEngineConfLoader::PARM_NAME_OLD_LOGS_RETENTION("OldLogsRetention");
Stringic const QZEngineConfLoader::PARM_NAME_OLD_AUDIT_LOGS_RETENTION("OldAuditLogsRetention");
Stringic const QZEngineConfLoader::PARM_NAME_OLD_LOGS_RETENTION_ON_SIZE_MB(
    "OldLogsRetentionOnSizeMB");
Stringic const QZEngineConfLoader::PARM_NAME_OLD_AUDIT_LOGS_RETENTION_ON_SIZE_MB(
    "OldAuditLogsRetentionOnSizeMB");
Stringic const QZEngineConfLoader::PARM_NAME_SHUTDOWN_TIMEOUT_SEC("ShutdownTimeoutSec");
Stringic const QZEngineConfLoader::PARM_NAME_DISABLE_EXCEPTION_HANDLING("DisableExceptionHandling");
Stringic const QZEngineConfLoader::PARM_NAME_PARAMETERS_REFRESH_INTERVAL(
    "AutomaticParmsRefreshInterval");
Stringic const QZEngineConfLoader::PARM_NAME_PROVIDER_CACHE_FOLDER("ProviderCacheFolder");
Stringic const QZEngineConfLoader::PARM_NAME_BACKLOG_SIZE("BacklogSize");
Stringic const QZEngineConfLoader::PARM_NAME_PROVIDER_HOST_NAMES("ProviderHostNames");
Stringic const QZEngineConfLoader::PARM_NAME_MAX_PROVIDERS_LOGONS_TO_THE_VAULT_PER_MINUTE(
    "MaxProviderLogonsToTheVaultPerMinute");
Stringic const QZEngineConfLoader::PARM_NAME_MAX_RETRY_INTERVAL_AFTER_COM_ERROR_TO_VAULT(
    "MaxRetryIntervalAfterComErrorToTheVault");
Stringic const QZEngineConfLoader::SECTION_NAME_CACHE("Cache");
Stringic const QZEngineConfLoader::PARM_NAME_CACHE_LEVEL("CacheLevel");
Stringic const QZEngineConfLoader::PARM_NAME_CACHE_FILE("CacheFile");
Stringic const QZEngineConfLoader::PARM_NAME_CACHE_REFRESH_INTERVAL("CacheRefreshInterval");
Stringic const QZEngineConfLoader::PARM_NAME_VAULT_ACCESS_INTERVAL("VaultAccessInterval");
Stringic const QZEngineConfLoader::CACHE_LEVEL_NONE("None");
Stringic const QZEngineConfLoader::CACHE_LEVEL_MEMORY("Memory");
Stringic const QZEngineConfLoader::CACHE_LEVEL_PERSISTENT("Persistent");
Stringic const QZEngineConfLoader::SECTION_NAME_DEBUG("Debug");
Stringic const QZEngineConfLoader::PARM_NAME_KEYWARD_COMPONENT_DEBUG("KeywardDebugLevels");
Stringic const QZEngineConfLoader::PARM_NAME_CACHE_COMPONENT_DEBUG("CacheDebugLevels");
Stringic const QZEngineConfLoader::PARM_NAME_PROTOCOL_COMPONENT_DEBUG("ProtocolDebugLevels");
Stringic const QZEngineConfLoader::TCP_SERVER_SECTION_NAME("TCP");
Stringic const QZEngineConfLoader::PARM_NAME_PORT_NUM("Port");
Stringic const QZEngineConfLoader::PARM_NAME_TCP_TIMEOUT("TcpTimeout");

namespace {

constexpr char kClass[] = "QZEngineConfLoader";
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();

enum class Kind { kNumeric, kSigned, kYesNo, kString, kChoice };

// One declared parameter. `strict`: mandatory unless the description is
// relaxed. Signed numerics take the negative lower bound their range needs
// (the parameter-file layer refuses negatives in plain numerics).
struct ParmRow {
    Stringic const& section;
    Stringic const& name;
    Kind kind;
    bool strict;
    int64_t minimum;
    int64_t maximum;
    bool hasDefault;
    int64_t numericDefault;
    char const* textDefault;
    bool spaces;
    bool commas;
    uint64_t maxValues;
};

using L = QZEngineConfLoader;

ParmRow const kParms[] = {
    {L::SECTION_NAME_MAIN, L::PARM_NAME_MAX_CONCURRENT_REQUESTS, Kind::kNumeric, false, 1, kMax,
     true, 40, nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_LOG_RETENTION_ON_SIZE_MB, Kind::kNumeric, false, 0, kMax,
     true, 25, nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_LOG_RETENTION_ON_TIME_INTERVAL_MINUTES, Kind::kNumeric,
     false, 0, kMax, true, 0, nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_OLD_LOGS_RETENTION, Kind::kNumeric, false, 0, kMax, true,
     30, nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_OLD_AUDIT_LOGS_RETENTION, Kind::kNumeric, false, 0, kMax,
     true, 90, nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_OLD_LOGS_RETENTION_ON_SIZE_MB, Kind::kNumeric, false, 0,
     kMax, true, 1024, nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_OLD_AUDIT_LOGS_RETENTION_ON_SIZE_MB, Kind::kNumeric, false,
     0, kMax, true, 1024, nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_SHUTDOWN_TIMEOUT_SEC, Kind::kSigned, false, -1, kMax, true,
     180, nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_DISABLE_EXCEPTION_HANDLING, Kind::kYesNo, false, 0, 0, true,
     1, nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_PARAMETERS_REFRESH_INTERVAL, Kind::kNumeric, false, 0, kMax,
     true, 3600, nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_PROVIDER_CACHE_FOLDER, Kind::kString, true, 0, 0, false, 0,
     nullptr, true, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_BACKLOG_SIZE, Kind::kNumeric, false, 1, kMax, true, 100,
     nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_PROVIDER_HOST_NAMES, Kind::kString, false, 0, 0, true, 0,
     "", true, true, static_cast<uint64_t>(kMax)},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_MAX_PROVIDERS_LOGONS_TO_THE_VAULT_PER_MINUTE,
     Kind::kNumeric, false, 0, kMax, true, 250, nullptr, false, false, 1},
    {L::SECTION_NAME_MAIN, L::PARM_NAME_MAX_RETRY_INTERVAL_AFTER_COM_ERROR_TO_VAULT, Kind::kNumeric,
     false, 0, kMax, true, 25, nullptr, false, false, 1},
    {L::SECTION_NAME_CACHE, L::PARM_NAME_CACHE_LEVEL, Kind::kChoice, true, 0, 0, true, 0, "None",
     false, false, 1},
    {L::SECTION_NAME_CACHE, L::PARM_NAME_CACHE_FILE, Kind::kString, false, 0, 0, false, 0, nullptr,
     true, false, 1},
    {L::SECTION_NAME_CACHE, L::PARM_NAME_CACHE_REFRESH_INTERVAL, Kind::kNumeric, false, 0, kMax,
     true, 180, nullptr, false, false, 1},
    {L::SECTION_NAME_CACHE, L::PARM_NAME_VAULT_ACCESS_INTERVAL, Kind::kSigned, false, -1, kMax,
     true, -1, nullptr, false, false, 1},
    {L::SECTION_NAME_DEBUG, L::PARM_NAME_KEYWARD_COMPONENT_DEBUG, Kind::kNumeric, false, 0,
     L::MAX_DEBUG_LEVEL_KEYWARD, true, 0, nullptr, false, false, 10},
    {L::SECTION_NAME_DEBUG, L::PARM_NAME_CACHE_COMPONENT_DEBUG, Kind::kNumeric, false, 0,
     L::MAX_DEBUG_LEVEL_OTHER, true, 0, nullptr, false, false, 10},
    {L::SECTION_NAME_DEBUG, L::PARM_NAME_PROTOCOL_COMPONENT_DEBUG, Kind::kNumeric, false, 0,
     L::MAX_DEBUG_LEVEL_OTHER, true, 0, nullptr, false, false, 10},
    {L::TCP_SERVER_SECTION_NAME, L::PARM_NAME_PORT_NUM, Kind::kNumeric, true, 1, 65535, false, 0,
     nullptr, false, false, 1},
    {L::TCP_SERVER_SECTION_NAME, L::PARM_NAME_TCP_TIMEOUT, Kind::kNumeric, false, 1, kMax, true, 30,
     nullptr, false, false, 1},
};

CQZGParmAttribute* Declare(CQZGParmsDescriptor* section, ParmRow const& row, bool mandatory) {
    switch (row.kind) {
        case Kind::kNumeric:
            return row.hasDefault
                       ? section->AddNumericParm(row.name, mandatory, row.minimum, row.maximum,
                                                 row.numericDefault)
                       : section->AddNumericParm(row.name, mandatory, row.minimum, row.maximum);
        case Kind::kSigned:
            return section->AddNumericParmFlagged(row.name, mandatory, row.minimum, row.maximum,
                                                  row.numericDefault);
        case Kind::kYesNo:
            return section->AddYesNoParm(row.name, mandatory, row.numericDefault != 0);
        case Kind::kChoice: {
            Stringic choices(L::CACHE_LEVEL_NONE);
            choices += MuscleString(",");
            choices += L::CACHE_LEVEL_MEMORY;
            choices += MuscleString(",");
            choices += L::CACHE_LEVEL_PERSISTENT;
            return section->AddChoiceParm(row.name, mandatory, choices, Stringic(row.textDefault));
        }
        case Kind::kString: {
            CQZGParmStringAttr* const attribute =
                row.hasDefault
                    ? section->AddStringParm(row.name, mandatory, Stringic(row.textDefault))
                    : section->AddStringParm(row.name, mandatory);
            if (row.spaces)
                attribute->SetAllowSpaces();
            if (row.commas)
                attribute->SetAllowCommas();
            return attribute;
        }
    }
    return nullptr;
}

// The cache level of a text: None, Memory or Persistent; any other text,
// the empty one included, counts as Memory.
Stringic const& CacheLevelOf(MuscleString const& text) {
    Stringic const level(text);
    if (level == L::CACHE_LEVEL_NONE)
        return L::CACHE_LEVEL_NONE;
    if (level == L::CACHE_LEVEL_PERSISTENT)
        return L::CACHE_LEVEL_PERSISTENT;
    return L::CACHE_LEVEL_MEMORY;
}

}  // namespace

MuscleString QZEngineConfLoader::Path(Stringic const& section, Stringic const& key) {
    MuscleString path("\\");
    path += section;
    path += MuscleString("\\");
    path += key;
    return path;
}

void QZEngineConfLoader::DescribeParameters(bool relaxed, SectionDescriptorMap& sections) {
    for (ParmRow const& row : kParms) {
        CQZGParmAttribute* const attribute =
            Declare(GetSectionDescriptor(row.section, sections), row, row.strict && !relaxed);
        if (row.maxValues != 1)
            attribute->SetMaxValues(row.maxValues);
    }
}

bool QZEngineConfLoader::DistributeParameters(bool startUp, CQZGParmsStream* stream) {
    ValidateCacheParameters(stream);
    return QZEngineConfSupplier::GetInstance()->ReadParameters(stream, startUp);
}

bool QZEngineConfLoader::IsLocalOverrideRejected(Stringic const&, Stringic const& name) {
    return name == PARM_NAME_CACHE_REFRESH_INTERVAL || name == PARM_NAME_VAULT_ACCESS_INTERVAL ||
           name == PARM_NAME_PARAMETERS_REFRESH_INTERVAL;
}

void QZEngineConfLoader::CheckParameters(CQZGParmsStream* stream) {
    ValidateCacheParameters(stream);
}

void QZEngineConfLoader::PrintParameters(StringList& lines) {
    QZEngineConfSupplier::GetInstance()->PrintParameters(lines);
}

void QZEngineConfLoader::ValidateCacheParameters(CQZGParmsStream* stream) {
    constexpr unsigned kMask =
        QZEngineDaemonServices::LOG_CATEGORY_TRACE | QZEngineDaemonServices::LOG_CATEGORY_CONSOLE;
    MuscleString levelText;
    stream->GetStringValue(Path(SECTION_NAME_CACHE, PARM_NAME_CACHE_LEVEL), levelText);
    Stringic const& level = CacheLevelOf(levelText);
    MuscleString cacheFile;
    stream->GetStringValue(Path(SECTION_NAME_CACHE, PARM_NAME_CACHE_FILE), cacheFile);
    if (level == CACHE_LEVEL_PERSISTENT && cacheFile.Length() == 0)
        QZEngineRaise(QZEngineException::kInitializationError, kClass,
                      "048E CacheFile parameter must be specified when CacheLevel is Persistent",
                      -1, __FILE__, __LINE__);
    if (level != CACHE_LEVEL_PERSISTENT && cacheFile.Length() != 0)
        QZEngineLog(kMask, true, kClass, __FILE__, __LINE__,
                    "049W CacheFile parameter should be specified only when CacheLevel is "
                    "Persistent");
    // The interval always holds a value (its default is 180), so only an
    // interval that the file itself sets is worth the warning.
    CQZGParmValue const* const refresh =
        stream->FindValue(Path(SECTION_NAME_CACHE, PARM_NAME_CACHE_REFRESH_INTERVAL));
    if (level == CACHE_LEVEL_NONE && refresh != nullptr &&
        refresh->GetRawValueText().Trim().Length() != 0)
        QZEngineLog(kMask, true, kClass, __FILE__, __LINE__,
                    "050W CacheRefreshInterval parameter can only be specified only when "
                    "CacheLevel is either Memory or Persistent");
    int64_t vaultAccess = -1;
    stream->GetNumericValue(Path(SECTION_NAME_CACHE, PARM_NAME_VAULT_ACCESS_INTERVAL), vaultAccess);
    if (level == CACHE_LEVEL_NONE && vaultAccess != -1)
        QZEngineLog(kMask, true, kClass, __FILE__, __LINE__,
                    "051W VaultAccessInterval parameter can only be specified only when "
                    "CacheLevel is either Memory or Persistent");
}
