#pragma once
// CQZGCredFileProxy: the proxy credential file (CredFileType "Proxy"): the
// proxy user (UTF-8 above version 1, the code page otherwise), the proxy
// password enciphered like a regular password (the caller's bytes, no
// conversion) and an optional authentication domain (as given). The server
// side's Vault definition reads it, without the file lock, for the proxy it
// reaches the Vault through.
//
// Ownership and threads as CQZGCredFile. Results: 0; -8 for a missing
// ProxyPassword; -1 after QZSPR001E; otherwise the negative number of
// QZSCF005E, QZSCF006E or QZSCF034E.

#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"

class CQZGCredFileProxy : public CQZGCredFile {
public:
    // Strict (newFile false) refuses a file that does not load or check,
    // ProxyPassword missing included, with CQZGExceptionAssertion.
    CQZGCredFileProxy(CQZGParmsStream* stream, bool newFile);
    ~CQZGCredFileProxy() override;

    Stringic GetLogonUserName() override;
    CQZGI18NString GetLogonUserNameI18N() override;

    // The deciphered password; the empty text after any failure.
    virtual long GetProxyPassword(MuscleString& out);
    virtual long SetProxyPassword(MuscleString const& password);
    virtual CQZGI18NString GetProxyUser();
    virtual long SetProxyUser(CQZGI18NString const& user);
    virtual Stringic GetProxyAuthDomain();
    virtual long SetProxyAuthDomain(MuscleString const& domain);

    static CQZGParmsDescriptor* GetProxyDescriptor();
};
