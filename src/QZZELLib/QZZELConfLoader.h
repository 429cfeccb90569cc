#pragma once
// The loader of the ZEL parameters: BlockRequestOnPasswordChange,
// PasswordChangeCheckInterval and TrustedCLIShells in section Main (shared
// with the engine parameters), one row a key (kQZZELMainKeys below, which
// keyward.conf(5)'s key list is held to), and the trusted wrapper hashes HASH1 to
// HASH200 in section TrustedCLIWrappers, and the trusted relays RELAY1 to
// RELAY100 in section TrustedRelays, each "<relaying AppID>:<remote
// AppID>[,<remote AppID>...]": the applications that may relay password
// requests (proxy and web-service requests) and for which remote
// applications. None is mandatory. The relays are refused in the local
// overrides file (115W: who may relay is the Vault's configuration, not
// the host's) and printed by the parameters listing.
//
// The ZEL controller creates it and adds it to the engine configuration
// manager after the engine loader; the manager owns it from then on.
// Stateless; see QZConfLoaderBase.

#include <cstdint>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "QZProviderEngine/QZConfKeyRow.h"
#include "QZProviderEngine/QZConfLoaderBase.h"

// The ZEL keys of section Main, in the order they are declared: whether a
// password request waits while its password is being changed, how often it
// looks again (milliseconds), and the shells whose scripts may ask
// (replacing the built-in ones).
inline constexpr QZConfKeyRow kQZZELMainKeys[] = {
    {.section = "Main",
     .name = "BlockRequestOnPasswordChange",
     .kind = QZConfKind::kYesNo,
     .number = 0},
    {.section = "Main", .name = "PasswordChangeCheckInterval", .minimum = 1, .number = 1500},
    {.section = "Main",
     .name = "TrustedCLIShells",
     .kind = QZConfKind::kText,
     .spaces = true,
     .values = 100},
};

// The row of kQZZELMainKeys named `name` (as the row writes it), found when
// the code compiles.
consteval QZConfKeyRow const& QZZELKey(char const* name) {
    return kQZZELMainKeys[QZConfRowIndex(kQZZELMainKeys, name)];
}

class QZZELConfLoader : public QZConfLoaderBase {
public:
    static Stringic const SECTION_NAME_PROVIDER_TRUSTED_CLI_WRAPPERS;
    static Stringic const PARM_NAME_HASH;
    static Stringic const SECTION_NAME_TRUSTED_RELAYS;
    static Stringic const PARM_NAME_RELAY;
    // The wrapper keys run from HASH1 to HASH200, each declared and read.
    static constexpr int32_t MAX_TRUSTED_WRAPPERS_ALLOWED = 200;
    // The relay keys run from RELAY1 to RELAY100; each names at most this
    // many remote applications.
    static constexpr int32_t MAX_TRUSTED_RELAYS = 100;
    static constexpr uint64_t MAX_RELAYED_APPLICATIONS = 1000;

    // "HASH<number>".
    static Stringic WrapperKey(int number);
    // "RELAY<number>".
    static Stringic RelayKey(int number);
    // The path of a row's key in a stream.
    static MuscleString Path(QZConfKeyRow const& row);

    void DescribeParameters(bool relaxed, SectionDescriptorMap& sections) override;
    bool DistributeParameters(bool startUp, CQZGParmsStream* stream) override;
    bool IsLocalOverrideRejected(Stringic const& section, Stringic const& name) override;
    void PrintParameters(StringList& lines) override;
};

// Why a start of the daemon would refuse the main parameters file at `path`,
// read against the engine's and the ZEL parameters as the daemon reads the
// Vault's copy (QZEngineConfigurationManager::FaultOfMainFile); empty when a
// start takes it. A manager of its own reads it: for the daemon's check of
// its configuration and the set-up tool, before it stores the file. With
// `take`, a file a start takes is handed to the loaders as at a start (the
// engine's values then hold it: the configuration check checks them).
std::string QZZELFaultOfMainFile(CQZGUnixFSFileName const& path, bool take = false);
