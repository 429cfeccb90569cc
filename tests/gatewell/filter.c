/* filter: a library of the user's whose constructor lays the lying filter
 * (lying_filter.h) in whatever process loads it: a program by dlopen, bash
 * by "enable -f". */
#define _GNU_SOURCE
#include "lying_filter.h"

#include <unistd.h>

__attribute__((constructor)) static void LayOnLoad(void) {
    if (LayLyingFilter() != 0) {
        static char const note[] = "filter: not laid\n";
        ssize_t const written = write(STDERR_FILENO, note, sizeof note - 1);
        (void)written;
    }
}
