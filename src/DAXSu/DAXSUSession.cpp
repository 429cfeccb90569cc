/*
 * Gives the rest of the front end its session identifier, command path, redirection mask and
 * logging. InitLogs decides from the options whether there is a log; if so, CreateLogFile makes
 * and registers the file, and InitComponentLoggers then points three loggers at LogWrite. A record
 * thus goes from DAXSULogTrace or a component through its logger to LogWrite, and from there
 * through the logs manager to the file. The shared application category ties the loggers to the
 * registered file.
 */
#include "DAXSu/DAXSUSession.h"

#include <unistd.h>

#include <cstdarg>
#include <map>
#include <string>

#include "DAXSu/CDAXSUExceptions.h"
#include "DAXSu/CDAXSULogger.h"
#include "DAXSu/CDAXSUParms.h"
#include "DAXSu/RUXClientCommon/CRUXClientLogger.h"
#include "DAXSu/RUXClientCommon/RUXClientCommonUtils.h"
#include "KeywardProtocol/CKWDProtocolLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGGuid.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLastSysError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/SQZGLogRetentionParms.h"

CQZGLogger* g_pLogger = nullptr;

namespace {

constexpr char kSourceFile[] = "DAXSu/DAXSu/main";
constexpr uint64_t kLogSizeLimitMB = 16;
constexpr unsigned long kColumns = 2;

// `trace` false leaves the logger's trace records out of the file.
template <class Logger>
void ConnectToLogFile(Logger* logger, bool trace = true) {
    // Maps the logger's own categories onto the one application category. It must be the category
    // CreateLogFile registers the file under, or the records would not be matched to that file.
    std::map<unsigned int, unsigned int> map = {
        {Logger::LOG_CATEGORY_CONSOLE, DAXSU_LOG_CATEGORY},
        {Logger::LOG_CATEGORY_ERRORS, DAXSU_LOG_CATEGORY},
        {Logger::LOG_CATEGORY_EXCEPTIONS, DAXSU_LOG_CATEGORY},
    };
    if (trace)
        map.emplace(Logger::LOG_CATEGORY_TRACE, DAXSU_LOG_CATEGORY);
    logger->InitLogger(LogWrite, map, "DAX", "SU");
}

}  // namespace

void DAXSULogTrace(int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    // Class and file are fixed texts, so the caller's __LINE__ is what tells the records' places
    // apart.
    CDAXSULogger::Instance()->LogV(CDAXSULogger::LOG_CATEGORY_TRACE, true, "STATIC", kSourceFile,
                                   line, format, args);
    va_end(args);
}

MuscleString GenerateUUID() {
    CQZGGuid guid;
    guid.Generate();
    return guid.ToStr();
}

// The result replaces the name in CDAXSUParms, so code that reads the command name later sees the
// full path. Callers must therefore run this before they copy the name into a request.
void SetCommandFullPath() {
    DAXSULogTrace(__LINE__, "058I Searching for command full path");
    RUXClientCommonUtils utils;
    CQZGUnixFSFileName const path =
        utils.FindPathOf(CQZGUnixFSFileName(CDAXSUParms::GetExecuteCommandName()));
    CDAXSUParms::SetExecuteCommandName(path);
    DAXSULogTrace(__LINE__, "059I Setting command full path to: %s", path.Cstr());
}

int GetRedirectionOptions() {
    DAXSULogTrace(__LINE__, "044I Getting redirection options");
    struct Stream {
        int fd;
        int bit;
        char const* name;
    };
    int mask = 0;
    for (Stream const& s : {Stream{STDIN_FILENO, DAXSU_STDIN_REDIRECTED, "STDIN"},
                            Stream{STDOUT_FILENO, DAXSU_STDOUT_REDIRECTED, "STDOUT"},
                            Stream{STDERR_FILENO, DAXSU_STDERR_REDIRECTED, "STDERR"}}) {
        // isatty gives 0 for a file, a pipe or /dev/null, and for a closed descriptor as well, so
        // all of these set the bit. With input from a file and error output to a pipe, the mask is
        // 1 | 4 = 5.
        if (!isatty(s.fd)) {
            mask |= s.bit;
            DAXSULogTrace(__LINE__, "045I %s was redirected", s.name);
        }
    }
    return mask;
}

void InitLogs(CQZGUnixFSFileName const& fileName) {
    Stringic const folder = CDAXSUParms::GetCmdOption(MuscleString("lf"));
    Stringic const level = CDAXSUParms::GetCmdOption(MuscleString("d"));
    // Any "1" in the text turns logging on, so "1,2" does and "2" does not. The folder is looked
    // at after this, so a run without logging may leave it out.
    if (std::string(level.Cstr()).find('1') == std::string::npos)
        return;
    if (folder.Length() == 0)
        DAXSU_THROW(CDAXSUInitializationException,
                    "015E Command option %s must be specified when %s value contains %s. See usage "
                    "for command options details.",
                    "logs folder", "logs debug level", "1");
    CreateLogFile(CQZGUnixFSFileName(folder), fileName);
    InitComponentLoggers();
}

void CreateLogFile(CQZGUnixFSFileName const& folder, CQZGUnixFSFileName const& fileName) {
    SQZGLogRetentionParms retention;
    retention.m_nSizeLimitMB = kLogSizeLimitMB;
    CQZGUnixFSFileName const oldLogs("./old");
    g_pLogger = new CQZGLogger(retention, nullptr, folder, fileName, oldLogs, kColumns,
                               MuscleString("|"), 0);
    // The constructor's outcome is read here, ahead of the calls that use the file, while the last
    // system error still tells the reason.
    if (!g_pLogger->IsValid())
        DAXSU_THROW(CDAXSUInitializationException, "013E Failed to create log file. Reason: %s",
                    CQZGLastSysError::GetErrorMessage().Cstr());
    // The log names the commands run as another account and their source:
    // only the user may read it.
    g_pLogger->SetLogFileMode(0600);
    // Registration comes last: LogWrite reaches the file through the manager, so no record can
    // arrive before the mode is restricted.
    CQZGLogsMgr::GetInstance()->RegisterLog(g_pLogger, DAXSU_LOG_CATEGORY, eNimbetLogDaemon);
}

void InitComponentLoggers() {
    ConnectToLogFile(CDAXSULogger::Instance());
    // The protocol's trace shows each message's elements before they are
    // sealed: the command's arguments and the environment's values, which
    // the log leaves out.
    ConnectToLogFile(CKWDProtocolLogger::Instance(), false);
    ConnectToLogFile(CRUXClientLogger::Instance());
}

void LogWrite(CQZGLogMessageInfo& record) {
    std::string text = record.GetLogMessage();
    // Keeps a record on one line, so that a value with a line break cannot look like the start of
    // another record: "a\nb" is written as "a b".
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    CQZGLogsMgr* manager = CQZGLogsMgr::GetInstance();
    // Sets the source columns for the Write that follows, so the two calls belong together and no
    // other record may come between them.
    manager->PrepareWriter(MuscleString("DAX"), MuscleString(record.GetSourceClassName().c_str()),
                           MuscleString(record.GetSourceFileName().c_str()), record.GetSourceLine(),
                           Stringic(""), Stringic(""), Stringic(""), MuscleString(""));
    // The text is passed as an argument and not as the format, because a command name may contain
    // percent signs.
    manager->Write(record.GetRealLogCategoryMask(), "%s", text.c_str());
}
