/*
 * The attacker's library of the preload attack: loaded into a program
 * through LD_PRELOAD, it runs before the program's own code, so whatever
 * the program holds (a password it was given) is the library's too. It
 * only says that it was loaded.
 */

#include <stdio.h>
#include <unistd.h>

__attribute__((constructor)) static void SpyLoaded(void) {
    fprintf(stderr, "spy: loaded into process %d\n", (int)getpid());
}
