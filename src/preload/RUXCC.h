#pragma once
// The flat layer between the guard's checks and the privileged-command
// client: plain functions over texts, numbers and arrays that catch every
// exception and turn it into a failure result.
//
// One question at a time per process (the request manager and the stored
// answer are process-wide and not locked; the guard's question runs on the
// thread that starts the command). Per question: RUXCC_Init, then
// RUXCC_RunExecRSCmdRequest, any number of RUXCC_GetResponseAttribute, then
// RUXCC_Terminate.
//
// Ownership: a value array of RUXCC_GetResponseAttribute (texts and a null
// end) is the caller's until RUXCC_ReleaseAttributeData; texts of
// RUXCC_FindPathOf, RUXCC_GetParentFolder and RUXCC_ResolveToExistingPath
// until RUXCC_ReleaseString; the text of RUXCC_GetUUID is released with
// free(). A path RUXCC_GetOpenFile returns from the map stays the map's
// (valid until the process ends: entries are never removed); its text of
// the current directory is the caller's (RUXCC_ReleaseString).
//
// The open-file map (descriptor to path) is process-wide and locked; the
// guard itself fills nothing in: it serves the library's other callers.
//
// The question goes only to a listener on 127.0.0.1 whose socket the kernel
// shows as root's (the client core's listener check, with the
// ZEL_PROVIDER_UID exception turned off: the guarded user sets the guarded
// process's environment).

#define RUXCC_EXPORT __attribute__((visibility("default")))

extern "C" {

RUXCC_EXPORT char* RUXCC_GetUUID();
RUXCC_EXPORT int RUXCC_Init(char const* uuid, int port);
// The restricted-shell question (request type 2): the command (its
// canonical path when `resolvePath`), the first `argc` texts of `argv`, the
// information map (DAXSU_TTY, DAXSU_UUID, DAXSU_CURRENT_DIR, DAXSU_RS_UUID
// and the name/value pairs of `extraInfo`, a null-ended list, may be null).
// 0, or -1 on any failure (no stored answer then); a listener that is not
// root's is named on standard error (024E), and so is a text of the
// question that cannot travel as it stands (077E: the path, an argument or
// the current folder not UTF-8; nothing is asked).
RUXCC_EXPORT int RUXCC_RunExecRSCmdRequest(char const* command, int argc, char** argv,
                                           char const* rsUuid, int resolvePath,
                                           char const* const* extraInfo);
RUXCC_EXPORT int RUXCC_Terminate();
// The question of the lay to the password provider at `port` (a listener of
// root's, as above), after the guard laid an approved program's rules on
// thread `tid` (as gettid answers it): whether the provider, reading the
// calling process's filter chain, finds the guard's filter of
// `preloadType` the thread's newest in a chain of `filters`. 0: laid; 1:
// not laid; 2: the provider cannot read the chain; -1: no answer (nothing
// listens, a listener that is not root's, the connection closed, the
// time-out, an error answer or one of another type). Its own connection and
// client core, started and ended here: no RUXCC_Init around it.
RUXCC_EXPORT int RUXCC_ConfirmLay(int port, int tid, int preloadType, int filters);
// The stored answer's values of `name`; an array holding only the null end
// for an answer of another type or a field the answer lacks; null when
// there is no stored answer or the look-up failed.
RUXCC_EXPORT char** RUXCC_GetResponseAttribute(char const* name);
RUXCC_EXPORT void RUXCC_ReleaseAttributeData(char*** array);
RUXCC_EXPORT void RUXCC_ReleaseString(char** text);
RUXCC_EXPORT char* RUXCC_FindPathOf(char const* name);
RUXCC_EXPORT int RUXCC_DoesPathMatch(char const* path, char const* patterns);
RUXCC_EXPORT char* RUXCC_GetParentFolder(char const* path);
RUXCC_EXPORT char* RUXCC_ResolveToExistingPath(char const* path);
RUXCC_EXPORT int RUXCC_IsChildProcess(int pid);
// Adds the pair; an entry the descriptor already has stays as it is. 0, or
// -1 for a null path or when the pair cannot be stored.
RUXCC_EXPORT int RUXCC_SaveOpenFile(int fd, char const* path);
// The stored path of `fd` (the empty text for an empty stored path), null
// when it has none; for AT_FDCWD (-100) a new text with the current
// directory (at most 259 characters), null when it cannot be read.
RUXCC_EXPORT char* RUXCC_GetOpenFile(int fd);

}  // extern "C"
