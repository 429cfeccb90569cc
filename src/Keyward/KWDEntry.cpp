#include "Keyward/KWDEntry.h"

#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "CLP/CLPStandardOptions.h"
#include "CLP/CLParser.h"
#include "Keyward/CKWDMaintenanceManager.h"
#include "Keyward/CKWDPRVController.h"
#include "Keyward/CKWDPasswordByAppIDHandler.h"
#include "Keyward/CKWDPasswordByCredFileHandler.h"
#include "Keyward/CKWDProxyPasswordRequestHandler.h"
#include "Keyward/CKWDWebservicePasswordRequestHandler.h"
#include "Keyward/KWDAncestry.h"
#include "Keyward/KWDBackgroundRefreshJob.h"
#include "Keyward/KWDCallerCheck.h"
#include "Keyward/KWDMetricsFile.h"
#include "Keyward/KWDRefreshCacheManager.h"
#include "Keyward/KWDServiceNotice.h"
#include "Keyward/KWDUnreadMessage.h"
#include "Keyward/KWDVaultHandlerAccess.h"
#include "Keyward/KWDZELAuthSettings.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZFilterChain.h"
#include "QZProviderEngine/CKWDAppJob.h"
#include "QZProviderEngine/CKWDEngineConfiguration.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/IKWDVaultSessionSupplier.h"
#include "QZProviderEngine/KWDAbandonedCopies.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZProviderEngineId.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "QZZELLib/QZZELConfLoader.h"
#include "QZZELLib/QZZELController.h"
#include "VQOSLib/xdaemonunix.h"
#include "VQOSLib/xnotifyunix.h"
#include "VQOSLib/xreplacefileunix.h"
#include "VQOSLib/xsyslogunix.h"

namespace {

constexpr char kUnit[] = "Keyward";
using L = QZRegCompLoggerBase;

KWDCommandLineArgs g_args;
QZProviderEngineId g_engineId;

void Log037E(CQZGException const& e) {
    CKWDKeywardLogger::Write(
        L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_ERRORS, kKWDStaticSource, kUnit, __LINE__,
        "037E %s has been terminated. (Diagnostic information: %s, %d)",
        CKWDKeyward::GetEngineName().c_str(), e.GetMessage().c_str(), e.GetCodeEx());
}

// The port the daemon listens at, which the guard's marker names.
// 0 where the configuration was not read.
int GuardPort() {
    try {
        return static_cast<int>(QZEngineConfSupplier::GetInstance()->Number("Port"));
    } catch (CQZGException const&) {
        return 0;
    }
}

// A relative folder named from the starting shell's folder, made absolute
// before the service leaves that folder.
CQZGUnixFSFileName AbsoluteFolder(CQZGUnixFSFileName const& folder) {
    if (folder.Length() == 0 || folder.Cstr()[0] == '/')
        return folder;
    char current[PATH_MAX] = {};
    if (::getcwd(current, sizeof current) == nullptr)
        return folder;
    return CQZGUnixFSFileName((std::string(current) + "/" + folder.Cstr()).c_str());
}

}  // namespace

namespace {

// A file of the daemon's run state in `path`: `text` (mode 0644, replaced
// whole); 0, or the errno of the step that failed. A daemon killed while it
// wrote the file left its copy beside it (`what` names it). A folder whose
// flush failed still names the file: such a file is read only while this
// daemon runs, so it need not outlive a crash.
int WriteRunFile(char const* path, std::string const& text, char const* what) {
    KWDRemoveAbandonedCopies(path, what);
    XReplaceFileOptions options;
    options.newFileMode = 0644;
    XReplaceStage stage = XReplaceStage::kPrepare;
    if (XReplaceFile(path, text.data(), text.size(), options, nullptr, &stage) == 0 ||
        stage == XReplaceStage::kSync)
        return 0;
    return errno;
}

// Takes the file away only while it holds `text` (a later start may own it).
void RemoveRunFileHolding(char const* path, std::string const& text) {
    char held[32] = {};
    int const fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t const got = ::read(fd, held, sizeof held - 1);
    ::close(fd);
    if (got > 0 && std::string(held, static_cast<size_t>(got)) == text)
        ::unlink(path);
}

std::string PidText() {
    return std::to_string(::getpid()) + "\n";
}

std::string PortText(int port) {
    return std::to_string(port) + "\n";
}

}  // namespace

void KWDWritePidFile(char const* path) {
    if (int const error = WriteRunFile(path, PidText(), "pid file"); error != 0)
        CKWDKeywardLogger::Write(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_ERRORS, kKWDStaticSource,
                                 kUnit, __LINE__,
                                 "353W Pid file [%s] cannot be written (%s); a service manager "
                                 "that waits for it does not find the daemon",
                                 path, std::strerror(error));
}

void KWDRemovePidFile(char const* path) {
    RemoveRunFileHolding(path, PidText());
}

void KWDWriteGuardLayMarker(char const* path, int port) {
    if (std::string const why = QZFilterChain::Unavailable(); !why.empty()) {
        // A marker of an earlier start on a kernel that could: the guard
        // would refuse every approved start for want of an answer.
        ::unlink(path);
        CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, kKWDStaticSource, kUnit, __LINE__,
                                     "Filter chains are not read (%s): no guard lay marker",
                                     why.c_str());
        return;
    }
    if (int const error = WriteRunFile(path, PortText(port), "guard lay marker"); error != 0)
        CKWDKeywardLogger::Write(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_ERRORS, kKWDStaticSource,
                                 kUnit, __LINE__,
                                 "387W Guard lay marker [%s] cannot be written (%s); the command "
                                 "guard then lays approved programs' rules unconfirmed",
                                 path, std::strerror(error));
}

void KWDRemoveGuardLayMarker(char const* path, int port) {
    RemoveRunFileHolding(path, PortText(port));
}

namespace {

// The options the parser reads, into `values` (each 255 bytes): "-mode"
// (mandatory) and "-conffolder" (whose value a start may leave out, a check
// not). The help lists the same rows.
struct OptionValues {
    char mode[255] = {};
    char folder[255] = {};
};

void DescribeOptions(CLPParameterDesc (&rows)[2], OptionValues& values, bool check) {
    std::snprintf(rows[0].szName, sizeof rows[0].szName, "%s", "mode");
    std::snprintf(rows[0].szDisplayName, sizeof rows[0].szDisplayName, "%s", "Run Mode");
    rows[0].iKind = CLP_KIND_TEXT;
    rows[0].pBuff = values.mode;
    rows[0].ulBuffSize = sizeof values.mode;
    rows[0].iFlags = CLP_FLAG_MANDATORY;
    std::snprintf(rows[1].szName, sizeof rows[1].szName, "%s", "conffolder");
    std::snprintf(rows[1].szDisplayName, sizeof rows[1].szDisplayName, "%s",
                  "Configuration Folder");
    rows[1].iKind = CLP_KIND_TEXT;
    rows[1].pBuff = values.folder;
    rows[1].ulBuffSize = sizeof values.folder;
    rows[1].iFlags = check ? 0 : CLP_FLAG_VALUE_OPTIONAL;
}

// --help (and -h): the usage line "-?" prints, the check's line, every
// option and the manual page.
void PrintHelp() {
    std::fputs(kwdentry::kUsage, stdout);
    std::fputs("       keyward -check [-conffolder <folder>]\n", stdout);
    CLPParameterDesc rows[2] = {};
    OptionValues values;
    DescribeOptions(rows, values, false);
    CLPPrintOptions(2, rows);
    std::printf("  %-26s %s\n", "-check",
                "The configuration check, in place of -mode (its -conffolder with its value)");
    CLPPrintManualPage("keyward(8)");
}

}  // namespace

void KWDParseCommandLine(int argc, char const* const* argv, KWDCommandLineArgs& args) {
    // "-check" stands in place of "-mode", wherever it stands on the line:
    // the rest of the line is read as it is after a mode, but for the
    // folder, which the check is given whole (a "-conffolder" without its
    // value would check the default folder in place of the one meant).
    std::vector<char const*> line(argv, argv + argc);
    auto const at = std::find_if(line.begin() + (argc > 0 ? 1 : 0), line.end(), [](char const* a) {
        return a != nullptr && strcasecmp(a, "-check") == 0;
    });
    bool const check = at != line.end();
    if (check)
        line.erase(at);
    OptionValues values;
    CLPParameterDesc rows[2] = {};
    DescribeOptions(rows, values, check);
    char const* const mode = values.mode;
    CLPParserContext context{};
    context.argc = static_cast<int>(line.size());
    context.argv = line.data();
    context.nParams = check ? 1 : 2;
    context.pParams = check ? rows + 1 : rows;
    args.check = check;
    int const result = CLParseCommandLine(&context);
    if (result == 2)
        KWD_THROW(CKWDKeywardBadArgumentsException, kKWDStaticSource, -1,
                  "121E Failed to parse command (%s)", context.szMessage);
    if (result == 1) {
        args.showUsage = true;
        return;
    }
    if (check) {
        // Nothing to compare: the mode is the check.
    } else if (strncasecmp(mode, "SERVICE", 254) == 0) {
        args.serviceMode = true;
    } else if (strncasecmp(mode, "CONSOLE", 254) == 0) {
        args.serviceMode = false;
    } else {
        KWD_THROW(CKWDKeywardBadArgumentsException, kKWDStaticSource, -1,
                  "121E Failed to parse command (%s)", "Mode parameter is invalid");
    }
    args.confFolder = CQZGUnixFSFileName(values.folder);
}

void KWDInitEngineId(KWDCommandLineArgs const& args, QZProviderEngineId& engineId) {
    engineId.SetAuditFlag(1);
    engineId.SetBasicFileName(CQZGUnixFSFileName(kwdentry::kBasicFileName));
    engineId.SetBinFolder(CQZGUnixFSFileName(kwdentry::kBinFolder));
    engineId.SetProductName(MuscleString(kwdentry::kProductName));
    engineId.SetEngineName(MuscleString(kwdentry::kEngineName));
    engineId.SetComponentCode(MuscleString(kwdentry::kComponentCode));
    engineId.SetConfFolder(args.confFolder.Length() > 0
                               ? args.confFolder
                               : CQZGUnixFSFileName(kwdentry::kDefaultConfFolder));
}

void KWDRegisterControllers() {
    CKWDKeyward::GetInstance()->AddController(CQZZELSingleton::GetInstance()->GetController());
    CKWDKeyward::GetInstance()->AddController(CKWDPRVSingleton::GetInstance()->GetController());
}

QZZELHandlerFactories KWDHandlerFactories() {
    QZZELHandlerFactories factories;
    factories.m_pCreateAppIDHandler = [](CKWDRequestBase* request) -> IServiceHandler* {
        return new CKWDPasswordByAppIDHandler(request);
    };
    factories.m_pCreateRefreshJob = [](int interval) -> CQZGJob* {
        return new CKWDBackgroundRefreshJob(interval);
    };
    factories.m_pCreateCredFileHandler = [](CKWDRequestBase* request) -> IServiceHandler* {
        return new CKWDPasswordByCredFileHandler(request);
    };
    factories.m_pCreateProxyHandler = []() -> IServiceHandler* {
        return new CKWDProxyPasswordRequestHandler();
    };
    factories.m_pCreateWebserviceHandler = []() -> IServiceHandler* {
        return new CKWDWebservicePasswordRequestHandler();
    };
    factories.m_pInitInvestigator = &InitInvestigatorTempFolder;
    return factories;
}

void KWDInstallDaemonWiring() {
    // The provider's session supplier serves the daemon and, with the Vault
    // sessions of the parameter files, the configuration layer.
    CQZProviderSessionSupplier* supplier = CQZProviderSessionSupplier::GetInstance();
    static CKWDEngineConfiguration configuration(supplier->GetConfSessions());
    static CKWDZELAuthSettings authSettings;
    CKWDKeyward::GetInstance()->SetConfiguration(&configuration);
    CKWDKeyward::GetInstance()->SetSessionSupplier(supplier);
    KWDSetPasswordVaultAccessFactory(&MakeKWDVaultHandlerAccess);
    QZEngineDaemonServices::Install(&configuration);
    KWDSetAuthSettings(&authSettings);
    QZAuthLog::SetLogger(CKWDKeywardLogger::Instance());
    QZAuthLog::SetEngineName(kwdentry::kEngineName);
    CKWDAppJob::SetRefusalNotice(&KWDNoteUnreadMessage);
    // A maintenance refresh runs one cycle with now as its change-password
    // stamp, so it never runs the daily pass.
    CKWDMaintenanceManager::SetRefreshCycle([](CQZGTimeStamp const& now) {
        CKWDRefreshCacheManager* manager = CKWDRefreshCacheManager::GetInstance();
        manager->VerifyCacheIsSet();
        CQZGTimeStamp fullPass(now);
        return manager->RefreshCache(fullPass);
    });
    QZZELSetHandlerFactories(KWDHandlerFactories());
}

int KWDInitProvider() {
    try {
        KWDRegisterControllers();
        // Taken before anything of the start touches a file: a second
        // service stops there, the first one's files as they are.
        if (g_args.serviceMode)
            CKWDKeyward::ClaimServiceLock(kwdentry::kServiceLock);
        KWDInitEngineId(g_args, g_engineId);
        CKWDKeyward* keyward = CKWDKeyward::GetInstance();
        keyward->Init(g_engineId);
        KWDSetInstalledClientPath(keyward->GetInstalledCliClient().Cstr());
        IKWDVaultSessionSupplier* supplier = keyward->GetSessionSupplier();
        keyward->StartProviderPool();
        // Start-up is complete: connections are refused until here and
        // queued from here on, so a client that starts on the line below is
        // never refused.
        keyward->StartListening();
        if (g_args.serviceMode) {
            KWDWritePidFile(kwdentry::kPidFile);
            KWDWriteGuardLayMarker(kwdentry::kGuardLayMarker, GuardPort());
        }
        CKWDKeywardLogger::Write(
            L::LOG_CATEGORY_CONSOLE, kKWDStaticSource, kUnit, __LINE__,
            "035I Keyward [%s] on machine [%s] version [%d.%d.%d.%d] is up [%s mode] and working "
            "with Vault [%s]",
            supplier->GetUserIdFromCredFile(keyward->GetCredFile()).Cstr(),
            CKWDKeyward::GetLocalIPAddress().Cstr(), CLP_VERSION_PARTS[0], CLP_VERSION_PARTS[1],
            CLP_VERSION_PARTS[2], CLP_VERSION_PARTS[3], keyward->GetModeDisplayName().Cstr(),
            supplier->GetVaultActiveAddress().Cstr());
        KWDServiceNoticeStart();
        KWDMetricsFileStart();
        return 0;
    } catch (CQZGException const& e) {
        // A failed start says why on standard error (a service's starting
        // process keeps it until the start's result is known).
        CKWDKeyward::MarkStartFailed();
        Log037E(e);
        // What to do, after the 037E line that says the start failed (its
        // text is the failing step's, which the remedy does not fit in).
        // Each with the daemon's message prefix, as its console line has it.
        std::string const prefix = std::string(kwdentry::kComponentCode) +
                                   QZMainRegCompLogger::COMPONENT_MSGS_PREFIX.Cstr();
        for (std::string const& remedy : CKWDKeyward::StartRemedies())
            std::fprintf(stderr, "%s%s\n", prefix.c_str(), remedy.c_str());
        std::fflush(stderr);
        CKWDKeyward::GetInstance()->Terminate(true);
        // The 035I line may still fail after the pid file was written (a
        // credential file that no longer names its user): a start that
        // fails leaves no pid file naming a process that ends. A start that
        // another service's lock stopped owns neither file (the marker
        // names a port, which that service may share).
        if (g_args.serviceMode && CKWDKeyward::HoldsServiceLock()) {
            KWDRemovePidFile(kwdentry::kPidFile);
            KWDRemoveGuardLayMarker(kwdentry::kGuardLayMarker, GuardPort());
        }
        return -1;
    }
}

int KWDCheckConfiguration() {
    // What the check found goes to standard output, the fault that a start
    // would stop on to standard error; each line as the start's log shows
    // it (a key or path of the files may hold control characters, which
    // reach no terminal).
    auto const fault = [](std::string const& text) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", ShownText(text).c_str());
        return kwdentry::kFailureStatus;
    };
    auto const print = [](char const* indent, std::string const& text) {
        std::printf("%s%s\n", indent, ShownText(text).c_str());
    };
    CKWDKeyward::FileChecks checks;
    std::vector<std::string> found;
    // What was found, the folders a start makes, the notes and the checks
    // not made, each once: printed whether or not a fault follows.
    auto const printFound = [&found, &checks, &print] {
        for (std::string const& line : found)
            print("", line);
        for (std::string const& line : checks.missing)
            print("", line);
        // A note as the start logs it: after the daemon's message prefix.
        std::string const prefix = std::string(kwdentry::kComponentCode) +
                                   QZMainRegCompLogger::COMPONENT_MSGS_PREFIX.Cstr();
        for (CKWDKeyward::FileChecks::Note const& note : checks.notes)
            print(prefix.c_str(), note.text);
        if (checks.notMade.empty())
            return;
        std::printf("Not checked as uid %u (a start as root checks them):\n",
                    static_cast<unsigned>(::geteuid()));
        for (std::string const& line : checks.notMade)
            print("  ", line);
    };
    try {
        KWDInitEngineId(g_args, g_engineId);
        CKWDKeyward* keyward = CKWDKeyward::GetInstance();
        CQZGUnixFSFileName mainFile;
        found = keyward->CheckConfiguration(g_engineId, checks, mainFile);
        // The start takes the Vault's copy, which this check does not ask
        // for; the local copy is what a start with the Vault away runs on,
        // and its cache folders and files are checked as a start checks
        // them.
        bool const readable =
            checks.Readable("Main parameters file (the local copy)", mainFile.Cstr());
        if (!readable) {
            // Named among the checks not made.
        } else if (::access(mainFile.Cstr(), F_OK) != 0) {
            found.push_back(
                StFormatMsg("Main parameters file [%s]: no local copy yet; a start fetches it "
                            "from the Vault",
                            mainFile.Cstr()));
        } else if (std::string const refused = QZZELFaultOfMainFile(mainFile, true);
                   !refused.empty()) {
            printFound();
            return fault(
                StFormatMsg("Main parameters file [%s] (the local copy) would be "
                            "refused: %s",
                            mainFile.Cstr(), refused.c_str()));
        } else {
            found.push_back(
                StFormatMsg("Main parameters file [%s] (the local copy) read", mainFile.Cstr()));
            keyward->CheckCacheFolders(checks);
        }
    } catch (CQZGException const& e) {
        printFound();
        return fault(e.GetMessage());
    }
    printFound();
    if (!checks.notMade.empty()) {
        std::printf(
            "The configuration reads as a start reads it but for the checks above; nothing was "
            "connected to and nothing written\n");
        return 0;
    }
    std::printf(
        "The configuration reads as a start reads it; nothing was connected to and "
        "nothing written\n");
    return 0;
}

int KWDRunProvider() {
    int result = 0;
    try {
        CKWDKeyward::GetInstance()->Run();
        KWDServiceNoticeStop();
        KWDMetricsFileStop();
        CKWDKeyward::GetInstance()->Terminate(false);
    } catch (CQZGException const& e) {
        Log037E(e);
        KWDServiceNoticeStop();
        KWDMetricsFileStop();
        CKWDKeyward::GetInstance()->Terminate(true);
        result = kwdentry::kFailureStatus;
    }
    // The daemon ends here: its pid file and the guard's marker go with it.
    if (g_args.serviceMode) {
        KWDRemovePidFile(kwdentry::kPidFile);
        KWDRemoveGuardLayMarker(kwdentry::kGuardLayMarker, GuardPort());
    }
    return result;
}

int KWDStopProvider() {
    CKWDKeyward::SetStopFlag();
    return 0;
}

int KWDMain(int argc, char const* const* argv) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    CQZGProductPrefix::SetProductPrefix(kwdentry::kComponentCode);
    // No request waits on the system log: its records go to a writer thread
    // (which starts with the first record, in the daemon's own process).
    XSysLogUseWriter(true);
    auto const help = [](void*) { PrintHelp(); };
    if (int const status =
            CLPAnswerStandardOption(argc, argv, "keyward", help, nullptr, kwdentry::kFailureStatus);
        status != CLP_NOT_ANSWERED)
        return status;
    // "-h" alone asks for the help, as it does of the system's tools.
    if (argc == 2 && std::strcmp(argv[1], "-h") == 0) {
        PrintHelp();
        return 0;
    }
    // SIGUSR1 and SIGUSR2 have no meaning to the daemon, and their default
    // would end it without its stop (no 036I, the pid file left behind).
    std::signal(SIGUSR1, SIG_IGN);
    std::signal(SIGUSR2, SIG_IGN);
    try {
        g_args = KWDCommandLineArgs();
        KWDParseCommandLine(argc, argv, g_args);
        if (g_args.showUsage) {
            std::fputs(kwdentry::kUsage, stdout);
            return 0;
        }
        if (g_args.check)
            return KWDCheckConfiguration();
        if (g_args.serviceMode) {
            // A service keeps no folder of the starting shell busy and finds
            // nothing from it: the daemon runs from "/".
            g_args.confFolder = AbsoluteFolder(g_args.confFolder);
            if (::chdir("/") != 0) {
                std::fprintf(stdout, "Failed to change to the folder / (%s)\n",
                             std::strerror(errno));
                return kwdentry::kFailureStatus;
            }
            // A service manager that asks to be told (NOTIFY_SOCKET) watches
            // the process it started: that process is the daemon, and no
            // fork leaves it.
            if (XServiceManagerListens())
                return XRunInForeground(&KWDInitProvider, &KWDRunProvider);
            XRunDaemon(kwdentry::kServiceName, &KWDInitProvider, &KWDRunProvider, &KWDStopProvider);
            return 0;
        }
        if (KWDInitProvider() != 0)
            return kwdentry::kFailureStatus;
        return KWDRunProvider();
    } catch (CQZGException const& e) {
        // The text as it stands: a "%" in it is printed, never interpreted.
        // A configuration check's command line is one of its faults, on
        // standard error with its line end.
        if (g_args.check) {
            std::fprintf(stderr, "%s\n", e.GetMessage().c_str());
            return kwdentry::kFailureStatus;
        }
        std::fputs(e.GetMessage().c_str(), stdout);
        std::fflush(stdout);
        return kwdentry::kFailureStatus;
    }
}
