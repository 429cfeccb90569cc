#pragma once
// CQZGVaultFileName: the name of an object inside the Vault (Safes, folders and
// files under the root folder "Root"). Its path operations use the backslash;
// names compare without regard to case (as Stringic), so ordered maps keyed by it
// treat paths that differ only in case as one key. IsValidPath adds the Vault rule
// that a path starts at "Root" (or "\Root" when a leading separator is allowed).
// Not thread-safe (as MuscleString).

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGVaultFileName : public Stringic {
public:
    CQZGVaultFileName() = default;
    CQZGVaultFileName(char const* text, unsigned maxLen = kNoLimit);
    CQZGVaultFileName(CQZGVaultFileName const& other) = default;
    CQZGVaultFileName(MuscleString const& other);
    CQZGVaultFileName(CQZGVaultFileName const& s, unsigned begin, unsigned end = kNoLimit);
    ~CQZGVaultFileName() override = default;

    CQZGVaultFileName& operator=(CQZGVaultFileName const& other) = default;
    CQZGVaultFileName& operator=(MuscleString const& other);
    CQZGVaultFileName& operator=(char const* text);

    // The general path rule with the backslash, then: the path begins with "Root"
    // (or "\Root"), in any case, followed by the end or a backslash.
    bool IsValidPath(bool separatorMayEnd, bool separatorMayStart) const override;
    char GetDirSeparator() const override;  // backslash
};
