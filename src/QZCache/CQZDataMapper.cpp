#include "QZCache/CQZDataMapper.h"

#include "VQOSLib/xtime.h"

CQZDataMapper::CQZDataMapper() {
    XVQTimeInit();
}

CQZDataMapper::~CQZDataMapper() = default;
