#include "QZProviderEngine/KWDEncDecChoice.h"

#include "KeywardProtocol/CKWDEncDecConstKey.h"
#include "KeywardProtocol/CKWDEncDecVarKey.h"

std::unique_ptr<CKWDMaterialHostSocket> NewMaterialHostSocket(int socket) {
    return std::make_unique<CKWDMaterialHostSocket>(socket);
}

std::unique_ptr<CKWDMaterialSocket> NewMaterialSocket(int socket) {
    return std::make_unique<CKWDMaterialSocket>(socket);
}

std::unique_ptr<CKWDEncDecBase> CreateEncDecForVersion(int protocolVersion, int protocolInfo,
                                                       int socket) {
    std::unique_ptr<CKWDMaterialSocket> material;
    switch (CKWDEncDecBase::SelectEncryptor(protocolVersion, protocolInfo)) {
        case CKWDEncDecBase::EKind::kPlain:
            return std::make_unique<CKWDEncDecPlain>();
        case CKWDEncDecBase::EKind::kConstKey:
            return std::make_unique<CKWDEncDecConstKey>();
        case CKWDEncDecBase::EKind::kVarKeyHostAndPort:
            material = NewMaterialHostSocket(socket);
            break;
        case CKWDEncDecBase::EKind::kVarKeyPort:
            material = NewMaterialSocket(socket);
            break;
        case CKWDEncDecBase::EKind::kNone:
            return nullptr;
    }
    material->generateFromMaterial();
    return std::make_unique<CKWDEncDecVarKey>(material.release());
}
