#pragma once
// The audit of password requests: one record a request (who asked, for
// which application, which rule refused it and with which text), built by
// its handler with what the daemon established and what the caller chose
// kept apart, and written here, the one place that forms its lines and
// sends them to the audit log, the console and the system log, each event
// once to each (the console's copies of these lines are not sent to the
// system log again).
//
// Lines, by the request's road (local: by application identifier or by
// credential file; proxy; web service), with <via> "" (local), " for <type>
// Provider [<remote>]" (proxy) or " for IP address [<remote>]" (web
// service), and <caller> ". Caller: ..." (local) or "" (relayed):
//   served, audit:    "001I|003I|005I Provider <provider> has successfully
//                     fetched password [<password>] with query [<query>] for
//                     application [<application>]<via>. Fetch reason:
//                     [<reason>]<caller>"
//   refused, console: the caller check's finding first (KWDCheckFinding),
//                     on every road;
//            audit:   "002E|004E|006E Provider <provider> has failed to fetch
//                     password with query [<query>] for application
//                     [<application>]<via>. Fetch reason: [<reason>]. Failure
//                     reason: [<failure>]<caller>"; a local one also as a
//                     console line, and each as the system-log error record
//                     "KWDAU002E|4E|6E Provider [<provider>] has failed to
//                     fetch password with query [<query>] for application
//                     [<application>]<via>. Fetch reason: [<reason>]<caller>".
//
// The caller chooses the query, the application, the reason and the remote
// name or address, and a failure text may repeat them: each stands as a
// field (KWDAuditText.h: its delimiters escaped, so that no text ends its
// field and writes one of its own) cut to kCallerTextKept bytes before the
// line is formed, with a mark of the cut (KWDAuditCallerText), so that the
// facts of who asked, last, always stand in the record, which the log writer
// keeps whole (no format buffer cuts it; its pieces are marked as going on
// from the first). The finding's application stands as a field too; its
// rule's text, last in its line, as the check wrote it.
//
// The texts of the daemon's own that a record holds (its provider user, a
// relay's provider type, the password's identifier) and the facts of who
// asked are cut as well, each at its bound below, so that no record is
// longer than the figures below say.
//
// A served request keeps its record while it is one of the first
// KWDServedInFullPerMinute of its uid's minute (KWDAuditBound.h); once the
// caller texts its uid's served records held in full this minute pass their
// bound, its texts are replaced by their length and digest
// (KWDAuditMeasuredText), the rest of the record unchanged. Beyond the
// first, it is only counted, and each minute's counts go as one 008I record
// to the audit log and the console. A refusal is written within the bound of
// the caller's uid: beyond it, only counted, and each minute's counts go as
// one 007W record to the audit log, the console and the system log
// (WriteSummaries). Never throws: the audit never hides the request's own
// outcome. Any thread.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Keyward/KWDAuditText.h"

// The bounds of the texts the daemon itself puts in a record: its provider
// user and a relay's provider type (as a caller's text), the password's
// identifier, a failure text, and the caller's facts (a user name and two
// paths, each cut at its bound of KWDCaller::Text with the mark of its cut,
// and their words), each as a field cut as a caller's text is, with the mark
// of the cut.
inline constexpr std::size_t kIdentifierKept = 1024;
inline constexpr std::size_t kFailureTextKept = 1024;
inline constexpr std::size_t kCallerFactsKept = 8704;

// The most bytes one record's line can take in the audit log, the log's own
// columns of each of its pieces included: a served request's, a refusal's
// and a summary's (007W or 008I).
std::size_t KWDAuditLongestServedLine();
std::size_t KWDAuditLongestRefusedLine();
std::size_t KWDAuditLongestSummaryLine();
// How many served requests of one uid's minute are audited one by one when
// the old audit logs are bounded to `megabytes` (OldAuditLogsRetentionOnSize
// MB; 0, no bound, counts as its default of 1024): as many as keep that
// uid's lines of an hour within 1/64 of the bound, with the five refusals of
// each minute and the minute's two summaries at their longest. An hour
// touches at most 61 of a uid's minutes (each begins at least 60 seconds
// after the one before). 0 where the refusals' lines alone take the share.
unsigned KWDServedInFullPerMinute(int64_t megabytes);

enum class KWDAuditRoad { kLocal, kProxy, kWebservice };

// Why the caller check refused the caller, for the console line the
// refusal writes before its audit lines: "087E Application authentication
// failure for Application <application> (<why>)", or, when the daemon ran
// short of descriptors while it checked (nothing is then known against the
// caller), "001E The daemon ran short of descriptors (its open files limit
// or the system's) while it authenticated Application <application>
// (<why>)".
struct KWDCheckFinding {
    bool shortage = false;
    std::string application;  // the caller's application identifier or file
    std::string why;          // the rule's text: what was found, or failed
};
// The finding's console line (without the prefixes).
std::string KWDAuditFindingText(KWDCheckFinding const& finding);

struct KWDRequestAudit {
    KWDAuditRoad road = KWDAuditRoad::kLocal;
    std::string provider;  // the daemon's own Vault user
    std::string password;  // served: the identifier of the password answered
    // The caller's texts.
    std::string query;
    std::string application;  // its identifier, credential file or remote application
    std::string reason;       // the fetch reason
    // Relayed: the remote provider type (the daemon's setting) and the
    // remote provider's name (proxy) or the address (web service).
    std::string remoteType;
    std::string remote;
    std::string failure;  // refused: the failure text
    // Refused by the caller check: its finding; none for another failure.
    std::optional<KWDCheckFinding> finding;
    // Who asked: the uid the bound counts, and the ". Caller: ..." facts a
    // local record ends with (KWDCaller::Text).
    std::optional<uid_t> uid;
    std::string caller;
    // The calling program's path as the caller check read it (empty when
    // none was read, and on a relayed road): what a summary counts by.
    std::string program;
    std::string source;  // the class that writes, for the trace columns
};

class KWDAuditWriter {
public:
    static void Served(KWDRequestAudit const& record);
    static void Refused(KWDRequestAudit const& record);
    // The 007W records of the refusal counts whose minute is over (every
    // one held when `all`, as at the stop once the requests have ended).
    // Served and Refused call it first.
    static void WriteSummaries(bool all);
};
