#include "Nimbet/NimbetClient/CQZCSessionFactory.h"

#include <memory>

#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGToken.h"

// The factory's access to the fields a new session takes from the factory
// result and the request.
class CQZCSessionFactoryAccess {
public:
    // The session of a successful factory result; the token is given, or
    // built from the result's token bytes.
    static std::unique_ptr<CQZCSession> Make(MuscleString const& vaultName,
                                             SQZGSessionFactoryResult const& result,
                                             bool attachedToInstance, std::uint32_t kind) {
        auto session = std::make_unique<CQZCSession>(vaultName, result.UserIdentifier, result.Token,
                                                     attachedToInstance);
        Finish(*session, result, kind);
        return session;
    }
    static std::unique_ptr<CQZCSession> Make(MuscleString const& vaultName,
                                             SQZGSessionFactoryResult const& result,
                                             CQZGSessionToken const& token, bool attachedToInstance,
                                             std::uint32_t kind) {
        auto session = std::make_unique<CQZCSession>(vaultName, result.UserIdentifier, token,
                                                     attachedToInstance);
        Finish(*session, result, kind);
        return session;
    }
    static void SetCredFile(CQZCSession& session, CQZGUnixFSFileName const& path) {
        session.m_CredFilePath = path;
    }
    static void SetUserIdentifier(CQZCSession& session, CQZGI18NString const& user) {
        session.m_UserIdentifier = user;
    }
    static void SetUserName(CQZCSession& session, CQZGI18NString const& user) {
        session.m_UserName = user;
    }
    static void SetLoggedOn(CQZCSession& session, bool loggedOn) { session.m_bLoggedOn = loggedOn; }
    static void SetShared(CQZCSession& session, bool shared) { session.m_bShared = shared; }

private:
    static void Finish(CQZCSession& session, SQZGSessionFactoryResult const& result,
                       std::uint32_t kind) {
        session.m_uiKind = kind;
        session.m_bLoggedOn = result.bLoggedOn;
    }
};

namespace {

using Access = CQZCSessionFactoryAccess;

MuscleString Narrow(Stringic const& text) {
    return MuscleString(text.Cstr());
}

}  // namespace

long CreateSession(SQZGCreateSessionParms& parms, CQZCSession*& out) {
    out = nullptr;
    SQZGSessionFactoryResult result;
    std::int64_t const rc = CQZCBridgeLocalFactory::CreateSession(parms, result);
    if (rc != 0)
        return static_cast<long>(rc);
    out = Access::Make(Narrow(parms.VaultName), result, false, CQZCSession::kCreated).release();
    return 0;
}

long CreateSession(SQZGCreateSessionCertParms& parms, CQZCSession*& out) {
    out = nullptr;
    SQZGCreateSessionParms built;
    parms.ToCreateSessionParms(built);
    SQZGSessionFactoryResult result;
    std::int64_t const rc = CQZCBridgeLocalFactory::CreateSession(built, result);
    if (rc != 0)
        return static_cast<long>(rc);
    auto session = Access::Make(Narrow(parms.VaultName), result, false, CQZCSession::kCreated);
    Access::SetUserIdentifier(*session, built.GetUserNameI18N());
    out = session.release();
    return 0;
}

long CreateSessionFromFile(SQZGCreateSessionFromFileParms& parms, CQZCSession*& out) {
    out = nullptr;
    SQZGSessionFactoryResult result;
    std::int64_t const rc = CQZCBridgeLocalFactory::CreateSessionFromFile(parms, result);
    if (rc != 0)
        return static_cast<long>(rc);
    auto session = Access::Make(Narrow(parms.VaultName), result, false, CQZCSession::kFromFile);
    Access::SetCredFile(*session, parms.CredFileName);
    out = session.release();
    return 0;
}

long CreateSessionFromFileShared(SQZGCreateAgentSessionParms& parms, CQZCSession*& out) {
    out = nullptr;
    SQZGSessionFactoryResult result;
    std::int64_t const rc = CQZCBridgeLocalFactory::CreateSessionFromFileShared(parms, result);
    if (rc != 0)
        return static_cast<long>(rc);
    auto session =
        Access::Make(Narrow(parms.VaultName), result, false, CQZCSession::kFromFileShared);
    Access::SetCredFile(*session, parms.CredFileName);
    Access::SetShared(*session, true);
    out = session.release();
    return 0;
}

long CreateChildSession(CQZCSession* parent, CQZGI18NString const& userName, CQZCSession*& out,
                        int sessionType) {
    out = nullptr;
    if (parent == nullptr)
        return -1;
    SQZGCreateChildSessionParms parms;
    parms.SessionToken = parent->GetLocalSessionToken();
    parms.UserName = userName;
    parms.iSessionNumber = sessionType;
    SQZGSessionFactoryResult result;
    std::int64_t const rc = CQZCBridgeLocalFactory::CreateChildSession(parms, result);
    if (rc != 0)
        return static_cast<long>(rc);
    auto session = Access::Make(Narrow(parent->GetVaultName()), result, false, CQZCSession::kChild);
    Access::SetUserIdentifier(*session, userName);
    out = session.release();
    return 0;
}

long CreateChildSession(CQZCSession* parent, MuscleString const& userName, CQZCSession*& out,
                        int sessionType) {
    CQZGI18NString user;
    user.SetAscii(userName.Cstr(), -2);
    return CreateChildSession(parent, user, out, sessionType);
}

long AttachExistingSession(CQZGSessionToken const& token, bool attachToInstance, CQZCSession*& out,
                           MuscleString const& logName) {
    out = nullptr;
    // The whole token travels, key included: the server compares the key
    // with the session's before it hands out an instance.
    SQZGExistingSession parms;
    parms.SessionToken = token;
    parms.bSameInstance = attachToInstance;
    parms.InstanceLabel = logName;
    SQZGSessionFactoryResult result;
    std::int64_t const rc = CQZCBridgeLocalFactory::AttachExistingSession(parms, result);
    if (rc != 0)
        return static_cast<long>(rc);
    CQZGSessionToken attached(token);
    attached.SetToken(result.Token);
    auto session = Access::Make(Narrow(result.VaultName), result, attached, attachToInstance,
                                CQZCSession::kAttached);
    Access::SetUserName(*session, result.UserName);
    out = session.release();
    return 0;
}

long AttachExistingSession(CQZCSession* source, CQZCSession*& out, MuscleString const& logName) {
    out = nullptr;
    if (source == nullptr)
        return -1;
    long const rc = AttachExistingSession(source->GetLocalSessionToken(), false, out, logName);
    if (rc != 0)
        return rc;
    Access::SetLoggedOn(*out, source->IsLoggedOn());
    Access::SetShared(*out, source->IsShared());
    Access::SetCredFile(*out, source->GetCredFilePath());
    return 0;
}

namespace {
long AttachFromText(destructablestring const& tokenText, bool attachToInstance, CQZCSession*& out) {
    out = nullptr;
    CQZGSessionToken token;
    // A text that does not parse leaves the token empty; the factory then
    // finds no instance.
    token.Deserialize(tokenText);
    if (token.GetToken() == nullptr)
        token.SetToken(CQZGToken());
    return AttachExistingSession(token, attachToInstance, out, MuscleString());
}
}  // namespace

long AttachExistingSession(destructablestring const& tokenText, CQZCSession*& out) {
    return AttachFromText(tokenText, false, out);
}

long AttachSessionInstance(destructablestring const& tokenText, CQZCSession*& out) {
    return AttachFromText(tokenText, true, out);
}

long AttachSessionInstance(CQZGSessionToken const& token, CQZCSession*& out) {
    return AttachExistingSession(token, true, out, MuscleString());
}

long EndSession(CQZCSession*& session, bool force) {
    if (session == nullptr)
        return -1;
    if (session->IsAttachedToInstance() && !force)
        return 0;
    SQZGExistingSession parms;
    parms.SessionToken = session->GetLocalSessionToken();
    SQZGSessionFactoryResult result;
    std::int64_t const rc = CQZCBridgeLocalFactory::EndSession(parms, result);
    if (rc != 0)
        return static_cast<long>(rc);
    delete session;
    session = nullptr;
    return 0;
}

long DeleteSession(CQZCSession*& session) {
    if (session == nullptr)
        return -1;
    delete session;
    session = nullptr;
    return 0;
}

long GetUserNameFromCredFile(MuscleString const& path, CQZGI18NString& user) {
    return CQZCBridgeLocalFactory::GetUserNameFromCredFile(CQZGUnixFSFileName(path), user);
}

long GetUserNameFromCredFile(MuscleString const& path, MuscleString& user) {
    CQZGI18NString unicode;
    long const rc = GetUserNameFromCredFile(path, unicode);
    if (rc != 0)
        return rc;
    char const* narrow = unicode.IsEmpty() ? "" : unicode.GetAscii();
    user.SetCstr(narrow != nullptr ? narrow : "");
    return 0;
}
