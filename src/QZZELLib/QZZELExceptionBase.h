#pragma once
// The ZEL library's exception base and its component logger.
//
// CQZZELExceptionBase: a component exception with the product code "AP";
// building one writes exactly one line "001E ZEL exception occurred. %s
// (Codes: %d, %d)" (the composed message and both codes) in the exceptions
// category of CQZZELLogger, whether or not anybody catches it. Copies do not
// log again. CZELUninitializedHandler: a password-request creator asked to
// serve without a handler ("002E The request handler was not initialized
// properly.").
//
// CQZZELLogger: categories console 1, errors 2, exceptions 4, trace 8; one
// instance (Instance, created on first use, race-free, never destroyed).
// Lines are dropped until the daemon initialises it from its registration
// QZZELRegCompLogger (message prefix "AP"; console and errors always,
// exceptions at level "1", trace at "2", to the daemon's masks 256, 512,
// 1024 and 2048; the daemon's KeywardDebugLevels).

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

class CQZZELExceptionBase : public CQZGComponentException {
public:
    static constexpr char kProduct[] = "AP";

    CQZZELExceptionBase(std::string const& name, std::string const& className,
                        std::string const& message, int code, int codeEx, std::string const& file,
                        int line, bool useProductPrefix, bool useComponentPrefix);
    CQZZELExceptionBase(CQZZELExceptionBase const&) = default;
    CQZZELExceptionBase& operator=(CQZZELExceptionBase const&) = default;
    ~CQZZELExceptionBase() override;
};

class CZELUninitializedHandler : public CQZZELExceptionBase {
public:
    using CQZZELExceptionBase::CQZZELExceptionBase;
    ~CZELUninitializedHandler() override;
};

class CQZZELLogger : public CQZGComponentLoggerBase {
public:
    static constexpr unsigned int LOG_CATEGORY_CONSOLE = 1;
    static constexpr unsigned int LOG_CATEGORY_ERRORS = 2;
    static constexpr unsigned int LOG_CATEGORY_EXCEPTIONS = 4;
    static constexpr unsigned int LOG_CATEGORY_TRACE = 8;

    static CQZZELLogger* Instance();
    ~CQZZELLogger() override;

    static CQZZELLogger* m_pLogger;

private:
    CQZZELLogger() = default;
};

class QZZELRegCompLogger : public QZTableRegCompLogger {
public:
    static MuscleString const ZEL_MSGS_PREFIX;  // "AP"
    QZZELRegCompLogger();
    CQZGComponentLoggerBase* GetComponentLogger() override;
};
