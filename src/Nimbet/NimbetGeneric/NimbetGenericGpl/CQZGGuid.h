#pragma once
// CQZGGuid: one UUID value, for the identifiers the tools and the client core
// hand out (a new time-based UUID in its 36-character text form).
//
// A new object holds the nil UUID (all zero) until Generate() is called.
// Copyable value. One object is used by one thread at a time; separate
// objects may generate at the same time (the system generator serialises
// itself). Nothing here fails.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGGuid {
public:
    CQZGGuid();
    CQZGGuid(CQZGGuid const& other) = default;
    CQZGGuid& operator=(CQZGGuid const& other) = default;
    virtual ~CQZGGuid();

    // Replaces the value by a new time-based UUID.
    void Generate();
    // The standard text form: 36 characters, lower-case hexadecimal digits in
    // groups of 8, 4, 4, 4 and 12 joined by hyphens.
    Stringic ToStr() const;

private:
    unsigned char m_Value[16];
};
