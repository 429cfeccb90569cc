#pragma once
// The command line of the set-up tool: one implicit command "Tessaly" with
// ten options (CredFilePath, VaultFilePath, ProductType,
// PreviousInstallationType, KeywardUser, KeywardConfSafe,
// MainKeywardConfFilePath, OverrideExistingConfFile, DAXConfigurationSafe,
// KeywardUserLocation), parsed by the extended command-line parser, which
// asks for every option when none is given. The command's handler checks
// the two files named, copies the Vault definition file into the daemon's
// Vault folder (unless a file of the product's name is there) and fills the
// parameter map from which the main flow reads the values.
//
// Process-wide state: the parameter map (names compared without regard to
// case). One parse per process; not thread-safe.
//
// Failure: CQZGException ("Tessaly Exception" or "TessalyParms Exception",
// source "STATIC") whose message the main flow prints.

#include <map>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

struct tagCLPEXPARMS;

class TessalyParms {
public:
    // Parses and checks the command line and fills the parameter map; 0 or
    // throws. 1 when "--help" or "--version" was answered instead (the tool
    // then ends with status 0), -1 when that answer could not be written to
    // standard output (the tool then ends with status 255; the message is on
    // standard error).
    static int ParseCommandLine(int argc, char** argv);
    // The one command's handler; 0 or throws.
    static int HandleCommand(tagCLPEXPARMS* context, unsigned commandIndex);

    // An empty value is not stored; a name present keeps its first value.
    static void AddParameter(MuscleString const& name, MuscleString const& value);
    // The value, or an empty text when the name is absent.
    static Stringic GetParameter(MuscleString const& name);

    // "Prov_" and the host name.
    static Stringic GetDefaultProviderUserName();
    // "/var/opt/TOLXzel/main_keyward.conf.linux.9.80".
    static Stringic GetDefaultMainConfFilePath();

    static void DisplayUsage(tagCLPEXPARMS* context);
    static void DisplayHelp(tagCLPEXPARMS* context);

    static std::map<Stringic, MuscleString> m_mapTessalyParameters;
};
