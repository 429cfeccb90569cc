/*
 * Describes a family of service calls as table rows and runs the impersonation calls through
 * hand-written functions. A row names the service, its id and the input fields sent as keywords;
 * fields that need converting go through the Write functions, and answer lengths become record
 * counts through the count functions. VQSVCRun carries out a row. The partial impersonation runs
 * on the caller's block and fills the child block from the answer, while the full one prepares the
 * child first and runs the logon on it.
 */
#include "MultiPlatClient/TransportServices.h"

#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSLogon.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Owbglbl/BinVersionInfoText.h"
#include "Owbglbl/HexConversion.h"
#include "Owbglbl/SafeString.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"

#include <openssl/crypto.h>

#include <cstring>
#include <ctime>
#include <new>

#include "MultiPlatClient/VQSVCServiceTable.h"
#include "MultiPlatClient/VQSVCTables.h"

namespace {

constexpr char kInvalidAuthType[] = "Invlid authentication type.";
constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;

// The authentication letter a logon-permission check sends.
char const* CanUserLogonLetter(std::uint16_t method) {
    // Numbers without a case, such as 4, 5 or 10, give nullptr. HasLogonLetter turns that into an
    // error text, so a new method needs its case here before a check with it can pass.
    switch (method) {
        case 1:
            return "P";
        case 2:
            return "N";
        case 3:
            return "S";
        case 6:
            return "F";
        case 7:
            return "R";
        case 8:
            return "L";
        case 9:
            return "O";
        default:
            return nullptr;
    }
}

// The authentication letter of a full impersonation.
char const* FullImpersonateLetter(long method) {
    // This is not the same set as in CanUserLogonLetter: 10 and 11 have a letter here, while 2, 3
    // and 9 have none. VQSVCFullImpersonateEx uses nullptr as its sign to refuse the method before
    // it touches any session.
    switch (method) {
        case 1:
            return "P";
        case 6:
            return "F";
        case 7:
            return "R";
        case 8:
            return "L";
        case 10:
            return "A";
        case 11:
            return "B";
        default:
            return nullptr;
    }
}

std::int64_t LengthByFour(UITSOutput const& answer) {
    // The count is the number of whole four-byte units: 12 bytes give 3, and a rest of one to
    // three bytes is dropped.
    return answer.lLength / 4;
}

// The backup answers: 288-byte records, after an 8-byte count for the full
// backup; never below zero.
std::int64_t FullBackupCount(UITSOutput const& answer) {
    // An answer of 584 bytes gives (584 - 8) / 288 = 2 records. With 8 bytes or fewer there is no
    // room for a record, and the test keeps the subtraction from going negative.
    return answer.lLength > 8 ? (answer.lLength - 8) / 288 : 0;
}
std::int64_t BinaryLogsCount(UITSOutput const& answer) {
    // No count stands in front here, so 576 bytes are 2 records.
    return answer.lLength > 0 ? answer.lLength / 288 : 0;
}

// The CanUserLogon row names this as its check. WriteLogonLetter looks the letter up again and
// passes it on without a null test, so it relies on this check having refused a method that has no
// letter.
bool HasLogonLetter(VQSVCRequest& request, void const* record) {
    if (CanUserLogonLetter(static_cast<VQSVCCanUserLogonInfoNG const*>(record)->usAuthMethod) !=
        nullptr)
        return true;
    SetCommErrorText(request.Block(), "%s", kInvalidAuthType);
    return false;
}
bool WriteLogonLetter(VQSVCRequest& request, int keyword, void const* record) {
    request.Parms().AddStdStringParm(
        keyword,
        CanUserLogonLetter(static_cast<VQSVCCanUserLogonInfoNG const*>(record)->usAuthMethod));
    return true;
}

// The rule options of the access-rule calls: the flags A to D as bits 1 to
// 8 (the delete and the list have no D).
template <class TRecord>
bool WriteRuleOptions(VQSVCRequest& request, int keyword, void const* record) {
    // The record type is a template parameter because the flags sit in a different record for each
    // call. Whether iFlagD exists is decided at compile time, and a record without it sends that
    // bit as 0. Any non-zero flag counts as set: A and C set give 0x1 | 0x4 = 5, whatever their
    // exact values.
    auto const* r = static_cast<TRecord const*>(record);
    std::int32_t d = 0;
    if constexpr (requires { r->iFlagD; })
        d = r->iFlagD;
    request.Parms().AddLongParm(keyword, (r->iFlagA != 0 ? 0x1 : 0) | (r->iFlagB != 0 ? 0x2 : 0) |
                                             (r->iFlagC != 0 ? 0x4 : 0) | (d != 0 ? 0x8 : 0));
    return true;
}

bool WriteTicket(VQSVCRequest& request, int keyword, void const* record) {
    // Two hex digits for each ticket byte and one byte for the terminator. The ticket travels as
    // hex text, so its bytes may hold any value, zero included.
    char hex[2 * COMM_TICKET_SIZE + 1] = {};
    Vec2Hex(static_cast<VQSVCPartImpersonateInfoNG const*>(record)->Ticket, hex, COMM_TICKET_SIZE);
    request.Parms().AddParm(keyword, hex);
    return true;
}

// The full impersonation's logon: the client's version, the letter of the
// method, whether the password changes, whether the user is disconnected.
LogonRequestInfo const& LogonOf(void const* record) {
    // The pointer is followed without a test. VQSVCFullImpersonateEx refuses a null pLogonParms
    // before it runs a row, and the writers below depend on that.
    return *static_cast<VQSVCFullImpersonateExInfoNG const*>(record)->pLogonParms;
}
bool WriteClientVersion(VQSVCRequest& request, int keyword, void const* /*record*/) {
    // The version comes from the client identity record and not from the input, so a caller cannot
    // choose it.
    BinVersionInfoText text{};
    text.version = GetNimbetClientAppInfo()->Version;
    request.Parms().AddStdStringParm(keyword, BinVersionInfoToString(&text));
    return true;
}
bool WriteImpersonationLetter(VQSVCRequest& request, int keyword, void const* record) {
    // The letter is not null here, because VQSVCFullImpersonateEx has already looked up the same
    // method and refused one without a letter.
    request.Parms().AddStdStringParm(keyword, FullImpersonateLetter(LogonOf(record).lMethod));
    return true;
}
bool WriteChangePassword(VQSVCRequest& request, int keyword, void const* record) {
    LogonRequestInfo const& logon = LogonOf(record);
    long const method = logon.lMethod;
    // A new password counts only for methods 1, 8, 10 and 11. Method 1 with a new password sends
    // "1", method 1 without one sends "0", and method 6 sends "0" even when the pointer is set.
    // Only the pointer is tested, not what it points to.
    bool const takesNewPassword = method == 1 || method == 8 || method == 10 || method == 11;
    request.Parms().AddParm(keyword, takesNewPassword && logon.pNewPassword != nullptr ? "1" : "0");
    return true;
}
bool WriteDisconnectUser(VQSVCRequest& request, int keyword, void const* record) {
    auto const* input = static_cast<VQSVCFullImpersonateExInfoNG const*>(record);
    // The sense is turned round: the input says keep, the keyword says disconnect. A zeroed input
    // record therefore asks for the user to be disconnected.
    request.Parms().AddParm(keyword, input->bKeepUserConnected != 0 ? "N" : "Y");
    return true;
}

}  // namespace

// The transport's members. The backup members write the legacy text form
// and move six words of the answer.
// clang-format off
#define NOTIFICATION_ENTITY                                                                        \
    KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                                 \
    KW(VQSVCKEYWORD_ID_FILENAME, I18NPath, pFolder, pFileName),                                    \
    KW(VQSVCKEYWORD_ID_VAULT_ENTITY_NAME, I18N, pEntityName)

// Both full impersonation rows use this list, so their requests carry the same keywords in the
// same order and differ only in service name and id. A change here changes both requests. The Own
// entries read the logon parameters through LogonOf, and the session id is reached through
// pLogonParms.
#define FULL_IMPERSONATE                                                                           \
    KW(VQSVCKEYWORD_ID_VERSION, Own, &WriteClientVersion),                                         \
    KW(VQSVCKEYWORD_ID_AUTHTYPE, Own, &WriteImpersonationLetter),                                  \
    KW(VQSVCKEYWORD_ID_CHANGEPASSWORD, Own, &WriteChangePassword),                                 \
    KW(VQSVCKEYWORD_ID_DISTINGUISHEDNAME, Constant, ""),                                           \
    KW(VQSVCKEYWORD_ID_DISCONNECT_USER, Own, &WriteDisconnectUser),                                \
    KW(VQSVCKEYWORD_ID_CLIENT_ID, Text, pszClientId),                                              \
    KW(VQSVCKEYWORD_ID_CLIENT_IP, Text, pszClientAddress),                                         \
    KW(VQSVCKEYWORD_ID_OPTIONS, Constant, "0"),                                                    \
    KW_VIA(VQSVCKEYWORD_ID_USER_SESSION_ID, Long, pLogonParms, iUserSessionId),                    \
    KW(VQSVCKEYWORD_ID_DOMAINNAME, I18N, pDomainName),                                             \
    KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                                 \
    KW_OUTPUT(pOutput)

// Each X entry gives the row's name, who runs it, the function and input record it belongs to, the
// row's settings and then its keywords. The row name becomes the index into kRows, as in
// kPartImpersonate. Entries marked Own are the ones whose functions are written out below; the two
// full impersonation rows share a single function, which picks between them. An entry that sets
// eHandover also ends in KW_OUTPUT, and one without a handover has no output keyword, so the two
// must be added or removed together.
#define TRANSPORT_SERVICES(X)                                                                      \
    X(CanUserLogon, Run, CanUserLogon, VQSVCCanUserLogonInfoNG,                                    \
      (.szService = "CanUserLogonServ", .lServiceId = 247, .uiFlags = kCode,                       \
       .pfnCheck = &HasLogonLetter),                                                               \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_CLIENT_ID, Text, pszClientId),                                            \
      KW(VQSVCKEYWORD_ID_CLIENT_IP, Text, pszClientAddress),                                       \
      KW(VQSVCKEYWORD_ID_AUTHTYPE, Own, &WriteLogonLetter),                                        \
      KW(VQSVCKEYWORD_ID_OPTIONS, Long, iOptions))                                                 \
    X(WasObjectReplicated, Run, WasObjectReplicatedByRequiredDRs,                                  \
      VQSVCWasObjectReplicatedByRequiredDRsInfoNG,                                                 \
      (.szService = "WasObjectReplicatedByRequiredDRsServ", .lServiceId = 245, .eHandover = List,  \
       .pfnCount = &LengthByFour, .uiFlags = kLegacy, .iWords = 6),                                \
      KW(VQSVCKEYWORD_ID_REPLICATION_OBJECT_TYPE, Long, iObjectType),                              \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Text, pszFileName),                                             \
      KW_OUTPUT(pOutput))                                                                          \
    X(OlacObjectRuleAdd, Run, OlacObjectRuleAdd, VQSVCOlacObjectRuleAddInfoNG,                     \
      (.szService = "OlacObjectRuleAddServ", .lServiceId = 238, .eHandover = OptionalList,         \
       .pfnCount = &VQSVCCountOne, .uiFlags = kCode),                                              \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Text, pszFileName),                                             \
      KW(VQSVCKEYWORD_ID_RULE_EFFECT, Long, usRuleEffect),                                         \
      KW(VQSVCKEYWORD_ID_RULE_ATTRIBUTES_XMLSTREAM, Text, pszRuleAttributesXml),                   \
      KW(VQSVCKEYWORD_ID_RULE_OPTIONS, Own, &WriteRuleOptions<VQSVCOlacObjectRuleAddInfoNG>),      \
      KW(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECT_ID, Long, lExternalObjectId),                        \
      KW(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECTDATA, Text, pszExternalObjectData),                   \
      KW(VQSVCKEYWORD_ID_RULE_ID, Long, lRuleId),                                                  \
      KW_OUTPUT(pOutput))                                                                          \
    X(OlacObjectRuleDelete, Run, OlacObjectRuleDelete, VQSVCOlacObjectRuleDeleteInfoNG,            \
      (.szService = "OlacObjectRuleDeleteServ", .lServiceId = 239, .uiFlags = kCode),              \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Text, pszFileName),                                             \
      KW(VQSVCKEYWORD_ID_RULE_ID, Long, lRuleId),                                                  \
      KW(VQSVCKEYWORD_ID_RULE_OPTIONS, Own, &WriteRuleOptions<VQSVCOlacObjectRuleDeleteInfoNG>),   \
      KW(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECT_ID, Long, lExternalObjectId),                        \
      KW(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECTDATA, Text, pszExternalObjectData))                   \
    /* The rules are counted as the records that came. */                                          \
    X(OlacGetObjectRules, Run, OlacGetObjectRules, VQSVCOlacGetObjectRulesInfoNG,                  \
      (.szService = "OlacGetObjectRulesServ", .lServiceId = 240, .eHandover = OptionalList,        \
       .uiFlags = kCode),                                                                          \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Text, pszFileName),                                             \
      KW(VQSVCKEYWORD_ID_RULE_OPTIONS, Own, &WriteRuleOptions<VQSVCOlacGetObjectRulesInfoNG>),     \
      KW(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECT_ID, Long, lExternalObjectId),                        \
      KW(VQSVCKEYWORD_ID_RULE_EXTERNAL_OBJECTDATA, Text, pszExternalObjectData),                   \
      KW_OUTPUT(pOutput))                                                                          \
    X(WaitForNotification, Run, WaitForNotification, VQSVCWaitForNotificationInfoNG,               \
      (.szService = "WaitForNotification", .lServiceId = 249, .eHandover = OptionalList,           \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_NOTIFICATION_STAMP, Long, lNotificationStamp),                            \
      KW_OUTPUT(pOutput))                                                                          \
    X(PublishNotification, Run, PublishNotification, VQSVCPublishNotificationInfoNG,               \
      (.szService = "PublishNotification", .lServiceId = 251, .eHandover = OptionalList,           \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_PROCESS_TYPE, Long, iProcessType),                                        \
      KW(VQSVCKEYWORD_ID_PROCESS_PHASE, Long, sProcessPhase),                                      \
      KW(VQSVCKEYWORD_ID_VAULT_ENTITY_TYPE, Long, sEntityType),                                    \
      NOTIFICATION_ENTITY,                                                                         \
      KW(VQSVCKEYWORD_ID_NOTIFICATION_DATA, I18N, pNotificationData),                              \
      KW(VQSVCKEYWORD_ID_NOTIFICATION_OPTIONS, Long, lNotificationOptions),                        \
      KW(VQSVCKEYWORD_ID_WAIT_FOR_SENDS_TIMEOUT, Long, iWaitForSendsTimeout),                      \
      KW(VQSVCKEYWORD_ID_WAIT_FOR_APPROVALS_TIMEOUT, Long, iWaitForApprovalsTimeout),              \
      KW_OUTPUT(pOutput))                                                                          \
    X(RegisterMeForNotification, Run, RegisterMeForNotification,                                   \
      VQSVCRegisterMeForNotificationInfoNG,                                                        \
      (.szService = "RegisterMeForNotification", .lServiceId = 252, .eHandover = OptionalList,     \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_PROCESS_TYPE, Long, iProcessType),                                        \
      KW(VQSVCKEYWORD_ID_VAULT_ENTITY_TYPE, Long, sEntityType),                                    \
      NOTIFICATION_ENTITY,                                                                         \
      KW(VQSVCKEYWORD_ID_REGISTRATION_VALID_DAYS, Long, iRegistrationValidDays),                   \
      KW_OUTPUT(pOutput))                                                                          \
    X(UnregisterMeForNotification, Run, UnregisterMeForNotification,                               \
      VQSVCUnregisterMeForNotificationInfoNG,                                                      \
      (.szService = "UnregisterMeForNotification", .lServiceId = 253, .eHandover = OptionalList,   \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_PROCESS_TYPE, Long, iProcessType),                                        \
      KW(VQSVCKEYWORD_ID_VAULT_ENTITY_TYPE, Long, sEntityType),                                    \
      NOTIFICATION_ENTITY,                                                                         \
      KW_OUTPUT(pOutput))                                                                          \
    X(PartImpersonate, Own, PartImpersonate, VQSVCPartImpersonateInfoNG,                           \
      (.szService = "PartImpersonateServ", .lServiceId = 134, .eHandover = OptionalList,           \
       .uiFlags = kCode),                                                                          \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_IMPERSONATIONTICKET, Own, &WriteTicket),                                  \
      KW(VQSVCKEYWORD_ID_ADDRESS, Text, pszAddress),                                               \
      KW_OUTPUT(pOutput))                                                                          \
    X(GenerateFullBackup, Run, GenerateFullBackup, VQSVCGenerateFullBackupInfoNG,                  \
      (.szService = "GenerateFullBackupServ", .lServiceId = 223, .eHandover = List,                \
       .pfnCount = &FullBackupCount, .uiFlags = kLegacy, .iWords = 4),                             \
      KW(VQSVCKEYWORD_ID_BACKUPPOOLNAME, Text, pszBackupPoolName),                                 \
      KW(VQSVCKEYWORD_ID_GENERATE_BACKUP_OPTIONS, Long, iBackupOptions),                           \
      KW_OUTPUT(pOutput))                                                                          \
    X(FlushBinaryLogs, Run, FlushBinaryLogs, VQSVCFlushBinaryLogsInfoNG,                           \
      (.szService = "FlushBinaryLogsServ", .lServiceId = 224, .eHandover = List,                   \
       .pfnCount = &BinaryLogsCount, .uiFlags = kLegacy, .iWords = 6),                             \
      KW(VQSVCKEYWORD_ID_BACKUPPOOLNAME, Text, pszBackupPoolName),                                 \
      KW(VQSVCKEYWORD_ID_GENERATE_BACKUP_OPTIONS, Long, iBackupOptions),                           \
      KW(VQSVCKEYWORD_ID_LAST_REPLICATION_TIME, Long, iLastReplicationTime),                       \
      KW_OUTPUT(pOutput))                                                                          \
    X(LoadMetadataToBackupDatabase, Run, LoadMetadataToBackupDatabase,                             \
      VQSVCLoadMetadataToBackupDatabaseInfoNG,                                                     \
      (.szService = "LoadMetadataToBackupDBServ", .lServiceId = 231, .uiFlags = kLegacy),          \
      KW(VQSVCKEYWORD_ID_BACKUPPOOLNAME, Text, pszBackupPoolName))                                 \
    X(FullImpersonateVQAuth, Own, FullImpersonateEx, VQSVCFullImpersonateExInfoNG,                 \
      (.szService = "FullImpersonateVQAuthServ", .lServiceId = 188, .eHandover = OptionalList,     \
       .pfnCount = &VQSVCCountOne, .uiFlags = kCode),                                              \
      FULL_IMPERSONATE)                                                                            \
    X(FullImpersonate, Own, FullImpersonateEx, VQSVCFullImpersonateExInfoNG,                       \
      (.szService = "FullImpersonateServ", .lServiceId = 135, .eHandover = OptionalList,           \
       .pfnCount = &VQSVCCountOne, .uiFlags = kCode),                                              \
      FULL_IMPERSONATE)
// clang-format on

VQSVC_TABLE_ROWS(TRANSPORT_SERVICES)
VQSVC_TABLE_FUNCTIONS(TRANSPORT_SERVICES)

std::span<VQSVCRow const> VQSVCTransportRows() {
    // A view of the table itself, not a copy.
    return kRows;
}

// The request runs on the caller's session, and the target block becomes the child session only in
// the after step, once the answer record can be read. The target must be supplied, since nothing
// is allocated here. A missing target leaves a text in the caller's block; a missing caller gives
// -1 with no text, because there is no block to write it to.
int VQSVCPartImpersonate(VQSVCInfoSTC* info, VQSVCPartImpersonateInfoNG* input) {
    Comm_server_block* caller = info->pCommBlock;
    if (input->pTargetBlock == nullptr || caller == nullptr) {
        if (caller != nullptr)
            SetCommErrorText(caller, "%s", "The partial impersonation needs a target session.");
        return -1;
    }
    if (input->pUserName != nullptr)
        caller->UserName = *input->pUserName;
    // The after step holds this record by reference and args points to it, so neither may be used
    // once this function has returned.
    PartImperSessionInfoNG record;
    VQSVCCallArgs args;
    args.pList = input->pOutput;
    args.pAnswerRecord = &record;
    args.after = [input, &record](Comm_server_block* block, UITSOutput&) {
        Comm_server_block* child = input->pTargetBlock;
        // The copy has to come first. The sockets, user index, seal, ticket and parent link set
        // below replace whatever came over from the parent, and a later copy could undo them.
        child->CopyFrom(block, false);
        // The child opens its own connections: none of the parent's sockets
        // is its to use or close.
        child->iControlSocket = 0;
        child->iOutputSocket = 0;
        child->iDataSocket = 0;
        // The number is cut to a signed 16-bit value before it is stored, so 65535 would come out
        // as -1.
        child->lUserIndex = static_cast<std::int16_t>(record.GetNumber("User_Index"));
        unsigned char key[COMM_SESSION_KEY_SIZE] = {};
        record.GetBytes("Session_Key", key, sizeof key);
        int const sealed = child->InstallSealFromKey(sizeof key, key, GetTransportCryptoProvider());
        // The wipe stands before the test, so the local key is gone on the failure path too.
        // OPENSSL_cleanse is used because a plain memset on a buffer that is not read again may be
        // optimized away.
        OPENSSL_cleanse(key, sizeof key);
        // A zero result alone is not enough: the seal must also be there. The text goes into the
        // block that ran the call, not into the child, because that is where the caller looks for
        // it.
        if (sealed != 0 || child->GetSeal() == nullptr) {
            SetCommErrorText(block, "%s", "The partial impersonation's session seal failed.");
            return -1;
        }
        unsigned char ticket[COMM_TICKET_SIZE] = {};
        record.GetBytes("Ticket", ticket, sizeof ticket);
        // Copied by size and not as text, so a zero byte inside the ticket does not cut it short.
        // The terminator goes one past the ticket, at index COMM_TICKET_SIZE.
        std::memcpy(child->szTicket, ticket, COMM_TICKET_SIZE);
        child->szTicket[COMM_TICKET_SIZE] = '\0';
        // A plain pointer that owns nothing: the parent block must stay alive for as long as the
        // child's link is followed.
        child->pParent = block;
        record.ClearFields();
        return 0;
    };
    return VQSVCRun(info, kRows[kPartImpersonate], input, args);
}

// Takes the address of the caller's pointer so that it can be set to null after the delete, which
// makes a second call do nothing. It does not close sockets itself; the full impersonation closes
// the child's connections before it comes here. The block must have come from new.
void FreeImpersonationBlock(Comm_server_block** block) {
    if (block == nullptr || *block == nullptr)
        return;
    (*block)->ReleaseSeal();
    delete *block;
    *block = nullptr;
}

// Builds a child session from the caller's and logs it on over connections of its own. A target
// handed in is reused, otherwise one is allocated. On success the block is handed out in
// pTargetBlock and belongs to the caller from then on; on failure a block allocated here is
// deleted, and one handed in stays with its owner, though its contents have changed.
int VQSVCFullImpersonateEx(VQSVCInfoSTC* info, VQSVCFullImpersonateExInfoNG* input) {
    Comm_server_block* caller = info->pCommBlock;
    LogonRequestInfo* logon = input->pLogonParms;
    if (caller == nullptr || logon == nullptr)
        return -1;
    // Used only to test the method; WriteImpersonationLetter looks the letter up again for the
    // request. Testing before the allocation means there is nothing to undo yet.
    char const* letter = FullImpersonateLetter(logon->lMethod);
    if (letter == nullptr) {
        SetCommErrorText(caller, "%s", kInvalidAuthType);
        return -1;
    }
    Comm_server_block* target = input->pTargetBlock;
    // Remembered because target is not null in either case later on, and only a block made here
    // may be deleted here.
    bool const allocated = target == nullptr;
    if (allocated) {
        // The nothrow form turns a lack of memory into an error text and -1, like the other
        // failures, instead of an exception.
        target = new (std::nothrow) Comm_server_block;
        if (target == nullptr) {
            SetCommErrorText(caller, "%s", "Cannot allocate memory.");
            return -1;
        }
    }
    // May be called only after the child's sockets have been set to zero below the copy. Until
    // then the fields can hold the parent's descriptors, and closing them would cut the parent's
    // connections.
    auto release = [&] {
        // The child's connections are its own; the parent's stay untouched.
        if (target->iControlSocket != 0)
            ExternalCloseSocket(target->iControlSocket);
        if (target->iOutputSocket != 0)
            ExternalCloseSocket(target->iOutputSocket);
        if (target->iDataSocket != 0)
            ExternalCloseSocket(target->iDataSocket);
        // A target that was handed in lives on after this. Without the zeros it would keep numbers
        // of closed descriptors, which the system can give out again for something else.
        target->iControlSocket = target->iOutputSocket = target->iDataSocket = 0;
        // This sets target itself to null, as the lambda holds it by reference, so target must not
        // be read after a release.
        if (allocated)
            FreeImpersonationBlock(&target);
    };
    ResetCommBlockTransport(target);
    int const copied = target->CopyFrom(caller, true);
    if (copied != 0) {
        SetCommErrorText(caller, "%s", "Failed to duplicate session for the impersonator.");
        // The failed copy may have brought the parent's descriptors over already, so they are
        // dropped without being closed. That is why this path does not use release.
        target->iControlSocket = target->iOutputSocket = target->iDataSocket = 0;
        if (allocated)
            FreeImpersonationBlock(&target);
        // The copy's own code is passed on, so a failure here need not be -1.
        return copied;
    }
    target->pParent = caller;
    // Index and ticket that belong to the caller's logon must not serve for the child. The index
    // becomes -1, and the ticket is filled with blanks up to its terminator.
    target->lUserIndex = -1;
    if (input->pUserName != nullptr)
        target->UserName = *input->pUserName;
    std::memset(target->szTicket, ' ', COMM_TICKET_SIZE);
    target->szTicket[COMM_TICKET_SIZE] = '\0';
    // The child opens its own connections: none of the parent's sockets is
    // its to use or close.
    target->iControlSocket = 0;
    target->iOutputSocket = 0;
    target->iDataSocket = 0;
    // Clears this one bit and keeps the other option flags as they are.
    target->uiOptionFlags &= ~COMM_OPTION_PREAUTH;
    // Method 6 goes to FullImpersonateServ, id 135. The others that passed the letter test (1, 7,
    // 8, 10 and 11) go to FullImpersonateVQAuthServ, id 188.
    VQSVCRow const& row = kRows[logon->lMethod == 6 ? kFullImpersonate : kFullImpersonateVQAuth];
    // Carries the logon parameters and the user interface context to LogonCommFunction through
    // pCommData. Its time fields are read again after the run, so it has to live in this frame and
    // not in an inner block.
    LogonCallbackRecord callback;
    callback.pInfo = logon;
    callback.pContext = info->pUIContext;
    // Taken directly before the run, as it is the first of the two local times in the clock
    // difference below.
    std::int64_t const started = std::time(nullptr);
    VQSVCCallArgs args;
    args.pList = input->pOutput;
    args.pfnComm = &LogonCommFunction;
    args.pCommData = &callback;
    // The run works on the block that info points to, so the child is put in its place for this
    // one call. The caller's block goes back before the result is looked at; otherwise a failure
    // could leave info pointing to a child that release has deleted.
    info->pCommBlock = target;
    int const result = VQSVCRun(info, row, input, args);
    info->pCommBlock = caller;
    if (result != 0) {
        // A call only chained into a collecting bundle leaves its text in
        // the caller's block already.
        if (target->szErrorText[0] != '\0')
            SafeStrncpy(caller->szErrorText, target->szErrorText, sizeof caller->szErrorText);
        UITSTrace(11, __FILE__, __LINE__, "%s", caller->szErrorText);
        release();
        return result;
    }
    // From here on the logon has succeeded, and the child records its own activity time, method
    // and method value.
    target->tLastActivity = std::time(nullptr);
    target->lAuthMethod = logon->lMethod;
    target->lAuthValue = logon->lMethodValue;
    // The password is wiped from the child once the logon no longer needs it. sizeof covers the
    // whole array, not just the text up to its terminator.
    OPENSSL_cleanse(target->szParmFilePassword, sizeof target->szParmFilePassword);
    // Written only on success, so after a failure the input still holds the pointer the caller put
    // there, null included.
    input->pTargetBlock = target;
    // The mean of two differences, started minus the input stamp and tLocalTime minus the output
    // stamp, so equal delays on the way out and back cancel. With 100 and 104 as local times and
    // 91 and 93 as stamps it is (100 + 104 - 91 - 93) / 2 = 10, meaning the local clock is ahead
    // by 10. The division drops a half: a sum of 5 gives 2.
    input->lClockDifference =
        (started + callback.tLocalTime - callback.tInputTimestamp - callback.tOutputTimestamp) / 2;
    return 0;
}
