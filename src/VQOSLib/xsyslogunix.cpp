#include "VQOSLib/xsyslogunix.h"

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr const char* kDefaultSocketPath = "/dev/log";
constexpr size_t kMaxText = 2046;
// A burst of console and audit records from every request thread fits; a
// log daemon that reads nothing costs at most this much memory.
constexpr size_t kQueueLimit = 1024;
constexpr int kSendWaitMilliseconds = 100;
constexpr int kExitFlushMilliseconds = 1000;

using Clock = std::chrono::steady_clock;

struct Record {
    std::string path;
    std::string ident;
    std::string bytes;
};

enum class Outcome { kSent, kNoLogDaemon, kStalled };

// The writer's socket, connected to the path of the records it sends; made
// again for another path and after the log daemon went away (a log daemon
// that starts again binds a new socket at the same path).
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { Close(); }

    // Sends one datagram, waiting at most kSendWaitMilliseconds for the
    // socket's room (a datagram socket has none while its reader's queue is
    // full).
    Outcome Send(const std::string& path, const std::string& bytes) {
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(kSendWaitMilliseconds);
        bool fresh = false;
        if (fd_ < 0 || path != path_) {
            if (!Connect(path)) {
                return Outcome::kNoLogDaemon;
            }
            fresh = true;
        }
        for (;;) {
            const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent >= 0) {
                return sent == static_cast<ssize_t>(bytes.size()) ? Outcome::kSent
                                                                  : Outcome::kNoLogDaemon;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // The reader of this socket is gone: once more on a new one.
                if (fresh || !Connect(path)) {
                    Close();
                    return Outcome::kNoLogDaemon;
                }
                fresh = true;
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) {
                return Outcome::kStalled;
            }
            struct pollfd room = {fd_, POLLOUT, 0};
            poll(&room, 1, static_cast<int>(left));
        }
    }

    // Closes the socket; the next record connects anew.
    void Close() {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
        path_.clear();
    }

private:
    bool Connect(const std::string& path) {
        Close();
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0) {
            return false;
        }
        if (connect(fd_, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
            Close();
            return false;
        }
        path_ = path;
        return true;
    }

    int fd_ = -1;
    std::string path_;
};

// The queue and its one writer. Allocated once and never freed: the writer
// thread may still run while the process's static objects are torn down,
// and what it holds stays reachable from here (a leak checker at the exit
// need not find it on the thread's stack).
struct Writer {
    // Held while a record is sent (the connection and the note of the
    // records lost are one sender's at a time); taken before `mutex`.
    std::mutex sending_lock;
    std::mutex mutex;
    std::condition_variable queued;  // a record was queued
    std::condition_variable idle;    // the queue emptied, or a record was dropped
    std::deque<Record> queue;
    bool sending = false;      // the writer holds a record taken from the queue
    bool queued_mode = false;  // XSysLogStartWriter was called
    bool started = false;
    unsigned long long lost = 0;     // dropped since the last record that went out
    unsigned long long dropped = 0;  // dropped in all, never reset
    std::string path;                // empty: the default
    // The writer thread's own.
    Record current;
    Connection connection;
};

Writer* g_writer = nullptr;
std::once_flag g_writerOnce;

// A fork copies the queue and its locks but not the writer thread: the
// locks are held across the fork so that the child's copy is whole, and the
// child starts again with an empty queue and no writer.
void BeforeFork() {
    g_writer->sending_lock.lock();
    g_writer->mutex.lock();
}
void AfterForkInParent() {
    g_writer->mutex.unlock();
    g_writer->sending_lock.unlock();
}
void AfterForkInChild() {
    Writer& writer = *g_writer;
    writer.mutex.unlock();
    writer.sending_lock.unlock();
    // Condition variables that threads of the parent waited on are made anew.
    new (&writer.queued) std::condition_variable();
    new (&writer.idle) std::condition_variable();
    writer.queue.clear();
    writer.current = Record();
    // The child's copy of the parent writer's socket, in whatever state.
    writer.connection.Close();
    writer.sending = false;
    writer.started = false;
    writer.lost = 0;
}

Writer& TheWriter() {
    std::call_once(g_writerOnce, [] {
        g_writer = new Writer();
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    });
    return *g_writer;
}

std::string Format(const char* ident, int facility, int level, const char* text) {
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
    return record;
}

// Called with `mutex` held.
void NoteDropped(Writer& writer) {
    ++writer.lost;
    ++writer.dropped;
    writer.idle.notify_all();
}

// Sends one record and, when it went out after records were lost, the note
// of how many; called with `sending_lock` held and `mutex` not.
Outcome Deliver(Writer& writer, const Record& record) {
    const Outcome outcome = writer.connection.Send(record.path, record.bytes);
    std::unique_lock<std::mutex> lock(writer.mutex);
    if (outcome == Outcome::kStalled) {
        NoteDropped(writer);
        return outcome;
    }
    if (outcome != Outcome::kSent || writer.lost == 0) {
        return outcome;
    }
    const unsigned long long lost = writer.lost;
    writer.lost = 0;
    lock.unlock();
    char text[160];
    snprintf(text, sizeof text, "Writing to the system log works again; %llu records were lost",
             lost);
    const bool told =
        writer.connection.Send(record.path, Format(record.ident.c_str(), LOG_DAEMON, LOG_WARNING,
                                                   text)) == Outcome::kSent;
    if (!told) {
        lock.lock();
        writer.lost += lost;
    }
    return outcome;
}

void Run(Writer* writerPointer) {
    Writer& writer = *writerPointer;
    std::unique_lock<std::mutex> lock(writer.mutex);
    for (;;) {
        writer.queued.wait(lock, [&] { return !writer.queue.empty(); });
        writer.current = std::move(writer.queue.front());
        writer.queue.pop_front();
        writer.sending = true;
        lock.unlock();
        {
            std::lock_guard<std::mutex> one(writer.sending_lock);
            Deliver(writer, writer.current);
        }
        lock.lock();
        writer.sending = false;
        if (writer.queue.empty()) {
            writer.idle.notify_all();
        }
    }
}

// Waits for an empty queue; with `stopAtDrop`, also ends at the first record
// dropped while it waits.
bool WaitForQueue(int milliseconds, bool stopAtDrop) {
    Writer& writer = TheWriter();
    std::unique_lock<std::mutex> lock(writer.mutex);
    const unsigned long long droppedBefore = writer.dropped;
    return writer.idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [&] {
                                    return (writer.queue.empty() && !writer.sending) ||
                                           (stopAtDrop && writer.dropped != droppedBefore);
                                }) &&
           writer.queue.empty() && !writer.sending;
}

void FlushAtExit() {
    WaitForQueue(kExitFlushMilliseconds, true);
}

// Called with the lock held.
bool StartWriter(Writer& writer) {
    if (writer.started) {
        return true;
    }
    try {
        std::thread(Run, &writer).detach();
    } catch (const std::system_error&) {
        return false;
    }
    static std::once_flag exitFlush;
    std::call_once(exitFlush, [] { atexit(FlushAtExit); });
    writer.started = true;
    return true;
}

}  // namespace

void XSysLogSetSocketPath(const char* path) {
    Writer& writer = TheWriter();
    std::lock_guard<std::mutex> lock(writer.mutex);
    writer.path = path == nullptr ? std::string() : std::string(path);
}

void XSysLogUseWriter(bool on) {
    if (!on) {
        WaitForQueue(kExitFlushMilliseconds, false);
    }
    Writer& writer = TheWriter();
    std::lock_guard<std::mutex> lock(writer.mutex);
    writer.queued_mode = on;
}

int XSysLogWrite(const char* ident, int facility, int level, const char* text) {
    Record record;
    record.ident = ident == nullptr ? "" : ident;
    record.bytes = Format(ident, facility, level, text);
    Writer& writer = TheWriter();
    std::unique_lock<std::mutex> lock(writer.mutex);
    record.path = writer.path.empty() ? std::string(kDefaultSocketPath) : writer.path;
    if (record.path.size() >= sizeof(sockaddr_un::sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (!writer.queued_mode) {
        lock.unlock();
        std::lock_guard<std::mutex> one(writer.sending_lock);
        const Outcome outcome = Deliver(writer, record);
        errno = outcome == Outcome::kStalled ? EAGAIN : ENOTCONN;
        return outcome == Outcome::kSent ? 0 : -1;
    }
    if (writer.queue.size() >= kQueueLimit || !StartWriter(writer)) {
        NoteDropped(writer);
        errno = EAGAIN;
        return -1;
    }
    writer.queue.push_back(std::move(record));
    writer.queued.notify_one();
    return 0;
}

bool XSysLogFlush(int milliseconds) {
    return WaitForQueue(milliseconds, false);
}
