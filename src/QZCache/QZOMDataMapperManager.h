#pragma once
// The registered type-to-mapper tables, asked in registration order (the
// provider's table first, then the engine's); the first non-null answer
// wins. The manager owns the tables.
//
// Registration happens at start-up, before any cache is loaded; afterwards
// the list is only read. Both are guarded, so a table registered late is
// seen safely. GetInstance creates the manager race-free; it lives until
// the process ends.

#include <list>
#include <memory>
#include <shared_mutex>

#include "QZCache/IOMDataMapper.h"

class QZOMDataMapperManager : public IOMDataMapper {
public:
    static QZOMDataMapperManager* GetInstance();

    // Appends the table and takes it over; a null table is ignored.
    void AddDataMapper(IOMDataMapper* table);
    // Null when no table answers.
    CQZDataMapper* GetDataMapper(int type) override;

    static QZOMDataMapperManager* m_pInstance;

private:
    QZOMDataMapperManager() = default;
    std::shared_mutex m_lock;
    std::list<std::unique_ptr<IOMDataMapper>> m_tables;
};
