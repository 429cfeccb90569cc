#include "testvault/VaultDispatcher.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "testvault/VaultAnswer.h"
#include "testvault/VaultControl.h"
#include "testvault/VaultExchange.h"
#include "testvault/VaultPreAuth.h"
#include "testvault/VaultServices.h"
#include "testvault/VaultUsers.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

constexpr std::int32_t kSessionMarker = -3;
constexpr std::int32_t kKeyExchange = -2;
constexpr std::int32_t kNoSession = -1;
constexpr std::size_t kGreetingSize = 78;
constexpr unsigned char kGreeting[4] = {0x80, 0x4C, 0x01, 0x03};

std::int32_t LongBE(unsigned char const* bytes) {
    // LONGBE travels in host order, least significant byte first here.
    return static_cast<std::int32_t>(std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                                     (std::uint32_t{bytes[2]} << 16) |
                                     (std::uint32_t{bytes[3]} << 24));
}

// Services that may be sent before a session exists.
bool ServesWithoutSession(std::string const& service) {
    return service == "Logon" || service == "GetServerCertificateServ";
}

// Services a child session sends while it is being logged on.
bool LogsChildOn(std::string const& service) {
    return service == "FullImpersonateServ" || service == "FullImpersonateVQAuthServ";
}

}  // namespace

void VaultDispatcher::Refuse(Connection& conn, std::string const& reason) {
    m_Context.log.Write(
        JsonLine().Text("event", "refused").Number("conn", conn.Id()).Text("reason", reason));
    conn.Reset();
}

void VaultDispatcher::Serve(Connection& conn) {
    m_Context.log.Write(JsonLine()
                            .Text("event", "connect")
                            .Number("conn", conn.Id())
                            .Text("peer", conn.Peer())
                            .Number("open", ++m_Context.openConnections));
    std::string reason = "peer closed";
    for (;;) {
        unsigned char word[4];
        if (!conn.Read(word, sizeof word, kNoTimeout))
            break;
        // An HTTP front end's envelope: the words are in its body.
        if (!conn.IsHttp() && std::memcmp(word, "POST", sizeof word) == 0 &&
            (!conn.StartHttp(std::string(reinterpret_cast<char*>(word), sizeof word)) ||
             !conn.Read(word, sizeof word, kNoTimeout)))
            break;
        std::int32_t value = LongBE(word);
        if (value == kSessionMarker) {
            if (!conn.Read(word, sizeof word))
                break;
            value = LongBE(word);
        }
        // The greeting is all four bytes: a data ticket whose low 16 bits
        // are 0x4C80 (one in 65,536) starts with the same two.
        if (std::memcmp(word, kGreeting, sizeof word) == 0) {
            unsigned char rest[kGreetingSize - 4];
            if (!conn.Read(rest, sizeof rest))
                break;
            continue;
        }
        // A pre-authenticated logon: the key exchange, then its sealed request.
        std::unique_ptr<PreAuthSession> preAuth;
        if (value == kKeyExchange) {
            preAuth = std::make_unique<PreAuthSession>();
            std::string why;
            if (!ReadKeyExchange(conn, m_Context.seed.Profile(), *preAuth, why) ||
                !conn.Read(word, sizeof word) || (value = LongBE(word)) != kNoSession) {
                Refuse(conn, why.empty() ? "no logon request after the key exchange" : why);
                reason = "ended by the Vault";
                break;
            }
            m_Context.log.Write(JsonLine().Text("event", "key exchange").Number("conn", conn.Id()));
        }
        bool const ticket = value < kSessionMarker;
        bool const goOn = ticket ? ServeData(conn, static_cast<std::uint32_t>(value) & 0x7FFFFFFF)
                                 : ServeMessage(conn, value, preAuth.get());
        if (!goOn || !conn.IsOpen()) {
            reason = "ended by the Vault";
            break;
        }
    }
    m_Context.log.Write(JsonLine()
                            .Text("event", "close")
                            .Number("conn", conn.Id())
                            .Text("reason", reason)
                            .Number("open", --m_Context.openConnections));
}

bool VaultDispatcher::ServeData(Connection& conn, std::uint32_t ticket) {
    m_Context.log.Write(JsonLine()
                            .Text("event", "data")
                            .Number("conn", conn.Id())
                            .Number("ticket", static_cast<std::int64_t>(ticket)));
    bool keep = false;
    if (!m_Context.tickets.Lend(ticket, conn, keep)) {
        Refuse(conn, "unknown data ticket " + std::to_string(ticket));
        return false;
    }
    return keep && conn.IsOpen();
}

bool VaultDispatcher::ServeMessage(Connection& conn, std::int64_t sessionWord,
                                   PreAuthSession* preAuth) {
    SeedProfile const& profile = m_Context.seed.Profile();
    std::shared_ptr<VaultSession> session;
    if (sessionWord != kNoSession) {
        session = m_Context.sessions.Find(static_cast<int>(sessionWord));
        if (session == nullptr) {
            Refuse(conn, "no session with session word " + std::to_string(sessionWord));
            return false;
        }
    }
    std::unique_lock<std::mutex> sessionLock;
    if (session != nullptr)
        sessionLock = std::unique_lock<std::mutex>(session->mutex);

    Exchange exchange(m_Context, conn, sessionWord, session);
    if (session != nullptr) {
        exchange.layout = &profile.version;
        // The exchange seals with a clone of its own: one seal object chains
        // each message to the one it sent before, and a chain that hops from
        // connection to connection breaks for a client that reads parallel
        // answers in another order than they were sent. A profile that
        // chains the session's answers (SealChain = Session) seals with the
        // session's seal itself: its answers form one chain whatever
        // connection carries them, so that an answer the client never opened
        // breaks every later one.
        if (profile.sessionSealChain) {
            exchange.seal = session->seal.get();
        } else {
            int code = 0;
            exchange.connectionSeal = VaultCrypto::CloneSeal(session->seal.get(), &code);
            if (session->seal != nullptr && exchange.connectionSeal == nullptr) {
                Refuse(conn, "the session seal cannot be cloned (" + std::to_string(code) + ")");
                return false;
            }
            exchange.seal = exchange.connectionSeal.get();
        }
    } else if (preAuth != nullptr) {
        // The client knows the Vault's version from its certificate answer.
        exchange.layout = &profile.version;
        exchange.preAuth = preAuth;
        exchange.seal = preAuth->seal.get();
    }
    std::string why;
    std::string const separator = session != nullptr ? profile.Separator() : std::string("\xFD");
    // A child session of this one (an impersonation) sends behind its
    // parent's session word: its blocks under its own seal and ticket, or,
    // while it is being logged on, under the parent's seal with a blank
    // ticket.
    std::shared_ptr<VaultSession> child;
    SealPtr childSeal;
    auto const childLookup = [&](std::int64_t word, ISymmetricSeal*& seal,
                                 unsigned char const*& ticket) {
        static unsigned char const kBlankTicket[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        if (session == nullptr)
            return false;
        if (word == -1) {
            ticket = kBlankTicket;
            return true;
        }
        child = m_Context.sessions.Find(static_cast<int>(word));
        if (child == nullptr || child->parentIndex != session->userIndex)
            return false;
        int code = 0;
        childSeal = VaultCrypto::CloneSeal(child->seal.get(), &code);
        seal = childSeal.get();
        ticket = child->ticket;
        return seal != nullptr;
    };
    if (!ReadRequestMessage(conn, sessionWord, exchange.layout, exchange.seal,
                            session != nullptr ? session->ticket : nullptr, separator,
                            exchange.message, why, childLookup)) {
        Refuse(conn, why);
        return false;
    }
    std::unique_lock<std::mutex> childLock;
    if (child != nullptr && exchange.message.childWord >= 0) {
        // The child's own request: served as its session, answered under its seal.
        childLock = std::unique_lock<std::mutex>(child->mutex);
        session = child;
        exchange.session = child;
        exchange.connectionSeal = std::move(childSeal);
        exchange.seal = exchange.connectionSeal.get();
    }

    for (ServiceRequest const& request : exchange.message.requests) {
        JsonLine line = JsonLine()
                            .Text("event", "request")
                            .Text("service", request.service)
                            .Raw("keywords", KeywordsJson(request.keywords));
        if (conn.IsHttp())
            line.Text("envelope", conn.LastEnvelope());
        exchange.Log(std::move(line));
        exchange.fired.emplace_back(m_Context.faults.OnRequest(request.service, conn.Id()));
        for (Fault const& fault : exchange.fired.back().All())
            exchange.Log(JsonLine()
                             .Text("event", "fault")
                             .Number("fault", fault.n)
                             .Text("kind", FaultList::KindName(fault.kind))
                             .Text("service", request.service));
    }
    auto firedAny = [&](FaultKind kind) -> Fault const* {
        for (FiredFaults const& fired : exchange.fired)
            if (Fault const* fault = fired.Find(kind))
                return fault;
        return nullptr;
    };
    // Holds the answer back for `ms` milliseconds (0: until the client leaves
    // or the Vault stops); false when the client left or the Vault stops.
    auto holdBack = [&](std::int64_t ms) {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_Context.stopping && (ms == 0 || std::chrono::steady_clock::now() < until)) {
            Connection::Wait const wait = conn.WaitForPeer(200);
            if (wait == Connection::Wait::Left)
                return false;
            if (wait == Connection::Wait::Data)  // bytes of a later request wait their turn
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return ms != 0 && !m_Context.stopping;
    };
    if (Fault const* status = firedAny(FaultKind::HttpStatus))
        conn.FailReplies(static_cast<int>(status->ValueOr(502)));
    if (firedAny(FaultKind::HttpContinue) != nullptr)
        conn.AddContinues(1);
    if (Fault const* reset = firedAny(FaultKind::ResetBeforeAnswer)) {
        if (reset->ValueOr(0) > 0 && !holdBack(reset->ValueOr(0)))
            return false;
        conn.Reset();
        return false;
    }
    if (Fault const* stall = firedAny(FaultKind::Stall)) {
        if (!holdBack(stall->ValueOr(0) * 1000))
            return false;
    }
    if (firedAny(FaultKind::EndlessStatus) != nullptr) {
        while (!m_Context.stopping && exchange.SendStatus(0, why))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        conn.Reset();
        return false;
    }

    if (Fault const* status = firedAny(FaultKind::StatusHeaders)) {
        for (std::int64_t n = 1; n <= status->ValueOr(1); ++n)
            if (!exchange.SendStatus(n, why)) {
                Refuse(conn, why);
                return false;
            }
    }

    std::vector<RequestAnswer> answers(exchange.message.requests.size());
    // The control commands change the seed only between messages; a message
    // that changes users or groups is served alone.
    std::shared_lock<std::shared_mutex> seedLock;
    std::unique_lock<std::shared_mutex> changeLock;
    if (ChangesUsers(exchange.message))
        changeLock = m_Context.seed.WriteLock();
    else
        seedLock = m_Context.seed.ReadLock();
    for (std::size_t i = 0; i < exchange.message.requests.size(); ++i) {
        ServiceRequest const& request = exchange.message.requests[i];
        RequestAnswer& answer = answers[i];
        ServiceRow const* row = FindService(request.service);
        if ((session == nullptr && !ServesWithoutSession(request.service)) ||
            (exchange.message.childWord == -1 && !LogsChildOn(request.service))) {
            answer.Fail("OWBTS002E Service " + request.service + " needs a logged-on session.\n");
        } else if (session != nullptr && session->locked && request.service != "UnlockServ" &&
                   request.service != "Logoff") {
            answer.Fail(session->lockText);
        } else if (ServeScriptedAnswer(exchange, i, answer)) {
            // A seeded answer wins over the service's handler, so that a
            // call and its reader can be checked against a chosen answer.
        } else if (row == nullptr) {
            answer.Fail("OWBTS001E Service " + request.service + " is not served by this Vault.\n");
        } else if (row->dataConnection && i != 0) {
            answer.Fail("OWBTS003E Service " + request.service +
                        " cannot follow another request in a bundle.\n");
        } else if (!row->handler(exchange, i, answer)) {
            return false;
        }
        if (Fault const* rc = exchange.fired[i].Find(FaultKind::Rc)) {
            answer.Fail(rc->text.empty() ? "OWBTS999E Fault of the test Vault.\n" : rc->text,
                        rc->ValueOr(-1));
            if (exchange.session != nullptr && rc->text.rfind("OWBTS093E", 0) == 0) {
                exchange.session->locked = true;
                exchange.session->lockText = rc->text;
            }
        }
    }
    seedLock = {};
    changeLock = {};
    // The seed's changes of the faults, once the requests were served.
    for (FiredFaults const& fired : exchange.fired)
        for (Fault const& fault : fired.All())
            if (fault.kind == FaultKind::SeedChange)
                exchange.Log(JsonLine()
                                 .Text("event", "seed change")
                                 .Number("fault", fault.n)
                                 .Text("answer",
                                       HandleControlLine(fault.text, m_Context.faults,
                                                         m_Context.log, nullptr, &m_Context.seed)));
    // A session made or ended here is in place before the answer leaves: a
    // client may send its next request (or logon) the moment it has the
    // answer. The new session stays locked until its answer is out, as its
    // seal seals that answer.
    std::unique_lock<std::mutex> newSessionLock;
    if (exchange.newSession != nullptr) {
        newSessionLock = std::unique_lock<std::mutex>(exchange.newSession->mutex);
        m_Context.sessions.Install(exchange.newSession);
    }
    if (exchange.endSession && session != nullptr)
        m_Context.sessions.Remove(session->userIndex, session.get());
    if (!SendFinalAnswer(exchange, answers, why)) {
        exchange.Log(JsonLine().Text("event", "broken").Text("reason", why));
        conn.Reset();
        return false;
    }
    if (firedAny(FaultKind::ResetAfterAnswer) != nullptr) {
        conn.Reset();
        return false;
    }
    for (std::size_t i = 0; i < exchange.message.requests.size(); ++i)
        if (exchange.message.requests[i].processType != 0)
            PushScriptedAnswer(exchange, i);
    return true;
}

}  // namespace testvault
