#include "Nimbet/NimbetServer/CQZSAddressSwitchLoop.h"

namespace {

// Releases the distributed-Vaults lock on every way out of the loop.
class DistributedLockHold {
public:
    explicit DistributedLockHold(IQZSAddressSwitchSteps& steps)
        : m_Steps(steps), m_bHeld(steps.LockWhenDistributed()) {}
    ~DistributedLockHold() { Release(); }
    DistributedLockHold(DistributedLockHold const&) = delete;
    DistributedLockHold& operator=(DistributedLockHold const&) = delete;
    void Release() {
        if (m_bHeld) {
            m_bHeld = false;
            m_Steps.UnlockDistributed();
        }
    }

private:
    IQZSAddressSwitchSteps& m_Steps;
    bool m_bHeld;
};

bool ShouldSwitch(IQZSAddressSwitchSteps& steps, bool enabled, long lastStep) {
    if (!enabled || lastStep == -1)
        return false;
    return steps.IsConnectionFailure() || steps.IsThreadConnectError() || steps.IsFailbackRun();
}

}  // namespace

long CQZSAddressSwitchLoop::Run(IQZSAddressSwitchSteps& steps) {
    bool const enabled = steps.IsSwitchEnabled();
    CQZGIP start;
    CQZGIP next;
    bool switched = false;
    bool connectionFailure = false;
    long result = 0;
    long lastStep = steps.GetVaultFirstAddress(start);
    {
        DistributedLockHold hold(steps);
        steps.InitConnectionMgr();
        for (;;) {
            if (ShouldSwitch(steps, enabled, lastStep)) {
                if (!switched)
                    steps.UseSwitchAddressTimeout();
                lastStep = steps.SwitchToNextVaultAddress(next);
                switched = true;
                if (steps.IsFailbackRun() && lastStep == 1) {
                    steps.LogFailbackAtLastAddress();
                    result = -1;
                    break;
                }
            }
            result = steps.Logon();
            if (result == 0) {
                steps.SetVaultLastAddress();
                break;
            }
            connectionFailure = steps.IsConnectionFailure();
            if (!connectionFailure || !enabled || lastStep != 0)
                break;
        }
    }
    if (result != 0 && switched && connectionFailure)
        steps.ReturnToStartVaultAddress();
    else if (switched)
        steps.UseVaultTimeout();
    if (switched && result == 0)
        steps.ReportSwitched(start, next);
    return result;
}
