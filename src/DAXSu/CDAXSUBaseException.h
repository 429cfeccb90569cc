#pragma once
// The root of the su front end's exceptions (component code "SU"): the text
// is the product prefix current when it is made ("DAX" before the client
// core starts, "QRL" after), "SU" and the raiser's text, without blanks.
// Building one writes one record about it to CDAXSULogger
// (LOG_CATEGORY_EXCEPTIONS, "001E ambrel exception occurred. <text> (Codes:
// <code>, <code-ex>)").
//
// Copyable value type; an exception belongs to the thread that raised it.
// Its texts carry only what the raisers give: never a password.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"

class CDAXSUBaseException : public CQZGComponentException {
public:
    CDAXSUBaseException(std::string const& name, std::string const& className,
                        std::string const& message, int code, int codeEx, std::string const& file,
                        int line, bool useProductPrefix, bool useComponentPrefix,
                        std::string const& extra);
    CDAXSUBaseException(CDAXSUBaseException const&) = default;
    ~CDAXSUBaseException() override;

    virtual std::string GetComponentName() const;

private:
    std::string m_strExtra;
};
