#pragma once
// The investigation of the process behind a request's connection: which
// process it is (from the kernel), and per authentication type what it and
// its ancestors show: executable or script path, file hash, the login name
// of its effective user, or this host's names and addresses.
//
// The calling process: GetRequestingProcessId takes the accepted socket and
// finds the client's end of the connection in the kernel's socket table,
// then the one process whose descriptors hold it (QZSocketPeerProcess). The
// lock file <temporary folder>/ZEL<peer port> that the client keeps is a
// cross-check only: its holder is tried first, and a holder other than the
// process found refuses the request.
//
// Scripts (command-line requests): a script path counts only when the
// process running it is a trusted shell (its canonical executable path
// exactly one of the configured shells) and that shell holds the script
// open; the hash is that of the file the shell holds. Values found above
// level 0 never count as the process's own: path values are marked
// inheritable, hashes are not collected.
//
// Free functions (source class "STATIC"). The only state is the temporary
// folder, set once at start-up before connections are served. Each
// InvestigateProcess builds a fresh element, owned by the caller.
//
// Failure: see each function; exceptions of the OS objects, of the peer
// look-up (QZPeerProcessNotFound) and of the hash (CKWDCRYPTOCredFileHash-
// Failure) pass through unless said.

#include <list>
#include <string>

#include "Keyward/CKWDAuthDescriptors.h"
#include "Keyward/CKWDAuthElement.h"

KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardUnauthorizedScript);
KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardNoScriptFileArgs);
KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardFailedToFindHash);

// ZEL_TEMP_FOLDER, "/tmp" when unset; 305E (CKWDAuthInitializationError-
// Exception) when it is as long as the limit (the system's path limit minus
// 50) or longer.
void InitInvestigatorTempFolder();
MuscleString GetInvestigatorTempFolder();
void SetInvestigatorTempFolder(MuscleString const& folder);

// The pid of the client process of the connection; `socketPort` is not used
// (the port comes from the socket). QZPeerProcessNotFound when the kernel
// names no process, several, or one other than the lock holder.
int GetRequestingProcessId(int socket, int socketPort);

// The found element of `type` for the process the descriptors name and, up
// to `levels` levels, its ancestors whose facts count (KWDAncestry.h; the
// walk ends below one that does not, or whose executable cannot be read;
// 1 level for "ipauth", and for "hashauth" but for a script in trusted
// wrapper mode). CKWDKeywardParentNotCounted when an ancestor read changed
// meanwhile. 132E
// (CKWDAuthInternalErrorException) for a type other than "pathauth",
// "hashauth", "osuserauth" and "ipauth"; 308E/309E (CKWDKeywardUnauthorized-
// Script) for a script that is not a full path or not run by a trusted
// shell; CKWDKeywardNoScriptFileArgs / CKWDKeywardFailedToFindHash when no
// level has a script argument.
CKWDAuthElement* InvestigateProcess(Stringic const& type, CKWDAuthDescriptors* descriptors,
                                    int levels, bool isScript);

MuscleString GetProcessExecutableHash(int pid);
// The hash of the script the process runs (as the shell holds it); empty
// when it runs none that counts.
MuscleString GetProcessScriptHash(int pid);
MuscleString GetPathHash(MuscleString const& path);
// The hash of the file that `file` opens (a /proc descriptor link of a file
// already verified), announced under the name `shown`.
MuscleString GetOpenFileHash(std::string const& file, MuscleString const& shown);
// Absolute paths only: an empty path is not one.
bool IsFullPath(MuscleString const& path);
// 309E (extended code -3) when the executable path cannot be read empty.
bool IsRunByTrustedShell(int pid);
bool IsTrustedShell(MuscleString const& path);
// The descriptor number under which the process holds the file at `path`
// open, or -1.
int FindHeldFile(int pid, MuscleString const& path);
// Always false: a path a request claims is never taken as run by a process.
bool IsProcessRunningPath(int pid, MuscleString const& path);
// The host names of an IPv4 address; empty when it has none.
std::list<Stringic> ResolveHostNamesOfAddress(bool withAliases, Stringic const& address);
