/*
 * Turns the kernel's fork, exec and exit messages into numbered records and answers questions
 * about parent and child by comparing the numbers. Start opens the socket, waits for the
 * acknowledgement and launches Listen; the listener and the questions both empty the socket
 * through DrainLocked, which passes what it reads to ForkedLocked, ExecutedLocked and LostLocked.
 * The methods ending in Locked expect the caller to hold m_lock, because a std::mutex cannot be
 * taken twice by one thread. Stop wakes and joins the listener before it closes the descriptors
 * the listener waits on.
 */
#include "QZProviderEngine/QZProcessEvents.h"

#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Large enough for the bursts of a busy host between two reads; a queue
// that overflows all the same reports ENOBUFS and counts as lost events.
constexpr int kReceiveBuffer = 8 * 1024 * 1024;
constexpr size_t kMessageSize = 4096;

// One connector message: the netlink header, the connector header and the
// listen or ignore operation, one after the other.
bool SendOperation(int socket, proc_cn_mcast_op operation) {
    // With a 16-byte netlink header, a 20-byte cn_msg and a 4-byte operation this comes to 40
    // bytes.
    constexpr size_t kLength = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_cn_mcast_op));
    // Zero-filled, so the sequence, acknowledgement and flag fields not set below go out as 0;
    // aligned, because the headers are written in place through casts.
    alignas(nlmsghdr) char message[kLength] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(message);
    header->nlmsg_len = kLength;
    header->nlmsg_type = NLMSG_DONE;
    header->nlmsg_pid = 0;
    auto* connector = static_cast<cn_msg*>(NLMSG_DATA(header));
    connector->id.idx = CN_IDX_PROC;
    connector->id.val = CN_VAL_PROC;
    connector->len = sizeof(proc_cn_mcast_op);
    std::memcpy(connector->data, &operation, sizeof operation);
    return ::send(socket, message, kLength, 0) == static_cast<ssize_t>(kLength);
}

std::string ErrorText(char const* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

}  // namespace

QZProcessEvents::QZProcessEvents() = default;

QZProcessEvents::~QZProcessEvents() {
    // A std::thread destroyed while still joinable ends the program, so the listener has to be
    // joined here at the latest.
    Stop();
}

QZProcessEvents& QZProcessEvents::Daemon() {
    // Never destroyed: the daemon stops it, and no exit-time destructor
    // races a request thread that still asks.
    static QZProcessEvents* const daemon = new QZProcessEvents();
    return *daemon;
}

bool QZProcessEvents::Start(std::string& reason) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A second call leaves the running listener, its records and `reason` untouched.
    if (m_socket >= 0)
        return true;
    int const socket = ::socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
    if (socket < 0) {
        reason = ErrorText("the process events connector cannot be opened", errno);
        return false;
    }
    int size = kReceiveBuffer;
    // The forced size may exceed the system's rmem_max but needs CAP_NET_ADMIN; the plain option
    // works without it and is capped at that limit.
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = CN_IDX_PROC;
    // Zero lets the kernel assign this socket's own port id.
    address.nl_pid = 0;
    int const wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !SendOperation(socket, PROC_CN_MCAST_LISTEN) || wake < 0) {
        // The text is built before the descriptors are closed, since close may itself change
        // errno.
        reason = ErrorText("the process events connector cannot be followed", errno);
        ::close(socket);
        if (wake >= 0)
            ::close(wake);
        return false;
    }
    m_socket = socket;
    m_wake = wake;
    m_records.clear();
    // Records start now: nothing older than this number is known.
    ++m_number;
    // The kernel acknowledges the listen request, with an error for a
    // process without the right, and not at all outside the initial
    // namespaces: without a clean acknowledgement no event will come.
    m_ack = -1;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // DrainLocked sets m_ack when it meets the acknowledgement. Each wait lasts at most 100 ms, so
    // the two-second deadline is checked about twenty times on a silent socket. m_lock stays held
    // meanwhile, so questions from other threads wait too.
    while (m_ack < 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{socket, POLLIN, 0};
        if (::poll(&waiting, 1, 100) > 0)
            DrainLocked();
    }
    // Zero is acceptance, a positive value is the kernel's error number, and -1 means that the
    // deadline passed without an answer.
    if (m_ack != 0) {
        reason = m_ack < 0 ? "the process events connector did not acknowledge the request"
                           : ErrorText("the process events connector refused the request", m_ack);
        ::close(socket);
        ::close(wake);
        m_socket = -1;
        m_wake = -1;
        m_records.clear();
        return false;
    }
    // Set only after the acknowledgement, so a failed start leaves the questions answering false.
    m_following = true;
    m_stop = false;
    m_listener = std::thread(&QZProcessEvents::Listen, this);
    return true;
}

void QZProcessEvents::Stop() {
    // The thread is moved out under the lock but joined without it: Listen takes m_lock to drain,
    // and joining while holding it could wait forever.
    std::thread listener;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
        if (m_wake >= 0) {
            // The listener polls without a timeout and would not notice m_stop on a quiet host;
            // this write makes the eventfd readable and ends the wait.
            uint64_t const one = 1;
            [[maybe_unused]] ssize_t const written = ::write(m_wake, &one, sizeof one);
        }
        listener = std::move(m_listener);
    }
    if (listener.joinable())
        listener.join();
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_socket >= 0) {
        // Reached only after the join, so no thread is still polling the socket when it is closed.
        SendOperation(m_socket, PROC_CN_MCAST_IGNORE);
        ::close(m_socket);
    }
    if (m_wake >= 0)
        ::close(m_wake);
    m_socket = -1;
    m_wake = -1;
    m_following = false;
    m_records.clear();
}

bool QZProcessEvents::IsFollowing() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_following;
}

bool QZProcessEvents::ReadsConnector() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_socket >= 0;
}

void QZProcessEvents::FollowForTest() {
    // m_socket stays -1, so DrainLocked returns at once and the records hold just what the caller
    // feeds in.
    std::lock_guard<std::mutex> hold(m_lock);
    m_following = true;
    ++m_number;
}

size_t QZProcessEvents::Tracked() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_records.size();
}

void QZProcessEvents::Listen() {
    // The descriptors are copied once, which holds because Stop closes them only after this thread
    // has ended.
    pollfd waits[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
    while (!m_stop) {
        int const ready = ::poll(waits, 2, -1);
        // A signal that interrupts the wait is no failure; the loop simply polls again.
        if (ready < 0 && errno != EINTR)
            break;
        if (m_stop || (waits[1].revents & POLLIN) != 0)
            break;
        // Taken anew for each batch and not held during poll, so questions can get in while the
        // listener sleeps.
        std::lock_guard<std::mutex> hold(m_lock);
        DrainLocked();
    }
}

void QZProcessEvents::DrainLocked() {
    if (m_socket < 0)
        return;
    alignas(nlmsghdr) char buffer[kMessageSize];
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        // Must not block: the lock is held, and a question may find the queue already emptied by
        // the listener.
        ssize_t const got = ::recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOBUFS) {
                LostLocked();
                // ENOBUFS reports the overflow but does not empty the queue, so reading goes on;
                // forks read from here on are recorded afresh.
                continue;
            }
            return;  // EAGAIN: all read
        }
        if (from.nl_pid != 0)
            continue;  // only the kernel speaks for the connector
        size_t length = static_cast<size_t>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_NOOP)
                continue;
            // Guarantees that the copy of a whole proc_event below stays inside the message.
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_event)))
                continue;
            auto const* connector = static_cast<cn_msg const*>(NLMSG_DATA(header));
            if (connector->id.idx != CN_IDX_PROC || connector->id.val != CN_VAL_PROC)
                continue;
            proc_event event;
            // Copied out because the payload starts 36 bytes into the message, which does not suit
            // the event's 64-bit fields.
            std::memcpy(&event, connector->data, sizeof event);
            switch (event.what) {
                case proc_event::PROC_EVENT_FORK:
                    // A new thread is no new process.
                    if (event.event_data.fork.child_pid == event.event_data.fork.child_tgid)
                        ForkedLocked(event.event_data.fork.parent_tgid,
                                     event.event_data.fork.child_tgid);
                    break;
                case proc_event::PROC_EVENT_EXEC:
                    ExecutedLocked(event.event_data.exec.process_tgid);
                    break;
                case proc_event::PROC_EVENT_NONE:
                    m_ack = static_cast<int>(event.event_data.ack.err);
                    break;
                case proc_event::PROC_EVENT_EXIT:
                    // The exit of a thread whose id differs from the process id leaves the record
                    // in place.
                    if (event.event_data.exit.process_pid == event.event_data.exit.process_tgid)
                        m_records.erase(event.event_data.exit.process_tgid);
                    break;
                default:
                    break;
            }
        }
    }
}

// Sets all four fields, so nothing survives from an earlier process with the same id. If the
// parent's image is 5 and this fork gets number 9, the child has forked 9 and image 5; with an
// unknown parent its image is 0.
void QZProcessEvents::ForkedLocked(pid_t parent, pid_t child) {
    Record& record = m_records[child];
    record.forked = ++m_number;
    record.parent = parent;
    record.ran = false;
    auto const found = m_records.find(parent);
    record.image = found != m_records.end() ? found->second.image : 0;
}

// For a process whose fork was not seen this creates a record with forked 0: it can then count as
// a parent, but not as a child.
void QZProcessEvents::ExecutedLocked(pid_t process) {
    Record& record = m_records[process];
    record.image = ++m_number;
    record.ran = true;
}

bool QZProcessEvents::RunsWhatItWasForkedWith(pid_t process) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_following)
        return false;
    DrainLocked();
    auto const found = m_records.find(process);
    // An unknown process, or one known only by its exec, gives false as well.
    return found != m_records.end() && found->second.forked != 0 && !found->second.ran;
}

void QZProcessEvents::LostLocked() {
    m_records.clear();
    // The counter is never reset, so later events still get higher numbers than any given before
    // the loss.
    ++m_number;
}

void QZProcessEvents::Forked(pid_t parent, pid_t child) {
    std::lock_guard<std::mutex> hold(m_lock);
    ForkedLocked(parent, child);
}

void QZProcessEvents::Executed(pid_t process) {
    std::lock_guard<std::mutex> hold(m_lock);
    ExecutedLocked(process);
}

void QZProcessEvents::Exited(pid_t process) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_records.erase(process);
}

void QZProcessEvents::Lost() {
    std::lock_guard<std::mutex> hold(m_lock);
    LostLocked();
}

// Parent forked at 3 with its program in place at 4, child forked at 7: the parent counts. If the
// parent runs another program at 9, then 9 > 7 and it no longer does.
bool QZProcessEvents::ParentCounts(pid_t child, pid_t parent, std::string& reason) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_following) {
        reason = "the daemon does not follow process events (no process events connector)";
        return false;
    }
    // Reads what is queued in the asking thread, because the listener may not have got to the
    // latest events yet.
    DrainLocked();
    auto const theChild = m_records.find(child);
    if (theChild == m_records.end() || theChild->second.forked == 0) {
        reason = "the fork of process [" + std::to_string(child) +
                 "] was not seen (started before the daemon, or process events were lost)";
        return false;
    }
    if (theChild->second.parent != parent) {
        reason = "process [" + std::to_string(child) + "] was not forked by process [" +
                 std::to_string(parent) + "] (orphaned or reparented)";
        return false;
    }
    auto const theParent = m_records.find(parent);
    if (theParent == m_records.end() || theParent->second.image == 0) {
        reason = "the program of process [" + std::to_string(parent) +
                 "] was started before the daemon followed process events";
        return false;
    }
    // A parent whose own fork was not seen has 0 here and passes; a higher number than the child's
    // means the id now belongs to a later process.
    if (theParent->second.forked > theChild->second.forked) {
        reason = "process [" + std::to_string(parent) + "] is younger than process [" +
                 std::to_string(child) + "]";
        return false;
    }
    if (theParent->second.image > theChild->second.forked) {
        reason = "process [" + std::to_string(parent) +
                 "] started another program after it forked process [" + std::to_string(child) +
                 "]";
        return false;
    }
    return true;
}
