#pragma once
// The messages of the private generic layer: communication and cryptography
// (GE), password generation (GP), secure removal, signed files, credential
// files, random data, keys, host names and certificates (GS).
//
// A table of (code, text) rows inserted into the message registry, in table
// order, when the registry is created (CQZGMessagesLoader). Holds no state.

#include <span>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessagesLoader.h"

class CQZGMessagesGenPrivate : public CQZGMessagesLoader {
public:
    CQZGMessagesGenPrivate() { InsertRows(Rows()); }
    ~CQZGMessagesGenPrivate() override = default;

    // The catalogue's rows, in insertion order.
    static std::span<SRow const> Rows();
};
