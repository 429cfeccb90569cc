#pragma once
// The encryptor of protocol versions above 720 and of every client: the
// seal of CKWDEncDecBase.h under a key derived from a material source (the
// slot texts joined and expanded with MGF1 over SHA-1 to 32 bytes; AES-128
// takes the first 16).
//
// DecryptText (and DecryptMessage) tries once with the current material; when that fails it
// switches the source to its alternate set (ErrorRebuild) and tries again,
// and every later encryption of this encryptor (the daemon's answer) uses
// the alternate set. A second failure passes out with its own reason.
// The key of the current set is derived at its first use and kept for the
// encryptor's life (CKWDKeptSeal), derived again only after ErrorRebuild.
// Owns the source (never null). One connection on one thread.

#include <memory>

#include "KeywardProtocol/CKWDEncDecBase.h"
#include "KeywardProtocol/IKWDMaterial.h"

class CKWDEncDecVarKey : public CKWDEncDecBase {
public:
    explicit CKWDEncDecVarKey(IKWDMaterial* material);
    ~CKWDEncDecVarKey() override;

    Stringic EncryptText(std::string_view text) override;
    destructablestring DecryptText(std::string_view text) override;
    // One unsealing attempt with the current material.
    destructablestring Decrypt(std::string_view text);

private:
    std::unique_ptr<IKWDMaterial> m_material;
    CKWDKeptSeal m_seal;
};
