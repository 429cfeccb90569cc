#pragma once
// The configuration layer's operations as the engine runs them: the basic
// file's values handed over, the descriptors built, the parameter files
// loaded and distributed, the configuration cache and operation, the
// listing. The values of the engine parameters are not read here but from
// the one object that holds them, QZEngineConfSupplier (by the key's name,
// QZEngineConfKeys.h), whichever part of the daemon reads them.
//
// The engine object runs these operations only through this interface, so
// that it does not depend on how the parameter files are loaded and merged.
// The program hands one implementation to CKWDKeyward::SetConfiguration
// before start-up; the daemon object does not own it. Operations report
// failure by throwing a CQZGException.

#include <list>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

// The values of the basic configuration file that the configuration layer
// keeps for itself (its parameters manager).
struct SKWDBasicFileValues {
    Stringic m_strMainParmsSafe;
    Stringic m_strMainParmsVaultFolder;
    Stringic m_strMainParmsFileName;
    CQZGUnixFSFileName m_tempFolder;
    CQZGUnixFSFileName m_localParmsFolder;
    Stringic m_strDAXConfigurationSafe;
    Stringic m_strDAXConfigurationFolder;
    Stringic m_strDAXPVConfigurationFileName;
    Stringic m_strDAXPoliciesConfigurationFileName;
    Stringic m_strRemoteProviderType;              // empty when not set
    std::list<MuscleString> m_initialTraceLevels;  // in the order written
};

class IKWDEngineConfiguration {
public:
    virtual ~IKWDEngineConfiguration() = default;

    // --- the configuration manager's start-up operations, in start-up order ---
    virtual void SetBasicFileValues(SKWDBasicFileValues const& values) = 0;
    virtual void BuildDescriptors() = 0;
    // The main parameters file's place and the folders the manager reads from.
    virtual void SetSources(Stringic const& mainParmsSafe, Stringic const& mainParmsVaultFolder,
                            Stringic const& mainParmsFileName, CQZGUnixFSFileName const& tempFolder,
                            CQZGUnixFSFileName const& confFolder,
                            CQZGUnixFSFileName const& localParmsFolder,
                            Stringic const& providerUser) = 0;
    virtual void LoadParameters(bool startUp) = 0;
    virtual void DistributeParameters(bool startUp) = 0;
    virtual void InitConfigurationCache(CQZGUnixFSFileName const& folder) = 0;
    // Appends the current parameter values as text lines.
    virtual void PrintParameters(std::list<MuscleString>& lines) = 0;
    virtual void RunOperation() = 0;
};
