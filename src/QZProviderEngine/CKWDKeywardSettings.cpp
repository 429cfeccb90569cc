// The daemon object's basic configuration file, its folders, its three log
// files, the initialisation of its component loggers and the one write
// callback of every daemon component logger.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileStream.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/QZOMDataMapperManager.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/IKWDEngineConfiguration.h"
#include "QZProviderEngine/QZConfDownloadedFile.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZProviderEngine/QZEngineOMDataMapper.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "VQOSLib/xenvunix.h"
#include "VQOSLib/xerrnonoteunix.h"
#include "VQOSLib/xeventlogunix.h"
#include "VQOSLib/xfilesunix.h"
#include "VQOSLib/xtrustedpathunix.h"

namespace {

constexpr char kUnit[] = "KWDKeyward";
constexpr char kClass[] = "CKWDKeyward";
using L = QZRegCompLoggerBase;

std::string LastErrorText() {
    return g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
}

// Whether the console log takes the console and error lines; until it does
// (and after termination closed it) they are written on standard error too.
std::atomic<bool> g_consoleLogOpen{false};
// Set once a start has failed (MarkStartFailed).
std::atomic<bool> g_startFailed{false};

MuscleString Path(Stringic const& section, Stringic const& key) {
    MuscleString path("\\");
    path += section;
    path += MuscleString("\\");
    path += key;
    return path;
}

// Creates a missing folder with its parents: owner and group may enter,
// others not (0750); the temp folder for the owner alone (0700). The folder
// made gets that mode whatever the umask (a service's UMask=0077 would
// leave 0700). An existing folder is taken as it is here: RequireTrusted
// judges it.
bool EnsureFolder(CQZGUnixFSFileName const& folder, mode_t mode) {
    if (XDirectoryExists(folder.Cstr()))
        return true;
    return XCreateDirectoryTree(folder.Cstr(), &mode) && XDirectoryExists(folder.Cstr()) &&
           ::chmod(folder.Cstr(), mode) == 0;
}

std::string FolderOf(std::string const& path) {
    size_t const slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A daemon running as root reads its settings and credentials from these
// files and writes its logs and caches into these folders: whoever else could
// change one of them, or a folder above it, would choose what the daemon
// trusts or take what it writes. Each must pass the OS layer's rule (root's
// alone from "/" down), or the start stops naming it. A missing one is left
// to the check that reports it as missing. Run as another user the daemon
// cannot protect its files from root and this check is not made (the
// configuration check names it).
void RequireTrusted(CKWDKeyward::FileChecks& checks, char const* what, std::string const& given,
                    XTrustedPathKind kind) {
    if (given.empty() || !checks.AsRoot(StFormatMsg("%s [%s]", what, given.c_str())))
        return;
    std::string path = given;
    if (path[0] != '/') {
        char current[PATH_MAX];
        if (::getcwd(current, sizeof current) != nullptr)
            path = std::string(current) + "/" + path;
    }
    std::string reason;
    std::string resolved;
    if (XIsTrustedPath(path, kind, 0, &resolved, &reason)) {
        // A file with a second name can be reached by a way this rule never
        // walked, whoever may change the folders on it.
        struct stat status {};
        if (kind != XTrustedPathKind::kFile || ::lstat(resolved.c_str(), &status) != 0 ||
            status.st_nlink <= 1)
            return;
        reason = StFormatMsg("[%s] has %lu names (hard links)", path.c_str(),
                             static_cast<unsigned long>(status.st_nlink));
    } else if (errno == ENOENT) {
        return;
    }
    KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
              "044E %s [%s] is refused: %s. Run as root, the daemon uses only files and folders "
              "that root owns and no group or other user may write, and only below such folders "
              "from / down (a root-owned folder with the sticky bit may be writable by all), and "
              "only files of one name (no second hard link)",
              what, given.c_str(), reason.c_str());
}

// The folder the Vault's files are downloaded into must be the daemon's own
// private folder (QZCheckPrivateFolder, the rule each download is held to),
// whatever user the daemon runs as: a folder that others may enter, or that
// another user owns, lets them see or place what lands there. A start never
// changes a folder that is there (an administrator may have pointed the key
// at a folder others use): it stops, naming the folder and the rule. A
// missing one is left to the check that names it as missing.
void RequirePrivate(char const* what, std::string const& folder) {
    if (QZCheckPrivateFolder(folder) == 0)
        return;
    int const error = errno;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 && errno == ENOENT)
        return;
    std::string found;
    if (error == ELOOP)
        found = "a symbolic link";
    else if (error == ENOTDIR)
        found = "not a folder";
    else if (error == EPERM)
        found = StFormatMsg("owner uid %u, mode %04o", static_cast<unsigned>(status.st_uid),
                            static_cast<unsigned>(status.st_mode & 07777));
    else
        found = std::strerror(error);
    KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
              "044E %s [%s] is refused: it is not a private folder of the daemon's user (%s): "
              "the daemon takes its downloads only in a folder that its user (uid %u) owns, of "
              "mode 0700 and no symbolic link. A start makes a missing one so and never changes "
              "one that is there: give the daemon a folder of its own (chown, chmod 0700)",
              what, folder.c_str(), found.c_str(), static_cast<unsigned>(::geteuid()));
}

// The process that holds a lock of /proc/locks on the file `status`
// describes, or 0 when none is shown (another PID namespace shows none).
// A line: "<n>: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> ...",
// the device numbers in hexadecimal.
long LockHolder(struct stat const& status) {
    std::unique_ptr<FILE, int (*)(FILE*)> locks(std::fopen("/proc/locks", "re"), &std::fclose);
    if (!locks)
        return 0;
    char line[256];
    while (std::fgets(line, sizeof line, locks.get()) != nullptr) {
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        char kind[16] = {};
        if (std::sscanf(line, "%*[^:]: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major, &minor,
                        &inode) == 5 &&
            std::string(kind) == "FLOCK" && pid > 0 && major == ::major(status.st_dev) &&
            minor == ::minor(status.st_dev) && inode == status.st_ino)
            return pid;
    }
    return 0;
}

// A relative folder or file would be found from wherever the daemon was
// started (a service from /, a console from the user's folder): refused,
// with `where` naming the key that gave it.
void RefuseRelative(char const* what, std::string const& path, int codeEx,
                    std::string const& where = std::string()) {
    if (path.empty() || path[0] == '/')
        return;
    KWD_THROW(CKWDKeywardInitializationErrorException, kClass, codeEx,
              "044E %s [%s] is refused: it is a relative path, which the daemon would find from "
              "the folder it was started in. Give the full path%s",
              what, path.c_str(), where.c_str());
}

// Where the log-line piece that starts at `at` ends: after at most
// kLogPieceLength bytes, moved back to the start of a UTF-8 character that
// the cut would split (a piece that began inside one would show its
// continuation bytes as controls).
size_t LogPieceEnd(std::string const& text, size_t at) {
    size_t const end = std::min(text.size(), at + CKWDKeyward::kLogPieceLength);
    auto const byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t start = end;
    while (start < text.size() && start > at + 1 && end - start < 3 && (byte(start) & 0xC0) == 0x80)
        --start;
    return start < end && byte(start) >= 0xC2 ? start : end;
}

}  // namespace

Stringic const CKWDKeyward::SECTION_NAME_KEYWARD_BASIC("Main");
Stringic const CKWDKeyward::PARM_NAME_KEYWARD_VAULT_FILE("KeywardVaultFile");
Stringic const CKWDKeyward::PARM_NAME_KEYWARD_CRED_FILE("KeywardCredFile");
Stringic const CKWDKeyward::PARM_NAME_KEYWARD_MAIN_PARMS_SAFE("KeywardParmsSafe");
Stringic const CKWDKeyward::PARM_NAME_KEYWARD_MAIN_PARMS_VAULT_FOLDER("KeywardVaultParmsFolder");
Stringic const CKWDKeyward::PARM_NAME_KEYWARD_MAIN_PARMS_FILE("KeywardVaultParmsFile");
Stringic const CKWDKeyward::PARM_NAME_LOGS_FOLDER("LogsFolder");
Stringic const CKWDKeyward::PARM_NAME_TEMP_FOLDER("TempFolder");
Stringic const CKWDKeyward::PARM_NAME_LOCAL_PARMS_FILE_FOLDER("LocalParmsFileFolder");
Stringic const CKWDKeyward::PARM_NAME_ENABLE_FIPS("AdvancedFIPSCryptography");
Stringic const CKWDKeyward::PARM_NAME_DAX_CONFIGURATION_SAFE("DAXConfigurationSafe");
Stringic const CKWDKeyward::PARM_NAME_DAX_CONFIGURATION_FOLDER("DAXConfigurationFolder");
Stringic const CKWDKeyward::PARM_NAME_DAX_PV_CONFIGURATION_FILE_NAME("DAXPVConfigurationFileName");
Stringic const CKWDKeyward::PARM_NAME_DAX_POLICIES_CONFIGURATION_FILE_NAME(
    "DAXPoliciesConfigurationFileName");
Stringic const CKWDKeyward::PARM_NAME_REMOTE_PROVIDER_TYPE("RemoteProviderType");
Stringic const CKWDKeyward::PARM_NAME_INITIAL_TRACE_LEVELS("InitialTraceLevels");
Stringic const CKWDKeyward::PARM_NAME_CACHE_KEY_FLAGS("CacheKeyFlags");
Stringic const CKWDKeyward::PARM_NAME_CACHE_KEY_CLIENT_APP("CacheKeyClientApp");
Stringic const CKWDKeyward::PARM_NAME_INSTALLED_CLI_CLIENT("InstalledCLIClient");
Stringic const CKWDKeyward::PARM_NAME_MAINTENANCE_GROUP("MaintenanceGroup");
Stringic const CKWDKeyward::PARM_NAME_METRICS_FILE("MetricsFile");
Stringic const CKWDKeyward::PARM_NAME_METRICS_INTERVAL("MetricsInterval");
Stringic const CKWDKeyward::PARM_NAME_METRICS_GROUP("MetricsGroup");
MuscleString const CKWDKeyward::FORBIDDEN_CHARS("$%^&*()[]{}';,<>");
MuscleString const CKWDKeyward::REMOTE_PROVIDER_ISERIES("iSeries");
MuscleString const CKWDKeyward::REMOTE_PROVIDER_MAC("Mac");
MuscleString const CKWDKeyward::REMOTE_PROVIDER_ZOS("zOs");
char const CKWDKeyward::LOG_FILE_NAME_CONSOLE[] = "%sConsole.log";
char const CKWDKeyward::LOG_FILE_NAME_TRACE[] = "%sTrace.log";
char const CKWDKeyward::LOG_FILE_NAME_AUDIT[] = "%sAudit.log";
MuscleString const CKWDKeyward::LOG_FILES_DELIMETER("|");
unsigned long const CKWDKeyward::REGISTERED_LOG_MASK_CONSOLE =
    QZRegCompLoggerBase::LOG_MASK_CONSOLE | QZRegCompLoggerBase::LOG_MASK_ERRORS;
unsigned long const CKWDKeyward::REGISTERED_LOG_MASK_TRACE =
    QZRegCompLoggerBase::LOG_MASK_EXCEPTIONS | QZRegCompLoggerBase::LOG_MASK_TRACE;
unsigned long const CKWDKeyward::REGISTERED_LOG_MASK_AUDIT = QZRegCompLoggerBase::LOG_MASK_AUDIT;

void CKWDKeyward::FileChecks::NotMade(std::string const& line) {
    // A file or folder the start judges twice (a folder before and after it
    // is made, a file whose repeated keys and content are both read) is
    // named once.
    if (std::find(notMade.begin(), notMade.end(), line) == notMade.end())
        notMade.push_back(line);
}

bool CKWDKeyward::FileChecks::AsRoot(std::string const& what) {
    if (::geteuid() == 0)
        return true;
    if (readOnly)
        NotMade(what +
                ": who may change it (a start as root refuses it with 044E "
                "where another user can)");
    return false;
}

bool CKWDKeyward::FileChecks::Readable(std::string const& what, std::string const& path) {
    if (!readOnly || ::geteuid() == 0 || ::access(path.c_str(), R_OK) == 0 || errno != EACCES)
        return true;
    NotMade(StFormatMsg("%s [%s]: its content (uid %u may not read it)", what.c_str(), path.c_str(),
                        static_cast<unsigned>(::geteuid())));
    return false;
}

void CKWDKeyward::SetConfFolder(CQZGUnixFSFileName const& folder) {
    if (folder.Length() == 0)
        KWD_THROW(CKWDKeywardInternalErrorException, kClass, -1, KWD_MSG_001E,
                  GetEngineName().c_str(), "Empty configuration folder", 1);
    m_confFolder = folder;
}

void CKWDKeyward::SetBinFolder() {
    m_binFolder = m_engineId.GetBinFolder();
}

CQZGParmsDescriptor* CKWDKeyward::GetBasicFileDescriptor() {
    if (m_pBasicFileDescriptor != nullptr)
        return m_pBasicFileDescriptor;
    auto* root = new CQZGParmsDescriptor(Stringic("Root"));
    auto* main = new CQZGParmsDescriptor(Stringic("Main"), SECTION_NAME_KEYWARD_BASIC, 1);
    // Limits A: at most 260 characters, none of the forbidden characters,
    // spaces allowed; limits B the same without spaces.
    auto text = [main](Stringic const& name, bool mandatory, bool spaces) {
        CQZGParmStringAttr* attribute = main->AddStringParm(name, mandatory);
        attribute->SetMaxLength(260);
        attribute->SetInvalidChars(FORBIDDEN_CHARS);
        if (spaces)
            attribute->SetAllowSpaces();
    };
    text(PARM_NAME_KEYWARD_VAULT_FILE, true, true);
    text(PARM_NAME_KEYWARD_CRED_FILE, true, true);
    text(PARM_NAME_KEYWARD_MAIN_PARMS_SAFE, true, true);
    text(PARM_NAME_KEYWARD_MAIN_PARMS_VAULT_FOLDER, true, true);
    text(PARM_NAME_KEYWARD_MAIN_PARMS_FILE, true, true);
    text(PARM_NAME_LOGS_FOLDER, true, true);
    text(PARM_NAME_TEMP_FOLDER, true, true);
    text(PARM_NAME_LOCAL_PARMS_FILE_FOLDER, true, true);
    main->AddYesNoParm(PARM_NAME_ENABLE_FIPS, false, false);
    text(PARM_NAME_DAX_CONFIGURATION_SAFE, true, true);
    text(PARM_NAME_DAX_CONFIGURATION_FOLDER, true, true);
    text(PARM_NAME_DAX_PV_CONFIGURATION_FILE_NAME, true, true);
    text(PARM_NAME_DAX_POLICIES_CONFIGURATION_FILE_NAME, true, true);
    // The kinds of remote provider this daemon answers for, without regard to case.
    main->AddChoiceParm(PARM_NAME_REMOTE_PROVIDER_TYPE, false,
                        Stringic(StFormatMsg("%s,%s,%s", REMOTE_PROVIDER_ISERIES.Cstr(),
                                             REMOTE_PROVIDER_MAC.Cstr(), REMOTE_PROVIDER_ZOS.Cstr())
                                     .c_str()));
    text(PARM_NAME_INSTALLED_CLI_CLIENT, false, false);
    text(PARM_NAME_MAINTENANCE_GROUP, false, false);
    text(PARM_NAME_METRICS_FILE, false, true);
    main->AddNumericParm(PARM_NAME_METRICS_INTERVAL, false, 1, MAX_METRICS_INTERVAL,
                         DEFAULT_METRICS_INTERVAL);
    text(PARM_NAME_METRICS_GROUP, false, false);
    main->AddNumericParm(PARM_NAME_INITIAL_TRACE_LEVELS, false, 0, MAX_DEBUG_LEVEL_KEYWARD, 0)
        ->SetMaxValues(10);
    // The cache cipher's key inputs: settings instead of built-in values.
    main->AddNumericParm(PARM_NAME_CACHE_KEY_FLAGS, false, 1, 0x3F,
                         CQZCacheDataCypher::DEFAULT_KEY_FLAGS);
    CQZGParmStringAttr* clientApp =
        main->AddStringParm(PARM_NAME_CACHE_KEY_CLIENT_APP, false,
                            Stringic(CQZCacheDataCypher::DEFAULT_CLIENT_APP_NAME));
    clientApp->SetMaxLength(260);
    clientApp->SetInvalidChars(FORBIDDEN_CHARS);
    root->AddSectionDescriptor(main);
    m_pBasicFileDescriptor = root;
    return root;
}

void CKWDKeyward::LoadBasicFile(std::unique_ptr<CQZGParmsStreamFile>& file, FileChecks& checks) {
    CQZGUnixFSFileName path;
    path.BuildPath(m_confFolder, m_engineId.GetBasicFileName());
    RequireTrusted(checks, "Configuration folder", m_confFolder.Cstr(), XTrustedPathKind::kFolder);
    RequireTrusted(checks, "Basic configuration file", path.Cstr(), XTrustedPathKind::kFile);
    file = std::make_unique<CQZGParmsStreamFile>(
        MuscleString("KeywardBasicParmsFile"), path, MuscleString("="), MuscleString(",;"),
        MuscleString("#"), MuscleString("["), MuscleString("]"), MuscleString(""), MuscleString(""),
        false, true);
    file->SetDescriptor(GetBasicFileDescriptor());
    // Every fault of the file, as the parameter layer names it: the file, the
    // line and the key, and the rule the value breaks (its range, the values
    // it may take).
    try {
        file->Load();
        file->CheckValid();
    } catch (CQZGParmsException const& e) {
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, e.GetCodeEx(),
                  "370E Failed to read the basic configuration file (Error: %s)",
                  e.GetMessage().c_str());
    }
}

bool CKWDKeyward::BasicFileStillReads() {
    CQZGUnixFSFileName path;
    path.BuildPath(m_confFolder, m_engineId.GetBasicFileName());
    try {
        std::unique_ptr<CQZGParmsStreamFile> file;
        FileChecks checks;
        LoadBasicFile(file, checks);
        return true;
    } catch (CQZGException const& e) {
        // The file's values are taken at start-up only, so the running
        // daemon goes on with them; the next start would stop here.
        CKWDKeywardLogger::Write(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE, kClass, kUnit,
                                 __LINE__,
                                 "352W Basic configuration file [%s] cannot be read: %s. The "
                                 "running %s keeps the values it started with; a restart "
                                 "would fail",
                                 path.Cstr(), e.GetMessage().c_str(), GetEngineName().c_str());
        return false;
    }
}

void CKWDKeyward::ReadBasicFile(FileChecks& checks) {
    std::unique_ptr<CQZGParmsStreamFile> stream;
    LoadBasicFile(stream, checks);
    CQZGParmsStreamFile& file = *stream;
    m_basicFileRepeats = file.RepeatedParameterWarnings();
    auto get = [&file](Stringic const& key) {
        MuscleString value;
        file.GetStringValue(Path(SECTION_NAME_KEYWARD_BASIC, key), value);
        return value;
    };
    m_vaultFile = get(PARM_NAME_KEYWARD_VAULT_FILE);
    m_credFile = get(PARM_NAME_KEYWARD_CRED_FILE);
    m_strMainParmsSafe = Stringic(get(PARM_NAME_KEYWARD_MAIN_PARMS_SAFE).Cstr());
    m_strMainParmsVaultFolder = Stringic(get(PARM_NAME_KEYWARD_MAIN_PARMS_VAULT_FOLDER).Cstr());
    m_strMainParmsFileName = Stringic(get(PARM_NAME_KEYWARD_MAIN_PARMS_FILE).Cstr());
    m_logsFolder = get(PARM_NAME_LOGS_FOLDER);
    m_tempFolder = get(PARM_NAME_TEMP_FOLDER);
    m_localParmsFolder = get(PARM_NAME_LOCAL_PARMS_FILE_FOLDER);
    bool fips = false;
    if (file.FindValue(Path(SECTION_NAME_KEYWARD_BASIC, PARM_NAME_ENABLE_FIPS)) != nullptr)
        file.GetYesNoValue(Path(SECTION_NAME_KEYWARD_BASIC, PARM_NAME_ENABLE_FIPS), fips);
    m_bFIPSWanted = fips;
    SKWDBasicFileValues values;
    values.m_strMainParmsSafe = m_strMainParmsSafe;
    values.m_strMainParmsVaultFolder = m_strMainParmsVaultFolder;
    values.m_strMainParmsFileName = m_strMainParmsFileName;
    values.m_tempFolder = m_tempFolder;
    values.m_localParmsFolder = m_localParmsFolder;
    values.m_strDAXConfigurationSafe = Stringic(get(PARM_NAME_DAX_CONFIGURATION_SAFE).Cstr());
    values.m_strDAXConfigurationFolder = Stringic(get(PARM_NAME_DAX_CONFIGURATION_FOLDER).Cstr());
    values.m_strDAXPVConfigurationFileName =
        Stringic(get(PARM_NAME_DAX_PV_CONFIGURATION_FILE_NAME).Cstr());
    values.m_strDAXPoliciesConfigurationFileName =
        Stringic(get(PARM_NAME_DAX_POLICIES_CONFIGURATION_FILE_NAME).Cstr());
    m_strRemoteProviderType = Stringic();
    if (file.FindValue(Path(SECTION_NAME_KEYWARD_BASIC, PARM_NAME_REMOTE_PROVIDER_TYPE)) != nullptr)
        m_strRemoteProviderType = Stringic(get(PARM_NAME_REMOTE_PROVIDER_TYPE).Cstr());
    values.m_strRemoteProviderType = m_strRemoteProviderType;
    m_initialTraceLevels.clear();
    if (CQZGParmValue* levels =
            file.FindValue(Path(SECTION_NAME_KEYWARD_BASIC, PARM_NAME_INITIAL_TRACE_LEVELS))) {
        for (unsigned long i = 1; i <= levels->GetValuesCount(); ++i) {
            MuscleString level;
            levels->GetStringValue(i, level);
            m_initialTraceLevels.push_back(level);
        }
    }
    values.m_initialTraceLevels = m_initialTraceLevels;
    int64_t flags = CQZCacheDataCypher::DEFAULT_KEY_FLAGS;
    file.GetNumericValue(Path(SECTION_NAME_KEYWARD_BASIC, PARM_NAME_CACHE_KEY_FLAGS), flags);
    m_nCacheKeyFlags = static_cast<long>(flags);
    m_installedCliClient = MuscleString();
    if (file.FindValue(Path(SECTION_NAME_KEYWARD_BASIC, PARM_NAME_INSTALLED_CLI_CLIENT)) != nullptr)
        m_installedCliClient = get(PARM_NAME_INSTALLED_CLI_CLIENT);
    m_maintenanceGroup = MuscleString();
    if (file.FindValue(Path(SECTION_NAME_KEYWARD_BASIC, PARM_NAME_MAINTENANCE_GROUP)) != nullptr)
        m_maintenanceGroup = get(PARM_NAME_MAINTENANCE_GROUP);
    m_metricsFile.clear();
    if (file.FindValue(Path(SECTION_NAME_KEYWARD_BASIC, PARM_NAME_METRICS_FILE)) != nullptr)
        m_metricsFile = get(PARM_NAME_METRICS_FILE).Cstr();
    int64_t interval = DEFAULT_METRICS_INTERVAL;
    file.GetNumericValue(Path(SECTION_NAME_KEYWARD_BASIC, PARM_NAME_METRICS_INTERVAL), interval);
    m_nMetricsInterval = static_cast<int>(interval);
    m_metricsGroup = MuscleString();
    if (file.FindValue(Path(SECTION_NAME_KEYWARD_BASIC, PARM_NAME_METRICS_GROUP)) != nullptr)
        m_metricsGroup = get(PARM_NAME_METRICS_GROUP);
    m_strCacheKeyClientApp = get(PARM_NAME_CACHE_KEY_CLIENT_APP);
    if (m_strCacheKeyClientApp.Length() == 0)
        m_strCacheKeyClientApp = CQZCacheDataCypher::DEFAULT_CLIENT_APP_NAME;
    if (m_pConfiguration != nullptr)
        m_pConfiguration->SetBasicFileValues(values);
}

void CKWDKeyward::CheckStartFiles(FileChecks& checks) {
    CheckBasicFile(checks);
    CheckLogFiles(checks);
    CheckCredFileMode(checks);
    NoteRepeatedKeys(checks);
    CheckBasicFileValues(checks);
}

namespace {

// Makes a missing folder (EnsureFolder) or, in the configuration check,
// names it as what a start makes; false when a start could not make it.
bool MakeFolder(CKWDKeyward::FileChecks& checks, char const* what, CQZGUnixFSFileName const& folder,
                mode_t mode) {
    if (!checks.readOnly)
        return EnsureFolder(folder, mode);
    if (!XDirectoryExists(folder.Cstr()))
        checks.missing.push_back(StFormatMsg("%s [%s] is missing: a start makes it (mode %04o)",
                                             what, folder.Cstr(), static_cast<unsigned>(mode)));
    return true;
}

}  // namespace

void CKWDKeyward::CheckBasicFile(FileChecks& checks) {
    // Before they are looked for: found from the folder of the command, a
    // check run beside them would pass what the start then misses.
    RefuseRelative(
        "Vault file", m_vaultFile.Cstr(), -1,
        StFormatMsg(" (key %s of basic_keyward.conf)", PARM_NAME_KEYWARD_VAULT_FILE.Cstr()));
    RefuseRelative(
        "Credential file", m_credFile.Cstr(), -1,
        StFormatMsg(" (key %s of basic_keyward.conf)", PARM_NAME_KEYWARD_CRED_FILE.Cstr()));
    if (!XFileExists(m_vaultFile.Cstr()) || XDirectoryExists(m_vaultFile.Cstr()))
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "038E Vault file of %s [%s] is missing (key %s of basic_keyward.conf)",
                  GetEngineName().c_str(), m_vaultFile.Cstr(), PARM_NAME_KEYWARD_VAULT_FILE.Cstr());
    if (!XFileExists(m_credFile.Cstr()))
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "039E Credential file of %s [%s] is missing (key %s of basic_keyward.conf)",
                  GetEngineName().c_str(), m_credFile.Cstr(), PARM_NAME_KEYWARD_CRED_FILE.Cstr());
    RequireTrusted(checks, "Vault file", m_vaultFile.Cstr(), XTrustedPathKind::kFile);
    RequireTrusted(checks, "Credential file", m_credFile.Cstr(), XTrustedPathKind::kFile);
    struct Folder {
        CQZGUnixFSFileName const& path;
        mode_t mode;
        int codeEx;
        char const* what;
        Stringic const& key;
        bool privateToTheDaemon;
    };
    Folder const folders[] = {{m_logsFolder, 0750, -1, "Logs folder", PARM_NAME_LOGS_FOLDER, false},
                              {m_tempFolder, 0700, -1, "Temp folder", PARM_NAME_TEMP_FOLDER, true},
                              {m_localParmsFolder, 0750, 3, "Local parameters folder",
                               PARM_NAME_LOCAL_PARMS_FILE_FOLDER, false}};
    for (Folder const& folder : folders) {
        RefuseRelative(folder.what, folder.path.Cstr(), folder.codeEx,
                       StFormatMsg(" (key %s of basic_keyward.conf)", folder.key.Cstr()));
        // Before a missing folder is made, the folders above it that exist.
        RequireTrusted(checks, folder.what, folder.path.Cstr(), XTrustedPathKind::kFolder);
        if (!MakeFolder(checks, folder.what, folder.path, folder.mode))
            KWD_THROW(CKWDKeywardInitializationErrorException, kClass, folder.codeEx,
                      "040E Folder [%s] does not exist and could not be created",
                      folder.path.Cstr());
        RequireTrusted(checks, folder.what, folder.path.Cstr(), XTrustedPathKind::kFolder);
        if (folder.privateToTheDaemon)
            RequirePrivate(folder.what, folder.path.Cstr());
    }
}

namespace {

void RequireTrustedFiles(CKWDKeyward::FileChecks& checks,
                         std::vector<QZEngineConfigurationManager::LocalFile> const& files) {
    for (QZEngineConfigurationManager::LocalFile const& file : files)
        RequireTrusted(checks, file.what, file.path.Cstr(), XTrustedPathKind::kFile);
}

}  // namespace

void CKWDKeyward::CheckParameterCopies(FileChecks& checks, Stringic const& providerUser) {
    // The copies a start runs on when the Vault is away, and the overrides
    // it folds in: whoever could change one would choose what the daemon
    // trusts. Judged at every start, whether or not the Vault's copy comes.
    RequireTrustedFiles(checks,
                        QZEngineConfigurationManager::LocalFiles(
                            Stringic(m_localParmsFolder.Cstr()), Stringic(m_confFolder.Cstr()),
                            MuscleString(m_strMainParmsFileName.Cstr()), providerUser));
    // Every parameters refresh of the running daemon reads them too: held
    // to the same rule (after the Vault's copies, where they came, replaced
    // the local ones).
    if (!checks.readOnly)
        QZEngineConfigurationManager::GetInstance()->SetLocalFilesJudge(
            [](std::vector<QZEngineConfigurationManager::LocalFile> const& files) {
                FileChecks refresh;
                RequireTrustedFiles(refresh, files);
            });
}

namespace {

// The Vault file's key `key`, when given, must be at least `least`: the
// shared reader takes 0 for the time-outs, with which no call to the Vault
// can succeed (each answer's wait ends before it began).
void RequireAtLeast(CQZSVault const& vault, char const* key, uint64_t value, uint64_t least,
                    uint64_t most, char const* unit) {
    if (value >= least)
        return;
    CQZGParmValue const* given =
        vault.GetConfFile() == nullptr
            ? nullptr
            : vault.GetConfFile()->FindValue(MuscleString((std::string("\\") + key).c_str()));
    KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
              "054E Failed to load Vault (Error: Vault file [%s] line [%lu]: %s=%lu is refused: "
              "the daemon takes %lu to %lu %s, with which a call to the Vault can succeed)",
              vault.GetConfFileName().Cstr(),
              static_cast<unsigned long>(given == nullptr ? 0 : given->GetLineNumber()), key,
              static_cast<unsigned long>(value), static_cast<unsigned long>(least),
              static_cast<unsigned long>(most), unit);
}

}  // namespace

namespace {

// The Vault file loaded as a start loads it; null, with the thread's error
// set, when it does not read.
std::unique_ptr<CQZSVault> LoadVaultFile(CQZGUnixFSFileName const& path) {
    auto vault = std::make_unique<CQZSVault>(CKWDKeyward::KEYWARD_VAULT_NAME, path);
    g_ThreadError.GetRef().ClearError();
    if (vault->LoadConfFile(destructablestring()) < 0)
        return nullptr;
    return vault;
}

void RequireCallsCanSucceed(CQZSVault const& vault) {
    SQZGVaultDetails const& details = vault.GetVaultDetails();
    RequireAtLeast(vault, "Timeout", details.Timeout, 1, 32767, "seconds");
    RequireAtLeast(vault, "SwitchVaultAddressTimeout", details.SwitchVaultAddressTimeout, 1, 32767,
                   "seconds");
}

}  // namespace

std::unique_ptr<CQZSVault> CKWDKeyward::ReadVaultFile() {
    std::unique_ptr<CQZSVault> vault = LoadVaultFile(m_vaultFile);
    if (!vault)
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "054E Failed to load Vault (Error: %s)",
                  CQZGWithoutSourceLocation(LastErrorText().c_str()).c_str());
    RequireCallsCanSucceed(*vault);
    return vault;
}

void CKWDKeyward::CheckVaultFileValues(CQZSVault const* loaded) {
    // The session supplier's load, which the start runs on, judged how the
    // file reads (054E); what it took is judged here, not read again.
    if (loaded != nullptr)
        RequireCallsCanSucceed(*loaded);
    g_ThreadError.GetRef().ClearError();
}

void CKWDKeyward::CheckLogFiles(FileChecks& checks) {
    // What is already there was made before this start: the old logs'
    // folder and each log file pass the rule as their folder did.
    CQZGUnixFSFileName old;
    old.BuildPath(m_logsFolder, MuscleString("old"));
    RequireTrusted(checks, "Old logs folder", old.Cstr(), XTrustedPathKind::kFolder);
    for (char const* pattern : {LOG_FILE_NAME_CONSOLE, LOG_FILE_NAME_TRACE, LOG_FILE_NAME_AUDIT}) {
        char name[20];
        std::snprintf(name, sizeof name, pattern, m_engineId.GetComponentCode().Cstr());
        CQZGUnixFSFileName path;
        path.BuildPath(m_logsFolder, MuscleString(name));
        RequireTrusted(checks, "Log file", path.Cstr(), XTrustedPathKind::kFile);
    }
}

void CKWDKeyward::CheckCredFileMode(FileChecks& checks) {
    // The file holds the provider user's logon secret: a start goes on, as
    // before, but the administrator learns that others may copy it.
    struct stat status {};
    if (::stat(m_credFile.Cstr(), &status) != 0 || (status.st_mode & 0044) == 0)
        return;
    checks.notes.push_back(
        {L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE,
         StFormatMsg("351W Credential file [%s] can be read by its group or by "
                     "other users (mode %04o); give it mode 0600",
                     m_credFile.Cstr(), static_cast<unsigned>(status.st_mode & 07777))});
}

void CKWDKeyward::NoteRepeatedKeys(FileChecks& checks) {
    // Every configuration file read here names its keys given again alike;
    // the credential file's values are secrets and are never shown.
    std::vector<std::string> repeats = std::move(m_basicFileRepeats);
    m_basicFileRepeats.clear();
    if (checks.Readable("Vault file", m_vaultFile.Cstr()))
        for (std::string& repeat : CQZSVault::DefinitionFileWarnings(m_vaultFile))
            repeats.push_back(std::move(repeat));
    if (checks.Readable("Credential file", m_credFile.Cstr()))
        for (std::string& repeat :
             CQZGCredFileStream::RepeatedKeyWarnings(MuscleString(m_credFile.Cstr())))
            repeats.push_back(std::move(repeat));
    for (std::string const& repeat : repeats)
        checks.notes.push_back({L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE, "338W " + repeat});
}

void CKWDKeyward::LogNotes(FileChecks const& checks) {
    for (FileChecks::Note const& note : checks.notes)
        CKWDKeywardLogger::Write(note.categories, kClass, kUnit, __LINE__, "%s", note.text.c_str());
}

void CKWDKeyward::CheckCacheFolders(FileChecks& checks) {
    QZEngineConfSupplier const* supplier = QZEngineConfSupplier::GetInstance();
    bool const persistent =
        supplier->Number("CacheLevel") == QZEngineConfSupplier::CACHE_LEVEL_PERSISTENT_CODE;
    struct Key {
        char const* what;
        QZEngineKey key;
        bool used;
    } const keys[] = {
        {"Cache folder", "ProviderCacheFolder", true},
        {"Cache file", "CacheFile", persistent},
    };
    for (Key const& key : keys)
        if (key.used)
            RefuseRelative(key.what, supplier->Text(key.key).Cstr(), -1,
                           StFormatMsg(" (key %s of section [%s] of the main parameters file "
                                       "[%s])",
                                       key.key.Name(), key.key.Row().declared.section,
                                       m_strMainParmsFileName.Cstr()));
    CQZGUnixFSFileName configurationCache;
    configurationCache.BuildPath(supplier->Text("ProviderCacheFolder"),
                                 supplier->GetConfigurationCacheFileName());
    std::vector<std::string> files{configurationCache.Cstr()};
    if (persistent)
        files.emplace_back(supplier->Text("CacheFile").Cstr());
    for (std::string const& file : files) {
        // A missing cache folder is made as the folders of the basic file
        // are (checked above and then itself), for the daemon's user alone.
        std::string const folder = FolderOf(file);
        RequireTrusted(checks, "Cache folder", folder, XTrustedPathKind::kFolder);
        if (!MakeFolder(checks, "Cache folder", CQZGUnixFSFileName(folder.c_str()), 0700))
            KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                      "040E Folder [%s] does not exist and could not be created", folder.c_str());
        RequireTrusted(checks, "Cache folder", folder, XTrustedPathKind::kFolder);
        RequireTrusted(checks, "Cache file", file, XTrustedPathKind::kFile);
    }
}

void CKWDKeyward::CheckBasicFileValues(FileChecks& checks) {
    constexpr unsigned kConsole = L::LOG_CATEGORY_CONSOLE;
    constexpr unsigned kWarning = L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE;
    // The basic file's reader took only the values its row names.
    if (m_strRemoteProviderType.Length() != 0)
        checks.notes.push_back({kConsole, StFormatMsg("303I Remote providers from type [%s] are "
                                                      "supported",
                                                      m_strRemoteProviderType.Cstr())});
    // A group the host does not know lets no one but root maintain the
    // daemon, which the administrator who named it did not mean.
    gid_t gid = 0;
    if (m_maintenanceGroup.Length() != 0 && !XGetGroupId(m_maintenanceGroup.Cstr(), &gid))
        checks.notes.push_back(
            {kWarning, StFormatMsg("373W %s [%s] of the basic configuration file names no group "
                                   "of this host: only root may send maintenance requests",
                                   PARM_NAME_MAINTENANCE_GROUP.Cstr(), m_maintenanceGroup.Cstr())});
    // A relative client path would name whatever file lies there below the
    // folder the daemon was started in: it is left out.
    if (m_installedCliClient.Length() != 0 && m_installedCliClient.Cstr()[0] != '/') {
        checks.notes.push_back(
            {kWarning,
             StFormatMsg("374W %s [%s] of the basic configuration file is a relative "
                         "path, which the daemon does not take: give the full path of "
                         "the qorlincmd it serves",
                         PARM_NAME_INSTALLED_CLI_CLIENT.Cstr(), m_installedCliClient.Cstr())});
        m_installedCliClient = MuscleString();
    }
    CheckMetricsFile(checks);
}

// The metrics file is read by the host's monitoring, which runs as a user
// of its own: it is written only where nobody but root can put or change a
// file (the folder passes the rule of the daemon's other folders, or the
// start stops with 044E). A relative path, or a group the host does not
// know, leaves the file out (388W): a file in a folder the start did not
// choose, or one wider open than the administrator asked, is worse than
// none.
void CKWDKeyward::CheckMetricsFile(FileChecks& checks) {
    constexpr unsigned kWarning = L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_TRACE;
    m_nMetricsGroupId = -1;
    if (m_metricsFile.empty())
        return;
    auto const refuse = [&](std::string const& reason) {
        checks.notes.push_back(
            {kWarning,
             StFormatMsg("388W %s [%s] of the basic configuration file is not taken (%s): "
                         "no metrics file is written",
                         PARM_NAME_METRICS_FILE.Cstr(), m_metricsFile.c_str(), reason.c_str())});
        m_metricsFile.clear();
    };
    size_t const slash = m_metricsFile.rfind('/');
    if (m_metricsFile[0] != '/' || slash + 1 == m_metricsFile.size())
        return refuse("it is no full path of a file");
    gid_t gid = 0;
    if (m_metricsGroup.Length() != 0) {
        if (!XGetGroupId(m_metricsGroup.Cstr(), &gid))
            return refuse(StFormatMsg("%s [%s] names no group of this host",
                                      PARM_NAME_METRICS_GROUP.Cstr(), m_metricsGroup.Cstr()));
        m_nMetricsGroupId = static_cast<long>(gid);
    }
    RequireTrusted(checks, "Metrics folder",
                   slash == 0 ? std::string("/") : m_metricsFile.substr(0, slash),
                   XTrustedPathKind::kFolder);
}

CQZGLogger* CKWDKeyward::CreateLog(char const* pattern, unsigned long columns, unsigned long mask,
                                   unsigned oldKept) {
    char name[20];
    std::snprintf(name, sizeof name, pattern, m_engineId.GetComponentCode().Cstr());
    SQZGLogRetentionParms retention;
    retention.m_nSizeLimitMB = 16;
    CQZGUnixFSFileName old;
    old.BuildPath(MuscleString("."), MuscleString("old"));
    auto* log = new CQZGLogger(retention, nullptr, m_logsFolder, CQZGUnixFSFileName(name),
                               CQZGUnixFSFileName(old), columns, LOG_FILES_DELIMETER, 0);
    // Set before the registration, whose recycling of a file left from
    // before already keeps to it.
    log->SetOldLogsKept(oldKept);
    // Registering opens the file; a log that did not open is not kept.
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    if (!log->IsValid() || logs->RegisterLog(log, mask, eNimbetLogDaemon) != 0 || !log->IsOpen()) {
        std::string const error = LastErrorText();
        logs->UnRegisterLog(log);
        delete log;
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "042E Failed to create log file (Error: %s)", error.c_str());
    }
    return log;
}

namespace {

// An exclusive lock on `fd` (opened by the caller, -1 where the open
// failed), taken without a wait: the descriptor where it is held; else -1,
// `fd` closed, with `error` the errno and `holder` the process that
// /proc/locks names for the file (0 where it names none or the lock failed
// for another reason than another holder).
int LockedOrHolder(int fd, int& error, long& holder) {
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return fd;
    error = errno;
    struct stat status {};
    holder = fd >= 0 && error == EWOULDBLOCK && ::fstat(fd, &status) == 0 ? LockHolder(status) : 0;
    if (fd >= 0)
        ::close(fd);
    if (fd < 0)
        error = error == EWOULDBLOCK ? EBADF : error;
    return -1;
}

std::string HolderText(long holder) {
    return holder > 0 ? " (process " + std::to_string(holder) + ")" : "";
}

}  // namespace

void CKWDKeyward::HoldLogsFolder() {
    int error = 0;
    long holder = 0;
    m_logsFolderLock = LockedOrHolder(
        ::open(m_logsFolder.Cstr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), error, holder);
    if (m_logsFolderLock >= 0)
        return;
    if (error != EWOULDBLOCK)
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "350E Logs folder [%s] cannot be locked for this start (Error: %d%s)",
                  m_logsFolder.Cstr(), error, XErrnoNote(error).c_str());
    KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
              "350E %s is already running with the logs folder [%s]%s: this start stops before "
              "it changes any file of that daemon's (its logs, credential file, caches and pid "
              "file stay as they are). Stop the running daemon first",
              GetEngineName().c_str(), m_logsFolder.Cstr(), HolderText(holder).c_str());
}

namespace {
// The descriptor of the service lock, held for the process's life (never
// closed), or -1.
std::atomic<int> g_serviceLock{-1};
// The path ClaimServiceLock named (set once, before any thread).
std::string g_serviceLockPath;
}  // namespace

void CKWDKeyward::ClaimServiceLock(char const* path) {
    g_serviceLockPath = path;
}

bool CKWDKeyward::HoldsServiceLock() {
    return g_serviceLock.load() >= 0;
}

void CKWDKeyward::HoldServiceLock() {
    if (HoldsServiceLock() || g_serviceLockPath.empty())
        return;
    char const* const path = g_serviceLockPath.c_str();
    int error = 0;
    long holder = 0;
    int const fd = LockedOrHolder(::open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644),
                                  error, holder);
    if (fd >= 0) {
        g_serviceLock = fd;
        return;
    }
    if (error != EWOULDBLOCK)
        KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
                  "389E Service lock [%s] cannot be taken for this start (Error: %d%s)", path,
                  error, XErrnoNote(error).c_str());
    KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
              "389E %s is already running as a service%s, which holds [%s]: this start stops "
              "before it changes any file of that daemon's (its pid file and guard lay marker "
              "stay as they are). Stop the running service first",
              GetEngineName().c_str(), HolderText(holder).c_str(), path);
}

void CKWDKeyward::CreateLogFiles() {
    m_pConsoleLog = CreateLog(LOG_FILE_NAME_CONSOLE, 2, REGISTERED_LOG_MASK_CONSOLE);
    // A daemon started on a terminal (CONSOLE mode run by hand) shows its
    // console lines there as well, as they stand in the file (no secret is
    // written to either). A service's output leads to /dev/null, and output
    // taken into a file or a pipe stays as the program's own.
    if (m_pConsoleLog != nullptr && ::isatty(STDOUT_FILENO) == 1)
        m_pConsoleLog->WriteAlsoToStdOut();
    m_pTraceLog = CreateLog(LOG_FILE_NAME_TRACE, 29, REGISTERED_LOG_MASK_TRACE, kOldTraceLogsKept);
    if (m_engineId.GetAuditFlag() != 0)
        m_pAuditLog = CreateLog(LOG_FILE_NAME_AUDIT, 2, REGISTERED_LOG_MASK_AUDIT);
    g_consoleLogOpen.store(true);
}

void CKWDKeyward::CloseLogFiles() {
    g_consoleLogOpen.store(false);
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    for (CQZGLogger* log : {m_pConsoleLog, m_pTraceLog, m_pAuditLog})
        if (log != nullptr)
            logs->UnRegisterLog(log);
}

void CKWDKeyward::ReopenLogFiles() {
    for (CQZGLogger* log : {m_pConsoleLog, m_pTraceLog, m_pAuditLog}) {
        if (log == nullptr)
            continue;
        // Under the file's lock: a line is written to the old file or the
        // new one, whole.
        log->Lock();
        try {
            log->CloseLog();
        } catch (CQZGException const&) {
            // The old descriptor is gone either way; the new file opens.
        }
        log->OpenLog();
        log->Release();
    }
    CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__, "%s",
                                 "The logs were opened again (SIGHUP)");
}

void CKWDKeyward::ApplyLogRetention() {
    if (m_pConfiguration == nullptr)
        return;
    SQZGLogRetentionParms const retention =
        QZEngineConfSupplier::GetInstance()->GetLogRetentionParms();
    for (CQZGLogger* log : {m_pConsoleLog, m_pTraceLog, m_pAuditLog})
        if (log != nullptr)
            log->SetLogRetention(retention);
}

void CKWDKeyward::InitLogger() {
    std::map<unsigned int, unsigned int> map{
        {L::LOG_CATEGORY_CONSOLE, L::LOG_MASK_CONSOLE},
        {L::LOG_CATEGORY_ERRORS, L::LOG_MASK_ERRORS},
    };
    CKWDKeywardLogger::Instance()->InitLogger(&CKWDKeyward::LogWrite, map,
                                              m_engineId.GetComponentCode().Cstr(),
                                              QZMainRegCompLogger::COMPONENT_MSGS_PREFIX.Cstr());
}

void CKWDKeyward::CreateComponentLoggers() {
    AddComponentLogger(new QZMainRegCompLogger());
    AddComponentLogger(new QZCacheRegCompLogger());
    AddComponentLogger(new QZProtocolRegCompLogger());
    AddComponentLogger(new QZOSORegCompLogger());
}

void CKWDKeyward::InitComponentLoggers() {
    for (QZRegCompLoggerBase* logger : m_componentLoggers) {
        std::map<unsigned int, unsigned int> empty;
        logger->GetComponentLogger()->InitLogger(&CKWDKeyward::LogWrite, empty,
                                                 m_engineId.GetComponentCode().Cstr(),
                                                 logger->GetMessagesPrefix().Cstr());
        ApplyDebugLevels(logger);
    }
}

void CKWDKeyward::ApplyDebugLevels(QZRegCompLoggerBase* logger) {
    std::map<unsigned int, unsigned int> active =
        QZRegCompLoggerBase::BuildActiveMap(logger->GetLogCategories(), logger->GetDebugLevels());
    logger->GetComponentLogger()->SetActiveLogCategoriesMap(active);
    logger->OnRegistered();
}

void CKWDKeyward::RegisterDataMappers() {
    QZOMDataMapperManager::GetInstance()->AddDataMapper(new QZEngineOMDataMapper());
}

int CKWDKeyward::GetEventLogType(CQZGLogMessageInfo const& record) {
    switch (record.GetMessageType()) {
        case 3:
            return XEVENTLOG_ERROR_TYPE;
        case 2:
            return XEVENTLOG_WARNING_TYPE;
        default:
            return XEVENTLOG_INFORMATION_TYPE;
    }
}

void CKWDKeyward::MarkStartFailed() {
    g_startFailed.store(true);
}

namespace {
std::mutex g_remediesLock;
std::vector<std::string> g_remedies;
}  // namespace

void CKWDKeyward::NoteStartRemedy(std::string const& remedy) {
    // A few are enough for a start's end; later logons (a daemon that runs)
    // must not grow the list.
    constexpr size_t kKept = 4;
    std::lock_guard<std::mutex> hold(g_remediesLock);
    if (g_remedies.size() < kKept &&
        std::find(g_remedies.begin(), g_remedies.end(), remedy) == g_remedies.end())
        g_remedies.push_back(remedy);
}

std::vector<std::string> CKWDKeyward::StartRemedies() {
    std::lock_guard<std::mutex> hold(g_remediesLock);
    return g_remedies;
}

void CKWDKeyward::LogWrite(CQZGLogMessageInfo& record) {
    std::string text = record.GetLogMessage();
    // The system-log record is the whole text: it is shown here, before
    // the pieces (which the log manager shows again, to no change);
    // printable ASCII is shown as it is.
    if (!ShownAsItIs(text)) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        text = ShownText(text);
    }
    // Read from the names kept beyond the object's life: other threads may
    // still log while the object is torn down.
    std::string const product = GetComponentCode();
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    unsigned long const mask = record.GetRealLogCategoryMask();
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size() || pieces.empty();) {
        size_t const end = LogPieceEnd(text, at);
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    logs->PrepareWriter(MuscleString(product.c_str()),
                        MuscleString(record.GetSourceClassName().c_str()),
                        MuscleString(record.GetSourceFileName().c_str()), record.GetSourceLine(),
                        Stringic(), Stringic(), Stringic(), MuscleString());
    // The text is written as text (a "%" in a client's query stays a "%"),
    // its pieces together, each after the first marked as going on from
    // the one before: a caller's text that fills a piece cannot start a
    // line that reads as a record of its own.
    logs->WritePieces(mask, pieces);
    if ((mask & REGISTERED_LOG_MASK_CONSOLE) == 0 || !record.GetSystemLogCopy())
        return;
    XEventLog(static_cast<unsigned>(GetEventLogType(record)), 0, GetProductName().c_str(), "%s",
              text.c_str());
    if (!g_consoleLogOpen.load() || (g_startFailed.load() && ::isatty(STDOUT_FILENO) != 1)) {
        std::fputs(text.c_str(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}
