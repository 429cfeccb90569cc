#pragma once
// Helpers shared by the benchmark programs: a private temporary folder, a
// log file registered with the log manager inside it, so that benchmarks of
// code that logs write to a real file (and never to the system log), and
// plain loopback sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

// A folder made with mkdtemp under $TMPDIR (or /tmp), removed with
// everything in it at the end.
class BenchTempFolder {
public:
    BenchTempFolder() {
        char const* base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/keyward_bench_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        m_path = pattern;
    }
    ~BenchTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    BenchTempFolder(BenchTempFolder const&) = delete;
    BenchTempFolder& operator=(BenchTempFolder const&) = delete;

    std::string const& Path() const { return m_path; }

private:
    std::string m_path;
};

// A log file "bench.log" in its own temporary folder, registered with the
// log manager for `mask` while the object lives. No recycling by age or
// size, so a long run only makes the file longer.
class BenchLogFile {
public:
    explicit BenchLogFile(unsigned long mask, unsigned long columns = 0)
        : m_log(Retention(), nullptr, CQZGUnixFSFileName(m_folder.Path().c_str()),
                CQZGUnixFSFileName("bench.log"),
                CQZGUnixFSFileName((m_folder.Path() + "/old").c_str()), columns, MuscleString(),
                0) {
        if (CQZGLogsMgr::GetInstance()->RegisterLog(&m_log, mask, eNimbetLogDaemon) != 0)
            throw std::runtime_error("could not register the benchmark log in " + m_folder.Path());
    }
    ~BenchLogFile() { CQZGLogsMgr::GetInstance()->UnRegisterLog(&m_log); }
    BenchLogFile(BenchLogFile const&) = delete;
    BenchLogFile& operator=(BenchLogFile const&) = delete;

    CQZGLogger& Log() { return m_log; }

private:
    static SQZGLogRetentionParms Retention() {
        SQZGLogRetentionParms retention;
        retention.m_bChangeLogsInInit = false;
        return retention;
    }

    BenchTempFolder m_folder;  // declared first: it must exist before the log
    CQZGLogger m_log;
};

// 127.0.0.1 and `port` (host order).
inline sockaddr_in BenchLoopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// A listening socket on 127.0.0.1 on a port the system picks; fd -1 and
// port 0 when that fails. The caller closes fd.
struct BenchListener {
    int fd = -1;
    int port = 0;
};

inline BenchListener BenchListen(int backlog) {
    BenchListener listener;
    listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = BenchLoopback(0);
    socklen_t size = sizeof address;
    if (listener.fd >= 0 &&
        ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener.fd, backlog) == 0 &&
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        listener.port = ntohs(address.sin_port);
    } else if (listener.fd >= 0) {
        ::close(listener.fd);
        listener.fd = -1;
    }
    return listener;
}

// A connection to 127.0.0.1:`port`; -1 on failure.
inline int BenchConnect(int port) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = BenchLoopback(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Plain send/recv of exactly `size` bytes; false on failure.
inline bool BenchSendAll(int fd, char const* data, size_t size) {
    for (size_t sent = 0; sent < size;) {
        ssize_t const put = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        sent += static_cast<size_t>(put);
    }
    return true;
}

inline bool BenchRecvAll(int fd, char* data, size_t size) {
    for (size_t got = 0; got < size;) {
        ssize_t const in = ::recv(fd, data + got, size - got, 0);
        if (in <= 0)
            return false;
        got += static_cast<size_t>(in);
    }
    return true;
}
