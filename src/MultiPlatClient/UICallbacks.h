#pragma once
// The user-interface callback table of the Vault client transport. The
// transport never talks to a user: every point where an interactive client
// would show progress, ask a question or take a result is a call through a
// table of 62 callbacks. The defaults (the NullUI... functions) behave as a
// client without user interface; a hosting program replaces single slots.
//
// A table is 63 machine words (504 bytes): word 0 reserved, words 1-62 one
// function each in slot order. The tables in force: the process table while
// per-thread mode is off; once UIEnablePerThreadCallbacks has run, a private
// copy per thread, made from the default template on the thread's first use.
//
// Threads: no lock guards the tables. The template, the flag and the key are
// written once at start-up, before worker threads make calls; each per-thread
// copy belongs to its thread. The process table and the proxy credential
// memory of slot 39 are shared and serve processes that call from one thread
// at a time. A slot holding no function is never called: the process table is
// filled with the defaults the first time it is used while empty.

#include <cstdint>

class Comm_server_block;
class BUNDLEINFO;
struct ProxySettings;
struct RADIUS_CHALLENGE;
struct RADIUS_RESPONSE;
struct FileTypeSuffixItem;
struct GetKeyIdParm;
struct UIMessageButton;

// The caller's context, passed through to the slots. The transport reads only
// the notification wait (seconds, WaitForNotification); the rest is the
// caller's.
struct UIContext {
    std::int32_t iNotificationWait;
    void* pCallerData;
};

// The state record that slot 5 returns by value.
struct UITransState {
    unsigned char Bytes[40];
};

// X(slot, Name, default function, result, parameters, argument names): the 62
// slots in table order. The call operation of a slot is UI<Name>.
#define UI_CALLBACK_SLOTS(X)                                                                    \
    X(1, BeginServerTrans, NullUIBeginServerTrans, int, (UIContext * c), (c))                   \
    X(2, ServerTransPushMsg, NullUIServerTransPushMsg, int,                                     \
      (void* p, int i, std::int64_t a, std::int64_t b), (p, i, a, b))                           \
    X(3, IsServerTransInProgress, NullIsServerTransInProgress, int, (), ())                     \
    X(4, IsServerTransPaused, NullIsServerTransPaused, int, (), ())                             \
    X(5, PauseServerTrans, NullUIPauseServerTrans, UITransState, (), ())                        \
    X(6, SetServerTransInput, NullUISetServerTransInput, int, (UIContext * c), (c))             \
    X(7, RestoreServerTransState, NullUIRestoreServerTransState, int, (), ())                   \
    X(8, ResumeServerTrans, NullUIResumeServerTrans, int, (), ())                               \
    X(9, EndServerTrans, NullUIEndServerTrans, int, (), ())                                     \
    X(10, EndServerTransPreserveState, NullUIEndServerTransPreserveState, int, (), ())          \
    X(11, GetServerTransUIContext, NullUIGetServerTransUIContext, UIContext*, (), ())           \
    X(12, UpdateTransStatus, NullUIUpdateTransStatus, void,                                     \
      (long status, Comm_server_block* b, char const* text), (status, b, text))                 \
    X(13, InServerSvcHook, NullUIInServerSvcHook, int, (), ())                                  \
    X(14, UnlockUser, NullUIUnlockUser, int, (UIContext * c, Comm_server_block * b), (c, b))    \
    X(15, GetKeyFileName, NullUIGetKeyFileName, int, (UIContext * c, GetKeyIdParm * p), (c, p)) \
    X(16, DisplayMsg, NullUIDisplayMsg, int,                                                    \
      (UIContext * c, int a, int b, unsigned u, char const* t1, char const* t2),                \
      (c, a, b, u, t1, t2))                                                                     \
    X(17, MessageBox, NullUIMessageBox, int,                                                    \
      (UIContext * c, int a, int b, char const* t1, char const* t2, unsigned u, int d, int e,   \
       UIMessageButton* m),                                                                     \
      (c, a, b, t1, t2, u, d, e, m))                                                            \
    X(18, FormatResString, NullUIFormatResString, int,                                          \
      (UIContext * c, char* out, int a, int b, char const* t1, char const* t2),                 \
      (c, out, a, b, t1, t2))                                                                   \
    X(19, ProgressInit, NullUIProgressInit, int,                                                \
      (UIContext * c, long total, long start, void* data), (c, total, start, data))             \
    X(20, ProgressUpdate, NullUIProgressUpdate, int, (long done), (done))                       \
    X(21, ProgressReset, NullUIProgressReset, int, (), ())                                      \
    X(22, IsProgressActive, NullUIIsProgressActive, int, (), ())                                \
    X(23, ProgressDestroy, NullUIProgressDestroy, int, (UIContext * c), (c))                    \
    X(24, IsProgressStopped, NullUIIsProgressStopped, int, (), ())                              \
    X(25, ProgressStop, NullUIProgressStop, int, (), ())                                        \
    X(26, ProgressSetFocus, NullUIProgressSetFocus, int, (), ())                                \
    X(27, ProgressEndOperation, NullUIProgressEndOperation, int, (long r), (r))                 \
    X(28, PauseProgressAnimation, NullUIPauseProgressAnimation, void, (), ())                   \
    X(29, ResumeProgressAnimation, NullUIResumeProgressAnimation, void, (), ())                 \
    X(30, StartCommInd, NullUIStartCommInd, int, (), ())                                        \
    X(31, StopCommInd, NullUIStopCommInd, int, (), ())                                          \
    X(32, GetUserPass, NullUIGetUserPass, int, (void* a, void* b), (a, b))                      \
    X(33, GetUserNewPass, NullUIGetUserNewPass, int, (void* a, void* b), (a, b))                \
    X(34, PKIClientGetIdentity, NullUIPKIClientGetIdentity, int, (void* a, void* b), (a, b))    \
    X(35, DisplayMsgEx, NullUIDisplayMsgEx, int,                                                \
      (UIContext * c, int a, int b, unsigned u, char const* t1, char const* t2, char const* t3, \
       int d),                                                                                  \
      (c, a, b, u, t1, t2, t3, d))                                                              \
    X(36, VerifyOpenSafe, NullUIVerifyOpenSafe, int,                                            \
      (void* a, void* b, void* d, void* e, void* f), (a, b, d, e, f))                           \
    X(37, GetSafeKeyPassOrFile, NullUIGetSafeKeyPassOrFile, int,                                \
      (void* a, int i, void* b, void* d), (a, i, b, d))                                         \
    X(38, VirusMoreInfo, NullUIVirusMoreInfo, void, (void* a, int i), (a, i))                   \
    X(39, GetProxyUsernamePassword, NullUIGetProxyUsernamePassword, int,                        \
      (ProxySettings * p, UIContext * c), (p, c))                                               \
    X(40, LastTransStatus, NullUILastTransStatus, char const*, (), ())                          \
    X(41, GetFileCategories, NullUIGetFileCategories, int, (void* a), (a))                      \
    X(42, EnableGUIUpdate, NullUIEnableGUIUpdate, void, (int on), (on))                         \
    X(43, BeginSecremove, NullUIBeginSecremove, int, (void* a), (a))                            \
    X(44, UpdateSecremove, NullUIUpdateSecremove, int, (void* a), (a))                          \
    X(45, EndSecremove, NullUIEndSecremove, int, (), ())                                        \
    X(46, IsSecremoveInProgress, NullUIIsSecremoveInProgress, int, (), ())                      \
    X(47, BeginCompress, NullUIBeginCompress, int, (int kind, long scale, long total),          \
      (kind, scale, total))                                                                     \
    X(48, UpdateCompress, NullUIUpdateCompress, int, (long done), (done))                       \
    X(49, EndCompress, NullUIEndCompress, int, (long size), (size))                             \
    X(50, UpdateFileResume, NullUIUpdateFileResume, int, (long done), (done))                   \
    X(51, BeginScan, NullUIBeginScan, int, (void* a), (a))                                      \
    X(52, UpdateScan, NullUIUpdateScan, int, (void* a), (a))                                    \
    X(53, EndScan, NullUIEndScan, int, (), ())                                                  \
    X(54, GetFileName, NullUIGetFileName, int, (void* a), (a))                                  \
    X(55, PreTransExecution, NullUIPreTransExecution, int,                                      \
      (UIContext * c, Comm_server_block * b, BUNDLEINFO * bundle), (c, b, bundle))              \
    X(56, PostTransExecution, NullUIPostTransExecution, int,                                    \
      (UIContext * c, Comm_server_block * b, BUNDLEINFO * bundle, long result),                 \
      (c, b, bundle, result))                                                                   \
    X(57, GetServerName, NullUIGetServerName, int, (void* a, long x, long y), (a, x, y))        \
    X(58, GetAuthType, NullUIGetAuthType, int, (void* a), (a))                                  \
    X(59, GetAlternateSuffixes, NullUIGetAlternateSuffixes, FileTypeSuffixItem*,                \
      (UIContext * c, Comm_server_block * b, int* count), (c, b, count))                        \
    X(60, Free, NullUIFree, void, (void* p), (p))                                               \
    X(61, RadiusGetChallangeResponse, NullUIRadiusGetChallangeResponse, int,                    \
      (UIContext * c, RADIUS_CHALLENGE const* challenge, RADIUS_RESPONSE* response),            \
      (c, challenge, response))                                                                 \
    X(62, OutputFinalizeOneItem, NullUIOutputFinalizeOneItem, int,                              \
      (unsigned service, int type, char const* record, long size, UIContext* c),                \
      (service, type, record, size, c))

// The function type of each slot: UI<Name>Fn.
#define UI_SLOT_TYPE(slot, Name, Null, R, P, A) using UI##Name##Fn = R(*) P;
UI_CALLBACK_SLOTS(UI_SLOT_TYPE)
#undef UI_SLOT_TYPE

struct UICallbacks {
    void* pReserved;  // word 0
#define UI_SLOT_MEMBER(slot, Name, Null, R, P, A) UI##Name##Fn pfn##Name;
    UI_CALLBACK_SLOTS(UI_SLOT_MEMBER)
#undef UI_SLOT_MEMBER
};
static_assert(sizeof(UICallbacks) == 63 * sizeof(void*));
inline constexpr int UI_CALLBACK_SLOT_COUNT = 62;

// The default functions, exported for hosting programs.
#define UI_SLOT_DEFAULT(slot, Name, Null, R, P, A) R Null P;
UI_CALLBACK_SLOTS(UI_SLOT_DEFAULT)
#undef UI_SLOT_DEFAULT

// The call operations: each fetches UIGetCallbacks anew and calls its slot.
#define UI_SLOT_CALL(slot, Name, Null, R, P, A) R UI##Name P;
UI_CALLBACK_SLOTS(UI_SLOT_CALL)
#undef UI_SLOT_CALL

// Table management.
void UIEnablePerThreadCallbacks();
void UIDisablePerThreadCallbacks();
int UIIsPerThreadCallbacks();
// The calling thread's copy, or null (per-thread mode off, or none yet).
UICallbacks* UIGetThreadCallbacks();
void UISetThreadCallbacks(UICallbacks* table);
// The table in force for the calling thread; never null.
UICallbacks* UIGetCallbacks();
// Frees the calling thread's copy (per-thread mode on and a copy present).
void UIFreeThreadCallbacks();
// Writes the 62 defaults into words 1-62; word 0 stays.
void UIFillNullCallbacks(UICallbacks* table);
void UIInitDefaultCallbacks();
UICallbacks* UIGetDefaultCallbacks();
void UICopyCallbacks(UICallbacks* dest);
// Slot by slot: a word of all bits set takes the current function back into
// `table`; any other word is installed.
void UISetCallbacks(UICallbacks* table, void* ignored = nullptr);
// Copies all 63 words over the table in force.
void UIReplaceCallbacks(UICallbacks const* table);
// Only table 0 (the one in force) exists.
void UICopyCallbackSet(int to, int from);
void UIRestoreNullCallbacks(UICallbacks* unused, int replace);
void UIRestoreNullCallbacksDefault(UICallbacks* unused);
// Empties the proxy credential memory of the default slot 39.
void NullUIResetProxyCredentials();

// The empty hook every service function calls with its UI context before it
// builds its request.
void InitUIContext(UIContext* context);
