/*
 * Runs the command line of quillsum, from starting the OS layer to the exit status. QuillsumMain
 * brings the layer up, calls Run and cleans up after it. Run describes the command and its option
 * in tables, lets the parser fill the context from them, and calls the callback of the selected
 * command. GetHash takes the path from the context and prints the hash, or leaves its error text
 * in szMessage, which Run then prints to standard error.
 */
#include "apphash/QuillsumCommand.h"

#include <signal.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "CLP/CLPEXParser.h"
#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_init.h"
#include "KeywardProtocol/CKWDCryptoUtils.h"
#include "KeywardProtocol/CKWDCryptoUtilsExceptionBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "VQOSLib/xobjectsunix.h"

namespace {

// Command indexes and option ids are separate numberings, so both may be 0.
constexpr std::uint32_t kGetHash = 0;
constexpr std::uint32_t kFilePath = 0;
// The usage was printed after an error the parser reported.
constexpr int kUsageAfterError = 1;

void CopyMessage(tagCLPEXPARMS* context, char const* text) {
    // The text goes in as an argument, not as the format, since it can hold a file path with a
    // percent sign. A text longer than szMessage is cut and still ends in a null.
    std::snprintf(context->szMessage, sizeof context->szMessage, "%s", text);
}

int GetHash(tagCLPEXPARMS* context, std::uint32_t) {
    int const row = CLPEXFindParameterIndex(context, kFilePath);
    if (row < 0)
        return 0;
    int rc = vqcrypto_init_ex(0);
    if (rc == 0)
        rc = vqcpdef_register_all_algs();
    // Either step can have set `rc`: the algorithms are registered only when the library has
    // started.
    if (rc != 0) {
        std::snprintf(context->szMessage, sizeof context->szMessage,
                      "HSQMA001E Failed to initialize/register cryptography (Error:%d)", rc);
        return -1;
    }
    int result = 0;
    try {
        // Both extra numbers 0, as the daemon's authentication calls it.
        MuscleString const hash = CKWDCryptoUtils::GetFileHash(context->pParams[row].szValue, 0, 0);
        std::printf("%s\n", hash.Cstr());
        CLPFlushStandardOutput();
    } catch (CKWDCRYPTOCredFileHashFailure const& e) {
        CopyMessage(context, e.GetMessage().c_str());
        result = -1;
    }
    // Reached after a printed hash and after the hash failure caught above, so the library is shut
    // down in both cases.
    vqcrypto_shutdown();
    return result;
}

// Whether a parse result of 1 answered a request (the usage, or the
// acknowledgements) rather than an error in the command line.
bool UsageWasAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-?") == 0)
            return true;
    // Only the first argument counts here, in upper or lower case, and its first character is
    // skipped unseen: "-acks" matches. The length check keeps `argv[1] + 1` inside the string when
    // the argument is empty.
    return argc > 1 && std::strlen(argv[1]) >= 2 && strcasecmp(argv[1] + 1, "ACKS") == 0;
}

// The parser's usage, and the one option it answers beside the command.
void PrintUsage(tagCLPEXPARMS*) {
    std::printf(
        "Usage: quillsum <command> [command parameters]\n"
        "       If no command parameter is specified, you will be prompted for input.\n"
        "       quillsum -ACKS: the acknowledgements of the code this program includes\n");
    CLPFlushStandardOutput();
}

int Run(int argc, char** argv) {
    CLPEXSetUsageCallback(&PrintUsage);
    CLPEXCommandDesc commands[1] = {};
    commands[0].uiCommandIndex = kGetHash;
    std::snprintf(commands[0].szName, sizeof commands[0].szName, "%s", "gethash");
    std::snprintf(commands[0].szDescription, sizeof commands[0].szDescription, "%s",
                  "calculate the hash value of a file");
    commands[0].pCallback = GetHash;

    CLPEXParameterDesc params[1] = {};
    params[0].uiCommandIndex = kGetHash;
    params[0].uiOptionId = kFilePath;
    params[0].uiMandatory = 1;
    params[0].uiValueType = CLPEX_TYPE_TEXT;
    std::snprintf(params[0].szName, sizeof params[0].szName, "%s", "FilePath");
    std::snprintf(params[0].szDescription, sizeof params[0].szDescription, "%s",
                  "Application file full path");
    params[0].iMinLength = 1;
    params[0].iMaxLength = 256;

    // The context points into `commands` and `params`, so both arrays must live as long as it is
    // used.
    tagCLPEXPARMS context{};
    std::snprintf(context.szProgramName, sizeof context.szProgramName, "%s", "quillsum");
    std::snprintf(context.szComponentCode, sizeof context.szComponentCode, "%s", "HSQ");
    context.pParams = params;
    context.nParams = 1;
    context.pCommands = commands;
    context.nCommands = 1;

    // Comes before the parse, so an option answered here ends the run with its own status and
    // needs no command.
    if (int const status = CLPEXAnswerStandardOption(argc, argv, &context, "quillsum(1)", 255);
        status != CLP_NOT_ANSWERED)
        return status;
    int const parsed = CLPExParseCommandLine(argc, argv, &context);
    // The parser gives 1 both for usage that was asked for and for usage after an error; the
    // arguments are looked at again to tell exit status 0 from 1.
    if (parsed == 1)
        return UsageWasAsked(argc, argv) ? 0 : kUsageAfterError;
    if (parsed != 0) {
        std::fprintf(stderr, "%s", context.szMessage);
        return parsed;
    }
    CLPEXCommandCallback handler =
        CLPEXFindCommandCallback(&context, static_cast<int>(context.uiSelectedCommand));
    int const result = handler != nullptr ? handler(&context, context.uiSelectedCommand) : 0;
    // The closing line goes to standard error, so it does not mix with the hash on standard
    // output. An error text is printed as it stands, with no newline added.
    if (result == 0)
        std::fprintf(stderr, "Command ended successfully\n");
    else
        std::fprintf(stderr, "%s", context.szMessage);
    return result;
}

}  // namespace

int QuillsumMain(int argc, char** argv) {
    // The layer's handlers would swallow these: the tool stays interruptible
    // (a prompt, a file on a hung mount) and stops on a closed output.
    sigset_t keepDefault;
    sigemptyset(&keepDefault);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&keepDefault, signal);
    XVQOSLibProperties properties{};
    std::snprintf(properties.rootPath, sizeof properties.rootPath, "%s", "/tmp/");
    // The layer gets a pointer to the local set, which therefore has to be filled before
    // XInitVQOSLib is called.
    properties.skipSignals = &keepDefault;
    XInitVQOSLib(0, nullptr, &properties);
    CQZGProductPrefix::SetProductPrefix("HSQ");
    // Stays -1 when Run throws a CQZGException; the shell sees that as 255, since an exit status
    // keeps only the low 8 bits.
    int result = -1;
    try {
        result = Run(argc, argv);
    } catch (CQZGException const& e) {
        std::fprintf(stderr, "%s\n", e.GetMessage().c_str());
    }
    XCleanupVQOSLib();
    return result;
}
