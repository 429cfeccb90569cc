#pragma once
// CQZSVaultTransactionsMgr: the server half's session factory
// (IQZSessionFactory). It checks and completes each request (the user name,
// the characteristics to use: the given ones when the request says so,
// else the server's defaults; the credential file's user) and hands it to
// the session manager, which fills the factory result.
//
// The user name of a credential file is read under the file's lock (the
// credential-file layer's lock, which other threads of the process respect
// too, with a short bounded retry) from a read-only load: reading never
// converts or rewrites the file.
//
// Results: 0, or the negative number of the message pushed (QZSTM058E,
// QZSTM062E, QZSTM064E, the credential-file layer's and the session
// manager's errors). No state; any thread.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetServer/IQZSessionFactory.h"

class CQZSVaultTransactionsMgr : public IQZSessionFactory {
public:
    CQZSVaultTransactionsMgr() = default;
    virtual ~CQZSVaultTransactionsMgr() = default;

    std::int64_t CreateSession(SQZGCreateSessionParms& parms,
                               SQZGSessionFactoryResult& result) override;
    std::int64_t ReservedCreate() override { return -1; }
    std::int64_t CreateSessionFromFile(SQZGCreateSessionFromFileParms& parms,
                                       SQZGSessionFactoryResult& result) override;
    std::int64_t CreateSessionFromFileShared(SQZGCreateAgentSessionParms& parms,
                                             SQZGSessionFactoryResult& result) override;
    std::int64_t CreateChildSession(SQZGCreateChildSessionParms& parms,
                                    SQZGSessionFactoryResult& result) override;
    std::int64_t AttachExistingSession(SQZGExistingSession& parms,
                                       SQZGSessionFactoryResult& result) override;
    std::int64_t EndSession(SQZGExistingSession& parms, SQZGSessionFactoryResult& result) override;

    // The logon user name of a credential file, read under its shared lock
    // (a password change of this process is waited for, another process's
    // lock for about five seconds): 0, or the number of the error pushed.
    static long GetUserNameFromCredFile(CQZGUnixFSFileName const& path, CQZGI18NString& user);
};
