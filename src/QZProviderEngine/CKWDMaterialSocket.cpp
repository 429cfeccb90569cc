#include "QZProviderEngine/CKWDMaterialSocket.h"

#include <cstdio>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"
#include "OSObjects/CQZGOSONetworkUtils.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"

MuscleString const CKWDMaterialHostSocket::FAILED_TO_GET_HOSTNAME("FailedToGetHostName");

CKWDMaterialSocket::~CKWDMaterialSocket() = default;

int CKWDMaterialSocket::getSocketPortNumber() {
    return QZSocketPeerProcess::PeerPort(m_socket);
}

void CKWDMaterialSocket::Fill(MuscleString const* host) {
    ResetKeyMaterialArray();
    if (host != nullptr)
        addMaterial(*host);
    QZGShortText<10> port;
    port << getSocketPortNumber();
    addMaterial(MuscleString(port.Cstr(), static_cast<unsigned>(port.Length())));
}

void CKWDMaterialSocket::generateFromMaterial() {
    Fill(nullptr);
}

void CKWDMaterialSocket::ErrorRebuild() {
    Fill(nullptr);
}

CKWDMaterialHostSocket::~CKWDMaterialHostSocket() = default;

MuscleString CKWDMaterialHostSocket::getHostName() {
    return CQZGOSONetworkUtils::GetHostName();
}

void CKWDMaterialHostSocket::generateFromMaterial() {
    MuscleString host;
    try {
        host = getHostName();
    } catch (CQZGException const&) {
        host = FAILED_TO_GET_HOSTNAME;
    }
    Fill(&host);
}

void CKWDMaterialHostSocket::ErrorRebuild() {
    Fill(&FAILED_TO_GET_HOSTNAME);
}
