#pragma once
// The loader of the ZEL parameters: BlockRequestOnPasswordChange,
// PasswordChangeCheckInterval and TrustedCLIShells in section Main (shared
// with the engine parameters), and the trusted wrapper hashes HASH1 to
// HASH200 in section TrustedCLIWrappers. None is mandatory; none is
// refused in the local overrides file; nothing is printed.
//
// The ZEL controller creates it and adds it to the engine configuration
// manager after the engine loader; the manager owns it from then on.
// Stateless; see QZConfLoaderBase.

#include <cstdint>

#include "QZProviderEngine/QZConfLoaderBase.h"

class QZZELConfLoader : public QZConfLoaderBase {
public:
    static Stringic const SECTION_NAME_MAIN;
    static Stringic const PARM_NAME_BLOCK_REQUEST_ON_PASSWORD_CHANGE;
    static Stringic const PARM_NAME_PASSWORD_CHANGE_CHECK_INTERVAL;
    static Stringic const PARM_NAME_TRUSTED_SHELLS;
    static Stringic const SECTION_NAME_PROVIDER_TRUSTED_CLI_WRAPPERS;
    static Stringic const PARM_NAME_HASH;
    static constexpr bool DEFAULT_BLOCK_REQUEST_ON_PASSWORD_CHANGE = false;
    static constexpr int32_t DEFAULT_PASSWORD_CHANGE_CHECK_INTERVAL = 1500;
    // The wrapper keys run from HASH1 to HASH200, each declared and read.
    static constexpr int32_t MAX_TRUSTED_WRAPPERS_ALLOWED = 200;
    static constexpr uint64_t MAX_TRUSTED_SHELLS = 100;

    // "HASH<number>".
    static Stringic WrapperKey(int number);

    void DescribeParameters(bool relaxed, SectionDescriptorMap& sections) override;
    bool DistributeParameters(bool startUp, CQZGParmsStream* stream) override;
    bool IsLocalOverrideRejected(Stringic const& section, Stringic const& name) override;
    void PrintParameters(StringList& lines) override;
};
