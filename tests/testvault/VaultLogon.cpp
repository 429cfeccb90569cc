// Logon (method 1, the password key agreement) and the unlock of a locked
// session.
//
// Refusals before the data phase, each with the Vault's code: a suspended
// user (OWBTS092E), an expired password (OWBTS203E) unless the logon changes
// it (ChangePassword "1", or Options "1": right after the logon), and a
// logon with DisconnectUser "N" while the user's session lives (OWBTS515E;
// any other logon of the user replaces that session). A wrong password
// fails the key agreement (OWBTS004E). The time stamps of the session record
// and of the answer are the Vault's clock (the seed's ClockOffset).
//
// Logon: the request travels in clear before any session exists. The Vault
// answers with a 316 in the oldest layout, and on the data connection sends
// its session information (VAULT_SESSION_INFO, 1.41 layout, 72 bytes, clear),
// runs the key agreement (VaultAuth.h), sends the session record
// (LogonSessionInfoNG, sealed with the authentication seal), reads the
// password change record when the request asked for one (sealed with the new
// session seal), and answers on the control connection with one LogonOutputNG
// (24) in the profile's layout, sealed with the session seal. From the
// session information on, the client reads headers in the profile's layout.
//
// A pre-authenticated logon (VaultPreAuth.h) gets its session information
// in the profile's layout, sealed, and may use the LDAP method ("L": the
// user's password as the authentication text) or RADIUS ("R", with its
// challenge: VaultRadius.cpp); without that session both are refused before
// the data phase (OWBTS534E).
//
// Unlock ("UnlockServ", after an OWBTS093E answer): a 316, the key agreement
// on the data connection, then UNLOCK_INFO (80 new key bytes and a status
// byte of 0) sealed with the authentication seal; the session's seal is
// rebuilt from the new key, which also seals the answer.

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultAuth.h"
#include "testvault/VaultLogon.h"
#include "testvault/VaultPreAuth.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"
#include "testvault/VaultWire.h"

namespace testvault {

std::string NarrowToUtf8(std::string& text) {
    if (text.empty())
        return text;
    CQZGI18NString unicode;
    unicode.SetAscii(text.c_str(), static_cast<int>(text.size()));
    OPENSSL_cleanse(text.data(), text.size());
    return unicode.GetUTF8();
}

namespace {

// The session seal built from 80 bytes of key material: seal type 1 takes
// the cipher's key size of them, seal type 2 all 80.
SealPtr SessionSeal(SeedProfile const& profile, unsigned char const* key, std::string& why) {
    int code = 0;
    SealPtr seal =
        VaultCrypto::MakeSeal(VaultCrypto::SessionSealType(profile.version, profile.sealKind),
                              profile.symmetricAlgorithm, key, 80, &code);
    if (seal == nullptr)
        why = "session seal refused (" + std::to_string(code) + ")";
    return seal;
}

}  // namespace

SealPtr SessionSealOf(SeedProfile const& profile, unsigned char const* key, std::string& why) {
    return SessionSeal(profile, key, why);
}

bool AuthenticateByPassword(Exchange& exchange, std::size_t index, Connection& data,
                            std::string const& name, SealPtr& authSeal, RequestAnswer& answer) {
    std::string why;
    AuthOutcome const outcome =
        ServeKeyAgreement(data, exchange.Seed(), name,
                          exchange.fired[index].Has(FaultKind::WrongServerProof), authSeal, why);
    exchange.Log(JsonLine()
                     .Text("event", "auth")
                     .Text("user", name)
                     .Text("outcome", outcome == AuthOutcome::Authenticated ? "authenticated"
                                      : outcome == AuthOutcome::WrongProof  ? "wrong proof"
                                                                            : "broken")
                     .Text("reason", why));
    if (outcome == AuthOutcome::Authenticated)
        return true;
    return RefuseAuthentication(data, name, outcome == AuthOutcome::WrongProof, answer);
}

bool RefuseAuthentication(Connection& data, std::string const& name, bool wrongSecret,
                          RequestAnswer& answer) {
    data.Close();
    answer.Fail(wrongSecret
                    ? "OWBTS004E Authentication failure for User " + name + ".\n"
                    : "OWBTS005E Authentication of User " + name + " could not be completed.\n");
    return false;
}

namespace {

// The LDAP method: the authentication text under the logon's seal, checked
// against the user's password; the session record then goes under a clone
// of that seal, as the client clones its own.
bool AuthenticateText(Exchange& exchange, Connection& data, std::string const& name,
                      SealPtr& authSeal, RequestAnswer& answer) {
    AUTHENTICATION_TEXT host{};
    std::string why;
    bool const read = ReceiveRecord(data, VQ_TYPE_AUTHENTICATION_TEXT, &exchange.Profile().version,
                                    exchange.preAuth->seal.get(), &host, sizeof host, why);
    std::string password(host.Text, strnlen(host.Text, sizeof host.Text));
    OPENSSL_cleanse(&host, sizeof host);
    password = NarrowToUtf8(password);
    bool const accepted = read && exchange.Seed().CheckPassword(name, password);
    OPENSSL_cleanse(password.data(), password.size());
    int code = 0;
    if (accepted)
        authSeal = VaultCrypto::CloneSeal(exchange.preAuth->seal.get(), &code);
    exchange.Log(JsonLine()
                     .Text("event", "auth")
                     .Text("user", name)
                     .Text("method", "L")
                     .Text("outcome", !read       ? "broken"
                                      : !accepted ? "wrong text"
                                                  : "authenticated")
                     .Text("reason", why));
    if (accepted && authSeal != nullptr)
        return true;
    return RefuseAuthentication(data, name, read, answer);
}

}  // namespace

VAULT_SESSION_INFO SessionInfoOf(SeedProfile const& profile) {
    VAULT_SESSION_INFO info{};
    info.EncInfo.SymmetricAlgorithm = profile.symmetricAlgorithm;
    info.EncInfo.HashAlgorithm = profile.hashAlgorithm;
    info.EncInfo.CipherSuiteVersion = static_cast<char>(profile.sealKind);
    info.VaultVersion = profile.version;
    profile.Separator().copy(info.Separator, sizeof info.Separator - 1);
    profile.capabilities.copy(info.Capabilities, sizeof info.Capabilities - 1);
    return info;
}

std::shared_ptr<VaultSession> GrantSession(Exchange& exchange, std::size_t index, Connection& data,
                                           SeedUser const& seedUser, ISymmetricSeal* authSeal,
                                           RequestAnswer& answer) {
    SeedProfile const& profile = exchange.Profile();
    SeedUser const* user = &seedUser;
    std::string why;
    auto session = std::make_shared<VaultSession>();
    session->userIndex = user->index;
    session->userName = user->name;
    SessionRecord record;
    if (!VaultCrypto::Random(session->sessionKey, sizeof session->sessionKey) ||
        !VaultCrypto::Random(session->ticket, sizeof session->ticket)) {
        answer.Fail("OWBTS007E The Vault cannot make a session key.\n");
        return nullptr;
    }
    std::memcpy(record.sessionKey, session->sessionKey, sizeof record.sessionKey);
    std::memcpy(record.ticket, session->ticket, sizeof record.ticket);
    record.userIndex = user->index;
    record.vaultId = profile.vaultId;
    record.inputTimestamp = record.outputTimestamp = profile.Now();
    record.cipherSuiteVersion = profile.sealKind;
    FiredFaults const& fired = exchange.fired[index];
    if (Fault const* negative = fired.Find(FaultKind::NegativeUserIndex))
        record.userIndex = negative->ValueOr(-2);
    if (fired.Has(FaultKind::CipherByteMismatch))
        record.cipherSuiteVersion = profile.sealKind == 2 ? 1 : 2;
    std::string bytes;
    bool const sent = SessionRecordBytes(&profile.version, record, bytes, why) &&
                      SendFrame(data, authSeal, bytes.data(), bytes.size(), why);
    OPENSSL_cleanse(record.sessionKey, sizeof record.sessionKey);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!sent) {
        answer.Fail("OWBTS006E The logon's data connection ended.\n");
        return nullptr;
    }
    session->seal = SessionSeal(profile, session->sessionKey, why);
    if (session->seal == nullptr) {
        answer.Fail("OWBTS007E The Vault cannot make a session key.\n");
        return nullptr;
    }
    if (record.userIndex != user->index || record.cipherSuiteVersion != profile.sealKind) {
        // The client refuses such a session record and keeps no seal.
        answer.Fail("OWBTS008E The logon was refused by a fault of the test Vault.\n");
        return nullptr;
    }

    return session;
}

void AnswerLogon(Exchange& exchange, std::shared_ptr<VaultSession> session, RequestAnswer& answer) {
    SeedProfile const& profile = exchange.Profile();
    std::string why;
    if (!AddRecord(answer, 24, &profile.version,
                   {{"LastLogonDate", profile.Now()}, {"PasswordCanExpire", std::int64_t{0}}},
                   why)) {
        answer.Fail("OWBTS009E " + why + "\n");
        return;
    }
    exchange.seal = session->seal.get();
    exchange.newSession = std::move(session);
}

bool ServeLogon(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedProfile const& profile = exchange.Profile();
    // The logon request carries the user name in UTF-8 at every version.
    std::string const name = request.Text(VQSVCKEYWORD_ID_USERNAME);
    std::string const method = request.Text(VQSVCKEYWORD_ID_AUTHTYPE);
    bool const text = method == "L";
    bool const radius = method == "R";
    if (method != "P" && !text && !radius) {
        answer.Fail("OWBTS533E Authentication method [" + method +
                    "] is not supported by this Vault.\n");
        return true;
    }
    // The LDAP text and the RADIUS passcode are passwords: only under a
    // pre-authenticated seal.
    if ((text || radius) && exchange.preAuth == nullptr) {
        answer.Fail("OWBTS534E Authentication method [" + method +
                    "] needs a pre-authentication secured session.\n");
        return true;
    }
    SeedUser const* user = exchange.Seed().FindUser(name);
    bool const change = request.Text(VQSVCKEYWORD_ID_CHANGEPASSWORD) == "1";
    // Refusals that come before any proof of the password, so that none of
    // them tells whether the password was right. An expired password lets
    // the logon through when it changes the password in the logon
    // (ChangePassword "1") or right after it (Options "1").
    if (user != nullptr && user->locked) {
        answer.Fail(user->lockText.empty() ? "OWBTS092E User " + name + " is suspended.\n"
                                           : user->lockText + "\n");
        return true;
    }
    if (user != nullptr && exchange.Seed().PasswordExpired(user->name) && !change &&
        request.Text(VQSVCKEYWORD_ID_OPTIONS) != "1") {
        answer.Fail("OWBTS203E The password of User " + name + " has expired.\n");
        return true;
    }
    // A logon that keeps the user's other session ("DisconnectUser" "N")
    // is refused while that session lives; any other ends it.
    if (user != nullptr && request.Text(VQSVCKEYWORD_ID_DISCONNECT_USER) == "N" &&
        exchange.context.sessions.Find(user->index) != nullptr) {
        answer.Fail("OWBTS515E User " + name + " is already logged on.\n");
        return true;
    }

    std::string why;
    std::uint32_t ticket = 0;
    bool goOn = true;
    Connection* data =
        exchange.OpenDataFor(answer, "OWBTS006E No data connection for the logon.\n", ticket, goOn);
    if (data == nullptr)
        return goOn;
    DataGuard guard(exchange, ticket);

    VAULT_SESSION_INFO info = SessionInfoOf(profile);
    PreAuthSession* const preAuth = exchange.preAuth;
    // A pre-authenticated client reads it in the profile's layout, sealed,
    // with fresh key material for the logon's seal.
    if (preAuth != nullptr && !VaultCrypto::Random(info.KeyMaterial, sizeof info.KeyMaterial)) {
        answer.Fail("OWBTS007E The Vault cannot make a session key.\n");
        return true;
    }
    bool const sentInfo =
        SendRecord(*data, VQ_TYPE_VAULT_SESSION_INFO,
                   preAuth != nullptr ? &profile.version : nullptr,
                   preAuth != nullptr ? preAuth->seal.get() : nullptr, &info, why) &&
        (preAuth == nullptr || DeriveLogonSeal(profile, info.KeyMaterial, *preAuth, why));
    OPENSSL_cleanse(info.KeyMaterial, sizeof info.KeyMaterial);
    if (!sentInfo) {
        answer.Fail("OWBTS006E The logon's data connection ended.\n");
        return true;
    }
    // From the session information on the client reads in the profile's
    // layout, and a pre-authenticated one with the logon's seal.
    exchange.layout = &profile.version;
    if (preAuth != nullptr)
        exchange.seal = preAuth->seal.get();

    SealPtr authSeal;
    bool answers = true;  // false: a challenged client left
    if (radius ? !AuthenticateRadius(exchange, *data, preAuth->seal.get(), name, authSeal, answer,
                                     answers)
        : text ? !AuthenticateText(exchange, *data, name, authSeal, answer)
               : !AuthenticateByPassword(exchange, index, *data, name, authSeal, answer))
        return answers;
    if (user == nullptr) {  // no password opens an unknown name's verifier
        answer.Fail("OWBTS004E Authentication failure for User " + name + ".\n");
        return true;
    }
    std::shared_ptr<VaultSession> session =
        GrantSession(exchange, index, *data, *user, authSeal.get(), answer);
    if (session == nullptr)
        return true;

    if (change) {
        std::vector<unsigned char> plain;
        std::string password, newPassword;
        bool const read = ReceiveFrame(*data, session->seal.get(),
                                       PasswordChangeLength(&profile.version), plain, why) &&
                          ReadPasswordChange(&profile.version, plain, password, newPassword, why);
        OPENSSL_cleanse(plain.data(), plain.size());
        // The record carries code-page texts; the seed keeps UTF-8.
        password = NarrowToUtf8(password);
        newPassword = NarrowToUtf8(newPassword);
        bool const accepted = read && exchange.Seed().CheckPassword(user->name, password) &&
                              !newPassword.empty() &&
                              exchange.Seed().ChangePassword(user->name, newPassword, why);
        OPENSSL_cleanse(password.data(), password.size());
        OPENSSL_cleanse(newPassword.data(), newPassword.size());
        exchange.Log(JsonLine()
                         .Text("event", "password change")
                         .Text("user", user->name)
                         .Bool("accepted", accepted)
                         .Text("reason", why));
        if (!accepted) {
            // The client holds the session seal by now and opens the answer with it.
            answer.Fail("OWBTS096E The new password of User " + name + " was refused.\n");
            exchange.seal = session->seal.get();
            exchange.sealOwner = std::move(session);
            return true;
        }
    }
    guard.Keep();
    AnswerLogon(exchange, std::move(session), answer);
    return true;
}

bool ServeUnlock(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    std::shared_ptr<VaultSession> const& session = exchange.session;
    SeedProfile const& profile = exchange.Profile();
    std::string why;
    std::uint32_t ticket = 0;
    bool goOn = true;
    Connection* data = exchange.OpenDataFor(
        answer, "OWBTS006E No data connection for the unlock.\n", ticket, goOn);
    if (data == nullptr)
        return goOn;
    DataGuard guard(exchange, ticket);
    SealPtr authSeal;
    if (!AuthenticateByPassword(exchange, index, *data, session->userName, authSeal, answer))
        return true;
    UNLOCK_INFO unlock{};
    if (!VaultCrypto::Random(unlock.Key, sizeof unlock.Key)) {
        answer.Fail("OWBTS007E The Vault cannot make a session key.\n");
        return true;
    }
    bool const sent =
        SendRecord(*data, VQ_TYPE_UNLOCK_INFO, &profile.version, authSeal.get(), &unlock, why);
    SealPtr seal = sent ? SessionSeal(profile, unlock.Key, why) : nullptr;
    if (seal == nullptr) {
        OPENSSL_cleanse(unlock.Key, sizeof unlock.Key);
        answer.Fail("OWBTS006E The unlock's data connection ended.\n");
        return true;
    }
    std::memcpy(session->sessionKey, unlock.Key, sizeof session->sessionKey);
    OPENSSL_cleanse(unlock.Key, sizeof unlock.Key);
    session->seal = std::move(seal);
    session->locked = false;
    session->lockText.clear();
    exchange.seal = session->seal.get();
    guard.Keep();
    return true;
}

}  // namespace testvault
