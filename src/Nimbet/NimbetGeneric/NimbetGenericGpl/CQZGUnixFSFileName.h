#pragma once
// CQZGUnixFSFileName: the name of a local file (log files, parameter files,
// credential files, source positions in log records). Its path operations use the
// slash; names compare byte-wise and case-sensitively, as MuscleString does.
// Not thread-safe (as MuscleString).

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGUnixFSFileName : public MuscleString {
public:
    CQZGUnixFSFileName() = default;
    CQZGUnixFSFileName(char const* text, unsigned maxLen = kNoLimit);
    CQZGUnixFSFileName(CQZGUnixFSFileName const& other) = default;
    CQZGUnixFSFileName(MuscleString const& other);
    CQZGUnixFSFileName(CQZGUnixFSFileName const& s, unsigned begin, unsigned end = kNoLimit);
    ~CQZGUnixFSFileName() override = default;

    CQZGUnixFSFileName& operator=(CQZGUnixFSFileName const& other) = default;
    CQZGUnixFSFileName& operator=(MuscleString const& other);
    CQZGUnixFSFileName& operator=(char const* text);

    char GetDirSeparator() const override;  // slash
};
