#include "Nimbet/NimbetServer/CQZSServerJobs.h"

CQZSPeriodicJob::CQZSPeriodicJob(Texts const& texts, std::uint64_t intervalSeconds)
    : m_Texts(texts), m_IntervalInSecs(intervalSeconds) {}
CQZSPeriodicJob::~CQZSPeriodicJob() = default;
void CQZSPeriodicJob::Execute() {}
bool CQZSPeriodicJob::IsStoppedFunction(void* job) {
    return static_cast<CQZSPeriodicJob*>(job)->IsPoolStopping();
}
void CQZSPeriodicJob::Trace(int, char const*, ...) {}

namespace {
constexpr CQZSPeriodicJob::Texts kNoTexts{"", nullptr, nullptr, nullptr, "", "", ""};
}  // namespace

CQZSKeepAliveJob::CQZSKeepAliveJob(std::uint64_t i) : CQZSPeriodicJob(kNoTexts, i) {}
std::uint64_t CQZSKeepAliveJob::GetIntervalOrDefault(std::uint64_t c) {
    return c != 0 ? c : 540;
}
long CQZSKeepAliveJob::JobRunKeepAlive() {
    return 0;
}
long CQZSKeepAliveJob::JobRunSessionKeepAlive(CQZSSessionInstance*&) {
    return 0;
}
CQZSSessionGarbageCollectorJob::CQZSSessionGarbageCollectorJob(std::uint64_t i)
    : CQZSPeriodicJob(kNoTexts, i) {}
std::uint64_t CQZSSessionGarbageCollectorJob::GetIntervalOrDefault(std::uint64_t c) {
    return c != 0 ? c : 840;
}
long CQZSSessionGarbageCollectorJob::JobRunGarbageCollector() {
    return 0;
}
CQZSPeriodicPasswordChangeJob::CQZSPeriodicPasswordChangeJob(std::uint64_t i)
    : CQZSPeriodicJob(kNoTexts, i) {}
std::uint64_t CQZSPeriodicPasswordChangeJob::GetIntervalOrDefault(std::uint64_t c) {
    return c != 0 ? c : 86400;
}
long CQZSPeriodicPasswordChangeJob::JobRunPasswordChange() {
    return 0;
}
CQZSDistributedVaultsSwitchVaultJob::CQZSDistributedVaultsSwitchVaultJob(std::uint64_t i)
    : CQZSPeriodicJob(kNoTexts, i != 0 ? i : 30) {}
void CQZSDistributedVaultsSwitchVaultJob::SetInterval(std::uint64_t) {}
long CQZSDistributedVaultsSwitchVaultJob::JobRunSwitchVault() {
    return 0;
}
long CQZSDistributedVaultsSwitchVaultJob::JobRunSessionSwitchVault(CQZSSessionInstance*&) {
    return 0;
}
