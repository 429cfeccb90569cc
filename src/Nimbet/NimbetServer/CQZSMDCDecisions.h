#pragma once
// Whether a transaction of the session transactions manager may answer
// from the session's metadata cache, and whether its result may update it.
//
// The three decisions look at what the manager knows of its session
// instance (QZSMDCFacts) in a fixed order; the first test that applies
// decides, and every "no" carries the one line that explains it (logged by
// the manager with the metadata-cache category 0x10). The last steps need
// the instance (the owner test of a Safe, the Safes part of the cache and
// the user's personal Safes list) and are asked only when every earlier
// test passed, through the callables the manager gives.
//
// Pure functions: no lock, no state, no error stack.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

// Bits of SessionOptions the decisions read.
enum : unsigned long long {
    QZS_SESSION_USE_METADATA_CACHE = 0x8,
    QZS_SESSION_DONT_USE_FILES_METADATA_CACHE = 0x10,
};

struct QZSMDCFacts {
    unsigned long long sessionOptions = 0;  // of the effective session
    bool bundleOpen = false;
    bool disabledOnce = false;       // DisableMDCOnce
    bool filesDisabledOnce = false;  // DisableMDCFilesOnce
    bool logonCalled = false;
    bool parentLogonMissing = false;  // a parent instance on which logon was not called
};

struct QZSMDCDecision {
    bool use = false;
    std::string reason;  // the line of a "no"; empty for a yes and a silent no
};

namespace qzs_mdc {
inline constexpr char kFilesOff[] =
    "Transaction will not use MDCFiles, because the session option UseMetaDataCache is off.";
inline constexpr char kFilesDontUse[] =
    "Transaction will not use MDCFiles, because the session option "
    "SessionDontUseFilesMetaDataCache is on.";
inline constexpr char kFilesBundle[] =
    "Transaction will not use MDCFiles, because bundle is started.";
inline constexpr char kFilesDisabled[] =
    "Transaction will not use MDCFiles, because it's disabled once.";
inline constexpr char kFilesNoLogon[] =
    "Transaction will not use MDCFiles, because user is not logged on.";
inline constexpr char kFilesNoAgent[] =
    "Transaction will not use MDCFiles, because Agent user is not logged on.";
inline constexpr char kFilesNotOwner[] =
    "Transaction will not use MDCFiles, because user is not an owner of this safe [";

inline constexpr char kSafesOff[] =
    "Transaction will not use MDCSafes, because the session option UseMetaDataCache is off.";
inline constexpr char kSafesBundle[] =
    "Transaction will not use MDCSafes, because bundle is started.";
inline constexpr char kSafesDisabled[] =
    "Transaction will not use MDCSafes, because it's disabled once.";
inline constexpr char kSafesNoLogon[] =
    "Transaction will not use MDCSafes, because user is not logged on.";
inline constexpr char kSafesNoAgent[] =
    "Transaction will not use MDCSafes, because Agent user is not logged on.";
inline constexpr char kSafesNoCache[] = "Transaction will not use MDCSafes, because it's off.";
inline constexpr char kSafesNoPersonal[] =
    "Transaction will not use MDCSafes, because MDCSafesUserPersonal is off.";

inline constexpr char kUpdateOff[] =
    "Transaction will not update MDC, because the session option UseMetaDataCache is off.";
inline constexpr char kUpdateBundle[] =
    "Transaction will not update MDC, because bundle was started. (MDC Update will occur in "
    "BundleExecute.)";

inline QZSMDCDecision No(std::string reason) {
    return {false, std::move(reason)};
}
}  // namespace qzs_mdc

// MDCFiles for `safeName`; `isOwner()` (the user owns the Safe) is the last
// test.
template <class TIsOwner>
QZSMDCDecision QZSDecideUseMDCFiles(QZSMDCFacts const& facts, char const* safeName,
                                    TIsOwner&& isOwner) {
    using namespace qzs_mdc;
    if ((facts.sessionOptions & QZS_SESSION_USE_METADATA_CACHE) == 0)
        return No(kFilesOff);
    if ((facts.sessionOptions & QZS_SESSION_DONT_USE_FILES_METADATA_CACHE) != 0)
        return No(kFilesDontUse);
    if (facts.bundleOpen)
        return No(kFilesBundle);
    if (facts.disabledOnce || facts.filesDisabledOnce)
        return No(kFilesDisabled);
    if (!facts.logonCalled)
        return No(kFilesNoLogon);
    if (facts.parentLogonMissing)
        return No(kFilesNoAgent);
    if (isOwner())
        return {true, {}};
    return No(std::string(kFilesNotOwner) + (safeName != nullptr ? safeName : "") + "].");
}

// MDCSafes. `hasSafesCache()` finds the Safes part of the effective
// session's cache; `personalUsable(checkOnly)` says whether the user's
// personal Safes list can be used (with checkOnly false it may fill a
// missing list through a SafesList call). With checkOnly the last "no" is
// silent.
template <class THasCache, class TPersonal>
QZSMDCDecision QZSDecideUseMDCSafes(QZSMDCFacts const& facts, bool checkOnly,
                                    THasCache&& hasSafesCache, TPersonal&& personalUsable) {
    using namespace qzs_mdc;
    if ((facts.sessionOptions & QZS_SESSION_USE_METADATA_CACHE) == 0)
        return No(kSafesOff);
    if (facts.bundleOpen)
        return No(kSafesBundle);
    if (facts.disabledOnce)
        return No(kSafesDisabled);
    if (!facts.logonCalled)
        return No(kSafesNoLogon);
    if (facts.parentLogonMissing)
        return No(kSafesNoAgent);
    if (!hasSafesCache())
        return No(kSafesNoCache);
    if (personalUsable(checkOnly))
        return {true, {}};
    return checkOnly ? No({}) : No(kSafesNoPersonal);
}

// Whether a result may be written into the cache; `ignoreBundle` is true
// in the bundle's execution (its calls update the cache then). The disable
// flags and the logon state do not count here.
QZSMDCDecision QZSDecideUpdateMDC(QZSMDCFacts const& facts, bool ignoreBundle);

// The name under which a service object is logged: its service name
// without the leading "VQSVC" ("VQSVCFileStore" gives "FileStore"); a name
// without that prefix unchanged.
MuscleString QZSTransactionName(MuscleString const& serviceName);
