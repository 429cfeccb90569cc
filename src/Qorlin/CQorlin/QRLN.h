#pragma once
/*
 * libqorlin: the interface through which an application asks the local
 * provider daemon (keyward, on 127.0.0.1) for a password.
 *
 *   QRLN_HANDLE request = QRLN_CreateRequest("Password");
 *   QRLN_SetAttribute(request, "AppDescs.AppID", "App1");
 *   QRLN_SetAttribute(request, "Query", "Safe=S1;Folder=Root;Object=o1");
 *   QRLN_HANDLE response = NULL;
 *   if (QRLN_GetPassword(request, &response) == 0) {
 *       char** password = QRLN_GetAttribute(response, "Password");
 *       ... password[0] ...
 *       QRLN_ReleaseAttributeData(&password);
 *       QRLN_ReleaseHandle(&response);
 *   } else {
 *       ... QRLN_GetErrorCode(request), QRLN_GetErrorMsg(request) ...
 *   }
 *   QRLN_ReleaseHandle(&request);
 *
 * Results: 0 for success and -1 for failure (NULL for the functions that
 * return a pointer). A failure is kept on the handle the call received until
 * the next call on that handle: its code is the daemon's error code when the
 * daemon refused the request, -1 for a failure found on the client side; its
 * text is the daemon's error text unchanged, or the client side's message
 * ("QRLTC006E Failed to connect to provider ..."). A NULL handle gives the
 * failure result and records nothing; QRLN_GetErrorCode(NULL) is 0 and
 * QRLN_GetErrorMsg(NULL) is NULL. QRLN_CreateRequest records nothing: a
 * refused type just gives NULL.
 *
 * Texts: QRLN_SetAttribute reads a value in the encoding of the calling
 * thread's locale (UTF-8 as it stands in the C locale) and sends its UTF-8
 * form; a value not valid in that encoding, or holding a character XML text
 * cannot carry, gives -1 with "QRLTC026E The value of the attribute [<name>]
 * cannot be sent to the provider: ..." and is never sent changed. A
 * credential file path goes as its bytes.
 *
 * Ownership: the application owns every handle and every attribute array it
 * receives and gives them back with QRLN_ReleaseHandle and
 * QRLN_ReleaseAttributeData, which wipe what they release and set the
 * caller's variable to NULL. An array holds one copied text per value and a
 * NULL entry after the last. The error text belongs to the handle.
 *
 * Threads: a handle is used by one thread at a time; requests on different
 * handles may run at once. QRLN_TerminateEnv (C++ only) ends the library's
 * environment; a later request starts it again. Unloading the library ends
 * it too, and so does the process's exit, whether the program was linked
 * against the library or opened it with dlopen (and whether it closed it
 * or not): no request may still run then. The library installs no signal
 * handlers, never changes the application's locale and never raises
 * SIGPIPE.
 */

#ifdef __cplusplus
extern "C" {
#endif

typedef void* QRLN_HANDLE;

QRLN_HANDLE QRLN_CreateRequest(const char* type);
int QRLN_SetAttribute(QRLN_HANDLE request, const char* name, const char* value);
int QRLN_GetPassword(QRLN_HANDLE request, QRLN_HANDLE* response);
char** QRLN_GetAttribute(QRLN_HANDLE response, const char* name);
void QRLN_ReleaseAttributeData(char*** data);
int QRLN_GetErrorCode(QRLN_HANDLE handle);
const char* QRLN_GetErrorMsg(QRLN_HANDLE handle);
void QRLN_ReleaseHandle(QRLN_HANDLE* handle);

/* The load and unload hooks; dll_init does nothing, dll_fini ends the
   environment. */
void dll_init(void);
void dll_fini(void);

#ifdef __cplusplus
}

void QRLN_TerminateEnv();
#endif
