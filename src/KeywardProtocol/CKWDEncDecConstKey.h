#pragma once
// The encryptor of protocol versions 501 to 720: the seal of CKWDEncDecBase.h
// under the cryptography library's constant key, one value shared by every
// end of the system (AES-128 takes its first 16 bytes), made once an
// encryptor.

#include "KeywardProtocol/CKWDEncDecBase.h"

class CKWDEncDecConstKey : public CKWDEncDecBase {
public:
    Stringic EncryptText(std::string_view text) override;
    destructablestring DecryptText(std::string_view text) override;

private:
    CKWDKeptSeal m_seal;
};
