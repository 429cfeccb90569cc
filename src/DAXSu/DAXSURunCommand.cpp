/*
 * Carries a run from the provider's acknowledgement to the command's return code. RunCommand opens
 * the control pipe, then either passes the redirected standard streams over a checked socket or
 * sends a plain acknowledgement, and finally relays the terminal until the response arrives. It
 * relies on the session identifier, pipe, pseudo terminal and connection that the request phase
 * left in the shared objects.
 */
#include "DAXSu/DAXSURunCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include "DAXSu/CDAXSUExceptions.h"
#include "DAXSu/DAXSURelay.h"
#include "DAXSu/DAXSURequest.h"
#include "DAXSu/DAXSUSession.h"
#include "DAXSu/DAXSUSignals.h"
#include "KeywardProtocol/CKWDExecCmdResponses.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "Qorlin/QorlinCommon/CQRLNProviderListener.h"
#include "VQOSLib/xtrustedpathunix.h"

bool PrepareDomainSocketData(int mask, std::vector<int>& descriptors) {
    DAXSULogTrace(__LINE__, "040I Preparing UNIX domain sockets data");
    descriptors.clear();
    struct Stream {
        int bit;
        int fd;
        char const* name;
    };
    // The vector holds bare numbers, so this fixed order is part of the contract. A mask of 5
    // gives descriptors 0 and 2.
    for (Stream const& s : {Stream{DAXSU_STDIN_REDIRECTED, STDIN_FILENO, "STDIN"},
                            Stream{DAXSU_STDOUT_REDIRECTED, STDOUT_FILENO, "STDOUT"},
                            Stream{DAXSU_STDERR_REDIRECTED, STDERR_FILENO, "STDERR"}}) {
        if ((mask & s.bit) == 0)
            continue;
        DAXSULogTrace(__LINE__, "043I Inserting %s fd into FDs array", s.name);
        descriptors.push_back(s.fd);
    }
    if (descriptors.empty())
        DAXSULogTrace(__LINE__, "042I No redirection is required");
    DAXSULogTrace(__LINE__, "041I UNIX domain sockets data preparation completed successfully");
    return !descriptors.empty();
}

void CheckDescriptorSocket(std::string const& folder, std::string const& name) {
    std::string reason;
    // The folder is judged before the entry: if others could write to it, the entry could be
    // replaced between this check and the connect.
    if (!XIsTrustedPath(folder, XTrustedPathKind::kFolder, 0, nullptr, &reason))
        DAXSU_THROW(CDAXSUInternalException,
                    "075E Refused to hand the standard streams to [%s/%s]. Reason: %s",
                    folder.c_str(), name.c_str(), reason.c_str());
    std::string const path = folder + "/" + name;
    struct stat status {};
    // lstat looks at the entry itself, so a symbolic link fails the socket test even when it leads
    // to a socket.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode))
        DAXSU_THROW(CDAXSUInternalException,
                    "075E Refused to hand the standard streams to [%s/%s]. Reason: %s",
                    folder.c_str(), name.c_str(), "no socket of the provider");
    // A negative value means that no provider uid applies. Without the test for it, the cast to
    // uid_t would turn it into a large, valid-looking uid.
    long const provider = CQRLNProviderListener::AllowedUid();
    bool const owned = status.st_uid == 0 || status.st_uid == ::geteuid() ||
                       (provider >= 0 && status.st_uid == static_cast<uid_t>(provider));
    if (!owned)
        DAXSU_THROW(CDAXSUInternalException,
                    "075E Refused to hand the standard streams to [%s/%s]. Reason: owned by uid %u",
                    folder.c_str(), name.c_str(), static_cast<unsigned>(status.st_uid));
}

int RunCommand() {
    // The provider holds the control pipe open for reading from before its
    // acknowledgement; opened here, before the hand-over lets the command
    // start, the pipe cannot meet a provider that already let it go after a
    // quick command.
    ControlPipe.Open(1);
    std::vector<int> descriptors;
    if (PrepareDomainSocketData(GetRedirectionOptions(), descriptors)) {
        // Must come before InitClient, because the descriptors cannot be taken back once sent.
        CheckDescriptorSocket(DAXSU_SOCKET_FOLDER, m_stUUID.Cstr());
        CQZGOSOSocket socket;
        socket.SetSocketFolder(MuscleString(DAXSU_SOCKET_FOLDER));
        socket.SetSocketName(m_stUUID);
        socket.InitClient();
        socket.SendMessage(descriptors.data(), static_cast<int>(descriptors.size()));
        socket.TermClient();
    } else {
        CKWDAckResponse ack;
        rmRUXRequestMgr.SendAckToProvider(&ack);
    }
    InstallSignalHandlers();
    // The starting 0 would read as success, so the value counts only when the relay returns true.
    int returnCode = 0;
    if (!RedirectCommandOutput(PsuedoTerminal, rmRUXRequestMgr, returnCode))
        DAXSU_THROW(CDAXSUInternalException,
                    "074E The command phase ended without the provider's response");
    return returnCode;
}
