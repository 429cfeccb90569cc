#pragma once
// The messages of the generic library and of the operating-system objects:
// addresses (IP), parameter files (PA, PR), generic rules (GG), log files (LG),
// files migration sets (FB), system services (SS), the commander process (CO),
// thread pools (GE, TP, WR), conversions (CV) and OS utilities (CU).
//
// A table of (code, text) rows inserted into the message registry, in table
// order, when the registry is created (CQZGMessagesLoader). Holds no state.

#include <span>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesLoader.h"

class CQZGMessagesGenGpl : public CQZGMessagesLoader {
public:
    CQZGMessagesGenGpl() { InsertRows(Rows()); }
    ~CQZGMessagesGenGpl() override = default;

    // The catalogue's rows, in insertion order.
    static std::span<SRow const> Rows();
};
