#pragma once
// The key material of one end of a connection for the tests: one fixed port
// text, as the client builds it from its local port and the daemon from the
// peer port of the connection it accepted (both ends then derive the same
// key). The alternate set is the same text.

#include <string>

#include "KeywardProtocol/IKWDMaterial.h"

class PortMaterial : public IKWDMaterial {
public:
    explicit PortMaterial(int port) : m_port(std::to_string(port)) {}
    void generateFromMaterial() override {
        ResetKeyMaterialArray();
        addMaterial(m_port.c_str());
    }
    void ErrorRebuild() override { generateFromMaterial(); }

private:
    std::string m_port;
};
