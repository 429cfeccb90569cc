#pragma once
// Base of the coded exceptions of the operating-system object classes.
//
// A raising site builds the leaf object, sets its message from the generic
// catalogue with NimbetMessagePrintf (or from a fixed text with
// OldSchoolMessagePrintf), which writes the exception once to the generic
// component logger under LC_OSO_ABNORMAL, and throws a copy (OSO_THROW in
// CQZGOSOExceptions.h). Catching and rethrowing writes nothing more.
//
// Copyable value type; an object belongs to the thread that raised it.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGElaboratedComponentException.h"

#include <string>

class CQZGOSOExceptionBase : public CQZGElaboratedComponentException {
public:
    // Passes everything to the elaborated base unchanged, with the component
    // prefix "I18N" (kept as the existing peers read it).
    CQZGOSOExceptionBase(std::string const& name, std::string const& className, int codeEx,
                         std::string const& file, int line, bool useProductPrefix,
                         bool useComponentPrefix);
    CQZGOSOExceptionBase(CQZGOSOExceptionBase const&) = default;
    ~CQZGOSOExceptionBase() override;

    // Writes the message to CQZGenGplLogger under LC_OSO_ABNORMAL, without
    // the logger's prefixes. Dropped when the program did not map that
    // category.
    int WriteToLog() override;
};
