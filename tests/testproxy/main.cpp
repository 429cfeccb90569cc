// testproxy: a loopback proxy for the transport's tests, made of the
// project's own layers. It speaks one proxy protocol towards its clients
// and relays each tunnel to a loopback address (only 127.0.0.1: it is no
// open proxy):
//
//   socks4   a SOCKS4 request (9 bytes and more: version, command, port,
//            address, a user id up to its NUL), answered 90;
//   socks5   the greeting, the user name and password sub-negotiation when
//            --user is given (else no authentication), an IPv4 connect;
//   connect  HTTPS CONNECT; with --user it wants credentials of --scheme:
//            Basic (the Proxy-Authorization line) or NTLM (negotiate, a
//            challenge in a 407, the authenticate message, whose NT
//            response it checks against the password).
//
//   relay    no proxy protocol: each connection is relayed to --target as
//            it is (a plain relay in front of a Vault, which the client
//            takes for the Vault itself).
//
// --fault scripts a misbehaviour: 401 or 407 (CONNECT refused with an
// unknown scheme), close (the connection closed before any answer), stall
// (the request read and nothing answered). A relay's faults act on what the
// target answers while they are switched on, SIGUSR1 switching them on and
// SIGUSR2 off (off at the start): damage (the last byte of every piece the
// target sends is flipped, which a sealed answer's check refuses),
// damage-once (the same for the next piece only, then the fault is off
// again), cut (the next piece the target sends is relayed in half, then
// both connections close, and the fault is off again).
//
//   testproxy --listen 127.0.0.1:PORT --mode socks4|socks5|connect|relay
//             --log FILE [--user U --password P] [--scheme Basic|NTLM]
//             [--target 127.0.0.1:PORT]
//             [--fault 401|407|close|stall|damage|damage-once|cut]
//
// Once listening it prints "READY <addr:port>". It logs one JSON line per
// handshake with what it received; the password and credential texts are
// never logged (their length and whether they matched are). It ends with
// status 0 on SIGTERM.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MultiPlatClient/ProxyAuthMessages.h"
#include "testvault/VaultLog.h"

namespace {

using testvault::JsonLine;
using testvault::VaultLog;
using Bytes = std::vector<unsigned char>;

constexpr int kWaitMs = 10000;

std::atomic<bool> g_Stop{false};
// A relay's fault is switched on (SIGUSR1) and off (SIGUSR2).
std::atomic<bool> g_FaultOn{false};

struct Options {
    std::string listen;
    std::string mode;
    std::string log;
    std::string user;
    std::string password;
    std::string scheme = "Basic";
    std::string fault;
    std::string target;
};

// The password's copy is wiped when the program ends.
struct WipedOptions : Options {
    ~WipedOptions() { OPENSSL_cleanse(password.data(), password.size()); }
};

void OnTerm(int) {
    g_Stop = true;
}

void OnFaultSwitch(int signal) {
    g_FaultOn = signal == SIGUSR1;
}

// "a.b.c.d:port" into `address`; false for anything else.
bool ParseAddress(std::string const& text, sockaddr_in& address) {
    std::size_t const colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(text.c_str() + colon + 1)));
    return ::inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) == 1;
}

std::string Hex(Bytes const& bytes) {
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

class Client {
public:
    Client(int fd, int id, Options const& options, VaultLog& log)
        : m_fd(fd), m_id(id), m_Options(options), m_Log(log) {}
    ~Client() { ::close(m_fd); }
    void Serve();

private:
    bool Read(void* out, std::size_t count) {
        auto* at = static_cast<unsigned char*>(out);
        while (count > 0) {
            pollfd item{m_fd, POLLIN, 0};
            if (::poll(&item, 1, kWaitMs) <= 0)
                return false;
            ssize_t const n = ::recv(m_fd, at, count, 0);
            if (n <= 0)
                return false;
            at += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool Write(void const* data, std::size_t count) {
        return ::send(m_fd, data, count, MSG_NOSIGNAL) == static_cast<ssize_t>(count);
    }
    bool Write(std::string const& text) { return Write(text.data(), text.size()); }
    // An HTTP header up to its empty line (at most 8 KiB).
    bool ReadHeader(std::string& header) {
        header.clear();
        char c = 0;
        while (header.size() < 8192 && Read(&c, 1)) {
            header.push_back(c);
            if (header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0)
                return true;
        }
        return false;
    }
    void Log(JsonLine line) { m_Log.Write(line.Number("conn", m_id)); }
    // A scripted fault before the answer: true when it ended the handshake.
    bool Misbehave(char const* step) {
        if (m_Options.fault == "close") {
            Log(JsonLine().Text("event", "fault").Text("fault", "close").Text("step", step));
            return true;
        }
        if (m_Options.fault == "stall") {
            Log(JsonLine().Text("event", "fault").Text("fault", "stall").Text("step", step));
            char byte = 0;
            while (!g_Stop && Read(&byte, 1)) {
            }
            return true;
        }
        return false;
    }

    bool Socks4(sockaddr_in& target);
    bool Socks5(sockaddr_in& target);
    bool Connect(sockaddr_in& target);
    bool CheckNtlm(std::string const& message, Bytes const& challenge);
    void Relay(sockaddr_in const& target);

    int m_fd;
    int m_id;
    Options const& m_Options;
    VaultLog& m_Log;
};

bool Client::Socks4(sockaddr_in& target) {
    Bytes request(8);
    if (!Read(request.data(), request.size()))
        return false;
    std::string userId;
    for (char c = 1; c != '\0';) {
        if (!Read(&c, 1) || userId.size() > 255)
            return false;
        if (c != '\0')
            userId.push_back(c);
    }
    request.push_back(0);
    Log(JsonLine().Text("event", "socks4").Text("request", Hex(request)).Text("user", userId));
    if (Misbehave("request"))
        return false;
    target.sin_family = AF_INET;
    std::memcpy(&target.sin_port, request.data() + 2, 2);
    std::memcpy(&target.sin_addr, request.data() + 4, 4);
    unsigned char const granted[8] = {0x00, 0x5A, 0, 0, 0, 0, 0, 0};
    return request[0] == 4 && request[1] == 1 && Write(granted, sizeof granted);
}

bool Client::Socks5(sockaddr_in& target) {
    unsigned char head[2];
    if (!Read(head, 2) || head[0] != 5)
        return false;
    Bytes greeting(head, head + 2);
    Bytes methods(head[1]);
    if (!Read(methods.data(), methods.size()))
        return false;
    greeting.insert(greeting.end(), methods.begin(), methods.end());
    bool const wantsAuth = !m_Options.user.empty();
    unsigned char const method = wantsAuth ? 0x02 : 0x00;
    bool offered = false;
    for (unsigned char m : methods)
        offered = offered || m == method;
    Log(JsonLine().Text("event", "socks5-greeting").Text("greeting", Hex(greeting)));
    if (Misbehave("greeting"))
        return false;
    unsigned char const choice[2] = {0x05, offered ? method : static_cast<unsigned char>(0xFF)};
    if (!Write(choice, 2) || !offered)
        return false;
    if (wantsAuth) {
        unsigned char version = 0, length = 0;
        std::string user, password;
        bool ok = Read(&version, 1) && Read(&length, 1);
        user.resize(length);
        ok = ok && Read(user.data(), user.size()) && Read(&length, 1);
        password.resize(length);
        ok = ok && Read(password.data(), password.size());
        // An empty password travels as one zero byte (a length of 0 is none).
        std::size_t const given = password == std::string(1, '\0') ? 0 : password.size();
        bool const matched = ok && user == m_Options.user && given == m_Options.password.size() &&
                             CRYPTO_memcmp(password.data(), m_Options.password.data(), given) == 0;
        Log(JsonLine()
                .Text("event", "socks5-auth")
                .Number("version", version)
                .Text("user", user)
                .Number("passwordLength", static_cast<std::int64_t>(password.size()))
                .Bool("accepted", matched));
        OPENSSL_cleanse(password.data(), password.size());
        unsigned char const status[2] = {0x01, static_cast<unsigned char>(matched ? 0 : 1)};
        if (!ok || !Write(status, 2) || !matched)
            return false;
    }
    Bytes request(10);
    if (!Read(request.data(), request.size()))
        return false;
    Log(JsonLine().Text("event", "socks5-request").Text("request", Hex(request)));
    if (request[0] != 5 || request[1] != 1 || request[3] != 1)
        return false;
    target.sin_family = AF_INET;
    std::memcpy(&target.sin_addr, request.data() + 4, 4);
    std::memcpy(&target.sin_port, request.data() + 8, 2);
    unsigned char const granted[10] = {0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0, 0};
    return Write(granted, sizeof granted);
}

// The value of the first header line that starts with `name` (case heeded),
// without its line end; empty when there is none.
std::string HeaderValue(std::string const& header, char const* name) {
    std::size_t const at = header.find(std::string("\r\n") + name);
    if (at == std::string::npos)
        return "";
    std::size_t const start = at + 2 + std::strlen(name);
    return header.substr(start, header.find("\r\n", start) - start);
}

// The header as it is logged: a credential's text replaced by its length.
std::string Masked(std::string header) {
    std::string const name = "\r\nProxy-Authorization: ";
    for (std::size_t at = header.find(name); at != std::string::npos;
         at = header.find(name, at + 1)) {
        std::size_t const start = at + name.size();
        std::size_t const space = header.find(' ', start);
        std::size_t const end = header.find("\r\n", start);
        if (space == std::string::npos || space > end)
            continue;
        header.replace(space + 1, end - space - 1, "<" + std::to_string(end - space - 1) + ">");
    }
    return header;
}

std::string Base64(Bytes const& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int const n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                  static_cast<int>(data.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

Bytes FromBase64(std::string const& text) {
    Bytes out(text.size() / 4 * 3 + 3);
    int const n = EVP_DecodeBlock(out.data(), reinterpret_cast<unsigned char const*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return {};
    std::size_t padding = 0;
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        ++padding;
    out.resize(static_cast<std::size_t>(n) - std::min<std::size_t>(padding, 2));
    return out;
}

bool Client::CheckNtlm(std::string const& message, Bytes const& challenge) {
    Bytes const authenticate = FromBase64(message);
    if (authenticate.size() < 28 || std::memcmp(authenticate.data(), "NTLMSSP", 8) != 0 ||
        authenticate[8] != 3)
        return false;
    std::size_t const length = authenticate[20] | (authenticate[21] << 8);
    std::size_t const offset = authenticate[24] | (authenticate[25] << 8) |
                               (authenticate[26] << 16) |
                               (static_cast<std::size_t>(authenticate[27]) << 24);
    unsigned char expected[24];
    if (length != 24 || offset > authenticate.size() || authenticate.size() - offset < 24 ||
        ComputeNtlmResponse(m_Options.password.c_str(), challenge.data(), expected) != 0)
        return false;
    bool const matched = CRYPTO_memcmp(expected, authenticate.data() + offset, 24) == 0;
    OPENSSL_cleanse(expected, sizeof expected);
    return matched;
}

bool Client::Connect(sockaddr_in& target) {
    std::string header;
    if (!ReadHeader(header))
        return false;
    std::string const credential = HeaderValue(header, "Proxy-Authorization: ");
    JsonLine line = JsonLine().Text("event", "connect").Text("header", Masked(header));
    if (Misbehave("connect")) {
        Log(std::move(line));
        return false;
    }
    if (m_Options.fault == "407" || m_Options.fault == "401") {
        Log(std::move(line));
        Write(m_Options.fault == "407"
                  ? "HTTP/1.1 407 Proxy Authentication Required\r\n"
                    "Proxy-Authenticate: Mystery realm=\"test\"\r\n\r\n"
                  : "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Mystery\r\n\r\n");
        return false;
    }
    bool accepted = m_Options.user.empty();
    if (!accepted && m_Options.scheme == "Basic") {
        std::string plain = m_Options.user + ":" + m_Options.password;
        std::string const expected = "Basic " + Base64(Bytes(plain.begin(), plain.end()));
        OPENSSL_cleanse(plain.data(), plain.size());
        accepted = credential.size() == expected.size() &&
                   CRYPTO_memcmp(credential.data(), expected.data(), expected.size()) == 0;
    } else if (!accepted && m_Options.scheme == "NTLM" && credential.rfind("NTLM ", 0) == 0) {
        // The negotiate message: answered with a challenge on this connection.
        Bytes challenge(8);
        RAND_bytes(challenge.data(), 8);
        Bytes message(48, 0);
        std::memcpy(message.data(), "NTLMSSP", 8);
        message[8] = 2;
        message[16] = 48;  // the empty target name at the end
        message[20] = 0x01;
        message[21] = 0x82;
        std::memcpy(message.data() + 24, challenge.data(), 8);
        Log(std::move(line.Text("step", "negotiate")));
        if (!Write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM " +
                   Base64(message) + "\r\nProxy-Connection: Keep-Alive\r\n\r\n") ||
            !ReadHeader(header))
            return false;
        std::string const answer = HeaderValue(header, "Proxy-Authorization: ");
        line = JsonLine().Text("event", "connect").Text("header", Masked(header));
        accepted = answer.rfind("NTLM ", 0) == 0 && CheckNtlm(answer.substr(5), challenge);
    }
    Log(std::move(line.Bool("accepted", accepted)));
    if (!accepted) {
        Write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: " +
              m_Options.scheme + " realm=\"test\"\r\n\r\n");
        return false;
    }
    // "CONNECT a.b.c.d:port HTTP/1.x"
    std::size_t const space = header.find(' ');
    std::size_t const colon = header.find(':', space);
    std::size_t const end = header.find(' ', colon);
    if (space == std::string::npos || colon == std::string::npos || end == std::string::npos ||
        header.compare(0, 8, "CONNECT ") != 0)
        return false;
    std::string const address = header.substr(space + 1, colon - space - 1);
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(std::atoi(header.c_str() + colon + 1)));
    if (::inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        return false;
    return Write("HTTP/1.0 200 Connection established\r\n\r\n");
}

void Client::Relay(sockaddr_in const& target) {
    if (target.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
        Log(JsonLine().Text("event", "refused").Text("reason", "not a loopback target"));
        return;
    }
    int const next = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (next < 0 ||
        ::connect(next, reinterpret_cast<sockaddr const*>(&target), sizeof target) != 0) {
        Log(JsonLine().Text("event", "refused").Text("reason", std::strerror(errno)));
        if (next >= 0)
            ::close(next);
        return;
    }
    Log(JsonLine().Text("event", "tunnel").Number("port", ntohs(target.sin_port)));
    pollfd items[2] = {{m_fd, POLLIN, 0}, {next, POLLIN, 0}};
    char buffer[16384];
    bool open = true;
    while (open && !g_Stop) {
        if (::poll(items, 2, 200) <= 0)
            continue;
        for (int i = 0; i < 2 && open; ++i) {
            if ((items[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            ssize_t n = ::recv(items[i].fd, buffer, sizeof buffer, 0);
            // What the target answers, while the relay's fault is on.
            bool const once = m_Options.fault != "damage";
            bool const faulty =
                i == 1 && n > 0 && (once ? g_FaultOn.exchange(false) : g_FaultOn.load());
            if (faulty && m_Options.fault == "cut") {
                Log(JsonLine().Text("event", "cut").Number("bytes", n));
                n /= 2;
                open = false;
            } else if (faulty) {
                buffer[n - 1] = static_cast<char>(buffer[n - 1] ^ 0x5A);
                Log(JsonLine().Text("event", "damage").Number("bytes", n));
            }
            bool const sent = n > 0 && ::send(items[1 - i].fd, buffer, static_cast<std::size_t>(n),
                                              MSG_NOSIGNAL) == n;
            open = open && sent;
        }
    }
    ::close(next);
}

void Client::Serve() {
    sockaddr_in target{};
    bool const ready = m_Options.mode == "relay"    ? ParseAddress(m_Options.target, target)
                       : m_Options.mode == "socks4" ? Socks4(target)
                       : m_Options.mode == "socks5" ? Socks5(target)
                                                    : Connect(target);
    if (ready)
        Relay(target);
    Log(JsonLine().Text("event", "close"));
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string const key = argv[i];
        std::string const value = argv[i + 1];
        if (key == "--listen")
            options.listen = value;
        else if (key == "--mode")
            options.mode = value;
        else if (key == "--log")
            options.log = value;
        else if (key == "--user")
            options.user = value;
        else if (key == "--password")
            options.password = value;
        else if (key == "--scheme")
            options.scheme = value;
        else if (key == "--fault")
            options.fault = value;
        else if (key == "--target")
            options.target = value;
        else
            return false;
    }
    sockaddr_in unused{};
    return argc % 2 == 1 && !options.listen.empty() && !options.log.empty() &&
           (options.mode == "socks4" || options.mode == "socks5" || options.mode == "connect" ||
            (options.mode == "relay" && ParseAddress(options.target, unused)));
}

}  // namespace

int main(int argc, char** argv) {
    WipedOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: testproxy --listen ADDR:PORT --mode socks4|socks5|connect|relay "
                     "--log FILE [--user U --password P] [--scheme Basic|NTLM] "
                     "[--target ADDR:PORT] [--fault 401|407|close|stall|damage|damage-once|cut]\n");
        return 2;
    }
    struct sigaction term {};
    term.sa_handler = OnTerm;
    ::sigaction(SIGTERM, &term, nullptr);
    struct sigaction faultSwitch {};
    faultSwitch.sa_handler = OnFaultSwitch;
    ::sigaction(SIGUSR1, &faultSwitch, nullptr);
    ::sigaction(SIGUSR2, &faultSwitch, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    VaultLog log;
    if (!log.Open(options.log)) {
        std::fprintf(stderr, "testproxy: cannot open %s\n", options.log.c_str());
        return 1;
    }
    std::size_t const colon = options.listen.rfind(':');
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(std::atoi(options.listen.c_str() + colon + 1)));
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int const one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t length = sizeof at;
    if (colon == std::string::npos ||
        ::inet_pton(AF_INET, options.listen.substr(0, colon).c_str(), &at.sin_addr) != 1 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        std::fprintf(stderr, "testproxy: cannot listen on %s: %s\n", options.listen.c_str(),
                     std::strerror(errno));
        return 1;
    }
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &at.sin_addr, address, sizeof address);
    std::printf("READY %s:%d\n", address, ntohs(at.sin_port));
    std::fflush(stdout);
    log.Write(JsonLine().Text("event", "ready").Text("mode", options.mode));

    std::vector<std::thread> clients;
    int id = 0;
    while (!g_Stop) {
        pollfd item{listener, POLLIN, 0};
        if (::poll(&item, 1, 200) <= 0)
            continue;
        int const fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        clients.emplace_back([fd, number = ++id, &options, &log] {
            Client client(fd, number, options, log);
            client.Serve();
        });
    }
    ::close(listener);
    for (std::thread& client : clients)
        client.join();
    return 0;
}
