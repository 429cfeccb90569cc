#include "QZCache/CQZDataMapperFactory.h"

#include <mutex>

#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/QZOMDataMapperManager.h"

namespace {

constexpr char kUnit[] = "QZCache/CQZDataMapperFactory";

}  // namespace

CQZDataMapperFactory* CQZDataMapperFactory::m_pInstance = nullptr;

CQZDataMapperFactory* CQZDataMapperFactory::GetInstance() {
    static std::once_flag once;
    std::call_once(once, [] { m_pInstance = new CQZDataMapperFactory(); });
    return m_pInstance;
}

CQZDataMapper* CQZDataMapperFactory::GetDataMapper(int type) {
    if (CQZDataMapper* mapper = QZOMDataMapperManager::GetInstance()->GetDataMapper(type))
        return mapper;
    QZ_CACHE_RAISE(OMObjectWrongType, QZSourceClass<CQZDataMapperFactory>(), QZ_CACHE_MSG_029E);
}
