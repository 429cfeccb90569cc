#pragma once
// wardkeep: sends a running daemon on this host one maintenance request
// (the same TCP road to 127.0.0.1 that applications take, through the
// password request client core, with a 90-second time-out) and prints the
// answer.
//
//   wardkeep <command> [command parameters] [-port <port>] [-?]
//
// Commands (case does not matter) and the operation types they send:
// RefreshParms 0, RefreshCache ZEL 1, ShowParms 2, RefreshCache RUX 3,
// RefreshCache 4, RefreshOfflineCache 5. The port defaults to 18923.
//
// Exit status: 0 when the daemon answered that the operation ended
// successfully (the parameter lines follow "Operation ended successfully"
// on standard output); 1 when it answered otherwise ("Operation ended with
// warnings ..."), so that a script sees the failure; 255 after the help and
// after any error, whose text follows "An error occurred while trying to
// complete the operation. Details: " on standard error.

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"

// The tool's own failures: the message is exactly the text they were made
// with (no product prefix); source class "STATIC".
class KWMBaseException : public CQZGException {
public:
    KWMBaseException(std::string const& name, std::string const& message, std::string const& file,
                     int line);
    ~KWMBaseException() override;
};
class KWMArgumentsParseException : public KWMBaseException {
public:
    using KWMBaseException::KWMBaseException;
    ~KWMArgumentsParseException() override;
};
class KWMInvalidConnectionPortException : public KWMBaseException {
public:
    using KWMBaseException::KWMBaseException;
    ~KWMInvalidConnectionPortException() override;
};

struct KWMArguments {
    std::string command;  // as typed
    std::string cacheProduct;
    bool helpAsked = false;
    int port = 18923;
};

namespace kwm {
inline constexpr int kTimeoutSeconds = 90;
inline constexpr unsigned kMaxPort = 65535;
// 0 to 5 for a parsed command (see above).
int OperationType(KWMArguments const& arguments);
std::string UsageLine();
std::string HelpText();
}  // namespace kwm

// Fills `arguments` from the command line (argc counts the program name);
// throws KWMArgumentsParseException (KWM001E, KWM005E-KWM007E) or
// KWMInvalidConnectionPortException (KWM008E, KWM009E).
void KWMParseArguments(int argc, char const* const* argv, KWMArguments& arguments);
// main's body: the exit status.
int KWMMain(int argc, char const* const* argv);
