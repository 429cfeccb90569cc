#include "MultiPlatClient/UITSLogon.h"

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/VQPKI/VQPKICert.h"
#include "Cryptolib/VQPKI/VQPKIStore.h"
#include "Cryptolib/VQPKI/VQPKIVerify.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "MultiPlatClient/Bundles.h"
#include "MultiPlatClient/CommAuthChannel.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/CommProxy.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCControl.h"
#include "MultiPlatClient/XtcpSreq.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/BinVersionInfoText.h"
#include "Owbglbl/SafeString.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"

#include <openssl/crypto.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr char kOWBCM080E[] =
    "OWBCM080E %s authentication is not allowed without establishing pre-authentication secured "
    "session";
constexpr char kOWBCM073W[] =
    "OWBCM073W Vault is using self-signed certificate which is not allowed by the client";
constexpr char kOWBCM078E[] =
    "OWBCM078E Vault is using self-signed certificate which is not allowed for %s authentication.";
constexpr char kUnsupportedMethod[] =
    "The vault requested an unsupported authentication method. Logon failed (reason: %d).";
constexpr char kNewPasswordTooLong[] =
    "The new password is longer than the 156 characters a Vault takes; nothing was sent.";

// The AuthType letter of a method; empty for a method without one.
char const* MethodLetter(long method) {
    switch (method) {
        case LOGON_METHOD_PASSWORD:
            return "P";
        case LOGON_METHOD_KEY_FILE:
            return "N";
        case LOGON_METHOD_DN:
            return "S";
        case LOGON_METHOD_RADIUS:
            return "R";
        case LOGON_METHOD_TEXT:
            return "L";
        case LOGON_METHOD_AUTO_A:
            return "A";
        case LOGON_METHOD_AUTO_B:
            return "B";
        default:
            return "";
    }
}

std::string VersionText(BINVERSIONINFO const& version) {
    BinVersionInfoText text{};
    text.version = version;
    return BinVersionInfoToString(&text);
}

// Closes a socket the block still holds (a relogon must not leak it).
void CloseField(int* field) {
    if (*field != 0) {
        ExternalCloseSocket(*field);
        *field = 0;
    }
}

// A pre-authenticated session: the seal of the key exchange is replaced by
// one from the Vault's key material and the exchange's derived key.
long DerivePreAuthenticatedSeal(Comm_server_block* block, VAULT_SESSION_INFO const& session) {
    if (block->GetSeal() == nullptr) {
        SetCommErrorText(block, "OWBCM083E Internal error, code=%d\n", 4);
        return -1;
    }
    unsigned keySize = 0;
    VQCRYPTO_STATUS code = vqcrypto_sym_get_key_size_in_bytes(block->iSymmetricAlgorithm, &keySize);
    if (code != 0 || keySize == 0 || keySize > COMM_SESSION_KEY_SIZE) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S,
                          static_cast<int>(code), 175);
        return -1;
    }
    unsigned char buffer[64 + COMM_SESSION_KEY_SIZE];
    std::memcpy(buffer, session.KeyMaterial, 64);
    std::memcpy(buffer + 64, block->SessionKey, keySize);
    OPENSSL_cleanse(block->SessionKey, sizeof block->SessionKey);
    code = vqcrypto_hash_generate_mask(block->iHashAlgorithm, 64 + keySize, buffer, keySize,
                                       block->SessionKey);
    if (code != 0) {
        OPENSSL_cleanse(buffer, sizeof buffer);
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S,
                          static_cast<int>(code), 176);
        return -1;
    }
    int const sealType = ChooseSymmetricSealType(
        &session.VaultVersion, static_cast<unsigned char>(session.EncInfo.CipherSuiteVersion));
    ISymmetricSeal* seal =
        sealType == 1
            ? CreateSymmetricSeal(1, block->iSymmetricAlgorithm, keySize, block->SessionKey,
                                  GetTransportCryptoProvider(), COMM_SEAL_ROLE_CLIENT, &code)
            : CreateSymmetricSeal(sealType, block->iSymmetricAlgorithm, 64 + keySize, buffer,
                                  GetTransportCryptoProvider(), COMM_SEAL_ROLE_CLIENT, &code);
    OPENSSL_cleanse(buffer, sizeof buffer);
    if (seal == nullptr) {
        FormatCommMessage(block->szErrorText, COMM_ERROR_TEXT_SIZE, kOWBCM027S,
                          static_cast<int>(code), 178);
        return -1;
    }
    block->SetSeal(seal);
    return 0;
}

// On an HTTP-wrapped session the front end passes a data connection's
// steps on in wrapped requests: "***" and a NUL mark the end of one.
long SendHttpStepMarker(Comm_server_block* block, CommCallContext* call) {
    long sent = 0;
    return SendData(&block->iDataSocket, 4, "***", block->szErrorText, &sent, call);
}

// Runs the authentication exchange of `method` on the data connection.
int RunAuthentication(Comm_server_block* block, long method, ClientAuthMaterial const* material,
                      ISymmetricSeal** seal, CommCallContext* call, bool capability) {
    CommAuthChannel channel(block, &block->iDataSocket, call);
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);
    char* error = block->szErrorText;
    constexpr int size = AUTH_ERROR_TEXT_SIZE;
    switch (method) {
        case LOGON_METHOD_PASSWORD:
            return ClientAuthKeyAgreement(&channel, material, size, error, seal, version,
                                          capability);
        case LOGON_METHOD_KEY_FILE:
            return ClientAuthKeyFile(&channel, material, size, error, seal, version);
        case LOGON_METHOD_AGENT:
            return AgentAuthChallenge(&channel, material, size, error, seal, version);
        case LOGON_METHOD_RADIUS:
            return ClientAuthRadius(&channel, material, size, error, seal, version);
        case LOGON_METHOD_TEXT:
            return ClientAuthText(&channel, material, size, error, seal, version);
        default:
            return ClientAuthUnsupported(&channel, material);
    }
}

std::string UserNameText(Comm_server_block* block, LogonRequestInfo const* info) {
    if (info != nullptr && info->pUserName != nullptr)
        return info->pUserName->GetAscii();
    return block->UserName.GetAscii();
}

// The password text that travels in a password change.
std::string PasswordText(CQZGI18NString const& password, bool utf8) {
    return utf8 ? std::string(password.GetUTF8()) : std::string(password.GetAscii());
}

// The seal type of the block's Vault.
int SealTypeOf(Comm_server_block* block) {
    return ChooseSymmetricSealType(
        &block->SessionInfo.VaultVersion,
        static_cast<unsigned char>(block->SessionInfo.EncInfo.CipherSuiteVersion));
}

// The end of a logon or logoff as the user interface sees it.
void EndServerTransaction(Comm_server_block* block) {
    SetThreadHandlerCode(0);
    UIStopCommInd();
    UIUpdateTransStatus(-1, block, "");
    UIEndServerTrans();
}

// The logon's data connection as its steps hand it on: the caller's record,
// the call, the Vault's session information and the method it resolved to.
struct LogonData {
    LogonData(Comm_server_block* b, LogonCallbackRecord* record)
        : block(b), callback(record), info(record->pInfo) {}
    Comm_server_block* block;
    LogonCallbackRecord* callback;
    LogonRequestInfo* info;
    CommCallContext call{block, static_cast<std::int32_t>(block->lRequestTimeout / 1000), 0};
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);
    VAULT_SESSION_INFO session{};
    bool http = false;
    long method = 0;
    bool capability = false;  // names and passwords travel as UTF-8
};

// The Vault's session information (a child of a Vault before 3.50 takes it
// in clear); a pre-authenticated session's seal derived from it.
long ReceiveSessionInfo(LogonData& d) {
    Comm_server_block* block = d.block;
    bool const oldChild = block->pParent != nullptr && BinVersionIsLess(d.version, &VERSION_3_50);
    long produced = 0;
    long result = ReceiveTypedRecord(block->iDataSocket, VQ_TYPE_VAULT_SESSION_INFO,
                                     oldChild ? nullptr : d.version, sizeof d.session,
                                     oldChild ? nullptr : block->GetSeal(), COMM_ERROR_TEXT_SIZE,
                                     &d.session, block->szErrorText, &produced, &d.call);
    if (result != 0)
        return result;
    if (IsTransferCancelled() != 0)
        return -1;
    if ((block->uiOptionFlags & COMM_OPTION_PREAUTH) != 0) {
        result = DerivePreAuthenticatedSeal(block, d.session);
        if (result != 0)
            return result;
    }
    if (IsTransferCancelled() != 0)
        return -1;
    return 0;
}

// The session information into the block, with what the Vault's version
// implies: no kept connections before 1.60, the algorithms 3 and 1 up to
// 2.00, the separator 0xFD before 3.10; an HTTP proxy only from 1.60, and the
// front end's step marker.
long TakeSessionInfo(LogonData& d) {
    Comm_server_block* block = d.block;
    BINVERSIONINFO const* version = d.version;
    block->SessionInfo = d.session;
    if (BinVersionIsLess(version, &VERSION_1_60)) {
        block->iSocketKeepPeriod = 0;
        block->tControlExpiry = 0;
    }
    if (BinVersionIsGreater(version, &VERSION_2_00)) {
        block->iSymmetricAlgorithm = d.session.EncInfo.SymmetricAlgorithm;
        block->iHashAlgorithm = d.session.EncInfo.HashAlgorithm;
    } else {
        block->iSymmetricAlgorithm = 3;
        block->iHashAlgorithm = 1;
    }
    if (BinVersionIsLess(version, &VERSION_3_10))
        SafeStrncpy(block->szSeparator, "\xFD", sizeof block->szSeparator);
    else
        SafeStrncpy(block->szSeparator, d.session.Separator, sizeof block->szSeparator);

    d.http = block->uiSessionType == COMM_SESSION_HTTP;
    if (d.http && block->Proxy.bEnabled != 0 && BinVersionIsLess(version, &VERSION_1_60)) {
        SetCommErrorText(block,
                         "OWBCM046S Cannot access this Vault using an HTTP proxy server.\nThis "
                         "Vault is on Server version %d.%d, whereas the required version for using "
                         "an HTTP proxy server is %d.%d.\n",
                         version->parts[0], version->parts[1], 1, 60);
        return -1;
    }
    if (d.http && d.info->lMethod != LOGON_METHOD_RADIUS)
        return SendHttpStepMarker(block, &d.call);
    return 0;
}

// An automatic method becomes the method the Vault names second in its
// capabilities: the password, or a text method that sends the password only
// under the pre-authenticated seal.
long ResolveMethod(LogonData& d) {
    Comm_server_block* block = d.block;
    BINVERSIONINFO const* version = d.version;
    d.method = d.info->lMethod;
    if (d.method != LOGON_METHOD_AUTO_A && d.method != LOGON_METHOD_AUTO_B)
        return 0;
    BINVERSIONINFO const& needed = d.method == LOGON_METHOD_AUTO_A ? VERSION_7_12 : VERSION_7_20;
    if (BinVersionIsLess(version, &needed)) {
        SetCommErrorText(block,
                         "OWBTS235E User cannot logon using auto authentication method. Vault "
                         "%d.%d does not support this (Minimal needed Vault version is "
                         "%d.%d)\n",
                         version->parts[0], version->parts[1], needed.parts[0], needed.parts[1]);
        return -1;
    }
    char const chosen = d.session.Capabilities[1];
    if (chosen == 'P') {
        d.method = LOGON_METHOD_PASSWORD;
    } else if (chosen == 'L' || (chosen == 'R' && d.method == LOGON_METHOD_AUTO_B)) {
        // These send the password: only under the pre-authenticated seal.
        if ((block->uiOptionFlags & COMM_OPTION_PREAUTH) == 0) {
            SetCommErrorText(block, kOWBCM080E, chosen == 'L' ? "LDAP" : "RADIUS");
            return -1;
        }
        d.method = chosen == 'L' ? LOGON_METHOD_TEXT : LOGON_METHOD_RADIUS;
    } else {
        SetCommErrorText(block,
                         "OWBTS236E User cannot logon using auto authentication method. Vault "
                         "returned unknown authentication method (Additional Infromation "
                         ":[%c])\n",
                         chosen);
        return -1;
    }
    return 0;
}

// The session record: the time stamps for the clock difference, the user
// index (a method the Vault does not support sets its high bit), the cipher
// suite the session information named, the session key and its seal, the
// ticket and the Vault's identifier.
long TakeSessionRecord(LogonData& d, LogonSessionInfoNG& record) {
    Comm_server_block* block = d.block;
    LogonCallbackRecord* callback = d.callback;
    callback->tLocalTime = std::time(nullptr);
    callback->tInputTimestamp = record.GetNumber("InputTimestamp");
    callback->tOutputTimestamp = record.GetNumber("OutputTimestamp");
    std::int64_t const userIndex = record.GetNumber("User_Index");
    if ((userIndex & 0x8000) != 0 || userIndex < 0) {
        SetCommErrorText(block, kUnsupportedMethod, static_cast<int>(userIndex));
        return -1;
    }
    if (record.GetNumber("CipherSuiteVersion") !=
        static_cast<unsigned char>(d.session.EncInfo.CipherSuiteVersion)) {
        FormatCommError(block->szErrorText, kOWBCM027S, -1, __FILE__, __LINE__, 29);
        return -1;
    }
    unsigned char key[COMM_SESSION_KEY_SIZE];
    record.GetBytes("Session_Key", key, sizeof key);
    VQCRYPTO_STATUS code = 0;
    ISymmetricSeal* seal =
        CreateSymmetricSeal(SealTypeOf(block), block->iSymmetricAlgorithm, sizeof key, key,
                            GetTransportCryptoProvider(), COMM_SEAL_ROLE_CLIENT, &code);
    if (seal == nullptr) {
        OPENSSL_cleanse(key, sizeof key);
        FormatCommError(block->szErrorText, kOWBCM027S, static_cast<long>(code), __FILE__, __LINE__,
                        0);
        return -1;
    }
    block->SetSeal(seal);
    std::memcpy(block->SessionKey, key, sizeof key);
    OPENSSL_cleanse(key, sizeof key);
    block->lUserIndex = userIndex;
    callback->lUserIndex = userIndex;
    unsigned char ticket[COMM_TICKET_SIZE];
    record.GetBytes("Ticket", ticket, sizeof ticket);
    std::memcpy(block->szTicket, ticket, COMM_TICKET_SIZE);
    block->szTicket[COMM_TICKET_SIZE] = '\0';
    std::string const vaultId = record.GetText("Vault_Id");
    std::memset(block->szVaultId, 0, sizeof block->szVaultId);
    std::memcpy(
        block->szVaultId, vaultId.data(),
        vaultId.size() < sizeof block->szVaultId ? vaultId.size() : sizeof block->szVaultId);
    return 0;
}

// The authentication exchange of the method (names and passwords as UTF-8
// where the Vault's capabilities say so), then the session record under its
// seal.
long Authenticate(LogonData& d) {
    Comm_server_block* block = d.block;
    LogonRequestInfo* info = d.info;
    d.capability = !BinVersionIsLess(d.version, &VERSION_7_00) && d.session.Capabilities[0] == 'U';
    if (d.method == LOGON_METHOD_PASSWORD)
        block->bCapability = d.capability ? 1 : 0;
    ISymmetricSeal* rawSeal = nullptr;
    // An automatic method resolved to a text method takes the password as
    // its authentication text.
    ClientAuthMaterial material = info->Material;
    if (d.method != info->lMethod &&
        (d.method == LOGON_METHOD_TEXT || d.method == LOGON_METHOD_RADIUS))
        material.pAuthenticationText = info->Material.pPassword;
    int const step = RunAuthentication(block, d.method, &material, &rawSeal, &d.call, d.capability);
    std::unique_ptr<ISymmetricSeal> authSeal(rawSeal);
    if (step != AUTH_OK) {
        ClientAuthResultText(step, UserNameText(block, info).c_str(), block->szErrorText);
        return step == AUTH_SERVER_PROOF_MISSING || step == AUTH_RECEIVE_FAILED ? 1 : -1;
    }
    if (d.http) {
        long const result = SendHttpStepMarker(block, &d.call);
        if (result != 0)
            return result;
    }
    LogonSessionInfoNG record;
    long const result = ReceiveTypedRecordEx(block->iDataSocket, &record, d.version, authSeal.get(),
                                             block->szErrorText, &d.call);
    if (result != 0)
        return result;
    return TakeSessionRecord(d, record);
}

// A logon that changes the password: the old and the new one under the new
// session's seal, where the Vault's method takes a change (LDAP or the
// password), then the front end's marker.
long SendPasswordChange(LogonData& d) {
    Comm_server_block* block = d.block;
    LogonRequestInfo* info = d.info;
    if (info->pNewPassword == nullptr)
        return 0;
    char const letter = d.session.Capabilities[1];
    if (letter != 'L' && letter != 'P') {
        char text[2] = {letter, 0};
        SetCommErrorText(block,
                         "OWBCM098E The configured authentication method does not support "
                         "password changes. (Code:%s)\n",
                         text);
        return -1;
    }
    CQZGI18NString const* old = nullptr;
    if (info->lMethod == LOGON_METHOD_PASSWORD || info->lMethod == LOGON_METHOD_AUTO_A ||
        info->lMethod == LOGON_METHOD_AUTO_B)
        old = info->Material.pPassword;
    else if (info->lMethod == LOGON_METHOD_TEXT)
        old = info->Material.pAuthenticationText;
    if (old == nullptr) {
        SetCommErrorText(block,
                         "OWBCM099E The configured authentication method does not support "
                         "password changes. (Code:%d)\n",
                         static_cast<int>(info->lMethod));
        return -1;
    }
    long result = 0;
    PasswordChangeLogonNG change;
    std::string oldText = PasswordText(*old, d.capability);
    std::string newText = PasswordText(*info->pNewPassword, d.capability);
    try {
        change.SetText("Password", oldText.c_str());
        change.SetText("New_Password", newText.c_str());
    } catch (QZVaultProtocolBaseException const& e) {
        SetCommErrorText(block, "%s", e.GetMessage().c_str());
        result = -1;
    }
    OPENSSL_cleanse(oldText.data(), oldText.size());
    OPENSSL_cleanse(newText.data(), newText.size());
    if (result == 0)
        result = SendTypedRecordEx(&block->iDataSocket, &change, d.version, block->GetSeal(),
                                   block->szErrorText, &d.call);
    change.ClearFields();
    if (result != 0)
        return result;
    if (d.http) {
        char marker[4];
        long got = 0;
        return ReceiveData(block->iDataSocket, 4, COMM_ERROR_TEXT_SIZE, marker, block->szErrorText,
                           &got, &d.call);
    }
    return 0;
}

// The logon's data connection is these steps in turn; the first that fails
// ends it with its result.
long (*const kLogonDataSteps[])(LogonData&) = {
    &ReceiveSessionInfo, &TakeSessionInfo, &ResolveMethod, &Authenticate, &SendPasswordChange,
};

}  // namespace

long LogonCommFunction(Comm_server_block* block, void* callbackRecord) {
    LogonData data(block, static_cast<LogonCallbackRecord*>(callbackRecord));
    for (auto* step : kLogonDataSteps)
        if (long const result = step(data); result != 0)
            return result;
    return 0;
}

namespace {

// One logon attempt as its steps hand it on. A step ends the attempt with
// `result` (Stop), goes on (Next), or ends it at once for a proxy that asked
// for credentials the user interface supplied (Again: the attempt is
// repeated, and the user interface's transaction is ended already).
enum class LogonStep { Next, Stop, Again };

struct LogonAttemptRun {
    LogonAttemptRun(Comm_server_block* b, char const* name, UIContext* ui, LogonRequestInfo* i,
                    LogonResult* out, bool keep, char const* id, bool* repeat)
        : block(b),
          vaultName(name),
          context(ui),
          info(i),
          logonResult(out),
          keepOtherSessions(keep),
          clientId(id),
          again(repeat) {}
    Comm_server_block* block;
    char const* vaultName;
    UIContext* context;
    LogonRequestInfo* info;
    LogonResult* logonResult;
    bool keepOtherSessions;
    char const* clientId;
    bool* again;
    long result = 0;
    bool resolved = false;
    bool preAuthenticated = false;
    // The Vault's certificate of a pre-authenticated logon; the exchange
    // takes it over.
    x509_st* certificate = nullptr;
    BUNDLEINFO* bundle = nullptr;
    LogonCallbackRecord callback;
    std::int64_t startTime = 0;
    std::string text;  // the logon request
};

LogonStep StopWith(LogonAttemptRun& r, long result) {
    r.result = result;
    return LogonStep::Stop;
}

// A proxy that asked for credentials (401 or 407): the user interface is
// asked for them; supplied, the attempt is made again from the start.
LogonStep AskProxyCredentials(LogonAttemptRun& r) {
    Comm_server_block* block = r.block;
    if (block->Proxy.bEnabled == 0 ||
        (block->Proxy.uiStatus != 401 && block->Proxy.uiStatus != 407))
        return LogonStep::Stop;
    Xtcpcls(block);
    r.resolved = false;
    if (r.bundle != nullptr)
        r.bundle->FreeVector(true);
    DeleteBundleInfo(&r.bundle);
    if (NegotiateProxyAuthentication(block, r.context, &r.result) == ProxyCredentials::Supplied) {
        *r.again = true;
        return LogonStep::Again;
    }
    return LogonStep::Stop;
}

// The Vault's address; for a pre-authenticated logon its certificate (a
// self-signed one only where allowed and trusted, and for RADIUS only where
// allowed too); without one, no method that would send the password in
// clear; a new password no longer than a Vault takes.
LogonStep CheckVaultAndMethod(LogonAttemptRun& r) {
    Comm_server_block* block = r.block;
    LogonRequestInfo* info = r.info;
    char resolverText[COMM_ERROR_TEXT_SIZE];
    if (block->ResolveAddress() != 0) {
        SafeStrncpy(resolverText, block->szErrorText, sizeof resolverText);
        SetCommErrorText(block, kOWBCM043S, r.vaultName != nullptr ? r.vaultName : "",
                         resolverText);
        return StopWith(r, -1);
    }
    r.resolved = true;
    if (r.preAuthenticated) {
        int selfSigned = 0;
        int verified = 0;
        if (VerifyVaultCertificate(block, r.context, &r.certificate, &selfSigned, &verified) != 0) {
            r.result = -1;
            return AskProxyCredentials(r);
        }
        if (selfSigned != 0) {
            // A self-signed Vault is taken only when it is allowed and
            // the certificate itself is in the trust list.
            if ((block->uiOptionFlags & COMM_OPTION_TRUST_SELF_SIGNED) == 0 || verified == 0) {
                SetCommErrorText(block, "%s", kOWBCM073W);
                return StopWith(r, -1);
            }
            if (info->lMethod == LOGON_METHOD_RADIUS &&
                (block->uiOptionFlags & COMM_OPTION_SELF_SIGNED_RADIUS) == 0) {
                SetCommErrorText(block, kOWBCM078E, "RADIUS");
                return StopWith(r, -1);
            }
        }
    } else if (info->lMethod == LOGON_METHOD_RADIUS || info->lMethod == LOGON_METHOD_TEXT) {
        // Without a pre-authenticated session these methods would send
        // the password, and read the session key, in clear.
        SetCommErrorText(block, kOWBCM080E,
                         info->lMethod == LOGON_METHOD_RADIUS ? "RADIUS" : "LDAP");
        return StopWith(r, -1);
    }
    if (info->pNewPassword != nullptr &&
        static_cast<std::size_t>(info->pNewPassword->GetCodePointCount()) >
            LOGON_MAX_NEW_PASSWORD) {
        SetCommErrorText(block, "%s", kNewPasswordTooLong);
        return StopWith(r, -1);
    }
    return LogonStep::Next;
}

// The logon request's text, separated by 0xFD (the Vault's version is not
// known yet).
LogonStep BuildRequest(LogonAttemptRun& r) {
    Comm_server_block* block = r.block;
    LogonRequestInfo* info = r.info;
    SafeStrncpy(block->szSeparator, "\xFD", sizeof block->szSeparator);
    QZVServiceInParms request(block->szSeparator, GetCommBlockVaultVersion(block));
    request.GetParmsBuffer(QZVServiceInParms::kServiceReserve);
    try {
        request.AddParm(VQSVCKEYWORD_ID_SERVICENAME,
                        info->lMethod == LOGON_METHOD_DN ? "LogonDNServ" : "Logon");
        request.AddStdStringParm(VQSVCKEYWORD_ID_VERSION,
                                 VersionText(GetNimbetClientAppInfo()->Version));
        request.AddParm(VQSVCKEYWORD_ID_AUTHTYPE, MethodLetter(info->lMethod));
        request.AddParm(VQSVCKEYWORD_ID_CHANGEPASSWORD, info->pNewPassword != nullptr ? "1" : "0");
        request.AddParm(VQSVCKEYWORD_ID_DISTINGUISHEDNAME, "");
        request.AddParm(VQSVCKEYWORD_ID_DISCONNECT_USER, r.keepOtherSessions ? "N" : "Y");
        request.AddParm(VQSVCKEYWORD_ID_CLIENT_ID, r.clientId);
        request.AddParm(VQSVCKEYWORD_ID_CLIENT_IP, "");
        if (info->bOptions != 0)
            request.AddLongParm(VQSVCKEYWORD_ID_OPTIONS, 1);
        else
            request.AddParm(VQSVCKEYWORD_ID_OPTIONS, "0");
        request.AddLongParm(VQSVCKEYWORD_ID_USER_SESSION_ID, info->iUserSessionId);
        request.AddI18NParm(VQSVCKEYWORD_ID_USERNAME, info->pUserName, &VERSION_ANY);
        request.AddLongParm(VQSVCKEYWORD_ID_CLIENT_TIME_OUT, block->lRequestTimeout / 1000);
    } catch (QZVaultProtocolBaseException const& e) {
        SetCommErrorText(block, "%s", e.GetMessage().c_str());
        return StopWith(r, e.GetCode() != 0 ? e.GetCode() : -1);
    } catch (CQZGI18NBaseException const& e) {
        SetCommErrorText(block, "%s", e.GetMessage().c_str());
        return StopWith(r, e.GetCode() != 0 ? e.GetCode() : -1);
    }
    r.text = request.GetParmsBuffer(0);
    return LogonStep::Next;
}

// The request in a bundle of its own, its data connection served by
// LogonCommFunction, exchanged on fresh connections (a pre-authenticated
// logon keeps the certificate's control connection; the old ones are
// closed, not merely forgotten); the answer's status.
LogonStep ExchangeLogon(LogonAttemptRun& r) {
    Comm_server_block* block = r.block;
    LogonRequestInfo* info = r.info;
    if (info->pUserName != nullptr)
        block->UserName = *info->pUserName;
    UITSLogServiceCall(r.text.c_str(), block, false);
    r.bundle = NewBundleInfo(block, BUNDLE_KIND_PRIVATE);
    if (r.bundle == nullptr ||
        BundledTransactionsChain(r.bundle, nullptr, kServiceLogon, 0, nullptr, nullptr,
                                 r.text.c_str(), &LogonCommFunction, &r.callback, nullptr) != 0 ||
        r.bundle->BuildBundleVector() != 0)
        return StopWith(r, -1);
    if (!r.preAuthenticated)
        CloseField(&block->iControlSocket);
    CloseField(&block->iDataSocket);

    char userName[129] = {};
    SafeStrncpy(userName, block->UserName.GetAscii(), sizeof userName);
    long operation = 403;
    x509_st* const handed = r.certificate;
    r.certificate = nullptr;  // the exchange releases it
    r.result = XtcpSreqNG(r.bundle, &operation, userName, block, handed, nullptr,
                          r.logonResult != nullptr ? r.logonResult->pRecord : nullptr);
    if (r.result != 0) {
        r.result = -1;
        return AskProxyCredentials(r);
    }
    if (operation != VQ_OPERATION_ANSWER) {
        SetCommErrorText(block, "%s", kIllegalResponse);
        return StopWith(r, -1);
    }
    BUNDLEVECENTRY* entry = r.bundle->Entry(0);
    if (entry->lStatus != 0) {
        UITSTakeEntryError(entry, block);
        return StopWith(r, -1);
    }
    return LogonStep::Next;
}

// The logged-on session: the clock difference to the Vault, the method
// kept for a relogon, the parameter file's password wiped; a Vault before
// 1.60 builds the authorisation vector.
LogonStep TakeSession(LogonAttemptRun& r) {
    Comm_server_block* block = r.block;
    LogonRequestInfo* info = r.info;
    LogonCallbackRecord const& callback = r.callback;
    if (r.logonResult != nullptr)
        r.logonResult->lClockDifference = (r.startTime + callback.tLocalTime -
                                           callback.tInputTimestamp - callback.tOutputTimestamp) /
                                          2;
    block->tLastActivity = std::time(nullptr);
    block->lAuthMethod = info->lMethod;
    block->lAuthValue = info->lMethodValue;
    OPENSSL_cleanse(block->szParmFilePassword, 8);
    if (BinVersionIsLess(GetCommBlockVaultVersion(block), &VERSION_1_60)) {
        r.result = UITSServNameOnly(block, r.context, "BuildAuthVecServ", kServiceLogoff);
        block->tLastActivity = std::time(nullptr);
    }
    return LogonStep::Next;
}

// A logon attempt is these steps in turn.
LogonStep (*const kLogonAttemptSteps[])(LogonAttemptRun&) = {
    &CheckVaultAndMethod,
    &BuildRequest,
    &ExchangeLogon,
    &TakeSession,
};

// The start of an attempt: the user interface's transaction, and nothing of
// an earlier session left in the block.
void BeginLogon(LogonAttemptRun& r) {
    Comm_server_block* block = r.block;
    SetThreadHandlerCode(1);
    UIBeginServerTrans(r.context);
    UIUpdateTransStatus(-1, block, "Logging on %s...");
    UIStartCommInd();
    // A child block shares its parent's seal: dropping this block's share
    // leaves the parent's alone.
    block->ReleaseSeal();
    block->lUserIndex = -1;
    block->lTransactionId = -1;
    block->SessionInfo = VAULT_SESSION_INFO{};
    // The logon request travels in clear: the ticket of an earlier session
    // must not head it.
    OPENSSL_cleanse(block->szTicket, sizeof block->szTicket);
    r.preAuthenticated = (block->uiOptionFlags & COMM_OPTION_PREAUTH) != 0;
    r.callback.pInfo = r.info;
    r.callback.pContext = r.context;
    r.startTime = std::time(nullptr);
}

// The end of an attempt, however it went: the certificate released, a
// cancellation said, a failed session's connections closed, the bundle
// freed, the user interface's transaction ended.
long EndLogon(LogonAttemptRun& r) {
    Comm_server_block* block = r.block;
    if (r.certificate != nullptr)
        VQPKI_CertFree(r.certificate);
    if (IsTransferCancelled() != 0) {
        SetCommErrorText(block, "%s", "\nLogon was canceled by user");
        SetCancelRequested(0);
        r.result = -1;
    }
    if (r.result != 0 && r.resolved)
        Xtcpcls(block);
    if (r.bundle != nullptr)
        r.bundle->FreeVector(true);
    DeleteBundleInfo(&r.bundle);
    EndServerTransaction(block);
    return r.result;
}

// One logon from the start. *again is set when a proxy asked for
// credentials and the user interface supplied them: the logon is then to be
// repeated with them (the user interface's transaction is ended already).
long LogonAttempt(Comm_server_block* block, char const* vaultName, UIContext* context,
                  LogonRequestInfo* info, LogonResult* logonResult, bool keepOtherSessions,
                  char const* clientId, bool* again) {
    LogonAttemptRun r(block, vaultName, context, info, logonResult, keepOtherSessions, clientId,
                      again);
    BeginLogon(r);
    for (auto* step : kLogonAttemptSteps) {
        LogonStep const next = step(r);
        if (next == LogonStep::Again)
            return 0;
        if (next == LogonStep::Stop)
            break;
    }
    return EndLogon(r);
}

}  // namespace

long UITSLogon(Comm_server_block* block, char const* vaultName, UIContext* context,
               LogonRequestInfo* info, LogonResult* logonResult, bool keepOtherSessions,
               char const* clientId) {
    for (;;) {
        bool again = false;
        long const result = LogonAttempt(block, vaultName, context, info, logonResult,
                                         keepOtherSessions, clientId, &again);
        if (!again)
            return result;
    }
}

long UITSLogoff(Comm_server_block* block, UIContext* context) {
    InitUIContext(context);
    block->lTransactionId = -1;
    SetThreadHandlerCode(1);
    UIBeginServerTrans(context);
    UIUpdateTransStatus(-1, block, "Logging off %s...");
    UIStartCommInd();
    long const result = UITSServNameOnly(block, context, "Logoff", kServiceLogoff);
    EndServerTransaction(block);
    return result;
}

long UnlockCommFunction(Comm_server_block* block, void* unlockParms) {
    auto* info = static_cast<LogonRequestInfo*>(unlockParms);
    CommCallContext call{block, static_cast<std::int32_t>(block->lRequestTimeout / 1000), 0};
    long const method = info->lMethod;
    if (method != LOGON_METHOD_PASSWORD && method != LOGON_METHOD_KEY_FILE &&
        method != LOGON_METHOD_DN && method != LOGON_METHOD_RADIUS && method != LOGON_METHOD_TEXT)
        return -1;
    ISymmetricSeal* rawSeal = nullptr;
    int const step =
        RunAuthentication(block, method, &info->Material, &rawSeal, &call, block->bCapability != 0);
    std::unique_ptr<ISymmetricSeal> authSeal(rawSeal);
    if (step != AUTH_OK) {
        ClientAuthResultText(step, UserNameText(block, info).c_str(), block->szErrorText);
        return step == AUTH_SERVER_PROOF_MISSING || step == AUTH_RECEIVE_FAILED || step == -40 ? 1
                                                                                               : -1;
    }
    UNLOCK_INFO unlock{};
    long produced = 0;
    long const result = ReceiveTypedRecord(
        block->iDataSocket, VQ_TYPE_UNLOCK_INFO, GetCommBlockVaultVersion(block), sizeof unlock,
        authSeal.get(), COMM_ERROR_TEXT_SIZE, &unlock, block->szErrorText, &produced, &call);
    if (result != 0) {
        OPENSSL_cleanse(&unlock, sizeof unlock);
        return result;
    }
    if (unlock.Status != 0) {
        SetCommErrorText(block, kUnsupportedMethod, static_cast<int>(unlock.Status));
        OPENSSL_cleanse(&unlock, sizeof unlock);
        return -1;
    }
    VQCRYPTO_STATUS code = 0;
    ISymmetricSeal* seal =
        CreateSymmetricSeal(SealTypeOf(block), block->iSymmetricAlgorithm, sizeof unlock.Key,
                            unlock.Key, GetTransportCryptoProvider(), COMM_SEAL_ROLE_CLIENT, &code);
    if (seal == nullptr) {
        OPENSSL_cleanse(&unlock, sizeof unlock);
        FormatCommError(block->szErrorText, kOWBCM027S, static_cast<long>(code), __FILE__, __LINE__,
                        0);
        return -1;
    }
    block->SetSeal(seal);
    std::memcpy(block->SessionKey, unlock.Key, sizeof unlock.Key);
    OPENSSL_cleanse(&unlock, sizeof unlock);
    return 0;
}

namespace {

constexpr std::int32_t kSizedBlobType = 55;
constexpr std::int32_t kVersionType = 56;
constexpr std::int32_t kEncryptionInfoType = 57;
constexpr int kVerifySelfSigned = 18;  // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT

struct StoreRelease {
    VQPKISTORE* store = nullptr;
    ~StoreRelease() {
        if (store != nullptr)
            VQPKISTORE_Close(&store);
    }
};

int StoreFailure(Comm_server_block* block, int result, int step, VQPKISTORE* store) {
    char const* text = store != nullptr ? VQPKISTORE_GetLastErrorMessage(store) : "";
    SetCommErrorText(block,
                     "OWBCM077E Certificate store operation failed. (Diagnostic information: %d, "
                     "%d, %s)",
                     result, step, text != nullptr ? text : "");
    return -1;
}

}  // namespace

int CheckVaultCertificateTrust(Comm_server_block* block, x509_st* certificate, int* selfSigned,
                               int* verified) {
    *selfSigned = 0;
    *verified = 1;
    StoreRelease trust;
    char const* file = block->szCTLFileName[0] != '\0' ? block->szCTLFileName : GetCTLFileName();
    if (file != nullptr && file[0] != '\0') {
        int const opened =
            VQPKISTORE_Open(VQPKISTORE_KIND_FILE, &trust.store, file, VQPKISTORE_READ);
        if (opened != VQPKI_OK)
            return StoreFailure(block, opened, 7, trust.store);
        int const loaded = VQPKISTORE_LoadCerts(trust.store);
        if (loaded != VQPKI_OK)
            return StoreFailure(block, loaded, 7, trust.store);
    } else {
        int const opened = VQPKISTORE_Open(VQPKISTORE_KIND_MEMORY, &trust.store, nullptr, 0);
        if (opened != VQPKI_OK)
            return StoreFailure(block, opened, 1, trust.store);
        for (char const* name : {"ROOT", "CA"}) {
            StoreRelease system;
            int const result =
                VQPKISTORE_Open(VQPKISTORE_KIND_SYSTEM, &system.store, name, VQPKISTORE_READ);
            if (result != VQPKI_OK)
                return StoreFailure(block, result, name[0] == 'R' ? 2 : 5, system.store);
            int const imported = VQPKISTORE_ImportCerts(trust.store, system.store);
            if (imported != VQPKI_OK && imported != VQPKI_ERR_STORE_EMPTY)
                return StoreFailure(block, imported, name[0] == 'R' ? 3 : 8, trust.store);
        }
    }
    // A self-signed certificate is marked as such even when it is pinned:
    // the logon decides whether a self-signed Vault may be used at all.
    *selfSigned = X509_check_issued(certificate, certificate) == X509_V_OK ? 1 : 0;
    int error = 0;
    char message[256] = {};
    if (VQPKI_CertVerify(certificate, trust.store, nullptr, &error, 0, message, sizeof message) !=
        1) {
        SetCommErrorText(block,
                         "OWBCM072E %s certificate verification failed.\n(Reason: %s, Code: %d)",
                         "Vault", message, error);
        return -1;
    }
    if (error != 0) {
        // Not trusted by the store. A self-signed certificate that is not
        // itself in the trust list, or one of an unknown issuer, is never
        // taken: anyone can make either.
        *verified = 0;
        if (error != kVerifySelfSigned) {
            char reason[256] = {};
            VQPKI_GetVerifyErrorText(error, reason, sizeof reason);
            SetCommErrorText(
                block, "OWBCM072E %s certificate verification failed.\n(Reason: %s, Code: %d)",
                "Vault", reason, error);
            return -1;
        }
        *selfSigned = 1;
    }
    // The names are always checked.
    char address[32] = {};
    std::uint32_t const ip = ntohl(block->RemoteAddress.sin_addr.s_addr);
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF,
                  (ip >> 8) & 0xFF, ip & 0xFF);
    int match = 0;
    int const checked = VQPKI_CertMatchHost(certificate, block->szServerAddress, address, &match);
    if (checked != 1) {
        SetCommErrorText(block, "OWBCM075E Vault certificate name verification failed. (Code: %d)",
                         checked);
        return -1;
    }
    if (match == 0) {
        *verified = 0;
        SetCommErrorText(block, "%s",
                         "OWBCM074E Vault certificate names do not match the vault address "
                         "property");
        return -1;
    }
    return 0;
}

int VerifyVaultCertificate(Comm_server_block* block, UIContext* context, x509_st** certificate,
                           int* selfSigned, int* verified) {
    if (block == nullptr || certificate == nullptr || selfSigned == nullptr ||
        verified == nullptr) {
        if (block != nullptr)
            SetCommErrorText(block, "OWBCM083E Internal error, code=%d\n", 1);
        return -1;
    }
    *certificate = nullptr;
    SafeStrncpy(block->szSeparator, "\xFD", sizeof block->szSeparator);
    block->UserName.SetAscii("Unknown", -2);
    VQSVCInfoSTC info{};
    info.lSize = sizeof info;
    info.pCommBlock = block;
    info.pUIContext = context;
    info.pClientAppInfo = GetNimbetClientAppInfo();
    UITSOutput output;
    UITSOutputInit(&output);
    VqsvcGetServerCertificateInfoNG input{sizeof input, &output};
    if (VQSVCGetServerCertificate(&info, &input) != 0) {
        UITSOutputFree(&output);
        return -1;
    }
    BINVERSIONINFO version{};
    ENC_INFO encryption{};
    bool haveVersion = false, haveEncryption = false;
    unsigned char const* der = nullptr;
    std::int32_t derLength = 0;
    // The records by their index entries: {type, offset from the data}.
    for (std::int32_t i = 0; i < output.iRecordCount && output.pIndex != nullptr; ++i) {
        std::int32_t entry[2];
        std::memcpy(entry, output.pIndex + 8 * i, sizeof entry);
        if (entry[1] < 0 || entry[1] > output.lLength)
            continue;
        char const* at = output.pData + entry[1];
        std::int64_t const left = output.lLength - entry[1];
        if (entry[0] == kVersionType && left >= static_cast<std::int64_t>(sizeof version)) {
            std::memcpy(&version, at, sizeof version);
            haveVersion = true;
        } else if (entry[0] == kEncryptionInfoType &&
                   left >= static_cast<std::int64_t>(sizeof encryption)) {
            std::memcpy(&encryption, at, sizeof encryption);
            haveEncryption = true;
        } else if (entry[0] == kSizedBlobType && left >= 4) {
            std::memcpy(&derLength, at, sizeof derLength);
            if (derLength > 0 && derLength <= left - 4)
                der = reinterpret_cast<unsigned char const*>(at + 4);
        }
    }
    X509* decoded = nullptr;
    int const result = der != nullptr && haveVersion && haveEncryption
                           ? VQPKI_CertDecodeDER(der, derLength, &decoded)
                           : VQPKI_ERR_MISSING_INPUT;
    UITSOutputFree(&output);
    if (result != VQPKI_OK || decoded == nullptr) {
        SetCommErrorText(block,
                         "OWBCM079E Pre-authentication certificate decoding failed. (Diagnostic "
                         "information: %d, %d, %s)",
                         result, 1, "PreAuth");
        return -1;
    }
    block->SessionInfo.VaultVersion = version;
    block->SessionInfo.EncInfo = encryption;
    block->iSymmetricAlgorithm = encryption.SymmetricAlgorithm;
    block->iHashAlgorithm = encryption.HashAlgorithm;
    if (CheckVaultCertificateTrust(block, decoded, selfSigned, verified) != 0) {
        VQPKI_CertFree(decoded);
        return -1;
    }
    *certificate = decoded;
    return 0;
}
