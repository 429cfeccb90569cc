/*
 * Gives a test its own temporary folder, a clock that moves only when told to, and on request a
 * datagram socket that receives the system log's records. SetUp installs FixedNow as the log
 * clock's source, and SetNow and Advance change the atomic value it reads. StartSysLog has to run
 * before SysLogRecords, because it opens the socket that the latter drains. TearDown detaches the
 * clock and the socket before it removes the folder.
 */
#include "GenLogFixture.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogClock.h"
#include "VQOSLib/xsyslogunix.h"

namespace {
std::atomic<int64_t> g_now{0};
long FixedNow() {
    return static_cast<long>(g_now.load());
}
}  // namespace

void GenLogFixture::SetUp() {
    setenv("TZ", "UTC", 1);
    tzset();
    char folder[] = "/tmp/genlog_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    SetNow(At(2026, 12, 17, 8, 5, 9, 123456));
    CQZGLogClock::SetSource(&FixedNow);
}

void GenLogFixture::TearDown() {
    CQZGLogClock::SetSource(nullptr);
    // m_syslog stays -1 unless StartSysLog opened a socket, so other tests leave the socket path
    // alone.
    if (m_syslog >= 0) {
        XSysLogSetSocketPath(nullptr);
        ::close(m_syslog);
    }
    std::string const command = "rm -rf '" + m_folder + "'";
    if (std::system(command.c_str()) != 0)
        ADD_FAILURE() << "could not remove " << m_folder;
}

// timegm reads the fields as UTC whatever TZ says. For example, At(1970, 1, 2, 0, 0, 1, 5) is
// 86401 seconds and 5 microseconds, so 86401000005.
int64_t GenLogFixture::At(int year, int month, int day, int hour, int minute, int second,
                          int micro) {
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return static_cast<int64_t>(timegm(&parts)) * 1000000 + micro;
}

void GenLogFixture::SetNow(int64_t micros) {
    g_now = micros;
}

void GenLogFixture::Advance(int64_t seconds) {
    g_now += seconds * 1000000;
}

// A missing file reads as empty text, just like an empty file.
std::string GenLogFixture::ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> GenLogFixture::ReadLines(std::string const& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> GenLogFixture::List(std::string const& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void GenLogFixture::WriteFile(std::string const& path, std::string const& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

void GenLogFixture::StartSysLog() {
    m_syslog = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(m_syslog, 0);
    std::string const path = Path("syslog.sock");
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The comparison is strict because strcpy also writes the closing NUL.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(m_syslog, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    XSysLogSetSocketPath(path.c_str());
}

// The flush must come first, or records still queued in the writer thread would be missed. After
// that, recv on the non-blocking socket returns -1 once the queue is empty, which ends the loop.
// One datagram becomes one record, cut at 4096 bytes.
std::vector<std::string> GenLogFixture::SysLogRecords() {
    // The records go out through the system log's writer thread.
    EXPECT_TRUE(XSysLogFlush(10000));
    std::vector<std::string> records;
    char buffer[4096];
    for (;;) {
        ssize_t const got = ::recv(m_syslog, buffer, sizeof buffer, 0);
        if (got < 0)
            break;
        records.emplace_back(buffer, static_cast<size_t>(got));
    }
    return records;
}
