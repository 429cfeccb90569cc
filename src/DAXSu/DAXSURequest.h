#pragma once
// The front end's execute-command request: the start-up of the dialogue
// (session identifier, log set-up, request manager), the choice between a
// run request (type 1) and an access-list request (type 3), their builders,
// and the control pipe and pseudo terminal that a run needs.
//
// What the request carries to a command run as another account is bounded:
// the environment list withholds the loader's and the guard's variables
// (LD_*, PRELOAD_*, RS_PROV_PORT) and the names of the restricted shells'
// default DeleteEnvironmentVariables list (IFS, BASH_ENV, PYTHONPATH, ...);
// everything else travels, so the provider's KeepEnvironmentVariables still
// works, and the provider must apply its own reset. The trace record of a
// new request names the command and the number of its arguments, never the
// arguments (they may hold secrets). The control pipe is a private FIFO
// <temporary folder>/<session id>.
//
// Texts (RUXRequestText.h): the Vault user name and password options are
// read in the encoding of the locale the environment names (the request
// manager is given it at start), every other text travels as its bytes;
// a request with a text that cannot travel is refused (077E) unsent.
//
// Failure: CDAXSUInternalException (024E, 065E) and what the request
// manager, the pipe, the pseudo terminal and the terminal raise. Main
// thread only.

#include <memory>

#include "DAXSu/RUXClientCommon/CRUXRequestMgr.h"
#include "KeywardProtocol/CKWDExecCmdRequest.h"
#include "KeywardProtocol/KWDTypes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "OSObjects/CQZGOSONamedPipe.h"
#include "OSObjects/CQZGOSOPsuedoTerminal.h"

class CKWDResponseBase;

// The front end's process-wide objects, made before main in this order.
extern CRUXRequestMgr rmRUXRequestMgr;
extern Stringic m_stUUID;
extern CQZGOSOPsuedoTerminal PsuedoTerminal;
extern CQZGOSONamedPipe ControlPipe;

void InitRequestManager();
// The accepted response (the caller owns it), or null.
CKWDResponseBase* RunRequestDialog();
std::unique_ptr<CKWDExecCmdRequest> CreateExecCmdRequest();
std::unique_ptr<CKWDExecCmdRequest> CreateListACLsRequest();
CKWDStringMap GetDaxsuInformationMap();
CKWDStringList GetEnvironmentVariablesList();
// Whether an environment entry's name is kept out of the request.
bool IsWithheldEnvironmentVariable(char const* name, size_t length);
void CreateControlPipeAndTerminal();
void CloseControlPipeAndTerminal();
