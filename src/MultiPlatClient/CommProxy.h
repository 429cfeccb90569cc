#pragma once
// Reaching a Vault through a proxy: the handshake that turns a fresh TCP
// connection to the proxy into a tunnel to the Vault (SOCKS4, SOCKS5 with
// user name and password, HTTPS proxies with the CONNECT method and Basic or
// NTLM credentials), and the negotiation that runs after a logon failed
// because the proxy asked for credentials. An HTTP proxy needs no handshake:
// its connection is the session's, and every request is wrapped as an HTTP
// request (SessionTypeSend in CommFraming.h).
//
// Results and state. ConnectViaProxy leaves the proxy status and diagnostic
// text of the block's ProxySettings (the table in Comm_server_block.h) for
// the logon, which reads them right after a failed connect; both are cleared
// at the start of every connect. The scheme and the authentication-required
// flag persist between logons.
//
// Secrets. The proxy password goes only to the proxy (Proxy-Authorization,
// the SOCKS5 sub-negotiation, NTLM); it is never logged, and request buffers
// that held it are wiped.
//
// Every wait is bounded by the calling thread's request time-out. One thread
// per block at a time (the session layer serialises).

#include "MultiPlatClient/Comm_server_block.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

struct UIContext;

// Proxy status values of a failed handshake (besides an HTTP status code).
enum : std::int32_t {
    PROXY_STATUS_SEND_FAILED = -992,
    PROXY_STATUS_NO_ANSWER = -994,
    PROXY_STATUS_UNKNOWN = -995,
    PROXY_STATUS_BAD_TYPE = -996,
    PROXY_STATUS_BAD_REPLY = -997,
    PROXY_STATUS_CONNECT_TIMEOUT = -998,
    PROXY_STATUS_CLOSED = -999,
};

// With the proxy enabled: connects the non-blocking, not yet connected
// `socket` to the proxy and runs the handshake of the proxy type towards the
// Vault's `remote` address; otherwise connects it directly. 0 (tunnel or
// direct connection ready) or -1 (the proxy status, the diagnostic text and
// the last communication error say why). The socket stays non-blocking.
long ConnectViaProxy(Comm_server_block* block, int socket, sockaddr const* remote,
                     unsigned remoteLength);

// What a proxy's demand for credentials came to.
enum class ProxyCredentials : std::uint8_t { Supplied, Refused };

// After a logon through an enabled proxy failed with proxy status 401 or 407:
// reads the schemes the proxy offers and asks the user interface for proxy
// credentials. Supplied: the user interface gave them (they are in the
// block's proxy settings and the logon's user-interface transaction is
// ended): the caller logs on again from the start. Refused: *result is -9
// (no credentials to offer, OWBCM044S in the error text) or -2.
ProxyCredentials NegotiateProxyAuthentication(Comm_server_block* block, UIContext* context,
                                              long* result);

// The end of an HTTP reply header within `bytes`: the length of the header
// (CR LF CR LF, or two bare LF in a row, included), or 0 when it is not
// there. The proxy's header reader and the HTTP-wrapped receive share it.
std::size_t FindHttpHeaderEnd(char const* bytes, std::size_t length);
