#pragma once
// Sessions of the test Vault and the rendezvous of a request with the data
// connection it asks for.
//
// A session belongs to one user and is keyed by the user's index, the
// session word of its requests; it outlives the TCP connections that carry
// them (a client reconnects after its keep period) and ends with Logoff, a
// new logon of the same user, or the Vault's stop. Its seal is the one seal
// of the session: the control and the data connection use it in turn, so
// its sequence numbers and replay window are shared by both. A session's
// mutex serialises its requests (one at a time, as a client sends them).
//
// DataTickets: a request that needs a data connection registers a ticket,
// sends it in its 316 header and waits; the connection that arrives with the
// ticket lends itself to the waiting request and blocks until the request
// gives it back (kept for the next transfer or closed).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "testvault/VaultConnection.h"
#include "testvault/VaultCrypto.h"

namespace testvault {

struct VaultSession {
    std::mutex mutex;  // one request at a time
    int userIndex = 0;
    std::string userName;  // the seed's name
    SealPtr seal;
    unsigned char sessionKey[80] = {};
    unsigned char ticket[16] = {};
    bool locked = false;   // an OWBTS093E answer was given: only unlock and logoff serve
    std::string lockText;  // the text every other request gets while locked
    std::set<std::string> openSafes;
    // A session made by an impersonation speaks behind its parent's session
    // word: the parent's user index (-1: none).
    int parentIndex = -1;

    ~VaultSession();
};

class VaultSessions {
public:
    std::shared_ptr<VaultSession> Find(int userIndex);
    // Installs the session, replacing an earlier one of the same user.
    void Install(std::shared_ptr<VaultSession> session);
    void Remove(int userIndex, VaultSession const* session);

private:
    std::mutex m_mutex;
    std::map<int, std::shared_ptr<VaultSession>> m_Sessions;
};

class DataTickets {
public:
    // A new ticket (below 2^31, never 0) for which a connection is awaited.
    std::uint32_t Register();
    // The request side: the connection that arrived with `ticket`, or null
    // after `timeoutMs`, or as soon as `abandoned` (asked every 200 ms) says
    // the request's client has gone (the ticket is then withdrawn).
    Connection* Await(std::uint32_t ticket, int timeoutMs,
                      std::function<bool()> const& abandoned = nullptr);
    // The request side: gives the connection back (`keep`: it stays open for
    // the next transfer) and withdraws the ticket.
    void Release(std::uint32_t ticket, bool keep);
    // The connection side: lends `conn` to the request of `ticket` and waits
    // until it is given back (also while the Vault stops: the request always
    // gives it back). False for an unknown ticket; `keep` tells
    // whether the connection goes on.
    bool Lend(std::uint32_t ticket, Connection& conn, bool& keep);
    // Wakes every waiter (the Vault stops).
    void Stop();

private:
    static constexpr int kAbandonCheckMs = 200;
    struct Slot {
        Connection* conn = nullptr;
        bool released = false;
        bool keep = false;
    };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<std::uint32_t, Slot> m_Slots;
    std::uint32_t m_uiNext = 0x1000;
    bool m_bStopped = false;
};

}  // namespace testvault
