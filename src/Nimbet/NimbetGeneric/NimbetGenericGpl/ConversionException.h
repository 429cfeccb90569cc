#pragma once
// ConversionException: thrown by CQZGConverter when a text is not a valid
// number of the wanted type, or a count of seconds cannot be shown as a time.
// A CQZGenGplExceptionBase that adds nothing; its message is one of the
// QZSCV texts of the generic catalogue and is logged once when it is set.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplExceptionBase.h"

class ConversionException : public CQZGenGplExceptionBase {
public:
    using CQZGenGplExceptionBase::CQZGenGplExceptionBase;
    ConversionException(ConversionException const& other) = default;
    ConversionException& operator=(ConversionException const& other) = default;
    ~ConversionException() override;
};
