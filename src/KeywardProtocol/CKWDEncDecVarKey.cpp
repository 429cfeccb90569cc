#include "KeywardProtocol/CKWDEncDecVarKey.h"

#include "KeywardProtocol/CKWDProtocolExceptions.h"

namespace {
constexpr char kUnit[] = "KWDEncDecVarKey";
}

CKWDEncDecVarKey::CKWDEncDecVarKey(IKWDMaterial* material) : m_material(material) {}

CKWDEncDecVarKey::~CKWDEncDecVarKey() = default;

Stringic CKWDEncDecVarKey::EncryptMessage(destructablestring const& text) {
    return m_seal.Seal(text, m_material->GetMaterialArray(), m_material->GetSize(), kUnit);
}

destructablestring CKWDEncDecVarKey::Decrypt(Stringic const& text) {
    return m_seal.Unseal(text, m_material->GetMaterialArray(), m_material->GetSize(), kUnit);
}

destructablestring CKWDEncDecVarKey::DecryptMessage(Stringic const& text) {
    try {
        return Decrypt(text);
    } catch (CKWDProtocolFailEncryptDecrypt const&) {
        m_material->ErrorRebuild();
        m_seal.Drop();
    }
    return Decrypt(text);
}
