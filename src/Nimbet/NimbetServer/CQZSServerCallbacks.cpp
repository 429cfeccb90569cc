/*
 * Answers the transport's user-interface callbacks for the call that the current thread runs.
 * Progress and stop questions look up the thread's ICallbacksHandler and then a callback by name,
 * and fall back to 0 when either is missing. Suffix requests go through the registered provider
 * into a vector kept per thread, and FetchVirusSafeFilesSuffixes turns the wire answer into such a
 * list. SetThreadHandler must run on the thread that makes the call, since no other thread sees
 * its slot.
 */
#include "Nimbet/NimbetServer/CQZSServerCallbacks.h"

#include <atomic>
#include <cstring>

#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCControl.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTLSData.h"
#include "Nimbet/NimbetServer/CQZSVQSVC.h"
#include "Nimbet/NimbetServer/ICallbacksHandler.h"
#include "Owbglbl/VQTransportRecords.h"

namespace {

constexpr unsigned long kTraceCategory = 8;
constexpr int kNoRadiusAnswer = -106;

CQZGTLSData<ICallbacksHandler*> g_tCallbacksHandler;
// The last suffix list handed out on the thread; it lives until the next.
CQZGTLSData<std::vector<FileTypeSuffixItem>> g_Suffixes;
std::atomic<QZSAlternateSuffixesProvider> g_SuffixesProvider{nullptr};

long Perform(char const* name, void* data) {
    ICallbacksHandler* handler = GlobalCallbacksHandler::GetThreadHandler();
    IQZSCallback* callback = handler != nullptr ? handler->GetCallback(name) : nullptr;
    return callback != nullptr ? callback->Perform(data) : 0;
}

}  // namespace

void GlobalCallbacksHandler::SetThreadHandler(ICallbacksHandler* handler) {
    *g_tCallbacksHandler.GetValue() = handler;
}

ICallbacksHandler* GlobalCallbacksHandler::GetThreadHandler() {
    ICallbacksHandler** cell = g_tCallbacksHandler.Clean();
    return cell != nullptr ? *cell : nullptr;
}

// The record lives on this stack frame, so the callback must be done with it when Perform returns.
int GlobalCallbacksHandler::UIProgressUpdate(long done) {
    QZSProgressRecord record;
    record.lProgress = done;
    return static_cast<int>(Perform("NIMBETProgressUpdate", &record));
}

int GlobalCallbacksHandler::UIIsProcessStopped() {
    return static_cast<int>(Perform("NIMBETIsProcessStopped", nullptr));
}

void SetAlternateSuffixesProvider(QZSAlternateSuffixesProvider provider) {
    g_SuffixesProvider.store(provider);
}

FileTypeSuffixItem* NIMBET_UIGetAlternateSuffixes(UIContext* context, Comm_server_block* block,
                                                  int* count) {
    // Set before anything can fail, so an early return leaves -1 and not a stale count.
    if (count != nullptr)
        *count = -1;
    std::vector<FileTypeSuffixItem>& suffixes = g_Suffixes.GetRef();
    suffixes.clear();
    // One load into a local makes the null test and the call use the same pointer.
    QZSAlternateSuffixesProvider const provider = g_SuffixesProvider.load();
    if (provider == nullptr || provider(context, block, suffixes) != 0) {
        // A provider that failed midway may have left entries behind.
        suffixes.clear();
        return nullptr;
    }
    if (count != nullptr)
        *count = static_cast<int>(suffixes.size());
    // An empty list also gives null, but with *count 0, which tells it apart from a failure with
    // -1.
    return suffixes.empty() ? nullptr : suffixes.data();
}

int FetchVirusSafeFilesSuffixes(UIContext* context, Comm_server_block* block,
                                std::vector<FileTypeSuffixItem>& suffixes) {
    suffixes.clear();
    UITSOutput answer;
    UITSOutputInit(&answer);
    VqsvcGetVirusSafeFilesSuffixesInfoNG input{sizeof input, &answer};
    VQSVCInfoSTC info{};
    info.lSize = sizeof info;
    info.pCommBlock = block;
    info.pUIContext = context;
    info.pClientAppInfo = GetNimbetClientAppInfo();
    info.pCallRecord = &input;
    int const result = VQSVCGetVirusSafeFilesSuffixes(&info, &input);
    if (result != 0) {
        CQZGLogsMgr::GetInstance()->Write(kTraceCategory,
                                          "Call to VQSVCGetVirusSafeFilesSuffixes failed (Rc = "
                                          "%d): %s",
                                          result, block->szErrorText);
        UITSOutputFree(&answer);
        return result;
    }
    // The answer is a plain array of 24-byte entries: two texts of 10 bytes
    // and a number each; a remainder shorter than an entry is no entry.
    constexpr std::size_t kEntrySize = 24;
    std::size_t const bytes = answer.pData != nullptr && answer.lLength + answer.lRawLength > 0
                                  ? static_cast<std::size_t>(answer.lLength + answer.lRawLength)
                                  : 0;
    // With 50 bytes, entries start at 0 and 24; 48 + 24 exceeds 50, so the last 2 bytes are
    // ignored.
    for (std::size_t at = 0; at + kEntrySize <= bytes; at += kEntrySize) {
        // The zeroed item supplies the NULs after each text, because only the bytes before the
        // first NUL are copied.
        FileTypeSuffixItem item{};
        char const* entry = answer.pData + at;
        std::memcpy(item.name, entry, strnlen(entry, FILE_TYPE_EXTENSION_CHARS));
        std::memcpy(item.secondName, entry + 10, strnlen(entry + 10, FILE_TYPE_EXTENSION_CHARS));
        // Copied bytewise, as the answer is a char array with no promised alignment for the
        // number.
        std::memcpy(&item.kind, entry + 20, sizeof item.kind);
        suffixes.push_back(item);
    }
    UITSOutputFree(&answer);
    return 0;
}

int NIMBET_UIRadiusGetChallangeResponse(UIContext* /*context*/, RADIUS_CHALLENGE const* challenge,
                                        RADIUS_RESPONSE* /*response*/) {
    RADIUS_CHALLENGE* buffer = CQZSVQSVC::GetRadiusChallengeBuffer();
    // Either pointer may be null; the copy is then skipped and the return code stays the same.
    if (buffer != nullptr && challenge != nullptr)
        std::memcpy(buffer, challenge, sizeof *buffer);
    return kNoRadiusAnswer;
}
