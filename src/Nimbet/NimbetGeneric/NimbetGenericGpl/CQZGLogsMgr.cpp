/*
 * Routes each log line from its caller to the registered logs that take its category and level,
 * and to a per-name application log created on demand. A caller first stores the line's source and
 * user details for its own thread with PrepareWriter or PrepareSource, then calls one of the write
 * methods on the same thread. These ask WouldWrite, flatten the text where needed and end in
 * WriteTaken, which walks the registered logs under the registration lock held for reading.
 * Registration changes take that lock for writing and republish two atomics, so that an unwanted
 * line is turned away without locking. Application logs have a map and lock of their own; that
 * lock is taken before a log's file lock.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogClock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLoggerContainer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTLSData.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "VQOSLib/xeventlogunix.h"

namespace {

constexpr char kSourceFile[] = "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr";
// The error category: only it falls back to the system log.
constexpr unsigned long kErrorCategory = 1;

// Static data are made before main runs; these also serve a caller that
// logs from another unit's static initialisation before ours ran.
CQZGCriticalSection* CreationLock() {
    // The definition of the static pointer below is initialised by this function too. When an
    // early caller has already made the lock, the pointer is found set and is assigned to itself,
    // so the lock that caller may hold is not replaced.
    if (CQZGLogsMgr::s_pSingletonCriticalSection == nullptr)
        CQZGLogsMgr::s_pSingletonCriticalSection = new CQZGCriticalSection();
    return CQZGLogsMgr::s_pSingletonCriticalSection;
}

CQZGTLSData<LogLineInfo>* LineInfoHolder() {
    if (CQZGLogsMgr::m_pTLSData == nullptr)
        CQZGLogsMgr::m_pTLSData = new CQZGTLSData<LogLineInfo>();
    return CQZGLogsMgr::m_pTLSData;
}

// "Nimb/NimbetGenericGpl/CQZGBuffer(400)" from product, source path and line.
MuscleString BuildLocation(LogLineInfo const& info) {
    std::string location;
    if (info.m_strProduct.Length() != 0) {
        location += info.m_strProduct.Cstr();
        location += '/';
    }
    // Keeps the last folder and the file name: "a/b/c/File" gives "c/File", and "a/File", with no
    // earlier slash, stays whole. A path without a slash after its first character adds nothing,
    // so only the product and the line number remain.
    std::string const file = info.m_strFile.Cstr();
    if (file.find('/', 1) != std::string::npos) {
        std::string::size_type const last = file.rfind('/');
        std::string::size_type const before =
            last == 0 ? std::string::npos : file.rfind('/', last - 1);
        location += before == std::string::npos ? file : file.substr(before + 1);
    }
    if (info.m_nLine > 0)
        location += "(" + std::to_string(info.m_nLine) + ")";
    return MuscleString(location.c_str());
}

// Empty details are left out with their label. With all four set the result is "Vault [v] safe [s]
// user [u] ReqId [r]"; the request id also needs addRequestId, which comes from
// SetApplicationLogsParms.
MuscleString BuildSuffix(LogLineInfo const& info, bool addRequestId) {
    std::string suffix;
    if (info.m_strVault.Length() != 0)
        suffix += std::string("Vault [") + info.m_strVault.Cstr() + "] ";
    if (info.m_strSafe.Length() != 0)
        suffix += std::string("safe [") + info.m_strSafe.Cstr() + "] ";
    if (info.m_strUser.Length() != 0)
        suffix += std::string("user [") + info.m_strUser.Cstr() + "]";
    if (addRequestId && info.m_strRequestId.Length() != 0)
        suffix += std::string(" ReqId [") + info.m_strRequestId.Cstr() + "]";
    return MuscleString(suffix.c_str());
}

}  // namespace

CQZGLogsMgr* CQZGLogsMgr::s_pLogsMgrSingleton = nullptr;
CQZGCriticalSection* CQZGLogsMgr::s_pSingletonCriticalSection = CreationLock();
CQZGTLSData<LogLineInfo>* CQZGLogsMgr::m_pTLSData = LineInfoHolder();

// The usual call costs one atomic load and no lock. The acquire load pairs with the release store
// below: a thread that sees the pointer also sees the finished object behind it.
CQZGLogsMgr* CQZGLogsMgr::GetInstance() {
    CQZGLogsMgr* instance = __atomic_load_n(&s_pLogsMgrSingleton, __ATOMIC_ACQUIRE);
    if (instance != nullptr)
        return instance;
    CQZGSectionHold hold(*CreationLock());
    // Read again under the lock, because another thread may have made the instance between the
    // first load and this point; without it two managers could be made and logs registered with
    // the first would be lost to later callers.
    instance = s_pLogsMgrSingleton;
    if (instance == nullptr) {
        instance = new CQZGLogsMgr();
        __atomic_store_n(&s_pLogsMgrSingleton, instance, __ATOMIC_RELEASE);
    }
    return instance;
}

// Meant for the child process. The next GetInstance builds a new manager with new locks and no
// logs, so the child has to register its logs again.
void CQZGLogsMgr::DeleteSingletonInstanceAfterFork() {
    // The old lock may be held by a thread that did not survive the fork; it
    // is left as it is, like the old instance.
    s_pSingletonCriticalSection = new CQZGCriticalSection();
    CleanTlsData();
    __atomic_store_n(&s_pLogsMgrSingleton, static_cast<CQZGLogsMgr*>(nullptr), __ATOMIC_RELEASE);
}

// Clears the error stack of the calling thread only; the line details kept in m_pTLSData stay as
// they are.
void CQZGLogsMgr::CleanTlsData() {
    g_ThreadError.GetRef().ClearError();
}

CQZGLogsMgr::CQZGLogsMgr()
    : m_pRegistrationLock(new CQZGRWLock()), m_pAppLogsLock(new CQZGCriticalSection()) {}

// Registered logs outlive the manager: only their entries are deleted here. Application logs
// belong to the manager and are deleted outright, whatever their reference count, so no thread may
// still be writing through this instance.
CQZGLogsMgr::~CQZGLogsMgr() {
    {
        CQZGRWHold hold(*m_pRegistrationLock, CQZGRWHold::kWrite);
        for (SQZGLogEntry* entry : m_vecLogs)
            delete entry;
        m_vecLogs.clear();
        PublishMasks();
    }
    m_pfnGetName = nullptr;
    m_pfnGetNameShared = nullptr;
    {
        CQZGSectionHold hold(*m_pAppLogsLock);
        if (m_pAppLogs != nullptr) {
            for (auto& [name, entry] : *m_pAppLogs)
                delete entry.m_pLog;
            delete m_pAppLogs;
            m_pAppLogs = nullptr;
        }
    }
    delete m_pRegistrationLock;
    delete m_pAppLogsLock;
    // An instance left over from before DeleteSingletonInstanceAfterFork must not clear the
    // pointer to its successor.
    if (s_pLogsMgrSingleton == this)
        __atomic_store_n(&s_pLogsMgrSingleton, static_cast<CQZGLogsMgr*>(nullptr),
                         __ATOMIC_RELEASE);
}

// The log can be chosen for lines as soon as its entry is in the list. It stays registered
// whatever ChangeLogs returns, so a caller that gives up on a failure has to call UnRegisterLog
// before deleting the log.
int CQZGLogsMgr::RegisterLog(CQZGLogger const* log, unsigned long mask, EQZGNimbetLogFile kind) {
    CQZGLogger* const writable = const_cast<CQZGLogger*>(log);
    {
        CQZGRWHold hold(*m_pRegistrationLock, CQZGRWHold::kWrite);
        m_vecLogs.push_back(new SQZGLogEntry{mask, writable, kind});
        PublishMasks();
    }
    // Done after the registration lock is released, so that moving and opening files does not hold
    // up lines meant for other logs. ChangeLogs also does the first opening; a non-empty file left
    // from an earlier run is moved away only if the retention settings ask for it.
    return writable->ChangeLogs(writable->ShouldChangeLogsInInit());
}

// Adds categories to the first log registered under this kind and returns that log: mask 2 on an
// entry with mask 1 gives 3. It creates no log; an unknown kind throws.
CQZGLogger* CQZGLogsMgr::RegisterLog(EQZGNimbetLogFile kind, unsigned long mask) {
    CQZGRWHold hold(*m_pRegistrationLock, CQZGRWHold::kWrite);
    for (SQZGLogEntry* entry : m_vecLogs) {
        if (entry->m_eKind == kind) {
            entry->m_nMask |= mask;
            PublishMasks();
            return entry->m_pLog;
        }
    }
    throw CQZGExceptionAssertion(false, MuscleString("Asked for a log doesn't exist."), 0, 0,
                                 MuscleString("CQZGLogsMgr"), CQZGUnixFSFileName(kSourceFile),
                                 __LINE__);
}

// Replaces the mask, where RegisterLog by kind adds to it. Mask 0 keeps the log registered but
// gives it no lines. Returns -1 for a log that is not registered.
int CQZGLogsMgr::SetLogCategories(CQZGLogger const* log, unsigned long mask) {
    CQZGRWHold hold(*m_pRegistrationLock, CQZGRWHold::kWrite);
    for (SQZGLogEntry* entry : m_vecLogs) {
        if (entry->m_pLog == log) {
            entry->m_nMask = mask;
            PublishMasks();
            return 0;
        }
    }
    return -1;
}

// The write lock waits for lines under way, since WriteTaken holds the lock for reading while it
// writes. Once the log's last entry is gone the manager no longer touches it, and its owner may
// delete it. Returns -1 when there is no entry.
int CQZGLogsMgr::UnRegisterLog(CQZGLogger const* log) {
    CQZGRWHold hold(*m_pRegistrationLock, CQZGRWHold::kWrite);
    auto const found = std::find_if(m_vecLogs.begin(), m_vecLogs.end(),
                                    [log](SQZGLogEntry* entry) { return entry->m_pLog == log; });
    if (found == m_vecLogs.end())
        return -1;
    delete *found;
    m_vecLogs.erase(found);
    PublishMasks();
    return 0;
}

// The caller holds the registration lock for writing, and has to call this after every change to
// the list or to a mask; otherwise WouldWrite would judge by old values. Masks 1 and 6 are
// published as 7.
void CQZGLogsMgr::PublishMasks() {
    unsigned long all = 0;
    for (SQZGLogEntry const* entry : m_vecLogs)
        all |= entry->m_nMask;
    // The mask goes first: a reader that sees m_bAnyLog turn true with the first log then finds
    // that log's mask already in place and does not drop the line.
    m_nRegisteredMask.store(all);
    m_bAnyLog.store(!m_vecLogs.empty());
}

LogLineInfo& CQZGLogsMgr::GetLineInfo() {
    return LineInfoHolder()->GetRef();
}

// The details stay with the calling thread until they are set again, so several lines can be
// written after one call. The category set by SetLogCategory is not changed.
int CQZGLogsMgr::PrepareWriter(MuscleString const& product, MuscleString const& className,
                               MuscleString const& file, int line, Stringic const& user,
                               Stringic const& vault, Stringic const& safe,
                               MuscleString const& requestId) {
    LogLineInfo& info = GetLineInfo();
    info.m_strProduct = product;
    info.m_strClass = className;
    info.m_strFile = file;
    info.m_nLine = line;
    info.m_strUser = user;
    info.m_strVault = vault;
    info.m_strSafe = safe;
    info.m_strRequestId = requestId;
    return 0;
}

int CQZGLogsMgr::PrepareSource(char const* product, char const* className, char const* file,
                               int line) {
    LogLineInfo& info = GetLineInfo();
    info.m_strProduct.SetCstr(product);
    info.m_strClass.SetCstr(className);
    info.m_strFile.SetCstr(file);
    info.m_nLine = line;
    // Emptied on purpose: the thread's previous line may have set them, and this line would
    // otherwise carry another request's user, vault or safe.
    info.m_strUser.SetCstr("");
    info.m_strVault.SetCstr("");
    info.m_strSafe.SetCstr("");
    info.m_strRequestId.SetCstr("");
    return 0;
}

int CQZGLogsMgr::SetLogCategory(long category) {
    GetLineInfo().m_nLogCategory = category;
    return 0;
}

long CQZGLogsMgr::GetLogCategory() const {
    return GetLineInfo().m_nLogCategory;
}

int CQZGLogsMgr::Write(unsigned long categories, char const* format, ...) {
    va_list args;
    va_start(args, format);
    Write(categories, 0, format, args);
    va_end(args);
    return 0;
}

int CQZGLogsMgr::Write(unsigned long categories, unsigned long level, char const* format, ...) {
    va_list args;
    va_start(args, format);
    Write(categories, level, format, args);
    va_end(args);
    return 0;
}

// Tests before formatting, so a switched-off line costs no text building. The argument list is
// consumed by CreateLogLine; the caller still has to end it and must not read from it again.
int CQZGLogsMgr::Write(unsigned long categories, unsigned long level, char const* format,
                       va_list args) {
    if (!WouldWrite(categories, level))
        return 0;
    MuscleString text;
    CQZGLoggerBase::CreateLogLine(format, args, text);
    return WriteTaken(categories, level, text);
}

// The text is not a format: percent signs in it are written as they are.
int CQZGLogsMgr::Write(unsigned long categories, MuscleString const& text) {
    if (!WouldWrite(categories, 0))
        return 0;
    MuscleString flat;
    CQZGLoggerBase::CreateLogLine(text, flat);
    return WriteTaken(categories, 0, flat);
}

// Skips the flattening, so newlines in the text survive and each one starts a further line in the
// log file.
int CQZGLogsMgr::WriteUnprocessed(unsigned long categories, MuscleString const& text) {
    return WriteToFile(categories, 0, text);
}

// Writes the pieces as one text with one line each. Newlines inside a piece become blanks, so the
// joining newlines are the only ones left: "a\nb" and "c" become "a b\nc", two lines that no other
// text can come between.
int CQZGLogsMgr::WritePieces(unsigned long categories, std::vector<std::string> const& pieces) {
    if (!WouldWrite(categories, 0))
        return 0;
    // One piece that is a line already is written as it stands.
    if (pieces.size() == 1 && ShownAsItIs(pieces.front(), true))
        return WriteTaken(categories, 0, MuscleString(pieces.front().c_str()));
    std::string joined;
    for (std::string const& piece : pieces) {
        MuscleString flat;
        CQZGLoggerBase::CreateLogLine(MuscleString(piece.c_str()), flat);
        // Compares addresses, not contents, so that a later piece with the same text as the first
        // still gets its newline.
        if (&piece != &pieces.front())
            joined += '\n';
        joined.append(flat.Cstr(), flat.Length());
    }
    return WriteTaken(categories, 0, MuscleString(joined.c_str()));
}

bool CQZGLogsMgr::WouldWrite(unsigned long categories, unsigned long level) const {
    // A log's container may still refuse the line when it is written; it is
    // not asked here, so this never says no to a line some log would take.
    if ((categories & m_nAppCategories) != 0)
        return true;
    // Without the lock for the common answer: a category no registered log
    // takes (a trace line that is switched off) costs two loads.
    if (!m_bAnyLog.load())
        return (categories & kErrorCategory) != 0;
    if ((categories & m_nRegisteredMask.load()) == 0)
        return false;
    // Levels are kept per log, so the list itself has to be read now. It is tested for emptiness
    // again because the last log may have been unregistered since the load above. A log of level 2
    // takes lines of levels 0 to 2.
    CQZGRWHold hold(*m_pRegistrationLock, CQZGRWHold::kRead);
    if (m_vecLogs.empty())
        return (categories & kErrorCategory) != 0;
    for (SQZGLogEntry const* entry : m_vecLogs)
        if ((entry->m_nMask & categories) != 0 && entry->m_pLog->GetLevel() >= level)
            return true;
    return false;
}

bool CQZGLogsMgr::WriteToOneLog(CQZGLogger* log, MuscleString const& classText,
                                MuscleString const& location, MuscleString const& suffix,
                                MuscleString const& text, MuscleString& written, bool& took) {
    // The file lock is held from PrepareForWrite to IsWrittenToStdOut, since the prepared prefix
    // and text and the flag live in the log; another thread's line could replace them in between.
    // The destructor releases it on each way out, also when an exception passes.
    struct FileHold {
        CQZGLogger* log;
        explicit FileHold(CQZGLogger* l) : log(l) { log->Lock(); }
        ~FileHold() { log->Release(); }
    } hold(log);
    SQZGWriterDetails const details{classText, location};
    MuscleString prefix;
    // A copy for this log, as PrepareForWrite may change it while the next log needs the original
    // text.
    MuscleString prepared(text);
    if (log->PrepareForWrite(details, suffix, prefix, prepared) != 0)
        return false;
    log->Write();
    // Set but not cleared here, so over several calls it tells whether at least one log took the
    // line.
    took = true;
    written = prepared;
    return log->IsWrittenToStdOut();
}

int CQZGLogsMgr::WriteToFile(unsigned long categories, unsigned long level,
                             MuscleString const& text) {
    if (!WouldWrite(categories, level))
        return 0;
    return WriteTaken(categories, level, text);
}

// The callers have already asked WouldWrite. Each log's mask, level and container are still
// checked below, because WouldWrite only says that some log may want the line.
int CQZGLogsMgr::WriteTaken(unsigned long categories, unsigned long level,
                            MuscleString const& text) {
    LogLineInfo const& info = GetLineInfo();
    MuscleString const classText = info.m_strClass;
    MuscleString const location = BuildLocation(info);
    MuscleString const suffix = BuildSuffix(info, m_bAddRequestId);

    bool took = false;
    bool onStdOut = false;
    MuscleString written;
    {
        CQZGRWHold hold(*m_pRegistrationLock, CQZGRWHold::kRead);
        for (SQZGLogEntry* entry : m_vecLogs) {
            CQZGLogger* const log = entry->m_pLog;
            if ((entry->m_nMask & categories) == 0 || log->GetLevel() < level)
                continue;
            if (log->GetContainer() != nullptr &&
                !log->GetContainer()->ShouldWrite(categories, level))
                continue;
            onStdOut |= WriteToOneLog(log, classText, location, suffix, text, written, took);
        }

        CQZGLogger* appLog = nullptr;
        CQZGUnixFSFileName name;
        // Application logs are chosen by category alone, without level or container. If none can
        // be had, control passes to the fallback below, which acts only on errors and only while
        // no log is registered.
        if ((categories & m_nAppCategories) != 0 &&
            SetLogByAppLogsMap(categories, name, appLog) == 0) {
            // SetLogByAppLogsMap returned the log locked and held once more.
            struct AppHold {
                // RefCountDec gives back both the reference and the lock, so no Release follows.
                // WriteToOneLog locks the same log a second time, which works because the file
                // lock is recursive.
                CQZGLogger* log;
                ~AppHold() { log->RefCountDec(); }
            } release{appLog};
            onStdOut |= WriteToOneLog(appLog, classText, location, suffix, text, written, took);
        } else if ((categories & kErrorCategory) != 0 && m_vecLogs.empty()) {
            if (m_bUseEventLog)
                XEventLog(XEVENTLOG_ERROR_TYPE, 0, kEventSource, "%s", text.Cstr());
            if (m_bStdOutOnErrorNoLogs)
                std::puts(text.Cstr());
        }
    }
    // In unit tests an error that went to a log is also shown on standard output, unless a log has
    // already put it there or the echo is off. The text shown is that of the last log that took
    // the line.
    if (m_bUnitTesting && (categories & kErrorCategory) != 0 && took && !onStdOut && !m_bStdOutOff)
        std::printf("\n%s\n\n", written.Cstr());
    return 0;
}

void CQZGLogsMgr::NimbetDefaultLogWrite(CQZGLogMessageInfo& record) {
    CQZGLogsMgr* const manager = GetInstance();
    manager->PrepareWriter(MuscleString(), MuscleString(record.GetSourceClassName().c_str()),
                           MuscleString(record.GetSourceFileName().c_str()), record.GetSourceLine(),
                           Stringic(), Stringic(), Stringic(), MuscleString());
    // The message is passed as an argument, not as the format, so percent signs in it are kept. It
    // still goes through the printf-style path and its limit of 998 characters.
    manager->Write(record.GetRealLogCategoryMask(), "%s", record.GetLogMessage().c_str());
}

// Applies to application logs created from now on; those already in the map keep the settings they
// were made with.
void CQZGLogsMgr::SetApplicationLogsParms(unsigned long categories, unsigned long columns,
                                          SQZGLogRetentionParms retention,
                                          CQZGUnixFSFileName folder, MuscleString delimiter,
                                          bool addRequestId, unsigned long maximum) {
    CQZGSectionHold hold(*m_pAppLogsLock);
    m_nAppCategories = categories;
    m_nAppColumns = columns;
    m_AppRetention = retention;
    m_AppFolder = folder;
    m_strAppDelimiter = delimiter;
    m_bAddRequestId = addRequestId;
    m_nMaxAppLogs = maximum;
}

int CQZGLogsMgr::RegisterDelegateGetLogFileName(GetLogFileNameFn fn) {
    return InstallNameFunction(fn, nullptr);
}

int CQZGLogsMgr::RegisterDelegateGetLogFileName(GetLogFileNameSharedFn fn) {
    return InstallNameFunction(nullptr, fn);
}

// The first function installed stays for the manager's life, and a later call of either kind gets
// -1. The map is made here too, so no application log can exist before there is a function to name
// it.
int CQZGLogsMgr::InstallNameFunction(GetLogFileNameFn plain, GetLogFileNameSharedFn shared) {
    CQZGSectionHold hold(*m_pAppLogsLock);
    if (m_pfnGetName != nullptr || m_pfnGetNameShared != nullptr)
        return -1;
    m_pfnGetName = plain;
    m_pfnGetNameShared = shared;
    if (m_pAppLogs == nullptr)
        m_pAppLogs = new std::map<CQZGUnixFSFileName, stAppLogEntry>();
    return 0;
}

int CQZGLogsMgr::SetLogByAppLogsMap(unsigned long categories, CQZGUnixFSFileName& name,
                                    CQZGLogger*& log) {
    log = nullptr;
    if ((m_pfnGetName == nullptr && m_pfnGetNameShared == nullptr) || m_pAppLogs == nullptr)
        return 1;
    // Called before the lock is taken, so a slow name function does not hold up other threads.
    // Only the second kind of function can fill the shared name.
    CQZGUnixFSFileName shared;
    if (m_pfnGetName != nullptr)
        m_pfnGetName(categories, name);
    else
        m_pfnGetNameShared(categories, name, shared);

    CQZGSectionHold hold(*m_pAppLogsLock);
    auto found = m_pAppLogs->find(name);
    // When the map is full, a new name is exchanged for the shared one. With a maximum of 2 and
    // logs "a" and "b", a line for "c" goes to shared log "s", which is still created as a third
    // entry. Without a shared name the maximum is not applied.
    if (found == m_pAppLogs->end() && m_pAppLogs->size() >= m_nMaxAppLogs && shared.Length() != 0) {
        name = shared;
        found = m_pAppLogs->find(name);
    }
    if (found != m_pAppLogs->end()) {
        log = found->second.m_pLog;
    } else {
        CQZGLogger* created =
            new CQZGLogger(m_AppRetention, nullptr, m_AppFolder, name, CQZGUnixFSFileName("./old"),
                           m_nAppColumns, m_strAppDelimiter, 0);
        // Tested before the log enters the map, so deleting it is enough. The system log gets the
        // report, as there is no application log to write it to.
        if (created->GetFullPath().Length() > kMaxAppLogPath) {
            XEventLog(XEVENTLOG_ERROR_TYPE, 0, kEventSource,
                      "Application log file name is too long, log file name: [%s]", name.Cstr());
            delete created;
            return 1;
        }
        (*m_pAppLogs)[name] = stAppLogEntry{created};
        int const result = created->OpenLog();
        if (result != 0) {
            // A log that did not open is taken out again, so that the next line with this name
            // makes a new attempt. The map lock is still held, so no other thread has seen the
            // entry.
            m_pAppLogs->erase(name);
            delete created;
            return result;
        }
        log = created;
    }
    // Done under the map lock, so that DeleteApplicationLog or the collector cannot drop the log
    // between finding it and counting this use.
    log->RefCountInc();
    return 0;
}

void CQZGLogsMgr::DeleteApplicationLog(CQZGUnixFSFileName const& name) {
    CQZGSectionHold hold(*m_pAppLogsLock);
    if (m_pAppLogs == nullptr)
        return;
    auto const found = m_pAppLogs->find(name);
    if (found == m_pAppLogs->end())
        return;
    CQZGLogger* const log = found->second.m_pLog;
    m_pAppLogs->erase(found);
    // Waits for a line being written, then RefCountDec drops the map's own reference together with
    // the lock. The entry is already gone, so the next line with this name creates a new log.
    log->Lock();
    log->RefCountDec();
}

// Drops logs idle for more than the given seconds: with 60, a log last written 60 seconds ago
// stays and one of 61 goes. The map lock is held for the whole pass, so lines for application logs
// wait meanwhile.
void CQZGLogsMgr::ApplicationLogsGarbageCollector(unsigned int seconds) {
    CQZGSectionHold hold(*m_pAppLogsLock);
    if (m_pAppLogs == nullptr)
        return;
    CQZGTimeStamp const now = CQZGLogClock::Now();
    for (auto it = m_pAppLogs->begin(); it != m_pAppLogs->end();) {
        CQZGLogger* const log = it->second.m_pLog;
        // The last write time is read under the log's own lock, which each branch gives back in
        // its own way: RefCountDec for a dropped log, Release for one that stays.
        log->Lock();
        if (CQZGTimeStamp::SecsDiff(now, log->GetLastWriteTime()) > static_cast<long>(seconds)) {
            it = m_pAppLogs->erase(it);
            log->RefCountDec();
        } else {
            log->Release();
            ++it;
        }
    }
}
