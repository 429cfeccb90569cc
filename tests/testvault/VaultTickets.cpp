// DecryptTicketsServ: the tickets come on the data connection, each as its
// header (the input record's length, sealed), its input record (cipher id,
// cipher text, suite, number of keys) and one key record per key; the
// answer holds, per ticket, its status (102), then one field (103) per
// requested field id and its keys (101) echoed with result 0.
//
// The "decryption" is the test Vault's own: field f of a ticket whose
// cipher text is c has the value "c#f" (zero-padded to 256 bytes). A cipher
// text beginning with "BAD" is a ticket the Vault cannot decrypt: status 5,
// no fields, no keys. Only the ticket count, the cipher ids and the field
// ids are logged, never a cipher text or a value.

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

constexpr std::size_t kMaxTickets = 64;
constexpr std::size_t kMaxKeysPerTicket = 16;
constexpr std::size_t kMaxInputLength = 8 + 51200 + 4 + 4;
constexpr std::size_t kFieldValueSize = 256;
constexpr std::int64_t kUndecryptable = 5;

struct ReceivedKey {
    std::int64_t type = 0;
    std::int64_t version = 0;
    std::string domainFrom, domainTo, cacheId;
};

struct ReceivedTicket {
    std::int64_t cipherId = 0;
    std::string cipher;
    std::vector<ReceivedKey> keys;
};

std::uint64_t BigEndian(unsigned char const* p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | p[i];
    return value;
}

// A NUL-terminated text of at most `width` bytes at `p`.
std::string FixedText(unsigned char const* p, std::size_t width) {
    char const* text = reinterpret_cast<char const*>(p);
    return std::string(text, strnlen(text, width));
}

bool ReceiveTicket(Connection& data, ISymmetricSeal* seal, BINVERSIONINFO const& version,
                   ReceivedTicket& ticket, std::string& why) {
    std::vector<unsigned char> header, input;
    if (!ReceiveFrame(data, seal, 4, header, why))
        return false;
    std::size_t const length = static_cast<std::size_t>(BigEndian(header.data(), 4));
    if (length < 8 + 1 + 4 + 4 || length > kMaxInputLength) {
        why = "a ticket input of " + std::to_string(length) + " bytes";
        return false;
    }
    if (!ReceiveFrame(data, seal, length, input, why))
        return false;
    ticket.cipherId = static_cast<std::int64_t>(BigEndian(input.data(), 8));
    unsigned char const* text = input.data() + 8;
    std::size_t const room = length - 8 - 8;
    void const* nul = std::memchr(text, 0, room);
    if (nul == nullptr || static_cast<unsigned char const*>(nul) + 1 + 8 != input.data() + length) {
        why = "a ticket input whose cipher text does not end where its length says";
        return false;
    }
    ticket.cipher.assign(reinterpret_cast<char const*>(text));
    unsigned char const* tail = static_cast<unsigned char const*>(nul) + 1;
    std::size_t const keys = static_cast<std::size_t>(BigEndian(tail + 4, 4));
    if (keys > kMaxKeysPerTicket) {
        why = "a ticket with " + std::to_string(keys) + " keys";
        return false;
    }
    // KeyType, KeyVersion, DecryptionResult, DomainFrom, DomainTo and, from
    // 9.70 on, CacheId.
    bool const withCache = BinVersionCompare(&version, &VERSION_9_70) >= 0;
    std::size_t const keySize = 12 + 256 + 256 + (withCache ? 256 : 0);
    for (std::size_t k = 0; k < keys; ++k) {
        std::vector<unsigned char> record;
        if (!ReceiveFrame(data, seal, keySize, record, why))
            return false;
        ReceivedKey key;
        key.type = static_cast<std::int32_t>(BigEndian(record.data(), 4));
        key.version = static_cast<std::int32_t>(BigEndian(record.data() + 4, 4));
        key.domainFrom = FixedText(record.data() + 12, 256);
        key.domainTo = FixedText(record.data() + 268, 256);
        if (withCache)
            key.cacheId = FixedText(record.data() + 524, 256);
        ticket.keys.push_back(std::move(key));
    }
    return true;
}

// The requested field ids of "3,-1,12" (32-bit numbers; an empty text:
// none).
bool FieldIds(std::string const& list, std::vector<std::int64_t>& ids) {
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::size_t const sign = !item.empty() && item[0] == '-' ? 1 : 0;
        if (item.size() == sign || item.size() > 9 + sign ||
            !std::all_of(item.begin() + static_cast<std::ptrdiff_t>(sign), item.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        ids.push_back(std::stoll(item));
    }
    return true;
}

}  // namespace

bool ServeDecryptTickets(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::int64_t const count = request.Number(VQSVCKEYWORD_ID_TICKETSCOUNT, -1);
    std::vector<std::int64_t> fields;
    if (count < 0 || static_cast<std::size_t>(count) > kMaxTickets ||
        !FieldIds(request.Text(VQSVCKEYWORD_ID_REQUESTEDFIELDSLIST), fields)) {
        answer.Fail("OWBTS011E The ticket count or the requested fields are malformed.\n");
        return true;
    }
    std::uint32_t ticket = 0;
    bool goOn = true;
    Connection* data = exchange.OpenDataFor(
        answer, "OWBPE266E No data connection for the tickets.\n", ticket, goOn);
    if (data == nullptr)
        return goOn;
    DataGuard guard(exchange, ticket);
    int code = 0;
    SealPtr const dataSeal = VaultCrypto::CloneSeal(exchange.session->seal.get(), &code);
    if (dataSeal == nullptr) {
        answer.Fail("OWBPE266E No seal for the tickets (" + std::to_string(code) + ").\n");
        return true;
    }
    std::string why;
    std::vector<ReceivedTicket> tickets(static_cast<std::size_t>(count));
    for (ReceivedTicket& each : tickets)
        if (!ReceiveTicket(*data, dataSeal.get(), exchange.Profile().version, each, why)) {
            exchange.Log(JsonLine().Text("event", "tickets").Text("reason", why));
            return false;  // the client left the exchange
        }
    guard.Keep();
    std::ostringstream ids;
    BINVERSIONINFO const* peer = exchange.RecordPeer();
    for (ReceivedTicket& each : tickets) {
        // As the field holds it: an unsigned 64-bit number.
        ids << (ids.tellp() > 0 ? "," : "") << static_cast<std::uint64_t>(each.cipherId);
        bool const undecryptable = each.cipher.rfind("BAD", 0) == 0;
        bool ok = AddRecord(
            answer, 102, peer,
            {{"CipherID", each.cipherId}, {"DecryptionResult", undecryptable ? kUndecryptable : 0}},
            why);
        if (!undecryptable) {
            for (std::int64_t field : fields) {
                std::vector<unsigned char> value(kFieldValueSize, 0);
                std::string const plain = each.cipher + "#" + std::to_string(field);
                std::copy_n(plain.begin(), std::min(plain.size(), kFieldValueSize - 1),
                            value.begin());
                ok = ok && AddRecord(answer, 103, peer,
                                     {{"FieldID", field}, {"FieldValue", std::move(value)}}, why);
            }
            for (ReceivedKey const& key : each.keys)
                ok = ok && AddRecord(answer, 101, peer,
                                     {{"KeyType", key.type},
                                      {"KeyVersion", key.version},
                                      {"DecryptionResult", std::int64_t{0}},
                                      {"DomainFrom", key.domainFrom},
                                      {"DomainTo", key.domainTo},
                                      {"CacheId", key.cacheId}},
                                     why);
        }
        OPENSSL_cleanse(each.cipher.data(), each.cipher.size());
        if (!ok) {
            answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
            break;
        }
    }
    exchange.Log(JsonLine()
                     .Text("event", "tickets")
                     .Number("count", count)
                     .Text("cipherIds", ids.str())
                     .Number("fields", static_cast<std::int64_t>(fields.size())));
    return true;
}

}  // namespace testvault
