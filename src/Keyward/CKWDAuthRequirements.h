#pragma once
// The requirement elements of the application a request names, checked
// against what was found about the caller: every requirement type, in type
// order, must have a found element that satisfies it.
//
// Failure of Check: CKWDAuthInternalErrorException "001E ... (Error: Missing
// required authentication element, Diagnostic Info: 21)" for a type without
// a found element; what CKWDAuthElement::Compare raises for a mismatch. The
// first failing type decides. Empty requirements accept every caller.
// Check only reads the requirements: one loaded set may serve requests on
// several threads at once.

#include "Keyward/CKWDAuthToken.h"

class CKWDAuthDescriptors;

class CKWDAuthRequirements : public CKWDAuthToken {
public:
    void Check(CKWDAuthDescriptors* descriptors) const;
};
