// The RADIUS method ("R") on the data connection of a logon or of a logon
// over another session's connection, under the seal the client holds there
// (the pre-authenticated logon's, or the parent session's):
//
//   1. client -> Vault  RADIUS_RESPONSE (113, sealed): the passcode, and the
//      state of an earlier challenge (empty on a first attempt);
//   2. Vault -> client  RADIUS_CHALLENGE (114, sealed): an empty message
//      when the logon is accepted.
//
// A first attempt must carry the user's password. A user with a seeded
// RadiusChallenge is then challenged: the challenge carries a new state (32
// hexadecimal digits, kept for that user, one use) and the seeded message;
// the client does not answer within the exchange, leaves the connections and
// reads no answer. Its next logon sends the kept state with the answer,
// which must be the seeded RadiusAnswer; the kept state is used up either
// way. A state the Vault does not keep (used up, never handed out) starts
// afresh, as a first attempt. A wrong password or answer closes the data
// connection and fails the request with OWBTS004E. On acceptance the authentication seal is a
// clone of the seal of the exchange, as the client clones its own.

#include <openssl/crypto.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "Owbglbl/HexConversion.h"
#include "Owbglbl/VQTransportRecords.h"
#include "testvault/VaultLogon.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

constexpr std::size_t kStateBytes = 16;

struct KeptState {
    std::string text;
    ~KeptState() { OPENSSL_cleanse(text.data(), text.size()); }
};
std::mutex g_StatesLock;
std::map<std::string, KeptState>& States() {
    static std::map<std::string, KeptState> states;
    return states;
}

// True when `state` is the one kept for `user`; the kept one goes either way.
bool TakeState(std::string const& user, std::string const& state) {
    std::lock_guard<std::mutex> lock(g_StatesLock);
    auto const found = States().find(user);
    if (found == States().end())
        return false;
    bool const same = found->second.text.size() == state.size() &&
                      CRYPTO_memcmp(found->second.text.data(), state.data(), state.size()) == 0;
    States().erase(found);
    return same;
}

// A new state for `user`, kept; empty when no random bytes came.
std::string NewState(std::string const& user) {
    unsigned char bytes[kStateBytes] = {};
    char hex[2 * kStateBytes + 1] = {};
    if (!VaultCrypto::Random(bytes, sizeof bytes))
        return std::string();
    Vec2Hex(bytes, hex, static_cast<int>(sizeof bytes));
    OPENSSL_cleanse(bytes, sizeof bytes);
    std::string const state(hex);
    OPENSSL_cleanse(hex, sizeof hex);
    std::lock_guard<std::mutex> lock(g_StatesLock);
    States()[user].text = state;
    return state;
}

std::string Field(char const* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
}

}  // namespace

bool AuthenticateRadius(Exchange& exchange, Connection& data, ISymmetricSeal* seal,
                        std::string const& name, SealPtr& authSeal, RequestAnswer& answer,
                        bool& answers) {
    answers = true;
    BINVERSIONINFO const* version = &exchange.Profile().version;
    VaultSeed const& seed = exchange.Seed();
    RADIUS_RESPONSE response{};
    std::string why;
    bool const read = ReceiveRecord(data, VQ_TYPE_RADIUS_RESPONSE, version, seal, &response,
                                    sizeof response, why);
    std::string passcode = Field(response.Answer, sizeof response.Answer);
    std::string const state = Field(response.UserName, sizeof response.UserName);
    OPENSSL_cleanse(&response, sizeof response);
    passcode = NarrowToUtf8(passcode);
    SeedUser const* user = seed.FindUser(name);
    // States are kept by the seed's spelling of the name (names ignore case).
    std::string const holder = user != nullptr ? user->name : name;
    bool accepted = false;
    bool challenge = false;
    if (read && !state.empty() && TakeState(holder, state)) {
        accepted = seed.CheckRadiusAnswer(name, passcode);
    } else if (read) {
        accepted = seed.CheckPassword(name, passcode);
        challenge = accepted && user != nullptr && !user->radiusChallenge.empty();
    }
    OPENSSL_cleanse(passcode.data(), passcode.size());

    RADIUS_CHALLENGE reply{};
    if (challenge) {
        std::string const made = NewState(holder);
        made.copy(reply.Challenge, sizeof reply.Challenge - 1);
        user->radiusChallenge.copy(reply.Message, sizeof reply.Message - 1);
        accepted = !made.empty();
    }
    int code = 0;
    bool const sent =
        accepted && SendRecord(data, VQ_TYPE_RADIUS_CHALLENGE, version, seal, &reply, why);
    OPENSSL_cleanse(&reply, sizeof reply);
    if (sent && !challenge)
        authSeal = VaultCrypto::CloneSeal(seal, &code);
    char const* outcome = !read       ? "broken"
                          : !accepted ? "wrong answer"
                          : !sent     ? "broken"
                          : challenge ? "challenged"
                          : authSeal  ? "authenticated"
                                      : "broken";
    exchange.Log(JsonLine()
                     .Text("event", "auth")
                     .Text("user", name)
                     .Text("method", "R")
                     .Bool("state", !state.empty())
                     .Text("outcome", outcome)
                     .Text("reason", why));
    if (sent && challenge) {
        answers = false;
        return false;
    }
    if (sent && authSeal != nullptr)
        return true;
    return RefuseAuthentication(data, name, read && !accepted, answer);
}

}  // namespace testvault
