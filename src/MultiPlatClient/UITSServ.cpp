/*
 * Carries service requests to the Vault and brings the answers back. UITSServEx chains a request
 * into the caller's bundle, or into a private one made for that call, and UITSServDirect sends the
 * bundle when it is in its execute state. The answer travels through a bundle entry into a
 * UITSOutput, which then holds the buffer until UITSOutputFree. The append and replace helpers
 * work on the request text, a row of id=value pairs each closed by a separator.
 * UITSReceivePushedAnswer fills the same output structure without sending a request. Failures
 * leave their text in the shared Comm_server_block.
 */
#include "MultiPlatClient/UITSServ.h"

#include "MultiPlatClient/CMLTLogger.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/XtcpSreq.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/ParmText.h"
#include "Owbglbl/SafeString.h"
#include "Owbglbl/TaggedAlloc.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"

#include <openssl/crypto.h>
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Room for 260 characters and the terminator; one name serves the whole process.
char g_szCTLFileName[261] = {};

constexpr std::size_t kLogLineSize = 22200;
// 22000 characters plus the terminator: the limit for one formatted append and for one value read
// for the log.
constexpr std::size_t kFormattedSize = 22001;
constexpr std::size_t kReplaceLimit = 44000;

// Secret values of the request log: by id (whatever name the id resolves to)
// or by the resolved name.
bool IsSecretPair(int id, char const* name) {
    if (id == 65 || id == 103 || id == 365 || id == 366)
        return true;
    // The long names match in any letter case, the short ones only in capitals.
    return strcasecmp(name, "Password") == 0 || strcasecmp(name, "NewPassword") == 0 ||
           strcasecmp(name, "SecurityQuestionsAnswers") == 0 || std::strcmp(name, "P") == 0 ||
           std::strcmp(name, "NP") == 0;
}

void CopyEntryError(BUNDLEVECENTRY* entry, Comm_server_block* block) {
    entry->ErrorText.SetAscii(block->szErrorText, -2);
}

}  // namespace

long UITSServ(VQSVCInfoSTC* info, ServiceFunction service, std::string const& request,
              short processType, UITSOutput* output, CommFunction comm, void* commData,
              long reserved, long serviceId, QZVOutputRecordBase* answerRecord) {
    return UITSServEx(info, service, request, processType, output, comm, commData, reserved,
                      serviceId, answerRecord);
}

// The bundle's state decides what a call does. In the execute state the bundle is sent at once and
// the answer handed out. In replay nothing is chained or sent, and the call takes the answer
// already waiting in the current entry. In the collect state of a caller's bundle the request is
// only stored, and the call returns -1 with a warning text, so -1 there does not mean the request
// was lost.
long UITSServEx(VQSVCInfoSTC* info, ServiceFunction service, std::string const& request,
                short processType, UITSOutput* output, CommFunction comm, void* commData,
                long reserved, long serviceId, QZVOutputRecordBase* answerRecord) {
    (void)reserved;
    Comm_server_block* block = info->pCommBlock;
    // Only the logon and the server-certificate service may go out before
    // the session has a seal; a child session needs its parent's too.
    bool const sealed = block->GetSeal() != nullptr &&
                        (block->pParent == nullptr || block->pParent->GetSeal() != nullptr);
    if (serviceId != static_cast<long>(kServiceLogon) &&
        serviceId != static_cast<long>(kServiceGetServerCertificate) && !sealed) {
        SetCommErrorText(block, "%s", kOWBCM062S);
        return -1;
    }
    BUNDLEINFO* bundle = info->pBundle;
    bool const privateBundle = bundle == nullptr;
    // Without a bundle from the caller, a temporary one lets a single call take the same path as a
    // bundled one. It is deleted before the return, so the answer must be moved out first.
    if (privateBundle) {
        bundle = NewBundleInfo(block, BUNDLE_KIND_PRIVATE);
        if (bundle == nullptr)
            return -1;
    }
    long result = 0;
    bool chained = true;
    if (bundle->lState != BUNDLE_STATE_REPLAY) {
        // A request that could not be chained skips both sending and answer pick-up; only the
        // cleanup below still runs.
        result = BundledTransactionsChain(bundle, &info->CondBlock, serviceId, processType, service,
                                          info->pCallRecord, request.c_str(), comm, commData,
                                          info->pfnInputSize);
        chained = result == 0;
    }
    bool beganTransaction = false;
    if (chained) {
        if (bundle->lState == BUNDLE_STATE_EXECUTE || bundle->lState == BUNDLE_STATE_REPLAY)
            UITSLogServiceCall(request.c_str(), block, bundle->lState == BUNDLE_STATE_REPLAY);
        if (bundle->lState == BUNDLE_STATE_EXECUTE) {
            // Transactions don't nest: the call opens one only when none is running, and only the
            // opener closes it at the end.
            if (UIIsServerTransInProgress() == 0) {
                UIBeginServerTrans(info->pUIContext);
                beganTransaction = true;
            }
            block->lTransactionId = -1;
            block->uiCurrentService = static_cast<std::uint32_t>(serviceId);
            result = UITSServDirect(bundle, info->pUIContext, answerRecord);
            if (block->szErrorText[0] != '\0')
                UITSTrace(11, __FILE__, __LINE__, "Service returned error message - %s",
                          block->szErrorText);
        }
        // Set even when the call fails, so UITSOutputFree has the matching release function
        // whenever a buffer is present.
        if (output != nullptr)
            output->pfnFree = &UItsserv_Free;
        if ((bundle->lState == BUNDLE_STATE_EXECUTE || bundle->lState == BUNDLE_STATE_REPLAY) &&
            bundle->HasVector()) {
            BUNDLEVECENTRY* entry = bundle->Entry(bundle->lCurrentIndex);
            if (result == 0 && output != nullptr) {
                output->pData = entry->pData;
                output->pBuffer = entry->pBuffer;
                output->lLength = entry->lLength;
                output->lRawLength = entry->lRawLength;
                output->pIndex = entry->pIndex;
                output->lRecordCount = entry->lRecordCount;
                output->iRecordCount = entry->iRecordCount;
                // The collector owns the answer from now on.
                entry->pBuffer = nullptr;
            }
            info->lAnswerValue = entry->lAnswerValue;
        }
    }
    if (privateBundle) {
        // The vector goes before the bundle. The answer buffer survives this because its pointer
        // was cleared in the entry when the output took it.
        if (bundle->HasVector())
            bundle->FreeVector(true);
        DeleteBundleInfo(&bundle);
    } else if (chained && bundle->lState == BUNDLE_STATE_COLLECT) {
        SetCommErrorText(block, "%s", kOWBCM061W);
        result = -1;
    }
    if (beganTransaction)
        UIEndServerTrans();
    return result;
}

// Sends the whole bundle and loops only for one reason: the Vault reported the user as locked and
// the user interface unlocked the session. Every other outcome leaves the loop on its first pass.
// The result is 0 only when every entry was answered and the post-execution hook agrees.
long UITSServDirect(BUNDLEINFO* bundle, UIContext* context, QZVOutputRecordBase* answerRecord) {
    Comm_server_block* block = bundle->pCommBlock;
    block->VaultErrorMessage.Clear();
    block->tLastActivity = std::time(nullptr);
    long result = 0;
    bool preExecuted = false;
    char userName[129] = {};
    std::string const name = block->UserName.GetAscii();
    // An overlong name is refused, since the copy below would cut it and send a different user
    // name. 128 characters still fit with the terminator; 129 fail.
    if (name.size() >= 129) {
        SetCommErrorText(
            block, "\nInput parameter [UserName] value exceeds its maximum allowed length [%d]",
            128);
        result = -1;
    } else {
        SafeStrncpy(userName, name.c_str(), sizeof userName);
        SetThreadHandlerCode(1);
        UIUpdateTransStatus(-1, block, "Sending a request to %s...");
        UIStartCommInd();
        result = UIPreTransExecution(UIGetServerTransUIContext(), block, bundle);
        preExecuted = true;
    }
    while (result == 0) {
        // Rebuilt on each pass, because the unlock path frees the vector before it repeats the
        // loop.
        if (bundle->BuildBundleVector() != 0) {
            result = -1;
            break;
        }
        long operation = 403;
        long const exchanged =
            XtcpSreqNG(bundle, &operation, userName, block, nullptr, context, answerRecord);
        if (exchanged != 0) {
            // A failed exchange concerns the whole bundle, so each entry gets the block's error
            // text and status -1. During a forced stop the entries are left as they are, and a
            // waiting notification service is only traced.
            for (std::int64_t i = 0; i < bundle->lTotalCount; ++i) {
                BUNDLEVECENTRY* entry = bundle->Entry(i);
                if (block->bForceStopTransaction.load() == 0) {
                    CopyEntryError(entry, block);
                    entry->lStatus = -1;
                } else if (entry->pRequest->lServiceId ==
                           static_cast<long>(kServiceWaitForNotification)) {
                    CMLTLogger::Trace(__FILE__, __LINE__, "%s",
                                      "WaitForNotification output and bForceStopTransaction is "
                                      "true.");
                }
            }
            result = -1;
            break;
        }
        // The exchange can succeed and still bring something other than an answer; that counts as
        // a failure.
        if (operation != VQ_OPERATION_ANSWER) {
            SetCommErrorText(block, "%s", kIllegalResponse);
            result = -1;
            break;
        }
        // A partly answered bundle is not a success. For example, 2 answers to 3 requests go on to
        // the search for the failed entry below.
        if (bundle->lAnsweredCount == bundle->lTotalCount) {
            result = 0;
            break;
        }
        // The first entry with a non-zero status supplies the error text. It has to be in the
        // block before the lock test, which reads the message code from there.
        BUNDLEVECENTRY* failed = nullptr;
        for (std::int64_t i = 0; i < bundle->lTotalCount && failed == nullptr; ++i)
            if (bundle->Entry(i)->lStatus != 0)
                failed = bundle->Entry(i);
        if (failed != nullptr)
            UITSTakeEntryError(failed, block);
        if (std::strncmp(block->szErrorText, "OWBTS093E", 9) == 0) {
            // The Vault locked the user: let the user interface unlock the
            // session, then send the whole bundle again.
            char kept[COMM_ERROR_TEXT_SIZE];
            // The text is saved because the unlock attempt works on the same block and may
            // overwrite it.
            SafeStrncpy(kept, block->szErrorText, sizeof kept);
            block->bRelogon = 1;
            UIPauseServerTrans();
            UITSTrace(11, __FILE__, __LINE__, "%s", kept);
            if (UIUnlockUser(context, block) >= 0) {
                UIResumeServerTrans();
                block->bRelogon = 0;
                // The repeat must start like a first send, so the transaction id is reset just as
                // UITSServEx does before calling here.
                block->lTransactionId = -1;
                bundle->FreeVector(true);
                continue;
            }
            // If the relogon flag is still set after a failed unlock, the Vault's own lock message
            // is put back. If the flag was cleared meanwhile, the general message replaces it.
            if (block->bRelogon != 0)
                SafeStrncpy(block->szErrorText, kept, sizeof block->szErrorText);
            else
                SetCommErrorText(block, "%s", kOWBCM045S);
        }
        result = -1;
        break;
    }
    // The post hook is paired with the pre hook: it runs even when the pre hook itself failed, but
    // not when the user name was refused earlier. Its non-zero result replaces the call's, while
    // zero leaves an earlier failure standing.
    if (preExecuted) {
        int const post = UIPostTransExecution(UIGetServerTransUIContext(), block, bundle, result);
        if (post != 0)
            result = post;
    }
    SetThreadHandlerCode(0);
    UIStopCommInd();
    UIUpdateTransStatus(-1, block, "");
    return result;
}

// Sends a request whose only pair is the service name, and drops any answer. The caller learns
// just the result code, with the error text in the block.
long UITSServNameOnly(Comm_server_block* block, UIContext* context, char const* name,
                      long serviceId) {
    VQSVCInfoSTC call{};
    call.lSize = sizeof call;
    call.pCommBlock = block;
    call.pUIContext = context;
    call.pClientAppInfo = GetNimbetClientAppInfo();
    std::string request = std::to_string(VQSVCKEYWORD_ID_SERVICENAME) + "=" + name;
    request += block->szSeparator;
    UITSOutput output;
    UITSOutputInit(&output);
    long const result =
        UITSServ(&call, nullptr, request, 0, &output, nullptr, nullptr, 0, serviceId, nullptr);
    // Also correct after a failed call: the output was zeroed beforehand, so an absent buffer is
    // simply skipped.
    UITSOutputFree(&output);
    return result;
}

// Keeps the two error fields of the block in step: the plain text, cut to its buffer, and the full
// message object.
void UITSTakeEntryError(BUNDLEVECENTRY const* entry, Comm_server_block* block) {
    entry->ErrorText.GetAscii(block->szErrorText, sizeof block->szErrorText, true);
    block->VaultErrorMessage = entry->ErrorText;
}

// Formats at most the first two pairs of the request, so later parameters don't reach the log. A
// malformed pair or an unknown id replaces the whole line with a message naming the service, if
// that was already read.
std::string UITSFormatServiceCall(char const* request, Comm_server_block* block, bool bundle) {
    std::vector<char> line(kLogLineSize, '\0');
    std::string const user = block->UserName.GetAscii();
    std::snprintf(line.data(), line.size(),
                  "Service call by User: %s (Bundle=%s) Parm: ", user.c_str(),
                  bundle ? "yes" : "no");
    std::string out = line.data();
    std::string service = "Unknown service";
    char const* cursor = nullptr;
    std::vector<char> id(VQSVC_KEYWORD_ID_TEXT_SIZE + 2);
    std::vector<char> value(kFormattedSize);
    for (int pair = 0; pair < 2; ++pair) {
        char const* next = VQSVCGetNextKeyWordInfo(request, id.data(), id.size(), value.data(),
                                                   value.size(), cursor);
        if (next == VQSVC_KEYWORD_MALFORMED) {
            std::snprintf(line.data(), line.size(),
                          "UITSServ received an invalid service call for %s", service.c_str());
            out = line.data();
            break;
        }
        char name[VQSVC_KEYWORD_NAME_SIZE] = {};
        if (VQSVCGetKeyWordName(id.data(), name) == nullptr) {
            std::snprintf(line.data(), line.size(),
                          "UITSServ received an unknown keyword id (%s) in service %s", id.data(),
                          service.c_str());
            out = line.data();
            break;
        }
        // The first pair carries the service name. It is kept, cut to 299 characters, for the
        // error lines of the second round.
        if (pair == 0)
            service.assign(value.data(), strnlen(value.data(), 299));
        out += name;
        out += '=';
        out += IsSecretPair(std::atoi(id.data()), name) ? "*" : value.data();
        out += block->szSeparator;
        // No further position means this was the last pair, so a request with one pair ends here.
        if (next == nullptr)
            break;
        cursor = next;
    }
    // The buffer held values in clear, including those shown as an asterisk, so it is wiped before
    // its memory is released.
    OPENSSL_cleanse(value.data(), value.size());
    return out;
}

void UITSLogServiceCall(char const* request, Comm_server_block* block, bool bundle) {
    std::string const line = UITSFormatServiceCall(request, block, bundle);
    UITSTrace(11, __FILE__, __LINE__, "%s", line.c_str());
}

int UITSOutputInit(UITSOutput* output) {
    std::memset(output, 0, sizeof *output);
    return 1;
}

// Releases pBuffer, not pData, which may point further into the same block. Zeroing the structure
// afterwards makes a second call harmless.
int UITSOutputFree(UITSOutput* output) {
    if (output->pBuffer != nullptr) {
        if (output->pfnFree != nullptr)
            output->pfnFree(output->pBuffer);
        else
            TaggedFree(reinterpret_cast<void**>(&output->pBuffer));
    }
    std::memset(output, 0, sizeof *output);
    return 1;
}

void UItsserv_Free(void* pointer) {
    TaggedFree(&pointer);
}

// The copy has its own buffer and keeps the distance between pBuffer and pData. With a distance of
// 16, lLength 100, no raw data and extra 50, 116 bytes are copied into 166, the rest stays zero
// and lLength becomes 150. Null means an allocation failed. The structure is allocated too, and
// UITSOutputFree releases only its buffer.
UITSOutput* UITSOutputDuplicate(UITSOutput const* output, long extra) {
    auto* copy = static_cast<UITSOutput*>(TaggedAlloc(sizeof(UITSOutput), TAG_NOHEADER));
    if (copy == nullptr)
        return nullptr;
    std::memset(copy, 0, sizeof *copy);
    std::size_t const head = output->pBuffer != nullptr && output->pData != nullptr
                                 ? static_cast<std::size_t>(output->pData - output->pBuffer)
                                 : 0;
    std::size_t const used = static_cast<std::size_t>(output->lLength + output->lRawLength) + head;
    std::size_t const size = used + static_cast<std::size_t>(extra > 0 ? extra : 0);
    char* buffer = static_cast<char*>(TaggedAlloc(size > 0 ? size : 1, TAG_NOHEADER));
    if (buffer == nullptr) {
        // The half-made copy is released here, so the caller gets either a complete duplicate or
        // nothing to free.
        void* raw = copy;
        TaggedFree(&raw);
        return nullptr;
    }
    std::memset(buffer, 0, size > 0 ? size : 1);
    if (output->pBuffer != nullptr && used > 0)
        std::memcpy(buffer, output->pBuffer, used);
    copy->pBuffer = buffer;
    copy->pData = buffer + head;
    copy->lLength = output->lLength + extra;
    copy->lRawLength = output->lRawLength;
    copy->lRecordCount = output->lRecordCount;
    copy->lItemSize = output->lItemSize;
    copy->pfnFree = &UItsserv_Free;
    return copy;
}

void AssignRequestString(std::string& request, char const* text) {
    if (text == nullptr)
        return;
    // Room for a typical request is taken up front, so later appends rarely move the text. The
    // source must not point into the request itself, since reserving may move that memory.
    request.reserve(22000);
    request = text;
}

void AppendStringToRequest(std::string& request, char const* text) {
    if (text != nullptr)
        request += text;
}

void AppendBytesToRequest(std::string& request, char const* bytes, long length) {
    if (bytes != nullptr && length > 0)
        request.append(bytes, static_cast<std::size_t>(length));
}

void AppendIntToRequest(int value, std::string& request) {
    request += std::to_string(value);
}

void AppendLongToRequest(long value, std::string& request) {
    request += std::to_string(value);
}

void AppendPointerSizedToRequest(std::int64_t value, std::string& request) {
    request += std::to_string(value);
}

void AppendFormattedToRequest(std::string& request, char const* format, ...) {
    // Formatted text beyond 22000 characters is cut without notice. The buffer is wiped afterwards
    // because the arguments may be secret.
    std::vector<char> buffer(kFormattedSize, '\0');
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    request += buffer.data();
    OPENSSL_cleanse(buffer.data(), buffer.size());
}

// Closes a pair and counts it; CheckSeparatorCount later compares this count with the finished
// text.
void AppendSeparatorAndCount(std::string& request, Comm_server_block* block, int* pairs) {
    request += block->szSeparator;
    if (pairs != nullptr)
        ++*pairs;
}

// Detects a value that contains the separator and would therefore be read as extra pairs. Two
// pairs must give two separators; a third one inside a value gives -1 with an error text. An empty
// separator gives -2 and leaves the error text alone.
int CheckSeparatorCount(std::string const& request, Comm_server_block* block, int pairs) {
    std::string const separator(block->szSeparator,
                                strnlen(block->szSeparator, sizeof block->szSeparator));
    // Searching for an empty string would match at the same place forever, so the loop must not
    // start.
    if (separator.empty())
        return -2;
    int count = 0;
    for (std::size_t at = request.find(separator); at != std::string::npos;
         at = request.find(separator, at + separator.size()))
        ++count;
    if (count == pairs)
        return 0;
    SetCommErrorText(block, "%s", kOWBCM068S);
    return -1;
}

// Replaces the value of the first pair whose whole id matches, and returns whether one was found.
// With | as separator, id 5 and value new, 1=A|5=old|7=B| becomes 1=A|5=new|7=B|. A last pair
// without a closing separator is not considered, and a null value empties the pair.
bool ReplaceRequestValue(char const* idText, char const* newValue, std::string& request) {
    std::string copy = request.substr(0, kReplaceLimit);
    // The separator is taken from the text itself: 0x1F if it occurs anywhere, otherwise 0xFD.
    char const separator = copy.find('\x1F') != std::string::npos ? '\x1F' : '\xFD';
    std::size_t start = 0;
    bool replaced = false;
    while (start < copy.size()) {
        std::size_t const end = copy.find(separator, start);
        if (end == std::string::npos)
            break;
        std::size_t const equals = copy.find('=', start);
        // The equals sign must lie before the separator; otherwise it belongs to a later pair and
        // this segment has no id.
        if (equals != std::string::npos && equals < end &&
            strcasecmp(copy.substr(start, equals - start).c_str(), idText) == 0) {
            std::string const rest = copy.substr(end + 1);
            copy.resize(equals + 1);
            copy += newValue != nullptr ? newValue : "";
            copy += separator;
            copy += rest;
            replaced = true;
            break;
        }
        start = end + 1;
    }
    if (replaced)
        request.swap(copy);
    // After the swap this holds the old request, otherwise the unused working copy; either may
    // contain a password.
    OPENSSL_cleanse(copy.data(), copy.size());
    return replaced;
}

// The format may consume at most the three strings passed. A longer result is cut to 260
// characters.
void SetCTLFileName(char const* format, char const* a, char const* b, char const* c) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(g_szCTLFileName, sizeof g_szCTLFileName, format, a, b, c);
#pragma GCC diagnostic pop
}

char const* GetCTLFileName() {
    return g_szCTLFileName;
}

// Waits for an answer the Vault sends on its own and unpacks it into the output. The buffer holds
// a process header, the end block, the data and then the raw data. An answer without data returns
// 0 and leaves the output empty.
long UITSReceivePushedAnswer(Comm_server_block* block, UIContext* context, UITSOutput* output,
                             long wait) {
    InitUIContext(context);
    UITSOutputInit(output);
    SetThreadHandlerCode(1);
    bool const began = UIIsServerTransInProgress() == 0;
    if (began)
        UIBeginServerTrans(context);
    UIUpdateTransStatus(-1, block, "Receiving new information from %s...");
    UIStartCommInd();
    long result = 0;
    char* answer = nullptr;
    long answerLength = 0;
    if (ReceivePushedAnswer(&answer, &answerLength, nullptr, block, wait) != 0) {
        result = -1;
    } else if (reinterpret_cast<PROCESS_HEADER const*>(answer)->Operation != VQ_OPERATION_ANSWER) {
        SetCommErrorText(block, "%s", kIllegalResponse);
        result = -1;
    } else {
        try {
            Db_process_end_block_NG end;
            std::size_t const headerSize = sizeof(PROCESS_HEADER);
            std::uint64_t const endSize =
                end.Deserialize(GetCommBlockVaultVersion(block), answer + headerSize,
                                static_cast<std::uint64_t>(answerLength) - headerSize, true);
            std::int64_t const size = end.GetNumber("Output_size");
            std::int64_t const raw = end.GetNumber("Raw_output_size");
            if (end.GetNumber("Rc") != 0) {
                SafeStrncpy(block->szErrorText, end.GetText("Error_msg").c_str(), 257);
                result = -1;
            } else if (size >= 1) {
                // The sizes come from the answer itself, so they are checked against the bytes
                // really received. With 300 bytes left, 250 of data and 60 raw make 310 and are
                // refused.
                if (raw < 0 ||
                    static_cast<std::uint64_t>(size + raw) >
                        static_cast<std::uint64_t>(answerLength) - headerSize - endSize) {
                    SetCommErrorText(block, "%s", kOWBCM023S);
                    result = -1;
                } else {
                    output->pData = answer + headerSize + endSize;
                    output->pBuffer = answer;
                    output->lLength = size;
                    output->lRawLength = raw;
                    output->lRecordCount = 1;
                    output->pfnFree = &UItsserv_Free;
                    // The output holds the buffer now; clearing the pointer keeps the cleanup
                    // below from freeing it.
                    answer = nullptr;
                }
            }
        } catch (QZVaultProtocolBaseException const& e) {
            SafeStrncpy(block->szErrorText, e.GetMessage().c_str(), 257);
            // An exception with code 0 must still be reported as a failure, hence the -1.
            result = e.GetCode() != 0 ? e.GetCode() : -1;
        }
    }
    if (answer != nullptr)
        TaggedFree(reinterpret_cast<void**>(&answer));
    SetThreadHandlerCode(0);
    UIStopCommInd();
    if (began)
        UIEndServerTrans();
    UIUpdateTransStatus(-1, block, "");
    return result;
}
