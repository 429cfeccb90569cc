#include "Nimbet/NimbetServer/CQZSMDCDecisions.h"

#include <cstring>

QZSMDCDecision QZSDecideUpdateMDC(QZSMDCFacts const& facts, bool ignoreBundle) {
    using namespace qzs_mdc;
    if ((facts.sessionOptions & QZS_SESSION_USE_METADATA_CACHE) == 0)
        return No(kUpdateOff);
    if (ignoreBundle || !facts.bundleOpen)
        return {true, {}};
    return No(kUpdateBundle);
}

MuscleString QZSTransactionName(MuscleString const& serviceName) {
    constexpr char kPrefix[] = "VQSVC";
    constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
    char const* const text = serviceName.Cstr();
    if (std::strncmp(text, kPrefix, kPrefixLength) == 0)
        return MuscleString(text + kPrefixLength);
    return serviceName;
}
