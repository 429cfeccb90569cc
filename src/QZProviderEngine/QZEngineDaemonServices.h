#pragma once
// What the daemon's configuration needs of the daemon object: its engine
// name, whether it serves password requests, its parameters refresh and log
// recycling jobs, the re-application of log retention and debug levels, its
// component logger, and the raising of the daemon's own exceptions.
//
// The daemon object lives above this layer, so it reaches the configuration
// through this interface: at start-up it installs its own services with
// Install (before the first parameters are loaded) and they stay installed
// until the process ends. Until then a stand-in answers: the name "keyward",
// no ZEL mode, no jobs, nothing to re-apply, every line dropped, and every
// exception raised as a CQZGComponentException (component "AP") that carries
// the daemon class's name, after the daemon's 009E line.
//
// The configuration tells the daemon's exceptions apart by their class name
// (QZIsEngineException), so it never includes the daemon's headers.
//
// Thread-safety: Get and Install may be called from any thread; the
// services themselves are called from the thread that loads, distributes or
// reads parameters, and must be thread-safe.

#include <cstdarg>
#include <string>

class CQZCache;
class CQZGException;
class CQZGLogMessageInfo;

class QZEngineDaemonServices {
public:
    // Category bits of the daemon's component logger.
    static constexpr unsigned int LOG_CATEGORY_CONSOLE = 1;
    static constexpr unsigned int LOG_CATEGORY_ERRORS = 2;
    static constexpr unsigned int LOG_CATEGORY_EXCEPTIONS = 4;
    static constexpr unsigned int LOG_CATEGORY_TRACE = 8;

    // The interval the parameters refresh job falls back to after a refresh
    // that could not reach the Vault.
    static constexpr int SHORT_PARMS_REFRESH_INTERVAL = 120;

    virtual ~QZEngineDaemonServices();

    // The services in force (the stand-in until Install); never null.
    static QZEngineDaemonServices* Get();
    // Installs the daemon's services (null puts the stand-in back); not owned.
    static void Install(QZEngineDaemonServices* services);

    virtual std::string GetEngineName() const;
    virtual bool IsZELMode() const;
    virtual bool HasParametersRefreshJob() const;
    virtual void SetParametersRefreshInterval(int seconds);
    virtual bool HasLogRecyclingJob() const;
    virtual void ApplyLogRetention();
    virtual void ApplyDebugLevels();
    // Writes one line through the daemon's component logger.
    virtual void LogMessage(CQZGLogMessageInfo& line);
    // Raises the daemon's exception of class `exceptionName`.
    [[noreturn]] virtual void RaiseException(std::string const& exceptionName,
                                             std::string const& sourceClass,
                                             std::string const& message, int code, int codeEx,
                                             std::string const& file, int line);

    // Loads the cache from its storage file at `path`. A file that cannot be
    // opened (a first start) logs `missingMessage` (console, trace) and is
    // created by a save; any other failure logs 225E, sets the damaged file
    // aside, logs 320I and writes a new file.
    virtual void InitCacheFromPersistentFile(CQZCache* cache, bool verify, std::string const& path,
                                             char const* missingMessage);

    // When AutomaticParmsRefreshInterval is above 0, it becomes 120 and the
    // parameters refresh job, when there is one, takes the new interval.
    void ShortenParmsRefreshInterval();
};

// Class names of the daemon's exceptions that the configuration raises or
// catches.
namespace QZEngineException {
inline constexpr char kInitializationError[] = "CKWDKeywardInitializationErrorException";
inline constexpr char kConnectionToVault[] = "CKWDKeywardErrorConnectionToVaultException";
inline constexpr char kStoreFailed[] = "CKWDKeywardStoreFailed";
inline constexpr char kDeleteFileFailed[] = "CKWDKeywardDeleteFileFailed";
inline constexpr char kSectionDoesNotExist[] = "CKWDConfSectionDoesNotExistException";
inline constexpr char kComponentNotFound[] = "CKWDConfComponentNotFoundException";
inline constexpr char kXmlValidation[] = "CKWDConfXmlValidationException";
inline constexpr char kFileLoad[] = "CKWDConfFileLoadException";
inline constexpr char kFailedRetrieveGlobalVariable[] = "CKWDFailedRetrieveGlobalVariable";
inline constexpr char kComponentAlreadyRegistered[] = "CKWDConfComponentAlreadyRegisteredException";
inline constexpr char kSectionFileAlreadySet[] = "CKWDConfSectionFileAlreadySetException";
inline constexpr char kFatal[] = "CKWDFatalException";
inline constexpr char kInternalError[] = "CKWDKeywardInternalErrorException";
}  // namespace QZEngineException

// True when `e` is the daemon's exception of that class.
bool QZIsEngineException(CQZGException const& e, char const* exceptionName);

// Formats one line (the format is the caller's literal) and writes it
// through the daemon's logger with its source; `prefixes` false switches off
// the product and the component prefix.
void QZEngineLog(unsigned int mask, bool prefixes, std::string const& sourceClass, char const* file,
                 int line, char const* format, ...) __attribute__((format(printf, 6, 7)));

// Raises the daemon's exception `exceptionName` with codes -1 and `codeEx`.
[[noreturn]] void QZEngineRaise(char const* exceptionName, std::string const& sourceClass,
                                std::string const& message, int codeEx, char const* file, int line);
