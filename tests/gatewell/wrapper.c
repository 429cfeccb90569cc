/* wrapper: a second preloaded library that stands in for open, as other
 * interposers do: it notes each call on standard error and calls the next
 * definition, which it looks up with dlsym(RTLD_NEXT). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <unistd.h>

int open(char const* path, int flags, ...) {
    static int (*next)(char const*, int, ...);
    if (next == NULL)
        next = (int (*)(char const*, int, ...))dlsym(RTLD_NEXT, "open");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    static char const note[] = "wrapped open\n";
    ssize_t const written = write(STDERR_FILENO, note, sizeof note - 1);
    (void)written;
    return next(path, flags, mode);
}
