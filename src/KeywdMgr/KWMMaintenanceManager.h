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
// RefreshCache 4, RefreshOfflineCache 5, Status 6. The port defaults to
// 18923.
//
// Exit status: 0 when the daemon answered that the operation ended
// successfully (the parameter lines follow "Operation ended successfully"
// on standard output); 1 when it answered otherwise ("Operation ended with
// warnings ..."), so that a script sees the failure; 255 after the help and
// after any error, whose text follows "An error occurred while trying to
// complete the operation. Details: " on standard error.
//
// Status prints the daemon's status lines alone (no "Operation ended ..."
// line) and waits kStatusTimeoutSeconds: a monitor must hear of a daemon
// that does not answer well before the other commands' time-out. Its exit
// status: 0 healthy; 1 the daemon serves while the Vault is away (a line
// "Vault: unreachable ..."); 2 no answer (nothing listens, or nothing came
// within the time-out: "KWM010E No answer from the Keyward on port [<port>]
// ..." on standard error); 255 as above, for a refusal the daemon answered
// (331E) and for a command line it cannot parse.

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
inline constexpr int kStatusTimeoutSeconds = 10;
inline constexpr int kStatusHealthy = 0;
inline constexpr int kStatusVaultAway = 1;
inline constexpr int kStatusNoAnswer = 2;
inline constexpr unsigned kMaxPort = 65535;
// 0 to 6 for a parsed command (see above).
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
