#include "Qorlin/CLIQorlin/CCLIQRLNArguments.h"

#include <cstdio>
#include <cstring>

#include "CLP/CLParser.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "Qorlin/CLIQorlin/CCLIQRLNExceptions.h"
#include "Qorlin/CLIQorlin/CLIQRLNConstants.h"

namespace {

constexpr char kUnit[] = "Qorlin/CLIQorlin/CLIQorlin";

enum EOption : int { kParameter = 0, kOutput = 1, kDelimiter = 2, kOptionCount = 3 };
constexpr char const* kLetters[kOptionCount] = {CLIQRLN::kParameterLetter, CLIQRLN::kOutputLetter,
                                                CLIQRLN::kDelimiterLetter};

[[noreturn]] void Fail(std::string const& message, int line) {
    throw CCLIQRLNArgumentsParseException("CCLIQRLNArgumentsParseException", "STATIC", message, -1,
                                          -1, kUnit, line);
}

// The option table of the command-line parser; only the names are used, to
// tell the option words apart (without regard to case).
class OptionTable {
public:
    OptionTable() {
        for (int i = 0; i < kOptionCount; ++i) {
            std::snprintf(m_rows[i].szName, sizeof m_rows[i].szName, "%s", kLetters[i]);
            m_rows[i].iKind = CLP_KIND_TEXT;
            m_rows[i].pBuff = m_unused;
            m_rows[i].ulBuffSize = sizeof m_unused;
        }
    }
    // The option an argument names, or -1.
    int Find(char const* argument) const {
        int index = -1;
        if (std::strncmp(argument, CLIQRLN::kOptionPrefix, 1) != 0 ||
            CLPFindParameter(kOptionCount, m_rows, argument, &index) != CLP_OK)
            return -1;
        return index;
    }
    // The option's own text, in lower case.
    static std::string Text(int option) { return CLIQRLN::Option(kLetters[option]); }

private:
    CLPParameterDesc m_rows[kOptionCount] = {};
    char m_unused[2] = {};
};

void RequireList(MuscleString const& value, int line) {
    if (!IsValidList(value, CLIQRLN::kListSeparator))
        Fail(StFormatMsg("QRLCL006E The value [%s] is invalid (not a valid list format)",
                         value.Cstr()),
             line);
}

void StoreParameter(char const* argument, CCLIQRLNArguments& arguments) {
    MuscleString const text(argument);
    int const equals = text.IndexOf(CLIQRLN::kAssignment);
    if (equals <= 0)
        Fail(StFormatMsg("QRLCL004E The value [%s] is invalid (assignment operator is missing)",
                         argument),
             __LINE__);
    Stringic const name(text.Substring(0, static_cast<unsigned>(equals)));
    Stringic const value(text.Substring(static_cast<unsigned>(equals) + 1));
    if (value.Length() == 0)
        Fail(StFormatMsg("QRLCL003E The request attribute [%s] has no suitable value", name.Cstr()),
             __LINE__);
    RequireList(value, __LINE__);
    arguments.parameters[name] = value;
}

}  // namespace

std::string CLIQRLN::UsageLine() {
    return std::string(kProgramName) + " <command> [" + Option(kParameterLetter) +
           " <parameter-name>=<parameter-value> " + Option(kParameterLetter) + " ...] [" +
           Option(kOutputLetter) + " <output-field,output-field...>] [" + Option(kDelimiterLetter) +
           " <output-fields-delimiter>] [" + kHelpOption + "]";
}

bool IsValidList(MuscleString const& list, MuscleString const& separator) {
    if (list.Length() == 0)
        return true;
    MuscleString const lowerList = list.ToLowerCase();
    MuscleString const lowerSeparator = separator.ToLowerCase();
    MuscleString doubled(lowerSeparator);
    doubled += lowerSeparator;
    return !lowerList.StartsWith(lowerSeparator) && !lowerList.EndsWith(lowerSeparator) &&
           lowerList.IndexOf(doubled) < 0;
}

void ParseArguments(int argc, char** argv, CCLIQRLNArguments& arguments) {
    if (argc > 1) {
        if (std::strcmp(argv[1], CLIQRLN::kHelpOption) == 0) {
            arguments.helpRequested = true;
            return;
        }
        arguments.command = argv[1];
    }
    OptionTable const options;
    for (int i = 2; i < argc; ++i) {
        int const option = options.Find(argv[i]);
        if (option < 0)
            Fail(StFormatMsg("QRLCL005E The parameter [%s] is invalid", argv[i]), __LINE__);
        if (i + 1 >= argc)
            Fail(StFormatMsg("QRLCL002E The parameter [%s] is specified with no appropriate value",
                             OptionTable::Text(option).c_str()),
                 __LINE__);
        char const* value = argv[++i];
        if (option == kParameter) {
            StoreParameter(value, arguments);
        } else if (option == kOutput) {
            RequireList(value, __LINE__);
            arguments.outputFields = value;
        } else {
            arguments.outputDelimiter = value;
        }
    }
    if (arguments.command.Length() == 0 || arguments.parameters.empty())
        Fail(StFormatMsg("QRLCL001E Failed to parse command (not enough arguments)\nUsage:%s",
                         CLIQRLN::UsageLine().c_str()),
             __LINE__);
}
