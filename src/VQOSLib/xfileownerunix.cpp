#include "VQOSLib/xfileownerunix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// What the table tells of one device.
struct Mount {
    int error = 0;       // the table could not be read: why (an errno value)
    bool found = false;  // a mount of this namespace has the device
    // A FUSE mount whose user_id is not 0, and that user (kXNobody where its
    // user_id cannot be read).
    bool usersFuse = false;
    uid_t user = kXNobody;
};

constexpr uint64_t kFuseMagic = 0x65735546;  // FUSE_SUPER_MAGIC: fuse and fuseblk

bool IsFuseType(std::string_view type) {
    return type == "fuse" || type == "fuseblk" || type.rfind("fuse.", 0) == 0 ||
           type.rfind("fuseblk.", 0) == 0;
}

// A decimal number of at most ten digits.
bool Number(std::string_view digits, unsigned long long& value) {
    if (digits.empty() || digits.size() > 10)
        return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// The user of a FUSE mount from its options ("user_id=1000,group_id=..."),
// the last "user_id" deciding: 0 for root's, kXNobody where none can be read.
uid_t UserOf(std::string_view options) {
    uid_t user = kXNobody;
    for (size_t from = 0; from <= options.size();) {
        size_t const comma = std::min(options.find(',', from), options.size());
        std::string_view const option = options.substr(from, comma - from);
        unsigned long long value = 0;
        if (option.rfind("user_id=", 0) == 0)
            user = Number(option.substr(8), value) && value < kXNobody ? static_cast<uid_t>(value)
                                                                       : kXNobody;
        from = comma + 1;
    }
    return user;
}

// --- The table mount by mount (statmount, listmount).

#if defined(SYS_statmount) && defined(SYS_listmount)
constexpr long kStatmountCall = SYS_statmount, kListmountCall = SYS_listmount;
#elif (defined(__x86_64__) && !defined(__ILP32__)) || defined(__i386__) || defined(__aarch64__) || \
    defined(__arm__) || defined(__riscv) || defined(__powerpc__) || defined(__s390__) ||           \
    defined(__loongarch__)
// The numbers these architectures share since Linux 6.8, which the C
// library's headers may not know yet.
constexpr long kStatmountCall = 457, kListmountCall = 458;
#else
constexpr long kStatmountCall = -1, kListmountCall = -1;
#endif

// The kernel's request (struct mnt_id_req, its first published size).
struct MountIdRequest {
    uint32_t size = sizeof(MountIdRequest);
    uint32_t spare = 0;
    uint64_t mountId = 0;
    uint64_t param = 0;
};
static_assert(sizeof(MountIdRequest) == 24);
constexpr uint64_t kListRoot = ~uint64_t{0};  // LSMT_ROOT: every mount of the namespace
constexpr uint64_t kSuperBasic = 0x1;         // STATMOUNT_SB_BASIC
constexpr uint64_t kMountOptions = 0x80;      // STATMOUNT_MNT_OPTS (Linux 6.11)
// The head of its answer (struct statmount), whose texts follow its 512
// bytes; offsets into them stand in its fields.
struct StatmountHead {
    uint32_t size;
    uint32_t options;  // mnt_opts
    uint64_t mask;
    uint32_t deviceMajor, deviceMinor;
    uint64_t magic;
};
constexpr size_t kStatmountFixed = 512;
// A FUSE mount's options are a few dozen bytes; its security module's may
// add some.
constexpr size_t kOptionsSpace = 16384;
constexpr size_t kIdsAtOnce = 256;

enum class Calls { kUntried, kAvailable, kMissing };
std::atomic<Calls> g_calls{Calls::kUntried};
std::atomic<XMountTableReading> g_reading{XMountTableReading::kAsTheKernelAllows};
std::atomic<size_t> g_lookUps{0};

long Statmount(uint64_t id, uint64_t mask, void* buffer, size_t size) {
    MountIdRequest request;
    request.mountId = id;
    request.param = mask;
    return ::syscall(kStatmountCall, &request, buffer, size, 0);
}

// Whether the calls are missing (an older kernel, or a filter that refuses
// them): their errors then send the look-up to the text.
bool Missing(int error) {
    return error == ENOSYS || error == EPERM;
}

// The mount of `device` mount by mount; false where the kernel has no such
// calls (the text is read then).
bool LookUpByStatmount(dev_t device, Mount& mount) {
    if (kStatmountCall < 0 || g_reading.load() == XMountTableReading::kTextOnly ||
        g_calls.load() == Calls::kMissing)
        return false;
    std::vector<uint64_t> ids(kIdsAtOnce);
    alignas(8) unsigned char head[kStatmountFixed + 64];
    MountIdRequest listing;
    listing.mountId = kListRoot;
    for (;;) {
        long const count = ::syscall(kListmountCall, &listing, ids.data(), ids.size(), 0);
        if (count < 0) {
            int const error = errno;
            if (g_calls.load() != Calls::kAvailable && Missing(error)) {
                g_calls = Calls::kMissing;
                return false;
            }
            mount.error = error;
            return true;
        }
        g_calls = Calls::kAvailable;
        for (long i = 0; i < count; ++i) {
            if (Statmount(ids[static_cast<size_t>(i)], kSuperBasic, head, sizeof head) != 0) {
                if (errno == ENOENT)
                    continue;  // unmounted meanwhile
                mount.error = errno;
                return true;
            }
            StatmountHead basic;
            std::memcpy(&basic, head, sizeof basic);
            if ((basic.mask & kSuperBasic) == 0 ||
                makedev(basic.deviceMajor, basic.deviceMinor) != device)
                continue;
            mount.found = true;
            if (basic.magic != kFuseMagic)
                return true;
            std::vector<char> answer(kStatmountFixed + kOptionsSpace);
            if (Statmount(ids[static_cast<size_t>(i)], kMountOptions, answer.data(),
                          answer.size()) != 0) {
                int const error = errno;
                // Unmounted meanwhile: the device is no mount now. Options
                // longer than any FUSE mount's: its user cannot be read.
                mount.found = error != ENOENT;
                mount.usersFuse = mount.found;
                if (error != ENOENT && error != EOVERFLOW)
                    mount.error = error;
                return true;
            }
            StatmountHead full;
            std::memcpy(&full, answer.data(), sizeof full);
            // A kernel without the options (before 6.11) answers without
            // them: the text tells then.
            if ((full.mask & kMountOptions) == 0 || full.options >= kOptionsSpace)
                return false;
            char const* text = answer.data() + kStatmountFixed + full.options;
            uid_t const user =
                UserOf(std::string_view(text, ::strnlen(text, kOptionsSpace - full.options)));
            mount.usersFuse = user != 0;
            mount.user = user;
            return true;
        }
        if (static_cast<size_t>(count) < ids.size())
            return true;
        listing.param = ids.back();
    }
}

// --- The table as text (/proc/self/mountinfo), line by line.

// One line: "36 35 98:0 /root /point rw,noatime master:1 - ext3 /dev/root
// rw,errors=continue": six fields, optional ones up to a lone "-", then the
// type, the source and the super block's options. The texts hold no blank
// (the kernel writes one as \040), the mount point and the source as long
// as their owner likes: only the device, the type's first bytes, the lone
// "-" and each option's first bytes are kept while a line is read.
class LineReader {
public:
    explicit LineReader(dev_t device) : m_device(device) {}

    // Takes the next bytes; true once the line of the device has ended
    // (`mount` then says what it is).
    bool Take(char const* bytes, size_t size, Mount& mount) {
        for (size_t i = 0; i < size; ++i) {
            char const c = bytes[i];
            if (c == '\n') {
                EndField();
                if (EndLine(mount))
                    return true;
            } else if (c == ' ') {
                EndField();
            } else if (c == ',' && m_after == kOptions) {
                EndOption();
            } else if (m_field.size() < kKept) {
                m_field.push_back(c);
            } else {
                m_cut = true;
            }
        }
        return false;
    }

private:
    // Beyond these a field's bytes are not kept: a device, a type's start,
    // an option such as "user_id=4294967294".
    static constexpr size_t kKept = 40;
    // The fields before the lone "-" by their number, those after it by
    // theirs (m_after, -1 before it).
    static constexpr int kDevice = 2;
    static constexpr int kFirstOptional = 6;
    static constexpr int kType = 0;
    static constexpr int kOptions = 2;

    void EndOption() {
        if (!m_cut && std::string_view(m_field).rfind("user_id=", 0) == 0)
            m_user = UserOf(m_field);
        m_field.clear();
        m_cut = false;
    }

    void EndField() {
        if (m_field.empty() && !m_cut)
            return;  // blanks in a row
        if (m_after == kOptions) {
            EndOption();
            ++m_after;
            return;
        }
        if (m_after < 0) {
            if (m_before == kDevice && !m_cut)
                m_lineDevice = DeviceOf(m_field);
            if (m_before >= kFirstOptional && !m_cut && m_field == "-")
                m_after = 0;
            else
                ++m_before;
        } else {
            // A type cut short keeps its start, which tells a FUSE one.
            if (m_after == kType)
                m_fuse = IsFuseType(m_field);
            ++m_after;
        }
        m_field.clear();
        m_cut = false;
    }

    // The line's verdict, where it is the device's; the next line starts.
    bool EndLine(Mount& mount) {
        bool const ours = m_after > kOptions && m_lineDevice && *m_lineDevice == m_device;
        if (ours) {
            mount.found = true;
            mount.usersFuse = m_fuse && m_user != 0;
            mount.user = m_fuse ? m_user : kXNobody;
        }
        m_before = 0;
        m_after = -1;
        m_field.clear();
        m_cut = false;
        m_lineDevice.reset();
        m_fuse = false;
        m_user = kXNobody;
        return ours;
    }

    static std::optional<dev_t> DeviceOf(std::string_view text) {
        size_t const colon = text.find(':');
        unsigned long long major = 0, minor = 0;
        if (colon == std::string_view::npos || !Number(text.substr(0, colon), major) ||
            !Number(text.substr(colon + 1), minor) || major > UINT32_MAX || minor > UINT32_MAX)
            return std::nullopt;
        return makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
    }

    dev_t m_device;
    int m_before = 0;
    int m_after = -1;
    std::string m_field;
    bool m_cut = false;
    std::optional<dev_t> m_lineDevice;
    bool m_fuse = false;
    uid_t m_user = kXNobody;
};

Mount LookUpByText(dev_t device) {
    Mount mount;
    int const fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        mount.error = errno;
        return mount;
    }
    LineReader reader(device);
    std::vector<char> buffer(65536);
    for (;;) {
        ssize_t const got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            mount.error = errno;
        if (got <= 0 || reader.Take(buffer.data(), static_cast<size_t>(got), mount))
            break;
    }
    ::close(fd);
    return mount;
}

Mount LookUp(dev_t device) {
    ++g_lookUps;
    Mount mount;
    if (g_reading.load() == XMountTableReading::kUnreadable) {
        mount.error = EMFILE;
        return mount;
    }
    if (LookUpByStatmount(device, mount))
        return mount;
    return LookUpByText(device);
}

// --- What is kept between changes of the table.

struct Shared {
    std::mutex lock;
    int notice = -1;  // /proc/self/mountinfo, kept for the kernel's change notice
    uint64_t generation = 0;
    std::unordered_map<dev_t, Mount> kept;
};

Shared& State() {
    static Shared shared;
    return shared;
}

// Whether the kernel said the mounts changed since the last look (each
// change is told once to the descriptor kept); the kept devices are then
// dropped, as they are where the poll fails. `also` (may be null) is asked
// in the same poll, its revents set (to every event it waits for where the
// poll fails or the table has no descriptor). Under the lock; false without
// a descriptor for the notice.
bool NoticeChanges(Shared& shared, pollfd* also = nullptr) {
    if (shared.notice < 0)
        shared.notice = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (shared.notice < 0) {
        if (also != nullptr)
            also->revents = also->events;
        return false;
    }
    pollfd asked[2] = {{shared.notice, POLLPRI, 0}, {-1, 0, 0}};
    if (also != nullptr)
        asked[1] = {also->fd, also->events, 0};
    int ready = 0;
    do {
        ready = ::poll(asked, also != nullptr ? 2 : 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0 || (asked[0].revents & (POLLERR | POLLPRI)) != 0) {
        shared.kept.clear();
        ++shared.generation;
    }
    if (also != nullptr)
        also->revents = ready < 0 ? also->events : asked[1].revents;
    return true;
}

// The mount of `device`: kept, or looked up and kept (where a notice of the
// table's changes keeps it true, and no change was told meanwhile).
// `notice`: whether the table is asked first whether it changed.
Mount MountOf(dev_t device, bool notice) {
    Shared& shared = State();
    uint64_t generation = 0;
    bool keeps = false;
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        keeps = notice ? NoticeChanges(shared) : shared.notice >= 0;
        if (keeps) {
            if (auto const kept = shared.kept.find(device); kept != shared.kept.end())
                return kept->second;
        }
        generation = shared.generation;
    }
    Mount const mount = LookUp(device);
    if (keeps && mount.error == 0) {
        std::lock_guard<std::mutex> hold(shared.lock);
        if (shared.generation == generation) {
            if (shared.kept.size() >= kXMountsKept)
                shared.kept.clear();
            shared.kept.emplace(device, mount);
        }
    }
    return mount;
}

}  // namespace

// The devices one look has met, on its thread, and the table's generation
// when it was made (0 with no notice).
struct XMountTableLook::Held {
    Held* outer = nullptr;
    std::unordered_map<dev_t, Mount> met;
    bool noticed = false;
    uint64_t generation = 0;
};

namespace {

thread_local XMountTableLook::Held* t_look = nullptr;

Mount MountNow(dev_t device) {
    if (t_look == nullptr)
        return MountOf(device, true);
    if (auto const met = t_look->met.find(device); met != t_look->met.end())
        return met->second;
    Mount const mount = MountOf(device, false);
    t_look->met.emplace(device, mount);
    return mount;
}

uid_t Nobody(std::string* why, int error, std::string const& text) {
    if (why != nullptr)
        *why = text;
    errno = error;
    return kXNobody;
}

}  // namespace

uid_t XCountedOwner(const struct stat& status, bool onFuse, std::string* why) {
    Mount const mount = MountNow(status.st_dev);
    if (mount.error != 0)
        return Nobody(
            why, mount.error,
            std::string("the mount table cannot be read (") + std::strerror(mount.error) + ")");
    if (mount.usersFuse) {
        if (mount.user == kXNobody)
            return Nobody(why, EINVAL, "the user of its FUSE mount cannot be read");
        return mount.user;
    }
    if (onFuse && !mount.found)
        return Nobody(why, ENOENT, "its FUSE file system is no mount of this mount namespace");
    return status.st_uid;
}

XMountTableLook::XMountTableLook() : XMountTableLook(nullptr) {}

XMountTableLook::XMountTableLook(pollfd& also) : XMountTableLook(&also) {}

XMountTableLook::XMountTableLook(pollfd* also) : m_held(new Held) {
    Shared& shared = State();
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        m_held->noticed = NoticeChanges(shared, also);
        m_held->generation = shared.generation;
    }
    m_held->outer = t_look;
    t_look = m_held.get();
}

XMountTableLook::~XMountTableLook() {
    t_look = m_held->outer;
}

bool XMountTableGeneration(uint64_t& generation) {
    if (t_look != nullptr) {
        generation = t_look->generation;
        return t_look->noticed;
    }
    Shared& shared = State();
    std::lock_guard<std::mutex> hold(shared.lock);
    bool const noticed = NoticeChanges(shared);
    generation = shared.generation;
    return noticed;
}

void XSetMountTableReadingForTest(XMountTableReading reading) {
    g_reading = reading;
    Shared& shared = State();
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.kept.clear();
    ++shared.generation;
}

size_t XMountTableLookUpsForTest() {
    return g_lookUps.load();
}
