/*
 * Receives system-log records on a Unix datagram socket in a temporary folder and splits them into
 * priority, identity and text. The constructor binds the socket before it points the log writer
 * there, and the destructor undoes the redirection before closing. If any step of the setup fails,
 * the descriptor stays -1 and reads return an empty string.
 */
#include "xsysloglistener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>

#include "VQOSLib/xsyslogunix.h"

XSysLogListener::XSysLogListener() {
    if (!folder_.ok()) {
        return;
    }
    path_ = folder_ / "log";
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path_.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    fd_ = fd;
    XSysLogSetSocketPath(path_.c_str());
}

XSysLogListener::~XSysLogListener() {
    XSysLogSetSocketPath(nullptr);
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string XSysLogListener::NextRecord() {
    struct pollfd p = {fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, 1000) != 1) {
        return "";
    }
    char buffer[4096];
    // Each receive takes one whole datagram, so a record never arrives in pieces.
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

XSysLogListener::Record XSysLogListener::Parse(const std::string& record) {
    Record parts;
    const size_t close = record.find('>');
    // The stamp is 15 characters and a blank, as in "Dec 18 20:30:00 ".
    constexpr size_t kStamp = 16;
    if (record.empty() || record[0] != '<' || close == std::string::npos ||
        record.size() < close + 1 + kStamp) {
        return parts;
    }
    const size_t colon = record.find(": ", close + 1 + kStamp);
    if (colon == std::string::npos) {
        return parts;
    }
    // "<30>Dec 18 20:30:00 burst[7]: 0 1" gives 30, "burst[7]" and "0 1".
    parts.priority = atoi(record.substr(1, close - 1).c_str());
    parts.ident = record.substr(close + 1 + kStamp, colon - (close + 1 + kStamp));
    parts.text = record.substr(colon + 2);
    return parts;
}
