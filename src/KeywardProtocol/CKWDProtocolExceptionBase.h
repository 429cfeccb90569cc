#pragma once
// The root of the provider protocol's exceptions. Its message is the
// product prefix (when asked), the component code "PR" (when asked) and the
// text formed where it was raised ("003E Expected XML key [Header] ..."),
// with nothing between them. Building one writes one line
// "501E Protocol exception was thrown. Message: ..." at category
// LOG_CATEGORY_EXCEPTIONS through CKWDProtocolLogger, whether or not a
// caller later catches it quietly.
//
// Copyable value type (a copy does not log again); an exception belongs to
// the thread that raised it. The classes of the family are in
// CKWDProtocolExceptions.h.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"

class CKWDProtocolExceptionBase : public CQZGComponentException {
public:
    CKWDProtocolExceptionBase(std::string const& name, std::string const& className,
                              std::string const& message, int code, int codeEx,
                              std::string const& file, int line, bool useProductPrefix,
                              bool useComponentPrefix);
    CKWDProtocolExceptionBase(CKWDProtocolExceptionBase const&) = default;
    ~CKWDProtocolExceptionBase() override;
};
