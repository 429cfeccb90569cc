/*
 * A C application that opens libqorlin at run time, as an interpreter's
 * foreign-function module does, run by the library's tests against their
 * fake daemon:
 *   qorlin_dl_client <library> <port> <end>
 * It asks for the password of Safe S1, Root, o1 as application App1, prints
 * "password: <value>" (or "error: <code> <text>") and ends as <end> says:
 * "terminate" calls QRLN_TerminateEnv (by its C++ name) first, "close"
 * closes the library first, "exit" leaves both to the end of the process.
 * It exits with 0, 3 after a failed request, 2 when the library or one of
 * its names cannot be had.
 */

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "Qorlin/CQorlin/QRLN.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    /* Each interface function by its name, with the type the header gives it. */
#define LOOK_UP(name) __typeof__(&name) const name##_ = (__typeof__(&name))dlsym(library, #name)
    LOOK_UP(QRLN_CreateRequest);
    LOOK_UP(QRLN_SetAttribute);
    LOOK_UP(QRLN_GetPassword);
    LOOK_UP(QRLN_GetAttribute);
    LOOK_UP(QRLN_ReleaseAttributeData);
    LOOK_UP(QRLN_GetErrorCode);
    LOOK_UP(QRLN_GetErrorMsg);
    LOOK_UP(QRLN_ReleaseHandle);
    void (*const terminate)(void) = (void (*)(void))dlsym(library, "_Z17QRLN_TerminateEnvv");
    if (!QRLN_CreateRequest_ || !QRLN_SetAttribute_ || !QRLN_GetPassword_ || !QRLN_GetAttribute_ ||
        !QRLN_ReleaseAttributeData_ || !QRLN_GetErrorCode_ || !QRLN_GetErrorMsg_ ||
        !QRLN_ReleaseHandle_ || !terminate)
        return 2;

    QRLN_HANDLE request = QRLN_CreateRequest_("Password");
    QRLN_SetAttribute_(request, "ConnectionParms.Port", argv[2]);
    QRLN_SetAttribute_(request, "AppDescs.AppID", "App1");
    QRLN_SetAttribute_(request, "Query", "Safe=S1;Folder=Root;Object=o1");
    QRLN_HANDLE response = NULL;
    int const failed = QRLN_GetPassword_(request, &response) != 0;
    if (failed) {
        printf("error: %d %s\n", QRLN_GetErrorCode_(request), QRLN_GetErrorMsg_(request));
    } else {
        char** password = QRLN_GetAttribute_(response, "Password");
        printf("password: %s\n", password != NULL && password[0] != NULL ? password[0] : "");
        QRLN_ReleaseAttributeData_(&password);
        QRLN_ReleaseHandle_(&response);
    }
    QRLN_ReleaseHandle_(&request);
    fflush(stdout);
    if (strcmp(argv[3], "terminate") == 0)
        terminate();
    else if (strcmp(argv[3], "close") == 0)
        dlclose(library);
    return failed ? 3 : 0;
}
