#pragma once
// The privileged-command client's exception classes, each a
// CRUXClientExceptionBase with its constructor and nothing more:
//   CRUXInternalException          internal failures (path helpers, request manager)
//   CRUXDSInitializationException  a failed initialisation of the request manager
// Every raise passes the raising class ("STATIC" in static operations), the
// text formatted where it is raised, code -1 and both prefix flags on.

#include "DAXSu/RUXClientCommon/CRUXClientExceptionBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"

#define RUX_DECLARE_EXCEPTION(Name)                             \
    class Name : public CRUXClientExceptionBase {               \
    public:                                                     \
        using CRUXClientExceptionBase::CRUXClientExceptionBase; \
    }

RUX_DECLARE_EXCEPTION(CRUXInternalException);
RUX_DECLARE_EXCEPTION(CRUXDSInitializationException);

// Raises `Type` with a printf text of the client ("064E ...").
#define RUX_THROW(Type, srcClass, srcFile, ...) \
    throw Type(#Type, (srcClass), StFormatMsg(__VA_ARGS__), -1, -1, (srcFile), __LINE__, true, true)
