#include "TessalyCPP/ParametersManager/CParmsDescriptor.h"

#include <limits>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"

using D = CParmsDescriptor;

Stringic const D::SECTION_NAME_KEYWARD_MAIN("Main");
Stringic const D::PARM_NAME_MAX_CONCURRENT_REQUESTS("MaxConcurrentRequests");
Stringic const D::PARM_NAME_LOG_RETENTION_ON_SIZE_MB("LogRetentionOnSizeMB");
Stringic const D::PARM_NAME_OLD_LOGS_RETENTION("OldLogsRetention");
Stringic const D::PARM_NAME_OLD_AUDIT_LOGS_RETENTION("OldAuditLogsRetention");
Stringic const D::PARM_NAME_OLD_LOGS_RETENTION_ON_SIZE_MB("OldLogsRetentionOnSizeMB");
Stringic const D::PARM_NAME_OLD_AUDIT_LOGS_RETENTION_ON_SIZE_MB("OldAuditLogsRetentionOnSizeMB");
Stringic const D::PARM_NAME_LOG_RETENTION_ON_TIME_INTERVAL_MINUTES(
    "LogRetentionOnTimeIntervalMinutes");
Stringic const D::PARM_NAME_SHUTDOWN_TIMEOUT_SEC("ShutdownTimeoutSec");
Stringic const D::PARM_NAME_DISABLE_EXCEPTION_HANDLING("DisableExceptionHandling");
Stringic const D::PARM_NAME_PARAMETERS_REFRESH_INTERVAL("AutomaticParmsRefreshInterval");
Stringic const D::PARM_NAME_OFFLINE_UPDATE_RETRIES("OfflineUpdateRetries");
Stringic const D::PARM_NAME_OFFLINE_UPDATE_INTERVAL_SEC("OfflineUpdateInterval");
Stringic const D::PARM_NAME_PROVIDER_CACHE_FOLER("ProviderCacheFolder");
Stringic const D::PARM_NAME_DEFAULT_DOMAIN("DefaultDomain");
Stringic const D::PARM_NAME_UNIX_USER_FORMAT_REGEXP("UnixUserFormatRegexp");
Stringic const D::PARM_NAME_COMMAND_TERMINATION_GRACE_PERIOD("CommandTerminationGracePeriod");
Stringic const D::PARM_NAME_MAX_CONCURRENT_UPLOADERS("MaxConcurrentUploaders");
Stringic const D::PARM_NAME_TRANSACTION_BEFORE_COMMAND_EXECUTION_TIMEOUT(
    "TransactionBeforeCommandExecutionTimeout");
Stringic const D::PARM_NAME_INTERACTIVE_LOGON_TIMEOUT("InteractiveLogonTimeout");
Stringic const D::PARM_NAME_BACKLOG_SIZE("BacklogSize");
Stringic const D::PARM_NAME_FAIL_REQUEST_IF_PASSWORD_CHANGING("FailRequestIfPasswordIsChanging");
Stringic const D::PARM_NAME_PROVIDER_HOST_NAMES("ProviderHostNames");
Stringic const D::PARM_NAME_MAX_PROVIDERS_LOGONS_TO_THE_VAULT_PER_MINUTE(
    "MaxProviderLogonsToTheVaultPerMinute");
Stringic const D::PARM_NAME_MAX_RETRY_INTERVAL_AFTER_COM_ERROR_TO_VAULT(
    "MaxRetryIntervalAfterComErrorToTheVault");
Stringic const D::SECTION_NAME_CACHE("Cache");
Stringic const D::PARM_NAME_CACHE_LEVEL("CacheLevel");
Stringic const D::PARM_NAME_CACHE_FILE("CacheFile");
Stringic const D::PARM_NAME_CACHE_REFRESH_INTERVAL("CacheRefreshInterval");
Stringic const D::PARM_NAME_VAULT_ACCESS_INTERVAL("VaultAccessInterval");
Stringic const D::CACHE_LEVEL_NONE("None");
Stringic const D::CACHE_LEVEL_MEMORY("Memory");
Stringic const D::CACHE_LEVEL_PERSISTENT("Persistent");
Stringic const D::SECTION_NAME_DAXSU_CACHE("DAXSuCache");
Stringic const D::PARM_NAME_DAXSU_CACHE_LEVEL("DAXSuCacheLevel");
Stringic const D::PARM_NAME_DAXSU_CACHE_FILE("DAXSuCacheFile");
Stringic const D::PARM_NAME_DAXSU_CACHE_REFRESH_INTERVAL("DAXSuCacheRefreshInterval");
Stringic const D::PARM_NAME_DAXSU_VAULT_ACCESS_INTERVAL("DAXSuVaultAccessInterval");
Stringic const D::SECTION_NAME_DAXSU_RECORDER("DAXSuRecorder");
Stringic const D::PARM_NAME_DAXSU_LOCAL_RECORDING_FOLDER("DAXSuLocalRecordingFolder");
Stringic const D::TCP_SERVER_SECTION_NAME("TCP");
Stringic const D::PARM_NAME_PORT_NUM("Port");
Stringic const D::PARM_NAME_TCP_TIMEOUT("TcpTimeout");
Stringic const D::SECTION_NAME_KEYWARD_DEBUG("Debug");
Stringic const D::PARM_NAME_KEYWARD_COMPONENT_DEBUG("KeywardDebugLevels");
Stringic const D::PARM_NAME_CACHE_COMPONENT_DEBUG("CacheDebugLevels");
Stringic const D::PARM_NAME_PROTOCOL_COMPONENT_DEBUG("ProtocolDebugLevels");
Stringic const D::PARM_NAME_DAXSU_COMPONENT_DEBUG("DaxsuDebugLevels");
Stringic const D::SECTION_NAME_PROVIDER_TRUSTED_CLI_WRAPPERS("TrustedCLIWrappers");
Stringic const D::PARM_NAME_HASH("HASH");
Stringic const D::SECTION_NAME_TRUSTED_RELAYS("TrustedRelays");
Stringic const D::PARM_NAME_RELAY("RELAY");
Stringic const D::DEBUG_LEVEL_ALWAYS("0");
Stringic const D::DEBUG_LEVEL_EXCEPTIONS("1");
Stringic const D::DEBUG_LEVEL_TRACE("2");
Stringic const D::DEBUG_LEVEL_NIMBET_ERRORS("3");
Stringic const D::DEBUG_LEVEL_NIMBET_ACTIVITY("4");
Stringic const D::DEBUG_LEVEL_REFRESH("5");
Stringic const D::DEBUG_LEVEL_DAXSU_REDIRECT("2");
Stringic const D::DEBUG_LEVEL_DAXSU_REFRESH("3");
Stringic const D::DEBUG_LEVEL_DAXSU_SERVICE("4");
Stringic const D::DEBUG_LEVEL_DAXSU_OBJECTS("5");
Stringic const D::DEBUG_LEVEL_DAXSU_PRELOAD("6");

namespace {

constexpr int64_t kMax = std::numeric_limits<int32_t>::max();

// kNumeric refuses negative values; kSigned (the numeric attribute's extra
// flag) takes the negative lower bound its range needs.
enum class Kind { kNumeric, kSigned, kYesNo, kText, kCacheLevel };
// Which descriptors hold the row's section.
enum class Product { kBoth, kZel, kRux };

// One parameter. `local`: the local file must hold it. A text row has a
// default only when `text` is not null.
struct Row {
    Product product;
    Stringic const& section;
    Stringic const& name;
    Kind kind;
    bool local;
    int64_t minimum;
    int64_t maximum;
    bool hasDefault;
    int64_t number;
    char const* text;
    bool spaces;
    bool commas;
    uint64_t maxValues;
};

constexpr Product B = Product::kBoth;
constexpr Product R = Product::kRux;

// The sections in the order the descriptor holds them; the rows of one
// section keep the file's order. DisableExceptionHandling defaults to Yes,
// as the daemon declares it.
Row const kRows[] = {
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_MAX_CONCURRENT_REQUESTS, Kind::kNumeric, false,
     1, kMax, true, 40, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_MAX_CONCURRENT_UPLOADERS, Kind::kNumeric, false,
     1, kMax, true, 30, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_TRANSACTION_BEFORE_COMMAND_EXECUTION_TIMEOUT,
     Kind::kNumeric, false, 0, kMax, true, 5000, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_INTERACTIVE_LOGON_TIMEOUT, Kind::kNumeric, false,
     0, kMax, true, 10000, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_LOG_RETENTION_ON_SIZE_MB, Kind::kNumeric, false,
     0, kMax, true, 25, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_LOG_RETENTION_ON_TIME_INTERVAL_MINUTES,
     Kind::kNumeric, false, 0, kMax, true, 0, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_OLD_LOGS_RETENTION, Kind::kNumeric, false, 0,
     kMax, true, 30, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_OLD_AUDIT_LOGS_RETENTION, Kind::kNumeric, false,
     0, kMax, true, 90, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_OLD_LOGS_RETENTION_ON_SIZE_MB, Kind::kNumeric,
     false, 0, kMax, true, 1024, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_OLD_AUDIT_LOGS_RETENTION_ON_SIZE_MB,
     Kind::kNumeric, false, 0, kMax, true, 1024, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_SHUTDOWN_TIMEOUT_SEC, Kind::kSigned, false, -1,
     kMax, true, 180, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_DISABLE_EXCEPTION_HANDLING, Kind::kYesNo, false,
     0, 0, true, 1, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_PARAMETERS_REFRESH_INTERVAL, Kind::kNumeric,
     false, 0, kMax, true, 3600, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_OFFLINE_UPDATE_RETRIES, Kind::kNumeric, false, 1,
     kMax, true, 600, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_OFFLINE_UPDATE_INTERVAL_SEC, Kind::kNumeric,
     false, 0, kMax, true, 1800, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_PROVIDER_CACHE_FOLER, Kind::kText, true, 0, 0,
     false, 0, nullptr, true, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_DEFAULT_DOMAIN, Kind::kText, false, 0, 0, true,
     0, "", true, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_UNIX_USER_FORMAT_REGEXP, Kind::kText, false, 0,
     0, true, 0, "", true, true, 512},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_COMMAND_TERMINATION_GRACE_PERIOD, Kind::kNumeric,
     false, 1, kMax, true, 500, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_BACKLOG_SIZE, Kind::kNumeric, false, 1, kMax,
     true, 100, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_FAIL_REQUEST_IF_PASSWORD_CHANGING, Kind::kYesNo,
     false, 0, 0, true, 0, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_PROVIDER_HOST_NAMES, Kind::kText, false, 0, 0,
     true, 0, "", true, true, static_cast<uint64_t>(kMax)},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_MAX_PROVIDERS_LOGONS_TO_THE_VAULT_PER_MINUTE,
     Kind::kNumeric, false, 0, kMax, true, 250, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_MAIN, D::PARM_NAME_MAX_RETRY_INTERVAL_AFTER_COM_ERROR_TO_VAULT,
     Kind::kNumeric, false, 0, kMax, true, 25, nullptr, false, false, 1},
    {B, D::SECTION_NAME_CACHE, D::PARM_NAME_CACHE_LEVEL, Kind::kCacheLevel, true, 0, 0, true, 0,
     "None", false, false, 1},
    {B, D::SECTION_NAME_CACHE, D::PARM_NAME_CACHE_FILE, Kind::kText, false, 0, 0, false, 0, nullptr,
     true, false, 1},
    {B, D::SECTION_NAME_CACHE, D::PARM_NAME_CACHE_REFRESH_INTERVAL, Kind::kNumeric, false, 0, kMax,
     true, 180, nullptr, false, false, 1},
    {B, D::SECTION_NAME_CACHE, D::PARM_NAME_VAULT_ACCESS_INTERVAL, Kind::kSigned, false, -1, kMax,
     true, -1, nullptr, false, false, 1},
    {B, D::SECTION_NAME_KEYWARD_DEBUG, D::PARM_NAME_KEYWARD_COMPONENT_DEBUG, Kind::kNumeric, false,
     0, 5, true, 0, nullptr, false, false, 10},
    {B, D::SECTION_NAME_KEYWARD_DEBUG, D::PARM_NAME_CACHE_COMPONENT_DEBUG, Kind::kNumeric, false, 0,
     2, true, 0, nullptr, false, false, 10},
    {B, D::SECTION_NAME_KEYWARD_DEBUG, D::PARM_NAME_PROTOCOL_COMPONENT_DEBUG, Kind::kNumeric, false,
     0, 2, true, 0, nullptr, false, false, 10},
    {B, D::SECTION_NAME_KEYWARD_DEBUG, D::PARM_NAME_DAXSU_COMPONENT_DEBUG, Kind::kNumeric, false, 0,
     6, true, 0, nullptr, false, false, 10},
    {B, D::TCP_SERVER_SECTION_NAME, D::PARM_NAME_PORT_NUM, Kind::kNumeric, true, 1, 65535, false, 0,
     nullptr, false, false, 1},
    {B, D::TCP_SERVER_SECTION_NAME, D::PARM_NAME_TCP_TIMEOUT, Kind::kNumeric, false, 1, kMax, true,
     30, nullptr, false, false, 1},
    {R, D::SECTION_NAME_DAXSU_CACHE, D::PARM_NAME_DAXSU_CACHE_LEVEL, Kind::kCacheLevel, true, 0, 0,
     true, 0, "None", false, false, 1},
    {R, D::SECTION_NAME_DAXSU_CACHE, D::PARM_NAME_DAXSU_CACHE_FILE, Kind::kText, false, 0, 0, false,
     0, nullptr, true, false, 1},
    {R, D::SECTION_NAME_DAXSU_CACHE, D::PARM_NAME_DAXSU_CACHE_REFRESH_INTERVAL, Kind::kNumeric,
     false, 0, kMax, true, 180, nullptr, false, false, 1},
    // Signed: a plain numeric would refuse its own default.
    {R, D::SECTION_NAME_DAXSU_CACHE, D::PARM_NAME_DAXSU_VAULT_ACCESS_INTERVAL, Kind::kSigned, false,
     -1, kMax, true, -1, nullptr, false, false, 1},
    {R, D::SECTION_NAME_DAXSU_RECORDER, D::PARM_NAME_DAXSU_LOCAL_RECORDING_FOLDER, Kind::kText,
     true, 0, 0, false, 0, nullptr, true, false, 1},
};

bool Holds(Product product, int32_t productType) {
    bool const rux = productType == D::PRODUCT_TYPE_RUX;
    return product == Product::kBoth || (product == Product::kRux) == rux;
}

void Declare(CQZGParmsDescriptor* section, Row const& row, bool local) {
    bool const mandatory = local && row.local;
    CQZGParmAttribute* attribute = nullptr;
    switch (row.kind) {
        case Kind::kNumeric:
            attribute = row.hasDefault ? section->AddNumericParm(row.name, mandatory, row.minimum,
                                                                 row.maximum, row.number)
                                       : section->AddNumericParm(row.name, mandatory, row.minimum,
                                                                 row.maximum);
            break;
        case Kind::kSigned:
            attribute = section->AddNumericParmFlagged(row.name, mandatory, row.minimum,
                                                       row.maximum, row.number);
            break;
        case Kind::kYesNo:
            attribute = section->AddYesNoParm(row.name, mandatory, row.number != 0);
            break;
        case Kind::kCacheLevel: {
            Stringic choices(D::CACHE_LEVEL_NONE);
            choices += MuscleString(",");
            choices += D::CACHE_LEVEL_MEMORY;
            choices += MuscleString(",");
            choices += D::CACHE_LEVEL_PERSISTENT;
            attribute = section->AddChoiceParm(row.name, mandatory, choices, Stringic(row.text));
            break;
        }
        case Kind::kText: {
            CQZGParmStringAttr* const text =
                row.text != nullptr
                    ? section->AddStringParm(row.name, mandatory, Stringic(row.text))
                    : section->AddStringParm(row.name, mandatory);
            if (row.spaces)
                text->SetAllowSpaces();
            if (row.commas)
                text->SetAllowCommas();
            attribute = text;
            break;
        }
    }
    if (row.maxValues != 1)
        attribute->SetMaxValues(row.maxValues);
}

Stringic Numbered(Stringic const& name, int number) {
    Stringic key(name);
    key += MuscleString(std::to_string(number).c_str());
    return key;
}

}  // namespace

CQZGParmsDescriptor* CParmsDescriptor::Build(bool local, int32_t productType) {
    // Sections are built first and added to the root afterwards, so that the
    // root learns whether a section holds mandatory parameters.
    std::vector<CQZGParmsDescriptor*> sections;
    auto section = [&sections](Stringic const& name) {
        for (CQZGParmsDescriptor* known : sections)
            if (known->GetSectionName() == name)
                return known;
        sections.push_back(new CQZGParmsDescriptor(name, name, 1));
        return sections.back();
    };
    for (Row const& row : kRows)
        if (Holds(row.product, productType))
            Declare(section(row.section), row, local);
    if (productType != PRODUCT_TYPE_RUX) {
        CQZGParmsDescriptor* const wrappers = section(SECTION_NAME_PROVIDER_TRUSTED_CLI_WRAPPERS);
        for (int i = 1; i <= MAX_TRUSTED_WRAPPERS; ++i)
            wrappers->AddStringParm(Numbered(PARM_NAME_HASH, i), false)->SetAllowSpaces();
        CQZGParmsDescriptor* const relays = section(SECTION_NAME_TRUSTED_RELAYS);
        for (int i = 1; i <= MAX_TRUSTED_RELAYS; ++i)
            relays->AddStringParm(Numbered(PARM_NAME_RELAY, i), false)
                ->SetMaxValues(MAX_RELAYED_APPLICATIONS);
    }
    auto* const root = new CQZGParmsDescriptor(Stringic("Root"), Stringic("Root"), 0);
    for (CQZGParmsDescriptor* made : sections)
        root->AddSectionDescriptor(made);
    return root;
}
