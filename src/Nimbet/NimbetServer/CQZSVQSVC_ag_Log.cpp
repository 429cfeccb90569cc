#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Log.h"

#include <cstddef>
#include <cstdlib>
#include <string>

#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetServer/CQZSAnswerItems.h"
#include "Owbglbl/ActivityLogMessages.h"
#include "Owbglbl/BinVersionInfo.h"

namespace {

constexpr long kSumLogTransaction = 18;
constexpr std::int32_t kClosingFirst = 0x1;
constexpr std::int32_t kKeyByExternalTime = 0x40;

bool IsOpening(SQZGLogOutput const& record) {
    return IsActivityLogMsgKind7(record.MsgCode) != 0;
}
bool IsClosing(SQZGLogOutput const& record) {
    return IsActivityLogMsgKind8(record.MsgCode) != 0;
}

int Parse(SQZGLogOutput const& record, ParsedActivityLogRecord& parsed) {
    char const* text = record.Msg.IsEmpty() ? "" : record.Msg.GetUTF8();
    return ParseActivityLogRecord(nullptr, record.MsgCode, text != nullptr ? text : "", nullptr,
                                  record.RelatedObjectIdVec.data(), &parsed);
}

CQZGI18NString Text(std::string const& utf8) {
    CQZGI18NString text;
    text.SetUTF8(utf8.c_str(), -2);
    return text;
}

bool SameText(std::string const& a, std::string const& b) {
    return Text(a).Compare(Text(b), true, -1, 0) == 0;
}

// The signed decimal request id, truncated to 32 bits as the Vault keeps it.
std::int64_t RequestIdOf(std::string const& text) {
    char* end = nullptr;
    long long const value = std::strtoll(text.c_str(), &end, 10);
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
}

void Fill(SQZGLogOutput& record, ParsedActivityLogRecord const& own,
          ParsedActivityLogRecord const* closing, std::int64_t closingRecordId,
          SQZGSumLogParms const* parms, BINVERSIONINFO const* vault) {
    record.UserName = Text(own.UserName);
    record.SafeName = Text(own.SafeName);
    record.Note = Text(own.Notes);
    record.Info1 = Text(own.Target1);
    if (closing != nullptr) {
        record.RecordId = closingRecordId;
        record.Info2 = Text(closing->Target1);
        record.Info2Id = closing->Target1Id;
        record.Info2Type = static_cast<LogInfoType>(closing->Target1Kind);
    } else {
        record.Info2 = Text(own.Target2);
        record.Info2Id = own.Target2Id;
        record.Info2Type = static_cast<LogInfoType>(own.Target2Kind);
    }
    record.RequestId = RequestIdOf(own.Info);
    record.SafeId = own.SafeId;
    record.Info1Id = own.Target1Id;
    record.Info1Type = static_cast<LogInfoType>(own.Target1Kind);
    record.Info3 = Text(own.Rsc);
    record.Info3Id = own.RuleId;
    record.Info3Type = static_cast<LogInfoType>(own.RscKind);
    record.Msg = Text(own.MessageText);
    record.bAlert = GetActivityLogMsgId(record.MsgCode) != 0;
    if (vault != nullptr && BinVersionIsLess(vault, &VERSION_5_50) == 0) {
        std::int64_t const time = parms != nullptr && (parms->LogSumOptions & kKeyByExternalTime)
                                      ? record.ExternalOperationTime
                                      : record.Time;
        record.RecordUniqueID =
            Stringic((std::to_string(record.SafeId) + "," + std::to_string(time) + "," +
                      std::to_string(record.RecordId))
                         .c_str());
    } else {
        record.RecordUniqueID = Stringic("");
    }
}

void Remove(SQZGLogOutputList& list, std::size_t index) {
    list.LogOutputs.erase(list.LogOutputs.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace

int PostProcessLogOutputList(SQZGLogOutputList& list, SQZGSumLogParms const* parms,
                             BINVERSIONINFO const* vault) {
    bool const reversed = parms != nullptr && (parms->LogSumOptions & kClosingFirst) != 0;
    bool removed = false;
    int last = 0;
    std::size_t i = 0;
    while (i < list.LogOutputs.size()) {
        SQZGLogOutput& record = *list.LogOutputs[i];
        ParsedActivityLogRecord current;
        last = Parse(record, current);
        bool const parsed = last == 0;
        bool unmatchedFirst = false;
        bool pair = false;
        ParsedActivityLogRecord next;
        if (parsed) {
            bool const wanted = reversed ? IsClosing(record) : IsOpening(record);
            if (wanted) {
                SQZGLogOutput const* partner =
                    i + 1 < list.LogOutputs.size() ? list.LogOutputs[i + 1] : nullptr;
                bool const fits =
                    partner != nullptr && (reversed ? IsOpening(*partner) : IsClosing(*partner));
                if (!fits) {
                    unmatchedFirst = true;
                } else {
                    Parse(*partner, next);
                    ParsedActivityLogRecord const& opening = reversed ? next : current;
                    ParsedActivityLogRecord const& closing = reversed ? current : next;
                    bool const sameTarget = SameText(opening.Target1, closing.Target1) ||
                                            opening.Target1Kind != ACTIVITY_LOG_TARGET_TEXT ||
                                            closing.Target1Kind != ACTIVITY_LOG_TARGET_TEXT;
                    pair = SameText(opening.UserName, closing.UserName) && sameTarget;
                    unmatchedFirst = !pair;
                }
            }
            if (pair) {
                SQZGLogOutput const& partner = *list.LogOutputs[i + 1];
                SQZGLogOutput const& closingRecord = reversed ? record : partner;
                ParsedActivityLogRecord const& opening = reversed ? next : current;
                ParsedActivityLogRecord const& closing = reversed ? current : next;
                Fill(record, opening, &closing, closingRecord.RecordId, parms, vault);
            } else {
                Fill(record, current, nullptr, 0, parms, vault);
            }
        }
        if (unmatchedFirst && i + 1 == list.LogOutputs.size() && i != 0) {
            Remove(list, i);
            removed = true;
            break;
        }
        if (pair) {
            Remove(list, i + 1);
            removed = true;
            ++i;
        } else if (!parsed) {
            Remove(list, i);
            removed = true;
        } else {
            ++i;
        }
    }
    list.EndOfData =
        parms != nullptr &&
        (parms->MaxRecordsToOutput == -1 ||
         (static_cast<std::int64_t>(list.LogOutputs.size()) < parms->MaxRecordsToOutput &&
          !removed));
    return last;
}

void QZSReadLogAnswer(SQZGLogOutputList& list, UITSOutput const& collector,
                      BINVERSIONINFO const* peer, char const* service) {
    QZSReadAnswerTree(list, collector, peer, service);
}

template class CQZSVQSVCGenerated<QZSUserLogRow>;
template class CQZSVQSVCGenerated<QZSFileLogRow>;
template class CQZSVQSVCGenerated<QZSSafeLogRow>;

// ---- The summary log ----------------------------------------------------------------------

CQZSVQSVCSumLog::CQZSVQSVCSumLog(IQZSServiceCallContext* manager, SQZGSumLogParms const& parms,
                                 QZVServiceInParms& request, SQZGLogOutputList* result,
                                 bool postProcess)
    : CQZSVQSVCwithLogResult(manager, MuscleString(), result),
      m_Parms(parms),
      m_bPostProcess(postProcess) {
    m_ServiceName = "VQSVCSumLog";
    PrepareCallInfo(nullptr, &m_Parms.BundleParms, false);
    KeepOwnRequest(request);
}

int CQZSVQSVCSumLog::SendOwnRequest() {
    return SendKeptRequest(kSumLogTransaction);
}

void CQZSVQSVCSumLog::PostProcessLogOutputs() {
    PostProcessLogOutputList(*m_pLogResult, &m_Parms, VaultVersion());
}

long CQZSVQSVCSumLog::ProcessOutput() {
    if (m_Rc != 0)
        return m_Rc;
    return ReadGuarded([this] {
        if (m_OutputCollector.pData != nullptr)
            QZSReadLogAnswer(*m_pLogResult, m_OutputCollector, VaultVersion(), "SumLog");
        if (m_bPostProcess)
            PostProcessLogOutputs();
        return 0L;
    });
}
