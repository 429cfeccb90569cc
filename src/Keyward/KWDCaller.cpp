#include "Keyward/KWDCaller.h"

#include "Keyward/CKWDAuthDescriptors.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"
#include "QZCallerCheck/QZSocketPeerProcess.h"

std::string KWDCaller::Text() const {
    std::string facts;
    auto add = [&facts](char const* name, std::string const& value) {
        facts += facts.empty() ? "" : ", ";
        facts += std::string(name) + " [" + ShownText(value) + "]";
    };
    if (!user.empty())
        add("OS user", user);
    if (uid)
        add("uid", std::to_string(*uid));
    if (pid > 0)
        add("pid", std::to_string(pid));
    if (!program.empty())
        add("program", program);
    if (!script.empty())
        add("script", script);
    return "Caller: " + (facts.empty() ? std::string("not established") : facts);
}

KWDCaller KWDConnectionCaller(int socket) {
    KWDCaller caller;
    QZSocketPeerProcess::Accepted const* serving = QZSocketPeerProcess::Serving();
    if (serving == nullptr || serving->socket != socket || serving->inode == 0)
        return caller;
    caller.uid = serving->uid;
    try {
        caller.user = CQZGOSOUnixCommonUtils::GetUsernameByUid(serving->uid).Cstr();
    } catch (CQZGException const&) {
        // A uid the user database does not name keeps no name.
    }
    return caller;
}

KWDCaller KWDEstablishedCaller(CKWDAuthDescriptors& descriptors) {
    KWDCaller caller = KWDConnectionCaller(descriptors.GetSocket());
    if (descriptors.GetProcessId() <= 0)
        return caller;
    caller.pid = descriptors.GetProcessId();
    try {
        caller.program = descriptors.Image().Path().Cstr();
    } catch (CQZGException const&) {
        // The image's path cannot be read (the process ended): left out.
    }
    caller.script = descriptors.GetScript().Cstr();
    return caller;
}
