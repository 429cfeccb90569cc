#include "Keyward/CKWDMaintenanceManager.h"

#include <atomic>

#include "Keyward/KWDStatusLines.h"
#include "KeywardProtocol/CKWDMaintenanceRequest.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "QZProviderEngine/CKWDConfigurationManager.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZConfLoaderBase.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "QZZELLib/QZZELController.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDMaintenanceManager";
constexpr char kClass[] = "P22CKWDMaintenanceManager";
using L = QZRegCompLoggerBase;
using Op = CKWDMaintenanceRequest;

std::atomic<CKWDMaintenanceManager::RefreshCycle> g_refreshCycle{nullptr};

// The starting line now and the finished line when the work returned.
class CommandLines {
public:
    explicit CommandLines(char const* name) : m_name(name) {
        CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                                     "Starting maintenance command: %s", m_name);
    }
    void Finished() const {
        CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                                     "Finished maintenance command: %s", m_name);
    }

private:
    char const* m_name;
};

// One reload step: its result, or false after a logged exception.
template <class Step>
bool RunStep(char const* name, Step&& step) {
    try {
        return step();
    } catch (CQZGException const& e) {
        CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                                     "Maintenance step [%s] failed: %s", name,
                                     e.GetMessage().c_str());
        return false;
    }
}

class DaemonBackend : public IKWDMaintenanceBackend {
public:
    // The basic file is read at start-up only; a reload that leaves it
    // broken must not be reported as done, or the next start fails unseen.
    bool LoadParameters() override {
        bool const basic = CKWDKeyward::GetInstance()->BasicFileStillReads();
        return QZEngineConfigurationManager::GetInstance()->LoadParameters(false) && basic;
    }
    bool DistributeParameters() override {
        return QZEngineConfigurationManager::GetInstance()->DistributeParameters(false);
    }
    bool RunConfigurationOperation() override {
        return CKWDConfigurationManager::GetInstance()->RunOperation();
    }
    void PrintParameters(std::list<Stringic>& lines) override {
        StringList printed;
        QZEngineConfigurationManager::GetInstance()->PrintParameters(printed);
        lines.insert(lines.end(), printed.begin(), printed.end());
    }
    void PrintStatus(std::list<Stringic>& lines) override {
        for (std::string const& line : KWDStatusLines())
            lines.emplace_back(line.c_str());
    }
    bool IsZELMode() override { return CKWDKeyward::GetInstance()->IsZELMode(); }
    bool HasCache() override {
        return CQZZELSingleton::GetInstance()->GetController()->GetCache() != nullptr;
    }
    bool RefreshCache(CQZGTimeStamp const& now) override {
        CKWDMaintenanceManager::RefreshCycle const cycle = g_refreshCycle.load();
        if (cycle == nullptr) {
            CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__, "%s",
                                         "No cache refresh cycle is available");
            return false;
        }
        return cycle(now);
    }
};

}  // namespace

void CKWDMaintenanceManager::SetRefreshCycle(RefreshCycle cycle) {
    g_refreshCycle.store(cycle);
}

IKWDMaintenanceBackend* CKWDMaintenanceManager::Daemon() {
    static DaemonBackend backend;
    return &backend;
}

CKWDMaintenanceManager* CKWDMaintenanceManager::GetInstance() {
    static CKWDMaintenanceManager manager(Daemon());
    return &manager;
}

CKWDMaintenanceManager::CKWDMaintenanceManager(IKWDMaintenanceBackend* backend)
    : m_pBackend(backend) {}

bool CKWDMaintenanceManager::ExecuteOperation(int type, std::list<Stringic>* lines) {
    switch (type) {
        case Op::OPERATION_REFRESH_PARMS:
            return RefreshParameters();
        case Op::OPERATION_REFRESH_ZEL_CACHE:
            return RefreshCache();
        case Op::OPERATION_SHOW_PARMS:
            return ShowParameters(lines);
        case Op::OPERATION_REFRESH_ALL_CACHES:
            return RefreshCacheInZELMode();
        case Op::OPERATION_STATUS: {
            std::list<Stringic> status;
            m_pBackend->PrintStatus(status);
            if (lines != nullptr)
                *lines = std::move(status);
            return true;
        }
        default:
            // 3 and 5: caches this daemon does not keep, nothing to do.
            return Op::IsKnownOperationType(type);
    }
}

bool CKWDMaintenanceManager::RefreshParameters() {
    CommandLines const log("refresh parameters");
    // Every step runs whatever an earlier one gave.
    bool const loaded = RunStep("load parameters", [this] { return m_pBackend->LoadParameters(); });
    bool const distributed =
        RunStep("distribute parameters", [this] { return m_pBackend->DistributeParameters(); });
    bool const operated = RunStep("configuration operation",
                                  [this] { return m_pBackend->RunConfigurationOperation(); });
    log.Finished();
    return loaded && distributed && operated;
}

bool CKWDMaintenanceManager::ShowParameters(std::list<Stringic>* lines) {
    std::lock_guard<std::mutex> hold(m_linesLock);
    CommandLines const log("show parameters");
    m_parmsDesc.clear();
    m_pBackend->PrintParameters(m_parmsDesc);
    log.Finished();
    if (lines != nullptr)
        *lines = m_parmsDesc;
    return true;
}

std::list<Stringic> CKWDMaintenanceManager::GetParmsDesc() {
    std::lock_guard<std::mutex> hold(m_linesLock);
    return m_parmsDesc;
}

bool CKWDMaintenanceManager::RefreshCache() {
    CQZGTimeStamp now;
    now.Now();
    CommandLines const log("refresh cache");
    if (!m_pBackend->HasCache())
        KWD_THROW(CKWDKeywardInternalErrorException, kClass, -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(),
                  "Background refresh can't work when cache is not set", 5);
    bool const result = RunRefreshCycle(now);
    log.Finished();
    return result;
}

bool CKWDMaintenanceManager::RunRefreshCycle(CQZGTimeStamp const& now) {
    std::unique_lock<std::mutex> hold(m_refreshLock);
    if (m_bRefreshRunning) {
        uint64_t const running = m_nRefreshCycles;
        ++m_nRefreshWaiters;
        m_refreshDone.wait(hold, [&] { return m_nRefreshCycles != running; });
        --m_nRefreshWaiters;
        return m_bLastRefreshResult;
    }
    m_bRefreshRunning = true;
    hold.unlock();
    bool result = false;
    struct Done {
        CKWDMaintenanceManager* manager;
        bool const& result;
        ~Done() {
            std::lock_guard<std::mutex> again(manager->m_refreshLock);
            manager->m_bLastRefreshResult = result;
            manager->m_bRefreshRunning = false;
            ++manager->m_nRefreshCycles;
            manager->m_refreshDone.notify_all();
        }
    } const done{this, result};
    result = m_pBackend->RefreshCache(now);
    return result;
}

int CKWDMaintenanceManager::GetRefreshWaiters() {
    std::lock_guard<std::mutex> hold(m_refreshLock);
    return m_nRefreshWaiters;
}

bool CKWDMaintenanceManager::RefreshCacheInZELMode() {
    if (!m_pBackend->IsZELMode())
        return true;
    return RefreshCache();
}
