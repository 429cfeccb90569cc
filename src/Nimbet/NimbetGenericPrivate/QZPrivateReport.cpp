#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileStream.h"

long QZReportParmsException(char const* className, char const* sourceFile, int line,
                            CQZGParmsException const& exception, bool log) {
    PrepareErrorContext(className, sourceFile, line);
    CQZGError& errors = g_ThreadError.GetRef();
    // A credential file that is a link is no fault of the file's lines: it is
    // refused as the credential file that could not be read or written.
    std::string path;
    std::string reason;
    if (CQZGCredFileStream::IsLinkRefusal(exception, path, reason)) {
        char const* const code = exception.GetCode() == 3 ? "QZSCF002E" : "QZSCF001E";
        return log ? errors.SetError(code, path.c_str(), reason.c_str())
                   : errors.SetErrorWithoutLogging(code, path.c_str(), reason.c_str());
    }
    if (log)
        return errors.SetError("QZSPR001E", exception.GetFileName().c_str(), exception.GetLine(),
                               exception.GetMessage().c_str());
    return errors.SetErrorWithoutLogging("QZSPR001E", exception.GetFileName().c_str(),
                                         exception.GetLine(), exception.GetMessage().c_str());
}

char const* QZLastErrorText() {
    return g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
}
