#include "QZProviderEngine/KWDAbandonedCopies.h"

#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "VQOSLib/xreplacefileunix.h"

namespace {

constexpr char kUnit[] = "QZProviderEngine/KWDAbandonedCopies";

}  // namespace

void KWDRemoveAbandonedCopies(std::string const& path, char const* what) {
    if (path.empty())
        return;
    int removed = 0;
    if (XRemoveAbandonedReplacements(path.c_str(), &removed) != 0 || removed == 0)
        return;
    CKWDKeywardLogger::Write(
        QZRegCompLoggerBase::LOG_CATEGORY_CONSOLE | QZRegCompLoggerBase::LOG_CATEGORY_TRACE,
        kKWDStaticSource, kUnit, __LINE__,
        "039I Removed %d unfinished copies of %s [%s] that an ended process left.", removed, what,
        path.c_str());
}
