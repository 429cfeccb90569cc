/*
 * Gives the configuration layer one access point to the daemon, with the base class's own method
 * bodies serving as the defaults. The free functions QZEngineLog and QZEngineRaise look up the
 * current services through Get on each call, so a later Install redirects them without any change
 * in their callers. The default RaiseException logs through that same route before it throws, so
 * its line goes to whichever services are installed at that moment.
 */
#include "QZProviderEngine/QZEngineDaemonServices.h"

#include <atomic>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"

namespace {

QZEngineDaemonServices g_standIn;
std::atomic<QZEngineDaemonServices*> g_installed{nullptr};

}  // namespace

QZEngineDaemonServices::~QZEngineDaemonServices() = default;

// The acquire load pairs with the release store in Install: a thread that sees the new pointer
// also sees everything written to the object before it was installed. The pointer is borrowed, so
// the object must outlive every use of it.
QZEngineDaemonServices* QZEngineDaemonServices::Get() {
    QZEngineDaemonServices* const services = g_installed.load(std::memory_order_acquire);
    return services != nullptr ? services : &g_standIn;
}

void QZEngineDaemonServices::Install(QZEngineDaemonServices* services) {
    g_installed.store(services, std::memory_order_release);
}

std::string QZEngineDaemonServices::GetEngineName() const {
    return "keyward";
}

bool QZEngineDaemonServices::IsZELMode() const {
    return false;
}

bool QZEngineDaemonServices::HasParametersRefreshJob() const {
    return false;
}

void QZEngineDaemonServices::SetParametersRefreshInterval(int) {}

bool QZEngineDaemonServices::HasLogRecyclingJob() const {
    return false;
}

void QZEngineDaemonServices::ApplyLogRetention() {}

void QZEngineDaemonServices::ApplyDebugLevels() {}

void QZEngineDaemonServices::LogMessage(CQZGLogMessageInfo&) {}

// With message "X", code -1 and codeEx 5, the logged line reads "009E keyward exception occurred.
// X (Codes: -1, 5)".
void QZEngineDaemonServices::RaiseException(std::string const& exceptionName,
                                            std::string const& sourceClass,
                                            std::string const& message, int code, int codeEx,
                                            std::string const& file, int line) {
    QZEngineLog(LOG_CATEGORY_EXCEPTIONS, true, sourceClass, file.c_str(), line,
                "009E %s exception occurred. %s (Codes: %d, %d)", GetEngineName().c_str(),
                message.c_str(), code, codeEx);
    throw CQZGComponentException(exceptionName, sourceClass, message, code, codeEx, file, line,
                                 "AP", true, true);
}

// Only a successful load returns early; both handlers fall through to the final save. An exception
// thrown by that save, or inside a handler, reaches the caller.
void QZEngineDaemonServices::InitCacheFromPersistentFile(CQZCache* cache, bool verify,
                                                         std::string const& path,
                                                         char const* missingMessage) {
    constexpr unsigned kConsoleTrace = LOG_CATEGORY_CONSOLE | LOG_CATEGORY_TRACE;
    try {
        cache->LoadFromPersistentStorage(verify);
        return;
    } catch (CachePersistentStorageOpenException const&) {
        // The message is passed as an argument to "%s", so a percent sign in it is not read as a
        // conversion.
        QZEngineLog(kConsoleTrace, true, "QZEngineDaemonServices", __FILE__, __LINE__, "%s",
                    missingMessage);
    } catch (CQZGException const& e) {
        QZEngineLog(kConsoleTrace, true, "QZEngineDaemonServices", __FILE__, __LINE__,
                    "225E Failure in loading cache persistent file %s (Error: %s)", path.c_str(),
                    e.GetMessage().c_str());
        // This has to come before the save below, which writes the new file.
        cache->SaveCorruptedPersistentStorage();
        QZEngineLog(kConsoleTrace, true, "QZEngineDaemonServices", __FILE__, __LINE__,
                    "320I Creating new cache persistent file %s", path.c_str());
    }
    cache->SaveToPersistentStorage(verify, false);
}

void QZEngineDaemonServices::ShortenParmsRefreshInterval() {
    QZEngineConfSupplier* const supplier = QZEngineConfSupplier::GetInstance();
    // Zero or a negative value is left as it is, while 3600, for instance, becomes 120.
    if (supplier->Number("AutomaticParmsRefreshInterval") <= 0)
        return;
    supplier->SetNumber("AutomaticParmsRefreshInterval", SHORT_PARMS_REFRESH_INTERVAL);
    if (HasParametersRefreshJob())
        SetParametersRefreshInterval(SHORT_PARMS_REFRESH_INTERVAL);
}

bool QZIsEngineException(CQZGException const& e, char const* exceptionName) {
    // The match is on the name the exception carries, not on its C++ type.
    return e.GetExceptionName() == exceptionName;
}

void QZEngineLog(unsigned int mask, bool prefixes, std::string const& sourceClass, char const* file,
                 int line, char const* format, ...) {
    va_list args;
    va_start(args, format);
    CQZGLogMessageInfo info(mask, nullptr, format, args);
    // The constructor must have finished with args by here, since a va_list cannot be read after
    // va_end.
    va_end(args);
    info.SetSourceInfo(sourceClass, file, line);
    info.SetUseProductPrefix(prefixes);
    info.SetUseComponentPrefix(prefixes);
    QZEngineDaemonServices::Get()->LogMessage(info);
}

void QZEngineRaise(char const* exceptionName, std::string const& sourceClass,
                   std::string const& message, int codeEx, char const* file, int line) {
    QZEngineDaemonServices::Get()->RaiseException(exceptionName, sourceClass, message, -1, codeEx,
                                                  file, line);
    // An installed raiser must throw; one that returns still ends the caller.
    throw CQZGComponentException(exceptionName, sourceClass, message, -1, codeEx, file, line, "AP",
                                 true, true);
}
