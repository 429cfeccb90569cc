#include "Keyward/KWDMaintenanceAccess.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Keyward/KWDCallerCheck.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "VQOSLib/xenvunix.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDMaintenanceAccess";

}  // namespace

bool KWDIsMaintenanceCaller(int pid, MuscleString const& group, CQZGOSOProcessPin const* pin) {
    CQZGOSOProcess::Uids const uids = CQZGOSOProcessPin::UidsOf(pid, pin);
    if (uids.One() && uids.real == 0)
        return true;
    gid_t gid = 0;
    if (group.Length() == 0 || !XGetGroupId(group.Cstr(), &gid))
        return false;
    CQZGOSOProcess::Gids const gids = CQZGOSOProcess::GetProcessGids(pid);
    if (gids.real == gid && gids.effective == gid && gids.saved == gid && gids.fileSystem == gid)
        return true;
    return std::find(gids.supplementary.begin(), gids.supplementary.end(), gid) !=
           gids.supplementary.end();
}

void KWDCheckMaintenanceCaller(int socket, MuscleString const& group) {
    bool allowed = false;
    try {
        QZSocketPeerProcess::Peer const peer =
            QZSocketPeerProcess::IdentifyPeerProcess(socket, GetRequestingLockFile(socket));
        allowed = KWDIsMaintenanceCaller(peer.Pid(), group, &peer.pin);
        // Last: what was read above was read from the process that still
        // holds the connection, and no tracer steers it: the kernel lets a
        // process of the same uid and gids attach whatever supplementary
        // groups it holds, so a tracer need not be a member of the group.
        int tracer = 0;
        bool everyThread = false;
        QZSocketPeerProcess::ConfirmPeerProcess(peer, &tracer, nullptr, nullptr, &everyThread);
        KWDRefuseTraced(peer.pin, tracer, everyThread);
    } catch (CQZGException const& e) {
        CKWDKeywardLogger::WriteFree(QZRegCompLoggerBase::LOG_CATEGORY_TRACE, kKWDStaticSource,
                                     kUnit, __LINE__, "Maintenance caller not identified: %s",
                                     e.GetMessage().c_str());
        allowed = false;
    }
    // Without a group the refusal says so, in place of naming an empty one.
    if (!allowed && group.Length() == 0)
        KWD_THROW(CKWDMaintenanceNotPermitted, kKWDStaticSource, -1,
                  "331E Maintenance requests are accepted only from root (no MaintenanceGroup "
                  "is set in basic_keyward.conf)");
    if (!allowed)
        KWD_THROW(CKWDMaintenanceNotPermitted, kKWDStaticSource, -1,
                  "331E Maintenance requests are accepted only from root or group [%s]",
                  group.Cstr());
}
