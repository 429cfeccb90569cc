#pragma once
// CQZGCredFileRegularPwd: the password credential file (CredFileType
// "Password"). Password and NewPassword hold the text of
// CQZGCryptoSvcs::EncryptBuffer of the plain password (UTF-8 above version 1,
// the code page otherwise, without its NUL) under the key material of the
// verification attributes, so a value deciphers only where the attributes
// that the file names match.
//
// For the conversion of legacy files it stores an old enciphered text as it
// is and deciphers texts made under the built-in constant key (3DES first,
// then the preferred algorithm).
//
// Ownership and threads as CQZGCredFile. Results: 0; -8 for a missing key;
// -1 after QZSPR001E; otherwise the negative number of the message set
// (QZSCF004E, QZSCF005E, QZSCF006E, QZSCF034E).

#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"

class CQZGCredFileRegularPwd : public CQZGCredFilePassword {
public:
    // Strict (tolerant false) refuses a file that does not load or check
    // with CQZGExceptionAssertion; tolerant builds a new file's object.
    CQZGCredFileRegularPwd(CQZGParmsStream* stream, bool tolerant);
    ~CQZGCredFileRegularPwd() override;

    long GetPassword(CQZGI18NDestructibleString& out) override;
    long GetNewPassword(CQZGI18NDestructibleString& out) override;
    long SetPassword(CQZGI18NDestructibleString const& value) override;
    // An empty value removes NewPassword (0) without enciphering anything.
    long SetNewPassword(CQZGI18NDestructibleString const& value) override;

    // The value at `path` deciphered under the built-in constant key; empty
    // when missing or when neither algorithm deciphers it (QZSCF004E).
    virtual CQZGI18NDestructibleString ConstDecryptValue(char const* path);
    // The same with a result: 0, -8 when missing, or the number of QZSCF004E.
    long ConstDecryptValue(char const* path, CQZGI18NDestructibleString& out);
    virtual long SetPasswordValue(CQZGI18NDestructibleString const& value, bool next);
    virtual long GetPasswordValue(CQZGI18NDestructibleString& out, bool next);
    // Store the text unchanged.
    virtual long SetStoredPassword(MuscleString const& text);
    virtual long SetStoredNewPassword(MuscleString const& text);

    static CQZGParmsDescriptor* GetPasswordDescriptor();
};
