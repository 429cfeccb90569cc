#include "CLP/CLPEXParser.h"

#include "CLP/CLPStandardOptions.h"
#include "CLP/CLParser.h"
#include "Owbglbl/SafeString.h"

#include <strings.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

void (*g_HelpCallback)(tagCLPEXPARMS*) = nullptr;
void (*g_UsageCallback)(tagCLPEXPARMS*) = nullptr;

constexpr int kAnswerSize = 512;  // longest answer read from the terminal

// A value buffer for the plain parser; wiped when it goes, since it may hold
// a secret.
struct ValueBuffer {
    char text[CLPEX_MAX_VALUE_LENGTH + 1] = {};
    std::int32_t flag = 0;
    ~ValueBuffer() { explicit_bzero(text, sizeof text); }
};

std::string Bounded(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

std::string Code(const tagCLPEXPARMS* ctx) {
    return Bounded(ctx->szComponentCode, sizeof ctx->szComponentCode);
}

std::string OptionName(const CLPEXParameterDesc& row) {
    return Bounded(row.szName, sizeof row.szName);
}

bool IsText(const CLPEXParameterDesc& row) {
    return row.uiValueType == CLPEX_TYPE_TEXT || row.uiValueType == CLPEX_TYPE_SECRET;
}

void SetMessage(tagCLPEXPARMS* ctx, const std::string& text) {
    SafeStrncpy(ctx->szMessage, text.c_str(), sizeof ctx->szMessage);
}

// One "%s"-led message of this layer: the component code, then the rest.
std::string Message(const tagCLPEXPARMS* ctx, const char* format, const std::string& name,
                    int lo = 0, int hi = 0) {
    char text[1024];
    SafeSnprintf(text, sizeof text, format, Code(ctx).c_str(), name.c_str(), lo, hi);
    return text;
}

void PrintUsage(tagCLPEXPARMS* ctx) {
    if (g_UsageCallback != nullptr) {
        g_UsageCallback(ctx);
        return;
    }
    std::printf(
        "Usage: %s <command> [command parameters]\n"
        "       If no command parameter is specified, you will be prompted for input.\n",
        Bounded(ctx->szProgramName, sizeof ctx->szProgramName).c_str());
    CLPFlushStandardOutput();
}

void PrintHelp(tagCLPEXPARMS* ctx) {
    if (g_HelpCallback != nullptr) {
        g_HelpCallback(ctx);
        return;
    }
    std::printf("%s commands:\n", Bounded(ctx->szProgramName, sizeof ctx->szProgramName).c_str());
    for (int c = 0; c < ctx->nCommands; ++c) {
        const CLPEXCommandDesc& command = ctx->pCommands[c];
        std::printf("%-15s - %s\n", Bounded(command.szName, sizeof command.szName).c_str(),
                    Bounded(command.szDescription, sizeof command.szDescription).c_str());
    }
    std::printf("\nOption preceded with '*' is mandatory\n");
    for (int c = 0; c < ctx->nCommands; ++c) {
        const CLPEXCommandDesc& command = ctx->pCommands[c];
        std::printf("\"%s\" command options:\n",
                    Bounded(command.szName, sizeof command.szName).c_str());
        for (int p = 0; p < ctx->nParams; ++p) {
            const CLPEXParameterDesc& row = ctx->pParams[p];
            if (row.uiCommandIndex != command.uiCommandIndex)
                continue;
            std::printf(row.uiMandatory != 0 ? "* %c%-15s - %s\n" : "  %c%-15s - %s\n", '-',
                        OptionName(row).c_str(),
                        Bounded(row.szDescription, sizeof row.szDescription).c_str());
        }
    }
    CLPFlushStandardOutput();
}

// A command-line message on standard error, then the usage; result 1.
int ShowWithUsage(tagCLPEXPARMS* ctx, const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    PrintUsage(ctx);
    return 1;
}

CLPParameterDesc PlainRow(const CLPEXParameterDesc& row, ValueBuffer& value) {
    CLPParameterDesc plain{};
    SafeStrncpy(plain.szName, OptionName(row).c_str(), sizeof plain.szName);
    SafeStrncpy(plain.szDisplayName, Bounded(row.szDescription, sizeof row.szDescription).c_str(),
                sizeof plain.szDisplayName);
    if (IsText(row)) {
        plain.iKind = row.uiValueType == CLPEX_TYPE_SECRET ? CLP_KIND_SECRET : CLP_KIND_TEXT;
        plain.pBuff = value.text;
        plain.ulBuffSize = sizeof value.text;
    } else {
        plain.iKind = CLP_KIND_SWITCH;
        plain.pBuff = &value.flag;
    }
    return plain;
}

// Runs the plain parser over `items` with `rows`; its message is in `message`.
int RunPlain(std::vector<const char*>& items, std::vector<CLPParameterDesc>& rows,
             std::string* message) {
    CLPParserContext plain{};
    plain.argc = static_cast<std::int32_t>(items.size());
    plain.argv = items.data();
    plain.nParams = static_cast<std::int32_t>(rows.size());
    plain.pParams = rows.data();
    const int result = CLParseCommandLine(&plain);
    *message = Bounded(plain.szMessage, sizeof plain.szMessage);
    return result;
}

int FindCommand(const tagCLPEXPARMS* ctx, const char* name) {
    for (int c = 0; c < ctx->nCommands; ++c) {
        if (strncasecmp(ctx->pCommands[c].szName, name, CLPEX_NAME_SIZE - 1) == 0)
            return c;
    }
    return -1;
}

// The position of the command among the items: the first item that is
// neither an option nor the value of a preceding option that takes one.
int CommandPosition(const std::vector<const char*>& items, std::vector<CLPParameterDesc>& rows) {
    bool pending = false;
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (items[i][0] == '-') {
            int index = -1;
            pending = CLPFindParameter(static_cast<int>(rows.size()), rows.data(), items[i],
                                       &index) == CLP_OK &&
                      rows[static_cast<std::size_t>(index)].iKind != CLP_KIND_SWITCH;
        } else if (pending) {
            pending = false;
        } else {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string DropLineFeed(const char* text, std::size_t size) {
    std::string value = Bounded(text, size);
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

void Wipe(std::string& text) {
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// Checks a given text value: 0, or 10/11 with the message in the context.
int CheckLength(tagCLPEXPARMS* ctx, const CLPEXParameterDesc& row, const std::string& value) {
    const int length = static_cast<int>(value.size());
    if (length == 0) {
        SetMessage(ctx, Message(ctx, "%sEX001I Please specify a value for \"%s\" parameter.\n",
                                OptionName(row)));
        return 11;
    }
    if (length < row.iMinLength || (row.iMaxLength > 0 && length > row.iMaxLength)) {
        SetMessage(ctx, Message(ctx,
                                "%sEX003I \"%s\" parameter value length is not in range. Please "
                                "enter a value in range (%d..%d).\n",
                                OptionName(row), row.iMinLength, row.iMaxLength));
        return 10;
    }
    return 0;
}

// One answer line from standard input into `answer`, without its line feed
// (at most kAnswerSize characters; the rest of a longer line is read and
// dropped). Read byte by byte, so nothing beyond the line is taken from the
// input. False when the input has ended (or cannot be read) before a single
// byte of the line: there is no answer, not an empty one. A last line without
// its line feed is still an answer.
bool ReadAnswer(bool hidden, std::string& answer) {
    termios saved{};
    const bool terminal = hidden && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    answer.clear();
    // Room for the longest answer at once: a growing string would leave
    // unwiped copies of a secret behind.
    answer.reserve(kAnswerSize + 1);
    bool any = false;  // a byte of this line was read
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        if (answer.size() < static_cast<std::size_t>(kAnswerSize))
            answer.push_back(c);
    }
    if (terminal)
        (void)tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (hidden) {
        std::printf("\n");
        CLPFlushStandardOutput();
    }
    return any;
}

// Asks for every option of the command in table order until each answer is
// acceptable: 0. When standard input ends, nobody is left to answer: 11 with
// the option asked for in the message (asking again would never end).
int AskForOptions(tagCLPEXPARMS* ctx, std::uint32_t command) {
    for (int p = 0; p < ctx->nParams; ++p) {
        CLPEXParameterDesc& row = ctx->pParams[p];
        if (row.uiCommandIndex != command)
            continue;
        const std::string prompt = Bounded(row.szDescription, sizeof row.szDescription);
        for (;;) {
            std::string current = Bounded(row.szValue, sizeof row.szValue);
            const char* shown = !current.empty()       ? current.c_str()
                                : row.uiMandatory != 0 ? "mandatory"
                                                       : "optional";
            const bool hidden = row.uiValueType == CLPEX_TYPE_SECRET;
            if (hidden)
                std::printf("%s ==> ", prompt.c_str());
            else if (row.uiValueType == CLPEX_TYPE_TEXT)
                std::printf("%s [%s] ==> ", prompt.c_str(), shown);
            else
                std::printf("%s (yes/no) [%s] ==> ", prompt.c_str(), shown);
            CLPFlushStandardOutput();
            std::string answer;
            if (!ReadAnswer(hidden, answer)) {
                Wipe(current);
                SetMessage(ctx, Message(ctx,
                                        "%sEX006E Input ended before a value for \"%s\" "
                                        "parameter was entered.\n",
                                        OptionName(row)));
                return 11;
            }
            const std::string& value = answer.empty() ? current : answer;
            std::string complaint;
            if (!IsText(row)) {
                if (strcasecmp(value.c_str(), "yes") != 0 && strcasecmp(value.c_str(), "no") != 0)
                    complaint = Message(ctx, "%sEX007I Please specify \"Yes\" or \"No\".\n", "");
            } else if (value.empty()) {
                if (row.uiMandatory != 0)
                    complaint = Message(ctx,
                                        "%sEX005I \"%s\" parameter is mandatory. Please enter a "
                                        "value.\n",
                                        OptionName(row));
            } else if (static_cast<int>(value.size()) < row.iMinLength ||
                       (row.iMaxLength > 0 && static_cast<int>(value.size()) > row.iMaxLength)) {
                complaint = Message(ctx,
                                    "%sEX003I \"%s\" parameter value length is not in range. "
                                    "Please enter a value in range (%d..%d).\n",
                                    OptionName(row), row.iMinLength, row.iMaxLength);
            }
            if (!complaint.empty()) {
                std::fputs(complaint.c_str(), stdout);
                Wipe(answer);
                Wipe(current);
                continue;
            }
            if (!answer.empty())
                SafeStrncpy(row.szValue, answer.c_str(), sizeof row.szValue);
            row.iSeen = IsText(row) ? (!answer.empty() ? 1 : row.iSeen)
                                    : (strcasecmp(value.c_str(), "yes") == 0 ? 1 : 0);
            Wipe(answer);
            Wipe(current);
            break;
        }
    }
    return 0;
}

int Parse(int argc, char** argv, tagCLPEXPARMS* ctx) {
    std::vector<const char*> items(argv, argv + argc);
    for (const char* item : items) {
        if (std::strcmp(item, "-?") == 0) {
            PrintUsage(ctx);
            PrintHelp(ctx);
            return 1;
        }
    }

    // First pass: the command as the first positional parameter, every option row.
    const std::size_t optionCount = static_cast<std::size_t>(ctx->nParams);
    std::vector<ValueBuffer> firstValues(optionCount + 1);
    std::vector<CLPParameterDesc> firstRows;
    firstRows.reserve(optionCount + 1);
    CLPParameterDesc commandRow{};
    SafeSnprintf(commandRow.szDisplayName, sizeof commandRow.szDisplayName, "%s command",
                 Bounded(ctx->szProgramName, sizeof ctx->szProgramName).c_str());
    commandRow.iKind = CLP_KIND_TEXT;
    commandRow.pBuff = firstValues[0].text;
    commandRow.ulBuffSize = CLPEX_NAME_SIZE;
    commandRow.iFlags = CLP_FLAG_MANDATORY;
    firstRows.push_back(commandRow);
    for (std::size_t p = 0; p < optionCount; ++p)
        firstRows.push_back(PlainRow(ctx->pParams[p], firstValues[p + 1]));

    std::string message;
    const int first = RunPlain(items, firstRows, &message);
    if (first == 1)
        return 1;  // the acknowledgements were shown
    const std::string name = firstValues[0].text;
    const int command = name.empty() ? -1 : FindCommand(ctx, name.c_str());
    const std::string unknown = Message(ctx, "%sEX002E Unknown command \"%s\" entered.\n", name);
    if (first != 0) {
        if (!name.empty() && command < 0)
            return ShowWithUsage(ctx, unknown);
        if (firstRows[0].iFound == 0) {
            return ShowWithUsage(ctx, std::string("CLP008S: Mandatory parameter \"") +
                                          commandRow.szDisplayName + "\" is missing.\n");
        }
        return ShowWithUsage(ctx, message + "\n");
    }
    if (command < 0) {
        SetMessage(ctx, unknown);
        return 2;
    }
    const std::uint32_t selected = ctx->pCommands[command].uiCommandIndex;
    ctx->uiSelectedCommand = selected;

    // Second pass: the items after the command's place, the first item (the
    // first pass found a command, so there is one), with the selected
    // command's rows. Options written before the command are thus out of
    // place and reported there; none is taken for the command's own, and the
    // parser never asks for what the line already gave.
    std::vector<const char*> rest{items[0]};
    rest.insert(rest.end(), items.begin() + 2, items.end());
    std::vector<int> owners;
    for (int p = 0; p < ctx->nParams; ++p) {
        if (ctx->pParams[p].uiCommandIndex == selected)
            owners.push_back(p);
    }
    std::vector<ValueBuffer> values(owners.size());
    std::vector<CLPParameterDesc> rows;
    for (std::size_t i = 0; i < owners.size(); ++i)
        rows.push_back(PlainRow(ctx->pParams[owners[i]], values[i]));
    if (RunPlain(rest, rows, &message) != 0)
        return ShowWithUsage(ctx, message + "\n");
    // An option name that is a switch of another command and takes a value
    // in the selected one lets the command word pass the second pass as that
    // value: the command still stands out of place.
    const int at = CommandPosition(items, firstRows);
    if (at > 1) {
        char redundant[CLP_MESSAGE_SIZE];
        CLPFormatMessage(CLP_REDUNDANT, items[static_cast<std::size_t>(at)], nullptr, nullptr,
                         nullptr, redundant, sizeof redundant);
        return ShowWithUsage(ctx, std::string(redundant) + "\n");
    }

    bool anyGiven = false;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        CLPEXParameterDesc& row = ctx->pParams[owners[i]];
        if (rows[i].iFound == 0)
            continue;
        anyGiven = true;
        if (IsText(row)) {
            std::string value = DropLineFeed(values[i].text, sizeof values[i].text);
            const int check = CheckLength(ctx, row, value);
            if (check != 0) {
                Wipe(value);
                return check;
            }
            SafeStrncpy(row.szValue, value.c_str(), sizeof row.szValue);
            Wipe(value);
        }
        row.iSeen = 1;
    }
    for (int owner : owners) {
        CLPEXParameterDesc& row = ctx->pParams[owner];
        if (row.uiMandatory == 0 || row.iSeen != 0)
            continue;
        if (anyGiven) {
            SetMessage(ctx,
                       Message(ctx, "%sEX004I \"%s\" parameter is missing.\n", OptionName(row)));
            return 11;
        }
        return AskForOptions(ctx, selected);
    }
    return 0;
}

}  // namespace

int CLPEXParseCommandLine(int argc, char** argv, tagCLPEXPARMS* context) {
    if (context == nullptr)
        return -1;
    context->szMessage[0] = '\0';
    if (argv == nullptr || argc < 1 || context->pCommands == nullptr || context->nCommands <= 0 ||
        context->nParams < 0 || (context->nParams > 0 && context->pParams == nullptr))
        return -1;
    try {
        return Parse(argc, argv, context);
    } catch (const std::bad_alloc&) {
        SetMessage(context, "Memory allocation failed");
        return -1;
    }
}

int CLPEXAnswerStandardOption(int argc, char** argv, tagCLPEXPARMS* context, char const* page,
                              int failure) {
    if (context == nullptr)
        return CLP_NOT_ANSWERED;
    struct Help {
        tagCLPEXPARMS* context;
        char const* page;
    } help{context, page};
    const std::string program = Bounded(context->szProgramName, sizeof context->szProgramName);
    return CLPAnswerStandardOption(
        argc, argv, program.c_str(),
        [](void* data) {
            auto* asked = static_cast<Help*>(data);
            PrintUsage(asked->context);
            PrintHelp(asked->context);
            CLPPrintManualPage(asked->page);
        },
        &help, failure);
}

CLPEXCommandCallback CLPEXFindCommandCallback(tagCLPEXPARMS* context, int commandIndex) {
    if (context == nullptr || context->pCommands == nullptr)
        return nullptr;
    for (int c = 0; c < context->nCommands; ++c) {
        if (context->pCommands[c].uiCommandIndex == static_cast<std::uint32_t>(commandIndex))
            return context->pCommands[c].pCallback;
    }
    return nullptr;
}

int CLPEXFindParameterIndex(tagCLPEXPARMS* context, int optionId) {
    if (context == nullptr || context->pParams == nullptr)
        return -1;
    for (int p = 0; p < context->nParams; ++p) {
        if (context->pParams[p].uiOptionId == static_cast<std::uint32_t>(optionId))
            return p;
    }
    return -1;
}

void CLPEXSetHelpCallback(void (*help)(tagCLPEXPARMS*)) {
    g_HelpCallback = help;
}

void CLPEXSetUsageCallback(void (*usage)(tagCLPEXPARMS*)) {
    g_UsageCallback = usage;
}
