#pragma once
// The translation of file-category names and values, as a client names them
// in a file search or an account creation, into the category IDs and values
// the Vault expects.
//
// Outside a bundle: both outputs are emptied; no names gives 0 (values
// without names are dropped); the names and the values are split at
// `split` (empty parts left out) and must be as many (else QZSTM124E); each
// name in order: "Description" and "Keywords" (case ignored) stay as they
// are, any other is resolved by `lookup`; a resolved name writes its ID as
// an unsigned decimal, then its value, each after `join` unless it is the
// first written entry, so a skipped entry leaves no gap. A lookup failing
// with QZSTM122E while `skipMissing` is set skips the entry; any other
// failure ends the walk with its code. When skipping is allowed and nothing
// was written: QZSTM120E (names) for "System", else QZSTM122E (names, Safe).
// An empty Safe name stands for "System" (the Vault-wide categories).
//
// In a bundle nothing is resolved (the Vault cannot be asked): the names
// and the values are copied as they are; values without names fail with
// QZSTM124E.
//
// `lookup(safeName, name, id)`: 0 with the category's ID, or the code of
// an error it pushed (QZSTM122E for a category the Safe does not have).
// Results: 0 or the code pushed (log category 1). Threads: the caller's.

#include <cstdint>
#include <functional>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

using QZSCategoryLookup = std::function<long(MuscleString const& safeName,
                                             CQZGI18NString const& name, std::uint64_t& id)>;

struct QZSCategoryTranslation {
    bool bundleOpen = false;
    MuscleString safeName;
    CQZGI18NString const* names = nullptr;
    CQZGI18NString const* values = nullptr;
    bool skipMissing = false;
    char const* split = ",";
    char const* join = ",";
};

long QZSTranslateCategoriesNamesToIDs(QZSCategoryTranslation const& in, CQZGI18NString& ids,
                                      CQZGI18NString& values, QZSCategoryLookup const& lookup);
