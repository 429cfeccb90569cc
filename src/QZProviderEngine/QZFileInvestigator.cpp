/*
 * Traces the path and then lets CKWDCryptoUtils hash the file; with the trace first, a hash that
 * throws still leaves the path on record.
 */
#include "QZProviderEngine/QZFileInvestigator.h"

#include <typeinfo>

#include "KeywardProtocol/CKWDCryptoUtils.h"
#include "QZCallerFacts/QZAuthLog.h"

namespace {
constexpr char kUnit[] = "QZProviderEngine/QZProviderEngine/QZFileInvestigator";
}

QZFileInvestigator::~QZFileInvestigator() = default;

MuscleString QZFileInvestigator::GetFileHash(MuscleString const& path) {
    QZ_AUTH_TRACE_CODED(typeid(this).name(), "264I Calculating hash value for file [%s]",
                        path.Cstr());
    return CKWDCryptoUtils::GetFileHash(Stringic(path), 0, 0);
}
