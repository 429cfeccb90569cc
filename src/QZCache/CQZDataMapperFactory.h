#pragma once
// The mapper of a record's type for the cache's decoder: the registered
// tables' answer (QZOMDataMapperManager), or OMObjectWrongType ("029E Object
// type is not defined.") when no table serves the type.
//
// Stateless singleton, created race-free on first use; thread-safe.

class CQZDataMapper;

class CQZDataMapperFactory {
public:
    static CQZDataMapperFactory* GetInstance();
    // Never null.
    CQZDataMapper* GetDataMapper(int type);

    static CQZDataMapperFactory* m_pInstance;

private:
    CQZDataMapperFactory() = default;
};
