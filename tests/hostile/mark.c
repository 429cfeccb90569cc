/*
 * The attacker's code for a genuine bash: loaded with "enable -f", its
 * constructor runs inside the shell (bash then finds no builtin in it and
 * lets it go again). It marks descriptor 255, which the shell inherited,
 * close-on-exec, as the shell's own script descriptor is; with MARK_CLOSE
 * set it also closes that descriptor (the shell's own script, which bash
 * has read into its buffer already).
 */

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void MarkLoaded(void) {
    fcntl(255, F_SETFD, FD_CLOEXEC);
    char const* closed = getenv("MARK_CLOSE");
    if (closed != NULL)
        close(atoi(closed));
}
