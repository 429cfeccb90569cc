#include "MultiPlatClient/UITSLogon.h"

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "MultiPlatClient/Bundles.h"
#include "MultiPlatClient/CommAuthChannel.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/CommProxy.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/XtcpSreq.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/BinVersionInfoText.h"
#include "Owbglbl/SafeString.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr char kOWBCM080E[] =
    "OWBCM080E %s authentication is not allowed without establishing pre-authentication secured "
    "session";
constexpr char kNoPreAuthentication[] =
    "OWBCM080E A pre-authentication secured session is not supported by this client; the Vault "
    "definition asks for one.";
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

}  // namespace

long LogonCommFunction(Comm_server_block* block, void* callbackRecord) {
    auto* callback = static_cast<LogonCallbackRecord*>(callbackRecord);
    LogonRequestInfo* info = callback->pInfo;
    CommCallContext call{block, static_cast<std::int32_t>(block->lRequestTimeout / 1000), 0};
    BINVERSIONINFO const* version = GetCommBlockVaultVersion(block);

    VAULT_SESSION_INFO session{};
    bool const oldChild = block->pParent != nullptr && BinVersionIsLess(version, &VERSION_3_50);
    long produced = 0;
    long result = ReceiveTypedRecord(block->iDataSocket, VQ_TYPE_VAULT_SESSION_INFO,
                                     oldChild ? nullptr : version, sizeof session,
                                     oldChild ? nullptr : block->GetSeal(), COMM_ERROR_TEXT_SIZE,
                                     &session, block->szErrorText, &produced, &call);
    if (result != 0)
        return result;
    if (IsTransferCancelled() != 0)
        return -1;

    block->SessionInfo = session;
    if (BinVersionIsLess(version, &VERSION_1_60)) {
        block->iSocketKeepPeriod = 0;
        block->tControlExpiry = 0;
    }
    if (BinVersionIsGreater(version, &VERSION_2_00)) {
        block->iSymmetricAlgorithm = session.EncInfo.SymmetricAlgorithm;
        block->iHashAlgorithm = session.EncInfo.HashAlgorithm;
    } else {
        block->iSymmetricAlgorithm = 3;
        block->iHashAlgorithm = 1;
    }
    if (BinVersionIsLess(version, &VERSION_3_10))
        SafeStrncpy(block->szSeparator, "\xFD", sizeof block->szSeparator);
    else
        SafeStrncpy(block->szSeparator, session.Separator, sizeof block->szSeparator);

    bool const http = block->uiSessionType == COMM_SESSION_HTTP;
    if (http && block->Proxy.bEnabled != 0 && BinVersionIsLess(version, &VERSION_1_60)) {
        SetCommErrorText(block,
                         "OWBCM046S Cannot access this Vault using an HTTP proxy server.\nThis "
                         "Vault is on Server version %d.%d, whereas the required version for using "
                         "an HTTP proxy server is %d.%d.\n",
                         version->parts[0], version->parts[1], 1, 60);
        return -1;
    }
    if (http && info->lMethod != LOGON_METHOD_RADIUS) {
        result = SendHttpStepMarker(block, &call);
        if (result != 0)
            return result;
    }

    long method = info->lMethod;
    if (method == LOGON_METHOD_AUTO_A || method == LOGON_METHOD_AUTO_B) {
        BINVERSIONINFO const& needed = method == LOGON_METHOD_AUTO_A ? VERSION_7_12 : VERSION_7_20;
        if (BinVersionIsLess(version, &needed)) {
            SetCommErrorText(block,
                             "OWBTS235E User cannot logon using auto authentication method. Vault "
                             "%d.%d does not support this (Minimal needed Vault version is "
                             "%d.%d)\n",
                             version->parts[0], version->parts[1], needed.parts[0],
                             needed.parts[1]);
            return -1;
        }
        char const chosen = session.Capabilities[1];
        if (chosen == 'P') {
            method = LOGON_METHOD_PASSWORD;
        } else if (chosen == 'L' || (chosen == 'R' && method == LOGON_METHOD_AUTO_B)) {
            // The Vault picked a method that sends the password without a
            // seal: refused.
            SetCommErrorText(block, kOWBCM080E, chosen == 'L' ? "LDAP" : "RADIUS");
            return -1;
        } else {
            SetCommErrorText(block,
                             "OWBTS236E User cannot logon using auto authentication method. Vault "
                             "returned unknown authentication method (Additional Infromation "
                             ":[%c])\n",
                             chosen);
            return -1;
        }
    }

    bool const capability =
        !BinVersionIsLess(version, &VERSION_7_00) && session.Capabilities[0] == 'U';
    if (method == LOGON_METHOD_PASSWORD)
        block->bCapability = capability ? 1 : 0;
    ISymmetricSeal* rawSeal = nullptr;
    int const step = RunAuthentication(block, method, &info->Material, &rawSeal, &call, capability);
    std::unique_ptr<ISymmetricSeal> authSeal(rawSeal);
    if (step != AUTH_OK) {
        ClientAuthResultText(step, UserNameText(block, info).c_str(), block->szErrorText);
        return step == AUTH_SERVER_PROOF_MISSING || step == AUTH_RECEIVE_FAILED ? 1 : -1;
    }

    if (http) {
        result = SendHttpStepMarker(block, &call);
        if (result != 0)
            return result;
    }
    LogonSessionInfoNG record;
    result = ReceiveTypedRecordEx(block->iDataSocket, &record, version, authSeal.get(),
                                  block->szErrorText, &call);
    if (result != 0)
        return result;
    callback->tLocalTime = std::time(nullptr);
    callback->tInputTimestamp = record.GetNumber("InputTimestamp");
    callback->tOutputTimestamp = record.GetNumber("OutputTimestamp");
    std::int64_t const userIndex = record.GetNumber("User_Index");
    if ((userIndex & 0x8000) != 0 || userIndex < 0) {
        SetCommErrorText(block, kUnsupportedMethod, static_cast<int>(userIndex));
        return -1;
    }
    if (record.GetNumber("CipherSuiteVersion") !=
        static_cast<unsigned char>(session.EncInfo.CipherSuiteVersion)) {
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

    if (info->pNewPassword != nullptr) {
        char const letter = session.Capabilities[1];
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
        PasswordChangeLogonNG change;
        std::string oldText = PasswordText(*old, capability);
        std::string newText = PasswordText(*info->pNewPassword, capability);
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
            result = SendTypedRecordEx(&block->iDataSocket, &change, version, block->GetSeal(),
                                       block->szErrorText, &call);
        change.ClearFields();
        if (result != 0)
            return result;
        if (http) {
            char marker[4];
            long got = 0;
            result = ReceiveData(block->iDataSocket, 4, COMM_ERROR_TEXT_SIZE, marker,
                                 block->szErrorText, &got, &call);
            if (result != 0)
                return result;
        }
    }
    return 0;
}

long UITSLogon(Comm_server_block* block, char const* vaultName, UIContext* context,
               LogonRequestInfo* info, LogonResult* logonResult, bool keepOtherSessions,
               char const* clientId) {
    SetThreadHandlerCode(1);
    UIBeginServerTrans(context);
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
    long result = 0;
    bool resolved = false;
    BUNDLEINFO* bundle = nullptr;
    LogonCallbackRecord callback;
    callback.pInfo = info;
    callback.pContext = context;
    std::int64_t const startTime = std::time(nullptr);

    do {
        char resolverText[COMM_ERROR_TEXT_SIZE];
        if (block->ResolveAddress() != 0) {
            SafeStrncpy(resolverText, block->szErrorText, sizeof resolverText);
            SetCommErrorText(block, kOWBCM043S, vaultName != nullptr ? vaultName : "",
                             resolverText);
            result = -1;
            break;
        }
        resolved = true;
        if ((block->uiOptionFlags & COMM_OPTION_PREAUTH) != 0) {
            SetCommErrorText(block, "%s", kNoPreAuthentication);
            result = -1;
            break;
        }
        // Without a pre-authenticated session these methods would send the
        // password, and read the session key, in clear.
        if (info->lMethod == LOGON_METHOD_RADIUS || info->lMethod == LOGON_METHOD_TEXT) {
            SetCommErrorText(block, kOWBCM080E,
                             info->lMethod == LOGON_METHOD_RADIUS ? "RADIUS" : "LDAP");
            result = -1;
            break;
        }
        if (info->pNewPassword != nullptr &&
            static_cast<std::size_t>(info->pNewPassword->GetCodePointCount()) >
                LOGON_MAX_NEW_PASSWORD) {
            SetCommErrorText(block, "%s", kNewPasswordTooLong);
            result = -1;
            break;
        }

        SafeStrncpy(block->szSeparator, "\xFD", sizeof block->szSeparator);
        QZVServiceInParms request(block->szSeparator, GetCommBlockVaultVersion(block));
        request.GetParmsBuffer(QZVServiceInParms::kServiceReserve);
        try {
            request.AddParm(VQSVCKEYWORD_ID_SERVICENAME,
                            info->lMethod == LOGON_METHOD_DN ? "LogonDNServ" : "Logon");
            request.AddStdStringParm(VQSVCKEYWORD_ID_VERSION,
                                     VersionText(GetNimbetClientAppInfo()->Version));
            request.AddParm(VQSVCKEYWORD_ID_AUTHTYPE, MethodLetter(info->lMethod));
            request.AddParm(VQSVCKEYWORD_ID_CHANGEPASSWORD,
                            info->pNewPassword != nullptr ? "1" : "0");
            request.AddParm(VQSVCKEYWORD_ID_DISTINGUISHEDNAME, "");
            request.AddParm(VQSVCKEYWORD_ID_DISCONNECT_USER, keepOtherSessions ? "N" : "Y");
            request.AddParm(VQSVCKEYWORD_ID_CLIENT_ID, clientId);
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
            result = e.GetCode() != 0 ? e.GetCode() : -1;
            break;
        } catch (CQZGI18NBaseException const& e) {
            SetCommErrorText(block, "%s", e.GetMessage().c_str());
            result = e.GetCode() != 0 ? e.GetCode() : -1;
            break;
        }
        std::string const& text = request.GetParmsBuffer(0);
        if (info->pUserName != nullptr)
            block->UserName = *info->pUserName;
        UITSLogServiceCall(text.c_str(), block, false);
        bundle = NewBundleInfo(block, BUNDLE_KIND_PRIVATE);
        if (bundle == nullptr ||
            BundledTransactionsChain(bundle, nullptr, kServiceLogon, 0, nullptr, nullptr,
                                     text.c_str(), &LogonCommFunction, &callback, nullptr) != 0 ||
            bundle->BuildBundleVector() != 0) {
            result = -1;
            break;
        }
        // A new logon takes fresh connections; the old ones are closed, not
        // merely forgotten.
        CloseField(&block->iControlSocket);
        CloseField(&block->iDataSocket);

        char userName[129] = {};
        SafeStrncpy(userName, block->UserName.GetAscii(), sizeof userName);
        long operation = 403;
        result = XtcpSreqNG(bundle, &operation, userName, block, nullptr, nullptr,
                            logonResult != nullptr ? logonResult->pRecord : nullptr);
        if (result != 0) {
            result = -1;
            if (block->Proxy.bEnabled != 0 &&
                (block->Proxy.uiStatus == 401 || block->Proxy.uiStatus == 407)) {
                // The proxy asked for credentials: ask the user interface
                // and, when it supplies them, log on again from the start.
                Xtcpcls(block);
                resolved = false;
                if (bundle != nullptr)
                    bundle->FreeVector(true);
                DeleteBundleInfo(&bundle);
                int tookOver = 0;
                result = NegotiateProxyAuthentication(block, context, vaultName, info, logonResult,
                                                      keepOtherSessions, clientId, &tookOver);
                if (tookOver == 0)
                    return result;
            }
            break;
        }
        if (operation != VQ_OPERATION_ANSWER) {
            SetCommErrorText(block, "%s", kIllegalResponse);
            result = -1;
            break;
        }
        BUNDLEVECENTRY* entry = bundle->Entry(0);
        if (entry->lStatus != 0) {
            UITSTakeEntryError(entry, block);
            result = -1;
            break;
        }
        if (logonResult != nullptr)
            logonResult->lClockDifference = (startTime + callback.tLocalTime -
                                             callback.tInputTimestamp - callback.tOutputTimestamp) /
                                            2;
        block->tLastActivity = std::time(nullptr);
        block->lAuthMethod = info->lMethod;
        block->lAuthValue = info->lMethodValue;
        OPENSSL_cleanse(block->szParmFilePassword, 8);
        if (BinVersionIsLess(GetCommBlockVaultVersion(block), &VERSION_1_60)) {
            result = UITSServNameOnly(block, context, "BuildAuthVecServ", kServiceLogoff);
            block->tLastActivity = std::time(nullptr);
        }
    } while (false);

    if (IsTransferCancelled() != 0) {
        SetCommErrorText(block, "%s", "\nLogon was canceled by user");
        SetCancelRequested(0);
        result = -1;
    }
    if (result != 0 && resolved)
        Xtcpcls(block);
    if (bundle != nullptr)
        bundle->FreeVector(true);
    DeleteBundleInfo(&bundle);
    EndServerTransaction(block);
    return result;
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
