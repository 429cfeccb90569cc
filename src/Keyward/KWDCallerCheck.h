#pragma once
// The caller check: the investigation of the process behind a request's
// connection: which process it is (from the kernel), and per authentication
// type what it and its ancestors show: executable or script path, file hash,
// the login name of its effective user, or this host's names and addresses;
// and for every request the code it maps. The facts come from QZCallerFacts;
// what each requirement kind reads of them and how it judges them is one
// table in KWDCallerCheck.cpp (kRequirementKinds), one row a kind, which
// also holds what the elements and the authenticators do by kind
// (KWDRequirementKind, KWDRequirementKind.h): a kind's name stands only in
// its row.
//
// The calling process: GetRequestingProcessId takes the accepted socket and
// finds the client's end of the connection in the kernel's socket table,
// then the one process whose descriptors hold it (QZSocketPeerProcess). The
// lock file ZEL<peer port> that the client keeps (in its user's own folder
// <temporary folder>/ZELusers/<uid>/, else in the temporary folder) is a
// cross-check only: its holder is tried first, and a holder other than the
// process found refuses the request.
//
// Scripts (command-line requests): a script counts only when a trusted
// shell (its running image the file of one of the configured shells, by
// device and inode) runs it by its own rules and holds it on its script
// descriptor (CQZGOSOProcess::FindScript, which reads the shell's command
// line and environment and so runs in a reader process,
// QZCallerReader::Script), and, where the kernel recorded the shell's last
// exec (QZExecRecords), the command line read of the shell's memory up to
// the script is the one the kernel copied at that exec (without a record,
// the audit says the script was named by the shell's own memory); its path
// is that descriptor's and its hash that of the file on it. Values found above level 0 never
// count as the process's own: path values are marked inheritable, hashes
// are not collected. A path counts only when the file this process finds
// at it is the one the process runs (its image, or its script).
//
// Free functions (source class "STATIC"). The only state is the temporary
// folder, set once at start-up before connections are served. Each
// InvestigateProcess builds a fresh element, owned by the caller.
//
// Failure: see each function; exceptions of the OS objects, of the peer
// look-up (QZPeerProcessNotFound) and of the hash (CKWDCRYPTOCredFileHash-
// Failure) pass through unless said.

#include <sys/stat.h>

#include <cstdint>
#include <list>
#include <string>

#include "Keyward/CKWDAuthDescriptors.h"
#include "Keyward/CKWDAuthElement.h"
#include "Keyward/KWDProcessImage.h"
#include "Keyward/KWDRequirementKind.h"

KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardUnauthorizedScript);
KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardNoScriptFileArgs);
KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardFailedToFindHash);
// A traced process, or one started with a library loaded before its own.
KWD_DECLARE_AUTH_EXCEPTION(CKWDKeywardInjectedCode);

// ZEL_TEMP_FOLDER, "/tmp" when unset; 305E (CKWDAuthInitializationError-
// Exception) when it is as long as the limit (the system's path limit minus
// 50) or longer.
void InitInvestigatorTempFolder();
MuscleString GetInvestigatorTempFolder();
void SetInvestigatorTempFolder(MuscleString const& folder);

// The pid of the client process of the connection; `socketPort` is not used
// (the port comes from the socket). QZPeerProcessNotFound when the kernel
// names no process, several, or a lock holder that does not hold the socket.
int GetRequestingProcessId(int socket, int socketPort);
// The caller lock file of the connection in the shared folder:
// <temporary folder>/ZEL<peer port> (the identification looks for the same
// name in the user's own folder first).
MuscleString GetRequestingLockFile(int socket);
// The same for the descriptors' socket: the process found is pinned and
// kept in the descriptors (SetPeer) for ConfirmRequestingProcess.
int IdentifyRequestingProcess(CKWDAuthDescriptors& descriptors);
// After every fact about the caller has been read, before the requirements
// are compared: the process identified is still the one that holds the
// connection's socket, on close-on-exec descriptors only
// (QZSocketPeerProcess::ConfirmPeerProcess), and neither it nor the calling
// process (its parent for the command-line client) carries code that is
// not its own: no tracer (of any of the peer's threads); no LD_PRELOAD or
// LD_AUDIT entry but absolute paths of files of root's in folders of
// root's that no one else may write (IsRootTrustedFile; a bare name is
// refused, since the loader looks it up in folders the caller may choose),
// an early refusal only, since the environment is the caller's to rewrite;
// and every file it maps executable, or maps otherwise and is an ELF
// object, is its image or a file that only root or the image's owner can
// change, in folders only they can change (QZForeignMappedCode).
// `osUsers`, the values of the application's OS-user requirement where the
// caller's own user is what it is compared with (null otherwise): a process
// whose one uid it names has that user's files pass too, since that user
// can run any code as itself. The environment and the maps of both
// processes are read in one trip to a reader process (QZCallerReader::
// Code), which ends with the request's deadline or the peer's end; their
// tracers are read by this thread meanwhile. Where AskRequestingProcessCode
// sent that trip's question for
// the same processes and `osUsers`, its answer is taken (the question of
// other processes is waited out and dropped, and the trip made here).
// Wherever it is asked, the peer's part is the question the pool thread
// sent when it took the connection (QZConnectorCode), where that one was
// of the pinned peer and asked what is asked here (no user's own files
// passing); the other processes then go in a trip of their own.
// Last of the facts, the calling process and
// the peer must be in the daemon's user namespace, and a parent of the peer
// that counted by the kernel's counts of its execs alone
// (GetParentByLineage) is held to them as the last look's walk read them
// (KWDConfirmLineage). No peer in the
// descriptors (nothing was identified): nothing to confirm.
// Failure: QZPeerProcessUnconfirmed, CKWDKeywardInjectedCode,
// CKWDKeywardParentNotCounted, naming the reason.
void ConfirmRequestingProcess(CKWDAuthDescriptors& descriptors,
                              CKWDAuthElement const* osUsers = nullptr);
// The rules of ConfirmRequestingProcess that judge whether another process
// steers the pinned process `pin`, for a request whose caller is identified
// otherwise, each called after QZSocketPeerProcess::ConfirmPeerProcess:
// KWDRefuseTraced, CKWDKeywardInjectedCode, naming the reason, where it is
// traced (`tracer` as that confirmation told it, of any of its threads
// where it told `everyThread`; else also where any of its threads is,
// whose tracers are read now, and taken only while the pin still holds;
// CommonUtilsFailedToFindPid where they cannot be read); KWDRefuseSteered,
// the same, and also where it runs under a seccomp filter that can answer
// its system calls by user notification (`seccompMode` as that
// confirmation told it, -1: read now; read by the pin's pidfd).
void KWDRefuseTraced(CQZGOSOProcessPin const& pin, int tracer, bool everyThread);
void KWDRefuseSteered(CQZGOSOProcessPin const& pin, int tracer, bool everyThread, int seccompMode);
// Whether the first look found `parent` counting for `child`, the peer,
// by the kernel's counts of its execs alone (the descriptors'
// GetParentByLineage): its confirmation (KWDConfirmCountedParent) is told so.
bool KWDByLineage(CKWDAuthDescriptors const& descriptors, int child, int parent);
// Once the calling process is known (SetProcessId after identification):
// the question of ConfirmRequestingProcess's trip for `osUsers` goes out
// now (QZCallerReader::CodeAhead, kept in the descriptors), so that the
// reader reads while this thread reads the request's other facts. What the
// sending met is raised where ConfirmRequestingProcess takes the answer;
// nothing is raised here. No peer: nothing is sent.
void AskRequestingProcessCode(CKWDAuthDescriptors& descriptors,
                              CKWDAuthElement const* osUsers = nullptr);

// Empty while the request of the descriptors may still be answered; else
// why not: the process identified as its caller has ended, or the
// request's time is up (the deadline of the connection this thread serves,
// QZSocketPeerProcess::Serving). What is read of the caller after that is
// read for nobody: a hash of its files is given up (CKWDHashStop).
std::string RequestGone(CKWDAuthDescriptors const& descriptors);

// The found element of `type` for the process the descriptors name and, up
// to `levels` levels, its ancestors whose facts count (KWDAncestry.h; the
// walk ends below one that does not, or whose executable cannot be read;
// fewer where the kind's row reads fewer for a program's or a script's
// request: the host's addresses of the caller alone, a hash of the caller's
// own file but for a script in trusted wrapper mode).
// CKWDKeywardParentNotCounted when an ancestor read changed meanwhile. 132E
// (CKWDAuthInternalErrorException) for a type whose row reads nothing of a
// process (a host name, a certificate serial, a name no row has) where
// levels are asked, an empty element where none are; 308E/309E
// (CKWDKeywardUnauthorizedScript) for a script that is not a full path or
// not run by a trusted shell; CKWDKeywardNoScriptFileArgs / CKWDKeywardFailedToFindHash when no
// level has a script that counts (with the first level's reason: no
// argument, or why its script does not count);
// CommonUtilsFailedToFindExePath when the process's own executable path
// does not count (an ancestor's is then left out).
CKWDAuthElement* InvestigateProcess(Stringic const& type, CKWDAuthDescriptors* descriptors,
                                    int levels, bool isScript);
// The same for the kind of `type` as the requirement's element holds it
// (CKWDAuthElement::Kind): no look-up by name.
CKWDAuthElement* InvestigateProcess(Stringic const& type, KWDRequirementKind const& kind,
                                    CKWDAuthDescriptors* descriptors, int levels, bool isScript);

// The hash of the process's image, the file `image` opened, whatever its
// path names (the kernel's name of it is read to show it by, and checked
// only by a path requirement: CKWDProcessImage::Link);
// CommonUtilsFailedToFindExePath when that name cannot be read,
// CKWDKeywardFailedToFindHash when the image could not be opened or is not
// the file its path was read for.
MuscleString GetProcessExecutableHash(CKWDProcessImage& image);
// The hash of the script the process runs (the file on the shell's
// script descriptor); empty when it runs none that counts.
MuscleString GetProcessScriptHash(int pid);
MuscleString GetPathHash(MuscleString const& path);
// The hash of the file open on `fd` (a file already verified, opened once
// here; it stays open), announced under the name `shown`.
MuscleString GetOpenFileHash(int fd, MuscleString const& shown);
// The same for a file opened for this request, looked up by what fstat
// said when it was opened (CKWDOpenedFile::Status); for one opened as taken
// by its identity, by that identity, and empty where the read finds the
// file open another (CKWDCryptoUtils::GetTakenFileHash).
MuscleString GetOpenFileHash(CKWDOpenedFile const& file, MuscleString const& shown);
// Absolute paths only: an empty path is not one.
bool IsFullPath(MuscleString const& path);
// Whether the process's running image is a trusted shell's file; 309E
// (extended code -3) when the image cannot be read.
bool IsRunByTrustedShell(int pid);
// Whether the file at `path` is a trusted shell's file.
bool IsTrustedShell(MuscleString const& path);
// Always false: a path a request claims is never taken as run by a process.
bool IsProcessRunningPath(int pid, MuscleString const& path);
// The host names of an IPv4 address; empty when it has none.
std::list<Stringic> ResolveHostNamesOfAddress(bool withAliases, Stringic const& address);
