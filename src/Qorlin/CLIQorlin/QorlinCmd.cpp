/*
 * Turns a parsed command line into one request, runs it through the requests manager and prints
 * the answer as one line. QorlinCmdMain drives the steps: ParseArguments fills the arguments,
 * BuildRequest and SetRequestAttributes make the request, RunRequest brings the response and
 * FormatOutput makes it text. Failures travel as exceptions to the two handlers in QorlinCmdMain,
 * except that a field which cannot be read becomes a marker within the line. The manager is
 * reached through Instance(); Init() comes before the request is built and run, and Terminate() is
 * due once Init() has succeeded.
 */
#include "Qorlin/CLIQorlin/QorlinCmd.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "CLP/CLPStandardOptions.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "Qorlin/CLIQorlin/CLIQRLNConstants.h"
#include "Qorlin/QorlinCommon/CQRLNRequestsMgr.h"
#include "Qorlin/QorlinCommon/QRLNParameterText.h"

namespace {

using namespace CLIQRLN;

// The four texts of the help, each printed with "%s": the usage line, the
// options, the command's parameters and output fields, the examples.
std::vector<std::string> HelpTexts() {
    // The spellings of options, names and markers come from the constants, so the help follows
    // when one of them changes. kHelp in qorlincmd_test.cpp spells them out and has to be changed
    // along with them.
    std::string const p = Option(kParameterLetter);
    std::string const o = Option(kOutputLetter);
    std::string const d = Option(kDelimiterLetter);
    std::string const program = kProgramName;
    std::string const command = kCommandName;
    std::string const list = kListParameter;
    std::string const query = "Query=\"Safe=MySafe;Folder=MyFolder;Object=MyObject\"";
    // Neighbouring literals join by themselves; a + needs a std::string on one side, so it stands
    // only where a variable comes in.
    return {
        UsageLine() + "\n",
        "\n"
        "command\tSpecifies the command to be executed. Available commands are: \n"
        "\t" +
            command + " - Get a password from the Keyward. \n" + p +
            "\tSets a command parameter. Each command has its own parameters \n"
            "\t(see list of parameters by command below). \n" +
            o +
            "\tDefines desirable output fields. Each command has its own output fields \n"
            "\t(see list of output fields by command below). \n" +
            d +
            "\tDefines delimiter for separating the output fields. \n"
            "\tBy default a comma will be used. \n" +
            kHelpOption + "\tDisplays this help message.\n",
        "\n" + command +
            " command parameters: \n"
            "AppDescs.CredfilePath\tDefines path of the credential file that identifies \n"
            "\t\t\tthe application that is trying to get the password. \n"
            "AppDescs.AppID\t\tDefines the name of the application user that identifies \n"
            "\t\t\tthe application that is trying to get the password. \n" +
            list +
            "\t\tDefines list of password properties to be \n"
            "\t\t\tretrieved along with the password. \n"
            "\t\t\tList format is '" +
            list +
            "=<property,property,...>' \n"
            "\t\t\tor '" +
            list +
            "=*' to get all password properties. \n"
            "\t\t\tBy default, all properties are retrieved.\n"
            "Query\t\t\tDescribes the filter criteria for the password retrieval. \n"
            "\t\t\tQuery format is 'Query=\"Safe=<val>;Folder=<val>;Object=<val>\"'. \n"
            "\t\t\tFolder criteria is optional (default Folder value is 'Root').\n"
            "\t\t\tAnother query format uses account properties - Address, Database and \n"
            "\t\t\tUser Name 'Query=\"Address=<val>;UserName=<val>\"' or \n"
            "\t\t\t'Query=\"Database=<val>;UserName=<val>\"'.\n"
            "QueryFormat\t\tDefines the query format - exact value or regular expression.\n"
            "\t\t\tValid values are 'regexp' or 'exact'. Default value is 'exact'. \n"
            "FailRequestOnPasswordChange\tDetermines whether or not a password request \n"
            "\t\t\twill fail during a HLK password change.\n"
            "Reason\t\t\tDescribes the reason for the password retrieval. \n"
            "ConnectionParms.Port\tDefines the port on which communication with the provider \n"
            "\t\t\twill be established. By default port number will be 18923 \n"
            "\t\t\t(same as the default of the provider). \n"
            "ConnectionParms.Timeout\tDefines the maximum time for the command to be executed. \n"
            "\t\t\tDefault timeout is 30 seconds. \n"
            "\n" +
            command +
            " command output fields: \n"
            "Password\t\tPassword content. \n"
            "PassProps.<property>\tPassword property content. If <property> does not \n"
            "\t\t\texist for this password, the value " +
            kMissingField +
            " will be \n"
            "\t\t\treceived as a value. If the value of <property> is empty, \n"
            "\t\t\t" +
            kEmptyValue + " will be received as a value.\n",
        "\n"
        "Usage examples: \n"
        "\n" +
            program + " " + command + " " + p + " AppDescs.CredFilePath=/usr/local/user.cred " + p +
            " " + query + " " + p + " FailRequestOnPasswordChange=false " + o +
            " Password \n"
            "\n" +
            program + " " + command + " " + p + " AppDescs.AppID=App_Calc " + p + " " + query +
            " " + p + " " + list + "=Address,UserName " + o +
            " Password,PassProps.Address,PassProps.UserName\n",
    };
}

// One output field's text: the values joined with the value delimiter.
destructablestring FieldText(CQRLNResponse& response, Stringic const& field,
                             CCLIQRLNArguments const& arguments) {
    CKWDAttributeValues values;
    try {
        // A CQZGException here counts as the answer lacking the field. The other fields are still
        // written: "Password,PassProps.Address" on an answer without Address gives "S3cr3t,<na>"
        // rather than a failed command.
        values = response.GetAttribute(field);
    } catch (CQZGException const&) {
        return destructablestring(kMissingField);
    }
    // With no values at all the text stays empty, which differs from one empty value, shown as
    // "<null>". The values "a", "" and "b" give "a;<null>;b".
    destructablestring text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += arguments.valueDelimiter;
        text += values[i].Length() == 0 ? destructablestring(kEmptyValue) : values[i];
    }
    return text;
}

// Cuts at the first character of the separator constant and keeps the order of the items. Lists
// with an empty item, such as "a,,b", are refused as parse errors before they get here.
std::vector<std::string> Items(MuscleString const& list) {
    std::vector<std::string> items;
    SplitString(list.Cstr(), kListSeparator[0], items);
    return items;
}

void PrintHelp() {
    for (std::string const& text : HelpTexts())
        std::printf("%s", text.c_str());
}

}  // namespace

std::unique_ptr<CQRLNRequest> BuildRequest(Stringic const& command) {
    // A command other than GetPassword is not refused here: "Foo" goes on as a request type, and
    // the client core answers it with its own error.
    Stringic const type = command == Stringic(kCommandName) ? Stringic(kRequestType) : command;
    // Owned from the start, so the request is freed if one of the calls below throws.
    std::unique_ptr<CQRLNRequest> request(
        CQRLNRequest::CreateRequest(type, CQRLNRequest::MESSAGE_SOURCE_CLIENT));
    request->SetSdkType(CKWDRequestBase::SDK_TYPE_OTHER);
    // The script's values are in the encoding its environment's locale
    // names; this program itself keeps the C locale.
    request->SetCallerEncoding(QRLNEnvironmentEncoding());
    return request;
}

void SetRequestAttributes(CQRLNRequest& request, CCLIQRLNArguments const& arguments) {
    for (auto const& [name, value] : arguments.parameters) {
        // Both names are lowered, so "requiredprops" takes this branch too; the request still gets
        // the name as it was typed.
        if (name.ToLowerCase() == Stringic(kListParameter).ToLowerCase()) {
            // Repeated calls with this name add up: "Address,UserName" makes two calls and the
            // request ends up with both properties.
            for (std::string const& item : Items(value))
                request.SetAttribute(name, item.c_str());
        } else {
            // Other values go over whole, with their commas and equals signs.
            request.SetAttribute(name, value);
        }
    }
}

destructablestring FormatOutput(CQRLNResponse& response, CCLIQRLNArguments const& arguments) {
    destructablestring line;
    // Without output fields the request has still been run; the caller then prints just the line
    // end.
    if (arguments.outputFields.Length() == 0)
        return line;
    std::vector<std::string> const fields = Items(arguments.outputFields);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The delimiter stands between every two fields, so that a field
        // without text never shifts the ones after it.
        if (i > 0)
            line += arguments.outputDelimiter;
        // Fields are looked up one by one in the order given, so a field named twice is written
        // twice.
        line += FieldText(response, Stringic(fields[i].c_str()), arguments);
    }
    return line;
}

int QorlinCmdMain(int argc, char** argv) {
    // Runs before the parser, so an option answered here never reaches ParseArguments, and its
    // status ends the program.
    if (int const status = CLPAnswerStandardOption(
            argc, argv, kProgramName,
            [](void*) {
                PrintHelp();
                CLPPrintManualPage("qorlincmd(1)");
            },
            nullptr, 255);
        status != CLP_NOT_ANSWERED)
        return status;
    CCLIQRLNArguments arguments;
    // Declared outside the try, so on both ways out the request and the response are destroyed
    // after Terminate() has run.
    std::unique_ptr<CQRLNRequest> request;
    std::unique_ptr<CQRLNResponse> response;
    bool started = false;
    try {
        ParseArguments(argc, argv, arguments);
        if (arguments.helpRequested) {
            PrintHelp();
            return 0;
        }
        CQRLNRequestsMgr* manager = CQRLNRequestsMgr::Instance();
        manager->Init();
        // Set only after Init() has returned: a parse error or a failed Init() must not lead to
        // Terminate() below.
        started = true;
        request = BuildRequest(arguments.command);
        SetRequestAttributes(*request, arguments);
        response.reset(manager->RunRequest(request.get()));
        // The whole line is made before anything is printed, so a failure up to here leaves
        // standard output empty.
        destructablestring const line = FormatOutput(*response, arguments);
        std::printf("%s\n", line.Cstr());
        // Pushes the line out before the environment is taken down.
        std::fflush(stdout);
        CQRLNRequestsMgr::Terminate();
        return 0;
    } catch (CQZGException const& e) {
        std::fprintf(stderr, "%s\n", e.GetMessage().c_str());
    } catch (std::exception const& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    if (started)
        CQRLNRequestsMgr::Terminate();
    // The system keeps the low eight bits of the status, so a script sees 255.
    return -1;
}
