/*
 * Carries the daemon's error code out in an exception's extended code and reads it back.
 */
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"

void QRLNRaiseRequestFailed(std::string const& daemonText, int daemonCode, char const* unit,
                            int line) {
    throw CQRLNRequestFailed("CQRLNRequestFailed", kQRLNStaticClass, daemonText, -1, daemonCode,
                             unit, line, false, false);
}

int CQRLNErrorCode(CQZGException const& failure) {
    // The dynamic type decides, so a base-class reference still yields the daemon's code.
    if (auto const* answer = dynamic_cast<CQRLNRequestFailed const*>(&failure))
        return answer->GetCodeEx();
    return -1;
}
