#pragma once
// CQZSVQSVCIAmAlive: the keep-alive call of a session ("IAmAliveServ"): no
// Safe, no input, no answer. Its bundle condition kind is 1. As CQZSVQSVC.

#include "MultiPlatClient/VQSVCControl.h"
#include "Nimbet/NimbetServer/CQZSVQSVC.h"

class CQZSVQSVCIAmAlive : public CQZSVQSVC {
public:
    explicit CQZSVQSVCIAmAlive(IQZSServiceCallContext* manager);
    long ProcessOutput() override { return 0; }

private:
    VqsvcIAmAliveInfoNG m_Input{};
};
