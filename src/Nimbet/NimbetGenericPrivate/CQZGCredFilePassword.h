#pragma once
// CQZGCredFilePassword: the credential files that carry a Vault user name
// and password (regular, enhanced and token kinds): the password keys of
// their descriptors, the user name, Radius and external authentication, the
// opt-out of the disaster-recovery password synchronisation, and the two-step
// password change.
//
// A file is settled (Password only) or has a change pending (Password and
// NewPassword). SetNewPassword stores the next password; after the Vault
// accepted it, SaveNewPassword moves the stored NewPassword text unchanged
// into Password; ClearNewPassword drops it. Every operation changes the
// stream in memory; the file changes on disk only through Serialize.
//
// Text encoding: user names and plain passwords are UTF-8 in a file whose
// CredFileVersion is above 1, text in the operative code page otherwise.
//
// Ownership and threads as CQZGCredFile. Failure: setters return -1 after
// QZSPR001E; the password operations are the kinds'.

#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"

class CQZGI18NDestructibleString;

class CQZGCredFilePassword : public CQZGCredFile {
public:
    explicit CQZGCredFilePassword(CQZGParmsStream* stream);
    ~CQZGCredFilePassword() override;

    Stringic GetLogonUserName() override;
    CQZGI18NString GetLogonUserNameI18N() override;
    bool IsRadius() override;

    virtual long GetPassword(CQZGI18NDestructibleString& out) = 0;
    virtual long GetNewPassword(CQZGI18NDestructibleString& out) = 0;
    virtual long SetPassword(CQZGI18NDestructibleString const& value) = 0;
    virtual long SetNewPassword(CQZGI18NDestructibleString const& value) = 0;
    // Removes NewPassword; 0 whether or not it was there.
    virtual long ClearNewPassword();
    // Moves the stored NewPassword into Password; with none pending it
    // changes nothing and returns 0. -1 after QZSCF003E.
    virtual long SaveNewPassword();
    virtual Stringic GetExternalAuthentication();
    // Stores the text as given; the choice list is checked with the stream.
    virtual long SetExternalAuthentication(MuscleString const& text);
    virtual long SetRadius(bool on);
    // true stores "Yes"; false removes the key.
    virtual long SetDisableSyncPasswordToDR(bool on);
    virtual bool GetDisableSyncPasswordToDR();
    virtual CQZGI18NString GetUserName();
    virtual long SetUserName(CQZGI18NString const& name);

    // ExternalAuthentication, Username, Password, NewPassword, Radius,
    // DisableSyncPasswordToDR.
    static void AddPasswordParms(CQZGParmsDescriptor& descriptor);
    // A new "InternalCredFileDesc": the password keys, then the base keys.
    static CQZGParmsDescriptor* BuildPasswordDescriptor();

protected:
    // The frame of the kinds whose secret lives in the file (regular and
    // enhanced): Password (next false) or NewPassword (next true).
    // Reading: the stored text (-8 without a message when missing), the
    // primary then the alternate key material, the verification report and
    // QZSCF034E on failure; the output is empty after any failure.
    long ReadPasswordValue(CQZGI18NDestructibleString& out, bool next);
    // Writing: the primary key material only; nothing is stored on failure.
    long WritePasswordValue(CQZGI18NDestructibleString const& value, bool next);
    // The kind's decipher step for a stored text.
    virtual Decipher SecretDecipher(destructablestring const& stored);
    // Whether the plain text is UTF-8 whatever the version.
    virtual bool SecretAlwaysUTF8();
    // Enciphers a value into its stored text, reporting its own failures.
    virtual long SecretEncipher(CQZGI18NDestructibleString const& value,
                                CQZGDestructableBuffer& stored);
};
