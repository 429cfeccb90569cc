#include "OSObjects/CQZGOSOProcess.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOProcessRead.h"
#include "OSObjects/CQZGOSOTrace.h"
#include "OSObjects/CQZGOSOUserLookup.h"
#include "VQOSLib/xtrustedpathunix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/nsfs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

char const CQZGOSOProcess::__class__[] = "CQZGOSOProcess";

namespace {

// The magic number of a FUSE file system (fuse and fuseblk), as statfs shows it.
constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOProcess";
constexpr char const* kClass = CQZGOSOProcess::__class__;
// /proc/<pid>/status is some 1.5 KB; its "Uid:" line comes within the first
// dozen lines.
constexpr size_t kStatusLimit = 16384;

std::atomic<CQZGOSOProcess::LinkReader> g_linkReader{&::readlink};

// Field `field` (3 or more) of a /proc/<pid>/stat line, as text. The
// fields are read after the command name's LAST ")": the name is the
// process's own choice and may hold blanks and parentheses, which must not
// shift the fields.
bool StatToken(std::string const& text, int field, std::string& token) {
    // The last ")" searched from the end a block at a time: the fields after
    // it are some 250 bytes, which a search a character at a time walks
    // through on every look.
    void const* const close = ::memrchr(text.data(), ')', text.size());
    if (close == nullptr || field < 3)
        return false;
    size_t const at = static_cast<size_t>(static_cast<char const*>(close) - text.data()) + 1;
    // The fields are the runs of other bytes between runs of blanks, up to
    // the line's end: a field wanted beyond it is not there.
    char const* const line = text.data();
    void const* const newline = std::memchr(line + at, '\n', text.size() - at);
    size_t const end = newline != nullptr
                           ? static_cast<size_t>(static_cast<char const*>(newline) - line)
                           : text.size();
    int left = field - 3;  // fields to pass before the one wanted
#if defined(__SSE2__)
    // Sixteen bytes at a time: a field starts at a byte that is no blank
    // after one that is (the ")" counts as one), and the starts are counted
    // until the one wanted. The last bytes are looked at in a block padded
    // with blanks.
    __m128i const blank = _mm_set1_epi8(' ');
    unsigned before = 1;  // whether the byte before the block is a blank
    for (size_t i = at; i < end; i += 16) {
        size_t const n = std::min<size_t>(16, end - i);
        char padded[16];
        char const* block = line + i;
        if (n < 16) {
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, block, n);
            block = padded;
        }
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(block));
        auto const blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)));
        unsigned starts = ~blanks & ((blanks << 1) | before) & 0xFFFFu;
        int const count = __builtin_popcount(starts);
        if (count > left) {
            for (; left > 0; --left)
                starts &= starts - 1;
            size_t const begin = i + static_cast<unsigned>(__builtin_ctz(starts));
            size_t stop = begin;
            while (stop < end && line[stop] != ' ')
                ++stop;
            token.assign(line + begin, stop - begin);
            return true;
        }
        left -= count;
        before = (blanks >> 15) & 1u;
    }
    return false;
#else
    for (size_t i = at;; --left) {
        while (i < end && line[i] == ' ')
            ++i;
        size_t stop = i;
        while (stop < end && line[stop] != ' ')
            ++stop;
        if (i == stop)
            return false;
        if (left == 0) {
            token.assign(line + i, stop - i);
            return true;
        }
        i = stop;
    }
#endif
}

}  // namespace

namespace osoprocess_detail {

std::string ProcPath(int pid, char const* entry) {
    // Put together as "/proc/%d/%s" would write it, without the formatter
    // (several paths a request).
    char number[16];
    auto const written = std::to_chars(number, number + sizeof number, pid);
    std::string path;
    path.reserve(7 + static_cast<size_t>(written.ptr - number) + std::strlen(entry));
    path.append("/proc/").append(number, written.ptr).append(1, '/').append(entry);
    return path;
}

QZGShortText<64> ShortProcPath(int pid, char const* entry) {
    QZGShortText<64> path;
    path << "/proc/" << pid << "/" << entry;
    return path;
}

std::string Reason(char const* format, char const* value) {
    char text[kReasonLimit + 1];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string FieldReason(char const* format, std::string_view value) {
    // The format's own bytes but its "%s" are left room for.
    std::size_t const own = std::strlen(format) - 2;
    return Reason(format, ShownField(value, own < kReasonLimit ? kReasonLimit - own : 0).c_str());
}

bool SameFile(struct stat const& a, struct stat const& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool ReadLink(char const* path, std::string& target, CQZGOSOProcess::LinkReader reader) {
    errno = 0;
    char text[PATH_MAX + 1];
    ssize_t const length = reader(path, text, PATH_MAX);
    if (length <= 0 || static_cast<size_t>(length) >= PATH_MAX)
        return false;
    target.assign(text, static_cast<size_t>(length));
    return true;
}

// Read straight into `text`, which grows by doubling from one page, so that
// a large limit costs nothing for a small file and a large text (the maps
// of a process with many libraries) takes a few reads, not one a page.
// With `length`, the bytes read are its first `*length` and `text` keeps
// its size beyond them, so that a text kept from one reading to the next
// is not zeroed again as it grows to that size each time.
bool ReadProcFile(int pid, char const* entry, size_t limit, std::string& text, int& err,
                  ProcText kind, size_t* length) {
    // The path in a buffer of its own where it fits (it always does for the
    // entries read today): most are longer than a string holds without an
    // allocation, and several are read a request.
    QZGShortText<64> shortPath;
    std::string longPath;
    char const* path = nullptr;
    if (std::strlen(entry) < kShortEntry) {
        shortPath = ShortProcPath(pid, entry);
        path = shortPath.Cstr();
    } else {
        longPath = ProcPath(pid, entry);
        path = longPath.c_str();
    }
    FdCloser file{::open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd == -1) {
        err = errno;
        CQZGOSODescriptorShortage::Note(err);
        return false;
    }
    constexpr size_t kPage = 4096;
    size_t size = 0;
    bool ended = false;
    // A text read afresh takes its first read through a page on the stack
    // (wiped after: an environment may hold secrets), so that a short text
    // (a stat line, a status) costs no zeroed page of its own.
    if (text.size() < kPage && limit > 0) {
        char page[kPage];
        size_t const asked = std::min(limit, kPage);
        ssize_t got;
        do
            got = ::read(file.fd, page, asked);
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            err = errno;
            text.clear();
            return false;
        }
        text.assign(page, static_cast<size_t>(got));
        explicit_bzero(page, static_cast<size_t>(got));
        size = static_cast<size_t>(got);
        ended = got == 0 || (kind != ProcText::Paged && size < asked);
    }
    // Read over what `text` holds (the last text, where the caller keeps
    // it): only its growth is zeroed first.
    while (!ended && size < limit) {
        if (size == text.size())
            text.resize(std::min(limit, std::max(kPage, 2 * size)));
        size_t const asked = std::min(limit, text.size()) - size;
        ssize_t const got = ::read(file.fd, text.data() + size, asked);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            err = errno;
            text.clear();
            return false;
        }
        if (got == 0)
            break;
        size += static_cast<size_t>(got);
        if (kind != ProcText::Paged && static_cast<size_t>(got) < asked)
            break;
    }
    if (length)
        *length = size;
    else
        text.resize(size);
    return true;
}

bool ParseStatField(std::string const& text, int field, long long& value) {
    std::string token;
    if (!StatToken(text, field, token))
        return false;
    char* last = nullptr;
    errno = 0;
    value = std::strtoll(token.c_str(), &last, 10);
    return errno == 0 && last == token.c_str() + token.size();
}

}  // namespace osoprocess_detail

using namespace osoprocess_detail;

namespace {

// Fields of /proc/<pid>/stat, numbered as proc(5) numbers them.
constexpr int kStateField = 3;
constexpr int kParentField = 4;
constexpr int kStartTimeField = 22;
constexpr int kCodeEndField = 27;

// The process's stat line. Failure: CommonUtilsFailedToFindPid.
std::string StatText(int pid) {
    std::string text;
    int err = 0;
    if (!ReadProcFile(pid, "stat", kStatLimit, text, err))
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The psinfo file couldn't be opened.", err);
    return text;
}

[[noreturn]] void UnreadableStat() {
    OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
              "The psinfo file couldn't be accessed.", EINVAL);
}

// Field `field` of the process's stat line, as a number. Failure:
// CommonUtilsFailedToFindPid.
long long StatField(int pid, int field) {
    long long value = 0;
    if (!ParseStatField(StatText(pid), field, value))
        UnreadableStat();
    return value;
}

// The text after "<key>" at the start of a line of a /proc status file,
// up to the line's end; npos when there is none. The only text there that
// the process chooses is its command name on the first line, which the
// kernel writes with a newline escaped, so it cannot start a line of its
// own. The key itself is looked for (its first letter is rarer there than
// a line's end) and taken where it starts a line; no text is built.
size_t StatusField(std::string const& text, char const* key) {
    std::string_view const all(text);
    std::string_view const start(key);
    for (size_t at = all.find(start); at != std::string_view::npos; at = all.find(start, at + 1))
        if (at == 0 || all[at - 1] == '\n')
            return at + start.size();
    return std::string::npos;
}

// `count` unsigned decimal numbers, each followed by a blank or a tab.
bool ReadNumbers(char const* at, unsigned long* out, int count) {
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        errno = 0;
        out[i] = std::strtoul(at, &end, 10);
        if (end == at || errno != 0 || out[i] > UINT32_MAX ||
            (*end != '\t' && *end != ' ' && (i < count - 1 || *end != '\n')))
            return false;
        at = end;
    }
    return true;
}

}  // namespace

namespace {

// The four ids of the "Uid:" or "Gid:" line of the process's status file
// (real, effective, saved, file system), with the text they came from.
std::string ReadStatusIds(int pid, char const* key, unsigned int (&ids)[4]) {
    std::string text;
    int err = 0;
    if (!ReadProcFile(pid, "status", kStatusLimit, text, err))
        OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E",
                  "The psinfo file couldn't be opened.", err);
    // "<key>\t<real>\t<effective>\t<saved>\t<file system>\n"
    size_t const at = StatusField(text, key);
    unsigned long read[4] = {};
    if (at == std::string::npos || !ReadNumbers(text.c_str() + at, read, 4))
        OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E",
                  "The psinfo file couldn't be accessed.", EINVAL);
    for (int i = 0; i < 4; ++i)
        ids[i] = static_cast<unsigned int>(read[i]);
    return text;
}

}  // namespace

CQZGOSOProcess::Uids CQZGOSOProcess::GetProcessUids(int pid) {
    unsigned int ids[4];
    ReadStatusIds(pid, "Uid:", ids);
    Uids uids;
    uids.real = ids[0];
    uids.effective = ids[1];
    uids.saved = ids[2];
    uids.fileSystem = ids[3];
    return uids;
}

CQZGOSOProcess::Gids CQZGOSOProcess::GetProcessGids(int pid) {
    unsigned int ids[4];
    std::string const text = ReadStatusIds(pid, "Gid:", ids);
    Gids gids;
    gids.real = ids[0];
    gids.effective = ids[1];
    gids.saved = ids[2];
    gids.fileSystem = ids[3];
    size_t const groupsAt = StatusField(text, "Groups:");
    if (groupsAt == std::string::npos)
        OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E",
                  "The psinfo file couldn't be accessed.", EINVAL);
    // "Groups:\t<gid> <gid> ... \n", possibly no number at all.
    char const* cursor = text.c_str() + groupsAt;
    for (;;) {
        while (*cursor == ' ' || *cursor == '\t')
            ++cursor;
        if (*cursor < '0' || *cursor > '9')
            break;
        char* end = nullptr;
        errno = 0;
        unsigned long const gid = std::strtoul(cursor, &end, 10);
        if (errno != 0 || gid > UINT32_MAX)
            OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E",
                      "The psinfo file couldn't be accessed.", EINVAL);
        gids.supplementary.push_back(static_cast<unsigned int>(gid));
        cursor = end;
    }
    return gids;
}

unsigned int CQZGOSOProcess::GetProcessUid(int pid) {
    return GetProcessUid(GetProcessUids(pid));
}

unsigned int CQZGOSOProcess::GetProcessUid(Uids const& uids) {
    if (!uids.One()) {
        char reason[kReasonLimit + 1];
        std::snprintf(reason, sizeof reason,
                      "The process runs as no one user: real uid %u, effective uid %u (saved "
                      "uid %u, file system uid %u).",
                      uids.real, uids.effective, uids.saved, uids.fileSystem);
        OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E", reason,
                  EPERM);
    }
    return uids.real;
}

MuscleString CQZGOSOProcess::GetProcessOwnerName(int pid) {
    OSO_TRACE(kClass, kSourceFile, "Investigating username by pid.");
    return GetProcessOwnerName(GetProcessUids(pid));
}

MuscleString CQZGOSOProcess::GetProcessOwnerName(Uids const& uids) {
    uid_t const uid = GetProcessUid(uids);
    passwd entry{};
    std::vector<char> scratch;
    int err = 0;
    if (!OSOLookUpUser(nullptr, uid, entry, scratch, err)) {
        if (err == ENOMEM)
            OSO_THROW(CommonUtilsInternalErrorException, kClass, -1, kSourceFile, "QZSCU085E",
                      "Failed to allocate memory", 32);
        OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E",
                  "The username couldn't be verified.", err);
    }
    OSO_TRACE(kClass, kSourceFile, "The user name of process that asked a password is %s",
              entry.pw_name);
    return MuscleString(entry.pw_name);
}

namespace {

// The status file of process `pid`.
std::string StatusText(int pid) {
    std::string text;
    int err = 0;
    if (!ReadProcFile(pid, "status", kStatusLimit, text, err))
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The psinfo file couldn't be opened.", err);
    return text;
}

// The number of field `name` of a status file's `text`.
unsigned long StatusNumberIn(std::string const& text, char const* name) {
    size_t const at = StatusField(text, name);
    unsigned long number = 0;
    if (at == std::string::npos || !ReadNumbers(text.c_str() + at, &number, 1))
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The psinfo file couldn't be accessed.", EINVAL);
    return number;
}

// The number of field `name` of the status of process `pid`.
unsigned long StatusNumber(int pid, char const* name) {
    return StatusNumberIn(StatusText(pid), name);
}

}  // namespace

int CQZGOSOProcess::GetTracerPid(int pid) {
    return static_cast<int>(StatusNumber(pid, "TracerPid:"));
}

int CQZGOSOProcess::GetAnyThreadTracerPid(int pid) {
    std::unique_ptr<DIR, int (*)(DIR*)> const tasks(::opendir(ProcPath(pid, "task").c_str()),
                                                    ::closedir);
    if (!tasks) {
        int const err = errno;
        CQZGOSODescriptorShortage::Note(err);
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The psinfo file couldn't be opened.", err);
    }
    while (dirent const* entry = ::readdir(tasks.get())) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::string text;
        int err = 0;
        if (!ReadProcFile(pid, ("task/" + std::string(entry->d_name) + "/status").c_str(),
                          kStatusLimit, text, err))
            continue;
        if (int const tracer = static_cast<int>(StatusNumberIn(text, "TracerPid:")); tracer != 0)
            return tracer;
    }
    return 0;
}

int CQZGOSOProcess::ThreadCount(int pid) {
    struct stat tasks {};
    if (::stat(ShortProcPath(pid, "task").Cstr(), &tasks) != 0 || tasks.st_nlink < 3)
        return -1;
    return static_cast<int>(tasks.st_nlink - 2);
}

int CQZGOSOProcess::GetSeccompMode(int pid) {
    return static_cast<int>(StatusNumber(pid, "Seccomp:"));
}

std::pair<int, int> CQZGOSOProcess::GetTracerPidAndSeccompMode(int pid) {
    std::string const text = StatusText(pid);
    return {static_cast<int>(StatusNumberIn(text, "TracerPid:")),
            static_cast<int>(StatusNumberIn(text, "Seccomp:"))};
}

std::vector<std::string> CQZGOSOProcess::GetEnvironmentValues(int pid, char const* name) {
    return GetEnvironmentValues(pid, {name}).front();
}

std::vector<std::vector<std::string>> CQZGOSOProcess::GetEnvironmentValues(
    int pid, std::initializer_list<char const*> names) {
    std::string text;
    int err = 0;
    // The environment of a process is at most a quarter of its stack limit;
    // past this the reading is refused rather than cut.
    constexpr size_t kEnvironmentLimit = 16 * 1024 * 1024;
    if (!ReadProcFile(pid, "environ", kEnvironmentLimit + 1, text, err, ProcText::Memory))
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The environ file couldn't be opened.", err);
    if (text.size() > kEnvironmentLimit)
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The environ file couldn't be accessed.", E2BIG);
    std::vector<std::vector<std::string>> values(names.size());
    // Each variable's name is compared with each name asked up to its "=".
    std::vector<std::string_view> asked(names.begin(), names.end());
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos)
            end = text.size();
        std::string_view const variable(text.data() + at, end - at);
        for (size_t index = 0; index < asked.size(); ++index) {
            std::string_view const name = asked[index];
            if (variable.size() > name.size() && variable[name.size()] == '=' &&
                variable.compare(0, name.size(), name) == 0)
                values[index].emplace_back(variable.substr(name.size() + 1));
        }
        at = end + 1;
    }
    return values;
}

unsigned long long CQZGOSOProcess::GetProcessStartTime(int pid) {
    return static_cast<unsigned long long>(StatField(pid, kStartTimeField));
}

std::optional<CQZGOSOProcess::ProgramStart> CQZGOSOProcess::GetProgramStart(
    std::string const& statText) {
    std::string state;
    long long end = 0;
    if (!StatToken(statText, kStateField, state) || state.size() != 1 ||
        !ParseStatField(statText, kCodeEndField, end))
        return std::nullopt;
    if (state == "t")
        return ProgramStart::HeldByTracer;
    return end != 0 ? ProgramStart::SetUp : ProgramStart::BeingSetUp;
}

CQZGOSOProcess::ProgramStart CQZGOSOProcess::GetProgramStart(int pid) {
    std::optional<ProgramStart> const start = GetProgramStart(StatText(pid));
    if (!start)
        UnreadableStat();
    return *start;
}

long CQZGOSOProcess::GetDescriptorFlags(int pid, int fd, int* error, long long* position) {
    std::string text;
    int err = 0;
    auto const none = [&](int why) {
        if (error != nullptr)
            *error = why;
        return -1L;
    };
    if (!ReadProcFile(pid, ("fdinfo/" + std::to_string(fd)).c_str(), 4096, text, err))
        return none(err);
    if (position != nullptr) {
        size_t const pos = StatusField(text, "pos:");
        char* end = nullptr;
        long long const at =
            pos == std::string::npos ? -1 : std::strtoll(text.c_str() + pos, &end, 10);
        *position = pos == std::string::npos || end == text.c_str() + pos ? -1 : at;
    }
    // "pos:\t0\nflags:\t02000002\n...": octal.
    size_t const at = StatusField(text, "flags:");
    if (at == std::string::npos)
        return none(EINVAL);
    char* end = nullptr;
    errno = 0;
    long const flags = std::strtol(text.c_str() + at, &end, 8);
    return end == text.c_str() + at || errno != 0 || flags < 0 ? none(EINVAL) : flags;
}

bool CQZGOSOProcess::IsRootTrustedFile(std::string const& path) {
    // In a folder all may write, sticky or not, another user could have
    // made the name (a hard link to a file of root's).
    return XIsTrustedPath(path, XTrustedPathKind::kFile, 0, nullptr, nullptr,
                          XStickyFolders::kRefused);
}

namespace {

// The parent of process `pid` as the information of `pidfd`, a pidfd of
// it, gives it (the kernel's ioctl on a pidfd, from Linux 6.13: the same
// parent as the stat line's, with no text formatted or parsed); -1 where it
// does not (an older kernel, an ended process, a thread's id), and the stat
// line is read.
// The kernel's first form of a pidfd's information, 64 bytes: its pids as
// the asking process's pid namespace numbers them, and its credentials as
// its user namespace numbers them (as the status file shows them).
struct PidfdInfo {
    uint64_t mask;
    uint64_t cgroupid;
    uint32_t pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
    uint32_t spare;
};
static_assert(sizeof(PidfdInfo) == 64);
constexpr uint64_t kInfoPid = 1;
constexpr uint64_t kInfoCreds = 2;

// The information of the process of `pidfd`, which must be `pid`'s; false
// where the kernel does not give it (no such request, the process ended) or
// it is another's.
bool InfoOfPidfd(int pidfd, int pid, uint64_t wanted, PidfdInfo& info) {
    constexpr unsigned long kGetInfo = _IOWR(0xFF, 11, PidfdInfo);
    info = PidfdInfo{};
    info.mask = wanted;
    return ::ioctl(pidfd, kGetInfo, &info) == 0 && (info.mask & wanted) == wanted &&
           info.tgid == static_cast<uint32_t>(pid);
}

// The four uids of the process of `pidfd`, which must be `pid`'s, as the
// kernel tells a pidfd's credentials; empty where it does not (no pidfd, a
// kernel without the request, the process ended). `parent` (when not null)
// is told the parent of the same answer.
std::optional<CQZGOSOProcess::Uids> UidsOfPidfd(int pidfd, int pid, int* parent = nullptr) {
    PidfdInfo info{};
    if (pidfd < 0 || !InfoOfPidfd(pidfd, pid, kInfoPid | kInfoCreds, info))
        return std::nullopt;
    if (parent != nullptr && info.ppid <= static_cast<uint32_t>(INT_MAX))
        *parent = static_cast<int>(info.ppid);
    CQZGOSOProcess::Uids uids;
    uids.real = info.ruid;
    uids.effective = info.euid;
    uids.saved = info.suid;
    uids.fileSystem = info.fsuid;
    return uids;
}

int ParentOfPidfd(int pidfd, int pid) {
    PidfdInfo info{};
    if (!InfoOfPidfd(pidfd, pid, kInfoPid, info) || info.ppid > static_cast<uint32_t>(INT_MAX))
        return -1;
    return static_cast<int>(info.ppid);
}

// ParentOfPidfd on a pidfd opened for the call.
int ParentThroughPidfd(int pid) {
#ifdef SYS_pidfd_open
    int const pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        CQZGOSODescriptorShortage::Note(errno);
        return -1;
    }
    int const parent = ParentOfPidfd(pidfd, pid);
    ::close(pidfd);
    return parent;
#else
    return -1;
#endif
}

}  // namespace

int CQZGOSOProcess::GetProcessParentPid(int pid) {
    int const parent = pid > 0 ? ParentThroughPidfd(pid) : -1;
    return parent >= 0 ? parent : static_cast<int>(StatField(pid, kParentField));
}

int CQZGOSOProcessPin::ParentPid() const {
    if (m_pidfd < 0)
        return CQZGOSOProcess::GetProcessParentPid(m_pid);
    int const parent = ParentOfPidfd(m_pidfd, m_pid);
    return parent >= 0 ? parent : static_cast<int>(StatField(m_pid, kParentField));
}

CQZGOSOProcess::Uids CQZGOSOProcessPin::Uids() const {
    std::optional<CQZGOSOProcess::Uids> const told = ::UidsOfPidfd(m_pidfd, m_pid);
    return told ? *told : CQZGOSOProcess::GetProcessUids(m_pid);
}

std::optional<CQZGOSOProcess::Uids> CQZGOSOProcessPin::UidsOfPidfd() {
    return ::UidsOfPidfd(m_pidfd, m_pid, &m_toldParent);
}

CQZGOSOProcess::Uids CQZGOSOProcessPin::UidsOf(int pid, CQZGOSOProcessPin const* pin) {
    return pin != nullptr && pin->Pid() == pid ? pin->Uids() : CQZGOSOProcess::GetProcessUids(pid);
}

MuscleString CQZGOSOProcess::GetProcessFilename(int pid) {
    struct stat image {};
    return TakeProcessFilename(pid, image);
}

MuscleString CQZGOSOProcess::TakeProcessFilename(int pid, struct stat& image) {
    if (::stat(ShortProcPath(pid, "exe").Cstr(), &image) != 0) {
        int err = errno;
        OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU087E",
                  "Failed to get module name.", err);
    }
    return GetProcessFilename(pid, image);
}

MuscleString CQZGOSOProcess::GetProcessFilename(int pid, struct stat const& image) {
    // The image first (the caller took it), then its name: an exec in
    // between gives a name whose file is not the image taken, which is
    // refused below.
    MuscleString const path = ReadProcessFilename(pid);
    ConfirmProcessFilename(path, image);
    return path;
}

MuscleString CQZGOSOProcess::ReadProcessFilename(int pid) {
    // The kernel names the image by its own path, which holds no link and no
    // "." or "..". An image deleted since it started is named "<path>
    // (deleted)", which names no file or another one.
    std::string target;
    int err = 0;
    if (!ReadLink(ShortProcPath(pid, "exe").Cstr(), target, g_linkReader.load()))
        err = errno != 0 ? errno : ENAMETOOLONG;
    else if (target[0] != '/')
        err = ENOENT;
    if (err != 0)
        OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU087E",
                  "Failed to get module name.", err);
    return MuscleString(target.c_str());
}

void CQZGOSOProcess::ConfirmProcessFilename(MuscleString const& path, struct stat const& image) {
    // The path counts only for the file found at it here: in another mount
    // namespace the same name may lead to another file (a bind mount).
    struct stat here {};
    if (::stat(path.Cstr(), &here) != 0) {
        int const err = errno;
        std::string const reason =
            FieldReason("The executable path (%s) is not found in this file system", path.Cstr());
        OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU087E",
                  reason.c_str(), err);
    }
    if (!SameFile(here, image)) {
        std::string const reason = FieldReason(
            "The file at the executable path (%s) is not the image the process runs", path.Cstr());
        OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU087E",
                  reason.c_str(), EINVAL);
    }
}

void CQZGOSOProcess::SetLinkReader(LinkReader reader) {
    g_linkReader = reader != nullptr ? reader : &::readlink;
}

int CQZGOSOProcess::GetProcessPid(MuscleString lockFile, long long owner,
                                  std::optional<CQZGOSOProcessPin>* holderPin,
                                  CQZGOSOProcessPin const* lent) {
    errno = 0;
    // The path comes from a client. O_NONBLOCK: a FIFO put there would
    // otherwise block this thread until a writer comes, that is for ever.
    // O_NOFOLLOW: a link must not point the query at another process's lock.
    FdCloser file{::open(lockFile.Cstr(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd == -1) {
        int const err = errno;
        CQZGOSODescriptorShortage::Note(err);
        std::string reason = FieldReason("The lock file (%s) couldn't be opened", lockFile.Cstr());
        OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU086E",
                  reason.c_str(), err);
    }
    return GetProcessPid(file.fd, lockFile, owner, holderPin, lent);
}

int CQZGOSOProcess::GetProcessPid(int lockFd, MuscleString const& lockFile, long long owner,
                                  std::optional<CQZGOSOProcessPin>* holderPin,
                                  CQZGOSOProcessPin const* lent) {
    errno = 0;
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    // Only a regular file is asked about.
    struct stat status {};
    int err = 0;
    if (::fstat(lockFd, &status) != 0)
        CQZGOSODescriptorShortage::Note(err = errno);
    else if (!S_ISREG(status.st_mode))
        err = EINVAL;
    if (err != 0) {
        std::string reason = FieldReason("The lock file (%s) couldn't be opened", lockFile.Cstr());
        OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU086E",
                  reason.c_str(), err);
    }
    // Another user's file at the name (one planted before the client came)
    // names no holder of this connection.
    if (owner >= 0 && static_cast<long long>(status.st_uid) != owner) {
        std::string reason = FieldReason(
            "The lock file (%s) does not belong to the connection's user", lockFile.Cstr());
        OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU086E",
                  reason.c_str(), EPERM);
    }
    OSO_TRACE(kClass, kSourceFile, "Using temporary lock file: %s", lockFile.Cstr());
    if (::fcntl(lockFd, F_GETLK, &query) == 0 && query.l_type == F_WRLCK) {
        OSO_TRACE(kClass, kSourceFile, "The pid of the process that asking a password is %d",
                  static_cast<int>(query.l_pid));
        // Anyone may open and lock a file that another user left writable:
        // only a holder's own file names it.
        if (query.l_pid > 0) {
            // The holder is pinned, and its four uids are those its pidfd
            // tells (one system call): the pinned process's. Where the
            // kernel tells no pidfd's credentials, it shows a process's
            // effective uid as the owner of its /proc folder (whatever its
            // dumpable state): a holder whose effective uid owns the file
            // needs no read of its status text, which the kernel composes
            // anew from the whole process on every read. Its other uids are
            // read from there.
            std::optional<CQZGOSOProcessPin> pin;
            try {
                if (lent != nullptr && lent->Pid() == query.l_pid)
                    pin.emplace(*lent, CQZGOSOProcessPin::Lent::Yes);
                else
                    pin.emplace(query.l_pid, CQZGOSOProcessPin::SameAskedLater::Yes);
            } catch (CommonUtilsFailedToFindPid const&) {
            }
            std::optional<Uids> const told = pin ? pin->UidsOfPidfd() : std::nullopt;
            bool owned = told && told->Holds(status.st_uid);
            if (!told) {
                QZGShortText<32> folder;
                folder << "/proc/" << static_cast<int>(query.l_pid);
                struct stat holder {};
                owned = ::stat(folder.Cstr(), &holder) == 0 && holder.st_uid == status.st_uid;
                try {
                    if (!owned)
                        owned = GetProcessUids(query.l_pid).Holds(status.st_uid);
                } catch (CommonUtilsFailedToFindOSUser const&) {
                }
            }
            if (!owned) {
                std::string reason = FieldReason(
                    "The lock file (%s) does not belong to its lock holder", lockFile.Cstr());
                OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU086E",
                          reason.c_str(), EPERM);
            }
            if (holderPin != nullptr && pin)
                *holderPin = std::move(pin);
        }
        return query.l_pid;
    }
    err = errno;
    std::string reason =
        FieldReason("The lock details couldn't be retrieved. (File: %s)", lockFile.Cstr());
    OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU086E", reason.c_str(),
              err);
}

bool CQZGOSOProcess::IsOnlyPGInSession(int pid) {
    pid_t session = ::getsid(pid);
    pid_t group = ::getpgid(pid);
    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc) {
        int err = errno;
        CQZGOSODescriptorShortage::Note(err);
        OSO_THROW(UnixCommonUtilsFailedToListProc, kClass, -1, kSourceFile, "QZSCU083E", err);
    }
    while (dirent* entry = ::readdir(proc.get())) {
        char const* name = entry->d_name;
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name))
            continue;
        pid_t other = static_cast<pid_t>(std::atoi(name));
        pid_t otherSession = ::getsid(other);
        if (otherSession == -1 || otherSession != session)
            continue;  // gone meanwhile, or in another session
        pid_t otherGroup = ::getpgid(other);
        if (otherGroup != -1 && otherGroup != group)
            return false;
    }
    return true;
}

int CQZGOSOProcess::SendSignalToPG(int pid, int signal) {
    return ::killpg(::getpgid(pid), signal);
}

int CQZGOSOProcess::GetPGID(int pid) {
    return ::getpgid(pid);
}

int CQZGOSOProcess::GetSID(int pid) {
    return ::getsid(pid);
}

uint64_t CQZGOSOProcess::GetFileInode(MuscleString path) {
    struct stat status {};
    if (::stat(path.Cstr(), &status) != 0)
        OSO_THROW(UnixCommonUtilsFailedToReadAOut, kClass, -1, kSourceFile, "QZSCU091E");
    return static_cast<uint64_t>(status.st_ino);
}

namespace {

CQZGOSOProcess::UserNamespace UserNamespaceAt(std::string const& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The user namespace of the process cannot be read.", errno);
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

}  // namespace

CQZGOSOProcess::UserNamespace CQZGOSOProcess::OwnUserNamespace() {
    return UserNamespaceAt("/proc/self/ns/user");
}

bool CQZGOSOProcess::InUserNamespace(int pid, UserNamespace const& ns) {
    UserNamespace const theirs = UserNamespaceAt(ProcPath(pid, "ns/user"));
    return theirs.device == ns.device && theirs.inode == ns.inode;
}

namespace {

// The fields of one line of a maps text, read from its start: each read
// skips the blanks before its field and is false when the field is not there.
class MapsLine {
public:
    MapsLine(char const* begin, char const* end) : m_at(begin), m_end(end) {}
    template <class T>
    bool Hex(T& value) {
        return Number(value, 16);
    }
    bool Decimal(unsigned long long& value) { return Number(value, 10); }
    // The character `mark` right here (no blank before it).
    bool Mark(char mark) {
        if (m_at == m_end || *m_at != mark)
            return false;
        ++m_at;
        return true;
    }
    // The next run of characters without a blank.
    bool Word(std::string_view& word) {
        SkipBlanks();
        char const* const begin = m_at;
        while (m_at != m_end && *m_at != ' ' && *m_at != '\t')
            ++m_at;
        word = std::string_view(begin, static_cast<size_t>(m_at - begin));
        return !word.empty();
    }
    bool Word() {
        std::string_view ignored;
        return Word(ignored);
    }
    // What follows the blanks after the last field.
    std::string Rest() {
        while (m_at != m_end && *m_at == ' ')
            ++m_at;
        return std::string(m_at, m_end);
    }

private:
    void SkipBlanks() {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t'))
            ++m_at;
    }
    // Digits of `base` (10 or 16, either case), as from_chars takes them;
    // false for none or a number beyond T. A caller maps hundreds of areas,
    // each with five numbers: a loop of its own costs half of from_chars.
    template <class T>
    bool Number(T& value, unsigned base) {
        SkipBlanks();
        T number = 0;
        char const* at = m_at;
        for (; at != m_end; ++at) {
            auto const c = static_cast<unsigned char>(*at);
            unsigned const digit = c >= '0' && c <= '9'   ? c - '0'
                                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : base;
            if (digit >= base)
                break;
            if (number > (std::numeric_limits<T>::max() - digit) / base)
                return false;
            number = static_cast<T>(number * base + digit);
        }
        if (at == m_at)
            return false;
        value = number;
        m_at = at;
        return true;
    }

    char const* m_at;
    char const* m_end;
};

}  // namespace

bool CQZGOSOProcess::InRootMadeUserNamespace(int pid) {
    struct stat own {};
    FdCloser space{::open(ProcPath(pid, "ns/user").c_str(), O_RDONLY | O_CLOEXEC)};
    if (space.fd < 0)
        CQZGOSODescriptorShortage::Note(errno);
    if (space.fd < 0 || ::stat("/proc/self/ns/user", &own) != 0)
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The user namespace of the process cannot be read.", errno);
    // User namespaces nest 32 deep at most.
    for (int depth = 0; depth <= 33; ++depth) {
        struct stat status {};
        if (::fstat(space.fd, &status) != 0)
            return false;
        if (SameFile(status, own))
            return depth > 0;
        uid_t owner = 0;
        if (::ioctl(space.fd, NS_GET_OWNER_UID, &owner) != 0 || owner != 0)
            return false;
        // EPERM: the parent is not below this process's namespace.
        int const parent = ::ioctl(space.fd, NS_GET_PARENT);
        if (parent < 0) {
            CQZGOSODescriptorShortage::Note(errno);
            return false;
        }
        ::close(space.fd);
        space.fd = parent;
    }
    return false;
}

bool CQZGOSOProcess::MayActAsRootInItsUserNamespace(int pid) {
    std::string status;
    std::string map;
    int err = 0;
    if (!ReadProcFile(pid, "status", kStatusLimit, status, err) ||
        !ReadProcFile(pid, "uid_map", kStatusLimit, map, err))
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The capabilities of the process cannot be read.", err);
    for (char const* set : {"CapInh:", "CapPrm:", "CapEff:", "CapAmb:"}) {
        size_t const at = StatusField(status, set);
        if (at == std::string::npos)
            OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                      "The capabilities of the process cannot be read.", EINVAL);
        char* end = nullptr;
        errno = 0;
        unsigned long long const held = std::strtoull(status.c_str() + at, &end, 16);
        if (end == status.c_str() + at || errno != 0 || held != 0)
            return true;
    }
    // "<inside> <outside> <count>" lines, outside as this process's
    // namespace sees it: the uid that is 0 inside, if any.
    std::optional<unsigned long long> root;
    for (size_t at = 0; at < map.size();) {
        size_t end = map.find('\n', at);
        if (end == std::string::npos)
            end = map.size();
        unsigned long long inside = 0, outside = 0, count = 0;
        if (std::sscanf(map.c_str() + at, "%llu %llu %llu", &inside, &outside, &count) == 3 &&
            inside == 0 && count > 0)
            root = outside;
        at = end + 1;
    }
    size_t const ids = StatusField(status, "Uid:");
    unsigned long uids[4] = {};
    if (ids == std::string::npos || !ReadNumbers(status.c_str() + ids, uids, 4))
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The user ids of the process cannot be read.", EINVAL);
    return root && std::find(std::begin(uids), std::end(uids), *root) != std::end(uids);
}

std::vector<CQZGOSOProcess::FileMapping> CQZGOSOProcess::GetFileMappings(int pid) {
    // A process maps at most some 65,000 areas, each line under 4 KiB with
    // its path; past this the reading is refused rather than cut.
    constexpr size_t kMapsLimit = 64 * 1024 * 1024;
    // The text's memory is the thread's, kept from one look to the next up
    // to the maps of a process with a few thousand areas: a look each
    // request would otherwise take fresh pages from the kernel (and fault
    // them in) for a text of a hundred kilobytes.
    constexpr size_t kKeptText = 1024 * 1024;
    thread_local std::string text;
    struct Trim {
        ~Trim() {
            if (text.capacity() > kKeptText)
                std::string().swap(text);
        }
    } const trim;
    int err = 0;
    size_t length = 0;
    if (!ReadProcFile(pid, "maps", kMapsLimit + 1, text, err, ProcText::Paged, &length) ||
        length > kMapsLimit)
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The mappings of the process cannot be read.", err != 0 ? err : EFBIG);
    // "start-end perms offset major:minor inode path"; the path, which may
    // hold blanks, is the rest of the line after the blanks that align it.
    // The fields are read in place: a caller maps hundreds of areas, and a
    // formatted read of each line cost more than the rule's look at the files.
    std::string_view const maps(text.data(), length);
    std::vector<FileMapping> mappings;
    // A line of a file's mapping takes some 70 bytes and more with its path.
    mappings.reserve(maps.size() / 96);
    for (size_t at = 0; at < maps.size();) {
        size_t end = maps.find('\n', at);
        if (end == std::string_view::npos)
            end = maps.size();
        MapsLine line(maps.data() + at, maps.data() + end);
        at = end + 1;
        FileMapping mapping;
        std::string_view perms;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // A line that does not read so is a mapping unknown: no look passes
        // over it.
        if (!line.Hex(mapping.start) || !line.Mark('-') || !line.Hex(mapping.end) ||
            !line.Word(perms) || !line.Word() || !line.Hex(major) || !line.Mark(':') ||
            !line.Hex(minor) || !line.Decimal(inode) || perms.size() < 3)
            OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                      "The mappings of the process cannot be read.", EINVAL);
        // Anonymous memory has no path and the device 00:00, the kernel's
        // own areas a bracketed name. Any other is a file's, whatever its
        // inode number: a FUSE server chooses that number, 0 among them.
        mapping.path = line.Rest();
        if (mapping.path.empty() || mapping.path[0] == '[' || (major == 0 && minor == 0))
            continue;
        mapping.executable = perms[2] == 'x';
        mapping.device = static_cast<uint64_t>(makedev(major, minor));
        mapping.inode = static_cast<uint64_t>(inode);
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

CQZGOSOProcess::MappedFile CQZGOSOProcess::ExamineMappedFile(int pid, FileMapping const& mapping,
                                                             bool readHead) {
    MappedFile file;
    char name[96];
    std::snprintf(name, sizeof name, "/proc/%d/map_files/%llx-%llx", pid, mapping.start,
                  mapping.end);
    int const fd = ::open(name, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        CQZGOSODescriptorShortage::Note(errno);
        return file;
    }
    char link[4096];
    ssize_t const length = ::readlink(name, link, sizeof link);
    file.examined =
        ::fstat(fd, &file.status) == 0 && length > 0 && static_cast<size_t>(length) < sizeof link &&
        mapping.path.compare(0, std::string::npos, link, static_cast<size_t>(length)) == 0 &&
        static_cast<uint64_t>(file.status.st_ino) == mapping.inode;
    // Whether it lies on FUSE is one of its facts: where the file system
    // does not say (a FUSE server may fail the question), it is not examined.
    struct statfs system {};
    file.examined = file.examined && ::fstatfs(fd, &system) == 0;
    file.fuse = file.examined && system.f_type == kFuseMagic;
    if (file.examined && readHead && S_ISREG(file.status.st_mode)) {
        // Opened anew through the descriptor, so that it is the file
        // examined, whatever the mapping is by now.
        char own[64];
        std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
        int const content = ::open(own, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (content < 0)
            CQZGOSODescriptorShortage::Note(errno);
        unsigned char head[4] = {};
        ssize_t const got = content >= 0 ? ::pread(content, head, sizeof head, 0) : -1;
        // A head that cannot be read is no answer: the file is not examined
        // (a shorter file is no ELF object).
        file.examined = got >= 0;
        file.elf = got == sizeof head && std::memcmp(head,
                                                     "\x7F"
                                                     "ELF",
                                                     sizeof head) == 0;
        if (content >= 0)
            ::close(content);
    }
    ::close(fd);
    return file;
}

CQZGOSOProcessPin::CQZGOSOProcessPin(int pid) : CQZGOSOProcessPin(pid, SameAskedLater::Yes) {
    // With a pidfd the pidfd alone tells (Same); one taken of a process
    // that has already ended (a zombie) pins nothing. The object is made
    // once the constructor it delegates to has returned: the destructor
    // closes the pidfd.
    if (m_pidfd >= 0 && !Same()) {
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The process is gone.", ESRCH);
    }
}

CQZGOSOProcessPin::CQZGOSOProcessPin(int pid, SameAskedLater) : m_pid(pid) {
#ifdef SYS_pidfd_open
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (m_pidfd < 0)
        CQZGOSODescriptorShortage::Note(errno);
    if (m_pidfd < 0 && errno == ESRCH)
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The process is gone.", ESRCH);
        // Kernels without pidfds (ENOSYS) or a filter that refuses them: the
        // start time alone tells the process.
#endif
    if (m_pidfd < 0)
        m_start = CQZGOSOProcess::GetProcessStartTime(pid);
}

CQZGOSOProcessPin::CQZGOSOProcessPin(CQZGOSOProcessPin const& owner, Lent)
    : m_pid(owner.m_pid), m_pidfd(owner.m_pidfd), m_start(owner.m_start), m_lender(&owner) {}

CQZGOSOProcessPin::~CQZGOSOProcessPin() {
    if (m_pidfd >= 0 && m_lender == nullptr)
        ::close(m_pidfd);
}

CQZGOSOProcessPin::CQZGOSOProcessPin(CQZGOSOProcessPin&& other) noexcept
    : m_pid(other.m_pid),
      m_pidfd(other.m_pidfd),
      m_start(other.m_start),
      m_toldParent(other.m_toldParent),
      m_lender(other.m_lender) {
    other.m_pidfd = -1;
}

CQZGOSOProcessPin& CQZGOSOProcessPin::operator=(CQZGOSOProcessPin&& other) noexcept {
    if (this != &other) {
        if (m_pidfd >= 0 && m_lender == nullptr)
            ::close(m_pidfd);
        m_pid = other.m_pid;
        m_pidfd = other.m_pidfd;
        m_start = other.m_start;
        m_toldParent = other.m_toldParent;
        m_lender = other.m_lender;
        other.m_pidfd = -1;
    }
    return *this;
}

bool CQZGOSOProcessPin::Same() const {
    if (m_pidfd >= 0) {
        // A pidfd becomes readable once its process has ended.
        pollfd ended{m_pidfd, POLLIN, 0};
        int got;
        do {
            got = ::poll(&ended, 1, 0);
        } while (got < 0 && errno == EINTR);
        // Not ended: the pid is not given to another process before this
        // one has ended (and been reaped), so it still names the pinned
        // process.
        return got == 0;
    }
    try {
        return CQZGOSOProcess::GetProcessStartTime(m_pid) == m_start;
    } catch (CommonUtilsFailedToFindPid const&) {
        return false;
    }
}
