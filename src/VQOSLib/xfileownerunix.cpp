#include "VQOSLib/xfileownerunix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A mount table larger than this is not read (a host has some thousands of
// mounts, about 150 bytes each).
constexpr size_t kTableLimit = 16 * 1024 * 1024;

// What the mount table tells of the devices mounted.
struct Table {
    bool read = false;
    std::vector<dev_t> devices;  // sorted
    // The FUSE mounts of users other than root, sorted by device; one whose
    // user cannot be read is nobody's.
    std::vector<std::pair<dev_t, uid_t>> fuseUsers;
};

struct Shared {
    std::mutex lock;
    int fd = -1;  // /proc/self/mountinfo, kept for the kernel's change notice
    std::shared_ptr<const Table> table;
};

Shared& State() {
    static Shared shared;
    return shared;
}

// The table an XMountTableLook holds for this thread.
thread_local std::shared_ptr<const Table> t_look;

bool IsFuseType(std::string_view type) {
    return type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0 ||
           type.rfind("fuseblk.", 0) == 0;
}

bool Number(std::string_view text, unsigned long& value) {
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// One line: "36 35 98:0 /root /point rw,noatime master:1 - ext3 /dev/root
// rw,errors=continue" (the optional fields end with a lone "-"; the texts
// hold no blank: the kernel writes one as \040).
void ReadLine(std::string_view line, Table& table) {
    size_t at = 0;
    auto const field = [&]() {
        while (at < line.size() && line[at] == ' ')
            ++at;
        size_t const start = at;
        while (at < line.size() && line[at] != ' ')
            ++at;
        return line.substr(start, at - start);
    };
    field();
    field();
    std::string_view const device = field();
    std::string_view word;
    do
        word = field();
    while (!word.empty() && word != "-");
    std::string_view const type = field();
    field();
    std::string_view const options = field();
    size_t const colon = device.find(':');
    unsigned long major = 0, minor = 0;
    if (word.empty() || colon == std::string_view::npos ||
        !Number(device.substr(0, colon), major) || !Number(device.substr(colon + 1), minor))
        return;
    dev_t const number = makedev(major, minor);
    table.devices.push_back(number);
    if (!IsFuseType(type))
        return;
    uid_t user = kXNobody;
    for (size_t from = 0; from <= options.size();) {
        size_t const comma = std::min(options.find(',', from), options.size());
        std::string_view const option = options.substr(from, comma - from);
        unsigned long value = 0;
        if (option.rfind("user_id=", 0) == 0 && Number(option.substr(8), value) && value < kXNobody)
            user = static_cast<uid_t>(value);
        from = comma + 1;
    }
    if (user != 0)
        table.fuseUsers.emplace_back(number, user);
}

// The table read anew through the kept descriptor (opened first where it is
// not); one that is not read says so.
std::shared_ptr<const Table> ReadTable(Shared& shared) {
    auto table = std::make_shared<Table>();
    if (shared.fd < 0)
        shared.fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (shared.fd < 0 || ::lseek(shared.fd, 0, SEEK_SET) != 0)
        return table;
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t const got = ::read(shared.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || text.size() + static_cast<size_t>(got) > kTableLimit)
            return table;
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    for (size_t from = 0; from < text.size();) {
        size_t const end = std::min(text.find('\n', from), text.size());
        ReadLine(std::string_view(text).substr(from, end - from), *table);
        from = end + 1;
    }
    std::sort(table->devices.begin(), table->devices.end());
    std::sort(table->fuseUsers.begin(), table->fuseUsers.end());
    table->read = true;
    return table;
}

// The table as it is now: read again where the kernel says the mounts
// changed since it was read, or where it could not be read.
std::shared_ptr<const Table> CurrentTable() {
    Shared& shared = State();
    std::lock_guard<std::mutex> hold(shared.lock);
    bool changed = !shared.table || !shared.table->read || shared.fd < 0;
    if (!changed) {
        pollfd asked{shared.fd, POLLPRI, 0};
        changed = ::poll(&asked, 1, 0) > 0 && (asked.revents & (POLLERR | POLLPRI)) != 0;
    }
    if (changed)
        shared.table = ReadTable(shared);
    return shared.table;
}

}  // namespace

uid_t XCountedOwner(const struct stat& status, bool onFuse) {
    std::shared_ptr<const Table> const table = t_look ? t_look : CurrentTable();
    if (!table->read)
        return kXNobody;
    auto const user = std::lower_bound(
        table->fuseUsers.begin(), table->fuseUsers.end(), status.st_dev,
        [](std::pair<dev_t, uid_t> const& mount, dev_t device) { return mount.first < device; });
    if (user != table->fuseUsers.end() && user->first == status.st_dev)
        return user->second;
    if (onFuse && !std::binary_search(table->devices.begin(), table->devices.end(), status.st_dev))
        return kXNobody;
    return status.st_uid;
}

struct XMountTableLook::Saved {
    std::shared_ptr<const Table> outer;
};

XMountTableLook::XMountTableLook() : m_outer(new Saved{t_look}) {
    t_look = CurrentTable();
}

XMountTableLook::~XMountTableLook() {
    t_look = m_outer->outer;
}
