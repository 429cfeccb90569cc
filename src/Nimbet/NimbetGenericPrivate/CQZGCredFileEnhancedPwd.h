#pragma once
// CQZGCredFileEnhancedPwd: the password files protected by the operating
// system's data-protection service for the machine
// (CQZGCredFileEnhancedPwdMachine, "EnhancedPasswordMachine") or for the OS
// user (CQZGCredFileEnhancedPwdUser, "EnhancedPasswordUser"), with raw key
// material of the verification attributes as additional entropy; the stored
// form is the hex text of the protected blob of the UTF-8 password and its
// NUL.
//
// Linux has no such service: these files are recognised, constructed and
// checked and keep their other values, but every password read fails with
// QZSCF004E ("Credential file [<path>] cannot be used under this platform")
// and then QZSCF034E, and every non-empty password write with QZSCF005E,
// leaving the stored values untouched.
//
// Ownership and threads as CQZGCredFile.

#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"

class CQZGCredFileEnhancedPwd : public CQZGCredFilePassword {
public:
    CQZGCredFileEnhancedPwd(CQZGParmsStream* stream, bool tolerant);
    ~CQZGCredFileEnhancedPwd() override;

    long GetPassword(CQZGI18NDestructibleString& out) override;
    long GetNewPassword(CQZGI18NDestructibleString& out) override;
    long SetPassword(CQZGI18NDestructibleString const& value) override;
    long SetNewPassword(CQZGI18NDestructibleString const& value) override;

    long SetPasswordValue(CQZGI18NDestructibleString const& value, bool next);
    long GetPasswordValue(CQZGI18NDestructibleString& out, bool next);
    // 0 with the hex text of the blob in `out`, or a non-zero code.
    long ProtectValue(char const* text, CQZGDestructableBuffer& out,
                      SQZGKeyMaterialElement const* elements, int count);
    // Sets QZSCF004E and returns its number: nothing can be unprotected here.
    long UnprotectValue(destructablestring const& stored, CQZGDestructableBuffer& out);

    static CQZGParmsDescriptor* GetPasswordDescriptor();

protected:
    Decipher SecretDecipher(destructablestring const& stored) override;
    bool SecretAlwaysUTF8() override { return true; }
    long SecretEncipher(CQZGI18NDestructibleString const& value,
                        CQZGDestructableBuffer& stored) override;
};

class CQZGCredFileEnhancedPwdMachine : public CQZGCredFileEnhancedPwd {
public:
    CQZGCredFileEnhancedPwdMachine(CQZGParmsStream* stream, bool tolerant);
};

class CQZGCredFileEnhancedPwdUser : public CQZGCredFileEnhancedPwd {
public:
    CQZGCredFileEnhancedPwdUser(CQZGParmsStream* stream, bool tolerant);
};
