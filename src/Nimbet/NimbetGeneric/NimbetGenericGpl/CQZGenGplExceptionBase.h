#pragma once
// The elaborated exception of the generic library: component prefix "CQZG";
// it writes itself through the generic component logger (CQZGenGplLogger)
// under LC_ERROR, without product or component prefix, when its message is
// set (see CQZGElaboratedComponentException).

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGElaboratedComponentException.h"

class CQZGenGplExceptionBase : public CQZGElaboratedComponentException {
public:
    CQZGenGplExceptionBase(std::string const& name, std::string const& className, int codeEx,
                           std::string const& file, int line, bool useProductPrefix,
                           bool useComponentPrefix);
    CQZGenGplExceptionBase(CQZGenGplExceptionBase const& other) = default;
    CQZGenGplExceptionBase& operator=(CQZGenGplExceptionBase const& other) = default;
    ~CQZGenGplExceptionBase() override;

    // Hands the message to the generic component logger; 0.
    int WriteToLog() override;
};
