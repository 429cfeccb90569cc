#pragma once
// The steps of a logon that the logons over another session's connection
// (VaultImpersonate.cpp) share with the logon itself (VaultLogon.cpp).

#include <cstddef>
#include <memory>
#include <string>

#include "testvault/VaultExchange.h"
#include "testvault/VaultSessions.h"

namespace testvault {

// The Vault's session information of the profile (no key material).
VAULT_SESSION_INFO SessionInfoOf(SeedProfile const& profile);

// A code-page text (wiped) in UTF-8, as the seed keeps passwords.
std::string NarrowToUtf8(std::string& text);

// The session seal built from 80 bytes of key material (null with `why`).
SealPtr SessionSealOf(SeedProfile const& profile, unsigned char const* key, std::string& why);

// The password key agreement on the data connection; on failure the answer
// says why, the connection is closed and false comes back.
bool AuthenticateByPassword(Exchange& exchange, std::size_t index, Connection& data,
                            std::string const& name, SealPtr& authSeal, RequestAnswer& answer);

// A refused authentication: the data connection closed, the request failed
// with OWBTS004E (a wrong secret) or OWBTS005E (a broken exchange); false.
bool RefuseAuthentication(Connection& data, std::string const& name, bool wrongSecret,
                          RequestAnswer& answer);

// The RADIUS method (VaultRadius.cpp) under `seal`: true when accepted
// (with the authentication seal). Otherwise `answers` says whether the
// request has its answer (failed, the data connection closed) or goes
// unanswered (challenged: the client left to ask for the answer).
bool AuthenticateRadius(Exchange& exchange, Connection& data, ISymmetricSeal* seal,
                        std::string const& name, SealPtr& authSeal, RequestAnswer& answer,
                        bool& answers);

// The session of an authenticated user: a new key and ticket, the session
// record sent under `authSeal` (the request's faults applied to it), the
// session's seal made. Null, with the answer failed, when any step fails.
std::shared_ptr<VaultSession> GrantSession(Exchange& exchange, std::size_t index, Connection& data,
                                           SeedUser const& user, ISymmetricSeal* authSeal,
                                           RequestAnswer& answer);

// The logon's answer (a record 24) under the new session's seal; the session
// is installed with the answer.
void AnswerLogon(Exchange& exchange, std::shared_ptr<VaultSession> session, RequestAnswer& answer);

}  // namespace testvault
