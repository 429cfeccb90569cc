#pragma once
// An exception of one component: it carries the component's prefix (e.g.
// "CQZG") and builds its message from the process's product prefix (when
// asked), the component prefix (when asked) and the text, with nothing between
// them. The daemon's own exception base derives from it.
//
// Copyable; owns its texts; belongs to the thread that raised it.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"

class CQZGComponentException : public CQZGException {
public:
    CQZGComponentException();
    CQZGComponentException(std::string const& name, std::string const& className,
                           std::string const& message, int code, int codeEx,
                           std::string const& file, int line, std::string const& componentPrefix,
                           bool useProductPrefix, bool useComponentPrefix);
    CQZGComponentException(CQZGComponentException const& other) = default;
    CQZGComponentException& operator=(CQZGComponentException const& other) = default;
    ~CQZGComponentException() override;

    // [product prefix][component prefix]text, as the two switches ask.
    std::string BuildExceptionMessage(std::string text, bool useProductPrefix,
                                      bool useComponentPrefix) const;

    std::string const& GetComponentPrefix() const { return m_strComponentPrefix; }

protected:
    std::string m_strComponentPrefix;
};
