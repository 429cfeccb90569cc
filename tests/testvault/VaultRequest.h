#pragma once
// A request message as the Vault reads it from the control connection: the
// session word (already read by the connection loop), the header and one
// process block per request, each with its ticket and parameter text, and
// the checks the Vault makes before it serves anything: the header's
// operation and lengths, the marker bytes of every block, the block's session
// word, the ticket of a logged-on session and the separator count of every
// text (0xFD before logon, the announced separator after).
//
// A failed check is a refusal: ReadRequestMessage returns false with the
// reason, and the caller logs it and resets the connection (the stream can
// no longer be trusted).
//
// Typed values are read through the system's request reader
// (QZVServiceInParms) over the block's text.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Cryptolib/ISymmetricSeal.h"
#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/VQTransportRecords.h"
#include "testvault/VaultConnection.h"

class QZVServiceInParms;

namespace testvault {

struct RequestKeyword {
    int id = 0;
    std::string name;   // the keyword's text as the service means it (empty for an id
                        // no keyword has)
    std::string value;  // as it travelled
    bool secret = false;
};

class ServiceRequest {
public:
    ServiceRequest();
    ServiceRequest(ServiceRequest&&) noexcept;
    ServiceRequest& operator=(ServiceRequest&&) noexcept;
    ~ServiceRequest();

    std::string service;  // the ServiceName value
    std::vector<RequestKeyword> keywords;
    std::int64_t sessionWord = -1;
    std::int64_t processType = 0;  // not 0: the client waits for a pushed answer too
    unsigned char ticket[16] = {};

    // The value of the first pair of `id`, or `fallback` when there is none.
    std::string Text(int id, std::string const& fallback = "") const;
    bool Has(int id) const;
    // Numbers and flags through the request reader; `fallback` when absent,
    // empty or unreadable.
    std::int64_t Number(int id, std::int64_t fallback) const;
    bool Flag(int id, bool fallback) const;
    // A Unicode value as UTF-8 (the reader converts a narrow value of an
    // older peer).
    std::string Unicode(int id, BINVERSIONINFO const* minVersion) const;

    // Prepares the reader over `text` (the parameter text, NUL excluded).
    void SetText(std::string text, BINVERSIONINFO const* peer, std::string const& separator);

private:
    std::vector<char> m_Text;  // NUL-terminated: the reader's buffer
    std::unique_ptr<QZVServiceInParms> m_pReader;
};

struct RequestMessage {
    PROCESS_HEADER header{};
    std::vector<ServiceRequest> requests;
    // A child session's message (an impersonation): the header's user index
    // behind the parent's session word; -1 while the child is being logged
    // on. kNoChild for the session's own message.
    static constexpr std::int64_t kNoChild = -2;
    std::int64_t childWord = kNoChild;
};

// The seal and ticket of the blocks of a child's message, for the header's
// user index; false when the session has no such child.
using ChildSealLookup =
    std::function<bool(std::int64_t word, ISymmetricSeal*& seal, unsigned char const*& ticket)>;

// Reads the header and blocks that follow `sessionWord` in the layout of
// `layout` (null: 1.41), unsealed with `seal` when given, and checks them.
// `ticket` is the session's ticket (null before logon: not checked).
// `separator` is what every text must use.
bool ReadRequestMessage(Connection& conn, std::int64_t sessionWord, BINVERSIONINFO const* layout,
                        ISymmetricSeal* seal, unsigned char const* ticket,
                        std::string const& separator, RequestMessage& message, std::string& why,
                        ChildSealLookup const& child = {});

// Splits a parameter text into its pairs; false when the separator count
// does not match the pairs (a value holding the separator), a pair has no
// "<id>=" or the text does not end with the separator.
bool SplitParameterText(std::string const& text, std::string const& separator,
                        BINVERSIONINFO const* peer, std::vector<RequestKeyword>& keywords,
                        std::string& why);

// The keywords as a JSON array for the log, secret values masked as "*".
std::string KeywordsJson(std::vector<RequestKeyword> const& keywords);

}  // namespace testvault
