/*
 * Builds the exception's message in two stages: the base is constructed first with the bare text,
 * then the constructor body overwrites the inherited message with a prefixed one.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"

CQZGComponentException::CQZGComponentException() = default;

CQZGComponentException::CQZGComponentException(std::string const& name,
                                               std::string const& className,
                                               std::string const& message, int code, int codeEx,
                                               std::string const& file, int line,
                                               std::string const& componentPrefix,
                                               bool useProductPrefix, bool useComponentPrefix)
    : CQZGException(name, className, message, code, codeEx, file, line),
      m_strComponentPrefix(componentPrefix) {
    // Runs in the body because BuildExceptionMessage reads m_strComponentPrefix, which is set only
    // after the base is constructed. With component prefix "CQZG", text "lost" and only the second
    // switch on, the message becomes "CQZGlost".
    m_strMessage = BuildExceptionMessage(message, useProductPrefix, useComponentPrefix);
}

CQZGComponentException::~CQZGComponentException() = default;

std::string CQZGComponentException::BuildExceptionMessage(std::string text, bool useProductPrefix,
                                                          bool useComponentPrefix) const {
    std::string message;
    if (useProductPrefix)
        message += CQZGProductPrefix::Instance()->GetProductPrefix();
    if (useComponentPrefix)
        message += m_strComponentPrefix;
    message += text;
    return message;
}
