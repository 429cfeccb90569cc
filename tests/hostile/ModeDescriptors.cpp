// The caller's descriptors arranged against the daemon's search of them:
//
// hint right|other|file|closed|text inherited|own COUNT: each of COUNT
//   requests is sent on a close-on-exec connection whose lock file names a
//   descriptor as its hint: the connection's own (right), a socket of
//   another connection (other), /dev/null (file), a number not open
//   (closed), or no number (text). With "inherited" the connection is also
//   held on a second descriptor without close-on-exec, as a socket that came
//   through an exec is. Every answer is judged; the mode's status is the
//   first that is not the same as the others', or theirs.
// move alone|anchor COUNT: while each request is judged, a thread moves the
//   connection from one descriptor to another and back, as fast as it can:
//   "alone", its only descriptors, each made by dup2 (so without
//   close-on-exec); "anchor", the close-on-exec descriptor it was made on
//   (dup3 with O_CLOEXEC) beside a second that stays, without close-on-exec.
//   A daemon that takes a walk of a table changing under it for the whole
//   table passes the connection where every descriptor it ever had on it
//   held it without close-on-exec.

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

namespace {

// The same outcome for every request, or the first that differs.
struct Outcomes {
    int first = -1;
    int odd = -1;
    void Add(int outcome) {
        if (first < 0)
            first = outcome;
        else if (outcome != first && odd < 0)
            odd = outcome;
    }
    int Status() const { return odd >= 0 ? odd : first < 0 ? kFailed : first; }
};

}  // namespace

int Hint(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 3)
        return kUsage;
    std::string const& named = args[0];
    bool const inherited = args[1] == "inherited";
    int const count = std::atoi(args[2].c_str());
    Outcomes outcomes;
    for (int i = 0; i < count; ++i) {
        int const connection = Connect(target.port, true);
        int const other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int const file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        int const lock = connection >= 0 ? TakeLockFile(LocalPort(connection)) : -1;
        int const second = inherited ? ::dup(connection) : -1;
        if (lock < 0 || other < 0 || file < 0 || (inherited && second < 0)) {
            std::printf("failed: no connection, lock file or descriptor\n");
            return kFailed;
        }
        std::string const text = named == "right"    ? std::to_string(connection) + "\n"
                                 : named == "other"  ? std::to_string(other) + "\n"
                                 : named == "file"   ? std::to_string(file) + "\n"
                                 : named == "closed" ? "900\n"
                                                     : "here\n";
        (void)!::pwrite(lock, text.data(), text.size(), 0);
        outcomes.Add(SendAll(connection, RequestMessage(target)) ? Judge(ReadAnswer(connection))
                                                                 : kFailed);
        for (int fd : {connection, other, file, lock, second})
            if (fd >= 0)
                ::close(fd);
    }
    return outcomes.Status();
}

int Move(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 2)
        return kUsage;
    bool const alone = args[0] == "alone";
    int const count = std::atoi(args[1].c_str());
    Outcomes outcomes;
    for (int i = 0; i < count; ++i) {
        int const connection = Connect(target.port, true);
        int const lock = connection >= 0 ? TakeLockFile(LocalPort(connection)) : -1;
        if (lock < 0) {
            std::printf("failed: no connection or lock file\n");
            return kFailed;
        }
        // Two numbers the connection moves between, past every other.
        int const places[2] = {connection + 40, connection + 41};
        int stays = -1;
        if (alone) {
            ::dup2(connection, places[0]);
            ::close(connection);
        } else {
            stays = ::dup2(connection, connection + 42);
            ::dup3(connection, places[0], O_CLOEXEC);
            ::close(connection);
        }
        // Sent before the moves begin; the answer waited for through an
        // epoll set, which watches the socket's open file whichever number
        // holds it.
        int const watch = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event wanted{};
        wanted.events = EPOLLIN | EPOLLRDHUP;
        bool const sent = watch >= 0 &&
                          ::epoll_ctl(watch, EPOLL_CTL_ADD, places[0], &wanted) == 0 &&
                          SendAll(places[0], RequestMessage(target));
        std::atomic<bool> done{false};
        std::thread mover([&] {
            for (int at = 0; !done.load(std::memory_order_relaxed); at ^= 1) {
                if (alone)
                    ::dup2(places[at], places[at ^ 1]);
                else
                    ::dup3(places[at], places[at ^ 1], O_CLOEXEC);
                ::close(places[at]);
            }
        });
        epoll_event ready{};
        if (sent)
            (void)::epoll_wait(watch, &ready, 1, 30000);
        done = true;
        mover.join();
        int holder = -1;
        for (int place : places)
            if (::fcntl(place, F_GETFD) >= 0)
                holder = place;
        outcomes.Add(sent && holder >= 0 ? Judge(ReadAnswer(holder)) : kFailed);
        for (int fd : {places[0], places[1], stays, lock, watch})
            if (fd >= 0)
                ::close(fd);
    }
    return outcomes.Status();
}

}  // namespace hostile
