#pragma once
// One request message on a control connection and everything its services
// need: the session, the layout and seal the client reads the answer with,
// the fired faults of each request, the data connection a service asks for,
// and interim status headers.
//
// The layout and the seal change inside a logon (and an unlock): the client
// reads the headers of a logon in the oldest layout until it has the Vault's
// session information, and opens the answer with the seal the logon made.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testvault/VaultCrypto.h"
#include "testvault/VaultDispatcher.h"
#include "testvault/VaultFaults.h"
#include "testvault/VaultRequest.h"

namespace testvault {

struct PreAuthSession;

// One answer record in its wire form (its type number first when it has one).
struct AnswerRecord {
    int type = 0;
    std::string bytes;
};

// The answer to one request: its end block's Rc and error text, its
// records, and its raw part (untyped bytes, sent in clear in the answer's
// trailer).
struct RequestAnswer {
    std::int64_t rc = 0;
    std::string error;
    std::vector<AnswerRecord> records;
    std::string raw;

    void Fail(std::string text, std::int64_t code = -1) {
        rc = code;
        error = std::move(text);
        records.clear();
        raw.clear();
    }
};

class Exchange {
public:
    Exchange(VaultContext& context, Connection& control, std::int64_t sessionWord,
             std::shared_ptr<VaultSession> session);

    VaultContext& context;
    Connection& control;
    std::int64_t sessionWord;
    std::shared_ptr<VaultSession> session;   // null before logon
    BINVERSIONINFO const* layout = nullptr;  // null: the oldest layouts
    ISymmetricSeal* seal = nullptr;          // null: the answer travels in clear
    SealPtr connectionSeal;                  // this exchange's clone of the session seal
    RequestMessage message;
    std::vector<FiredFaults> fired;            // per request
    bool endSession = false;                   // set by Logoff
    std::shared_ptr<VaultSession> newSession;  // set by a logon; installed with the answer
    std::shared_ptr<VaultSession> sealOwner;   // keeps a seal alive that no session installs
    PreAuthSession* preAuth = nullptr;         // a pre-authenticated logon's key exchange

    SeedProfile const& Profile() const { return context.seed.Profile(); }
    VaultSeed& Seed() const { return context.seed; }
    // The version records are written for: the layout's, 0.0.0.0 before logon.
    BINVERSIONINFO const* RecordPeer() const { return layout != nullptr ? layout : &kNoVersion; }
    // The user name of the header, echoed in every answer header.
    char const* EchoName() const { return message.header.UserName; }

    // Registers a ticket, sends the 316 header (answered with "comm" on an
    // HTTP-wrapped connection) and waits for the data connection; null
    // (with `why`) when it did not come.
    Connection* OpenData(std::uint32_t& ticket, std::string& why);
    // OpenData for a service: when no connection came the reason is logged,
    // the answer fails with `failText`, and `goOn` tells whether the
    // control connection can still take the answer.
    Connection* OpenDataFor(RequestAnswer& answer, std::string const& failText,
                            std::uint32_t& ticket, bool& goOn);
    // The data connection chains its frames with a clone of the session's
    // seal (null without one). False, with the answer failed with
    // "<code> No seal for the <what> (<status>).", when it cannot be made.
    bool CloneDataSeal(SealPtr& seal, RequestAnswer& answer, char const* code, char const* what);
    // Gives the data connection back: kept for the next transfer or closed.
    void CloseData(std::uint32_t ticket, bool keep);
    // An interim header (318) with the transaction id and a status code; on
    // an HTTP-wrapped connection the client's "stts" must answer it.
    bool SendStatus(std::int64_t code, std::string& why);
    // On an HTTP-wrapped connection `conn` must bring the client's `tag` of
    // a step, which is logged ("tag" event); true at once on a plain one.
    bool AwaitTag(Connection& conn, char const (&tag)[5], std::string& why);
    // Logs an event of this exchange.
    void Log(JsonLine line) const;

private:
    static BINVERSIONINFO const kNoVersion;
};

// Keeps a data connection lent to a service until it is given back.
class DataGuard {
public:
    DataGuard(Exchange& exchange, std::uint32_t ticket)
        : m_Exchange(exchange), m_uiTicket(ticket) {}
    DataGuard(DataGuard const&) = delete;
    DataGuard& operator=(DataGuard const&) = delete;
    ~DataGuard() { m_Exchange.CloseData(m_uiTicket, m_bKeep); }
    void Keep() { m_bKeep = true; }

private:
    Exchange& m_Exchange;
    std::uint32_t m_uiTicket;
    bool m_bKeep = false;
};

}  // namespace testvault
