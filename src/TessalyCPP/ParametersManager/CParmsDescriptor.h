#pragma once
// The parameters of the daemon's main configuration file as the set-up tool
// validates them before it merges a copy stored in the Vault into the local
// file: the daemon's engine keys, taken from their rows (QZEngineConfKeys.h,
// so that a key the daemon gains is the tool's too), with the tool's own
// keys of the same file among them, one table of rows (the file's order:
// each own key after the daemon's key it follows), and the sections of the
// product. The ZEL library's keys of section Main are not the tool's.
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
    static Stringic const SECTION_NAME_CACHE;
    static Stringic const SECTION_NAME_DAXSU_CACHE;
    static Stringic const SECTION_NAME_DAXSU_RECORDER;
    static Stringic const TCP_SERVER_SECTION_NAME;
    static Stringic const SECTION_NAME_KEYWARD_DEBUG;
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
