#include "QZProviderEngine/CKWDBaseException.h"

#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {
constexpr char kUnit[] = "KWDBaseException";
}

CKWDBaseException::CKWDBaseException(std::string const& name, std::string const& className,
                                     std::string const& message, int code, int codeEx,
                                     std::string const& file, int line, bool useProductPrefix,
                                     bool useComponentPrefix, std::string const& extra,
                                     std::string const& product)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, product,
                             useProductPrefix, useComponentPrefix),
      m_strExtra(extra),
      m_strProduct(product) {
    // The message is a value of the format, never the format itself.
    CKWDKeywardLogger::Write(QZRegCompLoggerBase::LOG_CATEGORY_EXCEPTIONS, "CKWDBaseException",
                             kUnit, __LINE__, "009E %s exception occurred. %s (Codes: %d, %d)",
                             CKWDKeyward::GetEngineName().c_str(), GetMessage().c_str(), code,
                             codeEx);
}

CKWDBaseException::~CKWDBaseException() = default;

std::string CKWDBaseException::GetFullMessage() const {
    if (m_strExtra.empty())
        return GetMessage();
    return GetMessage() + " (" + m_strExtra + ")";
}
