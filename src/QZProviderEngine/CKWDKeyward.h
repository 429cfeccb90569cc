#pragma once
// The daemon object: one process-wide instance that owns the daemon's
// settings from the basic configuration file, its three log files (console,
// trace, audit), its two thread pools (applications: one job per connection;
// provider: one thread per long-running job), the long-running jobs' list,
// the controllers' list and the registered component loggers.
//
// Life: GetInstance() (created on first use) -> Init(identity) -> Run() ->
// Terminate(failed), which deletes the object. Init runs once on the main
// thread; Run and Terminate run on the main thread too. The registries are
// written only on the main thread during start-up.
//
// What the daemon does not own: the controllers, the configuration layer
// (SetConfiguration) and the Vault session supplier (SetSessionSupplier),
// which the program hands over before Init.
//
// Failure: start-up steps throw members of the daemon's exception family
// (CKWDExceptions.h) or pass on what the layers below throw; Terminate never
// throws. The stop flag is process-wide and atomic: set from signal context,
// pool threads and the main thread, never cleared.
//
// Logging: every daemon component logger writes through LogWrite, which
// hands the text to the log manager (never as a format) in pieces of 701
// characters, written together, each after the first as a line that goes on
// from the one before (" ++ " in place of " :: "), and copies console and
// error lines, whole, to the system log (but those whose writer sends its
// own record there, CQZGLogMessageInfo::GetSystemLogCopy)
// under the product name ("Tolvex ZEL"). While the console log is not open
// (a start-up that fails on the basic file or its checks ends before it
// exists) console and error lines go to standard error as well, so that a
// failing start says why; MarkStartFailed puts the lines that end a failed
// start there too when the console log took them instead.

#include <atomic>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "QZProviderEngine/QZProviderEngineId.h"

class CQZCache;
class CQZGCriticalSection;
class CQZGJob;
class CQZGLogMessageInfo;
class CQZGLogger;
class CQZGParmsDescriptor;
class CQZGParmsStreamFile;
class CQZGThread;
class CQZGThreadPool;
class CQZSVault;
class CQZXMLLib;
class CKWDLogRecyclingJob;
class CKWDParametersRefreshJob;
class CKWDTcpServer;
class IKWDEngineConfiguration;
class IKWDVaultSessionSupplier;
class IQZController;
class QZRegCompLoggerBase;

class CKWDKeyward {
public:
    // Provider type bits and the Vault user types they come from.
    static constexpr int PROVIDER_TYPE_ZEL = 1;
    static constexpr int PROVIDER_TYPE_RUX = 2;
    static constexpr int PROVIDER_TYPE_GRNPADB = 4;
    static constexpr int ZEL_USER_TYPE_ID = 33;
    static constexpr int RUX_USER_TYPE_ID = 37;
    static constexpr int BOTH_ZEL_RUX_USER_TYPE_ID = 38;
    static constexpr int GRNPADB_USER_TYPE_ID = 72;

    static MuscleString const PROVIDER_MODE_DISPLAY_NAME_ZEL;        // "ZEL"
    static MuscleString const PROVIDER_MODE_DISPLAY_NAME_RUX;        // "RUX"
    static MuscleString const PROVIDER_MODE_DISPLAY_NAME_DAX;        // "DAX"
    static Stringic const KEYWARD_VAULT_NAME;                        // "KeywardVault"
    static MuscleString const APPS_THREAD_POOL_APP_REQUESTS_BASKET;  // "AppRequests"
    static Stringic const GLOBAL_VARIABLE_PROVIDER_USER_TYPE_KEY;    // "ProviderUserType"
    static Stringic const
        GLOBAL_VARIABLE_INSTALLED_PROVIDERS_ON_VAULT;            // "InstalledProvidersOnVault"
    static Stringic const DEFAULT_MAIN_PARMS_FILE_NAME;          // "main_keyward.conf"
    static Stringic const CONFIGURATION_CACHE_FILE_NAME;         // "configuration_cache.dat"
    static Stringic const LOCAL_CUSTOMIZED_PARAMETER_FILE_NAME;  // "local_overrides.conf"
    static Stringic const DEFAULT_LOGS_FOLDER_NAME;              // "Logs"
    static Stringic const DEFAULT_TEMP_FOLDER_NAME;              // "Temp"

    // The basic file's key names.
    static Stringic const SECTION_NAME_KEYWARD_BASIC;  // "Main"
    static Stringic const PARM_NAME_KEYWARD_VAULT_FILE;
    static Stringic const PARM_NAME_KEYWARD_CRED_FILE;
    static Stringic const PARM_NAME_KEYWARD_MAIN_PARMS_SAFE;
    static Stringic const PARM_NAME_KEYWARD_MAIN_PARMS_VAULT_FOLDER;
    static Stringic const PARM_NAME_KEYWARD_MAIN_PARMS_FILE;
    static Stringic const PARM_NAME_LOGS_FOLDER;
    static Stringic const PARM_NAME_TEMP_FOLDER;
    static Stringic const PARM_NAME_LOCAL_PARMS_FILE_FOLDER;
    static Stringic const PARM_NAME_ENABLE_FIPS;
    static Stringic const PARM_NAME_DAX_CONFIGURATION_SAFE;
    static Stringic const PARM_NAME_DAX_CONFIGURATION_FOLDER;
    static Stringic const PARM_NAME_DAX_PV_CONFIGURATION_FILE_NAME;
    static Stringic const PARM_NAME_DAX_POLICIES_CONFIGURATION_FILE_NAME;
    static Stringic const PARM_NAME_REMOTE_PROVIDER_TYPE;
    static Stringic const PARM_NAME_INITIAL_TRACE_LEVELS;
    // The cache cipher's key inputs (optional; defaults as the cache
    // library's: flags 0x11, client application "Keywd").
    static Stringic const PARM_NAME_CACHE_KEY_FLAGS;       // "CacheKeyFlags"
    static Stringic const PARM_NAME_CACHE_KEY_CLIENT_APP;  // "CacheKeyClientApp"
    // A further installed command-line client (its full path), beside the
    // qorlincmd next to the daemon's executable.
    static Stringic const PARM_NAME_INSTALLED_CLI_CLIENT;  // "InstalledCLIClient"
    // A group whose members may send maintenance requests, beside root
    // (optional; no group when not set).
    static Stringic const PARM_NAME_MAINTENANCE_GROUP;  // "MaintenanceGroup"
    // The metrics file for the host's monitoring (optional, a full path; no
    // file when not set), the seconds between two writes of it, and a group
    // that may read it (mode 0640; without it 0644).
    static Stringic const PARM_NAME_METRICS_FILE;      // "MetricsFile"
    static Stringic const PARM_NAME_METRICS_INTERVAL;  // "MetricsInterval"
    static Stringic const PARM_NAME_METRICS_GROUP;     // "MetricsGroup"
    static constexpr int DEFAULT_METRICS_INTERVAL = 30;
    static constexpr int MAX_METRICS_INTERVAL = 3600;
    static MuscleString const FORBIDDEN_CHARS;  // "$%^&*()[]{}';,<>"
    static constexpr int MAX_DEBUG_LEVEL_KEYWARD = 5;
    static MuscleString const REMOTE_PROVIDER_ISERIES;  // "iSeries"
    static MuscleString const REMOTE_PROVIDER_MAC;      // "Mac"
    static MuscleString const REMOTE_PROVIDER_ZOS;      // "zOs"

    // Log file name patterns (filled with the component code) and delimiter.
    static char const LOG_FILE_NAME_CONSOLE[];      // "%sConsole.log"
    static char const LOG_FILE_NAME_TRACE[];        // "%sTrace.log"
    static char const LOG_FILE_NAME_AUDIT[];        // "%sAudit.log"
    static MuscleString const LOG_FILES_DELIMETER;  // "|"
    // The masks the three logs are registered for.
    static unsigned long const REGISTERED_LOG_MASK_CONSOLE;  // 768
    static unsigned long const REGISTERED_LOG_MASK_TRACE;    // 3072
    static unsigned long const REGISTERED_LOG_MASK_AUDIT;    // 4096
    // Longest piece of one log line.
    static constexpr unsigned kLogPieceLength = 701;
    // Recycled trace files kept in the old-logs folder (beside the current
    // one, each at most LogRetentionOnSizeMB): a busy trace keeps a bounded
    // size, while console and audit files stay until OldLogsRetention and
    // OldAuditLogsRetention remove them, or OldLogsRetentionOnSizeMB and
    // OldAuditLogsRetentionOnSizeMB the oldest of their kinds' old files.
    static constexpr unsigned kOldTraceLogsKept = 10;

    static CKWDKeyward* GetInstance();

    // --- what the program hands over before Init (not owned) ---
    void SetConfiguration(IKWDEngineConfiguration* configuration) {
        m_pConfiguration = configuration;
    }
    IKWDEngineConfiguration* GetConfiguration() const { return m_pConfiguration; }
    void SetSessionSupplier(IKWDVaultSessionSupplier* supplier) { m_pSessionSupplier = supplier; }
    IKWDVaultSessionSupplier* GetSessionSupplier() const { return m_pSessionSupplier; }

    // --- registries (a pointer already there is not inserted again) ---
    void AddLongRunningJob(CQZGJob* job);
    void AddController(IQZController* controller);
    // Takes ownership.
    void AddComponentLogger(QZRegCompLoggerBase* logger);
    size_t GetLongRunningJobsCount() const { return m_longRunningJobs.size(); }

    // --- accessors ---
    QZProviderEngineId const& GetEngineId() const { return m_engineId; }
    // The engine name and product name of the last Init, kept beyond the
    // object's life (messages and the system log may still need them).
    static std::string GetEngineName();
    static std::string GetProductName();
    static std::string GetComponentCode();
    CQZGThreadPool* GetApplicationsPool() const { return m_pApplicationsPool; }
    // The TCP server of the daemon's port; null before Init made it and
    // after Terminate.
    CKWDTcpServer* GetTcpServer() const { return m_pTcpServer; }
    CQZGThreadPool* GetProviderPool() const { return m_pProviderPool; }
    CQZGLogger* GetTraceLogger() const { return m_pTraceLog; }
    CQZGUnixFSFileName GetLogsFolder() const { return m_logsFolder; }
    CQZGUnixFSFileName GetCredFile() const { return m_credFile; }
    MuscleString GetInstalledCliClient() const { return m_installedCliClient; }
    MuscleString GetMaintenanceGroup() const { return m_maintenanceGroup; }
    // Empty when no metrics file is written (none set, or one refused with
    // 388W at the start).
    std::string GetMetricsFile() const { return m_metricsFile; }
    int GetMetricsInterval() const { return m_nMetricsInterval; }
    // The group the metrics file is given; -1: none (mode 0644).
    long GetMetricsGroupId() const { return m_nMetricsGroupId; }
    CQZGUnixFSFileName GetVaultFile() const { return m_vaultFile; }
    CQZGUnixFSFileName GetTempFolder() const { return m_tempFolder; }
    CQZGUnixFSFileName GetConfFolder() const { return m_confFolder; }
    bool IsFIPSWanted() const { return m_bFIPSWanted; }
    Stringic GetRemoteProviderType() const { return m_strRemoteProviderType; }
    int GetInstalledProvidersCount() const { return m_nInstalledProviders; }
    void SetInstalledProvidersCount(int count) { m_nInstalledProviders = count; }
    int GetProviderType() const { return m_nProviderType; }
    void SetProviderType(int type) { m_nProviderType = type; }
    bool IsZELMode() const { return (m_nProviderType & PROVIDER_TYPE_ZEL) != 0; }
    bool IsRUXMode() const { return (m_nProviderType & PROVIDER_TYPE_RUX) != 0; }
    // "DAX" with both bits, else "RUX" with bit 2, else "ZEL".
    MuscleString GetModeDisplayName() const;
    // Called when the main parameters file could not be taken from the Vault:
    // the configuration's own rule (QZEngineDaemonServices::ShortenParmsRefreshInterval),
    // which reaches this object's refresh job through the services it installed.
    void UseShortParmsRefreshInterval();
    // The milliseconds a stop waits for a pool's jobs after ShutdownTimeoutSec
    // `seconds`: without a limit (a negative value) as long as the pool
    // allows, 0xFFFFFFFF.
    static unsigned long ShutdownWaitMs(int64_t seconds);
    // What a parameter refresh changes of the running daemon (main thread
    // during start-up, the refresh job's thread afterwards).
    bool HasParametersRefreshJob() const { return m_pParametersRefreshJob != nullptr; }
    void SetParametersRefreshInterval(int seconds);
    bool HasLogRecyclingJob() const { return m_pLogRecyclingJob != nullptr; }
    // The current debug levels, applied to every registered component logger.
    void ApplyAllDebugLevels();

    // How the start's checks of its files act (the start-up steps below
    // that take one). A start makes the folders that are missing, makes the
    // checks that need root only as root, and logs the notes once its
    // console log is open. The configuration check (`readOnly`) runs the
    // same checks, so that it finds what a start refuses, but only reads: a
    // missing folder is named in `missing` as what a start makes, and run
    // as another user than root the checks only root makes, and the reads
    // of files that user may not read, are named in `notMade`. A fault
    // throws in both, with the same message.
    struct FileChecks {
        // A warning or a piece of information of the start's: its log
        // categories and its text with its number, without the prefix.
        struct Note {
            unsigned long categories;
            std::string text;
        };
        bool readOnly = false;
        std::vector<Note> notes;
        std::vector<std::string> missing;
        std::vector<std::string> notMade;
        // Names a check not made, once however often the start meets it.
        void NotMade(std::string const& line);
        // Whether a check that needs root is made: as root always; by
        // another user a start passes it by and the check names it.
        bool AsRoot(std::string const& what);
        // Whether a file is read: always by a start (whose read then fails
        // as it fails); by the check as another user than root only where
        // that user may read it, else the check names it.
        bool Readable(std::string const& what, std::string const& path);
    };

    // --- life cycle ---
    void Init(QZProviderEngineId const& engineId);
    // The configuration check (keyward -check): reads the basic file, the
    // Vault file and the credential file as Init does, through the start's
    // own checks (FileChecks, read-only) and with the same exceptions, and
    // connects to nothing, writes no log and makes no folder. What it found,
    // one line each; the notes, the missing folders and the checks not made
    // in `checks`; the main parameters file's local copy (which a start
    // replaces by the Vault's) in `mainFile`, whose cache folders and files
    // CheckCacheFolders(checks) then checks once its values are taken.
    std::vector<std::string> CheckConfiguration(QZProviderEngineId const& engineId,
                                                FileChecks& checks, CQZGUnixFSFileName& mainFile);
    // Starts the provider pool with the long-running jobs (before the 035I
    // line: a pool the process limits leave without its threads fails the
    // start with 052E naming the limit). Throws as Init.
    void StartProviderPool();
    // Waits for the stop flag, then stops what Init and StartProviderPool
    // started.
    void Run();
    // Logs every step, stops and deletes what the object owns and the
    // object itself. Never throws: a failing step is logged and the
    // sequence goes on.
    void Terminate(bool failed) noexcept;
    static void SetStopFlag();
    static bool IsStopFlagSet();
    static bool IsStopFlagSetCallback(void* context);
    // The signal the break handler saw last (0 when none).
    static int GetStopSignal();
    // The break handler itself (SIGINT and SIGTERM set the stop flag; every
    // other signal is ignored), for the service library's signal set-up.
    static void BreakHandler(int signal);
    // The exception callback of both pools.
    static void OnException(CQZGThread* thread);

    // Lets the TCP server listen (the init callback, before its 035I line);
    // nothing before Init made the server. Throws as CKWDTcpServer::Listen.
    void StartListening();

    // --- start-up steps (called by Init) ---
    // The engine identity and the names the messages carry.
    void TakeEngineId(QZProviderEngineId const& engineId);
    void SetConfFolder(CQZGUnixFSFileName const& folder);
    void SetBinFolder();
    CQZGParmsDescriptor* GetBasicFileDescriptor();
    void ReadBasicFile(FileChecks& checks);
    // Whether basic_keyward.conf still passes the checks of ReadBasicFile
    // (trusted path, syntax, mandatory keys); its values are not taken. When
    // it does not, a console and trace line names the file and the reason.
    // Never throws. For a parameter reload while the daemon runs.
    bool BasicFileStillReads();
    // The checks of the files the basic file names, in the order of the
    // start, before its logs are open: the Vault and credential files (038E,
    // 039E), the folders (044E, made when missing, 040E), the log files
    // already there, the credential file's mode (351W), the keys given
    // twice in the basic, Vault and credential files (338W) and the remote
    // provider type (303I, 001E).
    void CheckStartFiles(FileChecks& checks);
    // The basic file's Vault and credential files and folders; the temp
    // folder, where downloads land, is also the daemon's user's private
    // folder (044E otherwise, for any user, and never changed).
    void CheckBasicFile(FileChecks& checks);
    // The local copies of the main and the provider's own parameters files
    // and the local overrides file, which a start reads when the Vault is
    // away, pass the rule of the daemon's own files (044E), whether or not
    // the Vault's copy then comes; a start holds every later parameters
    // refresh to the same rule (the refresh then reads none of them).
    void CheckParameterCopies(FileChecks& checks, Stringic const& providerUser);
    // The Vault file read as the start loads it (054E when it does not
    // read), and its time-outs at values a call to the Vault can succeed
    // with (054E naming the key, its line and the daemon's range): the
    // shared reader, which the other tools use too, takes 0. For the
    // configuration check.
    std::unique_ptr<CQZSVault> ReadVaultFile();
    // The same judgement of the values at a start, of the Vault the session
    // supplier loaded (it refused a file that does not read); nothing where
    // it shows none.
    void CheckVaultFileValues(CQZSVault const* loaded);
    void CheckLogFiles(FileChecks& checks);
    // A note (351W) when the credential file may be read by its group or
    // other users.
    void CheckCredFileMode(FileChecks& checks);
    void NoteRepeatedKeys(FileChecks& checks);
    // The notes of the basic file's values: the remote provider type taken
    // (303I), a MaintenanceGroup that names no group (373W), a relative
    // InstalledCLIClient (374W, and the path is left out).
    void CheckBasicFileValues(FileChecks& checks);
    void CheckMetricsFile(FileChecks& checks);
    // The start's notes, as console lines (once the console log is open).
    void LogNotes(FileChecks const& checks);
    // The cache folders and files of the main parameters file's values
    // (QZEngineConfSupplier): relative ones refused, and as root the
    // configuration cache's folder and file and, with the persistent
    // password cache, its folder and file pass the rule of the daemon's own
    // files, or 044E throws; a missing folder is made (0700) before the
    // caches are loaded.
    void CheckCacheFolders(FileChecks& checks);
    // Locks the logs folder (flock on the folder itself, held until the
    // process ends) before anything of a start touches a file there or
    // elsewhere: a second start over a running daemon's folder would rotate
    // its logs into old/, log on and rewrite what that daemon owns. A folder
    // that another process holds throws 350E naming the folder and, where
    // /proc/locks shows it, that process.
    void HoldLogsFolder();

    // A SERVICE start's claim on the host's service files (the pid file and
    // the guard's marker beside it), named before Init: the start's file
    // checks then take an exclusive lock on `path` first, before the logs
    // folder's (HoldServiceLock). The file is made 0644 where missing and
    // never replaced or removed, so that every start locks the same file;
    // the lock is held until the process ends.
    static void ClaimServiceLock(char const* path);
    // Takes the claimed lock (nothing where none was claimed). Raises 389E,
    // naming the holder's process, where another daemon holds it: that start
    // stops before it changes any file (the running daemon's pid file and
    // marker stay as they are). A lock that cannot be had for any other
    // reason is 389E too: the start cannot tell that no other service runs.
    static void HoldServiceLock();
    // Whether this process holds it (a start refused by it owns no file).
    static bool HoldsServiceLock();

    void CreateLogFiles();
    // Unregisters the three log files from the log manager (Terminate).
    void CloseLogFiles();
    // Closes the console, trace and audit logs and opens them again by
    // their names: after a rotation renamed them, the lines go on into new
    // files. The wait loop runs it at a SIGHUP.
    void ReopenLogFiles();
    void ApplyLogRetention();
    void InitLogger();
    void CreateComponentLoggers();
    void InitComponentLoggers();
    void ApplyDebugLevels(QZRegCompLoggerBase* logger);
    void RegisterDataMappers();
    // Installs the break handler for SIGINT and SIGTERM and ignores SIGHUP
    // and SIGPIPE.
    static void InstallSignalHandlers();

    // --- logging ---
    static void LogWrite(CQZGLogMessageInfo& record);
    // From here on the start has failed: the console lines that end it
    // (037E) go to standard error as well where they did not go there
    // already (the console log is open, and standard output is no terminal
    // that shows them), so that whoever started the daemon, by hand or as a
    // service, reads why it did not start.
    static void MarkStartFailed();
    // What an administrator must do before the daemon can start, noted by
    // the step that found it (a password the Vault refused, one that
    // expired and could not be changed): a failed start shows each after
    // its 037E line on standard error, where whoever started it reads it.
    static void NoteStartRemedy(std::string const& remedy);
    static std::vector<std::string> StartRemedies();
    // 1 error (code ending E), 2 warning (W), 4 information (anything else).
    static int GetEventLogType(CQZGLogMessageInfo const& record);

    // --- host identity and cache files ---
    static Stringic GetLocalIPAddress();
    static Stringic GetLocalHostname();
    static std::list<Stringic> GetLocalHosts();
    // Loads the cache from its persistent file; when the file cannot be
    // opened logs `message` and creates it; when it is damaged logs 225E,
    // sets it aside, logs 320I and writes a new one.
    static void InitCacheFromPersistentFile(CQZCache* cache, bool verify,
                                            MuscleString const& fileName,
                                            MuscleString const& message);

    static CKWDKeyward* m_pKeyward;
    static CQZGCriticalSection* m_pcsSingletonCriticalSection;

private:
    // --- the start's steps, in Init's order (kStartSteps) ---
    // What they hand on to one another (CKWDKeyward.cpp).
    struct StartRun;
    // The locale, the engine's names, the first logger, the exception handler.
    void SetLocaleAndLogs(StartRun& run);
    // The folders, the basic file and the files it names, the logs folder's
    // lock, the log files and the start's notes.
    void CheckFiles(StartRun& run);
    void StartComponentLoggers(StartRun& run);
    // The signal handlers, the service library, the cache cipher, the Vault
    // file, the controllers' preparation.
    void StartVaultLibrary(StartRun& run);
    // The main session, the parameters and what they set (log retention,
    // data mappers, cache folders, the configuration cache).
    void LoadParameters(StartRun& run);
    // The provider user's type and the providers installed (323I, 032I).
    void ReportProviderUser(StartRun& run);
    // The exception handling asked for and the FIPS mode (375E).
    void TakeCryptoSettings(StartRun& run);
    void StartRefreshJob(StartRun& run);
    // The host's names, the process events, the exec records, the reader of
    // callers' processes (341E).
    void FollowTheHost(StartRun& run);
    void StartTcpServer(StartRun& run);
    // The parameters' initial values and the log recycling job.
    void LogParameters(StartRun& run);
    void StartApplicationsPool(StartRun& run);
    // The controllers started, the configuration's operation.
    void StartOperation(StartRun& run);
    static void (CKWDKeyward::*const kStartSteps[])(StartRun&);

    // Reads basic_keyward.conf of the configuration folder into a new
    // stream in `file` and validates it. Throws the trusted-path refusal
    // or the parameter layer's exception.
    void LoadBasicFile(std::unique_ptr<CQZGParmsStreamFile>& file, FileChecks& checks);
    CKWDKeyward();
    ~CKWDKeyward();
    CKWDKeyward(CKWDKeyward const&) = delete;
    CKWDKeyward& operator=(CKWDKeyward const&) = delete;

    // One step of Terminate; a failure is logged with 099E and the sequence goes on.
    template <class F>
    void TerminationStep(char const* what, F&& step) noexcept;
    // `oldKept`: CQZGLoggerBase::SetOldLogsKept (0 keeps every old file).
    CQZGLogger* CreateLog(char const* pattern, unsigned long columns, unsigned long mask,
                          unsigned oldKept = 0);
    static void FillLocalHosts();

    CQZGUnixFSFileName m_credFile;
    CQZGUnixFSFileName m_logsFolder;
    // The descriptor of HoldLogsFolder's lock, or -1.
    int m_logsFolderLock = -1;
    CQZGUnixFSFileName m_tempFolder;
    bool m_bFIPSWanted = false;
    // The basic file's parameters given twice, logged once the logs are open.
    std::vector<std::string> m_basicFileRepeats;
    CQZGUnixFSFileName m_binFolder;
    int m_nInstalledProviders = -1;
    CQZGUnixFSFileName m_vaultFile;
    int m_nProviderType = 0;
    CKWDParametersRefreshJob* m_pParametersRefreshJob = nullptr;
    CKWDLogRecyclingJob* m_pLogRecyclingJob = nullptr;
    CQZGUnixFSFileName m_confFolder;
    CQZGParmsDescriptor* m_pBasicFileDescriptor = nullptr;
    CQZXMLLib* m_pXmlLib = nullptr;
    CKWDTcpServer* m_pTcpServer = nullptr;
    CQZGThreadPool* m_pApplicationsPool = nullptr;
    CQZGThreadPool* m_pProviderPool = nullptr;
    CQZGLogger* m_pConsoleLog = nullptr;
    CQZGLogger* m_pTraceLog = nullptr;
    CQZGLogger* m_pAuditLog = nullptr;
    CQZGUnixFSFileName m_localParmsFolder;
    Stringic m_strMainParmsVaultFolder;
    Stringic m_strMainParmsFileName;
    Stringic m_strMainParmsSafe;
    Stringic m_strRemoteProviderType;
    std::list<MuscleString> m_initialTraceLevels;
    long m_nCacheKeyFlags = 0;
    MuscleString m_strCacheKeyClientApp;
    MuscleString m_installedCliClient;
    MuscleString m_maintenanceGroup;
    std::string m_metricsFile;
    int m_nMetricsInterval = DEFAULT_METRICS_INTERVAL;
    MuscleString m_metricsGroup;
    long m_nMetricsGroupId = -1;
    std::set<CQZGJob*> m_longRunningJobs;
    std::set<IQZController*> m_controllers;
    std::set<QZRegCompLoggerBase*> m_componentLoggers;  // owned
    QZProviderEngineId m_engineId;
    IKWDEngineConfiguration* m_pConfiguration = nullptr;
    IKWDVaultSessionSupplier* m_pSessionSupplier = nullptr;
};
