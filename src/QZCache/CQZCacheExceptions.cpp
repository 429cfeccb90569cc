#include "QZCache/CQZCacheExceptions.h"

#include "QZCache/CQZCacheLogger.h"

CQZCacheBaseException::CQZCacheBaseException(std::string const& name, std::string const& className,
                                             std::string const& message, int code, int codeEx,
                                             std::string const& file, int line,
                                             bool useProductPrefix, bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "CH",
                             useProductPrefix, useComponentPrefix) {
    // The catalogue text's line feed would end the log line early.
    std::string text = GetMessage();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    CQZCacheLogger::Write(CQZCacheLogger::LOG_CATEGORY_EXCEPTIONS, name,
                          "QZCache/CQZCacheExceptions", __LINE__,
                          "012E Cache exception was thrown. Message: %s", text.c_str());
}

CQZCacheBaseException::~CQZCacheBaseException() = default;

CQZOMBaseException::CQZOMBaseException(std::string const& name, std::string const& className,
                                       std::string const& message, int code, int codeEx,
                                       std::string const& file, int line, bool useProductPrefix,
                                       bool useComponentPrefix)
    : CQZGComponentException(name, className, message, code, codeEx, file, line, "CH",
                             useProductPrefix, useComponentPrefix) {}

CQZOMBaseException::~CQZOMBaseException() = default;
