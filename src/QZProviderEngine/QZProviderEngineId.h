#pragma once
// The identity of the provider engine: its names, its component code and the
// file and folders it starts from. The daemon's entry fills one instance
// before start-up; the daemon object keeps a copy and every component reads
// its names from that copy (the engine name fills the first placeholder of
// many messages, the component code prefixes log lines and names the log
// files, the product name is the system-log identity, the audit flag decides
// whether an audit log is written).
//
// A plain value: default-constructed, every text is empty and the audit flag
// 0. Getters return references to the members; setters copy. Not
// synchronised: filled once on the main thread, read afterwards.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class QZProviderEngineId {
public:
    QZProviderEngineId() = default;
    QZProviderEngineId(QZProviderEngineId const&) = default;
    QZProviderEngineId& operator=(QZProviderEngineId const&) = default;
    virtual ~QZProviderEngineId();

    MuscleString const& GetEngineName() const { return m_strEngineName; }
    void SetEngineName(MuscleString const& name) { m_strEngineName = name; }
    MuscleString const& GetComponentCode() const { return m_strComponentCode; }
    void SetComponentCode(MuscleString const& code) { m_strComponentCode = code; }
    CQZGUnixFSFileName const& GetBasicFileName() const { return m_basicFileName; }
    void SetBasicFileName(CQZGUnixFSFileName const& name) { m_basicFileName = name; }
    CQZGUnixFSFileName const& GetConfFolder() const { return m_confFolder; }
    void SetConfFolder(CQZGUnixFSFileName const& folder) { m_confFolder = folder; }
    CQZGUnixFSFileName const& GetBinFolder() const { return m_binFolder; }
    void SetBinFolder(CQZGUnixFSFileName const& folder) { m_binFolder = folder; }
    MuscleString const& GetProductName() const { return m_strProductName; }
    void SetProductName(MuscleString const& name) { m_strProductName = name; }
    int GetAuditFlag() const { return m_nAuditFlag; }
    void SetAuditFlag(int flag) { m_nAuditFlag = flag; }

private:
    MuscleString m_strEngineName;
    MuscleString m_strComponentCode;
    CQZGUnixFSFileName m_basicFileName;
    CQZGUnixFSFileName m_confFolder;
    CQZGUnixFSFileName m_binFolder;
    MuscleString m_strProductName;
    int m_nAuditFlag = 0;
};
