#pragma once
// The process-wide log manager. A program registers its log files, each with
// a mask of application categories; any code then writes a text with a
// category mask and it goes to every registered log whose mask shares a bit
// with it. PrepareWriter stores the line's source and request context in the
// calling thread's LogLineInfo first.
//
// Category bit 1 is the error category: an error text goes to the system log
// ("Nimbet LogsMgr") when no log at all is registered; any other text that no
// log takes is dropped.
//
// Ownership: registered logs stay the program's (unregister, then delete);
// application logs (one per name, opened on demand) are the manager's.
// Threads: all operations may be called from any thread. Writing holds the
// registration lock for reading; (un)registration and mask changes take it
// for writing. Lock order: registration lock, application-logs lock, a log's
// file lock, that log's recycling lock.
// Formats: the `format` arguments are the caller's literals; outside text is
// written with Write(categories, text) or with "%s".
// Failure: Write never fails; RegisterLog returns the log file's opening
// result; asking for an unregistered log kind throws CQZGExceptionAssertion.

#include <atomic>
#include <cstdarg>
#include <map>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/LogLineInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/SQZGLogRetentionParms.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGCriticalSection;
class CQZGLogger;
class CQZGLogMessageInfo;
class CQZGRWLock;
template <class T>
class CQZGTLSData;

// Kind of a registered log, chosen by the program (the daemon uses 0, the
// server side 1 to 3).
enum EQZGNimbetLogFile : int {
    eNimbetLogDaemon = 0,
    eNimbetLogServer1 = 1,
    eNimbetLogServer2 = 2,
    eNimbetLogServer3 = 3,
};

class CQZGLogsMgr {
public:
    // Source name of the manager's system-log records.
    static constexpr char const* kEventSource = "Nimbet LogsMgr";
    // Longest full path of an application log.
    static constexpr unsigned kMaxAppLogPath = 260;

    using GetLogFileNameFn = int (*)(unsigned long, CQZGUnixFSFileName&);
    using GetLogFileNameSharedFn = int (*)(unsigned long, CQZGUnixFSFileName&, CQZGUnixFSFileName&);

    struct SQZGLogEntry {
        unsigned long m_nMask;
        CQZGLogger* m_pLog;  // not owned
        EQZGNimbetLogFile m_eKind;
    };
    struct stAppLogEntry {
        CQZGLogger* m_pLog;  // held through its reference count
    };

    static CQZGLogsMgr* GetInstance();
    // For a forked child: forgets the instance (without destroying it) so the
    // next GetInstance creates an empty manager.
    static void DeleteSingletonInstanceAfterFork();
    // Clears the calling thread's error stack.
    static void CleanTlsData();

    virtual ~CQZGLogsMgr();
    CQZGLogsMgr(CQZGLogsMgr const&) = delete;
    CQZGLogsMgr& operator=(CQZGLogsMgr const&) = delete;

    // Appends the log; returns its ChangeLogs(ShouldChangeLogsInInit()).
    int RegisterLog(CQZGLogger const* log, unsigned long mask, EQZGNimbetLogFile kind);
    // ORs mask into the first log of that kind and returns it; throws
    // CQZGExceptionAssertion when none is registered.
    CQZGLogger* RegisterLog(EQZGNimbetLogFile kind, unsigned long mask);
    // 0, or -1 when the log is not registered.
    int SetLogCategories(CQZGLogger const* log, unsigned long mask);
    int UnRegisterLog(CQZGLogger const* log);

    int PrepareWriter(MuscleString const& product, MuscleString const& className,
                      MuscleString const& file, int line, Stringic const& user,
                      Stringic const& vault, Stringic const& safe, MuscleString const& requestId);
    // As PrepareWriter with an empty user, Vault, safe and request id, from
    // plain texts (nothing is allocated once the context has held texts as
    // long): the context of the library's own lines.
    int PrepareSource(char const* product, char const* className, char const* file, int line);
    int SetLogCategory(long category);
    long GetLogCategory() const;
    // The calling thread's context.
    static LogLineInfo& GetLineInfo();

    int Write(unsigned long categories, char const* format, ...)
        __attribute__((format(printf, 3, 4)));
    int Write(unsigned long categories, unsigned long level, char const* format, ...)
        __attribute__((format(printf, 4, 5)));
    int Write(unsigned long categories, unsigned long level, char const* format, va_list args)
        __attribute__((format(printf, 4, 0)));
    // The text is never interpreted as a format.
    int Write(unsigned long categories, MuscleString const& text);
    // As Write, but newlines start new lines.
    int WriteUnprocessed(unsigned long categories, MuscleString const& text);
    // The pieces of one text, each shown as Write shows a text, written
    // together: every log takes them at once (no line of another thread
    // comes between them), the first as a line of its own, each further one
    // as a line that goes on from it (CQZGLoggerBase::Write).
    int WritePieces(unsigned long categories, std::vector<std::string> const& pieces);
    int WriteToFile(unsigned long categories, unsigned long level, MuscleString const& text);
    // Whether a text of these categories and level could go anywhere: a
    // registered log whose mask shares a bit with them and whose level
    // allows it, an application log of those categories, or (error
    // category, no log registered) the system-log fallback. Every Write
    // asks first and returns before formatting when nothing would take the
    // line; false means the line would surely be dropped.
    bool WouldWrite(unsigned long categories, unsigned long level = 0) const;

    // Write callback for component loggers.
    static void NimbetDefaultLogWrite(CQZGLogMessageInfo& record);

    void SetLogsMgrFlush(bool on) { m_bFlush = on; }
    void SetEventLogUsage(bool on) { m_bUseEventLog = on; }
    void SetWriteAlsoToStdOutOnErrorWithNoLogs(bool on) { m_bStdOutOnErrorNoLogs = on; }
    void SetThisIsUnitTesting() { m_bUnitTesting = true; }
    void DistinctlyTurnStdOutOff() { m_bStdOutOff = true; }
    void StopDistinctlyTurnStdOutOff() { m_bStdOutOff = false; }
    bool GetLogsMgrFlush() const { return m_bFlush; }
    bool GetEventLogUsage() const { return m_bUseEventLog; }

    void SetApplicationLogsParms(unsigned long categories, unsigned long columns,
                                 SQZGLogRetentionParms retention, CQZGUnixFSFileName folder,
                                 MuscleString delimiter, bool addRequestId, unsigned long maximum);
    // -1 when a name function is already registered; else 0.
    int RegisterDelegateGetLogFileName(GetLogFileNameFn fn);
    int RegisterDelegateGetLogFileName(GetLogFileNameSharedFn fn);
    // 0 with `log` set and locked (release with RefCountDec), or not 0.
    int SetLogByAppLogsMap(unsigned long categories, CQZGUnixFSFileName& name, CQZGLogger*& log);
    void DeleteApplicationLog(CQZGUnixFSFileName const& name);
    void ApplicationLogsGarbageCollector(unsigned int seconds);

    static CQZGLogsMgr* s_pLogsMgrSingleton;
    static CQZGCriticalSection* s_pSingletonCriticalSection;
    static CQZGTLSData<LogLineInfo>* m_pTLSData;

private:
    CQZGLogsMgr();
    // Stores one of the two name functions (the other is null); -1 when one
    // is already registered.
    int InstallNameFunction(GetLogFileNameFn plain, GetLogFileNameSharedFn shared);
    // WriteToFile once WouldWrite said yes.
    int WriteTaken(unsigned long categories, unsigned long level, MuscleString const& text);
    // Writes one text to one log under its file lock; true when it went to
    // standard output. `written` receives the text as the log prepared it.
    static bool WriteToOneLog(CQZGLogger* log, MuscleString const& classText,
                              MuscleString const& location, MuscleString const& suffix,
                              MuscleString const& text, MuscleString& written, bool& took);

    // Recomputes the two summaries below; under the registration lock
    // (for writing) after every change of m_vecLogs or of a mask.
    void PublishMasks();

    std::vector<SQZGLogEntry*> m_vecLogs;
    CQZGRWLock* m_pRegistrationLock;  // owned
    // What WouldWrite reads without the lock: the OR of the registered
    // masks, and whether any log is registered.
    std::atomic<unsigned long> m_nRegisteredMask{0};
    std::atomic<bool> m_bAnyLog{false};
    GetLogFileNameFn m_pfnGetName = nullptr;
    GetLogFileNameSharedFn m_pfnGetNameShared = nullptr;
    std::atomic<unsigned long> m_nAppCategories{0};
    unsigned long m_nAppColumns = 0;
    SQZGLogRetentionParms m_AppRetention;
    CQZGUnixFSFileName m_AppFolder;
    MuscleString m_strAppDelimiter;
    bool m_bFlush = false;
    bool m_bUseEventLog = true;
    bool m_bStdOutOnErrorNoLogs = false;
    bool m_bUnitTesting = false;
    bool m_bStdOutOff = false;
    bool m_bAddRequestId = false;
    unsigned long m_nMaxAppLogs = 300;
    std::map<CQZGUnixFSFileName, stAppLogEntry>* m_pAppLogs = nullptr;
    CQZGCriticalSection* m_pAppLogsLock;  // owned
};
