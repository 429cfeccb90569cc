/*
 * Decides whether ICU's data is usable by trying to open a collator, unless a replacement probe is
 * set.
 */
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDataProbe.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace {

I18NDataProbe g_pProbe = nullptr;

}  // namespace

bool I18NBuiltInDataProbe() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Collator* probe = icu::Collator::createInstance(icu::Locale::getUS(), status);
    bool const available = U_SUCCESS(status) && probe != nullptr;
    delete probe;
    return available;
}

void SetI18NDataProbe(I18NDataProbe probe) {
    g_pProbe = probe;
}

I18NDataProbe GetI18NDataProbe() {
    // Null stands for the built-in probe, so the result can be called without a check.
    return g_pProbe != nullptr ? g_pProbe : I18NBuiltInDataProbe;
}
