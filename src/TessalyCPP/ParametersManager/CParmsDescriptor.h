#pragma once
// The parameters of the daemon's main configuration file as the set-up tool
// validates them before it merges a copy stored in the Vault into the local
// file: their names (the constants below), and one table of their kinds,
// ranges, defaults and which of them the local file must hold. The daemon's
// own loaders declare the same parameters; a test checks that every
// parameter both declare agrees in kind, range and default.
//
// Descriptor shape: a root "Root" (number 0) with one section descriptor
// per section (number 1), in the order Main, Cache, Debug, TCP, then the
// sections of the product: DAXSuCache and DAXSuRecorder for RUX, or
// TrustedCLIWrappers and TrustedRelays otherwise. The local descriptor
// makes the parameters marked mandatory required; the Vault descriptor
// requires none.
//
// The constants are built before main and kept to process exit. Build
// returns a new tree that the caller owns. Stateless otherwise.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGParmsDescriptor;

class CParmsDescriptor {
public:
    static Stringic const SECTION_NAME_KEYWARD_MAIN;
    static Stringic const PARM_NAME_MAX_CONCURRENT_REQUESTS;
    static Stringic const PARM_NAME_LOG_RETENTION_ON_SIZE_MB;
    static Stringic const PARM_NAME_OLD_LOGS_RETENTION;
    static Stringic const PARM_NAME_OLD_AUDIT_LOGS_RETENTION;
    static Stringic const PARM_NAME_OLD_LOGS_RETENTION_ON_SIZE_MB;
    static Stringic const PARM_NAME_OLD_AUDIT_LOGS_RETENTION_ON_SIZE_MB;
    static Stringic const PARM_NAME_LOG_RETENTION_ON_TIME_INTERVAL_MINUTES;
    static Stringic const PARM_NAME_SHUTDOWN_TIMEOUT_SEC;
    static Stringic const PARM_NAME_DISABLE_EXCEPTION_HANDLING;
    static Stringic const PARM_NAME_PARAMETERS_REFRESH_INTERVAL;
    static Stringic const PARM_NAME_OFFLINE_UPDATE_RETRIES;
    static Stringic const PARM_NAME_OFFLINE_UPDATE_INTERVAL_SEC;
    static Stringic const PARM_NAME_PROVIDER_CACHE_FOLER;
    static Stringic const PARM_NAME_DEFAULT_DOMAIN;
    static Stringic const PARM_NAME_UNIX_USER_FORMAT_REGEXP;
    static Stringic const PARM_NAME_COMMAND_TERMINATION_GRACE_PERIOD;
    static Stringic const PARM_NAME_MAX_CONCURRENT_UPLOADERS;
    static Stringic const PARM_NAME_TRANSACTION_BEFORE_COMMAND_EXECUTION_TIMEOUT;
    static Stringic const PARM_NAME_INTERACTIVE_LOGON_TIMEOUT;
    static Stringic const PARM_NAME_BACKLOG_SIZE;
    static Stringic const PARM_NAME_FAIL_REQUEST_IF_PASSWORD_CHANGING;
    static Stringic const PARM_NAME_PROVIDER_HOST_NAMES;
    static Stringic const PARM_NAME_MAX_PROVIDERS_LOGONS_TO_THE_VAULT_PER_MINUTE;
    static Stringic const PARM_NAME_MAX_RETRY_INTERVAL_AFTER_COM_ERROR_TO_VAULT;
    static Stringic const SECTION_NAME_CACHE;
    static Stringic const PARM_NAME_CACHE_LEVEL;
    static Stringic const PARM_NAME_CACHE_FILE;
    static Stringic const PARM_NAME_CACHE_REFRESH_INTERVAL;
    static Stringic const PARM_NAME_VAULT_ACCESS_INTERVAL;
    static Stringic const CACHE_LEVEL_NONE;
    static Stringic const CACHE_LEVEL_MEMORY;
    static Stringic const CACHE_LEVEL_PERSISTENT;
    static Stringic const SECTION_NAME_DAXSU_CACHE;
    static Stringic const PARM_NAME_DAXSU_CACHE_LEVEL;
    static Stringic const PARM_NAME_DAXSU_CACHE_FILE;
    static Stringic const PARM_NAME_DAXSU_CACHE_REFRESH_INTERVAL;
    static Stringic const PARM_NAME_DAXSU_VAULT_ACCESS_INTERVAL;
    static Stringic const SECTION_NAME_DAXSU_RECORDER;
    static Stringic const PARM_NAME_DAXSU_LOCAL_RECORDING_FOLDER;
    static Stringic const TCP_SERVER_SECTION_NAME;
    static Stringic const PARM_NAME_PORT_NUM;
    static Stringic const PARM_NAME_TCP_TIMEOUT;
    static Stringic const SECTION_NAME_KEYWARD_DEBUG;
    static Stringic const PARM_NAME_KEYWARD_COMPONENT_DEBUG;
    static Stringic const PARM_NAME_CACHE_COMPONENT_DEBUG;
    static Stringic const PARM_NAME_PROTOCOL_COMPONENT_DEBUG;
    static Stringic const PARM_NAME_DAXSU_COMPONENT_DEBUG;
    static Stringic const SECTION_NAME_PROVIDER_TRUSTED_CLI_WRAPPERS;
    static Stringic const PARM_NAME_HASH;
    static Stringic const SECTION_NAME_TRUSTED_RELAYS;
    static Stringic const PARM_NAME_RELAY;

    // The debug levels of the daemon's components (not used by the tool).
    static Stringic const DEBUG_LEVEL_ALWAYS;
    static Stringic const DEBUG_LEVEL_EXCEPTIONS;
    static Stringic const DEBUG_LEVEL_TRACE;
    static Stringic const DEBUG_LEVEL_NIMBET_ERRORS;
    static Stringic const DEBUG_LEVEL_NIMBET_ACTIVITY;
    static Stringic const DEBUG_LEVEL_REFRESH;
    static Stringic const DEBUG_LEVEL_DAXSU_REDIRECT;
    static Stringic const DEBUG_LEVEL_DAXSU_REFRESH;
    static Stringic const DEBUG_LEVEL_DAXSU_SERVICE;
    static Stringic const DEBUG_LEVEL_DAXSU_OBJECTS;
    static Stringic const DEBUG_LEVEL_DAXSU_PRELOAD;

    // The wrapper keys HASH1 to HASH199, the relay keys RELAY1 to RELAY100.
    static constexpr int32_t MAX_TRUSTED_WRAPPERS = 199;
    static constexpr int32_t MAX_TRUSTED_RELAYS = 100;
    static constexpr uint64_t MAX_RELAYED_APPLICATIONS = 1000;

    // The product type (the Vault user type) of RUX; every other one takes
    // the ZEL sections.
    static constexpr int32_t PRODUCT_TYPE_RUX = 37;

    // A new root descriptor "Root" for the product; `local`: the parameters
    // the local file must hold are mandatory.
    static CQZGParmsDescriptor* Build(bool local, int32_t productType);
};
