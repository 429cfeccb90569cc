#pragma once
// A registered component logger: how one component's log categories reach
// the daemon's log files. A registration names the component logger, the
// message prefix its lines carry, which of its categories map to which of the
// daemon's log masks and at which debug level each category is switched on.
// The daemon object keeps the registrations (it owns them), initialises every
// component logger from them at start-up and again after every parameter
// refresh (CKWDKeyward::InitComponentLoggers, ApplyDebugLevels).
//
// Log masks (the daemon's log files are registered for combinations of
// them): console 256, errors 512, exceptions 1024, trace 2048, audit 4096.
// Debug levels are texts and match only by equal text: "0" always, "1"
// exceptions, "2" trace, "3" service-library errors, "4" service-library
// activity, "5" refresh.
//
// Registrations are built once and read afterwards; GetLogCategories builds
// its list fresh on every call. Not synchronised beyond that.

#include <list>
#include <map>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGComponentLoggerBase;

// One category entry: at this debug level, this component category goes to
// this daemon log mask.
struct QZRegCompLoggerEntry {
    Stringic m_strDebugLevel;
    unsigned int m_nCategory;
    unsigned int m_nLogMask;
};

class QZRegCompLoggerBase {
public:
    static constexpr unsigned int LOG_MASK_CONSOLE = 256;
    static constexpr unsigned int LOG_MASK_ERRORS = 512;
    static constexpr unsigned int LOG_MASK_EXCEPTIONS = 1024;
    static constexpr unsigned int LOG_MASK_TRACE = 2048;
    static constexpr unsigned int LOG_MASK_AUDIT = 4096;

    static constexpr unsigned int LOG_CATEGORY_CONSOLE = 1;
    static constexpr unsigned int LOG_CATEGORY_ERRORS = 2;
    static constexpr unsigned int LOG_CATEGORY_EXCEPTIONS = 4;
    static constexpr unsigned int LOG_CATEGORY_TRACE = 8;
    static constexpr unsigned int LOG_CATEGORY_REFRESH = 16;

    static Stringic const DEBUG_LEVEL_ALWAYS;           // "0"
    static Stringic const DEBUG_LEVEL_EXCEPTIONS;       // "1"
    static Stringic const DEBUG_LEVEL_TRACE;            // "2"
    static Stringic const DEBUG_LEVEL_NIMBET_ERRORS;    // "3"
    static Stringic const DEBUG_LEVEL_NIMBET_ACTIVITY;  // "4"
    static Stringic const DEBUG_LEVEL_REFRESH;          // "5"

    virtual ~QZRegCompLoggerBase() = default;
    virtual CQZGComponentLoggerBase* GetComponentLogger() = 0;
    virtual MuscleString GetMessagesPrefix() = 0;
    virtual std::list<QZRegCompLoggerEntry> GetLogCategories() = 0;
    // A copy of the debug levels the component's parameter holds now.
    virtual std::list<MuscleString> GetDebugLevels() = 0;
    // Runs after the component logger was initialised; nothing here.
    virtual void OnRegistered() {}

    // The active map of these entries for these levels: an entry at "0"
    // always, any other when its level equals one of `levels` exactly; a
    // later entry of the same category replaces an earlier one.
    static std::map<unsigned int, unsigned int> BuildActiveMap(
        std::list<QZRegCompLoggerEntry> const& entries, std::list<MuscleString> const& levels);
};

// The registrations the daemon and its controllers create. Each takes its
// entries from a table and its debug levels from one parameter.
class QZTableRegCompLogger : public QZRegCompLoggerBase {
public:
    // Which parameter holds the component's debug levels.
    enum class ELevels { kKeyward, kCache, kProtocol };

    std::list<QZRegCompLoggerEntry> GetLogCategories() override { return m_entries; }
    MuscleString GetMessagesPrefix() override { return m_strPrefix; }
    std::list<MuscleString> GetDebugLevels() override;

protected:
    QZTableRegCompLogger(MuscleString const& prefix, std::list<QZRegCompLoggerEntry> entries,
                         ELevels levels);

private:
    MuscleString m_strPrefix;
    std::list<QZRegCompLoggerEntry> m_entries;
    ELevels m_eLevels;
};

// The daemon's own logger (CKWDKeywardLogger), "KW", KeywardDebugLevels.
// Its OnRegistered widens the trace log for the service library's lines.
class QZMainRegCompLogger : public QZTableRegCompLogger {
public:
    static MuscleString const COMPONENT_MSGS_PREFIX;  // "KW"
    QZMainRegCompLogger();
    CQZGComponentLoggerBase* GetComponentLogger() override;
    void OnRegistered() override;
    // The trace log's mask for these KeywardDebugLevels.
    static unsigned long TraceLogMask(std::list<MuscleString> const& levels);
};

// The cache library's logger, "CH", CacheDebugLevels.
class QZCacheRegCompLogger : public QZTableRegCompLogger {
public:
    static MuscleString const CACHE_MSGS_PREFIX;  // "CH"
    QZCacheRegCompLogger();
    CQZGComponentLoggerBase* GetComponentLogger() override;
};

// The protocol layer's logger, "PR", ProtocolDebugLevels.
class QZProtocolRegCompLogger : public QZTableRegCompLogger {
public:
    static MuscleString const PROTOCOL_MSGS_PREFIX;  // "PR"
    QZProtocolRegCompLogger();
    CQZGComponentLoggerBase* GetComponentLogger() override;
};

// The generic library's OS-object lines, "OS", KeywardDebugLevels (levels
// "3" and "4" for its abnormal and trace lines).
class QZOSORegCompLogger : public QZTableRegCompLogger {
public:
    static MuscleString const OSOBJECTS_MSGS_PREFIX;  // "OS"
    QZOSORegCompLogger();
    CQZGComponentLoggerBase* GetComponentLogger() override;
};

// The daemon's audit logger (CKWDKeywardAudit), "AU": always to the audit log.
class QZAuditRegCompLogger : public QZTableRegCompLogger {
public:
    static MuscleString const AUDIT_MSGS_PREFIX;  // "AU"
    QZAuditRegCompLogger();
    CQZGComponentLoggerBase* GetComponentLogger() override;
};
