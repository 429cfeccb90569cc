#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"

long QZReportParmsException(char const* className, char const* sourceFile, int line,
                            CQZGParmsException const& exception, bool log) {
    PrepareErrorContext(className, sourceFile, line);
    CQZGError& errors = g_ThreadError.GetRef();
    if (log)
        return errors.SetError("QZSPR001E", exception.GetFileName().c_str(), exception.GetLine(),
                               exception.GetMessage().c_str());
    return errors.SetErrorWithoutLogging("QZSPR001E", exception.GetFileName().c_str(),
                                         exception.GetLine(), exception.GetMessage().c_str());
}

char const* QZLastErrorText() {
    return g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
}
