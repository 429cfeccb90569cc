/*
 * Starts the session and builds the request that is sent to the provider, either to run a command
 * or to list access rights. InitRequestManager comes first, because the session identifier and the
 * text encoding it sets are used by the later steps. RunRequestDialog then picks the kind of
 * request, has it built from the command line parameters and hands it to the shared request
 * manager. For a run, the control pipe and the pseudo terminal are made before the request, which
 * carries the terminal's slave name. CloseControlPipeAndTerminal undoes that step.
 */
#include "DAXSu/DAXSURequest.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "DAXSu/CDAXSUExceptions.h"
#include "DAXSu/CDAXSUParms.h"
#include "DAXSu/DAXSUSession.h"
#include "DAXSu/RUXClientCommon/RUXRequestText.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Qorlin/QorlinCommon/QRLNParameterText.h"
#include "VQOSLib/xenvunix.h"

CRUXRequestMgr rmRUXRequestMgr;
// Empty until InitRequestManager fills it. It names the log file, the control pipe and, in the
// command phase, the descriptor socket, so it must not change during a session.
Stringic m_stUUID;
CQZGOSOPsuedoTerminal PsuedoTerminal;
CQZGOSONamedPipe ControlPipe;

namespace {

constexpr int kDialogAttempts = 2;

// The default DeleteEnvironmentVariables of the restricted shells: names a
// command run as another account must never receive from its caller.
constexpr char const* kWithheldNames[] = {
    "IFS",           "CDPATH",          "LOCALDOMAIN",
    "RES_OPTIONS",   "HOSTALIASES",     "NLSPATH",
    "PATH_LOCALE",   "LD_LIBRARY_PATH", "TERMINFO",
    "TERMINFO_DIRS", "TERMPATH",        "TERMCAP",
    "ENV",           "BASH_ENV",        "PS4",
    "GLOBIGNORE",    "SHELLOPTS",       "JAVA_TOOL_OPTIONS",
    "PERLIO_DEBUG",  "PERLLIB",         "PERL5LIB",
    "PERL5OPT",      "PERL5DBFPATH",    "NULLCMD",
    "READNULLCMD",   "ZDOTDIR",         "TMPPREFIX",
    "PYTHONHOME",    "PYTHONPATH",      "PYTHONINSPECT",
    "RUBYLIB",       "RUBYOPT",         "LOCPATH",
    "ODMPATH",       "ODMDIR",          "A__z",
    "RS_PROV_PORT",
};
// Matched against the start of a name, so LD_PRELOAD is withheld without an entry of its own. The
// list above is matched against whole names.
constexpr char const* kWithheldPrefixes[] = {"LD_", "PRELOAD_"};

bool IsListMode() {
    return CDAXSUParms::GetCmdOption(MuscleString("l")).ToLowerCase() == MuscleString("yes");
}

// Needs the Vault text encoding in the request manager, so InitRequestManager must have run. The
// values can be secrets, hence the map type.
CKWDSecretMap OptionsMap() {
    CKWDSecretMap options;
    for (auto const& [name, value] : CDAXSUParms::GetCmdOptions())
        options[name] = RUXOptionAsItTravels(name, value, rmRUXRequestMgr.GetVaultTextEncoding());
    return options;
}

std::unique_ptr<CKWDExecCmdRequest> NewRequest() {
    try {
        return std::make_unique<CKWDExecCmdRequest>();
    } catch (std::bad_alloc const&) {
        DAXSU_THROW(CDAXSUInternalException, "024E Failed to create %s object",
                    "CKWDExecCmdRequest");
    }
}

// An absent option and a text without leading digits both give 0; "5500" gives 5500.
int NumberOrZero(char const* key) {
    Stringic const value = CDAXSUParms::GetCmdOption(MuscleString(key));
    return value.Length() == 0 ? 0 : std::atoi(value.Cstr());
}

}  // namespace

void InitRequestManager() {
    int const port = NumberOrZero("port");
    int const timeout = NumberOrZero("t");
    m_stUUID = Stringic(GenerateUUID());
    MuscleString logName(m_stUUID);
    logName += MuscleString(".log");
    // The identifier must exist by now, since it forms the file name. Logging is set up before the
    // request manager so that the manager's own start can be logged.
    InitLogs(CQZGUnixFSFileName(logName));
    rmRUXRequestMgr.Init(m_stUUID, port, timeout, false, true);
    // What the user gives for the Vault is in the encoding of the user's
    // locale; this program keeps the C locale.
    rmRUXRequestMgr.SetVaultTextEncoding(QRLNEnvironmentEncoding());
}

CKWDResponseBase* RunRequestDialog() {
    std::unique_ptr<CKWDExecCmdRequest> request;
    if (IsListMode()) {
        request = CreateListACLsRequest();
    } else {
        // This must precede the builder: GetDaxsuInformationMap reads the slave name, which needs
        // an open master. A list request runs no command and needs neither pipe nor terminal.
        CreateControlPipeAndTerminal();
        request = CreateExecCmdRequest();
    }
    // For a run, the terminal's properties were put into the request before this call, so the
    // request describes the terminal as it stood until now.
    rmRUXRequestMgr.GetUnixTerminal()->SetTerminalProperties();
    // The manager is lent the request, which is freed when this function returns.
    return rmRUXRequestMgr.ManageClientServerDialog(request.get(), kDialogAttempts);
}

std::unique_ptr<CKWDExecCmdRequest> CreateExecCmdRequest() {
    std::unique_ptr<CKWDExecCmdRequest> request = NewRequest();
    DAXSULogTrace(__LINE__, "023I Creating execute command request. Command: %s, %zu argument(s)",
                  CDAXSUParms::GetExecuteCommandName().Cstr(),
                  CDAXSUParms::GetExecuteCommandArgV().size());
    request->SetEnvironmentVariablesList(GetEnvironmentVariablesList());
    request->SetDaxsuOptionsMap(OptionsMap());
    // Replaces the command name in CDAXSUParms with the path found, so it must stay ahead of the
    // SetCommand call that reads the name back.
    SetCommandFullPath();
    request->SetCommand(CDAXSUParms::GetExecuteCommandName());
    // One local list supplies both iterators, so begin and end belong to the same container.
    std::list<Stringic> const arguments = CDAXSUParms::GetExecuteCommandArgV();
    request->SetCommandArguments(CKWDStringList(arguments.begin(), arguments.end()));
    request->SetDaxsuInformationMap(GetDaxsuInformationMap());
    request->SetRUXRequestType(CKWDExecCmdRequest::RUX_REQUEST_EXEC_CMD);
    DAXSULogTrace(__LINE__, "025I Execute command request was created successfully");
    return request;
}

std::unique_ptr<CKWDExecCmdRequest> CreateListACLsRequest() {
    std::unique_ptr<CKWDExecCmdRequest> request = NewRequest();
    DAXSULogTrace(__LINE__, "023I Creating execute command request. Command: %s %s", "List ACLs",
                  "");
    request->SetDaxsuOptionsMap(OptionsMap());
    CKWDStringMap information;
    // The basic map is enough here: stream redirection, slave name and terminal properties
    // describe a run, and the environment is left out for the same reason.
    rmRUXRequestMgr.CreateInformationMapInternal(information);
    request->SetDaxsuInformationMap(information);
    // An empty name asks for all commands, so there is no path to search for.
    if (CDAXSUParms::GetExecuteCommandName().Length() > 0)
        SetCommandFullPath();
    request->SetCommand(CDAXSUParms::GetExecuteCommandName());
    std::list<Stringic> const arguments = CDAXSUParms::GetExecuteCommandArgV();
    request->SetCommandArguments(CKWDStringList(arguments.begin(), arguments.end()));
    request->SetRUXRequestType(CKWDExecCmdRequest::RUX_REQUEST_LIST_ACLS);
    DAXSULogTrace(__LINE__, "025I Execute command request was created successfully");
    return request;
}

CKWDStringMap GetDaxsuInformationMap() {
    CKWDStringMap information;
    rmRUXRequestMgr.CreateInformationMapInternal(information);
    // The mask travels as decimal text: with input (1) and error (4) redirected, the value is 5.
    // RunCommand works the mask out again for the hand-over, so the standard streams must not be
    // changed in between.
    CRUXRequestMgr::AddValueToMap(
        information, MuscleString("DAXSU_STDIO_OPTIONS"),
        CRUXRequestMgr::ULToStr(static_cast<unsigned long>(GetRedirectionOptions())), false);
    CRUXRequestMgr::AddValueToMap(information, MuscleString("DAXSU_SLAVE_NAME"),
                                  PsuedoTerminal.GetSlaveName(), false);
    CQZGOSOUnixTerminal* terminal = rmRUXRequestMgr.GetUnixTerminal();
    CRUXRequestMgr::AddValueToMap(
        information, MuscleString("DAXSU_TERMINAL_PROPERTIES"),
        terminal->IsTerminalExists() ? terminal->GetSerializedPropertiesString() : MuscleString(""),
        false);
    return information;
}

// The name need not end at length, since callers pass a pointer into "NAME=value". For "ENV=x" the
// length is 3 and the entry matches ENV, while ENVIRONMENT, with length 11, does not. Case
// matters.
bool IsWithheldEnvironmentVariable(char const* name, size_t length) {
    for (char const* prefix : kWithheldPrefixes)
        if (length >= std::strlen(prefix) && std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return true;
    for (char const* withheld : kWithheldNames)
        if (length == std::strlen(withheld) && std::strncmp(name, withheld, length) == 0)
            return true;
    return false;
}

CKWDStringList GetEnvironmentVariablesList() {
    char* block = XGetEnvironmentStrings();
    if (block == nullptr)
        DAXSU_THROW(CDAXSUInternalException,
                    "065E Failed to allocate memory while trying to get the environment variables");
    CKWDStringList list;
    // Entries lie one after another, each closed by a NUL, and an empty entry ends the block. For
    // "A=1" the step is 3 + 1 bytes. An entry without an equals sign is judged by its whole text.
    for (char const* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
        char const* equals = std::strchr(entry, '=');
        size_t const nameLength =
            equals != nullptr ? static_cast<size_t>(equals - entry) : std::strlen(entry);
        if (!IsWithheldEnvironmentVariable(entry, nameLength))
            list.emplace_back(entry);
    }
    XFreeEnvironmentStrings(block);
    return list;
}

void CreateControlPipeAndTerminal() {
    MuscleString path = rmRUXRequestMgr.GetTempFolder();
    path += MuscleString("/");
    path += m_stUUID;
    ControlPipe.SetPipePath(path);
    ControlPipe.Create();
    // On systems with STREAMS pseudo terminals these modules give the slave its terminal
    // behaviour. The order is that of pushing, with ldterm above ptem, and the list must be set
    // before the master is opened.
    PsuedoTerminal.SetStreamsModules(
        {MuscleString("ptem"), MuscleString("ldterm"), MuscleString("ttcompat")});
    PsuedoTerminal.OpenMaster();
}

void CloseControlPipeAndTerminal() {
    // A failure of the pipe is dropped so that the pseudo terminal is still closed.
    try {
        ControlPipe.Close();
        ControlPipe.Unlink();
    } catch (CQZGException const&) {
    }
    PsuedoTerminal.Close();
}
