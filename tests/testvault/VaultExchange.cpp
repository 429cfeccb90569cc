/*
 * Takes a request through its side steps on the wire: opening a data connection and sending
 * interim headers. A ticket registered in the shared context goes out in a header on the control
 * connection, and the request waits until a connection with that ticket is handed over. The caller
 * must give the ticket back through CloseData, as DataGuard does when it is destroyed.
 */
#include "testvault/VaultExchange.h"

#include "testvault/VaultWire.h"

namespace testvault {

namespace {
// How long a request waits for the data connection its 316 asked for.
constexpr int kDataWaitMs = 30000;
}  // namespace

BINVERSIONINFO const Exchange::kNoVersion{{0, 0, 0, 0}};

Exchange::Exchange(VaultContext& c, Connection& conn, std::int64_t word,
                   std::shared_ptr<VaultSession> s)
    : context(c), control(conn), sessionWord(word), session(std::move(s)) {}

Connection* Exchange::OpenData(std::uint32_t& ticket, std::string& why) {
    ticket = context.tickets.Register();
    PROCESS_HEADER const header = MakeHeader(VQ_OPERATION_DATA_CONNECT, Profile().keepPeriod,
                                             static_cast<std::int64_t>(ticket), EchoName(), 1, 0);
    if (!SendHeader(control, layout, seal, header, why) || !AwaitTag(control, "comm", why)) {
        context.tickets.Release(ticket, false);
        return nullptr;
    }
    // A client that gave up the request (its control connection closed)
    // sends no data connection: the request stops waiting for it, and so
    // the session's next requests, which wait behind this one, do not.
    bool left = false;
    // The callback polls the control connection without blocking; left keeps what it saw, so the
    // reason below can tell a departed client from a connection that did not come.
    Connection* data = context.tickets.Await(ticket, kDataWaitMs, [&] {
        left = control.WaitForPeer(0) == Connection::Wait::Left;
        return left;
    });
    if (data == nullptr)
        why = left ? "the client left before its data connection with ticket " +
                         std::to_string(ticket) + " came"
                   : "no data connection arrived with ticket " + std::to_string(ticket);
    return data;
}

Connection* Exchange::OpenDataFor(RequestAnswer& answer, std::string const& failText,
                                  std::uint32_t& ticket, bool& goOn) {
    std::string why;
    Connection* data = OpenData(ticket, why);
    goOn = true;
    if (data == nullptr) {
        Log(JsonLine().Text("event", "broken").Text("reason", why));
        answer.Fail(failText);
        // A client that sent no data connection may still be reading here and gets the failed
        // answer; once the control connection is closed, the answer has nowhere to go.
        goOn = control.IsOpen();
    }
    return data;
}

bool Exchange::CloneDataSeal(SealPtr& clone, RequestAnswer& answer, char const* code,
                             char const* what) {
    int status = 0;
    clone = VaultCrypto::CloneSeal(session->seal.get(), &status);
    // A null clone is a failure only when the session has a seal to copy; without one, null is the
    // expected result.
    if (session->seal == nullptr || clone != nullptr)
        return true;
    answer.Fail(std::string(code) + " No seal for the " + what + " (" + std::to_string(status) +
                ").\n");
    return false;
}

void Exchange::CloseData(std::uint32_t ticket, bool keep) {
    context.tickets.Release(ticket, keep);
}

bool Exchange::SendStatus(std::int64_t code, std::string& why) {
    // The transaction id is read, not advanced, so interim headers use up no number.
    PROCESS_HEADER const header =
        MakeHeader(VQ_OPERATION_STATUS, context.nextTransaction.load(), code, EchoName(), 1, 0);
    return SendHeader(control, layout, seal, header, why) && AwaitTag(control, "stts", why);
}

bool Exchange::AwaitTag(Connection& conn, char const (&tag)[5], std::string& why) {
    if (!conn.IsHttp())
        return true;
    if (!conn.ReadTag(tag, why))
        return false;
    Log(JsonLine().Text("event", "tag").Text("tag", tag).Number("from", conn.Id()));
    return true;
}

void Exchange::Log(JsonLine line) const {
    // This is the control connection even for a tag read on a data connection, hence the separate
    // "from" in AwaitTag.
    line.Number("conn", control.Id()).Number("session", sessionWord);
    context.log.Write(line);
}

}  // namespace testvault
