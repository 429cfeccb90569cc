/*
 * Makes the connection's local port the sole key text.
 */
#include "Qorlin/QorlinCommon/CQRLNMaterial.h"

#include <string>

#include "OSObjects/CQZGOSOSocket.h"

CQRLNMaterial::~CQRLNMaterial() = default;

void CQRLNMaterial::generateFromMaterial() {
    ResetKeyMaterialArray();
    addMaterial(std::to_string(getSocketPortNumber()).c_str());
}

int CQRLNMaterial::getSocketPortNumber() {
    // Zero counts as known; only a negative port asks the socket.
    if (m_iPort >= 0)
        return m_iPort;
    return CQZGOSOSocket::GetSocketPortNumber(m_iSocket);
}
