/*
 * The attacker's code for a genuine bash: loaded with "enable -f", its
 * constructor runs inside the shell (bash then finds no builtin in it and
 * lets it go again). It marks descriptor 255, which the shell inherited,
 * close-on-exec, as the shell's own script descriptor is.
 */

#include <fcntl.h>

__attribute__((constructor)) static void MarkLoaded(void) {
    fcntl(255, F_SETFD, FD_CLOEXEC);
}
