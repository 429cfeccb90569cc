/*
 * Turns one command line into one maintenance request, and the daemon's answer into printed lines
 * and an exit status. KWMMain drives it: the shared standard options may answer first, then the
 * request manager is initialised, KWMParseArguments fills a KWMArguments and OperationType picks
 * the number to send from it. Status is run and judged by RunStatus, which has exit codes of its
 * own; the other commands are judged in KWMMain. Parse errors and request failures meet in
 * KWMMain's one handler, after which the manager is still terminated.
 */
#include "KeywdMgr/KWMMaintenanceManager.h"

#include <strings.h>

#include <cstdio>
#include <memory>

#include "CLP/CLPStandardOptions.h"
#include "KeywardProtocol/CKWDMaintenanceRequest.h"
#include "KeywardProtocol/CKWDMaintenanceResponse.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"
#include "Qorlin/QorlinCommon/CQRLNRequestsMgr.h"

namespace {

constexpr char kSourceFile[] = "KeywdMgr/KWMMaintenanceManager";
constexpr char kProgram[] = "wardkeep";
// The command words serve the parser and the help alike, so a change here alters both what is
// accepted and what is shown.
constexpr char kShowParms[] = "ShowParms";
constexpr char kRefreshParms[] = "RefreshParms";
constexpr char kRefreshCache[] = "RefreshCache";
constexpr char kRefreshOfflineCache[] = "RefreshOfflineCache";
constexpr char kStatus[] = "Status";
constexpr char kZEL[] = "ZEL";
constexpr char kRUX[] = "RUX";
constexpr char kPort[] = "port";
constexpr char kHelp[] = "-?";
constexpr char kTrue[] = "true";

// Ignores case, so "refreshcache" and "SHOWPARMS" are accepted; b must not be null.
bool Same(std::string const& a, char const* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

// The constant has no dash because KWM008E, KWM009E and the help print the bare word.
std::string PortOption() {
    return std::string("-") + kPort;
}

template <class E>
[[noreturn]] void Raise(char const* name, std::string const& message, int line) {
    throw E(name, message, kSourceFile, line);
}
// A macro, because #E turns the class into the exception's name and __LINE__ must expand where the
// error is raised.
#define KWM_RAISE(E, ...) Raise<E>(#E, StFormatMsg(__VA_ARGS__), __LINE__)

}  // namespace

KWMBaseException::KWMBaseException(std::string const& name, std::string const& message,
                                   std::string const& file, int line)
    : CQZGException(name, "STATIC", message, -1, -1, file, line) {}
KWMBaseException::~KWMBaseException() = default;
KWMArgumentsParseException::~KWMArgumentsParseException() = default;
KWMInvalidConnectionPortException::~KWMInvalidConnectionPortException() = default;

// Ends without a line break: KWM001E puts it last in its message, and HelpText opens with two
// breaks to follow it.
std::string kwm::UsageLine() {
    return std::string(kProgram) + " <command> [command parameters] [" + "-" + kPort +
           " <port>] [" + kHelp + "]";
}

std::string kwm::HelpText() {
    return std::string(
               "\n\ncommand\tSpecifies the command to be executed. Available commands are: "
               "\n\t") +
           kRefreshParms +
           "\t- Force the Keyward to refresh\n\t\t\t  its parameters values from the parameters "
           "files\n\t" +
           kRefreshOfflineCache +
           "\t- Force the Keyward to refresh\n\t\t\t  its offline cache and record any pending "
           "operation in the vault\n\t" +
           kShowParms + "\t- Flush the current Keyward \n\t\t\t  parameters values \n\t" +
           kRefreshCache +
           "\t- Force the Keyward \n\t\t\t  to refresh its caches \n\t\t\t  Command Parameters: "
           "\n\t\t\t  - " +
           kZEL + " - Refresh the ZEL cache \n\t\t\t  - " + kRUX +
           " - Refresh the RUX cache \n\t\t\t  * Running the command with no parameters will "
           "\n\t\t\t    refresh all available caches \n" +
           kStatus +
           "\t\t- Show the Keyward's health: its cache, \n\t\t\t  the Vault, the last refresh and "
           "its requests \n" +
           kPort + "\tKeyward connection port \n" + kHelp + "\tDisplays this help message\n";
}

// Expects a command that KWMParseArguments accepted. RefreshCache has no test of its own: whatever
// is none of the four commands tested first is taken for it and told apart by cacheProduct.
// "refreshcache" with "zel" gives 1, and with no product 4. A new command needs its test before
// the cacheProduct ones, or it is sent as a cache refresh.
int kwm::OperationType(KWMArguments const& arguments) {
    using Op = CKWDMaintenanceRequest;
    if (Same(arguments.command, kRefreshParms))
        return Op::OPERATION_REFRESH_PARMS;
    if (Same(arguments.command, kShowParms))
        return Op::OPERATION_SHOW_PARMS;
    if (Same(arguments.command, kRefreshOfflineCache))
        return Op::OPERATION_REFRESH_OFFLINE_CACHE;
    if (Same(arguments.command, kStatus))
        return Op::OPERATION_STATUS;
    if (Same(arguments.cacheProduct, kZEL))
        return Op::OPERATION_REFRESH_ZEL_CACHE;
    if (Same(arguments.cacheProduct, kRUX))
        return Op::OPERATION_REFRESH_RUX_CACHE;
    return Op::OPERATION_REFRESH_ALL_CACHES;
}

void KWMParseArguments(int argc, char const* const* argv, KWMArguments& arguments) {
    // The longest accepted line, "wardkeep RefreshCache ZEL -port 1", has argc 5. The count is
    // checked before any word is read, so "-?" followed by four more words gets KWM006E, not the
    // help.
    if (argc >= 6)
        KWM_RAISE(KWMArgumentsParseException, "%s",
                  "KWM006E Failed to parse command (too many arguments)");
    if (argc >= 2) {
        std::string const first = argv[1];
        // The help is known only as the first word; "ShowParms -?" ends in KWM001E. Returning here
        // leaves command empty, so the caller must look at helpAsked before using it.
        if (first == kHelp) {
            arguments.helpAsked = true;
            return;
        }
        if (!Same(first, kShowParms) && !Same(first, kRefreshParms) &&
            !Same(first, kRefreshCache) && !Same(first, kRefreshOfflineCache) &&
            !Same(first, kStatus))
            KWM_RAISE(KWMArgumentsParseException, "KWM005E The command [%s] is invalid",
                      first.c_str());
        arguments.command = first;
        int next = 2;
        // The word after RefreshCache is consumed only if it names a cache. "RefreshCache ZEL
        // -port 1" moves next to 3; "RefreshCache -port 1" leaves it at 2, where "-port" is
        // expected; "RefreshCache foo" fails that same check.
        if (Same(first, kRefreshCache) && argc > 2 &&
            (Same(argv[2], kZEL) || Same(argv[2], kRUX))) {
            arguments.cacheProduct = argv[2];
            next = 3;
        }
        if (next < argc) {
            if (!Same(argv[next], PortOption().c_str()))
                KWM_RAISE(KWMArgumentsParseException, "KWM001E Failed to parse command\nUsage: %s",
                          kwm::UsageLine().c_str());
            if (next + 1 >= argc)
                KWM_RAISE(KWMArgumentsParseException, "%s", "KWM007E Port value is missing");
            MuscleString const value(argv[next + 1]);
            int port = 0;
            // Text that is no number gets KWM008E, a number out of range KWM009E below: "abc" and
            // an empty value stop here, while "0" and "65536" convert and fail the range check.
            if (value.Length() == 0 || !value.IsNumeric() ||
                !MuscleString::ConvertToInt(value, port))
                KWM_RAISE(KWMInvalidConnectionPortException,
                          "KWM008E The value [%s] is invalid for parameter [%s]", value.Cstr(),
                          kPort);
            if (port < 1 || port > static_cast<int>(kwm::kMaxPort))
                KWM_RAISE(KWMInvalidConnectionPortException,
                          "KWM009E The value [%s] is invalid for the parameter [%s]. Values range "
                          "is (1-%u)",
                          value.Cstr(), kPort, kwm::kMaxPort);
            arguments.port = port;
        }
    }
    // Only a line without any word gets here with no command; an empty first word was already
    // refused with KWM005E.
    if (arguments.command.empty())
        KWM_RAISE(KWMArgumentsParseException, "KWM001E Failed to parse command\nUsage: %s",
                  kwm::UsageLine().c_str());
}

namespace {
void PrintHelp() {
    std::printf("%s", kwm::UsageLine().c_str());
    std::printf("%s", kwm::HelpText().c_str());
}
// Printed for Status too, but with another exit status: there 1 already means that the Vault is
// away, so RunStatus returns -1 where KWMMain gives 1.
constexpr char kWarnings[] =
    "Operation ended with warnings. Additional information can be found in the providers trace "
    "files";

// Only the first value counts, and a missing attribute is a failure; the test for empty must come
// first, as front() needs an element.
bool EndedSuccessfully(CQRLNResponse& response) {
    CKWDAttributeValues const ended =
        response.GetAttribute(CKWDMaintenanceResponse::XML_KEY_ENDED_SUCCESSFULLY);
    return !ended.empty() && ::strcasecmp(ended.front().Cstr(), kTrue) == 0;
}

// The status: its lines as the daemon gave them, and what they tell a
// script. A daemon that gave no answer at all (nothing listens, nothing came
// back within the time-out) is told apart from one that refused the asker.
int RunStatus(CQRLNRequestsMgr& manager, CQRLNRequest& request, int port) {
    std::unique_ptr<CQRLNResponse> response;
    try {
        response.reset(manager.RunRequest(&request));
    } catch (CQRLNRequestFailed const&) {
        // A refusal is an answer, so it passes on to KWMMain's handler and ends as -1. This
        // handler must stay ahead of the general one, which would report it as KWM010E with status
        // 2.
        throw;
    } catch (CQZGException const& e) {
        std::fprintf(stderr,
                     "KWM010E No answer from the Keyward on port [%d] within %d seconds "
                     "(Details: %s)\n",
                     port, kwm::kStatusTimeoutSeconds, e.GetMessage().c_str());
        return kwm::kStatusNoAnswer;
    }
    // A daemon older than the status answers it as no operation of its own.
    if (!EndedSuccessfully(*response)) {
        std::printf("%s\n", kWarnings);
        return -1;
    }
    int result = kwm::kStatusHealthy;
    std::string const away = CKWDMaintenanceRequest::kStatusVaultUnreachable;
    for (auto const& line : response->GetAttribute(CKWDMaintenanceResponse::XML_KEY_PARMS_DESC)) {
        std::printf("%s\n", line.Cstr());
        // rfind from position 0 can match only at the start of the line, so the same words quoted
        // later in another line do not change the result. With no lines at all the result stays
        // healthy.
        if (std::string(line.Cstr()).rfind(away, 0) == 0)
            result = kwm::kStatusVaultAway;
    }
    return result;
}

}  // namespace

int KWMMain(int argc, char const* const* argv) {
    // "--help" answers with the help of "-?", but with status 0, and before
    // the client environment is set up.
    if (int const status = CLPAnswerStandardOption(
            argc, argv, kProgram,
            [](void*) {
                PrintHelp();
                CLPPrintManualPage("wardkeep(8)");
            },
            nullptr, 255);
        status != CLP_NOT_ANSWERED)
        return status;
    // Kept by the "-?" help and by every caught error; the system passes on the low eight bits of
    // an exit status, so a script sees 255.
    int result = -1;
    std::unique_ptr<CQRLNRequest> request;
    std::unique_ptr<CQRLNResponse> response;
    try {
        KWMArguments arguments;
        CQRLNRequestsMgr* manager = CQRLNRequestsMgr::Instance();
        // Comes before the parsing, so "-?" passes through it too, unlike "--help".
        manager->Init(nullptr, 0);
        KWMParseArguments(argc, argv, arguments);
        if (arguments.helpAsked) {
            PrintHelp();
        } else {
            request.reset(CQRLNRequest::CreateRequest(Stringic("Maintenance"),
                                                      CQRLNRequest::MESSAGE_SOURCE_MAINTENANCE));
            request->SetAttribute(
                CKWDMaintenanceRequest::XML_KEY_OPERATION_TYPE,
                MuscleString(std::to_string(kwm::OperationType(arguments)).c_str()));
            request->SetAttribute(CQRLNRequest::ConnectionParms::CONNECTION_PARM_PORT,
                                  MuscleString(std::to_string(arguments.port).c_str()));
            bool const status =
                kwm::OperationType(arguments) == CKWDMaintenanceRequest::OPERATION_STATUS;
            request->SetAttribute(CQRLNRequest::ConnectionParms::CONNECTION_PARM_TIMEOUT,
                                  MuscleString(std::to_string(status ? kwm::kStatusTimeoutSeconds
                                                                     : kwm::kTimeoutSeconds)
                                                   .c_str()));
            // The other commands are sent in the initialiser of the "else if", so Status never
            // sends its request twice. The returned pointer is owned by response from there on.
            if (status) {
                result = RunStatus(*manager, *request, arguments.port);
            } else if (response.reset(manager->RunRequest(request.get()));
                       EndedSuccessfully(*response)) {
                std::printf("Operation ended successfully\n");
                for (auto const& line :
                     response->GetAttribute(CKWDMaintenanceResponse::XML_KEY_PARMS_DESC))
                    std::printf("%s\n", line.Cstr());
                result = 0;
            } else {
                std::printf("%s\n", kWarnings);
                // A script must see that the daemon did not do the work.
                result = 1;
            }
        }
    } catch (CQZGException const& e) {
        std::fprintf(stderr,
                     "An error occurred while trying to complete the operation. Details: %s\n",
                     e.GetMessage().c_str());
        result = -1;
    }
    // Both are released before the manager they were used with is terminated; left to their
    // destructors they would outlive Terminate. The handler above falls through to here, so an
    // error takes the same way out.
    response.reset();
    request.reset();
    CQRLNRequestsMgr::Terminate();
    return result;
}
