#include "QZCallerFacts/QZCallerWalks.h"

#include <bpf/libbpf.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "QZCallerFacts/QZCallerWalksObject.h"
#include "QZCallerFacts/QZKernelWalk.h"

namespace {

// The records of kernel/QZCallerWalks.bpf.c.
enum : uint32_t { kHolder = 1, kSocket = 2, kEnd = 3 };
enum : uint32_t { kWhole = 0 };
struct Record {
    uint32_t kind;
    uint32_t fd;
    uint64_t inode;
    uint32_t closeOnExec;
    uint32_t pad;
};
static_assert(sizeof(Record) == 24);
struct Question {
    uint64_t inode;
    int32_t anchor;
    uint32_t pad;
};
static_assert(sizeof(Question) == 16);

// What the end record's outcome says, for a walk not taken.
char const* OutcomeText(uint32_t outcome) {
    switch (outcome) {
        case 1:
            return "the process has no descriptor table";
        case 2:
            return "the anchor descriptor does not hold the socket";
        case 3:
            return "the descriptor table was replaced during the walk";
        case 4:
            return "more descriptors hold the socket than one walk tells";
        case 5:
            return "a slot of the table could not be read";
        case 6:
            return "the walk found no question of this thread";
        default:
            return "the walk ended with an outcome it does not tell";
    }
}

std::atomic<QZCallerWalks::Mode> g_mode{QZCallerWalks::Mode::kAsTheKernelAllows};
std::atomic<size_t> g_whole{0};

// libbpf's own lines (its load log among them) are not written: a failed
// load is told once, by Unavailable.
int Silent(libbpf_print_level, char const*, va_list) {
    return 0;
}

// The loaded programs, or why not.
struct Loaded {
    bpf_object* object = nullptr;
    int holders = -1;   // the program "holders"
    int sockets = -1;   // the program "sockets"
    int asked = -1;     // the map "asked"
    int mappings = -1;  // the program "mappings", as the readers get it
    int last = -1;      // the map "told_last", as the readers get it
    std::string why;
};

// A copy of `fd` above the descriptors a reader's start places (the
// standard streams, its socket and these two), close-on-exec; -1 when none.
int Above(int fd) {
    return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 16);
}

// The walks' object opened and loaded, the walk of the areas left out
// unless `withAreas`; null with `why` when the kernel refused it.
bpf_object* Load(bool withAreas, std::string& why) {
    LIBBPF_OPTS(bpf_object_open_opts, options, .object_name = "keyward_caller_walks");
    bpf_object* object =
        bpf_object__open_mem(kQZCallerWalksObject, kQZCallerWalksObjectSize, &options);
    if (object == nullptr) {
        why = std::string("the walks' object cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    if (!withAreas)
        if (bpf_program* areas = bpf_object__find_program_by_name(object, "mappings"))
            bpf_program__set_autoload(areas, false);
    if (int const failed = bpf_object__load(object); failed != 0) {
        why = std::string("the kernel refused the walks (") + std::strerror(-failed) + ")";
        bpf_object__close(object);
        return nullptr;
    }
    return object;
}

Loaded const& Programs() {
    static Loaded const loaded = [] {
        Loaded made;
        libbpf_set_print(Silent);
        // A kernel that refuses the walk of the areas alone (one older than
        // its fields or helpers) still walks the descriptors.
        made.object = Load(true, made.why);
        bool const withAreas = made.object != nullptr;
        if (!withAreas)
            made.object = Load(false, made.why);
        if (made.object == nullptr)
            return made;
        made.why.clear();
        bpf_program* holders = bpf_object__find_program_by_name(made.object, "holders");
        bpf_program* sockets = bpf_object__find_program_by_name(made.object, "sockets");
        bpf_map* asked = bpf_object__find_map_by_name(made.object, "asked");
        made.holders = holders != nullptr ? bpf_program__fd(holders) : -1;
        made.sockets = sockets != nullptr ? bpf_program__fd(sockets) : -1;
        made.asked = asked != nullptr ? bpf_map__fd(asked) : -1;
        if (made.holders < 0 || made.sockets < 0 || made.asked < 0) {
            made.why = "the walks' object lacks a program or a map";
            return made;
        }
        bpf_program* mappings = bpf_object__find_program_by_name(made.object, "mappings");
        bpf_map* last = bpf_object__find_map_by_name(made.object, "told_last");
        if (withAreas && mappings != nullptr && last != nullptr) {
            made.mappings = Above(bpf_program__fd(mappings));
            made.last = Above(bpf_map__fd(last));
        }
        if (made.mappings >= 0 && made.last >= 0)
            QZKernelWalk::SetMappings(made.mappings, made.last);
        return made;
    }();
    return loaded;
}

// A descriptor closed when it goes.
struct Closed {
    int fd;
    ~Closed() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool Fail(std::string* why, std::string const& text) {
    if (why != nullptr)
        *why = text;
    return false;
}

// The records of one walk of `program` over the process of `pidfd`, the
// end record taken off; false (with `why`) when the walk did not end whole.
bool Walk(int program, int pidfd, std::vector<Record>& records, std::string* why) {
    // A table's sockets, at most some millions.
    constexpr size_t kLimit = 64 * 1024 * 1024;
    std::string bytes;
    if (!QZKernelWalk::Read(program, pidfd, bytes, kLimit, why))
        return false;
    bool ended = false;
    if (bytes.size() % sizeof(Record) != 0)
        return Fail(why, "the walk told a record cut short");
    for (size_t at = 0; at < bytes.size(); at += sizeof(Record)) {
        Record record;
        std::memcpy(&record, bytes.data() + at, sizeof record);
        // Nothing may follow the end record.
        if (ended)
            return Fail(why, "the walk told more after its end");
        if (record.kind == kEnd) {
            if (record.fd != kWhole)
                return Fail(why, OutcomeText(record.fd));
            ended = true;
            continue;
        }
        records.push_back(record);
    }
    if (g_mode.load() == QZCallerWalks::Mode::kCutShort)
        ended = false;
    if (!ended)
        return Fail(why, "the walk did not complete");
    g_whole.fetch_add(1);
    return true;
}

// The loaded programs where a walk may be made; null with `why` otherwise.
Loaded const* Usable(int pidfd, std::string* why) {
    if (g_mode.load() == QZCallerWalks::Mode::kRefused) {
        Fail(why, "the kernel refused the walks (as a test asked)");
        return nullptr;
    }
    if (pidfd < 0) {
        Fail(why, "no pidfd of the process");
        return nullptr;
    }
    Loaded const& loaded = Programs();
    if (!loaded.why.empty()) {
        Fail(why, loaded.why);
        return nullptr;
    }
    return &loaded;
}

// This thread's question in the map "asked", removed when it goes.
class Asking {
public:
    Asking(int map, Question const& question) : m_map(map), m_key(QZKernelWalk::ThreadKey()) {
        m_asked = QZKernelWalk::Put(m_map, m_key, &question);
    }
    ~Asking() {
        if (m_asked)
            QZKernelWalk::Drop(m_map, m_key);
    }
    Asking(Asking const&) = delete;
    Asking& operator=(Asking const&) = delete;
    bool Asked() const { return m_asked; }

private:
    int m_map;
    uint32_t m_key;
    bool m_asked = false;
};

}  // namespace

namespace QZCallerWalks {

std::optional<std::vector<Holder>> SocketHolders(int pidfd, uint64_t inode, int anchor,
                                                 std::string* why) {
    Loaded const* loaded = Usable(pidfd, why);
    if (loaded == nullptr)
        return std::nullopt;
    if (anchor < 0) {
        Fail(why, "no descriptor known to hold the socket");
        return std::nullopt;
    }
    Asking const asking(loaded->asked, Question{inode, anchor, 0});
    if (!asking.Asked()) {
        Fail(why, std::string("the walk cannot be asked (") + std::strerror(errno) + ")");
        return std::nullopt;
    }
    std::vector<Record> records;
    if (!Walk(loaded->holders, pidfd, records, why))
        return std::nullopt;
    std::vector<Holder> held;
    for (Record const& record : records) {
        if (record.kind != kHolder || record.inode != inode ||
            (!held.empty() && static_cast<int>(record.fd) <= held.back().fd)) {
            Fail(why, "the walk told a record it does not make");
            return std::nullopt;
        }
        held.push_back({static_cast<int>(record.fd), record.closeOnExec != 0});
    }
    // The anchor held the socket at both ends of the walk.
    if (held.empty()) {
        Fail(why, "the walk met no descriptor on the socket");
        return std::nullopt;
    }
    return held;
}

std::optional<std::vector<Socket>> Sockets(int pidfd, std::string* why) {
    Loaded const* loaded = Usable(pidfd, why);
    if (loaded == nullptr)
        return std::nullopt;
    std::vector<Record> records;
    if (!Walk(loaded->sockets, pidfd, records, why))
        return std::nullopt;
    std::vector<Socket> sockets;
    for (Record const& record : records) {
        if (record.kind != kSocket) {
            Fail(why, "the walk told a record it does not make");
            return std::nullopt;
        }
        sockets.push_back({static_cast<int>(record.fd), record.inode});
    }
    return sockets;
}

std::string Unavailable() {
    return Programs().why;
}

bool MappingsForReaders(int& program, int& lastMap) {
    Loaded const& loaded = Programs();
    program = loaded.why.empty() ? loaded.mappings : -1;
    lastMap = loaded.why.empty() ? loaded.last : -1;
    return program >= 0 && lastMap >= 0;
}

void SetModeForTest(Mode mode) {
    g_mode.store(mode);
}

size_t WholeWalksForTest() {
    return g_whole.load();
}

}  // namespace QZCallerWalks
