#pragma once
// CQZSVQSVCGeneric: runs any wire function with an input record of the
// caller's making (the manager's FireGenericVQSVC, which refuses it while a
// bundle is collected). The object owns nothing beyond its base: the input
// record and whatever it points to stay the caller's and must outlive the
// run. The call has no bundle condition. ProcessOutput returns 0; the run's
// code is the operation's.
//
// Threads and failures: as CQZSVQSVC.

#include "Nimbet/NimbetServer/CQZSVQSVC.h"

class CQZSVQSVCGeneric : public CQZSVQSVC {
public:
    CQZSVQSVCGeneric(IQZSServiceCallContext* manager, WireFunction wire, void* input,
                     MuscleString const& safeName, MuscleString const& serviceName);

    long ProcessOutput() override { return 0; }
};
