#pragma once
// The test Vault's protocol engine on one TCP connection. Each frame starts
// with a 4-byte word (LONGBE, least significant byte first):
//
//   FD FF FF FF (-3)   the session marker: the word that follows counts
//   80 4C 01 03        the fixed greeting of a client (78 bytes, skipped)
//   FE FF FF FF (-2)   a pre-authentication key exchange (VaultPreAuth.h); the
//                      logon request that follows is sealed with its seal
//   bit 31 set         a data connection's ticket (value & 0x7FFFFFFF)
//   otherwise          the session word of a request message: -1 before
//                      logon, else the user index of a session
//
// A request message is read and checked (VaultRequest.h), each request is
// logged, counted against the fault list and served by its service
// (VaultServices.h), and the answer goes back on the same connection
// (VaultAnswer.h). Nothing is ever sent on a connection that is not
// answering a request, so an idle connection stays quiet. The log's connect
// and close lines carry the connection's number (counting every connection
// accepted) and how many connections are open with it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testvault/VaultConnection.h"
#include "testvault/VaultFaults.h"
#include "testvault/VaultLog.h"
#include "testvault/VaultRequest.h"
#include "testvault/VaultSeed.h"
#include "testvault/VaultSessions.h"

namespace testvault {

struct PreAuthSession;

// What every connection thread shares.
struct VaultContext {
    VaultSeed& seed;
    VaultLog& log;
    FaultList& faults;
    VaultSessions sessions;
    DataTickets tickets;
    std::atomic<bool> stopping{false};
    std::atomic<std::int64_t> openConnections{0};  // counted in the connect and close lines
    std::atomic<std::int64_t> nextTransaction{1};
    // Serves a connection the Vault opened itself (a push's, which the client
    // keeps as its control connection) as an accepted one is served; set by
    // the server.
    std::function<void(int fd, std::string const& peer)> adopt;

    VaultContext(VaultSeed& s, VaultLog& l, FaultList& f) : seed(s), log(l), faults(f) {}
};

class VaultDispatcher {
public:
    explicit VaultDispatcher(VaultContext& context) : m_Context(context) {}
    // Serves the connection until it ends.
    void Serve(Connection& conn);

private:
    // False when the connection must end.
    bool ServeMessage(Connection& conn, std::int64_t sessionWord,
                      PreAuthSession* preAuth = nullptr);
    bool ServeData(Connection& conn, std::uint32_t ticket);
    void Refuse(Connection& conn, std::string const& reason);

    VaultContext& m_Context;
};

}  // namespace testvault
