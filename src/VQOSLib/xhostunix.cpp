/*
 * Answers questions about the machine, using system and library calls directly except for CPU use,
 * which is added up from the text a child process prints. Each function stands alone and keeps
 * nothing between calls. The host name and address functions refuse a null or zero-sized buffer
 * first, and the address is written only when it fits whole. The protection functions at the end
 * are stubs that leave their arguments untouched.
 */
#include "VQOSLib/xhostunix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "VQOSLib/xrunprogramunix.h"

namespace {

constexpr size_t kHostNameSize = 257;
constexpr const char* kProcessStatusProgram = "/bin/ps";

}  // namespace

bool XGetHostname(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        errno = EINVAL;
        return false;
    }
    if (gethostname(buffer, size) != 0) {
        return false;
    }
    // A name cut to fit may come back without a terminator, so the last byte is forced to zero.
    buffer[size - 1] = '\0';
    return true;
}

bool XGetFirstLocalIPAddress(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        errno = EINVAL;
        return false;
    }
    char name[kHostNameSize] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return false;
    }
    struct addrinfo hints {};
    // Asking for AF_INET only is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* answer = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &answer) != 0 || answer == nullptr) {
        errno = EHOSTUNREACH;
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const struct sockaddr_in*>(answer->ai_addr);
    // The address lies inside the answer list, so it is turned into local text before the list is
    // freed.
    const bool converted = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(answer);
    if (!converted || strlen(text) >= size) {
        errno = ENOSPC;
        return false;
    }
    memcpy(buffer, text, strlen(text) + 1);
    return true;
}

long XGetProcessorsCount() {
    return sysconf(_SC_NPROCESSORS_CONF);
}

bool XGetMemoryStatus(XMemoryStatus* status) {
    struct sysinfo info;
    if (status == nullptr || sysinfo(&info) != 0) {
        return false;
    }
    status->totalMemory = info.totalram;
    status->freeMemory = info.freeram;
    status->totalSwap = info.totalswap;
    status->freeSwap = info.freeswap;
    return true;
}

double XGetCpuUsage() {
    std::string output;
    int exitStatus = 0;
    // The empty title after "pcpu=" makes ps leave out its heading line.
    if (!XRunProgramCapture(kProcessStatusProgram, {"ps", "-e", "-o", "pcpu="}, &output,
                            &exitStatus) ||
        exitStatus != 0) {
        return 0;
    }
    double sum = 0;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // "12.3": the whole part and a tenth of the one fractional digit.
        const char* p = line.c_str();
        char* end = nullptr;
        const long whole = strtol(p, &end, 10);
        // No digits were read, as on a blank line, so the line adds nothing.
        if (end == p) {
            continue;
        }
        sum += static_cast<double>(whole);
        if (*end == '.' && end[1] >= '0' && end[1] <= '9') {
            sum += (end[1] - '0') / 10.0;
        }
    }
    // The sum is not capped at 100: lines "60.0" and "55.5" give 115.5.
    return sum;
}

bool IsWinVistaAndUp() {
    return false;
}

bool XProtectData(const void* /*data*/, size_t /*size*/, const void* /*extra*/,
                  XDataBlob* /*result*/) {
    errno = ENOSYS;
    return false;
}

bool XUnprotectData(const void* /*data*/, size_t /*size*/, const void* /*extra*/,
                    XDataBlob* /*result*/) {
    errno = ENOSYS;
    return false;
}

void XFreeProtectedData(XDataBlob* /*result*/) {}
