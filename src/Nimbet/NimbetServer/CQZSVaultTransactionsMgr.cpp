#include "Nimbet/NimbetServer/CQZSVaultTransactionsMgr.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetServer/CQZSPasswordRenewal.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetServer/CQZSVaultTransactionsMgr";

void Prepare(int line) {
    CQZGLogsMgr::GetInstance()->PrepareSource("Nimb", "CQZSVaultTransactionsMgr", kSourceFile,
                                              line);
}

long LastError() {
    long const code = g_ThreadError.GetRef().GetLastErrorCode();
    return code != 0 ? code : -1;
}

SQZGSessionCharacters Characters(bool useGiven, SQZGSessionCharacters const& given) {
    if (useGiven)
        return given;
    return CQZSVaultAgentMgr::GetInstance()->GetInfraGlobal().DefaultSessionCharacters;
}

CQZSSessionMgr* Sessions() {
    return CQZSVaultAgentMgr::GetInstance()->GetSessionMgr();
}

template <class TParms>
std::int64_t FromFile(TParms& parms, SQZGSessionFactoryResult& result, bool shared) {
    CQZGI18NString user;
    if (long const read =
            CQZSVaultTransactionsMgr::GetUserNameFromCredFile(parms.CredFileName, user);
        read != 0)
        return read;
    result.UserIdentifier = user;
    SQZGSessionCharacters characters =
        Characters(parms.bUseSessionCharacters, parms.SessionCharacters);
    CQZSSessionInstance* instance = nullptr;
    MuscleString const file(parms.CredFileName.Cstr());
    long rc;
    if (shared) {
        characters.SessionOptions &= ~SQZGSessionCharacters::SessionCallerManaged;
        rc = Sessions()->CreateSharedSession(file, user, parms.VaultName, characters,
                                             parms.SessionInstanceCharacters, instance, result,
                                             parms.iSessionNumber);
    } else {
        rc = Sessions()->CreateSession(file, user, parms.VaultName, characters,
                                       parms.SessionInstanceCharacters, instance, result,
                                       parms.iSessionNumber);
    }
    return rc != 0 ? LastError() : 0;
}

}  // namespace

std::int64_t CQZSVaultTransactionsMgr::CreateSession(SQZGCreateSessionParms& parms,
                                                     SQZGSessionFactoryResult& result) {
    SQZGSessionCharacters const characters =
        Characters(parms.bUseSessionCharacters, parms.SessionCharacters);
    CQZGI18NString user = parms.UserNameI18N;
    if (user.IsEmpty() && parms.UserName.Length() != 0)
        user.SetUTF8(parms.UserName.Cstr(), static_cast<int>(parms.UserName.Length()));
    if (parms.bUseNTAuth) {
        if (!user.IsEmpty()) {
            Prepare(__LINE__);
            return g_ThreadError.GetRef().SetError("QZSTM064E");
        }
        char name[129] = {};
        if (::getlogin_r(name, sizeof name - 1) != 0) {
            Prepare(__LINE__);
            return g_ThreadError.GetRef().SetError("QZSTM062E", errno);
        }
        user.SetUTF8(name, -1);
    }
    CQZSSessionInstance* instance = nullptr;
    long const rc = Sessions()->CreateSession(MuscleString(), user, parms.VaultName, characters,
                                              parms.SessionInstanceCharacters, instance, result,
                                              parms.iSessionNumber);
    return rc != 0 ? LastError() : 0;
}

std::int64_t CQZSVaultTransactionsMgr::CreateSessionFromFile(SQZGCreateSessionFromFileParms& parms,
                                                             SQZGSessionFactoryResult& result) {
    return FromFile(parms, result, false);
}

std::int64_t CQZSVaultTransactionsMgr::CreateSessionFromFileShared(
    SQZGCreateAgentSessionParms& parms, SQZGSessionFactoryResult& result) {
    return FromFile(parms, result, true);
}

std::int64_t CQZSVaultTransactionsMgr::CreateChildSession(SQZGCreateChildSessionParms& parms,
                                                          SQZGSessionFactoryResult& result) {
    SQZGSessionCharacters const characters =
        Characters(parms.bUseSessionCharacters, parms.SessionCharacters);
    CQZSSessionInstance* instance = nullptr;
    long const rc = Sessions()->CreateChildSession(
        parms.SessionToken, MuscleString(), parms.UserName, characters,
        parms.SessionInstanceCharacters, instance, result, parms.iSessionNumber);
    return rc != 0 ? LastError() : 0;
}

std::int64_t CQZSVaultTransactionsMgr::AttachExistingSession(SQZGExistingSession& parms,
                                                             SQZGSessionFactoryResult& result) {
    CQZSSessionInstance* instance = nullptr;
    long const rc = Sessions()->AttachSessionInstance(
        parms.bSameInstance, parms.SessionToken, parms.SessionInstanceCharacters, instance, result);
    if (rc != 0)
        return rc;
    if (parms.InstanceLabel.Length() != 0 && instance != nullptr)
        instance->SetLogName(parms.InstanceLabel);
    return 0;
}

std::int64_t CQZSVaultTransactionsMgr::EndSession(SQZGExistingSession& parms,
                                                  SQZGSessionFactoryResult& result) {
    long rc = Sessions()->EndSessionInstance(parms.SessionToken);
    if (rc != 0)
        rc = LastError();
    result.VaultName = Stringic();
    result.UserIdentifier = CQZGI18NString();
    result.UserName = CQZGI18NString();
    result.Token = CQZGToken();
    result.bLoggedOn = false;
    return rc;
}

long CQZSVaultTransactionsMgr::GetUserNameFromCredFile(CQZGUnixFSFileName const& path,
                                                       CQZGI18NString& user) {
    user = CQZGI18NString();
    // Shared: reading needs no write access, and the request threads read
    // side by side; a password change of this process is waited for.
    CQZGFileLock lock{MuscleString(path.Cstr())};
    if (long const locked =
            CQZSPasswordRenewal::LockWithBoundedWait(lock, CQZSPasswordRenewal::ELockMode::kRead)) {
        Prepare(__LINE__);
        CQZGLogsMgr::GetInstance()->Write(8, "Cannot lock user credential file %s. (reason: %d)",
                                          path.Cstr(), lock.GetLastSystemError());
        return locked;
    }
    // A read-only load: this read never converts or rewrites the file (a
    // legacy file is converted by the logon, which holds the lock for it).
    CQZGCredFileFactory factory;
    CQZGCredFile* loaded = nullptr;
    long rc = factory.LoadCredFile(path, loaded, true, &lock, false);
    std::unique_ptr<CQZGCredFile> file(loaded);
    if (rc == 0 && file != nullptr)
        rc = file->Deserialize();
    if (rc != 0 || file == nullptr) {
        Prepare(__LINE__);
        // A file that could not be opened is not known to be invalid: the
        // reason it was not opened stays the last error.
        if (g_ThreadError.GetRef().GetLastErrorCode() == 0 ||
            (rc > 0 && rc != CQZGCredFileFactory::kCannotOpen))
            g_ThreadError.GetRef().SetError("QZSTM029E", path.Cstr());
        rc = LastError();
    } else {
        user = file->GetLogonUserNameI18N();
    }
    file.reset();
    lock.Unlock();
    return rc;
}
