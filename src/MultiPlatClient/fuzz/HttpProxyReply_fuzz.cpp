// Fuzz target of the readers of what a proxy or an HTTP front end sends: the
// bytes arrive on an HTTP-wrapped session's control connection and are read
// as the session's receive reads them (headers stripped, other statuses
// reported), then they stand as a proxy's 407 reply for the scheme
// negotiation. Nothing may read past the bytes given or the buffers sized by
// the reader.

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/CommProxy.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "Owbglbl/SafeString.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

int NoCredentials(ProxySettings*, UIContext*) {
    return -9;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size > 4096)
        return 0;
    UIGetCallbacks()->pfnGetProxyUsernamePassword = &NoCredentials;
    int status = 0;
    ParseHttpStatusLine(static_cast<long>(size), reinterpret_cast<char const*>(data), &status);
    FindHttpHeaderEnd(reinterpret_cast<char const*>(data), size);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    if (size > 0 && ::write(pair[1], data, size) != static_cast<ssize_t>(size)) {
        ::close(pair[0]);
        ::close(pair[1]);
        return 0;
    }
    ::shutdown(pair[1], SHUT_WR);
    Comm_server_block block;
    ResetCommBlockTransport(&block);
    block.uiSessionType = COMM_SESSION_HTTP;
    block.iControlSocket = pair[0];
    block.bOpen = 1;
    SetRequestTimeout(0);
    CommCallContext context{&block, 0, 0};
    std::vector<char> out(64);
    for (int i = 0; i < 8 && block.iControlSocket != 0; ++i) {
        long received = 0;
        if (ReceiveData(block.iControlSocket, static_cast<long>(out.size()), COMM_ERROR_TEXT_SIZE,
                        out.data(), block.szErrorText, &received, &context) != 0)
            break;
    }
    if (block.iControlSocket != 0)
        ::close(block.iControlSocket);
    ::close(pair[1]);

    std::string const reply(reinterpret_cast<char const*>(data), size);
    block.Proxy.bEnabled = 1;
    block.Proxy.ucType = PROXY_TYPE_HTTPS;
    SafeStrncpy(block.Proxy.szDiagnostic, reply.c_str(), sizeof block.Proxy.szDiagnostic);
    long result = 0;
    NegotiateProxyAuthentication(&block, nullptr, &result);
    return 0;
}
