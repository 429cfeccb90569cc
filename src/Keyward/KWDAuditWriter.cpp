#include "Keyward/KWDAuditWriter.h"

#include <algorithm>
#include <cstdio>

#include "Keyward/KWDAuditBound.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "VQOSLib/xeventlogunix.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDAuditWriter";
constexpr char kSource[] = "KWDAuditWriter";
using L = QZRegCompLoggerBase;

// The sizes the longest lines are worked out from: a text kept to `kept`
// bytes, with the mark of its cut.
constexpr std::size_t Cut(std::size_t kept) {
    return kept + kAuditCutMark;
}
// The words of a record's line (its code with the product's prefix, and
// the words between its texts): fewer than this in every form.
constexpr std::size_t kRecordWords = 256;
constexpr std::size_t kSummaryWords = 320;
// A number or a time a summary gives ("2027-01-01 19:30:02").
constexpr std::size_t kNumber = 20;
constexpr std::size_t kTime = 19;
// What the audit log adds to each piece of a line: the date column
// "[dd/mm/yyyy hh:mm:ss]", the delimiters " | " around " :: " and the line
// end; a piece holds at most the daemon's piece length, less the 3 bytes a
// cut before a UTF-8 character may give back.
constexpr std::size_t kLogColumns = 21 + 3 + 4 + 3 + 1;
constexpr std::size_t kLogPiece = CKWDKeyward::kLogPieceLength - 3;

constexpr std::size_t LineBytes(std::size_t text) {
    return text + (text + kLogPiece - 1) / kLogPiece * kLogColumns;
}
// A served record: the provider and a relay's type, the identifier, the
// query, the application, the remote, the reason and the caller's facts.
constexpr std::size_t kServedText = kRecordWords + 2 * Cut(kCallerTextKept) + Cut(kIdentifierKept) +
                                    4 * Cut(kCallerTextKept) + Cut(kCallerFactsKept);
constexpr std::size_t kRefusedText = kServedText + Cut(kFailureTextKept);
constexpr std::size_t kSummaryText =
    kSummaryWords + 3 * kNumber + 2 * kTime +
    KWDAuditBound::kPairsKept *
        (Cut(KWDAuditBound::kApplicationKept) + Cut(kCallerTextKept) + 8 + kNumber);
// The audit logs' bound when the setting gives none (its default).
constexpr int64_t kDefaultAuditMegabytes = 1024;

// The codes of each road's records, served and refused.
struct RoadCodes {
    char const* served;
    char const* refused;
};
constexpr RoadCodes kRoadCodes[] = {
    {"001I", "002E"},  // local
    {"003I", "004E"},  // proxy
    {"005I", "006E"},  // web service
};

RoadCodes const& CodesOf(KWDAuditRoad road) {
    return kRoadCodes[static_cast<int>(road)];
}

// How one record shows the caller's texts: KWDAuditCallerText or
// KWDAuditMeasuredText.
using TextForm = std::string (*)(std::string_view);

// What follows the application: the relay's part of a relayed record.
std::string Via(KWDRequestAudit const& record, TextForm form) {
    switch (record.road) {
        case KWDAuditRoad::kProxy:
            return " for " + KWDAuditCallerText(record.remoteType) + " Provider [" +
                   form(record.remote) + "]";
        case KWDAuditRoad::kWebservice:
            return " for IP address [" + form(record.remote) + "]";
        case KWDAuditRoad::kLocal:
            break;
    }
    return "";
}

std::string Caller(KWDRequestAudit const& record) {
    return record.caller.empty() ? std::string()
                                 : ". " + KWDAuditKeptFields(record.caller, kCallerFactsKept);
}

// "Provider <provider>": the daemon's own user, bounded all the same.
std::string Provider(KWDRequestAudit const& record) {
    return " Provider " + KWDAuditCallerText(record.provider);
}

// How many of a uid's served requests of a minute are audited one by one,
// by the daemon's bound of its old audit logs.
unsigned ServedInFull() {
    return KWDServedInFullPerMinute(
        QZEngineConfSupplier::GetInstance()->Number("OldAuditLogsRetentionOnSizeMB"));
}

// "... with query [<query>] for application [<application>]<via>. Fetch
// reason: [<reason>]", the part every line of a record holds.
std::string Asked(KWDRequestAudit const& record, TextForm form) {
    return "with query [" + form(record.query) + "] for application [" + form(record.application) +
           "]" + Via(record, form) + ". Fetch reason: [" + form(record.reason) + "]";
}

// The bytes of the caller's texts as a record holds them in full.
std::size_t CallerTextBytes(KWDRequestAudit const& record) {
    std::size_t bytes = 0;
    for (std::string const* text :
         {&record.query, &record.application, &record.remote, &record.reason})
        bytes += std::min(text->size(), kCallerTextKept);
    return bytes;
}

void Audit(KWDRequestAudit const& record, std::string const& text) {
    CKWDKeywardAudit::Instance()->LogText(CKWDKeywardAudit::LOG_CATEGORY_AUDIT, true, record.source,
                                          kUnit, __LINE__, text);
}

}  // namespace

std::size_t KWDAuditLongestServedLine() {
    return LineBytes(kServedText);
}

std::size_t KWDAuditLongestRefusedLine() {
    return LineBytes(kRefusedText);
}

std::size_t KWDAuditLongestSummaryLine() {
    return LineBytes(kSummaryText);
}

unsigned KWDServedInFullPerMinute(int64_t megabytes) {
    uint64_t const bound = static_cast<uint64_t>(megabytes > 0 ? megabytes : kDefaultAuditMegabytes)
                           << 20;
    // An hour's share, over the 61 minutes of a uid an hour can touch.
    uint64_t const minute = bound / 64 / 61;
    uint64_t const others = KWDAuditBound::kFullPerMinute * KWDAuditLongestRefusedLine() +
                            2 * KWDAuditLongestSummaryLine();
    if (minute <= others)
        return 0;
    uint64_t const served = (minute - others) / KWDAuditLongestServedLine();
    return static_cast<unsigned>(std::min<uint64_t>(served, UINT32_MAX));
}

std::string KWDAuditFindingText(KWDCheckFinding const& finding) {
    std::string const about = "Application " + KWDAuditCallerText(finding.application) + " (" +
                              KWDAuditKeptFields(finding.why, kFailureTextKept) + ")";
    return finding.shortage ? "001E The daemon ran short of descriptors (its open files limit or "
                              "the system's) while it authenticated " +
                                  about
                            : "087E Application authentication failure for " + about;
}

void KWDAuditWriter::Served(KWDRequestAudit const& record) {
    WriteSummaries(false);
    try {
        using Served = KWDAuditBound::Served;
        Served const served = KWDAuditBound::Shared().AdmitServed(
            record.uid, record.application, record.program, &KWDAuditCallerText, ServedInFull(),
            CallerTextBytes(record), KWDAuditBound::Now());
        if (served == Served::kCounted)
            return;
        Audit(record, std::string(CodesOf(record.road).served) + Provider(record) +
                          " has successfully fetched password [" +
                          KWDAuditField(record.password, kIdentifierKept) + "] " +
                          Asked(record, served == Served::kInFull ? &KWDAuditCallerText
                                                                  : &KWDAuditMeasuredText) +
                          Caller(record));
    } catch (CQZGException const&) {
        // The audit never hides the request's own outcome.
    }
}

void KWDAuditWriter::Refused(KWDRequestAudit const& record) {
    WriteSummaries(false);
    try {
        if (!KWDAuditBound::Shared().Admit(record.uid, record.application, record.failure,
                                           KWDAuditBound::Now()))
            return;
        // The finding goes to the system log as the console has it: the
        // refusal's own record there names neither the rule nor its text.
        if (record.finding)
            CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_ERRORS,
                                         record.source, kUnit, __LINE__,
                                         KWDAuditFindingText(*record.finding), true);
        char const* const code = CodesOf(record.road).refused;
        std::string const asked = Asked(record, &KWDAuditCallerText);
        std::string const audited =
            std::string(code) + Provider(record) + " has failed to fetch password " + asked +
            ". Failure reason: [" + KWDAuditField(record.failure, kFailureTextKept) + "]" +
            Caller(record);
        Audit(record, audited);
        if (record.road == KWDAuditRoad::kLocal)
            CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_CONSOLE, record.source, kUnit, __LINE__,
                                         audited, true, false);
        std::string const text = CKWDKeyward::GetComponentCode() + "AU" + code + " Provider [" +
                                 KWDAuditCallerText(record.provider) +
                                 "] has failed to fetch password " + asked + Caller(record);
        XEventLog(XEVENTLOG_ERROR_TYPE, 0, CKWDKeyward::GetProductName().c_str(), "%s",
                  ShownText(text).c_str());
    } catch (CQZGException const&) {
        // As a served request's.
    }
}

void KWDAuditWriter::WriteSummaries(bool all) {
    for (KWDAuditBound::Summary const& summary :
         KWDAuditBound::Shared().Due(KWDAuditBound::Now(), all)) {
        try {
            bool const served = summary.kind == KWDAuditBound::Summary::Kind::kServed;
            std::string const text = summary.Text();
            std::string const line = (served ? "008I " : "007W ") + text;
            CKWDKeywardAudit::Instance()->LogText(CKWDKeywardAudit::LOG_CATEGORY_AUDIT, true,
                                                  kSource, kUnit, __LINE__, line);
            CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_CONSOLE, kSource, kUnit, __LINE__, line,
                                         true, false);
            // The system log has the refusals, not the served requests.
            if (!served)
                XEventLog(XEVENTLOG_WARNING_TYPE, 0, CKWDKeyward::GetProductName().c_str(),
                          "%sAU007W %s", CKWDKeyward::GetComponentCode().c_str(), text.c_str());
        } catch (CQZGException const&) {
            // As a refusal's.
        }
    }
}
