#include "MultiPlatClient/CommProxy.h"

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/ProxyAuthMessages.h"
#include "MultiPlatClient/SocketWait.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "Owbglbl/SafeString.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kConnectingToProxy[] = "Connecting to proxy server...";
constexpr char kProxyConnectingVault[] = "Proxy connecting Morvane server...";
constexpr char kUserAgentLine[] = "User-agent: Morvane (Mozilla 1.24b; Windows; I; 32-bit)\r\n";
constexpr std::size_t kMaxReplyHeader = 1255;
constexpr std::size_t kNtlmReplySize = 2500;
constexpr char kOWBCM044S[] = "OWBCM044S Proxy Authentication failure for User %s\n";
constexpr char kOWBCM047S[] =
    "OWBCM047S Your proxy server supports the following authentication methods:\n%s\nServer "
    "does not support any of these methods for the current proxy settings\n";

// A request text that is wiped when it goes (it may hold credentials).
struct WipedText {
    std::string text;
    ~WipedText() {
        if (!text.empty())
            OPENSSL_cleanse(text.data(), text.size());
    }
};

void SetDiagnostic(ProxySettings* proxy, char const* text) {
    SafeStrncpy(proxy->szDiagnostic, text, sizeof proxy->szDiagnostic);
}

long Fail(ProxySettings* proxy, std::int32_t status, char const* text = nullptr) {
    proxy->uiStatus = static_cast<std::uint32_t>(status);
    if (text != nullptr)
        SetDiagnostic(proxy, text);
    return -1;
}

SocketWaitResult Wait(int socket, bool forWrite) {
    WaitBound const bound(GetRequestTimeout());
    return WaitForSocket(socket, forWrite, bound);
}

// Sends all bytes (waiting while the socket is full); the count sent.
long SendAll(int socket, void const* data, std::size_t length) {
    auto const* bytes = static_cast<unsigned char const*>(data);
    std::size_t sent = 0;
    while (sent < length) {
        ssize_t const count = ::send(socket, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            Wait(socket, true) == SocketWaitResult::Ready)
            continue;
        if (count < 0 && errno == ETIMEDOUT)
            SetLastCommError(COMM_ERROR_TIMEOUT);
        break;
    }
    return static_cast<long>(sent);
}

// Exactly `length` bytes of a SOCKS reply: true when they all arrived; a wait
// that times out sets the last communication error 501.
bool ReadReply(int socket, unsigned char* out, std::size_t length) {
    std::size_t got = 0;
    while (got < length) {
        SocketWaitResult const ready = Wait(socket, false);
        if (ready == SocketWaitResult::TimedOut) {
            SetLastCommError(COMM_ERROR_TIMEOUT);
            return false;
        }
        if (ready == SocketWaitResult::Failed)
            return false;
        ssize_t const count = ::recv(socket, out + got, length - got, 0);
        if (count > 0) {
            got += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (count < 0 && errno == ETIMEDOUT)
            SetLastCommError(COMM_ERROR_TIMEOUT);
        return false;
    }
    return true;
}

sockaddr_in const* VaultAddress(sockaddr const* remote) {
    return reinterpret_cast<sockaddr_in const*>(remote);
}

long Socks4(Comm_server_block* block, int socket, sockaddr const* remote) {
    sockaddr_in const* vault = VaultAddress(remote);
    unsigned char request[9] = {4, 1};
    std::memcpy(request + 2, &vault->sin_port, 2);
    std::memcpy(request + 4, &vault->sin_addr.s_addr, 4);
    request[8] = 0;  // an empty user identifier
    if (SendAll(socket, request, sizeof request) < static_cast<long>(sizeof request))
        return -1;
    UIUpdateTransStatus(-1, block, kProxyConnectingVault);
    unsigned char reply[8];
    if (!ReadReply(socket, reply, sizeof reply))
        return -1;
    return reply[1] == 90 ? 0 : -1;
}

long Socks5(Comm_server_block* block, int socket, sockaddr const* remote) {
    ProxySettings* proxy = &block->Proxy;
    unsigned char const greeting[4] = {5, 2, 0, 2};
    if (SendAll(socket, greeting, sizeof greeting) < 4)
        return -1;
    UIUpdateTransStatus(-1, block, kProxyConnectingVault);
    unsigned char chosen[2];
    if (!ReadReply(socket, chosen, sizeof chosen))
        return -1;
    if (chosen[1] == 2) {
        std::size_t const userLength = strnlen(proxy->szUserName, sizeof proxy->szUserName - 1);
        std::size_t const passwordLength = strnlen(proxy->szPassword, sizeof proxy->szPassword - 1);
        unsigned char request[3 + 49 + 49 + 1] = {};
        std::size_t at = 0;
        request[at++] = 1;
        request[at++] = static_cast<unsigned char>(userLength);
        std::memcpy(request + at, proxy->szUserName, userLength);
        at += userLength;
        // An empty password goes as one zero byte.
        request[at++] = static_cast<unsigned char>(passwordLength == 0 ? 1 : passwordLength);
        if (passwordLength == 0)
            request[at++] = 0;
        std::memcpy(request + at, proxy->szPassword, passwordLength);
        at += passwordLength;
        long const sent = SendAll(socket, request, at);
        OPENSSL_cleanse(request, sizeof request);
        if (sent < static_cast<long>(at))
            return -1;
        unsigned char status[2];
        if (!ReadReply(socket, status, sizeof status))
            return -1;
        if (status[1] != 0)
            return Fail(proxy, 401);
    } else if (chosen[1] != 0) {
        return -1;
    }
    sockaddr_in const* vault = VaultAddress(remote);
    unsigned char request[10] = {5, 1, 0, 1};
    std::memcpy(request + 4, &vault->sin_addr.s_addr, 4);
    std::memcpy(request + 8, &vault->sin_port, 2);
    if (SendAll(socket, request, sizeof request) < static_cast<long>(sizeof request))
        return -1;
    unsigned char reply[10];
    if (!ReadReply(socket, reply, sizeof reply))
        return -1;
    return reply[1] == 0 ? 0 : -1;
}

// The end of an HTTP header, fed one byte at a time: state 4 is reached
// after CR LF CR LF or LF LF; any other byte starts the search again.
int NextHeaderEndState(int state, char byte) {
    switch (state) {
        case 0:
            return byte == '\r' ? 1 : (byte == '\n' ? 3 : 0);
        case 1:
            return byte == '\n' ? 2 : 0;
        case 2:
            return byte == '\r' ? 3 : 0;
        case 3:
            return byte == '\n' ? 4 : 0;
        default:
            return state;
    }
}

std::string ConnectLines(Comm_server_block* block, sockaddr const* remote) {
    char line[512];
    std::snprintf(line, sizeof line, "CONNECT %s:%u HTTP/1.0\r\n", block->szServerAddress,
                  static_cast<unsigned>(ntohs(VaultAddress(remote)->sin_port)));
    return std::string(line) + kUserAgentLine;
}

// Reads the proxy's reply header byte by byte (at most 1255 bytes) and takes
// its status code. 0 on 200, else -1 with the status set.
long ReadConnectReply(Comm_server_block* block, int socket, char const* savedStatus) {
    ProxySettings* proxy = &block->Proxy;
    char reply[kMaxReplyHeader + 1] = {};
    std::size_t length = 0;
    int state = 0;
    while (state != 4) {
        if (length >= kMaxReplyHeader) {
            char text[sizeof proxy->szDiagnostic];
            std::snprintf(text, sizeof text,
                          "Unexpected response code received from Proxy server.\nDiagnostic "
                          "Information: %.900s",
                          reply);
            return Fail(proxy, PROXY_STATUS_BAD_REPLY, text);
        }
        char byte = 0;
        ssize_t const count = ::recv(socket, &byte, 1, 0);
        if (count == 0)
            return Fail(proxy, PROXY_STATUS_CLOSED,
                        "Proxy server closed the connection unexpectedly");
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                SocketWaitResult const ready = Wait(socket, false);
                if (ready == SocketWaitResult::TimedOut)
                    return Fail(proxy, PROXY_STATUS_NO_ANSWER,
                                "Timeout : Proxy server could not connect to Morvane "
                                "server.\nMorvane server did not respond.");
                if (ready == SocketWaitResult::Failed) {
                    UITSTrace(2, __FILE__, __LINE__, "%s", "Proxy Communication Error");
                    return -1;
                }
                continue;
            }
            char text[sizeof proxy->szDiagnostic];
            std::snprintf(text, sizeof text,
                          "Unexpected response received from Proxy server.\nDiagnostic "
                          "Information: %d %.900s",
                          static_cast<int>(count), reply);
            return Fail(proxy, PROXY_STATUS_CLOSED, text);
        }
        reply[length++] = byte;
        state = NextHeaderEndState(state, byte);
    }
    reply[length] = '\0';
    // The second blank-separated word is the status code.
    char const* code = std::strchr(reply, ' ');
    while (code != nullptr && *code == ' ')
        ++code;
    if (code == nullptr || !std::isdigit(static_cast<unsigned char>(*code))) {
        char text[sizeof proxy->szDiagnostic];
        std::snprintf(text, sizeof text,
                      "Unexpected response code received from Proxy server.\nDiagnostic "
                      "Information: %.900s",
                      reply);
        return Fail(proxy, PROXY_STATUS_BAD_REPLY, text);
    }
    int status = 0;
    char const* after = code;
    while (std::isdigit(static_cast<unsigned char>(*after)) && status < 100000)
        status = status * 10 + (*after++ - '0');
    if (status == 200) {
        proxy->uiStatus = 0;
        UIUpdateTransStatus(-1, block, savedStatus);
        return 0;
    }
    while (*after == ' ')
        ++after;
    proxy->uiStatus = static_cast<std::uint32_t>(status);
    SetDiagnostic(proxy, after);
    UITSTrace(2, __FILE__, __LINE__, "Failed to connect to Proxy server (Code %d)", status);
    if (status == 407 || status == 401)
        UIUpdateTransStatus(-1, block, kConnectingToProxy);
    return -1;
}

// The NTLM negotiation on the proxy connection; its second request (without
// the final empty line) into `request`. 0 or -1.
long NtlmExchange(Comm_server_block* block, int socket, sockaddr const* remote,
                  WipedText* request) {
    ProxySettings* proxy = &block->Proxy;
    char host[257] = {};
    ::gethostname(host, sizeof host - 1);
    char domain[sizeof proxy->szDomain] = {};
    SafeStrncpy(domain, proxy->szDomain, sizeof domain);
    for (char* c = host; *c != '\0'; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    for (char* c = domain; *c != '\0'; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    char negotiate[1024];
    if (BuildNtlmNegotiateMessage(domain, host, negotiate, sizeof negotiate) != 1)
        return -1;
    std::string const first = request->text + "Proxy-Connection: Keep-Alive\r\n" +
                              "Proxy-Authorization: " + proxy->szScheme + " " + negotiate +
                              "\r\n\r\n";
    if (SendAll(socket, first.data(), first.size()) <= 0)
        return Fail(proxy, PROXY_STATUS_SEND_FAILED,
                    "Failed to send command to Proxy server.\nDiagnostic Information: -1");
    Wait(socket, false);
    std::vector<char> reply(kNtlmReplySize + 1, '\0');
    ssize_t const count = ::recv(socket, reply.data(), kNtlmReplySize, 0);
    if (count > 0)
        reply[static_cast<std::size_t>(count)] = '\0';
    char const* marker = count > 0 ? std::strstr(reply.data(), "Authenticate: NTLM ") : nullptr;
    if (marker == nullptr) {
        reply[1023] = '\0';
        UITSTrace(2, __FILE__, __LINE__, "%s", "NTLM authentication failure");
        return Fail(proxy, 407, reply.data());
    }
    std::string challenge(marker + 19);
    std::size_t const end = challenge.find('\r');
    if (end != std::string::npos)
        challenge.resize(end);
    WipedText authenticate;
    authenticate.text.assign(4096, '\0');
    char reason[256] = {};
    if (BuildNtlmAuthenticateMessage(proxy->szUserName, proxy->szPassword, domain, host,
                                     challenge.c_str(), authenticate.text.data(),
                                     authenticate.text.size(), reason) != 1)
        return Fail(proxy, 407, reason);
    request->text = ConnectLines(block, remote) + "Proxy-Connection: Keep-Alive\r\n" +
                    "Proxy-Authorization: " + proxy->szScheme + " " + authenticate.text.c_str() +
                    "\r\n";
    return 0;
}

long HttpsConnect(Comm_server_block* block, int socket, sockaddr const* remote,
                  char const* savedStatus) {
    ProxySettings* proxy = &block->Proxy;
    WipedText request;
    request.text = ConnectLines(block, remote);
    if (proxy->bAuthRequired != 0) {
        if (std::strcmp(proxy->szScheme, "NTLM") == 0) {
            if (NtlmExchange(block, socket, remote, &request) != 0)
                return -1;
        } else if (std::strcmp(proxy->szScheme, "Basic") == 0) {
            char lines[512];
            if (BuildBasicAuthorizationLines(proxy->szUserName, proxy->szPassword, lines,
                                             sizeof lines) == 1)
                request.text += lines;
            OPENSSL_cleanse(lines, sizeof lines);
        } else {
            UITSTrace(2, __FILE__, __LINE__,
                      "Proxy authentication was required, and proxy auth type is unsupported. "
                      "AuthType = %s",
                      proxy->szScheme);
        }
    }
    request.text += "\r\n";
    long const sent = SendAll(socket, request.text.data(), request.text.size());
    if (sent <= 0) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Failed to send command to Proxy server.\nDiagnostic Information: %ld", sent);
        return Fail(proxy, PROXY_STATUS_SEND_FAILED, text);
    }
    UIUpdateTransStatus(-1, block, kProxyConnectingVault);
    SocketWaitResult const ready = Wait(socket, false);
    if (ready == SocketWaitResult::TimedOut)
        return Fail(proxy, PROXY_STATUS_NO_ANSWER,
                    "Timeout : Proxy server could not connect to Morvane server.\nMorvane server "
                    "did not respond.");
    if (ready == SocketWaitResult::Failed) {
        UITSTrace(2, __FILE__, __LINE__, "%s", "Proxy Communication Error");
        return -1;
    }
    return ReadConnectReply(block, socket, savedStatus);
}

// The direct connect; 0, or -1 with the last communication error.
long DirectConnect(int socket, sockaddr const* remote, unsigned remoteLength) {
    ::connect(socket, remote, remoteLength);
    SocketWaitResult const ready = Wait(socket, true);
    if (ready != SocketWaitResult::Ready) {
        // The connect's own EINPROGRESS would name the wrong cause in the
        // caller's OWBCM022S.
        if (ready == SocketWaitResult::TimedOut)
            errno = ETIMEDOUT;
        SetLastCommError(COMM_ERROR_TIMEOUT);
        return -1;
    }
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
        SetLastCommError(COMM_ERROR_PENDING_READ);
        return -1;
    }
    if (pending != 0) {
        SetLastCommError(COMM_ERROR_CONNECT);
        errno = pending;
        return -1;
    }
    return 0;
}

}  // namespace

std::size_t FindHttpHeaderEnd(char const* bytes, std::size_t length) {
    int state = 0;
    for (std::size_t i = 0; i < length; ++i) {
        char const byte = bytes[i];
        state = NextHeaderEndState(state, byte);
        if (state == 4)
            return i + 1;
    }
    return 0;
}

long ConnectViaProxy(Comm_server_block* block, int socket, sockaddr const* remote,
                     unsigned remoteLength) {
    ProxySettings* proxy = &block->Proxy;
    proxy->szDiagnostic[0] = '\0';
    proxy->uiStatus = 0;
    SetLastCommError(0);
    if (proxy->bEnabled == 0)
        return DirectConnect(socket, remote, remoteLength);
    ::connect(socket, reinterpret_cast<sockaddr const*>(&proxy->SocketAddress),
              sizeof proxy->SocketAddress);
    char savedStatus[255] = {};
    char const* last = UILastTransStatus();
    if (last != nullptr)
        SafeStrncpy(savedStatus, last, sizeof savedStatus);
    UIUpdateTransStatus(-1, block, kConnectingToProxy);
    if (Wait(socket, true) != SocketWaitResult::Ready)
        return Fail(proxy, PROXY_STATUS_CONNECT_TIMEOUT, "Timeout : Proxy server did not respond");
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0) {
        SetLastCommError(COMM_ERROR_CONNECT);
        errno = pending;
        return Fail(proxy, PROXY_STATUS_CLOSED, "Proxy server closed the connection unexpectedly");
    }
    switch (proxy->ucType) {
        case PROXY_TYPE_HTTP:
            return 0;
        case PROXY_TYPE_SOCKS4:
            return Socks4(block, socket, remote);
        case PROXY_TYPE_SOCKS5:
            return Socks5(block, socket, remote);
        case PROXY_TYPE_HTTPS:
            return HttpsConnect(block, socket, remote, savedStatus);
        default:
            UITSTrace(2, __FILE__, __LINE__, "%s", "Undefined proxy type");
            proxy->uiStatus = static_cast<std::uint32_t>(PROXY_STATUS_BAD_TYPE);
            return -1;
    }
}

ProxyCredentials NegotiateProxyAuthentication(Comm_server_block* block, UIContext* context,
                                              long* result) {
    ProxySettings* proxy = &block->Proxy;
    char failure[sizeof kOWBCM044S + sizeof proxy->szUserName];
    std::snprintf(failure, sizeof failure, kOWBCM044S, proxy->szUserName);
    if (proxy->bAuthRequired != 0)
        UIDisplayMsg(context, -1, -1, 0, failure, "");
    int answer = -1;
    if (proxy->ucType == PROXY_TYPE_HTTPS || proxy->ucType == PROXY_TYPE_HTTP) {
        std::string reply(proxy->szDiagnostic,
                          strnlen(proxy->szDiagnostic, sizeof proxy->szDiagnostic));
        for (char& c : reply)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        proxy->szScheme[0] = '\0';
        std::string offered;
        std::size_t at = reply.find("PROXY-AUTHENTICATE:");
        if (at != std::string::npos) {
            std::vector<std::string> words;
            std::string word;
            for (std::size_t i = at; i <= reply.size(); ++i) {
                char const c = i < reply.size() ? reply[i] : ' ';
                if (c == ' ' || c == '\r' || c == '\n') {
                    if (!word.empty())
                        words.push_back(word);
                    word.clear();
                } else {
                    word += c;
                }
            }
            for (std::size_t i = 0; i + 1 < words.size(); ++i)
                if (words[i] == "PROXY-AUTHENTICATE:")
                    offered += words[i + 1] + "\n";
        }
        auto offers = [&](char const* scheme) {
            return ("\n" + offered).find(std::string("\n") + scheme + "\n") != std::string::npos;
        };
        if (offers("BASIC")) {
            SafeStrncpy(proxy->szScheme, "Basic", sizeof proxy->szScheme);
            proxy->szDiagnostic[0] = '\0';
        }
        if (block->uiSessionType != COMM_SESSION_HTTP && offers("NTLM")) {
            SafeStrncpy(proxy->szScheme, "NTLM", sizeof proxy->szScheme);
            proxy->szDiagnostic[0] = '\0';
        }
        proxy->bAuthRequired = 1;
        if (proxy->szScheme[0] != '\0') {
            UIPauseServerTrans();
            answer = UIGetProxyUsernamePassword(proxy, context);
            UIResumeServerTrans();
        } else {
            std::string const text = [&] {
                std::vector<char> buffer(sizeof kOWBCM047S + offered.size() + 1);
                std::snprintf(buffer.data(), buffer.size(), kOWBCM047S, offered.c_str());
                return std::string(buffer.data());
            }();
            UIDisplayMsg(context, -1, -1, 0, text.c_str(), "");
            SetCommErrorText(block, "%s", text.c_str());
            answer = -1;
        }
    } else if (proxy->ucType == PROXY_TYPE_SOCKS5) {
        UIPauseServerTrans();
        answer = UIGetProxyUsernamePassword(proxy, context);
        UIResumeServerTrans();
        proxy->bAuthRequired = 1;
    }
    if (answer == 1) {
        SetThreadHandlerCode(0);
        UIStopCommInd();
        UIUpdateTransStatus(-1, block, "");
        UIEndServerTrans();
        return ProxyCredentials::Supplied;
    }
    if (answer == -9) {
        SetCommErrorText(block, "%s", failure);
        *result = -9;
    } else {
        *result = -2;
    }
    return ProxyCredentials::Refused;
}
