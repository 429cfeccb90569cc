#include "MultiPlatClient/VQSVCFrame.h"

#include "MultiPlatClient/Bundles.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NFileHelpers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "OwbglblWire/CompressedFiles.h"
#include "vqserv/VaultProtocol/QZVAnswerNesting.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr char kOWBCM030SDiskFull[] =
    "OWBCM030S Object compression failed.\n(Diagnostic information: %d,%d)\n Disk %.2s is full";
constexpr char kNeedsList[] = "The service call %s needs an output list.";
constexpr char kNeedsDetails[] = "The service call %s needs a file-details buffer.";
constexpr char kAnswerTooLarge[] =
    "The answer of %s (%lld bytes) does not fit the caller's buffer of %lld bytes.";

CountersCallbackSlot g_countersSlot;

// The decimal text of a keyword id, as the request carries it.
std::string IdText(int id) {
    if (id >= 0 && id < VQSVC_KEYWORD_TABLE_SIZE && KeyWordIdStrs[id][0] != '\0')
        return KeyWordIdStrs[id];
    return std::to_string(id);
}

struct IndexEntry {
    std::int32_t type;
    std::int32_t offset;
};

IndexEntry EntryAt(UITSOutput const& answer, std::int32_t i) {
    IndexEntry entry{};
    std::memcpy(&entry, answer.pIndex + 8 * static_cast<std::size_t>(i), sizeof entry);
    return entry;
}

// The host length of record i: up to the next record, or to the end.
std::int64_t RecordLength(UITSOutput const& answer, std::int32_t i) {
    std::int64_t const start = EntryAt(answer, i).offset;
    std::int64_t const end =
        i + 1 < answer.iRecordCount ? EntryAt(answer, i + 1).offset : answer.lLength;
    return end > start ? end - start : 0;
}

bool HasIndex(UITSOutput const& answer) {
    return answer.pIndex != nullptr && answer.iRecordCount > 0 && answer.pData != nullptr;
}

// Moves the collector into the caller's list: its old answer is released
// first; the collector is empty afterwards.
void Handover(UITSOutput& collector, UITSOutput* list, VQSVCRow const& row) {
    UITSOutputFree(list);
    std::size_t const words = row.iWords > 0 && row.iWords < 10 ? row.iWords : 10;
    std::memcpy(static_cast<void*>(list), &collector, words * sizeof(std::int64_t));
    // The answer's storage, its free function and its item table go with it
    // whatever the words moved, so that the list's release frees what the
    // answer holds and its records stay delimited.
    list->pBuffer = collector.pBuffer;
    list->pfnFree = collector.pfnFree;
    list->pIndex = collector.pIndex;
    list->iRecordCount = collector.iRecordCount;
    if (row.pfnCount != nullptr)
        list->lRecordCount = row.pfnCount(collector);
    std::memset(static_cast<void*>(&collector), 0, sizeof collector);
}

bool NeedsList(VQSVCRow const& row) {
    return row.eHandover == VQSVCHandover::List || row.eHandover == VQSVCHandover::Direct;
}

bool ChainedIntoBundle(VQSVCInfoSTC const* info) {
    return info->pBundle != nullptr && info->pBundle->lState == BUNDLE_STATE_COLLECT;
}

// The text of a decompression result. A fetched object's texts carry 1 as
// their second value; the others follow the compression's texts (28 for a
// full disk, the system error for other input or output failures).
void DecompressionText(Comm_server_block* block, int result, int savedErrno, char const* name,
                       bool fetched) {
    if (result == COMPRESS_STOPPED)
        SetCommErrorText(block, "%s", kCanceledByUser);
    else if (result == COMPRESS_FAILED && savedErrno == ENOSPC)
        SetCommErrorText(block, kOWBCM030SDiskFull, savedErrno, fetched ? 1 : ENOSPC, name);
    else if (result == COMPRESS_FAILED)
        SetCommErrorText(block, kOWBCM030S, savedErrno, fetched ? 1 : savedErrno);
    else
        SetCommErrorText(block, kOWBCM030S, fetched ? errno : savedErrno, result);
}

}  // namespace

VQSVCRequest::VQSVCRequest(Comm_server_block* block, bool legacy)
    : m_pBlock(block), m_pVersion(GetCommBlockVaultVersion(block)), m_bLegacy(legacy) {
    NewParms();
}

void VQSVCRequest::NewParms() {
    m_pParms = std::make_unique<QZVServiceInParms>(GetCommBlockSeparator(m_pBlock), m_pVersion);
    if (!m_bLegacy)
        m_pParms->GetParmsBuffer(QZVServiceInParms::kServiceReserve);
}

VQSVCRequest::~VQSVCRequest() {
    if (!m_strLegacy.empty())
        OPENSSL_cleanse(m_strLegacy.data(), m_strLegacy.size());
}

void VQSVCRequest::Text(int id, char const* value) {
    std::string const idText = IdText(id);
    if (m_strLegacy.empty())
        AssignRequestString(m_strLegacy, idText.c_str());
    else
        AppendStringToRequest(m_strLegacy, idText.c_str());
    AppendStringToRequest(m_strLegacy, "=");
    AppendStringToRequest(m_strLegacy, value);
    AppendSeparatorAndCount(m_strLegacy, m_pBlock, &m_iLegacyPairs);
}

void VQSVCRequest::Number(int id, std::int64_t value) {
    Text(id, std::to_string(value).c_str());
}

void VQSVCRequest::Utf8(int id, CQZGI18NString const* value) {
    Text(id, value != nullptr ? value->GetUTF8() : nullptr);
}

void VQSVCRequest::Clear() {
    if (m_bLegacy) {
        OPENSSL_cleanse(m_strLegacy.data(), m_strLegacy.size());
        m_strLegacy.clear();
        m_iLegacyPairs = 0;
        return;
    }
    // A new writer: the old one wipes its text as it goes.
    NewParms();
}

std::string const& VQSVCRequest::GetText() {
    return m_bLegacy ? m_strLegacy : m_pParms->GetParmsBuffer(0);
}

int VQSVCRequest::GetPairs() const {
    return m_bLegacy ? m_iLegacyPairs : m_pParms->GetPairsCount();
}

std::int64_t VQSVCCountRecordsOfType(UITSOutput const& answer, int type) {
    if (!HasIndex(answer))
        return 0;
    std::int64_t count = 0;
    for (std::int32_t i = 0; i < answer.iRecordCount; ++i)
        if (EntryAt(answer, i).type == type)
            ++count;
    return count;
}

std::int64_t VQSVCCountOne(UITSOutput const& /*answer*/) {
    return 1;
}

int VQSVCCall(VQSVCInfoSTC* info, VQSVCRow const& row, VQSVCBuild const& build,
              VQSVCCallArgs const& args) {
    Comm_server_block* block = info->pCommBlock;
    InitUIContext(info->pUIContext);
    UITSOutput* list = args.pList;
    if (NeedsList(row) && list == nullptr) {
        SetCommErrorText(block, kNeedsList, row.szService);
        return -1;
    }
    UITSOutput local;
    UITSOutputInit(&local);
    UITSOutput& collector = row.eHandover == VQSVCHandover::Direct ? *list : local;
    if (row.eHandover == VQSVCHandover::Direct)
        UITSOutputInit(list);
    bool const replaces = (row.uiFlags & VQSVC_ROW_ALWAYS_REPLACED) != 0 && list != nullptr &&
                          row.eHandover != VQSVCHandover::Direct;
    // A failure: the list that is always replaced gets the empty collector.
    auto fail = [&](int result) {
        if (replaces && !ChainedIntoBundle(info))
            Handover(local, list, row);
        UITSOutputFree(&local);
        return result;
    };

    bool const legacy = (row.uiFlags & VQSVC_ROW_LEGACY) != 0;
    VQSVCRequest request(block, legacy);
    request.SetCall(info, &row);
    try {
        if (legacy)
            request.Text(VQSVCKEYWORD_ID_SERVICENAME, row.szService);
        else
            request.Parms().AddParm(VQSVCKEYWORD_ID_SERVICENAME, row.szService);
        if (!build(request))
            return fail(-1);
    } catch (QZVaultProtocolBaseException const& e) {
        SetCommErrorText(block, "%.256s", e.GetMessage().c_str());
        bool const code = (row.uiFlags & VQSVC_ROW_EXCEPTION_CODE) != 0 && e.GetCode() != 0;
        return fail(code ? static_cast<int>(e.GetCode()) : -1);
    }
    std::string const& text = request.GetText();
    if (CheckSeparatorCount(text, block, request.GetPairs()) != 0)
        return fail(-1);
    long const sent = UITSServ(info, row.pfnReplay, text, args.sProcessType, &collector,
                               args.pfnComm, args.pCommData, 0, row.lServiceId, args.pAnswerRecord);
    if (sent != 0)
        return fail(-1);
    if ((row.uiFlags & VQSVC_ROW_REQUIRED_ANSWER) != 0 && collector.pData == nullptr) {
        if (row.eHandover != VQSVCHandover::Direct)
            UITSOutputFree(&local);
        return -1;
    }
    if (args.after) {
        int const result = args.after(block, collector);
        if (result != 0) {
            UITSOutputFree(&collector);
            return result;
        }
    }
    switch (row.eHandover) {
        case VQSVCHandover::List:
            Handover(local, list, row);
            break;
        case VQSVCHandover::OptionalList:
            if (list != nullptr)
                Handover(local, list, row);
            break;
        case VQSVCHandover::Direct:
            if (row.pfnCount != nullptr)
                list->lRecordCount = row.pfnCount(*list);
            break;
        case VQSVCHandover::None:
            break;
    }
    UITSOutputFree(&local);
    return 0;
}

std::int64_t VQSVCFirstRecordLength(UITSOutput const& answer) {
    if (answer.pData == nullptr)
        return 0;
    return HasIndex(answer) ? RecordLength(answer, 0) : answer.lLength;
}

char* VQSVCAfterFirstRecord(UITSOutput const& answer) {
    std::int64_t const first = VQSVCFirstRecordLength(answer);
    if (answer.pData == nullptr || first >= answer.lLength + answer.lRawLength)
        return nullptr;
    return answer.pData + first;
}

char* VQSVCLastRecordOfType(UITSOutput const& answer, int type, std::int64_t* length) {
    if (!HasIndex(answer))
        return nullptr;
    for (std::int32_t i = answer.iRecordCount; i-- > 0;) {
        if (EntryAt(answer, i).type == type) {
            *length = RecordLength(answer, i);
            return answer.pData + EntryAt(answer, i).offset;
        }
    }
    return nullptr;
}

char* VQSVCFirstRecordOfType(UITSOutput const& answer, int type, std::int64_t* length) {
    if (!HasIndex(answer))
        return nullptr;
    for (std::int32_t i = 0; i < answer.iRecordCount; ++i) {
        if (EntryAt(answer, i).type == type) {
            *length = RecordLength(answer, i);
            return answer.pData + EntryAt(answer, i).offset;
        }
    }
    return nullptr;
}

int VQSVCCheckNesting(Comm_server_block* block, UITSOutput const& answer,
                      QZVAnswerNesting const& nesting) {
    if (!HasIndex(answer))
        return 0;
    std::vector<int> types;
    types.reserve(static_cast<std::size_t>(answer.iRecordCount));
    for (std::int32_t i = 0; i < answer.iRecordCount; ++i)
        types.push_back(EntryAt(answer, i).type);
    try {
        QZVNestAnswerItems(nesting, types);
    } catch (QZVaultProtocolBaseException const& e) {
        SetCommErrorText(block, "%.256s", e.GetMessage().c_str());
        return -1;
    }
    return 0;
}

int VQSVCCopyToCallerBuffer(Comm_server_block* block, char const* service, void const* data,
                            std::int64_t length, void* buffer, std::int64_t capacity) {
    if (buffer == nullptr || length <= 0)
        return 0;
    if (length > capacity) {
        SetCommErrorText(block, kAnswerTooLarge, service, static_cast<long long>(length),
                         static_cast<long long>(capacity));
        return -1;
    }
    std::memcpy(buffer, data, static_cast<std::size_t>(length));
    return 0;
}

std::int64_t VQSVCDateForVault(Comm_server_block* block, std::int64_t date, bool keepZero) {
    if (keepZero && date == 0)
        return date;
    return VQSVCDateForVaultVersion(block->SessionInfo.VaultVersion, date);
}

std::int64_t VQSVCDateForVaultVersion(BINVERSIONINFO const& vault, std::int64_t date) {
    if (BinVersionCompare(&vault, &VERSION_4_50) >= 0)
        return date;
    std::time_t const when = static_cast<std::time_t>(date);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return date;
    return date + local.tm_gmtoff;
}

CountersCallbackSlot* SetCountersCallback(CountersCallback callback) {
    g_countersSlot.pCountersCallback.store(callback);
    return &g_countersSlot;
}

CountersCallbackSlot* ResetCountersCallback() {
    g_countersSlot.pCountersCallback.store(nullptr);
    return &g_countersSlot;
}

long CallCountersCallback(Comm_server_block* block, void const* answer) {
    CountersCallback const callback = g_countersSlot.pCountersCallback.load();
    return callback != nullptr && answer != nullptr ? callback(block, answer, &g_countersSlot) : 0;
}

void VQSVCNotifyAfterFirstRecord(Comm_server_block* block, UITSOutput const& answer) {
    if (IsCommBlockFlagSet(block) == 0)
        return;
    char const* counters = VQSVCAfterFirstRecord(answer);
    if (counters != nullptr)
        CallCountersCallback(block, counters);
}

void RemoveStorePreparedFiles(FileSendParms* parms) {
    for (CQZGI18NString* path : {&parms->CompressedName, &parms->OffsetTableName}) {
        if (!path->IsEmpty() && I18NFileExists(*path))
            SecureRemoveFile(*path);
        path->SetUTF8("", -2);
    }
}

int CompressFileForStore(Comm_server_block* block, FileSendParms* parms) {
    parms->CompressedName.SetUTF8("", -2);
    if (parms->iSourceKind == SEND_FROM_MEMORY || (parms->ucFlags & SEND_FLAG_COMPRESSED) == 0)
        return 0;
    CQZGI18NString prepared;
    if (CreateTransferTempFile(&prepared) != 1) {
        int const savedErrno = errno;
        SetCommErrorText(block, kOWBCM031S, "transfer temporary file", savedErrno);
        return -1;
    }
    CQZGI18NString table = prepared;
    CQZGI18NString suffix;
    suffix.SetAscii(".ot", -2);
    table.Append(suffix);
    std::FILE* source = parms->pFile;
    bool const opened = source == nullptr && parms->iSourceKind == SEND_FROM_PATH;
    if (opened)
        source = std::fopen(parms->SourcePath.GetUTF8(), "rbe");
    int result = COMPRESS_FAILED;
    if (source != nullptr)
        result = CompressFileWithOffsetTable(prepared, table, source);
    else if (!opened)
        errno = EBADF;
    int const savedErrno = errno;
    if (opened && source != nullptr)
        std::fclose(source);
    if (result == COMPRESS_OK) {
        parms->CompressedName = prepared;
        parms->OffsetTableName = table;
        return 0;
    }
    if (I18NFileExists(prepared))
        SecureRemoveFile(prepared);
    if (I18NFileExists(table))
        SecureRemoveFile(table);
    std::string const path = prepared.GetUTF8();
    DecompressionText(block, result, savedErrno, path.c_str(), false);
    return -1;
}

int DecompressFetchedFile(Comm_server_block* block, FileReceiveParms* parms) {
    if (!parms->bCompressed)
        return 0;
    int const result = DecompressFile(parms->Name, parms->pFile);
    int const savedErrno = errno;
    if (!parms->bKeepResumeState)
        SecureRemoveFile(parms->Name);
    if (result == COMPRESS_OK)
        return 0;
    std::string const target = parms->TargetPath.GetUTF8();
    DecompressionText(block, result, savedErrno, target.c_str(), true);
    return -1;
}

int DecompressToFile(Comm_server_block* block, char const* compressedPath, char const* name,
                     std::FILE* target, std::int64_t offset, std::int64_t length) {
    CQZGI18NString path;
    path.SetUTF8(compressedPath, -2);
    int const result = DecompressFileAt(path, target, offset, length);
    int const savedErrno = errno;
    SecureRemoveFile(path);
    if (result == COMPRESS_OK)
        return 0;
    DecompressionText(block, result, savedErrno, name, false);
    return -1;
}

int VQSVCRun(VQSVCInfoSTC* info, VQSVCRow const& row, void const* record, VQSVCCallArgs args) {
    if (args.pList == nullptr)
        args.pList = VQSVCOutputOf(row.steps, record);
    if (!args.after && row.pfnAfter != nullptr)
        args.after = [&row, record](Comm_server_block* block, UITSOutput& collector) {
            return row.pfnAfter(block, collector, row, record);
        };
    return VQSVCCall(
        info, row,
        [&row, record](VQSVCRequest& request) {
            if (row.pfnCheck != nullptr && !row.pfnCheck(request, record))
                return false;
            return VQSVCWriteSteps(request, row.steps, record);
        },
        args);
}

bool VQSVCRefuseWithoutDetails(VQSVCRequest& request, void const* details) {
    if (details != nullptr)
        return true;
    SetCommErrorText(request.Block(), kNeedsDetails,
                     request.Row() != nullptr ? request.Row()->szService : "");
    return false;
}
