#include "Keyward/CKWDPRVController.h"

#include <memory>
#include <mutex>

#include "Keyward/CKWDMaintenanceRequestHandler.h"
#include "Keyward/CKWDOMDataMapper.h"
#include "Keyward/KWDAuditWriter.h"
#include "Keyward/KWDGuardLayHandler.h"
#include "KeywardProtocol/CKWDMaintenanceRequest.h"
#include "KeywardProtocol/KWDRequestTypes.h"
#include "QZCache/QZOMDataMapperManager.h"
#include "QZProviderEngine/QZServiceManager.h"

namespace {

std::mutex g_holderLock;
CKWDPRVSingleton* g_holder = nullptr;

// A request element and the prototype of the handler that answers it.
struct HandlerRow {
    Stringic const& (*element)();
    IServiceHandler* (*make)();
};

template <class Request, class Handler>
constexpr HandlerRow Answers() {
    return {&Request::LevelNodeName, []() -> IServiceHandler* { return new Handler(); }};
}

// The requests the provider answers in every mode of the daemon.
constexpr HandlerRow kHandlers[] = {
    Answers<CKWDMaintenanceRequest, CKWDMaintenanceRequestHandler>(),
    Answers<CKWDGuardLayRequest, KWDGuardLayHandler>(),
};

}  // namespace

void CKWDPRVController::Prepare() {
    // The tables keep what they are given; a second daemon start in one
    // process must not add the types twice.
    static std::once_flag once;
    std::call_once(
        once, [] { QZOMDataMapperManager::GetInstance()->AddDataMapper(new CKWDOMDataMapper()); });
}

void CKWDPRVController::Start() {
    for (HandlerRow const& row : kHandlers) {
        std::unique_ptr<IServiceHandler> prototype(row.make());
        QZServiceManager::GetInstance()->RegisterServiceHandler(prototype.get(), row.element());
        prototype.release();
    }
    m_summaries.Start();
}

void CKWDPRVController::RequestsEnded() {
    // The thread first: no summary is written after the last ones below.
    m_summaries.Stop();
    KWDAuditWriter::WriteSummaries(true);
}

void CKWDPRVController::Stop() {
    m_summaries.Stop();
}

CKWDPRVSingleton::CKWDPRVSingleton() : m_pController(new CKWDPRVController()) {}

CKWDPRVSingleton::~CKWDPRVSingleton() {
    delete m_pController;
}

CKWDPRVSingleton* CKWDPRVSingleton::GetInstance() {
    std::lock_guard<std::mutex> hold(g_holderLock);
    if (g_holder == nullptr)
        g_holder = new CKWDPRVSingleton();
    return g_holder;
}

void CKWDPRVSingleton::Release() {
    std::lock_guard<std::mutex> hold(g_holderLock);
    delete g_holder;
    g_holder = nullptr;
}
