#include "VQOSLib/xsyslogunix.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

constexpr const char* kDefaultSocketPath = "/dev/log";
constexpr size_t kMaxText = 2046;

std::mutex g_pathMutex;
std::string g_socketPath;  // empty: the default

std::string SocketPath() {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    return g_socketPath.empty() ? std::string(kDefaultSocketPath) : g_socketPath;
}

}  // namespace

void XSysLogSetSocketPath(const char* path) {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_socketPath = path == nullptr ? std::string() : std::string(path);
}

int XSysLogWrite(const char* ident, int facility, int level, const char* text) {
    const std::string path = SocketPath();
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int priority = (facility & LOG_FACMASK) | (level & LOG_PRIMASK);
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%b %e %T", &local);

    std::string record;
    char head[96];
    snprintf(head, sizeof head, "<%d>%s ", priority, stamp);
    record += head;
    record += ident == nullptr ? "" : ident;
    snprintf(head, sizeof head, "[%ld]: ", static_cast<long>(getpid()));
    record += head;
    const char* body = text == nullptr ? "" : text;
    record.append(body, strnlen(body, kMaxText));

    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int result = -1;
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0) {
        ssize_t sent;
        do {
            sent = send(fd, record.data(), record.size(), MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        result = sent == static_cast<ssize_t>(record.size()) ? 0 : -1;
    }
    const int savedErrno = errno;
    close(fd);
    errno = savedErrno;
    return result;
}
