#pragma once
// The engine's type-to-mapper table: configuration files (4) and the global
// provider data (12). The daemon registers it with QZOMDataMapperManager at
// start-up, before the configuration cache is loaded. No state.

#include "QZCache/IOMDataMapper.h"

class QZEngineOMDataMapper : public IOMDataMapper {
public:
    CQZDataMapper* GetDataMapper(int type) override;
};
