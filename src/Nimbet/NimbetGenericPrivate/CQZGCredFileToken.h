#pragma once
// CQZGCredFileToken: the token credential file (CredFileType "Token"). The
// Vault password is sealed with an RSA key pair kept on a PKCS#11 token; the
// file names the token's module (DllPath), keeps the token PIN enciphered
// under the key material of the verification attributes (Pin) and binds
// itself to one token by its serial number (TokenSerial, compared without
// regard to case). The token objects carry the label "tolvex-authfile".
//
// Every token-backed operation (GetPassword, GetNewPassword, SetPassword,
// SetNewPassword, SetTokenPassword) opens the token, uses it and closes it
// again; processes that use one module wait for each other up to 30,000 ms.
// SaveNewPassword moves the sealed text without the token.
//
// The module is loaded by whatever process opens the file, the root daemon
// among them: it is loaded only from an absolute path whose file and every
// folder above it (also the folders of a link on the way) are owned by root,
// or by the user the process runs as, and writable by no group or other
// user; the file is loaded under its resolved path. Otherwise the open is
// refused with QZSCF002E, which names the module and says why.
//
// Ownership: the token handle is set only inside an operation. One thread at
// a time. Results: 0, -1, the parameter layer's error number (the PIN
// setters), or the negative number of the message set: QZSGN003E (a PKCS#11
// step failed), QZSGN004E (a fresh token without initialisation, or another
// token's serial), QZSCF002E, QZSCF004E, QZSCF005E, QZSCF006E, QZSCF034E.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"

struct vqcrypto_pkcs11_token;

class CQZGCredFileToken : public CQZGCredFilePassword {
public:
    static constexpr char const* kTokenLabel = "tolvex-authfile";
    // The working areas of sealed texts and of the PIN.
    static constexpr unsigned kWorkSize = 2500;

    CQZGCredFileToken(CQZGParmsStream* stream, bool tolerant);
    ~CQZGCredFileToken() override;

    long GetPassword(CQZGI18NDestructibleString& out) override;
    // -1 when NewPassword is missing; the output is set only after an unseal.
    long GetNewPassword(CQZGI18NDestructibleString& out) override;
    long SetPassword(CQZGI18NDestructibleString const& value) override;
    // An empty value removes NewPassword (0) without the token, as the other
    // kinds do.
    long SetNewPassword(CQZGI18NDestructibleString const& value) override;

    // With setPinAndPath, stores the PIN and the module path first; then
    // opens the token (initialising a fresh one with initToken, storing its
    // serial when the file has none) and seals the password into Password.
    long SetTokenPassword(CQZGI18NDestructibleString const& password, bool setPinAndPath,
                          bool initToken, char const* pin, char const* modulePath);
    long OpenToken(bool initToken, bool storeSerial);
    long CloseToken();
    long SetPin(destructablestring const& pin);
    long GetPin(MuscleString& out);
    // The PIN deciphered under the built-in constant key (legacy files);
    // empty after QZSCF004E.
    destructablestring GetConstKeyPin();
    long GetConstKeyPin(destructablestring& out);
    long SetStoredPin(MuscleString const& text);
    long SetTokenSerial(MuscleString const& serial);
    long SetDllPath(CQZGUnixFSFileName const& path);
    CQZGUnixFSFileName GetDllPath();

    static CQZGParmsDescriptor* GetTokenDescriptor();
    static CQZGParmsDescriptor* BuildTokenDescriptor();

    // Whether a PKCS#11 module may be loaded from `path`: true with the
    // resolved path, false with the reason.
    static bool IsTrustedModulePath(char const* path, std::string& resolved, std::string& reason);

private:
    // Seals the value into the key at `path` with the open token.
    long SealInto(CQZGI18NDestructibleString const& value, char const* path);
    // Unseals the stored text with the open token into `out`.
    long UnsealText(destructablestring const& stored, CQZGI18NDestructibleString& out);
    // OpenToken, the work, CloseToken on every path.
    template <typename Work>
    long WithOpenToken(bool initToken, bool storeSerial, long openFailure, Work work);
    long Pkcs11Failure(long rc, int line);

    vqcrypto_pkcs11_token* m_pToken = nullptr;
};
