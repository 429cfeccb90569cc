#pragma once
// Validators of Vault names and request fields on 8-bit texts (lengths in
// bytes), checked by the client side before it sends a request.
//
// Each returns 0 for a valid value. For an invalid one it reports a client
// message ("QZSVL001E" to "QZSVL020E") on the calling thread's error stack
// (which also logs it) and returns that message's number, a negative value.
// mandatory false makes an empty value valid without further checks.
// Nothing throws for an invalid value; exceptions of the Unicode string and of
// the message registry pass through. Per thread, no shared state.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGVaultFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

// A Vault folder path under "Root" (backslash-separated), at most 170 bytes.
std::int64_t ValidateFolderName(CQZGVaultFileName const& folder, bool mandatory);
std::int64_t ValidateLocationName(CQZGVaultFileName const& location, bool mandatory);
// An object name in a folder: name, folder and one separator at most 170 bytes.
std::int64_t ValidateObjectName(CQZGVaultFileName const& name, CQZGVaultFileName const& folder,
                                bool mandatory);
// At most 128 bytes; a slash is allowed.
std::int64_t ValidateUserName(MuscleString const& user, bool mandatory);
// At most 28 bytes; no dot.
std::int64_t ValidateSafeName(MuscleString const& safe, bool mandatory, bool wildcardsAllowed);
// The request reason: at most 3699 bytes.
std::int64_t ValidateFieldValue(MuscleString const& reason, bool mandatory);
// The code-page text as a Unicode string through ValidateUserNameStrictI18N.
std::int64_t ValidateUserNameStrict(MuscleString const& user, bool mandatory,
                                    bool wildcardsAllowed);
// ValidateUserName; when that fails, ValidateUserNameStrict without wildcards
// decides (the first failure's message stays on the stack).
std::int64_t ValidateUserNameFull(MuscleString const& user, bool mandatory);
// Through a destructible Unicode copy and ValidatePasswordI18N.
std::int64_t ValidatePassword(MuscleString const& password, bool mandatory, bool lengthLimited);
// "Search in all" values through ValidateFieldValueI18N.
std::int64_t ValidateFieldValueNarrow(MuscleString const& values, bool mandatory);
// Every pattern is accepted: 1.
std::int64_t ValidatePattern(MuscleString const& pattern);
