#pragma once
// The supplier of one area's parameters: it keeps their typed current values
// and reads them from a validated stream (at start-up every value as read,
// at run time by each key's own rule). Suppliers are process-wide singletons
// that guard their own values.

#include "QZProviderEngine/QZConfLoaderBase.h"

class QZConfSupplierBase {
public:
    virtual ~QZConfSupplierBase();

    // True when every value could be taken.
    virtual bool ReadParameters(CQZGParmsStream* stream, bool startUp) = 0;

    // Same length and, position by position, equal texts after both were
    // turned to lower case. Order matters; two empty lists are equal.
    static bool AreListsEqual(StringList const& first, StringList const& second);
};
