#pragma once
// What the refresh manager's source files share: the source position of its
// lines and exceptions, its log macro, the provider cache and the texts of
// its messages. Internal to the refresh manager.

#include <string>

#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

class CQZCache;

namespace kwdrefresh {

inline constexpr char kUnit[] = "KWDRefreshCacheManager";
// The source class: the run-time type name of a pointer to the manager.
inline constexpr char kClass[] = "P23CKWDRefreshCacheManager";
inline constexpr char kWildcard[] = "*";

inline constexpr unsigned kRefresh = QZRegCompLoggerBase::LOG_CATEGORY_REFRESH;
inline constexpr unsigned kErrors = QZRegCompLoggerBase::LOG_CATEGORY_ERRORS;
inline constexpr unsigned kConsole = QZRegCompLoggerBase::LOG_CATEGORY_CONSOLE;
inline constexpr unsigned kTrace = QZRegCompLoggerBase::LOG_CATEGORY_TRACE;

inline constexpr char kMsg007E[] =
    "007E Connection to the Vault has failed (Error: %s, Diagnostic Info: %d)";
inline constexpr char kMsg055E[] =
    "055E Vault transaction has failed during %s (Error:%s Diagnostic Info: %d)";
inline constexpr char kCacheRefresh[] = "Cache Refresh";

// The ZEL controller's cache (null when it has none).
CQZCache* ProviderCache();
// Whether the cache level is "None" (no connections or passwords cached).
bool CacheLevelIsNone();
// The 001E text with the engine name.
std::string InternalError(char const* what, int diagnostic);

// What leaves a cycle at a stop point once the daemon is stopping: a stop
// ends the cycle between two Vault calls or two steps of its own work.
struct CycleStopped {};
// Raises CycleStopped when the daemon is stopping.
void StopPoint();

}  // namespace kwdrefresh

#define REFRESH_LOG(mask, ...) \
    CKWDKeywardLogger::WriteFree(mask, kwdrefresh::kClass, kwdrefresh::kUnit, __LINE__, __VA_ARGS__)
#define REFRESH_TEXT(mask, text) \
    CKWDKeywardLogger::WriteText(mask, kwdrefresh::kClass, kwdrefresh::kUnit, __LINE__, text, false)
