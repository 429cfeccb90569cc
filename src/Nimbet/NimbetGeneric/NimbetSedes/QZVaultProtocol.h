#pragma once
// The root of every answer record, and the process-wide start and role of the
// Vault protocol layer.
//
// Init starts the layer in the client (mode 0) or server (mode 1) role; the
// answer records refuse to convert before it ran and read answers in the client
// role only. In this system the transport's start-up calls Init(0) before any
// request is built. Each object carries a marker (never sent) by which
// CheckUsage tells a protocol object from other memory.
//
// Threads: Init runs during start-up, before threads share the layer; the
// flags are only read afterwards. Failure: CheckUsage raises
// QZVaultProtocolWrongUsageException (GXFMT015E).

#include <cstdint>

class QZVaultProtocol {
public:
    static constexpr std::uint32_t kProtocolMarker = 0x69781534;

    QZVaultProtocol() = default;
    QZVaultProtocol(QZVaultProtocol const&) = default;
    QZVaultProtocol& operator=(QZVaultProtocol const&) = default;
    virtual ~QZVaultProtocol() = default;

    // Sets the role (0 client, 1 server, anything else neither), logs GXFMT010I
    // under LC_TRACE naming "Server" or "Client", then marks the layer started.
    static void Init(int mode);
    // GXFMT015E when the marker is not the protocol marker.
    void CheckUsage() const;

    static bool s_bClient;
    static bool s_bServer;
    static bool s_bInitialized;

protected:
    std::uint32_t m_uiProtocolMarker = kProtocolMarker;
};
