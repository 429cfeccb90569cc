#include "preload/GatewellSpawnActions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <set>

#include "preload/GatewellNext.h"
#include "preload/GatewellState.h"

namespace gatewell {
namespace {

using Action = SpawnActions::Action;

// The lists' actions as the entries saw them added, by the list's address;
// kept to the end of the process (a spawn may run from an exit handler).
struct Records {
    std::mutex lock;
    std::map<void const*, std::vector<Action>> lists;
};

Records& TheRecords() {
    static Records* records = new Records();
    return *records;
}

// The actions kept for `given`: false when the guard did not see the list
// built, or the list holds actions the guard did not see added.
bool Kept(posix_spawn_file_actions_t const* given, std::vector<Action>& out) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> hold(records.lock);
    auto const found = records.lists.find(given);
    if (found == records.lists.end() || found->second.size() != static_cast<size_t>(given->__used))
        return false;
    out = found->second;
    return true;
}

// The system library's own entries, for the list built anew.
template <class Function>
Function Library(char const* name) {
    return reinterpret_cast<Function>(NextSymbol(name));
}

// Every descriptor the list names: the guard's own lie above them.
int FloorOf(std::vector<Action> const& actions) {
    int highest = -1;
    for (Action const& action : actions)
        highest = std::max({highest, action.fd, action.to});
    return highest + 1;
}

}  // namespace

void StartActions(void const* list) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> hold(records.lock);
    records.lists[list].clear();
}

void ForgetActions(void const* list) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> hold(records.lock);
    records.lists.erase(list);
}

void KeepAction(void const* list, Action const& action) {
    Records& records = TheRecords();
    std::lock_guard<std::mutex> hold(records.lock);
    records.lists[list].push_back(action);
}

SpawnActions::~SpawnActions() {
    if (m_built) {
        static auto const destroy = Library<decltype(&::posix_spawn_file_actions_destroy)>(
            "posix_spawn_file_actions_destroy");
        if (destroy != nullptr)
            destroy(&m_list);
    }
    for (int fd : m_owned)
        ::close(fd);
}

int SpawnActions::Prepare() {
    if (m_given == nullptr)
        return 0;
    std::vector<Action> kept;
    if (!Kept(m_given, kept)) {
        bool const judged = !GetPreloadType(false) || IsExtendedProtectionRestrictionEnabled() ||
                            IsWritablePathRestrictionEnabled(CommandPreloadType()) ||
                            IsRestrictedShellRestrictionEnabled(ShellPreloadType());
        if (!judged)
            return 0;
        Report(kMsgUnseenActions);
        return EACCES;
    }
    m_passOn = false;
    m_floor = FloorOf(kept);
    return Judge(kept);
}

int SpawnActions::Judge(std::vector<Action> const& kept) {
    // What the child's descriptors are open on as its actions run, by a
    // descriptor of the guard's (-1: none); one the list has not touched is
    // the descriptor this process has under that number.
    std::map<int, int> table;
    int closedFrom = INT_MAX;
    auto const descriptor = [&](int fd) {
        auto const found = table.find(fd);
        if (found != table.end())
            return found->second;
        return fd >= closedFrom ? -1 : fd;
    };
    auto const own = [&](int fd) {
        int const above = DescriptorAbove(fd, m_floor);
        if (above >= 0)
            m_owned.push_back(above);
        return above;
    };
    int folder = AT_FDCWD;  // the child's current folder
    for (Action const& action : kept) {
        Action planned = action;
        switch (action.kind) {
            case Action::kOpen: {
                auto plan = std::make_unique<OpenPlan>();
                plan->HoldAbove(m_floor);
                if (!plan->Decide(folder, action.path.c_str(), action.flags))
                    return errno != 0 ? errno : EACCES;
                planned.path = plan->Path();
                planned.flags = plan->Flags();
                // What the descriptor will be open on, for a later fchdir.
                int const reach = O_PATH | O_CLOEXEC | (action.flags & (O_NOFOLLOW | O_DIRECTORY));
                table[action.fd] = own(::openat(folder, action.path.c_str(), reach));
                m_plans.push_back(std::move(plan));
                break;
            }
            case Action::kClose:
                table[action.fd] = -1;
                break;
            case Action::kDup2:
                if (action.fd != action.to)
                    table[action.to] = descriptor(action.fd);
                break;
            case Action::kCloseFrom:
                closedFrom = std::min(closedFrom, action.fd);
                table.erase(table.lower_bound(action.fd), table.end());
                break;
            case Action::kChdir: {
                int const reached =
                    own(::openat(folder, action.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (reached < 0)
                    return errno;
                folder = reached;
                break;
            }
            case Action::kFchdir: {
                int const reached = descriptor(action.fd);
                struct stat status {};
                if (reached < 0 || ::fstat(reached, &status) != 0)
                    return EBADF;
                if (!S_ISDIR(status.st_mode))
                    return ENOTDIR;
                folder = reached;
                break;
            }
            case Action::kTcsetpgrp:
                break;
        }
        m_planned.push_back(planned);
    }
    return 0;
}

int SpawnActions::List(std::vector<int> const& held, posix_spawn_file_actions_t const*& list) {
    if (m_passOn) {
        list = m_given;
        return 0;
    }
    static auto const init =
        Library<decltype(&::posix_spawn_file_actions_init)>("posix_spawn_file_actions_init");
    static auto const addOpen =
        Library<decltype(&::posix_spawn_file_actions_addopen)>("posix_spawn_file_actions_addopen");
    static auto const addClose = Library<decltype(&::posix_spawn_file_actions_addclose)>(
        "posix_spawn_file_actions_addclose");
    static auto const addDup2 =
        Library<decltype(&::posix_spawn_file_actions_adddup2)>("posix_spawn_file_actions_adddup2");
    static auto const addChdir = Library<decltype(&::posix_spawn_file_actions_addchdir_np)>(
        "posix_spawn_file_actions_addchdir_np");
    static auto const addFchdir = Library<decltype(&::posix_spawn_file_actions_addfchdir_np)>(
        "posix_spawn_file_actions_addfchdir_np");
    static auto const addCloseFrom = Library<decltype(&::posix_spawn_file_actions_addclosefrom_np)>(
        "posix_spawn_file_actions_addclosefrom_np");
    static auto const addTcsetpgrp = Library<decltype(&::posix_spawn_file_actions_addtcsetpgrp_np)>(
        "posix_spawn_file_actions_addtcsetpgrp_np");
    if (init == nullptr || addOpen == nullptr || addClose == nullptr || addDup2 == nullptr)
        return ENOSYS;
    if (int const failed = init(&m_list); failed != 0)
        return failed;
    m_built = true;
    // What the child must still reach when a closefrom of the list runs.
    std::set<int> keep(held.begin(), held.end());
    for (auto const& plan : m_plans)
        if (plan->Held() >= 0)
            keep.insert(plan->Held());
    for (Action const& action : m_planned) {
        int failed = 0;
        switch (action.kind) {
            case Action::kOpen:
                failed =
                    addOpen(&m_list, action.fd, action.path.c_str(), action.flags, action.mode);
                break;
            case Action::kClose:
                failed = addClose(&m_list, action.fd);
                break;
            case Action::kDup2:
                failed = addDup2(&m_list, action.fd, action.to);
                break;
            case Action::kChdir:
                failed = addChdir != nullptr ? addChdir(&m_list, action.path.c_str()) : ENOSYS;
                break;
            case Action::kFchdir:
                failed = addFchdir != nullptr ? addFchdir(&m_list, action.fd) : ENOSYS;
                break;
            case Action::kTcsetpgrp:
                failed = addTcsetpgrp != nullptr ? addTcsetpgrp(&m_list, action.fd) : ENOSYS;
                break;
            case Action::kCloseFrom: {
                // Each descriptor from there closed but those kept, then
                // everything above the last kept.
                int from = action.fd;
                for (auto it = keep.lower_bound(from); it != keep.end() && failed == 0; ++it) {
                    for (int fd = from; fd < *it && failed == 0; ++fd)
                        failed = addClose(&m_list, fd);
                    from = *it + 1;
                }
                if (failed == 0)
                    failed = addCloseFrom != nullptr ? addCloseFrom(&m_list, from) : ENOSYS;
                break;
            }
        }
        if (failed != 0)
            return failed;
    }
    list = &m_list;
    return 0;
}

}  // namespace gatewell

// The entries that build a list: the system library's, then the action
// kept (from the library's constructor on; the guard's own popen builds its
// list through them as well).
namespace {

using gatewell::SpawnActions;

SpawnActions::Action Made(SpawnActions::Action::Kind kind, int fd, int to = -1,
                          char const* path = nullptr, int flags = 0, mode_t mode = 0) {
    SpawnActions::Action action;
    action.kind = kind;
    action.fd = fd;
    action.to = to;
    action.path = path != nullptr ? path : "";
    action.flags = flags;
    action.mode = mode;
    return action;
}

}  // namespace

#define GW_ACTION_ENTRY(name, params, args, kept)                                              \
    extern "C" GW_ENTRY int name params noexcept {                                             \
        static auto const next = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_NEXT, #name)); \
        if (next == nullptr)                                                                   \
            return ENOSYS;                                                                     \
        int const result = next args;                                                          \
        if (result == 0 && gatewell::g_loaded)                                                 \
            gatewell::KeepAction(list, Made kept);                                             \
        return result;                                                                         \
    }

using Kind = SpawnActions::Action::Kind;

GW_ACTION_ENTRY(posix_spawn_file_actions_addopen,
                (posix_spawn_file_actions_t * list, int fd, char const* path, int flags,
                 mode_t mode),
                (list, fd, path, flags, mode), (Kind::kOpen, fd, -1, path, flags, mode))
GW_ACTION_ENTRY(posix_spawn_file_actions_addclose, (posix_spawn_file_actions_t * list, int fd),
                (list, fd), (Kind::kClose, fd))
GW_ACTION_ENTRY(posix_spawn_file_actions_adddup2,
                (posix_spawn_file_actions_t * list, int fd, int to), (list, fd, to),
                (Kind::kDup2, fd, to))
GW_ACTION_ENTRY(posix_spawn_file_actions_addchdir_np,
                (posix_spawn_file_actions_t * list, char const* path), (list, path),
                (Kind::kChdir, -1, -1, path))
GW_ACTION_ENTRY(posix_spawn_file_actions_addfchdir_np, (posix_spawn_file_actions_t * list, int fd),
                (list, fd), (Kind::kFchdir, fd))
GW_ACTION_ENTRY(posix_spawn_file_actions_addclosefrom_np,
                (posix_spawn_file_actions_t * list, int from), (list, from),
                (Kind::kCloseFrom, from))
GW_ACTION_ENTRY(posix_spawn_file_actions_addtcsetpgrp_np,
                (posix_spawn_file_actions_t * list, int fd), (list, fd), (Kind::kTcsetpgrp, fd))

extern "C" {

// A list started anew holds no action; one ended is no list.
GW_ENTRY int posix_spawn_file_actions_init(posix_spawn_file_actions_t* list) noexcept {
    static auto const next = reinterpret_cast<decltype(&::posix_spawn_file_actions_init)>(
        dlsym(RTLD_NEXT, "posix_spawn_file_actions_init"));
    if (next == nullptr)
        return ENOSYS;
    int const result = next(list);
    if (result == 0 && gatewell::g_loaded)
        gatewell::StartActions(list);
    return result;
}

GW_ENTRY int posix_spawn_file_actions_destroy(posix_spawn_file_actions_t* list) noexcept {
    static auto const next = reinterpret_cast<decltype(&::posix_spawn_file_actions_destroy)>(
        dlsym(RTLD_NEXT, "posix_spawn_file_actions_destroy"));
    if (next == nullptr)
        return ENOSYS;
    if (gatewell::g_loaded)
        gatewell::ForgetActions(list);
    return next(list);
}

}  // extern "C"
