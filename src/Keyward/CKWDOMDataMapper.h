#pragma once
// The provider's type-to-mapper table: applications (1), passwords (2) and
// application-password connections (3). The daemon registers it with
// QZOMDataMapperManager at start-up, first of the tables. No state.

#include "QZCache/IOMDataMapper.h"

class CKWDOMDataMapper : public IOMDataMapper {
public:
    CQZDataMapper* GetDataMapper(int type) override;
};
