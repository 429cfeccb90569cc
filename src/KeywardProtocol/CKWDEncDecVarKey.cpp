#include "KeywardProtocol/CKWDEncDecVarKey.h"

#include "KeywardProtocol/CKWDProtocolExceptions.h"

namespace {
constexpr char kUnit[] = "KWDEncDecVarKey";
}

CKWDEncDecVarKey::CKWDEncDecVarKey(IKWDMaterial* material) : m_material(material) {}

CKWDEncDecVarKey::~CKWDEncDecVarKey() = default;

Stringic CKWDEncDecVarKey::EncryptText(std::string_view text) {
    return m_seal.Seal(text, m_material->GetMaterialArray(), m_material->GetSize(), kUnit);
}

destructablestring CKWDEncDecVarKey::Decrypt(std::string_view text) {
    return m_seal.Unseal(text, m_material->GetMaterialArray(), m_material->GetSize(), kUnit);
}

destructablestring CKWDEncDecVarKey::DecryptText(std::string_view text) {
    try {
        return Decrypt(text);
    } catch (CKWDProtocolFailEncryptDecrypt const&) {
        m_material->ErrorRebuild();
        m_seal.Drop();
    }
    return Decrypt(text);
}
