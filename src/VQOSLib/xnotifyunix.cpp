/*
 * Talks to a service manager through environment variables, which are read afresh on each call. A
 * notification goes out as one datagram on a socket opened and closed within the call, while the
 * watchdog query only parses numbers.
 */
#include "VQOSLib/xnotifyunix.h"

#include <errno.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool XServiceManagerListens() {
    const char* name = std::getenv("NOTIFY_SOCKET");
    return name != nullptr && name[0] != '\0';
}

int XNotifyServiceManager(const char* text) {
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr || name[0] == '\0')
        return 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(name);
    // An abstract name keeps no terminator; a path keeps its own.
    const bool abstract = name[0] == '@';
    if (!abstract && name[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    if (length >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, name, length);
    if (abstract)
        address.sun_path[0] = '\0';
    // The size counts exact bytes: "/run/x" gives 6 plus its terminator, "@abc" gives 4. A
    // trailing zero would become part of an abstract name and address a different socket.
    const socklen_t size =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const size_t bytes = std::strlen(text);
    ssize_t sent = -1;
    do {
        sent = ::sendto(fd, text, bytes, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), size);
    } while (sent < 0 && errno == EINTR);
    // Saved because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (sent != static_cast<ssize_t>(bytes)) {
        errno = sent < 0 ? error : EMSGSIZE;
        return -1;
    }
    return 1;
}

uint64_t XServiceWatchdogMicros() {
    const char* usec = std::getenv("WATCHDOG_USEC");
    // Requiring a leading digit keeps out "-5", which strtoull would accept and wrap to a huge
    // value.
    if (usec == nullptr || usec[0] < '0' || usec[0] > '9')
        return 0;
    if (const char* pid = std::getenv("WATCHDOG_PID"); pid != nullptr && pid[0] != '\0') {
        char* end = nullptr;
        errno = 0;
        const long long named = std::strtoll(pid, &end, 10);
        // A child that inherited the variables has another process id and gets 0 here.
        if (errno != 0 || *end != '\0' || named != static_cast<long long>(::getpid()))
            return 0;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long micros = std::strtoull(usec, &end, 10);
    if (errno != 0 || *end != '\0')
        return 0;
    return static_cast<uint64_t>(micros);
}
