#pragma once
// The messages of the Vault protocol serialisation (prefix GXF, area MT):
// records and fields, service input parameters and the protocol's start.
//
// A table of (code, text) rows inserted into the message registry, in table
// order, when the registry is created (CQZGMessagesLoader). Holds no state.

#include <span>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesLoader.h"

class CQZGMessagesSedes : public CQZGMessagesLoader {
public:
    CQZGMessagesSedes() { InsertRows(Rows()); }
    ~CQZGMessagesSedes() override = default;

    // The catalogue's rows, in insertion order.
    static std::span<SRow const> Rows();
};
