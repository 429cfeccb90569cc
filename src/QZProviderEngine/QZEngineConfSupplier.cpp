#include "QZProviderEngine/QZEngineConfSupplier.h"

#include <atomic>
#include <mutex>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZProviderEngine/QZConfSingleton.h"
#include "QZProviderEngine/QZEngineConfLoader.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"

Stringic const QZEngineConfSupplier::COLLECTION_TITLE("General Parameters: ");
Stringic const QZEngineConfSupplier::IP_ADDRESS("127.0.0.1");
char const QZEngineConfSupplier::DEFAULT_LOCAL_OVERRIDES_FILE_NAME[] = "local_overrides.conf";
char const QZEngineConfSupplier::DEFAULT_CONFIGURATION_CACHE_FILE_NAME[] =
    "configuration_cache.dat";

namespace {

using L = QZEngineConfLoader;
using Services = QZEngineDaemonServices;
constexpr char kClass[] = "QZEngineConfSupplier";

std::atomic<QZEngineConfSupplier*> g_instance{nullptr};
std::mutex g_creation;

// The number at the key; false (and `out` untouched) when the stream holds none.
bool ReadNumber(CQZGParmsStream* stream, Stringic const& section, Stringic const& key,
                int64_t& out) {
    return stream->GetNumericValue(L::Path(section, key), out) == 0;
}

// A number taken as a 32-bit signed value (its low 32 bits).
bool ReadInt(CQZGParmsStream* stream, Stringic const& section, Stringic const& key, int& out) {
    int64_t value = 0;
    if (!ReadNumber(stream, section, key, value))
        return false;
    out = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    return true;
}

bool ReadText(CQZGParmsStream* stream, Stringic const& section, Stringic const& key,
              MuscleString& out) {
    return stream->GetStringValue(L::Path(section, key), out) == 0;
}

void WarnUnchangeable(Stringic const& name, bool prefixes) {
    QZEngineLog(Services::LOG_CATEGORY_TRACE, prefixes, kClass, __FILE__, __LINE__,
                "102W Parameter change while Provider is up is not supported. Parameter: [%s]",
                name.Cstr());
}

bool SameIgnoringCase(MuscleString const& a, MuscleString const& b) {
    return a.ToLowerCase() == b.ToLowerCase();
}

StringList ReadList(CQZGParmsStream* stream, Stringic const& key) {
    StringList list;
    CQZGParmValue const* const value = stream->FindValue(L::Path(L::SECTION_NAME_DEBUG, key));
    if (value == nullptr)
        return list;
    for (unsigned long i = 1; i <= value->GetValuesCount(); ++i) {
        MuscleString text;
        if (value->GetStringValue(i, text) == 0)
            list.emplace_back(text);
    }
    return list;
}

MuscleString Joined(StringList const& list) {
    MuscleString text;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i != 0)
            text += MuscleString(",");
        text += list[i];
    }
    return text;
}

Stringic Line(Stringic const& key, std::string const& value) {
    Stringic line(key);
    line += MuscleString("=");
    line += MuscleString(value.c_str());
    return line;
}

Stringic Header(Stringic const& section) {
    Stringic line("[");
    line += section;
    line += MuscleString("]");
    return line;
}

}  // namespace

QZEngineConfSupplier::QZEngineConfSupplier()
    : m_nMaxRetryIntervalAfterComErrorToTheVault(
          L::DEFAULT_MAX_RETRY_INTERVAL_AFTER_COM_ERROR_TO_VAULT),
      m_nMaxProviderLogonsToTheVaultPerMinute(
          L::DEFAULT_MAX_PROVIDERS_LOGONS_TO_THE_VAULT_PER_MINUTE),
      m_nRUXCacheRefreshInterval(L::DEFAULT_CACHE_REFRESH_INTERVAL),
      m_localOverridesFileName(DEFAULT_LOCAL_OVERRIDES_FILE_NAME),
      m_configurationCacheFileName(DEFAULT_CONFIGURATION_CACHE_FILE_NAME) {}

QZEngineConfSupplier* QZEngineConfSupplier::GetInstance() {
    return QZCreateOnce(g_instance, g_creation, []() { return new QZEngineConfSupplier(); });
}

bool QZEngineConfSupplier::ReadParameters(CQZGParmsStream* stream, bool startUp) {
    bool const main = ReadMainParameters(stream, startUp);
    bool const cache = ReadCacheParameters(stream, startUp);
    bool const debug = ReadDebugParameters(stream, startUp);
    bool const tcp = ReadTcpParameters(stream, startUp);
    return main && cache && debug && tcp;
}

bool QZEngineConfSupplier::ReadMainParameters(CQZGParmsStream* stream, bool startUp) {
    Stringic const& S = L::SECTION_NAME_MAIN;
    bool result = true;
    int value = 0;

    if (ReadInt(stream, S, L::PARM_NAME_MAX_CONCURRENT_REQUESTS, value)) {
        if (startUp)
            SetMaxConcurrentRequests(value);
        else if (value != GetMaxConcurrentRequests())
            WarnUnchangeable(L::PARM_NAME_MAX_CONCURRENT_REQUESTS, true);
    }

    // The two retention keys, each compared and applied on its own.
    struct RetentionKey {
        Stringic const& name;
        uint64_t SQZGLogRetentionParms::*field;
    };
    RetentionKey const retentionKeys[] = {
        {L::PARM_NAME_LOG_RETENTION_ON_SIZE_MB, &SQZGLogRetentionParms::m_nSizeLimitMB},
        {L::PARM_NAME_LOG_RETENTION_ON_TIME_INTERVAL_MINUTES,
         &SQZGLogRetentionParms::m_nRecyclePeriodMinutes},
    };
    for (RetentionKey const& key : retentionKeys) {
        if (!ReadInt(stream, S, key.name, value))
            continue;
        uint64_t const widened = static_cast<uint64_t>(static_cast<int64_t>(value));
        bool changed = false;
        {
            std::unique_lock hold(m_lock);
            changed = m_logRetention.*key.field != widened;
            if (startUp || changed)
                m_logRetention.*key.field = widened;
        }
        if (!startUp && changed)
            Services::Get()->ApplyLogRetention();
    }

    result = ReadOldLogsRetention(stream, startUp, false) && result;
    result = ReadOldLogsRetention(stream, startUp, true) && result;
    if (ReadInt(stream, S, L::PARM_NAME_OLD_LOGS_RETENTION_ON_SIZE_MB, value))
        SetOldLogsRetentionOnSizeMB(value);
    if (ReadInt(stream, S, L::PARM_NAME_OLD_AUDIT_LOGS_RETENTION_ON_SIZE_MB, value))
        SetOldAuditLogsRetentionOnSizeMB(value);

    int64_t shutdown = 0;
    if (ReadNumber(stream, S, L::PARM_NAME_SHUTDOWN_TIMEOUT_SEC, shutdown))
        SetShutdownTimeoutSec(shutdown < 0 ? SHUTDOWN_TIMEOUT_NO_LIMIT : shutdown);

    bool disable = false;
    if (stream->GetYesNoValue(L::Path(S, L::PARM_NAME_DISABLE_EXCEPTION_HANDLING), disable) == 0) {
        if (startUp) {
            SetDisableExceptionHandling(disable);
        } else if (disable != GetDisableExceptionHandling()) {
            WarnUnchangeable(L::PARM_NAME_DISABLE_EXCEPTION_HANDLING, true);
            result = false;
        }
    }

    ReadAutomaticParmsRefreshInterval(stream, startUp);

    MuscleString folder;
    if (ReadText(stream, S, L::PARM_NAME_PROVIDER_CACHE_FOLDER, folder)) {
        if (startUp)
            SetProviderCacheFolder(folder);
        else if (!SameIgnoringCase(folder, GetProviderCacheFolder()))
            WarnUnchangeable(L::PARM_NAME_PROVIDER_CACHE_FOLDER, true);
    }

    if (ReadInt(stream, S, L::PARM_NAME_BACKLOG_SIZE, value)) {
        if (startUp) {
            if (value < L::BACKLOG_SIZE_MIN_VALUE || value > L::BACKLOG_SIZE_MAX_VALUE) {
                QZEngineLog(Services::LOG_CATEGORY_CONSOLE, true, kClass, __FILE__, __LINE__,
                            "265W [%d] is not a valid value for the BacklogSize parameter. Valid "
                            "values are 5-500. Setting the value to the default: 100",
                            value);
                value = L::BACKLOG_SIZE_DEFAULT_VALUE;
            }
            SetBacklogSize(value);
        } else if (value != GetBacklogSize()) {
            WarnUnchangeable(L::PARM_NAME_BACKLOG_SIZE, false);
        }
    }

    ReadProviderHostNames(stream);

    if (ReadInt(stream, S, L::PARM_NAME_MAX_PROVIDERS_LOGONS_TO_THE_VAULT_PER_MINUTE, value))
        SetMaxProviderLogonsToTheVaultPerMinute(value);
    if (ReadInt(stream, S, L::PARM_NAME_MAX_RETRY_INTERVAL_AFTER_COM_ERROR_TO_VAULT, value))
        SetMaxRetryIntervalAfterComErrorToTheVault(value);
    return result;
}

bool QZEngineConfSupplier::ReadOldLogsRetention(CQZGParmsStream* stream, bool startUp, bool audit) {
    int v = 0;
    if (!ReadInt(stream, L::SECTION_NAME_MAIN,
                 audit ? L::PARM_NAME_OLD_AUDIT_LOGS_RETENTION : L::PARM_NAME_OLD_LOGS_RETENTION,
                 v))
        return true;
    auto const store = [&](int value) {
        audit ? SetOldAuditLogsRetention(value) : SetOldLogsRetention(value);
    };
    if (startUp) {
        store(v);
        return true;
    }
    int const disabled = audit ? -1 : 0;
    char const* const words = audit ? "old audit logs" : "old logs";
    int const c = audit ? GetOldAuditLogsRetention() : GetOldLogsRetention();
    auto const refuseStart = [&]() {
        QZEngineLog(Services::LOG_CATEGORY_TRACE, false, kClass, __FILE__, __LINE__,
                    "117W Cannot start %s cleaning while running", words);
        return false;
    };
    if (!Services::Get()->HasLogRecyclingJob())
        return v > 0 ? refuseStart() : true;
    if (c > disabled && v == disabled) {
        QZEngineLog(Services::LOG_CATEGORY_TRACE, false, kClass, __FILE__, __LINE__,
                    "116W Cannot stop %s cleaning while running. Current old logs retention "
                    "remains: [%d]",
                    words, c);
        return false;
    }
    int const threshold = audit ? (v > -1 ? 1 : 0) : 0;
    if (c > threshold) {
        store(v);
        return true;
    }
    if (c == disabled && v > disabled)
        return refuseStart();
    return true;
}

void QZEngineConfSupplier::ReadAutomaticParmsRefreshInterval(CQZGParmsStream* stream,
                                                             bool startUp) {
    if (!startUp && !QZEngineConfigurationManager::GetInstance()->IsMainParmsFileFromVault())
        return;
    int v = 0;
    if (!ReadInt(stream, L::SECTION_NAME_MAIN, L::PARM_NAME_PARAMETERS_REFRESH_INTERVAL, v))
        return;
    if (startUp) {
        SetAutomaticParmsRefreshInterval(v);
        return;
    }
    QZEngineDaemonServices* const services = Services::Get();
    int const c = GetAutomaticParmsRefreshInterval();
    bool const hasJob = services->HasParametersRefreshJob();
    if (hasJob && c > 0 && v == 0) {
        QZEngineLog(Services::LOG_CATEGORY_TRACE, false, kClass, __FILE__, __LINE__,
                    "113W Cannot stop parameters refresh job while running. Current interval "
                    "value remains: [%d]",
                    c);
    } else if (hasJob && c > 0 && v > 0) {
        SetAutomaticParmsRefreshInterval(v);
        services->SetParametersRefreshInterval(v);
    } else if ((!hasJob || c == 0) && v > 0) {
        QZEngineLog(Services::LOG_CATEGORY_TRACE, false, kClass, __FILE__, __LINE__,
                    "114W Cannot start parameters refresh job while running");
    }
}

void QZEngineConfSupplier::ReadProviderHostNames(CQZGParmsStream* stream) {
    MuscleString const path = L::Path(L::SECTION_NAME_MAIN, L::PARM_NAME_PROVIDER_HOST_NAMES);
    HostNameSet added;
    for (unsigned long i = 1;; ++i) {
        Stringic text;
        if (stream->GetStringValue(path, i, text) != 0)
            break;
        MuscleString const trimmed = text.Trim();
        if (trimmed.Length() != 0)
            added.insert(Stringic(trimmed));
    }
    std::unique_lock hold(m_lock);
    m_providerHostNames.insert(added.begin(), added.end());
}

bool QZEngineConfSupplier::ReadCacheParameters(CQZGParmsStream* stream, bool startUp) {
    Stringic const& S = L::SECTION_NAME_CACHE;
    bool result = true;
    MuscleString text;
    if (ReadText(stream, S, L::PARM_NAME_CACHE_LEVEL, text)) {
        Stringic const level(text);
        int code = 0;
        if (level == L::CACHE_LEVEL_NONE)
            code = CACHE_LEVEL_NONE_CODE;
        else if (level == L::CACHE_LEVEL_MEMORY)
            code = CACHE_LEVEL_MEMORY_CODE;
        else if (level == L::CACHE_LEVEL_PERSISTENT)
            code = CACHE_LEVEL_PERSISTENT_CODE;
        else
            QZEngineRaise(QZEngineException::kInitializationError, kClass,
                          StFormatMsg("001E %s internal error (Error: %s, Diagnostic Info: %d)",
                                      Services::Get()->GetEngineName().c_str(),
                                      "The cache level in the parm file is not legal", 3),
                          -1, __FILE__, __LINE__);
        if (startUp) {
            SetCacheLevel(code);
        } else if (code != GetCacheLevel()) {
            WarnUnchangeable(L::PARM_NAME_CACHE_LEVEL, true);
            result = false;
        }
    }
    // CacheFile has no default: a file without it names no cache file.
    text = MuscleString();
    ReadText(stream, S, L::PARM_NAME_CACHE_FILE, text);
    if (startUp) {
        SetCacheFile(text);
    } else if (!SameIgnoringCase(text, GetCacheFile())) {
        WarnUnchangeable(L::PARM_NAME_CACHE_FILE, true);
        result = false;
    }
    int value = 0;
    if (ReadInt(stream, S, L::PARM_NAME_CACHE_REFRESH_INTERVAL, value))
        SetCacheRefreshInterval(value);
    if (ReadInt(stream, S, L::PARM_NAME_VAULT_ACCESS_INTERVAL, value))
        SetVaultAccessInterval(value);
    return result;
}

bool QZEngineConfSupplier::ReadDebugParameters(CQZGParmsStream* stream, bool startUp) {
    struct DebugList {
        Stringic const& key;
        StringList QZEngineConfSupplier::*list;
    };
    DebugList const lists[] = {
        {L::PARM_NAME_KEYWARD_COMPONENT_DEBUG, &QZEngineConfSupplier::m_keywardDebugLevels},
        {L::PARM_NAME_CACHE_COMPONENT_DEBUG, &QZEngineConfSupplier::m_cacheDebugLevels},
        {L::PARM_NAME_PROTOCOL_COMPONENT_DEBUG, &QZEngineConfSupplier::m_protocolDebugLevels},
    };
    for (DebugList const& entry : lists) {
        StringList fresh = ReadList(stream, entry.key);
        std::unique_lock hold(m_lock);
        if (startUp || !AreListsEqual(this->*entry.list, fresh))
            this->*entry.list = std::move(fresh);
    }
    if (!startUp)
        Services::Get()->ApplyDebugLevels();
    return true;
}

bool QZEngineConfSupplier::ReadTcpParameters(CQZGParmsStream* stream, bool startUp) {
    Stringic const& S = L::TCP_SERVER_SECTION_NAME;
    bool result = true;
    int value = 0;
    if (ReadInt(stream, S, L::PARM_NAME_PORT_NUM, value)) {
        if (startUp) {
            SetPort(value);
        } else if (value != GetPort()) {
            WarnUnchangeable(L::PARM_NAME_PORT_NUM, true);
            result = false;
        }
    }
    if (ReadInt(stream, S, L::PARM_NAME_TCP_TIMEOUT, value))
        SetTcpTimeout(value);
    return result;
}

void QZEngineConfSupplier::PrintParameters(StringList& lines) {
    std::shared_lock hold(m_lock);
    auto const number = [](int64_t value) { return std::to_string(value); };
    auto const low32 = [](uint64_t value) { return std::to_string(static_cast<uint32_t>(value)); };
    lines.push_back(COLLECTION_TITLE);
    lines.push_back(Header(L::SECTION_NAME_MAIN));
    lines.push_back(Line(L::PARM_NAME_MAX_CONCURRENT_REQUESTS, number(m_nMaxConcurrentRequests)));
    lines.push_back(
        Line(L::PARM_NAME_LOG_RETENTION_ON_SIZE_MB, low32(m_logRetention.m_nSizeLimitMB)));
    lines.push_back(Line(L::PARM_NAME_LOG_RETENTION_ON_TIME_INTERVAL_MINUTES,
                         low32(m_logRetention.m_nRecyclePeriodMinutes)));
    lines.push_back(Line(L::PARM_NAME_OLD_LOGS_RETENTION, number(m_nOldLogsRetention)));
    lines.push_back(Line(L::PARM_NAME_OLD_AUDIT_LOGS_RETENTION, number(m_nOldAuditLogsRetention)));
    lines.push_back(
        Line(L::PARM_NAME_OLD_LOGS_RETENTION_ON_SIZE_MB, number(m_nOldLogsRetentionOnSizeMB)));
    lines.push_back(Line(L::PARM_NAME_OLD_AUDIT_LOGS_RETENTION_ON_SIZE_MB,
                         number(m_nOldAuditLogsRetentionOnSizeMB)));
    lines.push_back(Line(L::PARM_NAME_SHUTDOWN_TIMEOUT_SEC, number(m_nShutdownTimeoutSec)));
    lines.push_back(
        Line(L::PARM_NAME_DISABLE_EXCEPTION_HANDLING, m_bDisableExceptionHandling ? "Yes" : "No"));
    lines.push_back(
        Line(L::PARM_NAME_PARAMETERS_REFRESH_INTERVAL, number(m_nAutomaticParmsRefreshInterval)));
    lines.push_back(Line(L::PARM_NAME_PROVIDER_CACHE_FOLDER, m_providerCacheFolder.Cstr()));
    lines.push_back(Line(L::PARM_NAME_BACKLOG_SIZE, number(m_nBacklogSize)));
    StringList const hosts(m_providerHostNames.begin(), m_providerHostNames.end());
    lines.push_back(Line(L::PARM_NAME_PROVIDER_HOST_NAMES, Joined(hosts).Cstr()));
    lines.push_back(Line(L::PARM_NAME_MAX_PROVIDERS_LOGONS_TO_THE_VAULT_PER_MINUTE,
                         number(m_nMaxProviderLogonsToTheVaultPerMinute)));
    lines.push_back(Line(L::PARM_NAME_MAX_RETRY_INTERVAL_AFTER_COM_ERROR_TO_VAULT,
                         number(m_nMaxRetryIntervalAfterComErrorToTheVault)));
    lines.push_back(Header(L::SECTION_NAME_CACHE));
    char const* level = "";
    if (m_nCacheLevel == CACHE_LEVEL_NONE_CODE)
        level = L::CACHE_LEVEL_NONE.Cstr();
    else if (m_nCacheLevel == CACHE_LEVEL_MEMORY_CODE)
        level = L::CACHE_LEVEL_MEMORY.Cstr();
    else if (m_nCacheLevel == CACHE_LEVEL_PERSISTENT_CODE)
        level = L::CACHE_LEVEL_PERSISTENT.Cstr();
    lines.push_back(Line(L::PARM_NAME_CACHE_LEVEL, level));
    lines.push_back(
        Line(L::PARM_NAME_CACHE_FILE, std::string("\"") + m_cacheFile.Cstr() + std::string("\"")));
    lines.push_back(Line(L::PARM_NAME_CACHE_REFRESH_INTERVAL, number(m_nCacheRefreshInterval)));
    lines.push_back(Line(L::PARM_NAME_VAULT_ACCESS_INTERVAL, number(m_nVaultAccessInterval)));
    lines.push_back(Header(L::SECTION_NAME_DEBUG));
    lines.push_back(
        Line(L::PARM_NAME_KEYWARD_COMPONENT_DEBUG, Joined(m_keywardDebugLevels).Cstr()));
    lines.push_back(Line(L::PARM_NAME_CACHE_COMPONENT_DEBUG, Joined(m_cacheDebugLevels).Cstr()));
    lines.push_back(
        Line(L::PARM_NAME_PROTOCOL_COMPONENT_DEBUG, Joined(m_protocolDebugLevels).Cstr()));
    lines.push_back(Header(L::TCP_SERVER_SECTION_NAME));
    lines.push_back(Line(L::PARM_NAME_TCP_TIMEOUT, number(m_nTcpTimeout)));
    lines.push_back(Line(L::PARM_NAME_PORT_NUM, number(m_nPort)));
}

// Plain getters and setters: each holds the lock for the one value.
#define QZ_SUPPLIER_VALUE(Type, Name, Member)          \
    Type QZEngineConfSupplier::Get##Name() const {     \
        std::shared_lock hold(m_lock);                 \
        return Member;                                 \
    }                                                  \
    void QZEngineConfSupplier::Set##Name(Type value) { \
        std::unique_lock hold(m_lock);                 \
        Member = value;                                \
    }
#define QZ_SUPPLIER_TEXT(Name, Member)                                \
    CQZGUnixFSFileName QZEngineConfSupplier::Get##Name() const {      \
        std::shared_lock hold(m_lock);                                \
        return Member;                                                \
    }                                                                 \
    void QZEngineConfSupplier::Set##Name(MuscleString const& value) { \
        std::unique_lock hold(m_lock);                                \
        Member.SetFromString(value);                                  \
    }

QZ_SUPPLIER_VALUE(int, CacheRefreshInterval, m_nCacheRefreshInterval)
QZ_SUPPLIER_VALUE(int, MaxConcurrentRequests, m_nMaxConcurrentRequests)
QZ_SUPPLIER_VALUE(int, OldLogsRetention, m_nOldLogsRetention)
QZ_SUPPLIER_VALUE(int, OldAuditLogsRetention, m_nOldAuditLogsRetention)
QZ_SUPPLIER_VALUE(int, OldLogsRetentionOnSizeMB, m_nOldLogsRetentionOnSizeMB)
QZ_SUPPLIER_VALUE(int, OldAuditLogsRetentionOnSizeMB, m_nOldAuditLogsRetentionOnSizeMB)
QZ_SUPPLIER_VALUE(int64_t, ShutdownTimeoutSec, m_nShutdownTimeoutSec)
QZ_SUPPLIER_VALUE(bool, DisableExceptionHandling, m_bDisableExceptionHandling)
QZ_SUPPLIER_VALUE(int, BacklogSize, m_nBacklogSize)
QZ_SUPPLIER_VALUE(int, CacheLevel, m_nCacheLevel)
QZ_SUPPLIER_VALUE(int, VaultAccessInterval, m_nVaultAccessInterval)
QZ_SUPPLIER_VALUE(int, AutomaticParmsRefreshInterval, m_nAutomaticParmsRefreshInterval)
QZ_SUPPLIER_VALUE(int, MaxRetryIntervalAfterComErrorToTheVault,
                  m_nMaxRetryIntervalAfterComErrorToTheVault)
QZ_SUPPLIER_VALUE(int, MaxProviderLogonsToTheVaultPerMinute,
                  m_nMaxProviderLogonsToTheVaultPerMinute)
QZ_SUPPLIER_VALUE(int, Port, m_nPort)
QZ_SUPPLIER_VALUE(int, TcpTimeout, m_nTcpTimeout)
QZ_SUPPLIER_VALUE(int, RUXCacheRefreshInterval, m_nRUXCacheRefreshInterval)
QZ_SUPPLIER_TEXT(CacheFile, m_cacheFile)
QZ_SUPPLIER_TEXT(ProviderCacheFolder, m_providerCacheFolder)
QZ_SUPPLIER_TEXT(LocalOverridesFileName, m_localOverridesFileName)
QZ_SUPPLIER_TEXT(ConfigurationCacheFileName, m_configurationCacheFileName)

SQZGLogRetentionParms QZEngineConfSupplier::GetLogRetentionParms() const {
    std::shared_lock hold(m_lock);
    return m_logRetention;
}

void QZEngineConfSupplier::SetLogRetentionParms(SQZGLogRetentionParms const& value) {
    std::unique_lock hold(m_lock);
    m_logRetention = value;
}

QZEngineConfSupplier::HostNameSet QZEngineConfSupplier::GetProviderHostNames() const {
    std::shared_lock hold(m_lock);
    return m_providerHostNames;
}

void QZEngineConfSupplier::SetProviderHostNames(HostNameSet const& value) {
    std::unique_lock hold(m_lock);
    m_providerHostNames = value;
}

StringList QZEngineConfSupplier::GetKeywardDebugLevels() const {
    std::shared_lock hold(m_lock);
    return m_keywardDebugLevels;
}

StringList QZEngineConfSupplier::GetProtocolDebugLevels() const {
    std::shared_lock hold(m_lock);
    return m_protocolDebugLevels;
}

StringList QZEngineConfSupplier::GetCacheDebugLevels() const {
    std::shared_lock hold(m_lock);
    return m_cacheDebugLevels;
}

void QZEngineConfSupplier::AddExceptionsDebugLevel() {
    std::unique_lock hold(m_lock);
    for (Stringic const& level : m_keywardDebugLevels)
        if (level.ToLowerCase() == MuscleString("1"))
            return;
    m_keywardDebugLevels.emplace_back("1");
}

void QZEngineConfSupplier::SetKeywardDebugLevels(StringList const& value) {
    std::unique_lock hold(m_lock);
    if (!AreListsEqual(m_keywardDebugLevels, value))
        m_keywardDebugLevels = value;
}
