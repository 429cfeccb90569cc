// ambrel: runs one command as a privileged account, or lists the rules that
// allow it, through the privileged-command provider on 127.0.0.1. It never
// runs the command itself and never changes its own identity. Exit status:
// 0 after the help or a listing, the command's return code after a run, 1
// after any failure (including a run whose outcome is unknown).

#include <cstdio>
#include <memory>

#include "DAXSu/CDAXSUExceptions.h"
#include "DAXSu/CDAXSUParms.h"
#include "DAXSu/DAXSUPrintACLs.h"
#include "DAXSu/DAXSURequest.h"
#include "DAXSu/DAXSURunCommand.h"
#include "DAXSu/DAXSUSignals.h"
#include "KeywardProtocol/CKWDListACLsResponse.h"
#include "KeywardProtocol/CKWDMessageElement.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionHandler.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "OSObjects/CQZGOSOExceptions.h"

namespace {

bool IsListMode() {
    return CDAXSUParms::GetCmdOption(MuscleString("l")).ToLowerCase() == MuscleString("yes");
}

}  // namespace

void CleanUpAndTerminate() {
    if (!IsListMode())
        CloseControlPipeAndTerminal();
    try {
        rmRUXRequestMgr.GetUnixTerminal()->RevertTerminalProperties();
    } catch (CQZGException const&) {
    }
    rmRUXRequestMgr.Terminate();
}

int main(int argc, char** argv) {
    int result = 1;
    try {
        CQZGProductPrefix::Instance()->SetProductPrefix("DAX");
        CQZGLogsMgr::GetInstance()->SetLogsMgrFlush(true);
        if (CQZGExceptionHandler::CreateInstance() < 0)
            DAXSU_THROW(CDAXSUInternalException,
                        "012E Failed to initalize exception handling infrastructure. Reason: %s",
                        g_ThreadError.GetRef().GetLastErrorMessage().Cstr());
        if (CDAXSUParms::ParseParms(argc, argv) == 1)
            return 0;
        // From here on, quit, terminate and hang-up restore the user's
        // terminal before they end the front end.
        InstallTerminatingHandlers();
        InitRequestManager();
        SaveTerminalForSignals(rmRUXRequestMgr.GetUnixTerminal()->GetFD());
        std::unique_ptr<CKWDResponseBase> response(RunRequestDialog());
        if (!response)
            DAXSU_THROW(CDAXSUInternalException,
                        "076E The provider accepted no request (Vault password refused)");
        Stringic const type = response->GetMessageElementType();
        if (type.CompareTo(CKWDMessageElement::MESSAGE_ELEMENT_TYPE_LIST_ACLS_RESPONSE) == 0) {
            PrintACLs(dynamic_cast<CKWDListACLsResponse const&>(*response));
            result = 0;
        } else if (type.CompareTo(CKWDMessageElement::MESSAGE_ELEMENT_TYPE_ACK_RESPONSE) == 0) {
            result = RunCommand();
        } else {
            DAXSU_THROW(CDAXSUInternalException, "034E Server response type %s is invalid",
                        type.Cstr());
        }
        CleanUpAndTerminate();
    } catch (CRUXParmsInvalidArgumentException const& e) {
        std::fprintf(stderr, "%s\n", ShownText(e.GetMessage()).c_str());
        CDAXSUParms::DisplayUsage(nullptr);
        return 1;
    } catch (CRUXParmsCLPParseParmsException const&) {
        return 1;
    } catch (UnixCommonUtilsIOInterrupted const&) {
        std::fprintf(stderr, "\n");
        CleanUpAndTerminate();
        return 1;
    } catch (CQZGException const& e) {
        // The text may hold the provider's (its refusal, as it sent it).
        std::fprintf(stderr, "%s\n", ShownText(e.GetMessage()).c_str());
        CleanUpAndTerminate();
        return 1;
    }
    return result;
}
