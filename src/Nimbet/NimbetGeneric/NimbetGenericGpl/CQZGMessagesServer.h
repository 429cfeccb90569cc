#pragma once
// The messages of the server side of the service library: start and stop (AG,
// SR, RS), general rules (GN), sessions (SM, SI), Vault definitions (VM),
// session transactions (TM), PKI and credential files (PK, CF) and Safe
// details and retrievals (PS).
//
// A table of (code, text) rows inserted into the message registry, in table
// order, when the registry is created (CQZGMessagesLoader). Holds no state.

#include <span>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesLoader.h"

class CQZGMessagesServer : public CQZGMessagesLoader {
public:
    CQZGMessagesServer() { InsertRows(Rows()); }
    ~CQZGMessagesServer() override = default;

    // The catalogue's rows, in insertion order.
    static std::span<SRow const> Rows();
};
