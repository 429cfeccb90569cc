#pragma once
// The root of the privileged-command client's exceptions (product code
// "RUXC"). Building one writes one record about it to CRUXClientLogger
// (LOG_CATEGORY_EXCEPTIONS, "001E RUX client exception occurred. <text>
// (Codes: <code>, <code-ex>)"), so that a swallowed failure still leaves a
// trace once logging is set up.
//
// Copyable value type; an exception belongs to the thread that raised it.
// Its texts carry only what the raisers give: never a password or key.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"

class CRUXClientExceptionBase : public CQZGComponentException {
public:
    CRUXClientExceptionBase(std::string const& name, std::string const& className,
                            std::string const& message, int code, int codeEx,
                            std::string const& file, int line, bool useProductPrefix,
                            bool useComponentPrefix);
    CRUXClientExceptionBase(CRUXClientExceptionBase const&) = default;
    ~CRUXClientExceptionBase() override;
};
