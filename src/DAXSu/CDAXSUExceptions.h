#pragma once
// The su front end's exception classes, each a CDAXSUBaseException with its
// constructor and nothing more:
//   CDAXSUInternalException        012E, 024E, 034E, 039E, 065E
//   CDAXSUInitializationException  013E, 015E (log set-up)
// and the one way the front end raises them: source class "STATIC", the
// text formatted where it is raised, code and code-ex -1, source
// "DAXSu/DAXSu/main", both prefix flags on, no extra text.

#include "DAXSu/CDAXSUBaseException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"

#define DAXSU_DECLARE_EXCEPTION(Name)                   \
    class Name : public CDAXSUBaseException {           \
    public:                                             \
        using CDAXSUBaseException::CDAXSUBaseException; \
    }

DAXSU_DECLARE_EXCEPTION(CDAXSUInternalException);
DAXSU_DECLARE_EXCEPTION(CDAXSUInitializationException);

#define DAXSU_THROW(Type, ...)                                                                  \
    throw Type(#Type, "STATIC", StFormatMsg(__VA_ARGS__), -1, -1, "DAXSu/DAXSu/main", __LINE__, \
               true, true, "")

// The option exceptions (source "DAXSu/DAXSu/DAXSUParms"):
//   CRUXParmsInvalidArgumentException   003E an option without its value
//   CRUXParmsInternalException          004E, 006I, 010E
//   CRUXParmsCLPParseParmsException     005E the parser refused the line
//   CRUXParmsOptionValidationException  038E, 040E a value out of its kind
DAXSU_DECLARE_EXCEPTION(CRUXParmsInternalException);
DAXSU_DECLARE_EXCEPTION(CRUXParmsInvalidArgumentException);
DAXSU_DECLARE_EXCEPTION(CRUXParmsCLPParseParmsException);
DAXSU_DECLARE_EXCEPTION(CRUXParmsOptionValidationException);

#define DAXSU_PARMS_THROW(Type, ...)                                                        \
    throw Type(#Type, "STATIC", StFormatMsg(__VA_ARGS__), -1, -1, "DAXSu/DAXSu/DAXSUParms", \
               __LINE__, true, true, "")
