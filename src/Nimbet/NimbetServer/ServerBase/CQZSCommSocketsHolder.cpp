#include "Nimbet/NimbetServer/ServerBase/CQZSCommSocketsHolder.h"

#include "Nimbet/NimbetServer/ServerBase/CQZSCommServerBlock.h"

CQZSCommSocketsHolder::~CQZSCommSocketsHolder() {
    ReleaseSockets();
}

long CQZSCommSocketsHolder::AcquireSockets() {
    if (m_bHeld)
        return 0;
    long const result = m_Block.AcquireSockets();
    m_bHeld = result == 0;
    return result;
}

long CQZSCommSocketsHolder::ReleaseSockets() {
    if (!m_bHeld)
        return 0;
    m_bHeld = false;
    return m_Block.SaveSocketsIntoPool();
}

long CQZSCommSocketsHolder::ReleaseSocketsKeepControl() {
    if (!m_bHeld)
        return 0;
    m_bHeld = false;
    return m_Block.SaveSocketsIntoPoolKeepControl();
}
