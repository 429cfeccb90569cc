#include "DAXSu/CDAXSUParms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "DAXSu/CDAXSUExceptions.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"

std::map<MuscleString, MuscleString> CDAXSUParms::m_mapCmdOptions;
MuscleString CDAXSUParms::m_stExecuteCommandName;
std::list<Stringic> CDAXSUParms::m_listExecuteCommandArgV;
std::set<MuscleString> CDAXSUParms::m_setStandAloneOptions;

namespace {

enum OptionId : std::uint32_t {
    kUser = 0,
    kVaultUser,
    kPassword,
    kPort,
    kTimeout,
    kEnvironment,
    kLogFolder,
    kDebug,
    kList,
    kRestrictions,
    kOptionCount
};

constexpr int kHighestPort = 65535;

CLPEXParameterDesc Row(std::uint32_t id, std::uint32_t type, char const* name,
                       char const* description, char const* value, int minLength, int maxLength) {
    CLPEXParameterDesc row{};
    row.uiCommandIndex = 0;
    row.uiOptionId = id;
    row.uiValueType = type;
    std::snprintf(row.szName, sizeof row.szName, "%s", name);
    std::snprintf(row.szDescription, sizeof row.szDescription, "%s", description);
    std::snprintf(row.szValue, sizeof row.szValue, "%s", value);
    row.iMinLength = minLength;
    row.iMaxLength = maxLength;
    return row;
}

// The option table, in the order of the ids.
std::vector<CLPEXParameterDesc> OptionTable() {
    return {
        Row(kUser, CLPEX_TYPE_TEXT, "u", "privileged account name", "root", 1, 128),
        Row(kVaultUser, CLPEX_TYPE_TEXT, "vu", "vault account name", "", 1, 255),
        Row(kPassword, CLPEX_TYPE_SECRET, "p", "vault account password", "", 1, 170),
        Row(kPort, CLPEX_TYPE_TEXT, "port", "port", "18924", 1, 6),
        Row(kTimeout, CLPEX_TYPE_TEXT, "t", "timeout", "40", 1, 10),
        Row(kEnvironment, CLPEX_TYPE_SWITCH, "E",
            "should invoking user environment variables be preserved", "No", 1, 255),
        Row(kLogFolder, CLPEX_TYPE_TEXT, "lf", "logs folder", ".", 1, 256),
        Row(kDebug, CLPEX_TYPE_TEXT, "d", "logs debug level", "0", 1, 20),
        Row(kList, CLPEX_TYPE_SWITCH, "l", "list allowed ACLs for user", "No", 1, 255),
        Row(kRestrictions, CLPEX_TYPE_SWITCH, "sr", "include the default restrictions", "No", 1,
            255),
    };
}

int StoreCallback(tagCLPEXPARMS* context, std::uint32_t) {
    return CDAXSUParms::StoreParsedOptions(context);
}

// Clears the parser's copies of the option values (one may be the Vault
// password) when the parse is over, whichever way it ends.
class WipedRows {
public:
    explicit WipedRows(std::vector<CLPEXParameterDesc>& rows) : m_rows(rows) {}
    ~WipedRows() { explicit_bzero(m_rows.data(), m_rows.size() * sizeof(CLPEXParameterDesc)); }

private:
    std::vector<CLPEXParameterDesc>& m_rows;
};

// Overwrites the value of every -p item (the parser matches names without
// regard to case) in the caller's argv, so that /proc/<pid>/cmdline no
// longer shows the Vault password. Only the option items (before the
// command) are looked at: the command's own arguments are its own.
void WipePasswordItems(int optionEnd, char** argv) {
    for (int i = 1; i + 1 < optionEnd; ++i)
        if (argv[i][0] == '-' && strcasecmp(argv[i] + 1, "p") == 0)
            explicit_bzero(argv[i + 1], std::strlen(argv[i + 1]));
}

}  // namespace

long CDAXSUParms::ParseParms(int argc, char** argv) {
    std::vector<CLPEXParameterDesc> rows = OptionTable();
    WipedRows wipeRows(rows);
    CLPEXCommandDesc command{};
    command.uiCommandIndex = 0;
    std::snprintf(command.szName, sizeof command.szName, "%s", "execcmd");
    command.pCallback = StoreCallback;
    tagCLPEXPARMS context{};
    std::snprintf(context.szProgramName, sizeof context.szProgramName, "%s", "ambrel");
    std::snprintf(context.szComponentCode, sizeof context.szComponentCode, "%s", "DAX");
    context.pParams = rows.data();
    context.nParams = static_cast<int>(rows.size());
    context.pCommands = &command;
    context.nCommands = 1;
    CLPEXSetHelpCallback(DisplayHelp);
    CLPEXSetUsageCallback(DisplayUsage);
    InitStandAloneOptions();

    if (int const status = CLPEXAnswerStandardOption(argc, argv, &context, "ambrel(1)", 1);
        status != CLP_NOT_ANSWERED) {
        // An answer standard output did not take ends as a refused command
        // line does (status 1); the message is on standard error.
        if (status != 0)
            DAXSU_PARMS_THROW(CRUXParmsCLPParseParmsException,
                              "005E CLP parse error (the answer could not be written)");
        return 1;
    }
    if (argc == 2 && std::strncmp(argv[1], "-h", 2) == 0) {
        DisplayUsage(nullptr);
        DisplayHelp(&context);
        return 1;
    }

    std::vector<char*> items;
    try {
        items.reserve(static_cast<size_t>(argc) + 1);
    } catch (std::bad_alloc const&) {
        DAXSU_PARMS_THROW(CRUXParmsInternalException, "004E CLP memory allocation problem");
    }
    static char execcmd[] = "execcmd";
    items.push_back(argv[0]);
    items.push_back(execcmd);
    for (int i = 1; i < argc; ++i)
        items.push_back(argv[i]);

    // Pre-scan: where the options end and the command begins.
    int commandAt = -1;
    char const* awaiting = nullptr;
    for (size_t i = 2; i < items.size(); ++i) {
        char const* item = items[i];
        if (item[0] == '-') {
            if (awaiting != nullptr)
                DAXSU_PARMS_THROW(CRUXParmsInvalidArgumentException,
                                  "003E Invalid use of command option %c%s", '-', awaiting + 1);
            awaiting = IsStandAloneOption(MuscleString(item + 1)) ? nullptr : item;
        } else if (awaiting != nullptr) {
            awaiting = nullptr;
        } else {
            commandAt = static_cast<int>(i);
            break;
        }
    }
    if (awaiting != nullptr)
        DAXSU_PARMS_THROW(CRUXParmsInvalidArgumentException,
                          "003E Invalid use of command option %c%s", '-', awaiting + 1);

    int parsed = static_cast<int>(items.size());
    if (commandAt >= 0) {
        m_stExecuteCommandName = MuscleString(items[static_cast<size_t>(commandAt)]);
        m_listExecuteCommandArgV = BuildArgumentList(static_cast<int>(items.size()) - commandAt - 1,
                                                     items.data() + commandAt + 1);
        parsed = commandAt;
    }
    int const result = CLPEXParseCommandLine(parsed, items.data(), &context);
    // Items 2 .. parsed-1 are argv[1] .. argv[parsed-2].
    WipePasswordItems(parsed - 1, argv);
    if (result != 0)
        DAXSU_PARMS_THROW(CRUXParmsCLPParseParmsException, "005E CLP parse error");

    CLPEXCommandCallback callback =
        CLPEXFindCommandCallback(&context, static_cast<int>(context.uiSelectedCommand));
    if (callback == nullptr || callback(&context, context.uiSelectedCommand) != 0)
        DAXSU_PARMS_THROW(CRUXParmsInternalException, "006I CLP internal error. Reason: %s",
                          context.szMessage);

    if (commandAt < 0) {
        if (GetCmdOption(MuscleString("l")).ToLowerCase() == MuscleString("yes"))
            m_stExecuteCommandName = MuscleString("");
        else
            m_stExecuteCommandName = CQZGOSOUnixCommonUtils::GetShellByUsername(
                CQZGOSOUnixCommonUtils::GetProcessUsername());
    }
    ValidateOptions();
    return 0;
}

int CDAXSUParms::StoreParsedOptions(tagCLPEXPARMS* context) {
    struct Named {
        OptionId id;
        char const* name;
    };
    for (Named const& n : {Named{kUser, "u"}, Named{kVaultUser, "vu"}, Named{kPassword, "p"},
                           Named{kPort, "port"}, Named{kTimeout, "t"}, Named{kLogFolder, "lf"}}) {
        int const at = CLPEXFindParameterIndex(context, n.id);
        if (at < 0)
            return -1;
        AddCmdOption(MuscleString(n.name), MuscleString(context->pParams[at].szValue));
    }
    auto seen = [context](OptionId id) {
        int const at = CLPEXFindParameterIndex(context, id);
        return at < 0 ? -1 : context->pParams[at].iSeen;
    };
    int const environment = seen(kEnvironment);
    if (environment < 0)
        return 0;
    if (environment != 0)
        AddCmdOption(MuscleString("E"), MuscleString("Yes"));
    int const debug = CLPEXFindParameterIndex(context, kDebug);
    if (debug < 0)
        return -1;
    AddCmdOption(MuscleString("d"), MuscleString(context->pParams[debug].szValue));
    int const list = seen(kList);
    if (list < 0)
        return 0;
    if (list != 0)
        AddCmdOption(MuscleString("l"), MuscleString("Yes"));
    if (seen(kRestrictions) > 0)
        AddCmdOption(MuscleString("sr"), MuscleString("Yes"));
    return 0;
}

void CDAXSUParms::AddCmdOption(MuscleString name, MuscleString value) {
    if (value.Length() == 0 || m_mapCmdOptions.count(name) != 0)
        return;
    if (!m_mapCmdOptions.emplace(name, value).second)
        DAXSU_PARMS_THROW(CRUXParmsInternalException,
                          "010E Failed to insert option %s with value %s to command options map",
                          name.Cstr(), name == MuscleString("p") ? "****" : value.Cstr());
}

void CDAXSUParms::ValidateOptions() {
    struct Numeric {
        char const* key;
        char const* name;
    };
    for (Numeric const& n : {Numeric{"port", "port"}, Numeric{"t", "timeout"}})
        if (!GetCmdOption(MuscleString(n.key)).IsNumeric())
            DAXSU_PARMS_THROW(CRUXParmsOptionValidationException,
                              "038E Value for command option [%s (%s)] must be numeric", n.key,
                              n.name);
    // A port outside the range of TCP ports would be cut to 16 bits and so
    // reach a port the user never named.
    Stringic const port = GetCmdOption(MuscleString("port"));
    long const value = port.Length() == 0 ? 0 : std::strtol(port.Cstr(), nullptr, 10);
    if (value < 1 || value > kHighestPort)
        DAXSU_PARMS_THROW(CRUXParmsOptionValidationException,
                          "040E Value for command option [%s (%s)] must lie between %d and %d",
                          "port", "port", 1, kHighestPort);
}

void CDAXSUParms::InitStandAloneOptions() {
    for (char const* name : {"E", "l", "sr"})
        m_setStandAloneOptions.insert(MuscleString(name));
}

bool CDAXSUParms::IsStandAloneOption(MuscleString name) {
    return m_setStandAloneOptions.count(name) != 0;
}

std::list<Stringic> CDAXSUParms::BuildArgumentList(int count, char** items) {
    std::list<Stringic> list;
    for (int i = 0; i < count; ++i)
        list.emplace_back(items[i]);
    return list;
}

void CDAXSUParms::DisplayUsage(tagCLPEXPARMS*) {
    std::printf(
        "usage: ambrel [-u <privilegedaccountname>] [-vu <vaultaccountname>] [-p "
        "<vaultpassword>] [-port <port>] [-t <timeout>] [-E] [-lf <logsfolder>] [-d "
        "<debuglevel>] [-l [-sr] ] [command] [arg(s)]\n");
}

void CDAXSUParms::DisplayHelp(tagCLPEXPARMS* context) {
    if (context == nullptr)
        return;
    for (int command = 0; command < context->nCommands; ++command)
        for (int i = 0; i < context->nParams; ++i) {
            CLPEXParameterDesc const& row = context->pParams[i];
            if (row.uiCommandIndex != static_cast<std::uint32_t>(command))
                continue;
            std::printf(row.uiMandatory != 0 ? "* %c%-15s - %s\n" : "  %c%-15s - %s\n", '-',
                        row.szName, row.szDescription);
        }
    CLPFlushStandardOutput();
}

Stringic CDAXSUParms::GetCmdOption(MuscleString name) {
    auto const found = m_mapCmdOptions.find(name);
    return found == m_mapCmdOptions.end() ? Stringic("") : Stringic(found->second);
}

std::map<MuscleString, MuscleString> CDAXSUParms::GetCmdOptions() {
    return m_mapCmdOptions;
}

MuscleString CDAXSUParms::GetExecuteCommandName() {
    return m_stExecuteCommandName;
}

void CDAXSUParms::SetExecuteCommandName(MuscleString name) {
    m_stExecuteCommandName = name;
}

std::list<Stringic> CDAXSUParms::GetExecuteCommandArgV() {
    return m_listExecuteCommandArgV;
}

MuscleString CDAXSUParms::GetExecuteCommandArgsString() {
    MuscleString text;
    for (Stringic const& argument : m_listExecuteCommandArgV) {
        text += ' ';
        text += argument;
    }
    return text;
}
