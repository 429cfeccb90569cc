#pragma once
// The password request that names its application by credential file (the
// "CredFilePath" descriptor, its first value; 134E when it has none).
//
// The path is the client's: it must be absolute and not a link, lead
// through folders only root may change, and is made canonical
// (KWDCredFileCheck.h); the application's cached object is
// "CredFile=<canonical path>", compared exactly. A cached object made for
// an identifier (authentication type 4) is refused (124E with 1).
//
// Who is calling comes from the kernel: the process that holds the
// connection's client socket is pinned before anything is read and
// confirmed to be the same after the last fact about it was read. The
// credential file is opened without following a link and must be a
// regular file of root's or of the caller's uid that neither group nor
// others may write. The caller then proves its claim to the file one of
// two ways, chosen by the file:
// - a file not bound to an OS user: the "CredFileHash" the client sends
//   must equal, without regard to case and compared in constant time, the
//   hash of the file as it is now (the project's clients hash the file on
//   every request; an older hash is never accepted). Type 1.
// - a file bound to an OS user (VerificationsFlag 8): the login name of
//   the caller's uid opens the file (the crypto services' test); a fresh
//   cached object keeps that name and is then compared with the caller's,
//   exactly, without opening the file. Type 2.
// A refusal is "087E Application authentication failure", with a console
// and error line naming the file and why. A file that is not of the
// Password kind, or whose information cannot be read: 006E with 6; a file
// that does not open for the caller's user: 006E with 7.
//
// The application's definition and passwords are read through the
// application's own Vault session, opened from its credential file
// (GetAppSessionByCredFile, CKWDPasswordByCredFileSession.cpp): no logon
// inside the supplier's avoidance window after a Vault failure (007E with
// 7); an expired password is changed once, in a separate session that
// always ends, and the logon tried again; logon failures become 007E (14
// communication, 9 other), 008E (5, the application user) or 006E (4, the
// credential file). One read from the Vault must name the mechanism
// "CredFile" (any case) or have no metadata (124E with 2).
//
// No authenticator runs: the identity check above takes its place.
// Failures derive CKWDBaseException with the product code "AP". One handler
// per request and thread.

#include <memory>

#include "Keyward/CKWDPasswordRequestHandler.h"

class CKWDAuthDescriptors;
class CKWDCheckedCredFile;

class CKWDPasswordByCredFileHandler : public CKWDPasswordRequestHandler {
public:
    CKWDPasswordByCredFileHandler();
    explicit CKWDPasswordByCredFileHandler(CKWDRequestBase* request);
    ~CKWDPasswordByCredFileHandler() override;

    IServiceHandler* CreateHandler(CKWDRequestBase* request, int protocolVersion) override;

    // Whether an application of this metadata may be named by credential
    // file: empty metadata, or the mechanism "CredFile" (any case); 001E
    // (27) for malformed metadata.
    static bool IsCredFileAuthMechanism(MuscleString const& metadata);

protected:
    Stringic GetApplicationCacheIdentifier() override;
    void ValidateApplicationAuthType() override;
    void VerifyApplicationUser() override;
    void ReadApplicationFromVault() override;
    void ValidateApplicationDescriptor() override;
    void AuthenticateApplication() override {}

private:
    void GetPasswordByCredFile(CKWDCheckedCredFile const& file);
    bool IsCredFileBoundToOSUser();
    void ValidateApplicationByHash(CKWDCheckedCredFile const& file);
    void ValidateApplicationByUserName();
    void ValidateUserNameWithCredFile();
    void GetAppSessionByCredFile();
    // 087E, its finding (the file and `why`) for the refusal's audit.
    [[noreturn]] void RefuseCaller(char const* why);

    Stringic m_strCredFilePath;
    Stringic m_strCredFileHash;
    Stringic m_strOSUserName;
    // The caller as the kernel shows it: pinned, then confirmed.
    std::unique_ptr<CKWDAuthDescriptors> m_pCaller;
};
