#include "preload/GatewellExec.h"

#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "VQOSLib/xtrustedpathunix.h"
#include "preload/GatewellKernel.h"
#include "preload/GatewellState.h"
#include "preload/RUXCC.h"
#include "preload/Rules/GatewellEnvironment.h"

extern char** environ;

namespace gatewell {
namespace {

constexpr int kScriptDepth = 4;  // the kernel's own limit of nested interpreters

// The first value of an answer field; false when the answer lacks it.
bool FirstValue(char const* field, std::string& out) {
    char** values = RUXCC_GetResponseAttribute(field);
    bool const found = values != nullptr && values[0] != nullptr;
    if (found)
        out = values[0];
    RUXCC_ReleaseAttributeData(&values);
    return found;
}

bool ParseDecimal(std::string const& text, int& out) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long long const value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

// One writable-path list of the answer; its RUXPL011E when missing.
bool ReadList(char const* uuid, char const* command, char const* step, char const* name,
              char const* field, char const* restriction, bool& has, std::string& list) {
    Log(1, "Getting command's %s writable path (UUID: %s, filename: %s).\n", step, uuid, command);
    has = FirstValue(field, list);
    if (has) {
        Log(1, "%s writable path for command is %s.\n", name, list.c_str());
        return true;
    }
    std::string const message = std::string("RUXPL011E Failed to get ") + restriction +
                                " Writable Path restriction for command";
    Report(message.c_str());
    return false;
}

bool ReadRules(char const* uuid, char const* command, CommandRules& rules) {
    bool complete = true;
    std::string text;
    Log(1, "Getting command's bit level (UUID: %s, filename: %s).\n", uuid, command);
    if (FirstValue("CmdBitLevel", text) && (text == "32" || text == "64")) {
        rules.bitLevel = text == "32" ? 32 : 64;
        Log(1, "Command %s is %s bit.\n", command, text.c_str());
    } else {
        Log(1, "Failed to get command's bit level from RS cmd response(UUID: %s, filename: %s).\n",
            uuid, command);
    }
    Log(1, "Getting command's prelaod type (UUID: %s, filename: %s).\n", uuid, command);
    if (FirstValue("PreloadType", text) && ParseDecimal(text, rules.preloadType)) {
        Log(1, "Preload type for command is %d.\n", rules.preloadType);
    } else {
        Report("RUXPL011E Failed to get Preload Type for command");
        complete = false;
    }
    complete = ReadList(uuid, command, "allowed", "Allowed", "AllowWritablePath", "Allow",
                        rules.hasAllow, rules.allow) &&
               complete;
    complete = ReadList(uuid, command, "denied", "Denied", "DenyWritablePath", "Deny",
                        rules.hasDeny, rules.deny) &&
               complete;
    return complete;
}

// The names of the system's loaders, one for each word size the guard is
// built for (and x32's): the loader that an interpreter names must be one of
// these by its canonical path.
char const* const kLoaders[] = {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux.so.2",
                                "/libx32/ld-linux-x32.so.2", nullptr};

// Whether `path` and every folder above it are root's and writable by no
// one else: a name that only root can change.
bool OnlyRootChanges(std::string path) {
    for (;;) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || status.st_uid != 0 ||
            !XOnlyOwnerMayWrite(status))
            return false;
        if (path == "/")
            return true;
        size_t const slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// Whether the interpreter an ELF file names (`named`, as the kernel reads
// it) is one of the system's loaders: its canonical path is a loader's, and
// only root can change that file. Any other interpreter, a static program
// of the user's among them, would run without the guard.
bool IsSystemLoader(char const* named) {
    char interpreter[PATH_MAX] = {};
    if (::realpath(named, interpreter) == nullptr)
        return false;
    for (char const* const* loader = kLoaders; *loader != nullptr; ++loader) {
        char canonical[PATH_MAX] = {};
        if (::realpath(*loader, canonical) != nullptr && std::strcmp(canonical, interpreter) == 0)
            return OnlyRootChanges(interpreter);
    }
    return false;
}

// Whether the ELF file names an interpreter and it is one of the system's
// loaders.
template <class Header, class Segment>
bool ElfHasSystemLoader(int fd, unsigned char const* ident) {
    Header header{};
    if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header.e_ident, ident, EI_NIDENT) != 0 || header.e_phentsize != sizeof(Segment))
        return false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Segment segment{};
        off_t const at =
            static_cast<off_t>(header.e_phoff) + static_cast<off_t>(i) * sizeof segment;
        if (::pread(fd, &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment))
            return false;
        if (segment.p_type != PT_INTERP)
            continue;
        // The kernel reads the name whole, ending in its null.
        char named[PATH_MAX] = {};
        if (segment.p_filesz < 2 || segment.p_filesz > sizeof named ||
            ::pread(fd, named, segment.p_filesz, static_cast<off_t>(segment.p_offset)) !=
                static_cast<ssize_t>(segment.p_filesz) ||
            named[segment.p_filesz - 1] != '\0')
            return false;
        return IsSystemLoader(named);
    }
    return false;
}

std::string DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// A set-id program, or one with file capabilities: the loader runs it in
// secure mode, where it drops the guard.
bool RaisesPrivileges(int fd, struct stat const& status) {
    bool const setId = (status.st_mode & S_ISUID) != 0 ||
                       ((status.st_mode & S_ISGID) != 0 && (status.st_mode & S_IXGRP) != 0);
    return setId || ::getxattr(DescriptorPath(fd).c_str(), "security.capability", nullptr, 0) >= 0;
}

// The interpreter line of a script: the interpreter and its one optional
// argument, as the kernel reads them (false when the line does not end
// within what was read).
bool ScriptLine(unsigned char const* start, ssize_t got, std::string& interpreter,
                std::string& argument) {
    std::string const text(reinterpret_cast<char const*>(start) + 2, static_cast<size_t>(got - 2));
    size_t const end = text.find('\n');
    if (end == std::string::npos)
        return false;
    std::string const line = text.substr(0, end);
    size_t const begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return false;
    size_t const stop = line.find_first_of(" \t", begin);
    interpreter = line.substr(begin, stop == std::string::npos ? std::string::npos : stop - begin);
    size_t const from = stop == std::string::npos ? stop : line.find_first_not_of(" \t", stop);
    size_t const last = line.find_last_not_of(" \t");
    argument = from == std::string::npos ? "" : line.substr(from, last - from + 1);
    return true;
}

// Fills `program` from `fd` (O_PATH, owned by `program` from here on), the
// file that `asGiven` names; a script is followed to its interpreter.
void Inspect(int fd, std::string const& asGiven, int depth, Program& program) {
    program.Own(fd);
    program.error = EACCES;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return;
    int const readable = ::open(DescriptorPath(fd).c_str(), O_RDONLY | O_CLOEXEC);
    if (readable < 0)
        return;
    unsigned char start[256] = {};
    ssize_t const got = ::pread(readable, start, sizeof start - 1, 0);
    std::string interpreter, argument;
    if (got >= SELFMAG && std::memcmp(start, ELFMAG, SELFMAG) == 0) {
        program.error = 0;
        program.elfClass = start[EI_CLASS];
        program.interpreter = program.elfClass == ELFCLASS64
                                  ? ElfHasSystemLoader<Elf64_Ehdr, Elf64_Phdr>(readable, start)
                                  : program.elfClass == ELFCLASS32 &&
                                        ElfHasSystemLoader<Elf32_Ehdr, Elf32_Phdr>(readable, start);
        program.raisesPrivileges = RaisesPrivileges(fd, status);
    } else if (got >= 2 && start[0] == '#' && start[1] == '!') {
        if (depth < kScriptDepth && ScriptLine(start, got, interpreter, argument)) {
            // The kernel's arguments for a script: the interpreter, its
            // argument, the script as it was named, then argv[1...].
            std::vector<std::string> tail;
            if (!argument.empty())
                tail.push_back(argument);
            tail.push_back(asGiven);
            int const next = ::open(interpreter.c_str(), O_PATH | O_CLOEXEC);
            if (next >= 0) {
                Inspect(next, interpreter, depth + 1, program);
                if (program.front.empty())
                    program.front.push_back(interpreter);
                program.front.insert(program.front.end(), tail.begin(), tail.end());
            } else {
                program.error = errno;
            }
        }
    } else {
        program.error = ENOEXEC;
    }
    ::close(readable);
}

// Whether the guard's fixed path leads to a library for programs of
// `elfClass` (the folders the loader's $LIB names for that word size).
bool GuardInstalledFor(int elfClass) {
    for (char const* const* paths = GuardLibraries(elfClass); *paths != nullptr; ++paths)
        if (::access(*paths, F_OK) == 0)
            return true;
    return false;
}

// One question at a time per process (the client's manager and stored
// answer are process-wide); a child forked during a question starts with
// the lock free.
pthread_mutex_t g_question = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_questionOnce = PTHREAD_ONCE_INIT;

// Whether this thread is asking a question now.
__attribute__((tls_model("initial-exec"))) thread_local bool t_asking = false;

void FreeQuestionInChild() {
    pthread_mutex_init(&g_question, nullptr);
}

void RegisterQuestionLock() {
    pthread_atfork(nullptr, nullptr, FreeQuestionInChild);
}

bool AskService(char const* command, char* const* argv, bool resolvePath,
                char const* const* extraInfo, CommandRules& rules);

}  // namespace

bool IsCommandAllowed(char const* command, char* const* argv, bool resolvePath,
                      char const* const* extraInfo, CommandRules& rules) {
    // A signal handler that interrupted this thread's own question: the
    // question's lock is this thread's, nothing more is asked.
    if (t_asking) {
        Log(1, "Command %s not asked inside a question.\n", command);
        return false;
    }
    pthread_once(&g_questionOnce, RegisterQuestionLock);
    // The question may take up to the service's time-out: signals reach
    // the caller meanwhile.
    // The mark is set before the lock is taken, and cleared after it is
    // left, so that a handler never waits for a lock of its own thread.
    CallerSignals const waits;
    t_asking = true;
    pthread_mutex_lock(&g_question);
    bool const allowed = AskService(command, argv, resolvePath, extraInfo, rules);
    pthread_mutex_unlock(&g_question);
    t_asking = false;
    return allowed;
}

namespace {

bool AskService(char const* command, char* const* argv, bool resolvePath,
                char const* const* extraInfo, CommandRules& rules) {
    Log(1, "Command to check: %s\n", command);
    if (!GetProviderPort(true) || !GetRSUUID(true))
        return false;
    Log(1, "Port is %s.\n", PortText());
    Log(1, "RS UUID is %s.\n", RSUUIDText());
    if (!InUserNamespaceOfLoad()) {
        Report(kMsgOtherUserNamespace);
        return false;
    }
    char* uuid = RUXCC_GetUUID();
    if (uuid == nullptr)
        return false;
    Log(1, "UUID is %s.\n", uuid);
    bool allowed = false;
    if (RUXCC_Init(uuid, ProviderPort()) == 0) {
        Log(1, "RUX Lib initialized (UUID: %s).\n", uuid);
        int count = 0;
        while (argv != nullptr && argv[count] != nullptr)
            ++count;
        Log(1, "Running RS cmd request(UUID: %s, filename: %s).\n", uuid, command);
        if (RUXCC_RunExecRSCmdRequest(command, count > 0 ? count - 1 : 0,
                                      count > 0 ? const_cast<char**>(argv + 1) : nullptr,
                                      RSUUIDText(), resolvePath ? 1 : 0, extraInfo) == 0) {
            Log(1, "Getting RS cmd response(UUID: %s, filename: %s).\n", uuid, command);
            std::string rc;
            if (!FirstValue("Rc", rc))
                Log(1, "Failed to get RC from RS cmd response(UUID: %s, filename: %s).\n", uuid,
                    command);
            else
                Log(1, rc == "true" ? "Command %s allowed.\n" : "Command %s NOT allowed.\n",
                    command);
            if (rc == "true") {
                CommandRules answered;
                allowed = ReadRules(uuid, command, answered);
                if (allowed)
                    rules = answered;
            } else {
                Log(1, "Getting RS cmd error message(UUID: %s, filename: %s).\n", uuid, command);
                std::string message;
                if (FirstValue("ErrorMessage", message))
                    Report(message.c_str());
                else
                    Log(1,
                        "Failed to get error message from RS cmd response(UUID: %s, filename: "
                        "%s).\n",
                        uuid, command);
            }
        }
        Log(1, "Terminating RUX Lib.\n");
        RUXCC_Terminate();
    }
    std::free(uuid);
    return allowed;
}

}  // namespace

std::vector<std::string> PrepareEnvironmentforExec(char* const* env, CommandRules const& rules) {
    HandedValues handed;
    handed.port = PortText();
    handed.uuid = RSUUIDText();
    handed.shellTemp = ShellTempFolder();
    std::string const filters = FiltersHandedTo(rules);
    handed.filters = filters.empty() ? nullptr : filters.c_str();
    handed.traceLevel = TraceLevelText();
    handed.traceFolder = TraceFolder();
    return StartedEnvironment(env != nullptr ? env : environ, rules, handed, Log);
}

Program::~Program() {
    for (int owned : m_owned)
        if (owned >= 0)
            ::close(owned);
}

void Program::Own(int descriptor) {
    m_owned.push_back(descriptor);
    fd = descriptor;
}

std::vector<std::string> Program::Arguments(char* const* argv) const {
    std::vector<std::string> arguments(front);
    size_t const first = front.empty() ? 0 : 1;
    for (size_t i = 0; argv != nullptr && argv[i] != nullptr; ++i)
        if (i >= first)
            arguments.emplace_back(argv[i]);
    return arguments;
}

std::string Program::SpawnPath(int floor) {
    for (int& owned : m_owned) {
        int const moved = DescriptorAbove(owned, floor);
        if (owned == fd)
            fd = moved;
        owned = moved;
    }
    // The name in its folder, when only root can change that folder: the
    // started program keeps its name as its command name.
    char target[PATH_MAX] = {};
    ssize_t const length = ::readlink(DescriptorPath(fd).c_str(), target, sizeof target - 1);
    char const* slash = length > 1 && target[0] == '/' ? std::strrchr(target, '/') : nullptr;
    if (slash != nullptr && slash[1] != '\0') {
        std::string const folder(target, slash == target ? 1 : static_cast<size_t>(slash - target));
        int const held =
            DescriptorAbove(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), floor);
        struct stat folderStatus {
        }, there{}, file{};
        if (held >= 0) {
            m_owned.push_back(held);
            if (::fstat(held, &folderStatus) == 0 && folderStatus.st_uid == 0 &&
                XOnlyOwnerMayWrite(folderStatus) &&
                ::fstatat(held, slash + 1, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                ::fstat(fd, &file) == 0 && there.st_dev == file.st_dev &&
                there.st_ino == file.st_ino)
                return DescriptorPath(held) + "/" + (slash + 1);
        }
    }
    return DescriptorPath(fd);
}

namespace {

int OpenProgram(int dirfd, char const* path, int flags, std::string const& asGiven,
                Program& program) {
    if (path == nullptr)
        return ENOENT;
    int const fd =
        (flags & AT_EMPTY_PATH) != 0 && *path == '\0'
            ? ::open(DescriptorPath(dirfd).c_str(), O_PATH | O_CLOEXEC)
            : ::openat(dirfd, path,
                       O_PATH | O_CLOEXEC | ((flags & AT_SYMLINK_NOFOLLOW) != 0 ? O_NOFOLLOW : 0));
    if (fd < 0)
        return errno;
    char judged[PATH_MAX] = {};
    ssize_t const length = ::readlink(DescriptorPath(fd).c_str(), judged, sizeof judged - 1);
    program.path = length > 0 ? std::string(judged, static_cast<size_t>(length)) : asGiven;
    Inspect(fd, asGiven, 0, program);
    return 0;
}

}  // namespace

int DecideStart(int dirfd, char const* path, int flags, std::string const& asGiven,
                char* const* argv, Program& program, CommandRules& rules) {
    if (!GetPreloadType(true))
        return EACCES;
    if (IsNoExecRestrictionEnabled()) {
        Report(kMsgNoExec);
        return EACCES;
    }
    if (int const missing = OpenProgram(dirfd, path, flags, asGiven, program); missing != 0)
        return missing;
    rules = OwnRules();
    char const* const judged = program.path.c_str();
    if (IsRestrictedShellRestrictionEnabled(ShellPreloadType())) {
        Log(1, "Restricted shell enabled.\n");
        // Nothing is asked from another user namespace, where the owners of
        // files, the system's loader among them, read differently too.
        if (!InUserNamespaceOfLoad()) {
            Report(kMsgOtherUserNamespace);
            return EACCES;
        }
        if (program.error != 0)
            return program.error;
        if (!program.interpreter) {
            Log(1, "Program %s has no ELF interpreter of the system's.\n", judged);
            return EACCES;
        }
        if (program.raisesPrivileges) {
            Log(1, "Program %s is set-id or has file capabilities.\n", judged);
            return EACCES;
        }
        if (!IsCommandAllowed(judged, argv, true, nullptr, rules))
            return EACCES;
    }
    // A program that is to run guarded, but for whose word size the loader
    // would find no guard, would run without it.
    if (rules.preloadType != 0 && program.error == 0 && program.interpreter &&
        !GuardInstalledFor(program.elfClass)) {
        Log(1, "No guard installed for the word size of %s.\n", judged);
        return EACCES;
    }
    return 0;
}

std::vector<char*> EnvironmentPointers(std::vector<std::string>& entries) {
    std::vector<char*> pointers;
    pointers.reserve(entries.size() + 1);
    for (std::string& entry : entries)
        pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace gatewell
