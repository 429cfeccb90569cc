#include "QZCallerFacts/QZHolderCount.h"

#include <chrono>
#include <thread>
#include <utility>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZCallerWalks.h"

using QZHolderCount::Count;
using QZHolderCount::WalkedStart;

namespace {

constexpr char kUnit[] = "QZCallerFacts/QZCallerFacts/QZHolderCount";
constexpr char kClass[] = "QZHolderCount";
// The pause before a count that found a reference not placed is made again.
constexpr std::chrono::milliseconds kRecountPause{2};

std::function<void()>& RecountForTest() {
    static std::function<void()> between;
    return between;
}

// The trace of a count at `pid` that found it holding the socket, but not
// as its one holder.
void TraceNotAlone(int pid, uint64_t inode, QZCallerWalks::Counted const& count) {
    if (!count.pollsKnown) {
        QZ_AUTH_TRACE(kClass,
                      "Process %d holds socket inode %llu on %u slots, polls not known (%s): "
                      "every process is walked",
                      pid, static_cast<unsigned long long>(inode), count.slots,
                      QZCallerWalks::PollsUnknown().c_str());
        return;
    }
    QZ_AUTH_TRACE(kClass,
                  "Process %d holds socket inode %llu on %u slots of the %u references of "
                  "its file, its table used by %u tasks of which %u are its threads: every "
                  "process is walked",
                  pid, static_cast<unsigned long long>(inode), count.slots, count.references,
                  count.tableUsers, count.threadsUsing);
}

// Why the process a walk found, pinned as `pin`, is not tied to the process
// the walk saw: the start the walk read (`walkedStart`) is not the pinned
// process's (the kernel's count of it, `count`, in the same clock and unit,
// after the kernel's walks; its /proc/<pid>/stat after the events' list and
// the scan). Empty where it is tied.
std::string NotTheOneWalked(CQZGOSOProcessPin const& pin, WalkedStart walkedStart,
                            QZCallerWalks::Counted const* count) {
    uint64_t const walked = walkedStart.start;
    uint64_t pinned = 0;
    if (walkedStart.inTicks) {
        try {
            pinned = CQZGOSOProcess::GetProcessStartTime(pin.Pid());
        } catch (CQZGException const&) {
        }
    } else if (count != nullptr) {
        pinned = count->start;
    }
    if (walked != 0 && pinned == walked)
        return std::string();
    return StFormatMsg(
        "process %d, pinned after the walk that found it holding the connection's client "
        "socket, is not tied to the process that walk saw: it began at %llu, the one seen at "
        "%llu (%s)",
        pin.Pid(), static_cast<unsigned long long>(pinned), static_cast<unsigned long long>(walked),
        walkedStart.inTicks ? "clock ticks of /proc/<pid>/stat"
                            : "nanoseconds of the kernel's boot-time clock");
}

// Why the kernel's count at the pinned process `pid` does not make it the
// socket's one holder (QZCallerWalks::Counted::OneHolder); empty where it
// does.
std::string NotAlone(QZCallerWalks::Counted const& count, int pid) {
    using QZCallerWalks::Counted;
    if (!count.theUsers)
        return StFormatMsg(
            "the real and effective uid of process %d are no longer the socket's "
            "user's",
            pid);
    if (count.pid != pid)
        return StFormatMsg("the kernel's count at process %d numbers it %d", pid, count.pid);
    if (count.slots == 0)
        return StFormatMsg("process %d no longer holds the connection's client socket", pid);
    if (count.tableUsers == 0 || count.tableUsers != count.threadsUsing)
        return StFormatMsg(
            "the descriptor table of process %d is used by %u tasks, of which %u "
            "are its threads: another process shares it",
            pid, count.tableUsers, count.threadsUsing);
    if (count.notCounted != Counted::NotCounted::kCounted || count.references == 0)
        return StFormatMsg(
            "the references of the socket's open file cannot be counted at "
            "process %d (%s)",
            pid, QZCallerWalks::NotCountedText(count.notCounted));
    long long const unplaced = count.Unplaced();
    if (unplaced < 0)
        return StFormatMsg(
            "the socket's open file has %u references beside the polls that wait on it, fewer "
            "than process %d accounts for (%u slots of its table, %u calls of its threads "
            "waiting on the socket): the count is not one of its holders",
            count.references, pid, count.slots, count.tableUsers > 1 ? count.blocked : 0U);
    if (unplaced > 0)
        return StFormatMsg(
            "a reference no descriptor table shows: the socket's open file has %u references "
            "beside the polls that wait on it, and process %d accounts for %lld of them (%u "
            "slots of its table, %u calls of its threads waiting on the socket); the other %lld "
            "are held where no table of it shows them (a ring's registered file, a message in "
            "flight, another process's table)",
            count.references, pid, static_cast<long long>(count.references) - unplaced, count.slots,
            count.tableUsers > 1 ? count.blocked : 0U, unplaced);
    return std::string();
}

// What one count through the pin of the process a walk found says: empty
// where it is the one holder, tied to the walk, else why not; `final`
// where no count made again could change that.
struct CountVerdict {
    std::string reason;
    bool final = false;
};
CountVerdict CountedAfterTheWalk(CQZGOSOProcessPin const& pin, uint64_t inode, uid_t uid,
                                 WalkedStart walked, int counts) {
    int const pid = pin.Pid();
    std::string why;
    auto const count = QZCallerWalks::CountHolders(pin.Pidfd(), pid, inode, uid, &why);
    // A kernel whose poll waker the walk does not know tells no poll
    // apart (a host's fact, not the caller's): as where it gives no
    // count, only the starts are compared.
    if (count && count->notCounted == QZCallerWalks::Counted::NotCounted::kPollsUnknown) {
        std::string other = NotTheOneWalked(pin, walked, &*count);
        if (other.empty())
            QZ_AUTH_TRACE(kClass,
                          "No count of the socket's references at process %d (%s): the holder "
                          "is taken as the walk found it",
                          pid, QZCallerWalks::NotCountedText(count->notCounted));
        return {std::move(other), true};
    }
    std::string reason =
        count ? NotAlone(*count, pid)
              : StFormatMsg("no count of the holders at process %d by the kernel (%s)", pid,
                            why.c_str());
    if (count && reason.empty())
        reason = NotTheOneWalked(pin, walked, &*count);
    if (!reason.empty())
        return {std::move(reason), false};
    QZ_AUTH_TRACE(kClass,
                  "Process %d, pinned after the walk, is the one it saw, and holds every "
                  "reference of the socket's open file (count %d)",
                  pid, counts);
    return {std::string(), true};
}

}  // namespace

Count QZHolderCount::At(int pid, uint64_t inode, uid_t uid, size_t& counted,
                        std::optional<CQZGOSOProcessPin>& pin) {
    std::optional<CQZGOSOProcessPin> made;
    try {
        made.emplace(pid, CQZGOSOProcessPin::SameAskedLater::Yes);
    } catch (CQZGException const&) {
        return Count::kHoldsNothing;
    }
    if (!made->HasPidfd())
        return Count::kHoldsNothing;
    ++counted;
    std::string why;
    auto const count = QZCallerWalks::CountHolders(made->Pidfd(), made->Pid(), inode, uid, &why);
    if (!count) {
        QZ_AUTH_TRACE(kClass, "No count of the holders at process %d by the kernel (%s)", pid,
                      why.c_str());
        return Count::kWalkEvery;
    }
    if (!count->theUsers || count->slots == 0)
        return Count::kHoldsNothing;
    if (count->pid == pid && count->OneHolder()) {
        pin = std::move(made);
        return Count::kOneHolder;
    }
    TraceNotAlone(pid, inode, *count);
    return Count::kWalkEvery;
}

std::string QZHolderCount::NotTiedToTheWalk(CQZGOSOProcessPin const& pin, uint64_t inode, uid_t uid,
                                            WalkedStart walked) {
    int const pid = pin.Pid();
    std::string why;
    if (!QZCallerWalks::CanCount(&why)) {
        std::string other = NotTheOneWalked(pin, walked, nullptr);
        if (other.empty())
            QZ_AUTH_TRACE(kClass,
                          "No count of the socket's references at process %d by the kernel "
                          "(%s): the holder is taken as the walk found it",
                          pid, why.c_str());
        return other;
    }
    for (int counts = 1;; ++counts) {
        CountVerdict verdict = CountedAfterTheWalk(pin, inode, uid, walked, counts);
        if (verdict.final || counts == 2)
            return std::move(verdict.reason);
        QZ_AUTH_TRACE(kClass, "At the first count of process %d, %s: it is counted again", pid,
                      verdict.reason.c_str());
        std::this_thread::sleep_for(kRecountPause);
        if (RecountForTest())
            RecountForTest()();
    }
}

void QZHolderCount::SetRecountForTest(std::function<void()> between) {
    RecountForTest() = std::move(between);
}
