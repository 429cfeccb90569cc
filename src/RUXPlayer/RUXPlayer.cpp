#include "RUXPlayer/RUXPlayer.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CLP/CLPStandardOptions.h"
#include "CLP/CLParser.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionHandler.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGGuid.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLastSysError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLoggerBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/SQZGLogRetentionParms.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZRecorderLib/CQZRecorder.h"
#include "QZRecorderLib/CQZRecorderLogger.h"
#include "QZRecorderLib/CQZRecordingHeader.h"
#include "QZRecorderLib/CQZRecordingKey.h"
#include "QZRecorderLib/CQZRecordingReader.h"
#include "QZRecorderLib/CQZRecordingRecord.h"
#include "RUXPlayer/CRUXPlayerExceptions.h"
#include "VQOSLib/xerrnonoteunix.h"
#include "VQOSLib/xtrustedpathunix.h"

char const RUXPLAYER_USAGE[] =
    "Use: tapewind -recordingfile <filename>  [-skipdelays] [-showoutput]";
volatile unsigned char stopped = 0;
CQZGLogger* g_pLogger = nullptr;

namespace {

constexpr char kProduct[] = "PLR";
constexpr size_t kValueSize = 255;
constexpr unsigned long kLogCategories = 0xF00;
constexpr uint64_t kLogSizeLimitMB = 16;
constexpr unsigned long kColumns = 2;

void SetRow(CLPParameterDesc& row, char const* name, char const* display, int kind, void* buffer,
            size_t size, int flags) {
    std::snprintf(row.szName, sizeof row.szName, "%s", name);
    std::snprintf(row.szDisplayName, sizeof row.szDisplayName, "%s", display);
    row.iKind = kind;
    row.pBuff = buffer;
    row.ulBuffSize = size;
    row.iFlags = flags;
}

bool DecimalAtMost(std::string const& field, unsigned long long most) {
    if (field.empty() || field.size() > 10)
        return false;
    for (char c : field)
        if (c < '0' || c > '9')
            return false;
    return std::strtoull(field.c_str(), nullptr, 10) <= most;
}

[[noreturn]] void RefuseLogFolder(std::string const& folder, std::string const& reason) {
    RUXPLAYER_THROW(CRUXRecorderPlayerException,
                    "021E Failed to create log file (Error: log folder [%s] refused: %s)",
                    folder.c_str(), reason.c_str());
}

// The log folder is never reached through a link. Run by root, or where the
// folder that holds it is not the user's own, its whole path must pass the
// trusted-path rule (no one but root and the user can change it), so that
// no other user can steer where the log and its Old/ folder are written.
// There a missing log folder is made here, after its parent passed, so that
// the check meets the folder made and not one planted in between.
void CheckLogFolder(CQZGUnixFSFileName const& folder) {
    std::string path = folder.Cstr();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    while (path.size() > 2 && path.compare(0, 2, "./") == 0)
        path.erase(0, 2);
    if (path[0] != '/') {
        char current[PATH_MAX] = {};
        if (getcwd(current, sizeof current) == nullptr)
            RefuseLogFolder(path, "the current folder cannot be read");
        path = std::string(current) + "/" + path;
    }
    size_t const slash = path.rfind('/');
    std::string const parent = slash == 0 ? "/" : path.substr(0, slash);
    uid_t const user = geteuid();
    struct stat status {};
    bool const strict = user == 0 || (stat(parent.c_str(), &status) == 0 && status.st_uid != user);
    std::string reason;
    if (strict) {
        if (!XMakeFolderBelowTrusted(path, CQZGLoggerBase::kLogFolderMode, 0, user, nullptr,
                                     &reason) ||
            !XIsTrustedPath(path, XTrustedPathKind::kFolder, user, nullptr, &reason))
            RefuseLogFolder(path, reason);
        return;
    }
    // The user's own folder: the log writer makes a missing log folder.
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        RefuseLogFolder(path, "it is a symbolic link");
}

// What a run made for its log in the default folder: its file (to be known
// again by its inode) and whether the log folder was made by the run.
struct RunLog {
    bool tidy = false;  // the default folder, in the current folder
    std::string file;
    std::string folder;
    bool folderMade = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// A play writes to its log only when something went wrong in a shared
// layer: a run in the default folder that logged nothing leaves no empty
// file in the user's current folder, nor the log folder (with its Old/
// folder) that it made for it. Only the file the run made, still empty, is
// removed, and a folder only when it is empty. A folder given with
// -logsfolder keeps every run's log.
void RemoveWhatLoggedNothing(RunLog const& log) {
    if (!log.tidy)
        return;
    struct stat status {};
    if (lstat(log.file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0 &&
        status.st_dev == log.device && status.st_ino == log.inode)
        unlink(log.file.c_str());
    if (!log.folderMade)
        return;
    rmdir((log.folder + "/Old").c_str());
    rmdir(log.folder.c_str());
}

// The user's terminal saved in step with the play; restored on every way out.
struct Playback {
    CQZGUnixFSFileName file;
    SRUXPlayerOptions const& options;
    MuscleString runId;
    TerminalHandler& terminal;
    CQZRecordingKey key;
    CRUXOutputFilter filter;
    bool encrypted = false;
};

// Refuses the file as corrupt at the record that starts at `offset`.
[[noreturn]] void Corrupt(Playback const& play, long offset) {
    RUXPLAYER_THROW(CRUXRecorderPlayerException,
                    "037E Recording file %s is corrupted at offset %ld", play.file.Cstr(), offset);
}

void PlayHeader(Playback& play, std::string const& data, long offset) {
    std::string reserved, properties;
    if (!CQZRecordingHeader::ReadHeaderData(data, reserved, properties))
        Corrupt(play, offset);
    play.terminal.OpenTerminal();
    if (CQZRecordingHeader::IsEncryptedReserved(reserved) && !play.encrypted) {
        CQZGCryptoSvcs::SetFIPSMode(false);
        play.key.Build(CQZRecordingKey::SessionIdOfFile(play.file.Cstr()),
                       CQZRecordingKey::INSTALLATION_SECRET_FILE);
        play.encrypted = true;
    }
    // The properties as the header holds them, NULs included (a NUL fails
    // the range check); the terminal's parser takes them after a separator.
    if (!properties.empty() && IsValidTerminalProperties(properties))
        play.terminal.SetPropertiesFromSerializedString(MuscleString(("|" + properties).c_str()));
    play.terminal.SetEchoOff();
}

void PlayRecord(Playback& play, SQZRecordingEntry& entry) {
    if (strcasecmp(entry.code.c_str(), CQZRecordingRecord::CHANNEL_TYPE_RS_COMMAND_STR) == 0)
        return;
    std::string code = entry.code;
    if (play.options.showOutput && (code == CQZRecordingRecord::CHANNEL_TYPE_STDOUT_STR ||
                                    code == CQZRecordingRecord::CHANNEL_TYPE_STDERR_STR))
        code = CQZRecordingRecord::CHANNEL_TYPE_TERMIANL_STR;
    std::string data = play.encrypted ? play.key.Decrypt(entry.data) : entry.data;
    explicit_bzero(entry.data.data(), entry.data.size());
    // What reaches the terminal: up to the first NUL, as the record plays
    // it, then without the sequences a recording must not send there. The
    // filter follows the terminal's stream only: a record that is not shown
    // (keys typed, redirected output) neither passes it nor moves it.
    int const channel = CQZRecordingRecord::GetChannelTypeFromString(code);
    bool const toTerminal =
        channel == CQZRecordingRecord::kTerminal || channel == CQZRecordingRecord::kCommand;
    std::string shown = toTerminal ? play.filter.Filter(std::string(data.c_str())) : std::string();
    explicit_bzero(data.data(), data.size());
    CQZRecordingRecord record(play.runId, 1);
    record.Deserialize(shown, play.options.skipDelays ? 0 : entry.time, code);
    explicit_bzero(shown.data(), shown.size());
}

// The stop signals stay blocked but at the head of each record and inside
// the record's wait (CQZRecordingRecord::WaitDelay opens them there), so that
// one arriving just before a long wait still ends it.
void TakePendingStops(sigset_t const& stops) {
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
}

// A recording starts with its header; a record that does not read whole
// (bad fields, a length past the end, a file that ends inside it) ends the
// play with 037E before anything of it is shown.
void Play(Playback& play, std::FILE* file, sigset_t const& stops) {
    CQZRecordingReader reader(file);
    SQZRecordingEntry entry;
    for (bool first = true;; first = false) {
        TakePendingStops(stops);
        if (stopped != 0)
            break;
        CQZRecordingReader::Result const result = reader.Next(entry);
        if (result == CQZRecordingReader::kEnd && !first)
            break;
        if (result != CQZRecordingReader::kRecord ||
            (first && entry.code != CQZRecorder::HEADER_TYPE_STR))
            Corrupt(play, reader.RecordOffset());
        if (entry.code == CQZRecorder::HEADER_TYPE_STR)
            PlayHeader(play, entry.data, reader.RecordOffset());
        else
            PlayRecord(play, entry);
    }
}

}  // namespace

namespace {

// The options the parser reads, into `values`; the help lists the same rows.
struct OptionValues {
    char recording[kValueSize] = {};
    char logs[kValueSize] = {};
    std::int32_t skip = 0;
    std::int32_t show = 0;
};

void DescribeOptions(CLPParameterDesc (&rows)[4], OptionValues& v) {
    SetRow(rows[0], "recordingfile", "Recording Filename", CLP_KIND_TEXT, v.recording,
           sizeof v.recording, CLP_FLAG_MANDATORY);
    SetRow(rows[1], "logsfolder", "Log Files Folder", CLP_KIND_TEXT, v.logs, sizeof v.logs,
           CLP_FLAG_VALUE_OPTIONAL);
    SetRow(rows[2], "skipdelays", "Skip delays between commands", CLP_KIND_SWITCH, &v.skip,
           sizeof v.skip, 0);
    SetRow(rows[3], "showoutput", "Show redirected stdout and stderr output", CLP_KIND_SWITCH,
           &v.show, sizeof v.show, 0);
}

// --help: the usage "-?" prints, every option and the manual page.
void PrintHelp() {
    puts(RUXPLAYER_USAGE);
    CLPParameterDesc rows[4] = {};
    OptionValues values;
    DescribeOptions(rows, values);
    CLPPrintOptions(4, rows);
    CLPPrintManualPage("tapewind(1)");
}

}  // namespace

void ParseArguments(int argc, char const* const* argv, SRUXPlayerOptions& options) {
    OptionValues values;
    char const* const recording = values.recording;
    char const* const logs = values.logs;
    std::int32_t const& skip = values.skip;
    std::int32_t const& show = values.show;
    CLPParameterDesc rows[4] = {};
    DescribeOptions(rows, values);
    CLPParserContext context{};
    context.argc = argc;
    context.argv = argv;
    context.nParams = 4;
    context.pParams = rows;
    int const result = CLParseCommandLine(&context);
    if (result == 1) {
        options.usage = true;
        return;
    }
    if (result == 2)
        RUXPLAYER_THROW(CRUXRecorderPlayerBadArgumentsException,
                        "022E Failed to parse command (%s)", context.szMessage);
    options.recordingFile = CQZGUnixFSFileName(recording);
    options.logsFolder = CQZGUnixFSFileName(logs);
    options.skipDelays = rows[2].iFound != 0 && skip != 0;
    options.showOutput = rows[3].iFound != 0 && show != 0;
}

void SetupPlayerLog(CQZGUnixFSFileName const& folder, CQZGUnixFSFileName const& fileName) {
    SQZGLogRetentionParms retention;
    retention.m_nSizeLimitMB = kLogSizeLimitMB;
    CQZGUnixFSFileName const oldLogs("./Old");
    g_pLogger = new CQZGLogger(retention, nullptr, folder, fileName, oldLogs, kColumns,
                               MuscleString("|"), 0);
    if (!g_pLogger->IsValid())
        RUXPLAYER_THROW(CRUXRecorderPlayerException, "021E Failed to create log file (Error: %s)",
                        CQZGLastSysError::GetErrorMessage().Cstr());
    g_pLogger->SetLogFileMode(0600);
    CQZGLogsMgr::GetInstance()->RegisterLog(g_pLogger, kLogCategories, eNimbetLogDaemon);
    std::map<unsigned int, unsigned int> map = {
        {CQZRecorderLogger::LOG_CATEGORY_CONSOLE, 0x100},
        {CQZRecorderLogger::LOG_CATEGORY_ERRORS, 0x200},
        {CQZRecorderLogger::LOG_CATEGORY_EXCEPTIONS, 0x400},
        {CQZRecorderLogger::LOG_CATEGORY_TRACE, 0x800},
    };
    CQZRecorderLogger::GetInstance()->InitLogger(LogWrite, map, kProduct, "RC");
}

void sigHandler(int) {
    stopped = 1;
}

void LogWrite(CQZGLogMessageInfo&) {}

bool IsValidTerminalProperties(std::string const& text) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < text.size()) {
        size_t const bar = text.find('|', at);
        if (bar == std::string::npos) {
            fields.push_back(text.substr(at));
            break;
        }
        fields.push_back(text.substr(at, bar - at));
        at = bar + 1;
    }
    constexpr size_t kFlags = 4;
    constexpr size_t kCount = CQZGOSOUnixTerminal::kControlChars;
    if (fields.size() != kFlags + 1 + kCount + 4)
        return false;
    for (size_t i = 0; i < kFlags; ++i)
        if (!DecimalAtMost(fields[i], 0xFFFFFFFFull))
            return false;
    if (fields[kFlags] != std::to_string(kCount))
        return false;
    for (size_t i = kFlags + 1; i < kFlags + 1 + kCount; ++i)
        if (!DecimalAtMost(fields[i], 255))
            return false;
    size_t const window = kFlags + 1 + kCount;
    return DecimalAtMost(fields[window], 10000) && DecimalAtMost(fields[window + 1], 10000) &&
           DecimalAtMost(fields[window + 2], 65535) && DecimalAtMost(fields[window + 3], 65535);
}

TerminalHandler::~TerminalHandler() {
    Restore();
}

void TerminalHandler::Save() {
    char name[L_ctermid] = {};
    int const fd = open(ctermid(name), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || tcgetattr(fd, &m_saved) != 0)
        puts("Could not get current terminal attributes.");
    else
        m_bSaved = true;
    if (fd >= 0)
        close(fd);
}

void TerminalHandler::Restore() {
    if (m_bRestored)
        return;
    m_bRestored = true;
    try {
        RevertTerminalProperties();
    } catch (CQZGException const&) {
        // The saved attributes below still go back.
    }
    if (!m_bSaved)
        return;
    char name[L_ctermid] = {};
    int const fd = open(ctermid(name), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || tcsetattr(fd, TCSANOW, &m_saved) != 0)
        puts("Could not set terminal attributes back to previous ones.");
    if (fd >= 0)
        close(fd);
}

int RunPlayer(int argc, char const* const* argv) {
    if (int const status = CLPAnswerStandardOption(
            argc, argv, "tapewind", [](void*) { PrintHelp(); }, nullptr, 1);
        status != CLP_NOT_ANSWERED)
        return status;
    int exitCode = 0;
    RunLog runLog;
    try {
        CQZGProductPrefix::SetProductPrefix(kProduct);
        CQZGLogsMgr::GetInstance()->SetLogsMgrFlush(true);
        if (CQZGExceptionHandler::CreateInstance() != 0)
            RUXPLAYER_THROW(CRUXRecorderPlayerException,
                            "020E Failed to initialize exception handling infrastructure. "
                            "Reason: %s",
                            g_ThreadError.GetRef().GetLastErrorMessage().Cstr());
        SRUXPlayerOptions options;
        ParseArguments(argc, argv, options);
        if (options.usage) {
            puts(RUXPLAYER_USAGE);
            return 0;
        }
        CQZGGuid guid;
        guid.Generate();
        MuscleString const runId = guid.ToStr();
        CQZGUnixFSFileName const folder =
            options.logsFolder.Length() > 0 ? options.logsFolder : CQZGUnixFSFileName("./Logs");
        std::string const logName = std::string(runId.Cstr()) + "." + kProduct + ".log";
        struct stat status {};
        runLog.tidy = options.logsFolder.Length() == 0;
        runLog.folder = folder.Cstr();
        runLog.folderMade = lstat(folder.Cstr(), &status) != 0 && errno == ENOENT;
        CheckLogFolder(folder);
        SetupPlayerLog(folder, CQZGUnixFSFileName(logName.c_str()));
        runLog.file = runLog.folder + "/" + logName;
        if (stat(runLog.file.c_str(), &status) == 0) {
            runLog.device = status.st_dev;
            runLog.inode = status.st_ino;
        }

        int const fd = open(options.recordingFile.Cstr(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
        if (file == nullptr) {
            int const error = errno;
            if (fd >= 0)
                close(fd);
            RUXPLAYER_THROW(CRUXRecorderPlayerException,
                            "035E Failed to open recording file %s (Error: %d)%s",
                            options.recordingFile.Cstr(), error, XErrnoNote(error).c_str());
        }
        TerminalHandler terminal;
        Playback play{options.recordingFile, options, runId, terminal, {}, {}, false};
        try {
            terminal.Save();
            terminal.OpenTerminal();
            terminal.SetTerminalProperties();
            struct sigaction action {};
            action.sa_handler = sigHandler;
            sigemptyset(&action.sa_mask);
            sigset_t stops;
            sigemptyset(&stops);
            for (int s : {SIGINT, SIGQUIT, SIGTERM}) {
                sigaction(s, &action, nullptr);
                sigaddset(&stops, s);
            }
            sigprocmask(SIG_BLOCK, &stops, nullptr);
            Play(play, file, stops);
            sigprocmask(SIG_UNBLOCK, &stops, nullptr);
        } catch (...) {
            std::fclose(file);
            terminal.Restore();
            throw;
        }
        std::fclose(file);
        terminal.Restore();
    } catch (CRUXRecorderPlayerBadArgumentsException const& e) {
        std::fprintf(stderr, "%s\n", e.GetMessage().c_str());
        std::fprintf(stdout, "\n%s\n", RUXPLAYER_USAGE);
        exitCode = 1;
    } catch (CQZGException const& e) {
        std::fprintf(stderr, "%s\n", e.GetMessage().c_str());
        exitCode = 1;
    }
    if (g_pLogger != nullptr) {
        CQZGLogsMgr::GetInstance()->UnRegisterLog(g_pLogger);
        delete g_pLogger;
        g_pLogger = nullptr;
        RemoveWhatLoggedNothing(runLog);
    }
    return exitCode;
}
