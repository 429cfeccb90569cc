#pragma once
// Base of the built-in message catalogues. A catalogue is one table of
// (code, text) rows; its constructor hands the table to InsertRows, which
// inserts every row, in table order, into the registry under the product
// "Nimb". The registry constructs each catalogue once while it is created and
// destroys it right after; the objects hold nothing.
//
// Failure: whatever CQZGMessages::Insert throws (a duplicate number, an
// unregistered prefix) passes to the caller.

#include <cstddef>
#include <span>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGMessagesLoader {
public:
    // One catalogue row: the code and its printf pattern (without the code).
    struct SRow {
        char const* code;
        char const* text;
    };

    virtual ~CQZGMessagesLoader();

    // Forwards to CQZGMessages::GetInstance()->Insert.
    int Insert(MuscleString const& code, MuscleString const& text, char const* product);

protected:
    CQZGMessagesLoader() = default;
    void InsertRows(std::span<SRow const> rows);
};
