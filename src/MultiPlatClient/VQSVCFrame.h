#pragma once
// The frame of every exported Vault service call (VQSVC<Service>): it turns
// the caller's input record into the service's request text, checks the
// text's separators, runs it through UITSServ and hands the answer to the
// caller's output list. Each service is a row (VQSVCRow) of its family's
// table: its service name, service number, the call that a bundle's replay
// calls back, the handover of the answer and its count rule, and the
// keyword steps it writes (VQSVCSteps.h); the families' tables are expanded
// into their rows and exported functions by VQSVCServiceTable.h.
//
// Request forms. The keyword list writes through QZVServiceInParms (the
// session's separator and Vault version, 22,000 characters reserved); a
// value holding the separator, or a Unicode value that cannot be
// converted, raises a protocol exception there, which the frame catches:
// its text becomes the connection's error text (cut to 256 characters) and
// the call returns the exception's code (rows with VQSVC_ROW_EXCEPTION_CODE)
// or -1. The legacy text form appends "<id>=<value><separator>" pairs as
// they are (Unicode values as UTF-8 whatever the Vault's version); a
// separator inside a value is caught by the separator count. Both forms
// begin with the service-name pair. Nothing is sent when the separator
// count differs from the pairs written ("OWBCM068S Illegal use of separator
// in transaction.\n", -1) or the session's separator is empty (-1, no
// text). The request text may hold passwords: it is wiped on every way out.
//
// Handovers (the row's eHandover):
//   List          the caller's list (required) is released, then receives
//                 the collector's words and the row's count;
//   OptionalList  as List when the caller gave a list, else the answer is
//                 released;
//   None          the answer is released;
//   Direct        the caller's list (required) is the collector itself.
// Modifiers: VQSVC_ROW_REQUIRED_ANSWER (a successful call without any
// answer record returns -1 without a text and hands nothing over) and
// VQSVC_ROW_ALWAYS_REPLACED (a given list receives the empty collector also
// when the call failed; not while the call was only chained into a
// collecting bundle). A row needing a list it was not given is refused
// before anything is sent.
//
// Count rules count records by the answer's record index (the host forms
// differ in size, so a length divided by an item size would miscount).
//
// Results: 0; -1 (text in the connection's error text, except where said);
// a protocol exception's code (rows with VQSVC_ROW_EXCEPTION_CODE); what an
// `after` hook returns. Other exceptions reach the caller after the request
// was released. A call runs on the caller's thread, one call at a time per
// session block.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/VQSVCSteps.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

class CQZGI18NString;
class Comm_server_block;
class QZVOutputRecordBase;
struct FileReceiveParms;
struct FileSendParms;

struct VQSVCRow;

// A request being built, in one of the two forms.
class VQSVCRequest {
public:
    VQSVCRequest(Comm_server_block* block, bool legacy);
    VQSVCRequest(VQSVCRequest const&) = delete;
    VQSVCRequest& operator=(VQSVCRequest const&) = delete;
    // Wipes the legacy text (the keyword list wipes its own).
    ~VQSVCRequest();

    Comm_server_block* Block() const { return m_pBlock; }
    // The call's information block and row (null outside a call).
    VQSVCInfoSTC const* Info() const { return m_pInfo; }
    VQSVCRow const* Row() const { return m_pRow; }
    void SetCall(VQSVCInfoSTC const* info, VQSVCRow const* row) {
        m_pInfo = info;
        m_pRow = row;
    }
    BINVERSIONINFO const* Version() const { return m_pVersion; }
    bool IsLegacy() const { return m_bLegacy; }
    // The keyword-list writer (keyword-list form only).
    QZVServiceInParms& Parms() { return *m_pParms; }

    // Legacy form, one pair each: a narrow text as it is (null: empty), a
    // signed decimal, a Unicode text as UTF-8 (null: empty).
    void Text(int id, char const* value);
    void Number(int id, std::int64_t value);
    void Utf8(int id, CQZGI18NString const* value);

    // Empties the request (the pair count starts again from zero).
    void Clear();
    std::string const& GetText();
    int GetPairs() const;

private:
    Comm_server_block* m_pBlock;
    VQSVCInfoSTC const* m_pInfo = nullptr;
    VQSVCRow const* m_pRow = nullptr;
    BINVERSIONINFO const* m_pVersion;
    void NewParms();

    bool m_bLegacy;
    std::unique_ptr<QZVServiceInParms> m_pParms;
    std::string m_strLegacy;
    int m_iLegacyPairs = 0;
};

// The Unicode writers of most service calls: UTF-8 from 7.00.
inline void VQSVCAddI18N(QZVServiceInParms& parms, int id, CQZGI18NString const* value) {
    parms.AddI18NParm(id, value, &VERSION_7_00);
}
inline void VQSVCAddI18NPath(QZVServiceInParms& parms, int id, CQZGI18NString const* folder,
                             CQZGI18NString const* file) {
    parms.AddI18NPathParm(id, folder, file, &VERSION_7_00);
}

// Count rules: the number of records the caller's list reports.
using VQSVCCountRule = std::int64_t (*)(UITSOutput const& answer);
std::int64_t VQSVCCountRecordsOfType(UITSOutput const& answer, int type);
template <int TType>
std::int64_t VQSVCCountByType(UITSOutput const& answer) {
    return VQSVCCountRecordsOfType(answer, TType);
}
std::int64_t VQSVCCountOne(UITSOutput const& answer);

enum class VQSVCHandover : std::uint8_t { List, OptionalList, None, Direct };

enum : std::uint32_t {
    VQSVC_ROW_LEGACY = 0x1,  // legacy text form
    VQSVC_ROW_REQUIRED_ANSWER = 0x2,
    VQSVC_ROW_ALWAYS_REPLACED = 0x4,
    VQSVC_ROW_EXCEPTION_CODE = 0x8,
};

// A row's check before anything is written: false refuses the call (the
// check has set the connection's text), which returns -1.
using VQSVCCheck = bool (*)(VQSVCRequest& request, void const* record);
// A row's step after a successful exchange (VQSVCCallArgs::after), with
// the row and the call's input record.
using VQSVCAfter = int (*)(Comm_server_block* block, UITSOutput& collector, VQSVCRow const& row,
                           void const* record);

// Written with named fields (C++20 designated initializers, in this order),
// so that a row names only what differs from the defaults.
struct VQSVCRow {
    ServiceFunction pfnReplay;  // the exported call itself
    // The keywords after the service-name pair (VQSVCSteps.h).
    std::span<VQSVCStep const> steps = {};
    char const* szService;
    long lServiceId;
    VQSVCHandover eHandover = VQSVCHandover::None;
    VQSVCCountRule pfnCount = nullptr;  // null: as received
    std::uint32_t uiFlags = 0;
    // The words of the collector a List handover moves (the transport's own
    // calls move fewer).
    int iWords = 10;
    // The check before the keywords and the step after the exchange (null:
    // none).
    VQSVCCheck pfnCheck = nullptr;
    VQSVCAfter pfnAfter = nullptr;
};

// The bundle replay of an exported call.
template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
long VQSVCReplay(VQSVCInfoSTC* info, void* input) {
    return TCall(info, static_cast<TInput*>(input));
}

// Writes the keywords after the service-name pair; false refuses the call
// (the builder has set the error text), which returns -1.
using VQSVCBuild = std::function<bool(VQSVCRequest& request)>;

struct VQSVCCallArgs {
    UITSOutput* pList = nullptr;  // the caller's output list
    short sProcessType = 0;
    CommFunction pfnComm = nullptr;
    void* pCommData = nullptr;
    // A typed copy of the answer's records (UITSServ's answer record).
    QZVOutputRecordBase* pAnswerRecord = nullptr;
    // Runs after a successful exchange, before the handover, on the
    // collector (which it may change). 0 goes on; any other value ends the
    // call with that result, the collector released.
    std::function<int(Comm_server_block* block, UITSOutput& collector)> after = nullptr;
};

int VQSVCCall(VQSVCInfoSTC* info, VQSVCRow const& row, VQSVCBuild const& build,
              VQSVCCallArgs const& args);

// A call by its row alone: the row's check, then its steps written from
// `record`; the output list is the one the steps name (unless `args` gives
// one) and the row's after step runs unless `args` gives its own.
int VQSVCRun(VQSVCInfoSTC* info, VQSVCRow const& row, void const* record, VQSVCCallArgs args = {});

// The after step of the calls whose answer goes into the caller's
// file-details buffer (the record's members TDetails and TSize): the
// answer's bytes, when it brought any, copied there as
// VQSVCCopyToCallerBuffer does. The check of those that need the buffer:
// without one the call is refused ("The service call <name> needs a
// file-details buffer.").
template <auto TDetails, auto TSize>
int VQSVCCopyDetails(Comm_server_block* block, UITSOutput& answer, VQSVCRow const& row,
                     void const* record);
template <auto TDetails>
bool VQSVCNeedsDetails(VQSVCRequest& request, void const* record);
bool VQSVCRefuseWithoutDetails(VQSVCRequest& request, void const* details);

// The parts of a collected answer. The host form of the first record (its
// bytes run to the second record, or to the end of the records), and what
// follows it (null when nothing does).
std::int64_t VQSVCFirstRecordLength(UITSOutput const& answer);
char* VQSVCAfterFirstRecord(UITSOutput const& answer);
// The last record of `type` in the index: its host form and length; null
// when there is none.
char* VQSVCLastRecordOfType(UITSOutput const& answer, int type, std::int64_t* length);
// The same for the first record of `type`.
char* VQSVCFirstRecordOfType(UITSOutput const& answer, int type, std::int64_t* length);
// Checks that the answer's records nest as `nesting` says (a child after
// its parent); an out-of-context record fails with the nesting's text:
// 0, or -1 with the text.
struct QZVAnswerNesting;
int VQSVCCheckNesting(Comm_server_block* block, UITSOutput const& answer,
                      QZVAnswerNesting const& nesting);
// Copies `length` bytes of an answer into a caller's buffer of `capacity`
// bytes; a null `buffer` copies nothing. An answer larger than the buffer
// is refused (text naming the service, nothing copied): -1, else 0.
int VQSVCCopyToCallerBuffer(Comm_server_block* block, char const* service, void const* data,
                            std::int64_t length, void* buffer, std::int64_t capacity);

// A date as a Vault older than 4.50 takes it (local time in place of UTC:
// the date moved by its own offset from UTC, daylight saving included);
// unchanged for newer Vaults. With `keepZero` a 0 stays 0.
std::int64_t VQSVCDateForVault(Comm_server_block* block, std::int64_t date, bool keepZero);
// The same for a Vault of the given version.
std::int64_t VQSVCDateForVaultVersion(BINVERSIONINFO const& vault, std::int64_t date);

// The counters flag of the session (set and cleared by VQSVCSetMode) and
// the process-wide counters hook it feeds. The hook is called with the
// session of the call, the answer data and the address of the hook's own
// slot, so that it can uninstall itself by storing null there. It is
// installed before service calls start and not changed while they run.
struct CountersCallbackSlot;
using CountersCallback = long (*)(Comm_server_block* block, void const* answer,
                                  CountersCallbackSlot* slot);
struct CountersCallbackSlot {
    std::atomic<CountersCallback> pCountersCallback{nullptr};
};
// Installs the hook (replacing any earlier one); the address of its slot.
CountersCallbackSlot* SetCountersCallback(CountersCallback callback);
// Removes the hook; the address of its slot.
CountersCallbackSlot* ResetCountersCallback();
// The hook's result, or 0 without a hook or without answer data (nothing is
// called then).
long CallCountersCallback(Comm_server_block* block, void const* answer);
// CallCountersCallback with what follows the answer's first record, when the
// session's counters flag is set and something follows.
void VQSVCNotifyAfterFirstRecord(Comm_server_block* block, UITSOutput const& answer);

// Compressed transfers. Before a store: the prepared path
// (parms->CompressedName) becomes empty; a file source with
// SEND_FLAG_COMPRESSED is then compressed into a new temporary file of the
// transfer folder, which becomes the prepared path, with its offset table
// (the prepared path and ".ot", parms->OffsetTableName) beside it. The open
// file is read from its position (a path source is opened here and closed);
// progress goes to the compress hooks, which may cancel. On failure both
// files are removed securely. 0, or -1 with the text.
int CompressFileForStore(Comm_server_block* block, FileSendParms* parms);
// Removes securely the prepared copy and its offset table that
// CompressFileForStore made (those of parms->CompressedName and
// parms->OffsetTableName that exist) and empties both names, so that a
// later call cannot remove a new file that took a reused name.
void RemoveStorePreparedFiles(FileSendParms* parms);
// A fetched object the transport marked compressed
// (parms->bCompressed; the compressed data lies in parms->Name) is
// decompressed into parms->pFile; unless resume is allowed the compressed
// file is removed securely, whatever the outcome. 0, or -1 with the text.
int DecompressFetchedFile(Comm_server_block* block, FileReceiveParms* parms);
// Writes `length` bytes (negative: to the end) from the uncompressed
// `offset` of a compressed file into `target` at its position; the
// compressed file is removed securely whatever the outcome. `name` serves
// the disk-full text. 0, or -1 with the text.
int DecompressToFile(Comm_server_block* block, char const* compressedPath, char const* name,
                     std::FILE* target, std::int64_t offset, std::int64_t length);

template <auto TDetails, auto TSize>
int VQSVCCopyDetails(Comm_server_block* block, UITSOutput& answer, VQSVCRow const& row,
                     void const* record) {
    using Record = typename vqsvc_detail::MemberTraits<decltype(TDetails)>::Class;
    auto const* input = static_cast<Record const*>(record);
    if (answer.pData == nullptr || answer.lLength <= 0)
        return 0;
    return VQSVCCopyToCallerBuffer(block, row.szService, answer.pData, answer.lLength,
                                   input->*TDetails, input->*TSize) == 0
               ? 0
               : -1;
}

template <auto TDetails>
bool VQSVCNeedsDetails(VQSVCRequest& request, void const* record) {
    using Record = typename vqsvc_detail::MemberTraits<decltype(TDetails)>::Class;
    return VQSVCRefuseWithoutDetails(request, static_cast<Record const*>(record)->*TDetails);
}
