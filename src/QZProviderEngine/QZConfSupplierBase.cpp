/*
 * Gives the suppliers the list comparison that decides whether a new list replaces the stored one.
 */
#include "QZProviderEngine/QZConfSupplierBase.h"

QZConfSupplierBase::~QZConfSupplierBase() = default;

bool QZConfSupplierBase::AreListsEqual(StringList const& first, StringList const& second) {
    // The loop indexes second by first's length, so unequal sizes must leave here.
    if (first.size() != second.size())
        return false;
    for (size_t i = 0; i < first.size(); ++i)
        if (!(first[i].ToLowerCase().MuscleString::operator==(second[i].ToLowerCase())))
            return false;
    return true;
}
