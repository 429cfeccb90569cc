// The class-level operations of CQZGOSOUnixTerminal that need no terminal
// object: taking over a terminal, and a session's source address from the
// login records.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "OSObjects/CQZGOSOUnixTerminal.h"

namespace {

constexpr char kSourceFile[] = "OSObjects/OSObjects/CQZGOSOTerminalUnix";
constexpr gid_t kTerminalGroup = 5;
constexpr size_t kLineSize = sizeof(utmp{}.ut_line);
constexpr size_t kHostSize = sizeof(utmp{}.ut_host);

#define SESSION_THROW(Type, codeEx, code, ...) \
    OSO_THROW(Type, CQZGOSOUnixTerminal::__class__, (codeEx), kSourceFile, code, __VA_ARGS__)

}  // namespace

void CQZGOSOUnixTerminal::HijackTerminal(char const* path, int uid) {
    if (::setsid() == -1) {
        int const err = errno;
        SESSION_THROW(UnixTerminalUtilsException, err, "QZSCU104E", err);
    }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1) {
        int const err = errno;
        SESSION_THROW(UnixTerminalUtilsException, err, "QZSCU105E", err);
    }
    if (::ioctl(fd, TIOCSCTTY, 1) == -1) {
        int const err = errno;
        ::close(fd);
        SESSION_THROW(UnixTerminalUtilsException, err, "QZSCU106E", path, err);
    }
    ::close(fd);
    fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd == -1) {
        int const err = errno;
        SESSION_THROW(UnixTerminalUtilsException, err, "QZSCU105E", err);
    }
    ::dup2(fd, 1);
    ::dup2(fd, 0);
    ::dup2(fd, 2);
    if (uid != 0 && ::fchown(fd, static_cast<uid_t>(uid), kTerminalGroup) == -1) {
        int const err = errno;
        ::close(fd);
        SESSION_THROW(UnixTerminalUtilsException, err, "QZSCU107E", path, err);
    }
    ::close(fd);
}

int CQZGOSOUnixTerminal::utmpRead(char const* path, utmp** table) {
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) {
        int const err = errno;
        SESSION_THROW(UnixTerminalUtilsIOErrException, err, "QZSCU040E", path, err);
    }
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0 || status.st_size <= 0) {
        std::fclose(file);
        return 0;
    }
    size_t const size = static_cast<size_t>(status.st_size);
    void* buffer = std::malloc(size);
    size_t const got = buffer != nullptr ? std::fread(buffer, 1, size, file) : 0;
    bool const failed = buffer == nullptr || std::ferror(file) != 0;
    int const err = errno;
    bool const closeFailed = std::fclose(file) != 0;
    if (failed || closeFailed || got < size) {
        std::free(buffer);
        SESSION_THROW(UnixTerminalUtilsIOErrException, err, "QZSCU109E", path, err);
    }
    *table = static_cast<utmp*>(buffer);
    return static_cast<int>(size / sizeof(utmp));
}

utmp* CQZGOSOUnixTerminal::utmpSearch(utmp* table, int count, char const* line) {
    for (int i = 0; i < count; ++i)
        if (table[i].ut_type == USER_PROCESS &&
            std::strncmp(table[i].ut_line, line, kLineSize) == 0)
            return &table[i];
    return nullptr;
}

void CQZGOSOUnixTerminal::utmpGetIP(utmp* record, CQZGIP& address) {
    if (record->ut_host[0] == '\0')
        return;
    char host[kHostSize + 1] = {};
    std::memcpy(host, record->ut_host, kHostSize);
    // "host:display" names an X display after the host; an IPv6 address has
    // colons of its own and is kept whole.
    char* first = std::strchr(host, ':');
    char* last = std::strrchr(host, ':');
    if (first != nullptr && first == last)
        *last = '\0';
    address = CQZGIP(Stringic(host), true);
}

CQZGIP CQZGOSOUnixTerminal::GetSourceIP(char const* path, char const* loginRecords) {
    CQZGIP address(true);
    if (path == nullptr)
        SESSION_THROW(UnixTerminalUtilsException, 1, "QZSCU110E", "");
    if (std::strlen(path) < 5)
        SESSION_THROW(UnixTerminalUtilsException, 2, "QZSCU110E", path);
    if (std::strncmp(path, "/dev/", 5) != 0)
        SESSION_THROW(UnixTerminalUtilsException, 3, "QZSCU110E", path);
    utmp* table = nullptr;
    int const count = utmpRead(loginRecords, &table);
    utmp* record = table != nullptr ? utmpSearch(table, count, path + 5) : nullptr;
    if (record == nullptr) {
        std::free(table);
        SESSION_THROW(UnixTerminalUtilsException, 4, "QZSCU111E", path + 5);
    }
    utmpGetIP(record, address);
    std::free(table);
    return address;
}
