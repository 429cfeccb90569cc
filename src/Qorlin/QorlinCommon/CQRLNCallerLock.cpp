#include "Qorlin/QorlinCommon/CQRLNCallerLock.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OSObjects/CQZGOSOUnixCommonUtils.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"

namespace {

constexpr char kUnit[] = "Qorlin/QorlinCommon/QRLNRequestsMgr";
constexpr long kDefaultPathMax = 4096;
constexpr long kPathReserve = 50;

}  // namespace

long CQRLNCallerLock::LengthLimit() {
    long const pathMax = ::pathconf("/", _PC_PATH_MAX);
    return (pathMax > 0 ? pathMax : kDefaultPathMax) - kPathReserve;
}

std::string CQRLNCallerLock::Folder() {
    char const* folder = std::getenv(kVariable);
    if (folder != nullptr) {
        long const limit = LengthLimit();
        if (static_cast<long>(std::strlen(folder)) >= limit)
            QRLN_RAISE(CQRLNEnvVarInvalid, kQRLNStaticClass, QRLN_MSG_510E, kVariable,
                       static_cast<int>(limit));
    }
    return folder != nullptr ? folder : kDefaultFolder;
}

std::string CQRLNCallerLock::PathFor(int port, char const* prefix) {
    return Folder() + prefix + std::to_string(port);
}

bool CQRLNCallerLock::Lock(int port) {
    Release();
    std::string const path = PathFor(port, m_prefix);
    // The limit keeps the folder within PATH_MAX less 50, which leaves room
    // for a short prefix and any port.
    std::snprintf(m_szPath, sizeof m_szPath, "%s", path.c_str());
    m_bHeld = CQZGOSOUnixCommonUtils::LockFile(&m_iFd, m_szPath, &m_made);
    return m_bHeld;
}

void CQRLNCallerLock::Release() {
    if (m_bHeld)
        CQZGOSOUnixCommonUtils::UnLockFile(&m_iFd, m_szPath, &m_made);
    m_bHeld = false;
}
