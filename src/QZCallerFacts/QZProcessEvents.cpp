#include "QZCallerFacts/QZProcessEvents.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZCallerWalks.h"

namespace {

// The source the log lines and exceptions of this file name, its component's
// folder and its own, as the daemon's units are named (no reader of the logs
// looks for the engine's folder it had before the caller's facts had theirs).
constexpr char kUnit[] = "QZCallerFacts/QZCallerFacts/QZProcessEvents";
constexpr char kClass[] = "QZProcessEvents";

// What one user's burst of forks and execs (within its process limit) can
// queue between two reads of a loaded host; a queue that overflows all the
// same reports ENOBUFS and counts as lost events. The kernel doubles the
// size asked for, and charges each event with its whole buffer (about a
// kilobyte), so this holds some 60,000 events.
constexpr int kReceiveBuffer = 32 * 1024 * 1024;
// One event message is some 100 bytes; a read takes up to kBatch at once.
constexpr size_t kMessageSize = 512;
constexpr unsigned kBatch = 64;
// How long the listener lets events gather after a read.
constexpr int kSettleMs = 10;

// The request with an event mask (Linux 6.6 on): the operation and the
// kinds of event to send.
struct ProcInput {
    uint32_t operation;
    uint32_t events;
};
constexpr uint32_t kEventsUsed = static_cast<uint32_t>(proc_event::PROC_EVENT_FORK) |
                                 static_cast<uint32_t>(proc_event::PROC_EVENT_EXEC) |
                                 static_cast<uint32_t>(proc_event::PROC_EVENT_EXIT) |
                                 static_cast<uint32_t>(proc_event::PROC_EVENT_UID);

// One connector message: the netlink header, the connector header and the
// request, one after the other.
bool SendRequest(int socket, void const* request, size_t size) {
    constexpr size_t kLongest = NLMSG_LENGTH(sizeof(cn_msg) + sizeof(ProcInput));
    alignas(nlmsghdr) char message[kLongest] = {};
    size_t const length = NLMSG_LENGTH(sizeof(cn_msg) + size);
    auto* header = reinterpret_cast<nlmsghdr*>(message);
    header->nlmsg_len = static_cast<uint32_t>(length);
    header->nlmsg_type = NLMSG_DONE;
    header->nlmsg_pid = 0;
    auto* connector = static_cast<cn_msg*>(NLMSG_DATA(header));
    connector->id.idx = CN_IDX_PROC;
    connector->id.val = CN_VAL_PROC;
    connector->len = static_cast<uint16_t>(size);
    std::memcpy(connector->data, request, size);
    return ::send(socket, message, length, 0) == static_cast<ssize_t>(length);
}

bool SendOperation(int socket, proc_cn_mcast_op operation) {
    uint32_t const value = operation;
    return SendRequest(socket, &value, sizeof value);
}

std::string ErrorText(char const* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

// Now in clock ticks since boot.
unsigned long long TicksSinceBoot() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    long const hertz = ::sysconf(_SC_CLK_TCK);
    return static_cast<unsigned long long>(now.tv_sec) * static_cast<unsigned long long>(hertz) +
           static_cast<unsigned long long>(now.tv_nsec) * static_cast<unsigned long long>(hertz) /
               1000000000ULL;
}

}  // namespace

QZStatusUids QZStatusUids::Of(int proc, char const* pid) {
    QZStatusUids uids;
    char path[32];
    std::snprintf(path, sizeof path, "%s/status", pid);
    int const status = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (status == -1) {
        int const error = errno;
        CQZGOSODescriptorShortage::Note(error);
        uids.read = error == ENOENT || error == ESRCH ? Read::kGone : Read::kUnreadable;
        return uids;
    }
    char text[2048];
    ssize_t const got = ::read(status, text, sizeof text - 1);
    int const error = errno;
    ::close(status);
    if (got <= 0) {
        // A process reaped between the open and the read reads as empty.
        uids.read = got == 0 || error == ESRCH ? Read::kGone : Read::kUnreadable;
        return uids;
    }
    text[got] = '\0';
    // "Uid:\t<real>\t<effective>\t<saved>\t<file system>\n"
    char const* line = std::strstr(text, "\nUid:\t");
    if (line == nullptr)
        return uids;
    char* end = nullptr;
    unsigned long const real = std::strtoul(line + 6, &end, 10);
    if (end == line + 6 || *end != '\t')
        return uids;
    char const* effectiveAt = end + 1;
    unsigned long const effective = std::strtoul(effectiveAt, &end, 10);
    if (end == effectiveAt || *end != '\t')
        return uids;
    uids.read = Read::kRead;
    uids.real = static_cast<uid_t>(real);
    uids.effective = static_cast<uid_t>(effective);
    return uids;
}

QZProcessEvents::QZProcessEvents() = default;

QZProcessEvents::~QZProcessEvents() {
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
    if (m_socket >= 0)
        return true;
    int const socket = ::socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
    if (socket < 0) {
        reason = ErrorText("the process events connector cannot be opened", errno);
        return false;
    }
    int size = m_receiveBuffer > 0 ? m_receiveBuffer : kReceiveBuffer;
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = CN_IDX_PROC;
    address.nl_pid = 0;
    int const wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !SendOperation(socket, PROC_CN_MCAST_LISTEN) || wake < 0) {
        reason = ErrorText("the process events connector cannot be followed", errno);
        ::close(socket);
        if (wake >= 0)
            ::close(wake);
        return false;
    }
    m_socket = socket;
    m_wake = wake;
    m_records.clear();
    m_byUid.clear();
    m_unknownUids.clear();
    m_listMade = false;
    m_discarding = false;
    m_losses = 0;
    m_filtered = false;
    m_followedSince = TicksSinceBoot();
    // Records start now: nothing older than this number is known.
    ++m_number;
    // The kernel acknowledges the listen request, with an error for a
    // process without the right, and not at all outside the initial
    // namespaces: without a clean acknowledgement no event will come.
    m_ack = -1;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (m_ack < 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{socket, POLLIN, 0};
        if (::poll(&waiting, 1, 100) > 0)
            DrainLocked();
    }
    if (m_ack != 0) {
        reason = m_ack < 0 ? "the process events connector did not acknowledge the request"
                           : ErrorText("the process events connector refused the request", m_ack);
        ::close(socket);
        ::close(wake);
        m_socket = -1;
        m_wake = -1;
        m_records.clear();
        m_byUid.clear();
        m_unknownUids.clear();
        return false;
    }
    FilterLocked();
    RecordLivingLocked(m_listWanted);
    m_following = true;
    m_stop = false;
    m_listener = std::thread(&QZProcessEvents::Listen, this);
    return true;
}

void QZProcessEvents::Stop() {
    std::thread listener;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
        if (m_wake >= 0) {
            uint64_t const one = 1;
            [[maybe_unused]] ssize_t const written = ::write(m_wake, &one, sizeof one);
        }
        listener = std::move(m_listener);
    }
    if (listener.joinable())
        listener.join();
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_socket >= 0) {
        SendOperation(m_socket, PROC_CN_MCAST_IGNORE);
        ::close(m_socket);
    }
    if (m_wake >= 0)
        ::close(m_wake);
    m_socket = -1;
    m_wake = -1;
    m_following = false;
    m_filtered = false;
    m_records.clear();
    m_byUid.clear();
    m_unknownUids.clear();
    m_listMade = false;
    // A new start asks anew.
    m_listWanted = false;
    m_walkList = false;
}

void QZProcessEvents::FilterLocked() {
    ProcInput const request{PROC_CN_MCAST_LISTEN, kEventsUsed};
    if (!SendRequest(m_socket, &request, sizeof request))
        return;
    // A kernel without the filter ignores a request of this size (and one
    // with it answers none: its answer is of a kind not asked for). The
    // command-name event that renaming this thread (to its own name) sends
    // tells which: it comes only where the filter did not take.
    char name[32] = {};
    if (::prctl(PR_GET_NAME, name) != 0)
        return;
    m_probe = static_cast<pid_t>(::syscall(SYS_gettid));
    m_probeSeen = false;
    uint64_t const losses = m_losses;
    ::prctl(PR_SET_NAME, name);
    DrainLocked();
    m_filtered = !m_probeSeen && m_losses == losses;
    m_probe = 0;
}

bool QZProcessEvents::Filtered() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_filtered;
}

uint64_t QZProcessEvents::Losses() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_losses;
}

void QZProcessEvents::SetReceiveBufferForTest(int bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_receiveBuffer = bytes;
}

void QZProcessEvents::HandleForTest(char const* datagram, size_t length) {
    std::lock_guard<std::mutex> hold(m_lock);
    HandleLocked(datagram, length);
}

std::unique_lock<std::mutex> QZProcessEvents::HoldForTest() {
    return std::unique_lock<std::mutex>(m_lock);
}

std::unique_lock<std::mutex> QZProcessEvents::PauseListenerForTest() {
    return std::unique_lock<std::mutex>(m_listenerGate);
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
    std::lock_guard<std::mutex> hold(m_lock);
    m_following = true;
    m_losses = 0;
    m_followedSince = TicksSinceBoot();
    m_listMade = false;
    ++m_number;
}

uint64_t QZProcessEvents::StatusReads() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_statusReads;
}

size_t QZProcessEvents::Tracked() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_records.size();
}

void QZProcessEvents::Listen() {
    pollfd waits[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
    while (!m_stop) {
        int const ready = ::poll(waits, 2, -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (m_stop || (waits[1].revents & POLLIN) != 0)
            break;
        {
            std::lock_guard<std::mutex> gate(m_listenerGate);
            std::vector<ForWalk::Unknown> unknown;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                DrainLocked();
                unknown = KeepListLocked();
            }
            // The kernel's walk for them is made with the list free to the
            // searches.
            LearnUids(unknown);
        }
        // The events of a busy host are read some at a time, not on a wake
        // of each: the next read comes a moment later (a question that needs
        // what came meanwhile reads it itself).
        pollfd stop = waits[1];
        if (::poll(&stop, 1, kSettleMs) > 0)
            break;
    }
}

void QZProcessEvents::DrainLocked() {
    if (m_socket < 0)
        return;
    std::vector<char>& storage = m_storage;
    storage.resize(kBatch * kMessageSize);
    mmsghdr messages[kBatch];
    iovec pieces[kBatch];
    sockaddr_nl senders[kBatch];
    for (;;) {
        for (unsigned i = 0; i < kBatch; ++i) {
            pieces[i] = {storage.data() + i * kMessageSize, kMessageSize};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &pieces[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        }
        int const got = ::recvmmsg(m_socket, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOBUFS) {
                LostLocked();
                continue;
            }
            // EAGAIN: all read. The kernel queues again once its queue is
            // read empty, so whatever comes next is newer than a loss.
            m_discarding = false;
            ++m_emptied;
            return;
        }
        for (int i = 0; i < got; ++i) {
            // Only the kernel speaks for the connector.
            if (senders[i].nl_pid == 0 && (messages[i].msg_hdr.msg_flags & MSG_TRUNC) == 0)
                HandleLocked(storage.data() + static_cast<size_t>(i) * kMessageSize,
                             messages[i].msg_len);
        }
        if (static_cast<unsigned>(got) < kBatch) {
            // A short batch: the queue was read empty.
            m_discarding = false;
            ++m_emptied;
            return;
        }
    }
}

void QZProcessEvents::HandleLocked(char const* message, size_t length) {
    // Signed, and wide enough on every target: NLMSG_NEXT takes a message's
    // aligned length off the remainder, which goes below zero after a last
    // message of an unaligned length; an unsigned remainder would wrap and
    // let NLMSG_OK read a header past the datagram.
    long long remaining = static_cast<long long>(length);
    for (auto const* header = reinterpret_cast<nlmsghdr const*>(message);
         NLMSG_OK(header, remaining); header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_NOOP)
            continue;
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_event)))
            continue;
        auto const* connector = static_cast<cn_msg const*>(NLMSG_DATA(header));
        if (connector->id.idx != CN_IDX_PROC || connector->id.val != CN_VAL_PROC)
            continue;
        proc_event event;
        std::memcpy(&event, connector->data, sizeof event);
        if (event.what == proc_event::PROC_EVENT_NONE) {
            m_ack = static_cast<int>(event.event_data.ack.err);
            continue;
        }
        if (event.what == proc_event::PROC_EVENT_COMM && m_probe != 0 &&
            event.event_data.comm.process_pid == m_probe)
            m_probeSeen = true;
        // Older than events that were lost: no record is built from it.
        if (m_discarding)
            continue;
        switch (event.what) {
            case proc_event::PROC_EVENT_FORK:
                // A new thread is no new process.
                if (event.event_data.fork.child_pid == event.event_data.fork.child_tgid)
                    ForkedLocked(
                        event.event_data.fork.parent_tgid, event.event_data.fork.child_tgid,
                        event.event_data.fork.parent_pid == event.event_data.fork.parent_tgid);
                break;
            case proc_event::PROC_EVENT_EXEC:
                ExecutedLocked(event.event_data.exec.process_tgid);
                break;
            case proc_event::PROC_EVENT_UID:
                // The status file shows the main thread's uids.
                if (event.event_data.id.process_pid == event.event_data.id.process_tgid) {
                    pid_t const pid = event.event_data.id.process_tgid;
                    SetUidsLocked(pid, m_records[pid], event.event_data.id.r.ruid,
                                  event.event_data.id.e.euid, false);
                }
                break;
            case proc_event::PROC_EVENT_EXIT:
                if (event.event_data.exit.process_pid == event.event_data.exit.process_tgid)
                    EndedLocked(event.event_data.exit.process_tgid);
                break;
            default:
                break;
        }
    }
}

bool QZProcessEvents::RecordLivingLocked(bool uids) {
    // After the listen request: a process forked since is listed here or
    // not, and its fork event, queued, gives it its record either way (with
    // its uids unknown where its parent's were read since the queue was
    // last read empty: every one here).
    int const proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const folder = proc == -1 ? nullptr : ::fdopendir(proc);
    if (folder == nullptr) {
        CQZGOSODescriptorShortage::Note(errno);
        if (proc != -1)
            ::close(proc);
        // The lists stand as they were; with uids wanted, as not made.
        if (uids)
            m_listMade = false;
        return false;
    }
    m_byUid.clear();
    m_unknownUids.clear();
    while (dirent const* entry = ::readdir(folder)) {
        char* end = nullptr;
        long const pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || end == entry->d_name)
            continue;
        Record& record = m_records.try_emplace(static_cast<pid_t>(pid)).first->second;
        if (!uids)
            continue;
        QZStatusUids const read = QZStatusUids::Of(proc, entry->d_name);
        ++m_statusReads;
        if (read.read == QZStatusUids::Read::kRead)
            SetUidsLocked(static_cast<pid_t>(pid), record, read.real, read.effective, true);
        else
            ForgetUidsLocked(static_cast<pid_t>(pid), record,
                             read.read == QZStatusUids::Read::kGone ? Record::Uids::kGone
                                                                    : Record::Uids::kUnknown);
    }
    ::closedir(folder);
    m_listMade = uids;
    return true;
}

void QZProcessEvents::SetUidsLocked(pid_t pid, Record& record, uid_t real, uid_t effective,
                                    bool read) {
    ForgetUidsLocked(pid, record, Record::Uids::kKnown);
    record.real = real;
    record.effective = effective;
    record.uidsRead = read;
    record.uidsReadWhen = m_emptied;
    m_byUid[real].insert(pid);
    m_byUid[effective].insert(pid);
}

void QZProcessEvents::ForgetUidsLocked(pid_t pid, Record& record, Record::Uids now) {
    if (record.uids == Record::Uids::kKnown) {
        for (uid_t const uid : {record.real, record.effective}) {
            auto const list = m_byUid.find(uid);
            if (list != m_byUid.end() && list->second.erase(pid) != 0 && list->second.empty())
                m_byUid.erase(list);
        }
    }
    record.uids = now;
    record.unknownMark = ++m_unknownMarks;
    if (now == Record::Uids::kUnknown)
        m_unknownUids.insert(pid);
    else
        m_unknownUids.erase(pid);
}

void QZProcessEvents::EndedLocked(pid_t pid) {
    auto const found = m_records.find(pid);
    if (found == m_records.end())
        return;
    ForgetUidsLocked(pid, found->second, Record::Uids::kGone);
    m_records.erase(found);
}

void QZProcessEvents::ForkedLocked(pid_t parent, pid_t child, bool byMainThread) {
    Record& record = m_records[child];
    record.forked = ++m_number;
    record.parent = parent;
    record.ran = false;
    auto const found = m_records.find(parent);
    record.image = found != m_records.end() ? found->second.image : 0;
    // The parent's uids as the record has them were the ones it forked
    // with when they came from an event queued before this fork, or were
    // read before the queue was last read empty (so before this fork was
    // queued).
    bool const inherited = byMainThread && found != m_records.end() &&
                           found->second.uids == Record::Uids::kKnown &&
                           (!found->second.uidsRead || found->second.uidsReadWhen != m_emptied);
    if (inherited) {
        SetUidsLocked(child, record, found->second.real, found->second.effective, false);
    } else {
        ForgetUidsLocked(child, record, Record::Uids::kUnknown);
    }
}

void QZProcessEvents::ExecutedLocked(pid_t process) {
    Record& record = m_records[process];
    record.image = ++m_number;
    record.ran = true;
    // A set-id program changes the effective uid.
    ForgetUidsLocked(process, record, Record::Uids::kUnknown);
}

bool QZProcessEvents::ReadUnknownUidsLocked(size_t* read) {
    if (m_unknownUids.empty())
        return true;
    int const proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc == -1) {
        CQZGOSODescriptorShortage::Note(errno);
        return false;
    }
    bool all = true;
    std::vector<pid_t> const unknown(m_unknownUids.begin(), m_unknownUids.end());
    for (pid_t const pid : unknown) {
        Record& record = m_records[pid];
        QZStatusUids const uids = QZStatusUids::Of(proc, std::to_string(pid).c_str());
        ++m_statusReads;
        if (read != nullptr)
            ++*read;
        if (uids.read == QZStatusUids::Read::kRead)
            SetUidsLocked(pid, record, uids.real, uids.effective, true);
        else if (uids.read == QZStatusUids::Read::kGone)
            ForgetUidsLocked(pid, record, Record::Uids::kGone);
        else
            all = false;
    }
    ::close(proc);
    return all;
}

std::vector<QZProcessEvents::ForWalk::Unknown> QZProcessEvents::KeepListLocked() {
    if (m_discarding || m_socket < 0)
        return {};
    if (!m_listWanted) {
        if (m_listMade && m_walkList)
            return UnknownLocked();
        return {};
    }
    if (m_listMade) {
        ReadUnknownUidsLocked(nullptr);
        return {};
    }
    // Made anew after a loss, by one pass over /proc outside any request.
    RecordLivingLocked(true);
    QZ_AUTH_TRACE(kClass, "The list of each user's processes was made anew after the loss");
    return {};
}

std::optional<std::vector<pid_t>> QZProcessEvents::ProcessesOfUid(uid_t uid, std::string* why,
                                                                  size_t* read) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto fail = [&](char const* reason) -> std::optional<std::vector<pid_t>> {
        if (why != nullptr)
            *why = reason;
        return std::nullopt;
    };
    if (!m_following || m_socket < 0)
        return fail("the daemon does not follow process events");
    DrainLocked();
    // The first question makes the lists; the listener keeps them after it.
    if (!m_listWanted) {
        m_listWanted = true;
        if (!m_discarding)
            RecordLivingLocked(true);
    }
    if (!m_listMade || m_discarding)
        return fail(
            "process events were lost and the list of each user's processes is not "
            "made anew yet");
    if (!ReadUnknownUidsLocked(read))
        return fail("the uids of a process the events do not tell cannot be read");
    std::vector<pid_t> pids;
    if (auto const list = m_byUid.find(uid); list != m_byUid.end())
        for (pid_t const pid : list->second) {
            Record const& record = m_records[pid];
            if (record.real == uid && record.effective == uid)
                pids.push_back(pid);
        }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<QZProcessEvents::ForWalk::Unknown> QZProcessEvents::UnknownLocked() {
    std::vector<ForWalk::Unknown> unknown;
    unknown.reserve(m_unknownUids.size());
    for (pid_t const pid : m_unknownUids)
        unknown.push_back({pid, m_records[pid].unknownMark});
    return unknown;
}

void QZProcessEvents::LearnUids(std::vector<ForWalk::Unknown> const& unknown) {
    if (unknown.empty())
        return;
    std::vector<int> pids;
    pids.reserve(unknown.size());
    for (ForWalk::Unknown const& each : unknown)
        pids.push_back(each.pid);
    // No process has the uid asked: the walk compares no table, and tells
    // the uids of every process it finds.
    auto const walked = QZCallerWalks::TasksHoldingAmong({}, pids, 0, static_cast<uid_t>(-1));
    if (!walked)
        return;
    // Each taken only where its record is still the one the walk was handed.
    std::unordered_map<pid_t, uint64_t> marks;
    for (ForWalk::Unknown const& each : unknown)
        marks.emplace(each.pid, each.mark);
    std::vector<Told> told;
    for (QZCallerWalks::TaskUids const& uids : walked->uids)
        if (auto const mark = marks.find(uids.pid); mark != marks.end())
            told.push_back({uids.pid, mark->second, uids.real, uids.effective});
    KernelTold(told);
}

std::optional<QZProcessEvents::ForWalk> QZProcessEvents::ProcessesForWalk(uid_t uid,
                                                                          std::string* why) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto fail = [&](char const* reason) -> std::optional<ForWalk> {
        if (why != nullptr)
            *why = reason;
        return std::nullopt;
    };
    if (!m_following || m_socket < 0)
        return fail("the daemon does not follow process events");
    DrainLocked();
    if (m_discarding)
        return fail("process events were lost and the kernel has not reported every event since");
    if (!m_listMade) {
        // Every process that lives, its uids not known (the lists begin
        // empty): the walk reads them.
        if (!RecordLivingLocked(false))
            return fail("/proc cannot be listed");
        for (auto& [pid, record] : m_records)
            ForgetUidsLocked(pid, record, Record::Uids::kUnknown);
        m_listMade = true;
        m_walkList = true;
    }
    ForWalk listed;
    if (auto const list = m_byUid.find(uid); list != m_byUid.end())
        for (pid_t const pid : list->second) {
            Record const& record = m_records[pid];
            if (record.real == uid && record.effective == uid)
                listed.pids.push_back(pid);
        }
    listed.unknown = UnknownLocked();
    return listed;
}

void QZProcessEvents::KernelTold(std::vector<Told> const& told) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (Told const& uids : told) {
        auto const found = m_records.find(uids.pid);
        if (found == m_records.end() || found->second.uids != Record::Uids::kUnknown ||
            found->second.unknownMark != uids.mark)
            continue;
        SetUidsLocked(uids.pid, found->second, uids.real, uids.effective, true);
    }
}

bool QZProcessEvents::RunsWhatItWasForkedWith(pid_t process) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_following)
        return false;
    DrainLocked();
    auto const found = m_records.find(process);
    return found != m_records.end() && found->second.forked != 0 && !found->second.ran;
}

void QZProcessEvents::LostLocked() {
    m_records.clear();
    m_byUid.clear();
    m_unknownUids.clear();
    // Made anew by the listener once the queue is read empty.
    m_listMade = false;
    ++m_number;
    ++m_losses;
    // Only the connector's report is followed by older events.
    m_discarding = m_socket >= 0;
    QZ_AUTH_TRACE(kClass,
                  "Process events were lost (the connector's queue overflowed, loss %llu): only "
                  "processes started afterwards count",
                  static_cast<unsigned long long>(m_losses));
}

namespace {

// The start of process `pid` in clock ticks since boot, as its stat file
// tells it; none where it cannot be read.
std::optional<unsigned long long> StartTicks(pid_t pid) {
    // The start time is the 22nd field, the 20th after the command name's
    // closing parenthesis (the name may hold blanks and parentheses); the
    // blank before the state is the first passed.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat.is_open())
        CQZGOSODescriptorShortage::Note(errno);
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    size_t const close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    unsigned long long start = 0;
    char const* at = line.c_str() + close + 1;
    for (int field = 0; field < 19 && at != nullptr; ++field)
        at = std::strchr(at + 1, ' ');
    if (at == nullptr || std::sscanf(at, " %llu", &start) != 1)
        return std::nullopt;
    return start;
}

}  // namespace

bool QZProcessEvents::StartedSinceFollowed(pid_t pid) const {
    std::optional<unsigned long long> const start = StartTicks(pid);
    return start && *start >= m_followedSince;
}

bool QZProcessEvents::ForkedBeforeRecord(pid_t child, pid_t parent, std::string& reason) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_following)
        return false;
    DrainLocked();
    auto const theChild = m_records.find(child);
    if (theChild != m_records.end() && theChild->second.forked != 0)
        return false;
    // Its start in a tick before the one the record began in: its fork came
    // before the connector was asked for events (a start in that same tick
    // may be later).
    std::optional<unsigned long long> const start = StartTicks(child);
    if (!start || *start >= m_followedSince)
        return false;
    auto const theParent = m_records.find(parent);
    if (theParent != m_records.end() && theParent->second.image != 0) {
        reason = "process [" + std::to_string(parent) +
                 "] started another program after it forked process [" + std::to_string(child) +
                 "] (its exec was seen since the daemon followed process events)";
        return false;
    }
    return true;
}

void QZProcessEvents::Forked(pid_t parent, pid_t child) {
    std::lock_guard<std::mutex> hold(m_lock);
    ForkedLocked(parent, child);
}

void QZProcessEvents::Executed(pid_t process) {
    std::lock_guard<std::mutex> hold(m_lock);
    ExecutedLocked(process);
}

void QZProcessEvents::UidsChanged(pid_t process, uid_t real, uid_t effective) {
    std::lock_guard<std::mutex> hold(m_lock);
    SetUidsLocked(process, m_records[process], real, effective, false);
}

void QZProcessEvents::Exited(pid_t process) {
    std::lock_guard<std::mutex> hold(m_lock);
    EndedLocked(process);
}

void QZProcessEvents::Lost() {
    std::lock_guard<std::mutex> hold(m_lock);
    LostLocked();
}

bool QZProcessEvents::ParentCounts(pid_t child, pid_t parent, std::string& reason, bool* lost,
                                   Look look) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (lost != nullptr)
        *lost = false;
    if (!m_following) {
        reason = "the daemon does not follow process events (no process events connector)";
        return false;
    }
    if (look == Look::kAheadOfConfirmation && m_records.count(child) != 0)
        return ParentCountsLocked(child, parent, reason, lost);
    DrainLocked();
    return ParentCountsLocked(child, parent, reason, lost);
}

bool QZProcessEvents::ParentCountsLocked(pid_t child, pid_t parent, std::string& reason,
                                         bool* lost) {
    // A process without a record that started after the events were
    // followed lost it in a loss.
    auto lostFor = [&](pid_t pid) {
        bool const was = m_losses > 0 && StartedSinceFollowed(pid);
        if (was && lost != nullptr)
            *lost = true;
        return was;
    };
    auto const theChild = m_records.find(child);
    if (theChild == m_records.end() || theChild->second.forked == 0) {
        reason = "the fork of process [" + std::to_string(child) + "] was not seen" +
                 (lostFor(child) ? ": process events were lost since it started"
                                 : " (started before the daemon, or process events were lost)");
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
                 (lostFor(parent) ? "] is not known: process events were lost since it started"
                                  : "] was started before the daemon followed process events");
        return false;
    }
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
