#pragma once
// The terminal relay of a run: between the user's terminal and the master
// side of the pseudo terminal whose slave the provider's command uses,
// while waiting on the provider connection for the execute-command
// response, and draining the signal relay's self-pipe (DAXSUSignals.h).
//
// Byte counts throughout (NUL bytes pass), interrupted reads and writes are
// retried and partial writes completed, so nothing of the output is lost and
// the count can reach the response's output length. The loop ends when that
// many bytes were relayed, 2 seconds after the response when no more data
// comes, or on a wait failure. The user's terminal is read only while the
// front end is in its foreground; after the response it is not read at all.
//
// Returns whether the response arrived (a run without it has no known
// outcome). Failure: the provider connection's exceptions, and
// CDAXSUInternalException 034E for a response of another kind.

#include "DAXSu/RUXClientCommon/CRUXRequestMgr.h"
#include "OSObjects/CQZGOSOPsuedoTerminal.h"

bool RedirectCommandOutput(CQZGOSOPsuedoTerminal& master, CRUXRequestMgr& manager, int& returnCode);
