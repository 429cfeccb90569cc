#pragma once
// CQZGWinFSFileName: a file name in the Windows style. Its path operations use the
// backslash; names compare without regard to case, and slash and backslash count
// as the same character when two such names are compared.
// Not thread-safe (as MuscleString).

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGWinFSFileName : public Stringic {
public:
    CQZGWinFSFileName() = default;
    CQZGWinFSFileName(char const* text, unsigned maxLen = kNoLimit);
    CQZGWinFSFileName(CQZGWinFSFileName const& other) = default;
    CQZGWinFSFileName(MuscleString const& other);
    CQZGWinFSFileName(CQZGWinFSFileName const& s, unsigned begin, unsigned end = kNoLimit);
    ~CQZGWinFSFileName() override = default;

    CQZGWinFSFileName& operator=(CQZGWinFSFileName const& other) = default;
    CQZGWinFSFileName& operator=(MuscleString const& other);
    CQZGWinFSFileName& operator=(char const* text);

    char GetDirSeparator() const override;  // backslash

    using Stringic::operator==;
    using Stringic::operator!=;
    // Case-insensitive with every slash read as a backslash.
    virtual bool operator==(CQZGWinFSFileName const& other) const;
    virtual bool operator!=(CQZGWinFSFileName const& other) const;
};
