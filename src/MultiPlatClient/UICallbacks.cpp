#include "MultiPlatClient/UICallbacks.h"

#include "MultiPlatClient/Comm_server_block.h"
#include "VQOSLib/xthreadsunix.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

namespace {

UICallbacks g_ProcessTable{};
UICallbacks g_DefaultTemplate{};
int g_bPerThread = 0;
std::int64_t g_TlsKey = -1;

// The proxy credentials the default slot 39 handed out last.
struct RememberedProxyCredentials {
    char szUserName[50];
    char szPassword[50];
    char szDomain[256];
};
RememberedProxyCredentials g_ProxyMemory{};

inline constexpr int kWords = UI_CALLBACK_SLOT_COUNT + 1;

void ToWords(UICallbacks const* table, std::uintptr_t* words) {
    std::memcpy(words, table, sizeof(UICallbacks));
}

void FromWords(std::uintptr_t const* words, UICallbacks* table) {
    std::memcpy(table, words, sizeof(UICallbacks));
}

// The process table is used before any program filled it (tests, tools):
// an empty table gets the defaults, so that no slot without function is
// ever called.
UICallbacks* ProcessTable() {
    if (g_ProcessTable.pfnBeginServerTrans == nullptr)
        UIFillNullCallbacks(&g_ProcessTable);
    return &g_ProcessTable;
}

}  // namespace

// ---- defaults ---------------------------------------------------------------

int NullUIBeginServerTrans(UIContext*) {
    return 0;
}
int NullUIServerTransPushMsg(void*, int, std::int64_t, std::int64_t) {
    return 0;
}
int NullIsServerTransInProgress() {
    return 0;
}
int NullIsServerTransPaused() {
    return 0;
}
UITransState NullUIPauseServerTrans() {
    return UITransState{};
}
int NullUISetServerTransInput(UIContext*) {
    return 0;
}
int NullUIRestoreServerTransState() {
    return 0;
}
int NullUIResumeServerTrans() {
    return 0;
}
int NullUIEndServerTrans() {
    return 0;
}
int NullUIEndServerTransPreserveState() {
    return 0;
}
UIContext* NullUIGetServerTransUIContext() {
    return nullptr;
}
void NullUIUpdateTransStatus(long, Comm_server_block*, char const*) {}
int NullUIInServerSvcHook() {
    return 0;
}
int NullUIUnlockUser(UIContext*, Comm_server_block*) {
    return -1;
}
int NullUIGetKeyFileName(UIContext*, GetKeyIdParm*) {
    return -1;
}
int NullUIDisplayMsg(UIContext*, int, int, unsigned, char const*, char const*) {
    return 0;
}
int NullUIMessageBox(UIContext*, int, int, char const*, char const*, unsigned, int, int,
                     UIMessageButton*) {
    return 0;
}
int NullUIFormatResString(UIContext*, char* out, int, int, char const*, char const*) {
    if (out != nullptr)
        out[0] = '\0';
    return 0;
}
int NullUIProgressInit(UIContext*, long, long, void*) {
    return 0;
}
int NullUIProgressUpdate(long) {
    return 0;
}
int NullUIProgressReset() {
    return 0;
}
int NullUIIsProgressActive() {
    return 0;
}
int NullUIProgressDestroy(UIContext*) {
    return 0;
}
int NullUIIsProgressStopped() {
    return 0;
}
int NullUIProgressStop() {
    return 0;
}
int NullUIProgressSetFocus() {
    return 0;
}
int NullUIProgressEndOperation(long) {
    return 0;
}
void NullUIPauseProgressAnimation() {}
void NullUIResumeProgressAnimation() {}
int NullUIStartCommInd() {
    return 0;
}
int NullUIStopCommInd() {
    return 0;
}
int NullUIGetUserPass(void*, void*) {
    return -1;
}
int NullUIGetUserNewPass(void*, void*) {
    return -1;
}
int NullUIPKIClientGetIdentity(void*, void*) {
    return -16;
}
int NullUIDisplayMsgEx(UIContext*, int, int, unsigned, char const*, char const*, char const*, int) {
    return 0;
}
int NullUIVerifyOpenSafe(void*, void*, void*, void*, void*) {
    return 2;
}
int NullUIGetSafeKeyPassOrFile(void*, int, void*, void*) {
    return -1;
}
void NullUIVirusMoreInfo(void*, int) {}

// Offers the configured proxy credentials once per distinct combination, so
// that an unattended client gives up instead of repeating a refused logon.
int NullUIGetProxyUsernamePassword(ProxySettings* proxy, UIContext*) {
    if (proxy == nullptr || proxy->szPassword[0] == '\0')
        return -9;
    if (std::memcmp(proxy->szUserName, g_ProxyMemory.szUserName, sizeof g_ProxyMemory.szUserName) ==
            0 &&
        std::memcmp(proxy->szPassword, g_ProxyMemory.szPassword, sizeof g_ProxyMemory.szPassword) ==
            0 &&
        std::memcmp(proxy->szDomain, g_ProxyMemory.szDomain, sizeof g_ProxyMemory.szDomain) == 0)
        return -9;
    std::memcpy(g_ProxyMemory.szUserName, proxy->szUserName, sizeof g_ProxyMemory.szUserName);
    std::memcpy(g_ProxyMemory.szPassword, proxy->szPassword, sizeof g_ProxyMemory.szPassword);
    std::memcpy(g_ProxyMemory.szDomain, proxy->szDomain, sizeof g_ProxyMemory.szDomain);
    return 1;
}

char const* NullUILastTransStatus() {
    static char const empty[] = "";
    return empty;
}
int NullUIGetFileCategories(void*) {
    return 0;
}
void NullUIEnableGUIUpdate(int) {}
int NullUIBeginSecremove(void*) {
    return 0;
}
int NullUIUpdateSecremove(void*) {
    return 0;
}
int NullUIEndSecremove() {
    return 0;
}
int NullUIIsSecremoveInProgress() {
    return 0;
}
int NullUIBeginCompress(int, long, long) {
    return 0;
}
int NullUIUpdateCompress(long) {
    return 0;
}
int NullUIEndCompress(long) {
    return 0;
}
int NullUIUpdateFileResume(long) {
    return 0;
}
int NullUIBeginScan(void*) {
    return 0;
}
int NullUIUpdateScan(void*) {
    return 0;
}
int NullUIEndScan() {
    return 0;
}
int NullUIGetFileName(void*) {
    return -1;
}
int NullUIPreTransExecution(UIContext*, Comm_server_block*, BUNDLEINFO*) {
    return 0;
}
int NullUIPostTransExecution(UIContext*, Comm_server_block*, BUNDLEINFO*, long) {
    return 0;
}
int NullUIGetServerName(void*, long, long) {
    return 0;
}
int NullUIGetAuthType(void*) {
    return 0;
}

// No list: tells the content scan that the user interface gave none.
FileTypeSuffixItem* NullUIGetAlternateSuffixes(UIContext*, Comm_server_block* block, int* count) {
    if (count != nullptr)
        *count = 1;
    if (block != nullptr)
        SetCommErrorText(block, "\n\nAn error occured while scanning the file.\nInternal code: %s",
                         "0x01");
    return nullptr;
}
void NullUIFree(void*) {}
int NullUIRadiusGetChallangeResponse(UIContext*, RADIUS_CHALLENGE const*, RADIUS_RESPONSE*) {
    return -107;
}
// Every answer is collected into one buffer.
int NullUIOutputFinalizeOneItem(unsigned, int, char const*, long, UIContext*) {
    return 1;
}

// ---- call operations --------------------------------------------------------

#define UI_SLOT_CALL(slot, Name, Null, R, P, A) \
    R UI##Name P {                              \
        return UIGetCallbacks()->pfn##Name A;   \
    }
UI_CALLBACK_SLOTS(UI_SLOT_CALL)
#undef UI_SLOT_CALL

// ---- table management -------------------------------------------------------

void UIEnablePerThreadCallbacks() {
    // A thread's own copy goes with the thread, also where no one calls
    // UIFreeThreadCallbacks before it ends.
    g_TlsKey = XTlsAllocWithDestructor([](void* own) { std::free(own); });
    g_bPerThread = 1;
}

void UIDisablePerThreadCallbacks() {
    g_bPerThread = 0;
    if (g_TlsKey != -1)
        XTlsFree(g_TlsKey);
    g_TlsKey = -1;
}

int UIIsPerThreadCallbacks() {
    return g_bPerThread;
}

UICallbacks* UIGetThreadCallbacks() {
    if (g_bPerThread == 0 || g_TlsKey == -1)
        return nullptr;
    return static_cast<UICallbacks*>(XTlsGetValue(g_TlsKey));
}

void UISetThreadCallbacks(UICallbacks* table) {
    if (g_TlsKey != -1)
        XTlsSetValue(g_TlsKey, table);
}

UICallbacks* UIGetCallbacks() {
    if (g_bPerThread == 0 || g_TlsKey == -1)
        return ProcessTable();
    if (UICallbacks* own = UIGetThreadCallbacks())
        return own;
    // A template that was never filled gives its copies the defaults.
    if (g_DefaultTemplate.pfnBeginServerTrans == nullptr)
        UIFillNullCallbacks(&g_DefaultTemplate);
    auto* copy = static_cast<UICallbacks*>(std::malloc(sizeof(UICallbacks)));
    // Without memory for a copy the thread works on the template itself.
    if (copy == nullptr)
        return &g_DefaultTemplate;
    std::memcpy(copy, &g_DefaultTemplate, sizeof(UICallbacks));
    if (!XTlsSetValue(g_TlsKey, copy)) {
        std::free(copy);
        return &g_DefaultTemplate;
    }
    return copy;
}

void UIFreeThreadCallbacks() {
    UICallbacks* own = UIGetThreadCallbacks();
    if (own == nullptr)
        return;
    std::free(own);
    XTlsSetValue(g_TlsKey, nullptr);
}

void UIFillNullCallbacks(UICallbacks* table) {
#define UI_SLOT_FILL(slot, Name, Null, R, P, A) table->pfn##Name = &Null;
    UI_CALLBACK_SLOTS(UI_SLOT_FILL)
#undef UI_SLOT_FILL
}

void UIInitDefaultCallbacks() {
    UIFillNullCallbacks(&g_DefaultTemplate);
}

UICallbacks* UIGetDefaultCallbacks() {
    return &g_DefaultTemplate;
}

void UICopyCallbacks(UICallbacks* dest) {
    std::memcpy(dest, UIGetCallbacks(), sizeof(UICallbacks));
}

void UISetCallbacks(UICallbacks* table, void*) {
    UICallbacks* inForce = UIGetCallbacks();
    std::uintptr_t prepared[kWords];
    std::uintptr_t current[kWords];
    ToWords(table, prepared);
    ToWords(inForce, current);
    for (int i = 1; i < kWords; ++i) {
        if (prepared[i] == ~std::uintptr_t{0})
            prepared[i] = current[i];
        else
            current[i] = prepared[i];
    }
    FromWords(prepared, table);
    FromWords(current, inForce);
}

void UIReplaceCallbacks(UICallbacks const* table) {
    std::memcpy(UIGetCallbacks(), table, sizeof(UICallbacks));
}

void UICopyCallbackSet(int to, int from) {
    // Counted from the table in force, only table 0 exists: copying it over
    // itself changes nothing.
    (void)to;
    (void)from;
}

void UIRestoreNullCallbacks(UICallbacks*, int replace) {
    UICallbacks defaults{};
    UIFillNullCallbacks(&defaults);
    if (replace != 0)
        UIReplaceCallbacks(&defaults);
    else
        UISetCallbacks(&defaults);
}

void UIRestoreNullCallbacksDefault(UICallbacks* table) {
    UIRestoreNullCallbacks(table, 0);
}

void NullUIResetProxyCredentials() {
    OPENSSL_cleanse(&g_ProxyMemory, sizeof g_ProxyMemory);
}

void InitUIContext(UIContext*) {}
