#pragma once
// The messages of the client side of the service library: start (CS),
// handles (CH), the session instance lock (SE), RPC server look-up (RC), name
// and password validation (VL) and client sessions (AS).
//
// A table of (code, text) rows inserted into the message registry, in table
// order, when the registry is created (CQZGMessagesLoader). Holds no state.

#include <span>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesLoader.h"

class CQZGMessagesClient : public CQZGMessagesLoader {
public:
    CQZGMessagesClient() { InsertRows(Rows()); }
    ~CQZGMessagesClient() override = default;

    // The catalogue's rows, in insertion order.
    static std::span<SRow const> Rows();
};
