/*
 * Holds one process id and answers questions about that process by passing it to CQZGOSOProcess
 * and the file investigator. SetPid or InitFromSocket must come first: the look-ups call
 * CheckInitialized, which throws while the id is still -1. A lock file prefix has to be set before
 * InitFromSocket, which builds the file's path from it.
 */
#include "QZProviderEngine/QZProcessInvestigator.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"

namespace {
constexpr char kUnit[] = "QZProviderEngine/QZProviderEngine/QZProcessInvestigator";
}

QZProcessInvestigator::~QZProcessInvestigator() = default;

void QZProcessInvestigator::SetPid(int pid) {
    m_pid = pid;
}

void QZProcessInvestigator::InitFromSocket(int socket) {
    MuscleString lockFile = GetTempFolder();
    lockFile += MuscleString("/");
    lockFile += GetLockFilePrefix();
    // The peer's port ends the name: folder /tmp, prefix "p" and port 5000 give /tmp/p5000.
    lockFile += MuscleString(std::to_string(QZSocketPeerProcess::PeerPort(socket)).c_str());
    m_pid = QZSocketPeerProcess::FindPeerProcess(socket, lockFile);
}

void QZProcessInvestigator::CheckInitialized() {
    if (m_pid == -1)
        KWDAuthRaise<QZProcInvestNotInitialized>(
            "QZProcInvestNotInitialized", typeid(this).name(), -1, kUnit, __LINE__,
            "329E Invalid pid. Investigator was not initialized.");
}

MuscleString QZProcessInvestigator::GetProcessOwnerName() {
    CheckInitialized();
    return CQZGOSOProcess::GetProcessOwnerName(m_pid);
}

MuscleString QZProcessInvestigator::GetProcessFilename() {
    CheckInitialized();
    return CQZGOSOProcess::GetProcessFilename(m_pid);
}

MuscleString QZProcessInvestigator::GetApplicationHash() {
    CheckInitialized();
    MuscleString const path = CQZGOSOProcess::GetProcessFilename(m_pid);
    MuscleString hash;
    // An empty path is not hashed; the caller then gets an empty hash and no exception.
    if (path.Length() > 0)
        hash = m_fileInvestigator.GetFileHash(path);
    QZ_AUTH_TRACE(typeid(this).name(), "The calculated hash of the application: %s", hash.Cstr());
    return hash;
}

int QZProcessInvestigator::GetReserved() {
    CheckInitialized();
    return 0;
}

// Unlike the look-ups this does not throw before initialization; it returns -1.
int QZProcessInvestigator::GetPid() {
    return m_pid;
}

int QZProcessInvestigator::TempFolderLimit() {
    long const system = ::pathconf("/", _PC_PATH_MAX);
    // With a system limit of 4096 this gives 4046. The fallback covers pathconf returning -1 for
    // an error or for no limit.
    return static_cast<int>(system > 0 ? system : 4096) - 50;
}

MuscleString QZProcessInvestigator::GetTempFolder() {
    int const limit = TempFolderLimit();
    char const* folder = std::getenv("ZEL_TEMP_FOLDER");
    if (folder == nullptr)
        return MuscleString("/tmp");
    // Reaching the limit is already too long: at 4046, a folder of 4045 bytes passes and one of
    // 4046 throws.
    if (std::strlen(folder) >= static_cast<size_t>(limit))
        KWD_AUTH_RAISE(
            CKWDAuthInitializationErrorException, typeid(this).name(), -1,
            "305E Environment variable [%s] is larger than the maximum allowed size [%d]",
            "ZEL_TEMP_FOLDER", limit);
    return MuscleString(folder);
}

MuscleString QZProcessInvestigator::GetLockFilePrefix() {
    return m_lockFilePrefix;
}

void QZProcessInvestigator::SetLockFilePrefix(MuscleString const& prefix) {
    m_lockFilePrefix = prefix;
}
