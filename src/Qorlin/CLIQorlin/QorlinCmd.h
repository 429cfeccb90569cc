#pragma once
// qorlincmd: one password from the daemon for a script or an operator.
// The command line (CCLIQRLNArguments.h) becomes one client request of the
// application context (the command "GetPassword", in any case, is the type
// "Password"; another command is taken as the type itself), marked as made
// by the command line (SDK type 2). Each parameter goes to the request;
// "RequiredProps" is cut at its commas into one attribute per item. The
// answer's output fields are written on one line of standard output: each
// field is the attribute's values joined with ";" (an empty value as
// "<null>", a field the answer lacks as "<na>"), and the delimiter ("," by
// default) stands between every two fields, also after a field with no text.
//
// Exit status: 0 after the line (or the help, "-?", which touches nothing
// else); -1 (255) after any failure, whose text goes to standard error: a
// parse error's "QRLCL" message, the client core's message ("QRLTC..."), or
// the daemon's own error text unchanged.
// The program reads no file, writes no log and keeps no state; the client
// core installs no signal handlers and leaves the locale alone.

#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Qorlin/CLIQorlin/CCLIQRLNArguments.h"
#include "Qorlin/QorlinCommon/CQRLNRequest.h"
#include "Qorlin/QorlinCommon/CQRLNResponse.h"

std::unique_ptr<CQRLNRequest> BuildRequest(Stringic const& command);
void SetRequestAttributes(CQRLNRequest& request, CCLIQRLNArguments const& arguments);
// The output line; it carries the password, so it is a wiping string.
destructablestring FormatOutput(CQRLNResponse& response, CCLIQRLNArguments const& arguments);

int QorlinCmdMain(int argc, char** argv);
