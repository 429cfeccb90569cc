/*
 * A genuine application of libqorlin with threads:
 *   keyward_threads_client <port> <threads> <application id> <query>
 * Each thread asks for the password at once (they wait for one another
 * first) on a handle of its own; prints one line per thread, "password" or
 * "error: <code> <text>", and exits with 0 when every thread got one, 3
 * otherwise.
 */

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Qorlin/CQorlin/QRLN.h"

static const char* g_port;
static const char* g_application;
static const char* g_query;
static pthread_barrier_t g_start;

static void* Ask(void* unused) {
    (void)unused;
    QRLN_HANDLE request = QRLN_CreateRequest("Password");
    QRLN_SetAttribute(request, "ConnectionParms.Port", g_port);
    QRLN_SetAttribute(request, "AppDescs.AppID", g_application);
    QRLN_SetAttribute(request, "Query", g_query);
    pthread_barrier_wait(&g_start);
    QRLN_HANDLE response = NULL;
    int const failed = QRLN_GetPassword(request, &response);
    if (failed != 0)
        printf("error: %d %s\n", QRLN_GetErrorCode(request), QRLN_GetErrorMsg(request));
    else
        printf("password\n");
    fflush(stdout);
    QRLN_ReleaseHandle(&response);
    QRLN_ReleaseHandle(&request);
    return failed != 0 ? (void*)1 : NULL;
}

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    g_port = argv[1];
    g_application = argv[3];
    g_query = argv[4];
    int const count = atoi(argv[2]);
    if (count < 1 || count > 64)
        return 2;
    pthread_t threads[64];
    pthread_barrier_init(&g_start, NULL, (unsigned)count);
    for (int i = 0; i < count; ++i)
        pthread_create(&threads[i], NULL, Ask, NULL);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        void* result = NULL;
        pthread_join(threads[i], &result);
        failures += result != NULL;
    }
    return failures == 0 ? 0 : 3;
}
