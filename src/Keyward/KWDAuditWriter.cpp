#include "Keyward/KWDAuditWriter.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

#include "Keyward/KWDAuditBound.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "VQOSLib/xeventlogunix.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDAuditWriter";
constexpr char kSource[] = "KWDAuditWriter";
using L = QZRegCompLoggerBase;

// A failure text may repeat the caller's texts, but it also names what the
// daemon found: it keeps more of it.
constexpr std::size_t kFailureTextKept = 1024;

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

// The first 16 hex digits of the SHA-256 of `text`.
std::string ShortDigest(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return "unknown";
    char hex[17] = {};
    for (int i = 0; i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// "<n> bytes, SHA-256 <digest>": what stands for a text not shown whole.
std::string Measure(std::string_view text) {
    return std::to_string(text.size()) + " bytes, SHA-256 " + ShortDigest(text);
}

// `text` cut to `kept` bytes with the mark of the cut.
std::string Kept(std::string_view text, std::size_t kept) {
    if (text.size() <= kept)
        return std::string(text);
    // Back to the start of the character the cut would split.
    std::size_t end = kept;
    for (int back = 0;
         back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back)
        --end;
    return std::string(text.substr(0, end)) + "...(cut from " + Measure(text) + ")";
}

// How one record shows the caller's texts: KWDAuditCallerText or
// KWDAuditMeasuredText.
using TextForm = std::string (*)(std::string_view);

// What follows the application: the relay's part of a relayed record.
std::string Via(KWDRequestAudit const& record, TextForm form) {
    switch (record.road) {
        case KWDAuditRoad::kProxy:
            return " for " + record.remoteType + " Provider [" + form(record.remote) + "]";
        case KWDAuditRoad::kWebservice:
            return " for IP address [" + form(record.remote) + "]";
        case KWDAuditRoad::kLocal:
            break;
    }
    return "";
}

std::string Caller(KWDRequestAudit const& record) {
    return record.caller.empty() ? std::string() : ". " + record.caller;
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

std::string KWDAuditCallerText(std::string_view text) {
    return Kept(text, kCallerTextKept);
}

std::string KWDAuditFindingText(KWDCheckFinding const& finding) {
    std::string const about = "Application " + KWDAuditCallerText(finding.application) + " (" +
                              Kept(finding.why, kFailureTextKept) + ")";
    return finding.shortage ? "001E The daemon ran short of descriptors (its open files limit or "
                              "the system's) while it authenticated " +
                                  about
                            : "087E Application authentication failure for " + about;
}

std::string KWDAuditMeasuredText(std::string_view text) {
    // "(", the length's digits, " bytes, SHA-256 ", 16 digits and ")".
    std::size_t const measured = 1 + std::to_string(text.size()).size() + 16 + 16 + 1;
    return text.size() <= measured ? std::string(text) : "(" + Measure(text) + ")";
}

void KWDAuditWriter::Served(KWDRequestAudit const& record) {
    WriteSummaries(false);
    try {
        bool const inFull = KWDAuditBound::Shared().TextsInFull(record.uid, CallerTextBytes(record),
                                                                KWDAuditBound::Now());
        Audit(record, std::string(CodesOf(record.road).served) + " Provider " + record.provider +
                          " has successfully fetched password [" + record.password + "] " +
                          Asked(record, inFull ? &KWDAuditCallerText : &KWDAuditMeasuredText) +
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
        std::string const audited = std::string(code) + " Provider " + record.provider +
                                    " has failed to fetch password " + asked +
                                    ". Failure reason: [" + Kept(record.failure, kFailureTextKept) +
                                    "]" + Caller(record);
        Audit(record, audited);
        if (record.road == KWDAuditRoad::kLocal)
            CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_CONSOLE, record.source, kUnit, __LINE__,
                                         audited, true, false);
        std::string const text = CKWDKeyward::GetComponentCode() + "AU" + code + " Provider [" +
                                 record.provider + "] has failed to fetch password " + asked +
                                 Caller(record);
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
            std::string const text = summary.Text();
            CKWDKeywardAudit::Instance()->LogText(CKWDKeywardAudit::LOG_CATEGORY_AUDIT, true,
                                                  kSource, kUnit, __LINE__, "007W " + text);
            CKWDKeywardLogger::WriteText(L::LOG_CATEGORY_CONSOLE, kSource, kUnit, __LINE__,
                                         "007W " + text, true, false);
            XEventLog(XEVENTLOG_WARNING_TYPE, 0, CKWDKeyward::GetProductName().c_str(),
                      "%sAU007W %s", CKWDKeyward::GetComponentCode().c_str(), text.c_str());
        } catch (CQZGException const&) {
            // As a refusal's.
        }
    }
}
