/*
 * A C application of libqorlin, run by the library's tests against their
 * fake daemon and by the end-to-end tests against the daemon:
 *   qorlin_c_client <port> [<name>=<value>...] [<attribute name>...]
 * It asks for the password of Safe S1, Root, o1 as application App1 (or,
 * when <name>=<value> arguments are given, with those request attributes
 * instead: the port and these only) and prints, one line each:
 *   "early: <result> <code> <text>"   a refused port value, set before any
 *                                     request ran in the process
 *   "refused: <name> <code> <text>"   a given attribute the library refused
 *   "password: <value>,<value>..."    the values of "Password" and of each
 *                                     named attribute, after a success
 *   "error: <code> <text>"            the request handle's error, after a failure
 * and exits with 0, or 3 after a failed request. It ends without calling
 * QRLN_TerminateEnv: unloading the library ends its environment.
 */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Qorlin/CQorlin/QRLN.h"

static int PrintValues(QRLN_HANDLE response, const char* name, int first) {
    char** values = QRLN_GetAttribute(response, name);
    if (values == NULL) {
        printf("%s<%s: %d %s>", first ? "" : ",", name, QRLN_GetErrorCode(response),
               QRLN_GetErrorMsg(response));
        return 0;
    }
    for (char** value = values; *value != NULL; ++value)
        printf("%s%s", first && value == values ? "" : ",", *value);
    QRLN_ReleaseAttributeData(&values);
    return values == NULL;
}

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    QRLN_HANDLE request = QRLN_CreateRequest("Password");
    if (request == NULL)
        return 2;
    int const early = QRLN_SetAttribute(request, "ConnectionParms.Port", "abc");
    printf("early: %d %d %s\n", early, QRLN_GetErrorCode(request), QRLN_GetErrorMsg(request));

    QRLN_SetAttribute(request, "ConnectionParms.Port", argv[1]);
    int given = 0;
    for (int i = 2; i < argc; ++i) {
        char* equals = strchr(argv[i], '=');
        if (equals == NULL)
            continue;
        *equals = '\0';
        if (QRLN_SetAttribute(request, argv[i], equals + 1) != 0)
            printf("refused: %s %d %s\n", argv[i], QRLN_GetErrorCode(request),
                   QRLN_GetErrorMsg(request));
        *equals = '=';
        given = 1;
    }
    if (!given) {
        QRLN_SetAttribute(request, "AppDescs.AppID", "App1");
        QRLN_SetAttribute(request, "Query", "Safe=S1;Folder=Root;Object=o1");
    }
    QRLN_HANDLE response = NULL;
    if (QRLN_GetPassword(request, &response) != 0) {
        printf("error: %d %s\n", QRLN_GetErrorCode(request), QRLN_GetErrorMsg(request));
        QRLN_ReleaseHandle(&request);
        return 3;
    }
    printf("password: ");
    PrintValues(response, "Password", 1);
    for (int i = 2; i < argc; ++i)
        if (strchr(argv[i], '=') == NULL)
            PrintValues(response, argv[i], 0);
    printf("\n");
    QRLN_ReleaseHandle(&response);
    QRLN_ReleaseHandle(&request);
    return request == NULL && response == NULL ? 0 : 4;
}
