#include "QZCache/QZOMDataMapperManager.h"

#include <mutex>

QZOMDataMapperManager* QZOMDataMapperManager::m_pInstance = nullptr;

QZOMDataMapperManager* QZOMDataMapperManager::GetInstance() {
    static std::once_flag once;
    std::call_once(once, [] { m_pInstance = new QZOMDataMapperManager(); });
    return m_pInstance;
}

void QZOMDataMapperManager::AddDataMapper(IOMDataMapper* table) {
    if (table == nullptr)
        return;
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_tables.emplace_back(table);
}

CQZDataMapper* QZOMDataMapperManager::GetDataMapper(int type) {
    std::shared_lock<std::shared_mutex> hold(m_lock);
    for (auto const& table : m_tables) {
        if (CQZDataMapper* mapper = table->GetDataMapper(type))
            return mapper;
    }
    return nullptr;
}
