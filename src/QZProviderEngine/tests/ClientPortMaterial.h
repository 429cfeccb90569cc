#pragma once
// The client's key material of a connection: its own local port, as the
// client library builds it (the daemon's end builds the same text from its
// peer port).

#include <string>

#include "KeywardProtocol/IKWDMaterial.h"

class ClientPortMaterial : public IKWDMaterial {
public:
    explicit ClientPortMaterial(int port) : m_port(std::to_string(port)) {}
    void generateFromMaterial() override {
        ResetKeyMaterialArray();
        addMaterial(m_port.c_str());
    }
    void ErrorRebuild() override { generateFromMaterial(); }

private:
    std::string m_port;
};
