#pragma once
// The values of the basic configuration file (basic_keyward.conf) that the
// daemon needs after start-up. The daemon object reads and validates the
// file itself and stores the values here once, before any worker thread
// starts; the manager never reads a file.
//
// One process-wide instance (GetInstance, serialised on every call, never
// destroyed). Getters return copies, except GetInitialTraceLevels (a
// reference). Values are written on the main thread during start-up only
// and read afterwards from any thread without a lock.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "QZProviderEngine/QZConfLoaderBase.h"

class CKWDParametersManager {
public:
    static CKWDParametersManager* GetInstance();

    void SetLocalParmsFileFolder(MuscleString const& value) { m_localParmsFileFolder = value; }
    CQZGUnixFSFileName GetLocalParmsFileFolder() const { return m_localParmsFileFolder; }
    void SetVaultParmsFolder(Stringic const& value) { m_vaultParmsFolder = value; }
    Stringic GetVaultParmsFolder() const { return m_vaultParmsFolder; }
    void SetMainParmsFileName(Stringic const& value) { m_mainParmsFileName = value; }
    Stringic GetMainParmsFileName() const { return m_mainParmsFileName; }
    void SetParmsSafe(Stringic const& value) { m_parmsSafe = value; }
    Stringic GetParmsSafe() const { return m_parmsSafe; }
    void SetTempFolder(Stringic const& value) { m_tempFolder = value; }
    Stringic GetTempFolder() const { return m_tempFolder; }
    // Replaces the list by a copy of `value`, in order.
    void SetInitialTraceLevels(StringList const& value) { m_initialTraceLevels = value; }
    StringList const& GetInitialTraceLevels() const { return m_initialTraceLevels; }
    void SetDAXConfigurationSafe(Stringic const& value) { m_daxConfigurationSafe = value; }
    Stringic GetDAXConfigurationSafe() const { return m_daxConfigurationSafe; }
    void SetDAXConfigurationFolder(Stringic const& value) { m_daxConfigurationFolder = value; }
    Stringic GetDAXConfigurationFolder() const { return m_daxConfigurationFolder; }
    void SetDAXPVConfigurationFileName(Stringic const& value) { m_daxPVFileName = value; }
    Stringic GetDAXPVConfigurationFileName() const { return m_daxPVFileName; }
    void SetDAXPoliciesConfigurationFileName(Stringic const& value) {
        m_daxPoliciesFileName = value;
    }
    Stringic GetDAXPoliciesConfigurationFileName() const { return m_daxPoliciesFileName; }
    void SetRemoteProviderType(Stringic const& value) { m_remoteProviderType = value; }
    Stringic GetRemoteProviderType() const { return m_remoteProviderType; }

private:
    CKWDParametersManager() = default;

    CQZGUnixFSFileName m_localParmsFileFolder;
    Stringic m_vaultParmsFolder;
    Stringic m_mainParmsFileName;
    Stringic m_parmsSafe;
    Stringic m_tempFolder;
    StringList m_initialTraceLevels;
    Stringic m_daxConfigurationSafe;
    Stringic m_daxConfigurationFolder;
    Stringic m_daxPVFileName;
    Stringic m_daxPoliciesFileName;
    Stringic m_remoteProviderType;
};
