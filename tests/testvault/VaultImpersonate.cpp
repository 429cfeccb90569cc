// The logons over a logged-on session's connection and the tickets of the
// partial impersonation.
//
// "GetImpersonationTicketServ": a record 44 with a new 16-byte ticket and a
// 32-byte symmetric key for the session's own user; the Vault keeps the
// ticket for that user (each new one replaces the last).
//
// "PartImpersonateServ" (the parent's own request): UserName and
// ImpersonationTicket (32 hexadecimal digits) must name a kept ticket of
// that user (OWBTS004E otherwise; the ticket is used up). The answer is a
// record 45 with the child session's user index, session key and ticket and
// the key of the ticket; the child session speaks behind the parent's
// session word from then on.
//
// "FullImpersonateServ" (method "F") and "FullImpersonateVQAuthServ" (the
// password method "P", or RADIUS "R" under the parent's seal with its
// challenge, VaultRadius.cpp): the child's message while it is being logged on
// (its header's user index -1, the parent's seal, a blank ticket). On the
// data connection: the session information under the parent's seal, then
// method F the agent challenge (80 random bytes sealed with the parent's
// seal; the answer, a digest of the user name and the challenge, the same),
// method P the password key agreement or method R the RADIUS exchange; then the session record
// under the authentication seal, and a record 24 under the new session's seal. A password change is
// not played (OWBTS533E before the data phase); other methods are refused the same way. A user
// already logged on is refused with DisconnectUser "N" (OWBTS515E), as in the logon.

#include <openssl/crypto.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Cryptolib/vqcrypto_hash.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/HexConversion.h"
#include "testvault/VaultLogon.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

constexpr std::size_t kTicketSize = 16;
constexpr std::size_t kChallengeSize = 80;
constexpr std::size_t kDigestField = 64;

// The tickets handed out, by user (wiped when they go).
struct KeptTicket {
    unsigned char ticket[kTicketSize] = {};
    unsigned char key[32] = {};
    ~KeptTicket() {
        OPENSSL_cleanse(ticket, sizeof ticket);
        OPENSSL_cleanse(key, sizeof key);
    }
};
std::mutex g_TicketsLock;
std::map<std::string, KeptTicket>& Tickets() {
    static std::map<std::string, KeptTicket> tickets;
    return tickets;
}

std::vector<unsigned char> Bytes(unsigned char const* data, std::size_t size) {
    return std::vector<unsigned char>(data, data + size);
}

void Wipe(std::vector<unsigned char>& bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

// The digest the client proves the agent challenge with: the hash of the
// user name (UTF-8) and the challenge, zero-filled to 64 bytes.
bool AgentDigest(int algorithm, std::string const& name, unsigned char const* challenge,
                 unsigned char* digest) {
    vqcrypto_hash_handle* hash = nullptr;
    unsigned length = 0;
    std::memset(digest, 0, kDigestField);
    bool const ok = vqcrypto_hash_init(algorithm, &hash) == VQCRYPTO_OK &&
                    vqcrypto_hash_update(hash, static_cast<unsigned>(name.size()), name.data()) ==
                        VQCRYPTO_OK &&
                    vqcrypto_hash_update(hash, kChallengeSize, challenge) == VQCRYPTO_OK &&
                    vqcrypto_hash_final(&hash, kDigestField, &length, digest) == VQCRYPTO_OK;
    if (hash != nullptr)
        vqcrypto_hash_shutdown(&hash);
    return ok;
}

// Method F: the parent's seal vouches for the child.
bool AgentChallenge(Exchange& exchange, Connection& data, std::string const& name,
                    SealPtr& authSeal, RequestAnswer& answer) {
    SeedProfile const& profile = exchange.Profile();
    int code = 0;
    SealPtr agentSeal = VaultCrypto::CloneSeal(exchange.session->seal.get(), &code);
    unsigned char challenge[kChallengeSize] = {};
    unsigned char expected[kDigestField] = {};
    std::vector<unsigned char> proof;
    std::string why;
    bool const ok = agentSeal != nullptr && VaultCrypto::Random(challenge, sizeof challenge) &&
                    SendFrame(data, agentSeal.get(), challenge, sizeof challenge, why) &&
                    ReceiveFrame(data, agentSeal.get(), kDigestField, proof, why) &&
                    AgentDigest(profile.hashAlgorithm, name, challenge, expected) &&
                    proof.size() == kDigestField &&
                    CRYPTO_memcmp(proof.data(), expected, kDigestField) == 0;
    if (ok)
        authSeal =
            VaultCrypto::MakeSeal(VaultCrypto::SessionSealType(profile.version, profile.sealKind),
                                  profile.symmetricAlgorithm, challenge, sizeof challenge, &code);
    OPENSSL_cleanse(challenge, sizeof challenge);
    OPENSSL_cleanse(expected, sizeof expected);
    Wipe(proof);
    exchange.Log(JsonLine()
                     .Text("event", "auth")
                     .Text("user", name)
                     .Text("method", "F")
                     .Text("outcome", ok ? "authenticated" : "wrong proof")
                     .Text("reason", why));
    if (ok && authSeal != nullptr)
        return true;
    return RefuseAuthentication(data, name, true, answer);
}

}  // namespace

bool ServeGetImpersonationTicket(Exchange& exchange, std::size_t, RequestAnswer& answer) {
    KeptTicket made;
    if (!VaultCrypto::Random(made.ticket, sizeof made.ticket) ||
        !VaultCrypto::Random(made.key, sizeof made.key)) {
        answer.Fail("OWBTS007E The Vault cannot make a ticket.\n");
        return true;
    }
    std::vector<unsigned char> ticket = Bytes(made.ticket, sizeof made.ticket);
    std::vector<unsigned char> key = Bytes(made.key, sizeof made.key);
    std::string why;
    bool const added = AddRecord(answer, 44, exchange.RecordPeer(),
                                 {{"Ticket", ticket}, {"SymEncryptionKey", key}}, why);
    Wipe(ticket);
    Wipe(key);
    if (!added) {
        answer.Fail("OWBTS009E " + why + "\n");
        return true;
    }
    std::lock_guard<std::mutex> lock(g_TicketsLock);
    KeptTicket& kept = Tickets()[exchange.session->userName];
    std::memcpy(kept.ticket, made.ticket, sizeof kept.ticket);
    std::memcpy(kept.key, made.key, sizeof kept.key);
    return true;
}

bool ServePartImpersonate(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedProfile const& profile = exchange.Profile();
    std::string const name = request.Unicode(VQSVCKEYWORD_ID_USERNAME, &VERSION_7_00);
    std::string hex = request.Text(VQSVCKEYWORD_ID_IMPERSONATIONTICKET);
    unsigned char ticket[kTicketSize] = {};
    bool const parsed =
        hex.size() == 2 * kTicketSize && Hex2Vec(hex.c_str(), ticket, sizeof ticket) == 0;
    OPENSSL_cleanse(hex.data(), hex.size());
    SeedUser const* user = exchange.Seed().FindUser(name);
    unsigned char key[32] = {};
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(g_TicketsLock);
        auto found = user != nullptr ? Tickets().find(user->name) : Tickets().end();
        if (parsed && found != Tickets().end() &&
            CRYPTO_memcmp(found->second.ticket, ticket, sizeof ticket) == 0) {
            std::memcpy(key, found->second.key, sizeof key);
            Tickets().erase(found);
            known = true;
        }
    }
    OPENSSL_cleanse(ticket, sizeof ticket);
    exchange.Log(JsonLine()
                     .Text("event", "partial impersonation")
                     .Text("user", name)
                     .Bool("accepted", known));
    if (!known) {
        answer.Fail("OWBTS004E Authentication failure for User " + name + ".\n");
        return true;
    }
    auto session = std::make_shared<VaultSession>();
    session->userIndex = user->index;
    session->userName = user->name;
    session->parentIndex = exchange.session->userIndex;
    std::string why;
    if (!VaultCrypto::Random(session->sessionKey, sizeof session->sessionKey) ||
        !VaultCrypto::Random(session->ticket, sizeof session->ticket) ||
        (session->seal = SessionSealOf(profile, session->sessionKey, why)) == nullptr) {
        OPENSSL_cleanse(key, sizeof key);
        answer.Fail("OWBTS007E The Vault cannot make a session key.\n");
        return true;
    }
    std::vector<unsigned char> sessionKey = Bytes(session->sessionKey, sizeof session->sessionKey);
    std::vector<unsigned char> symmetric = Bytes(key, sizeof key);
    OPENSSL_cleanse(key, sizeof key);
    bool const added = AddRecord(answer, 45, exchange.RecordPeer(),
                                 {{"User_Index", std::int64_t{user->index}},
                                  {"Session_Key", sessionKey},
                                  {"Ticket", Bytes(session->ticket, sizeof session->ticket)},
                                  {"Vault_Id", profile.vaultId},
                                  {"InputTimestamp", profile.Now()},
                                  {"OutputTimestamp", profile.Now()},
                                  {"SymEncryptionKey", symmetric}},
                                 why);
    Wipe(sessionKey);
    Wipe(symmetric);
    if (!added) {
        answer.Fail("OWBTS009E " + why + "\n");
        return true;
    }
    exchange.context.sessions.Install(std::move(session));
    return true;
}

bool ServeFullImpersonate(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedProfile const& profile = exchange.Profile();
    std::string const name = request.Unicode(VQSVCKEYWORD_ID_USERNAME, &VERSION_7_00);
    std::string const method = request.Text(VQSVCKEYWORD_ID_AUTHTYPE);
    bool const agent = request.service == "FullImpersonateServ";
    if (exchange.message.childWord != -1) {
        answer.Fail("OWBTS002E Service " + request.service + " needs a session being logged on.\n");
        return true;
    }
    bool const radius = !agent && method == "R";
    if ((agent ? method != "F" : method != "P" && !radius) ||
        request.Text(VQSVCKEYWORD_ID_CHANGEPASSWORD) == "1") {
        answer.Fail("OWBTS533E Authentication method [" + method +
                    "] is not supported by this Vault here.\n");
        return true;
    }
    SeedUser const* user = exchange.Seed().FindUser(name);
    if (user != nullptr && user->locked) {
        answer.Fail(user->lockText.empty() ? "OWBTS092E User " + name + " is suspended.\n"
                                           : user->lockText + "\n");
        return true;
    }
    if (user != nullptr && request.Text(VQSVCKEYWORD_ID_DISCONNECT_USER) == "N" &&
        exchange.context.sessions.Find(user->index) != nullptr) {
        answer.Fail("OWBTS515E User " + name + " is already logged on.\n");
        return true;
    }
    std::uint32_t ticket = 0;
    bool goOn = true;
    Connection* data = exchange.OpenDataFor(
        answer, "OWBTS006E No data connection for the impersonation.\n", ticket, goOn);
    if (data == nullptr)
        return goOn;
    DataGuard guard(exchange, ticket);
    std::string why;
    VAULT_SESSION_INFO info = SessionInfoOf(profile);
    if (!SendRecord(*data, VQ_TYPE_VAULT_SESSION_INFO, &profile.version, exchange.seal, &info,
                    why)) {
        answer.Fail("OWBTS006E The impersonation's data connection ended.\n");
        return true;
    }
    SealPtr authSeal;
    bool answers = true;  // false: a challenged client left
    if (radius
            ? !AuthenticateRadius(exchange, *data, exchange.seal, name, authSeal, answer, answers)
        : agent ? !AgentChallenge(exchange, *data, name, authSeal, answer)
                : !AuthenticateByPassword(exchange, index, *data, name, authSeal, answer))
        return answers;
    if (user == nullptr) {
        answer.Fail("OWBTS004E Authentication failure for User " + name + ".\n");
        return true;
    }
    std::shared_ptr<VaultSession> session =
        GrantSession(exchange, index, *data, *user, authSeal.get(), answer);
    if (session == nullptr)
        return true;
    session->parentIndex = exchange.session->userIndex;
    guard.Keep();
    AnswerLogon(exchange, std::move(session), answer);
    return true;
}

}  // namespace testvault
