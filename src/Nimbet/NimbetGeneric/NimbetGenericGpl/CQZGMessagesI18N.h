#pragma once
// The messages of the Unicode string layer (area 8N): start and stop, wrong
// use and formatting (001-034), wire serialisation (051-064), assist and
// external buffers (102-111) and ICU failures (201-207).
//
// A table of (code, text) rows inserted into the message registry, in table
// order, when the registry is created (CQZGMessagesLoader). Holds no state.

#include <span>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesLoader.h"

class CQZGMessagesI18N : public CQZGMessagesLoader {
public:
    CQZGMessagesI18N() { InsertRows(Rows()); }
    ~CQZGMessagesI18N() override = default;

    // The catalogue's rows, in insertion order.
    static std::span<SRow const> Rows();
};
