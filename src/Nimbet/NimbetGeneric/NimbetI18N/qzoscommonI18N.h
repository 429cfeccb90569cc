#pragma once
// Validators of Vault names and request fields on Unicode strings (see
// qzoscommon.h for the results). Characters are tested on the UTF-8 form,
// lengths are code points unless said; names in messages are given in the
// operative code page.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

// The code-page text through ValidateFolderName / ValidateObjectName.
std::int64_t ValidateFolderNameI18N(CQZGI18NString const& folder, bool mandatory);
std::int64_t ValidateLocationNameI18N(CQZGI18NString const& location, bool mandatory);
std::int64_t ValidateObjectNameI18N(CQZGI18NString const& name, CQZGI18NString const& folder,
                                    bool mandatory);
// At most 128 code points; a slash is allowed.
std::int64_t ValidateUserNameI18N(CQZGI18NString const& user, bool mandatory);
// At most 128 code points; neither slash nor backslash (an asterisk only with
// wildcardsAllowed).
std::int64_t ValidateUserNameStrictI18N(CQZGI18NString const& user, bool mandatory,
                                        bool wildcardsAllowed);
std::int64_t ValidateUserNameFullI18N(CQZGI18NString const& user, bool mandatory);
// At most 28 code points.
std::int64_t ValidateSafeNameI18N(CQZGI18NString const& safe, bool mandatory,
                                  bool wildcardsAllowed);
// At most 39 code points when lengthLimited.
std::int64_t ValidatePasswordI18N(CQZGI18NDestructibleString const& password, bool mandatory,
                                  bool lengthLimited);
// "Search in all" values: at most 500 code points.
std::int64_t ValidateFieldValueI18N(CQZGI18NString const& values, bool mandatory);
// The request reason: at most 3699 UTF-16 code units.
std::int64_t ValidateFieldValueI18NEx(CQZGI18NString const& reason, bool mandatory);
// Every pattern is accepted: 1.
std::int64_t ValidatePatternI18N(CQZGI18NString const& pattern);
