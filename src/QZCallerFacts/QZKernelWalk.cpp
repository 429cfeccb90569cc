#include "QZCallerFacts/QZKernelWalk.h"

#include <linux/bpf.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDescriptorShortage.h"
#include "QZCallerFacts/kernel/QZCallerWalksRecords.h"

namespace {

long Bpf(int command, bpf_attr& attributes) {
    return ::syscall(SYS_bpf, command, &attributes, sizeof attributes);
}

bool Fail(std::string* why, std::string const& text) {
    if (why != nullptr)
        *why = text;
    return false;
}

// The text of a failed system call of a walk; a refusal for want of a
// descriptor (the link, the iterator, a pidfd) marks the thread
// (CQZGDescriptorShortage), so that the walk not made is told as the
// daemon's shortage and not as the caller's.
std::string Errno(char const* what) {
    int const error = errno;
    CQZGDescriptorShortage::Note(error);
    return std::string(what) + " (" + std::strerror(error) + ")";
}

// A descriptor closed when it goes.
struct Closed {
    int fd;
    ~Closed() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The records the walk of the areas tells.
namespace told = QZCallerWalksRecords;

// The walk of the areas: its program and its map, set once.
std::atomic<int> g_mappings{-1};
std::atomic<int> g_last{-1};

// The type of the BPF object a descriptor holds (its info's `type`), or -1.
template <class Info>
long TypeOf(int fd) {
    Info info{};
    bpf_attr attributes{};
    attributes.info.bpf_fd = static_cast<uint32_t>(fd);
    attributes.info.info_len = sizeof info;
    attributes.info.info = reinterpret_cast<uint64_t>(&info);
    if (Bpf(BPF_OBJ_GET_INFO_BY_FD, attributes) != 0)
        return -1;
    return static_cast<long>(info.type);
}

// `path` set to the path of `bytes` as the maps text shows it: the kernel
// writes a newline of a path there as "\012".
void AsMapsShowIt(char const* bytes, size_t length, std::string& path) {
    char const* const end = bytes + length;
    char const* line = static_cast<char const*>(std::memchr(bytes, '\n', length));
    if (line == nullptr) {
        path.assign(bytes, length);
        return;
    }
    path.assign(bytes, line);
    for (char const* at = line; at != end;) {
        path += "\\012";
        ++at;
        line = static_cast<char const*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        char const* const stop = line != nullptr ? line : end;
        path.append(at, stop);
        at = stop;
    }
}

// A link of the iterator program `program` over the tasks `info` names, or
// -1.
int Link(int program, bpf_iter_link_info const& info) {
    bpf_attr link{};
    link.link_create.prog_fd = static_cast<uint32_t>(program);
    link.link_create.attach_type = BPF_TRACE_ITER;
    link.link_create.iter_info = reinterpret_cast<uint64_t>(&info);
    link.link_create.iter_info_len = sizeof info;
    return static_cast<int>(Bpf(BPF_LINK_CREATE, link));
}

// The links the process keeps, one a program: to the last pid walked with
// that program, by any thread. A link is only read from (each walk makes
// its own iterator from it), so the threads share it; it is closed only
// once no thread uses it. A link made for a pid keeps the number, and each
// iterator made from it looks the number up anew when its walk begins, as
// a link made for it then would (one made from a pidfd too: the kernel
// keeps the number the pidfd's process has in the maker's namespace). The
// link is over the one task of that number, the process's first thread:
// the programs tell at it alone, and an iterator over every thread of the
// process steps past each of the others (a caller of 500 threads cost
// about 95 us of the daemon's processor time a request more). At
// most one a program, whatever the number of threads: each pool thread
// used to keep its own, some dozens of descriptors after a crowd, which a
// daemon near its open files limit then lacked for good. No lock is held
// across a system call.
class KeptLinks {
public:
    // A link lent for one walk: the kept one, or one of the walk's own.
    struct Lent {
        int fd = -1;
        int program = -1;
        bool kept = false;
    };
    ~KeptLinks() {
        for (Kept const& kept : m_kept)
            ::close(kept.fd);
    }
    // The link of `program` over `pid` (fd -1, errno set, where it cannot
    // be made): the kept one where it is of that pid; else a new one, kept
    // in place of one of another pid that no walk uses.
    Lent For(int program, int pid) {
        int unused = -1;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            auto const at = Find(program);
            if (at != m_kept.end() && at->pid == pid && !at->stale) {
                ++at->users;
                return {at->fd, program, true};
            }
            if (at != m_kept.end() && at->users == 0) {
                unused = at->fd;
                m_kept.erase(at);
            }
        }
        if (unused != -1)
            ::close(unused);
        bpf_iter_link_info info{};
        info.task.tid = static_cast<uint32_t>(pid);  // that task alone
        Lent lent{Link(program, info), program, false};
        if (lent.fd < 0)
            return lent;
        std::lock_guard<std::mutex> hold(m_lock);
        if (Find(program) == m_kept.end()) {
            try {
                m_kept.push_back({program, pid, lent.fd, 1, false});
                lent.kept = true;
            } catch (std::bad_alloc const&) {
                // Not kept: closed after its walk.
            }
        }
        return lent;
    }
    // Gives `lent` back after its walk; `failed`: the walk failed, and the
    // kept link is not lent again (closed once no walk uses it).
    void Back(Lent const& lent, bool failed) {
        int const error = errno;
        int closing = lent.kept ? -1 : lent.fd;
        if (lent.kept) {
            std::lock_guard<std::mutex> hold(m_lock);
            auto const at = Find(lent.program);
            if (at != m_kept.end() && at->fd == lent.fd) {
                --at->users;
                at->stale = at->stale || failed;
                if (at->stale && at->users == 0) {
                    closing = at->fd;
                    m_kept.erase(at);
                }
            }
        }
        if (closing != -1)
            ::close(closing);
        errno = error;
    }
    // The links kept now, for tests.
    size_t Count() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_kept.size();
    }

private:
    struct Kept {
        int program;
        int pid;
        int fd;
        unsigned users;
        bool stale;
    };
    std::vector<Kept>::iterator Find(int program) {
        return std::find_if(m_kept.begin(), m_kept.end(),
                            [program](Kept const& kept) { return kept.program == program; });
    }
    std::mutex m_lock;
    std::vector<Kept> m_kept;
};

KeptLinks& ProcessLinks() {
    // Never destroyed: a thread may walk while the process exits.
    static KeptLinks* const links = new KeptLinks;
    return *links;
}

// Whether the records of a walk of the areas in `bytes` end with its end
// record: each record is stepped over from the first (an area, its padded
// path unless it has the path of the one before), so that the bytes of a
// path are never taken for a record. Records cut short, or of another kind,
// end nothing: the walk is read on, and judged whole where it is parsed.
bool AreasEnded(std::string const& bytes) {
    size_t at = 0;
    while (bytes.size() - at >= sizeof(uint32_t)) {
        uint32_t kind = 0;
        std::memcpy(&kind, bytes.data() + at, sizeof kind);
        if (kind == told::kEnd)
            return bytes.size() - at == sizeof(told::Record);
        told::Area record;
        if (kind != told::kArea || bytes.size() - at < sizeof record)
            return false;
        std::memcpy(&record, bytes.data() + at, sizeof record);
        at += sizeof record;
        if ((record.flags & told::kSamePath) == 0)
            at += (static_cast<size_t>(record.pathLength) + 7) / 8 * 8;
        if (at > bytes.size())
            return false;
    }
    return false;
}

}  // namespace

namespace QZKernelWalk {

bool Read(int program, int pidfd, std::string& bytes, size_t limit, std::string* why,
          bool (*ended)(std::string const&)) {
    if (program < 0 || pidfd < 0)
        return Fail(why, "no walk or no pidfd of the process");
    bpf_iter_link_info info{};
    info.task.pid_fd = static_cast<uint32_t>(pidfd);
    Closed const linked{Link(program, info)};
    if (linked.fd < 0)
        return Fail(why, Errno("no walk of the process"));
    return ReadLink(linked.fd, bytes, limit, why, ended);
}

bool ReadKept(int program, int pid, std::string& bytes, size_t limit, std::string* why,
              bool (*ended)(std::string const&)) {
    if (program < 0 || pid <= 0)
        return Fail(why, "no walk or no process");
    KeptLinks::Lent const lent = ProcessLinks().For(program, pid);
    if (lent.fd < 0)
        return Fail(why, Errno("no walk of the process"));
    bool const read = ReadLink(lent.fd, bytes, limit, why, ended);
    ProcessLinks().Back(lent, !read);
    return read;
}

size_t KeptLinksForTest() {
    return ProcessLinks().Count();
}

int OwnProcessLink(int program) {
    if (program < 0)
        return -1;
    // This process's first thread alone, as KeptLinks' links are.
    bpf_iter_link_info info{};
    info.task.tid = static_cast<uint32_t>(::getpid());
    return Link(program, info);
}

bool ReadLink(int link, std::string& bytes, size_t limit, std::string* why,
              bool (*ended)(std::string const&)) {
    if (link < 0)
        return Fail(why, "no walk");
    bpf_attr iterator{};
    iterator.iter_create.link_fd = static_cast<uint32_t>(link);
    Closed const walk{static_cast<int>(Bpf(BPF_ITER_CREATE, iterator))};
    if (walk.fd < 0)
        return Fail(why, Errno("no walk of the process"));
    char buffer[16 * 1024];
    for (;;) {
        ssize_t const got = ::read(walk.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Fail(why, Errno("the walk failed"));
        if (got == 0)
            return true;
        if (bytes.size() + static_cast<size_t>(got) > limit)
            return Fail(why, "the walk told more than it may");
        bytes.append(buffer, static_cast<size_t>(got));
        // The walk's end told: the read that would return nothing is not
        // made.
        if (ended != nullptr && ended(bytes))
            return true;
    }
}

bool Put(int map, uint32_t key, void const* value) {
    bpf_attr attributes{};
    attributes.map_fd = static_cast<uint32_t>(map);
    attributes.key = reinterpret_cast<uint64_t>(&key);
    attributes.value = reinterpret_cast<uint64_t>(value);
    attributes.flags = BPF_ANY;
    return Bpf(BPF_MAP_UPDATE_ELEM, attributes) == 0;
}

void Drop(int map, uint32_t key) {
    bpf_attr attributes{};
    attributes.map_fd = static_cast<uint32_t>(map);
    attributes.key = reinterpret_cast<uint64_t>(&key);
    (void)Bpf(BPF_MAP_DELETE_ELEM, attributes);
}

uint32_t ThreadKey() {
    thread_local uint32_t const key = static_cast<uint32_t>(::syscall(SYS_gettid));
    return key;
}

bool PutForThread(int map, void const* value, bool once) {
    // The maps this thread holds an entry in, whose entries go with it.
    thread_local struct Held {
        std::vector<int> maps;
        ~Held() {
            for (int const map : maps)
                Drop(map, ThreadKey());
        }
    } held;
    bool const holds = std::find(held.maps.begin(), held.maps.end(), map) != held.maps.end();
    if (once && holds)
        return true;
    if (!Put(map, ThreadKey(), value))
        return false;
    if (!holds)
        held.maps.push_back(map);
    return true;
}

void SetMappings(int program, int lastMap) {
    g_last.store(lastMap);
    g_mappings.store(program);
}

bool AdoptMappings(int program, int lastMap) {
    if (TypeOf<bpf_prog_info>(program) != BPF_PROG_TYPE_TRACING ||
        TypeOf<bpf_map_info>(lastMap) != BPF_MAP_TYPE_HASH)
        return false;
    SetMappings(program, lastMap);
    return true;
}

bool HasMappings() {
    return g_mappings.load() >= 0;
}

std::vector<Area> const* Mappings(int pid, std::string* why) {
    int const program = g_mappings.load();
    int const lastMap = g_last.load();
    if (program < 0 || lastMap < 0) {
        Fail(why, "no walk of the areas is loaded");
        return nullptr;
    }
    // The thread's entry, made once: the walk empties it at its start.
    told::LastTold const none{};
    if (!PutForThread(lastMap, &none, true)) {
        Fail(why, Errno("the walk cannot be asked"));
        return nullptr;
    }
    // As the maps text's bound and its kept memory (GetFileMappings): the
    // thread keeps the bytes of a walk up to a process of some thousands of
    // areas, and gives back more.
    constexpr size_t kLimit = 64 * 1024 * 1024;
    constexpr size_t kKeptBytes = 1024 * 1024;
    thread_local std::string bytes;
    bytes.clear();
    struct Trim {
        ~Trim() {
            if (bytes.capacity() > kKeptBytes)
                std::string().swap(bytes);
        }
    } const trim;
    // The iterator over the process the pid names now, through the link
    // the thread keeps to the last pid it walked (KeptLinks).
    if (pid <= 0) {
        Fail(why, "no process");
        return nullptr;
    }
    if (!ReadKept(program, pid, bytes, kLimit, why, &AreasEnded))
        return nullptr;
    // The thread's areas, their paths' room kept from one walk to the next
    // (up to kKeptAreas of them: a larger walk's are given back at the next).
    constexpr size_t kKeptAreas = 4096;
    thread_local std::vector<Area> areas;
    if (areas.capacity() > kKeptAreas)
        std::vector<Area>().swap(areas);
    size_t count = 0;
    bool ended = false;
    for (size_t at = 0; at < bytes.size();) {
        uint32_t kind = 0;
        if (ended || bytes.size() - at < sizeof kind) {
            Fail(why, "the walk told more after its end, or a record cut short");
            return nullptr;
        }
        std::memcpy(&kind, bytes.data() + at, sizeof kind);
        if (kind == told::kEnd && bytes.size() - at >= sizeof(told::Record)) {
            told::Record end;
            std::memcpy(&end, bytes.data() + at, sizeof end);
            if (end.fd != told::kWhole) {
                Fail(why, "the walk did not end whole");
                return nullptr;
            }
            ended = true;
            at += sizeof end;
            continue;
        }
        told::Area record;
        if (kind != told::kArea || bytes.size() - at < sizeof record) {
            Fail(why, "the walk told a record it does not make");
            return nullptr;
        }
        std::memcpy(&record, bytes.data() + at, sizeof record);
        at += sizeof record;
        if ((record.flags & (told::kNoPlainFile | told::kNoPath)) != 0) {
            Fail(why, "an area maps a file whose path the kernel shows otherwise");
            return nullptr;
        }
        if (count == areas.size())
            areas.emplace_back();
        Area& area = areas[count];
        area.mapping.start = record.start;
        area.mapping.end = record.end;
        area.mapping.executable = (record.flags & told::kExecutable) != 0;
        area.mapping.device =
            static_cast<uint64_t>(makedev(record.device >> 20, record.device & 0xfffff));
        area.mapping.inode = record.inode;
        area.mode = static_cast<mode_t>(record.mode);
        area.owner = static_cast<uid_t>(record.owner);
        area.changedSec = record.changedSec;
        area.changedNsec = record.changedNsec;
        area.magic = record.magic;
        if ((record.flags & told::kSamePath) != 0) {
            // The path of the area before, which must be of the same file.
            if (count == 0 || areas[count - 1].mapping.device != area.mapping.device ||
                areas[count - 1].mapping.inode != area.mapping.inode) {
                Fail(why, "the walk told an area of the file before that is not");
                return nullptr;
            }
            area.mapping.path = areas[count - 1].mapping.path;
        } else {
            size_t const padded = (static_cast<size_t>(record.pathLength) + 7) / 8 * 8;
            if (record.pathLength == 0 || bytes.size() - at < padded) {
                Fail(why, "the walk told an area without its path");
                return nullptr;
            }
            AsMapsShowIt(bytes.data() + at, record.pathLength, area.mapping.path);
            at += padded;
        }
        // As GetFileMappings: no path, a bracketed name or the device 00:00
        // is no file's.
        if (area.mapping.path.empty() || area.mapping.path[0] == '[' || area.mapping.device == 0)
            continue;
        ++count;
    }
    areas.resize(count);
    if (!ended) {
        Fail(why, "the walk did not complete");
        return nullptr;
    }
    if (areas.empty()) {
        Fail(why, "the walk met no area of a file");
        return nullptr;
    }
    return &areas;
}

}  // namespace QZKernelWalk
