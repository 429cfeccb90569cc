#pragma once
// Facts about one calling process for the engine's users: its id (set, or
// found from a connected socket), the login name of its effective user, its
// executable and that executable's hash.
//
// InitFromSocket finds the process from the kernel (QZSocketPeerProcess),
// with the lock file <temporary folder>/<prefix><peer port> as the
// cross-check; the lock file alone never names the process. The temporary
// folder is ZEL_TEMP_FOLDER, "/tmp" when unset, read on every call.
//
// The process questions before an id is known: QZProcInvestNotInitialized
// (329E). Failures of the look-ups pass through (QZPeerProcessNotFound, the
// OS-object exceptions, 305E for too long a ZEL_TEMP_FOLDER, the hash's
// 001E-004E). One thread at a time.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "QZCallerFacts/CKWDAuthExceptionBase.h"
#include "QZProviderEngine/QZFileInvestigator.h"

KWD_DECLARE_AUTH_EXCEPTION(QZProcInvestNotInitialized);

class QZProcessInvestigator {
public:
    virtual ~QZProcessInvestigator();

    virtual void SetPid(int pid);
    virtual void InitFromSocket(int socket);
    virtual MuscleString GetProcessOwnerName();
    virtual MuscleString GetProcessFilename();
    virtual MuscleString GetApplicationHash();
    virtual int GetReserved();
    virtual int GetPid();
    virtual MuscleString GetTempFolder();
    virtual MuscleString GetLockFilePrefix();
    virtual void SetLockFilePrefix(MuscleString const& prefix);

    // The longest ZEL_TEMP_FOLDER is one byte below this: the system's path
    // limit (4096 when it gives none) minus 50, room for the file name.
    static int TempFolderLimit();

private:
    void CheckInitialized();

    int m_pid = -1;
    QZFileInvestigator m_fileInvestigator;
    MuscleString m_lockFilePrefix;
};
