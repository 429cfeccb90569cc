#include "QZProviderEngine/QZServiceManager.h"

#include <strings.h>

#include "KeywardProtocol/CKWDRequestBase.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/IServiceHandler.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {
constexpr char kUnit[] = "QZServiceManager";
constexpr char kClass[] = "QZServiceManager";
}  // namespace

QZServiceManager* QZServiceManager::m_pInstance = nullptr;

QZServiceManager* QZServiceManager::GetInstance() {
    if (m_pInstance == nullptr)
        m_pInstance = new QZServiceManager();
    return m_pInstance;
}

QZServiceManager::~QZServiceManager() = default;

bool QZServiceManager::NoCase::operator()(MuscleString const& a, MuscleString const& b) const {
    return strcasecmp(a.Cstr(), b.Cstr()) < 0;
}

void QZServiceManager::RegisterServiceHandler(IServiceHandler* handler, MuscleString const& name) {
    if (m_handlers.count(name) != 0)
        KWD_THROW(QZServiceAlreadyExistException, kClass, -1,
                  "327E Service handler for [%s] is already registered.", name.Cstr());
    CKWDKeywardLogger::Write(QZRegCompLoggerBase::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                             "326I New service handler registered for [%s].", name.Cstr());
    m_handlers.emplace(name, std::unique_ptr<IServiceHandler>(handler));
}

void QZServiceManager::RegisterServiceHandler(IServiceHandler* handler) {
    RegisterServiceHandler(handler, handler->GetServiceName());
}

IServiceHandler* QZServiceManager::GetServiceHandler(MuscleString const& name) {
    auto const found = m_handlers.find(name);
    if (found == m_handlers.end())
        KWD_THROW(QZServiceNotFoundException, kClass, -1,
                  "165E The Provider can't serve %s requests because the user type doesn't "
                  "support it",
                  name.Cstr());
    return found->second.get();
}

CKWDResponseBase* QZServiceManager::HandleRequest(CKWDRequestBase* request, int protocolVersion) {
    IServiceHandler* prototype = GetServiceHandler(request->GetMessageElementType());
    std::unique_ptr<IServiceHandler> handler(prototype->CreateHandler(request, protocolVersion));
    return handler ? handler->HandleRequest() : nullptr;
}

std::vector<std::pair<MuscleString, IServiceHandler const*>> QZServiceManager::Handlers() const {
    std::vector<std::pair<MuscleString, IServiceHandler const*>> handlers;
    for (auto const& [name, handler] : m_handlers)
        handlers.emplace_back(name, handler.get());
    return handlers;
}
