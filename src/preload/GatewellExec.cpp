#include "preload/GatewellExec.h"

#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "preload/GatewellState.h"
#include "preload/RUXCC.h"

extern char** environ;

namespace gatewell {
namespace {

constexpr size_t kMaxEntries = 255;
constexpr int kScriptDepth = 4;  // the kernel's own limit of nested interpreters

// Where /opt/TOLXzel/$LIB/libgatewell.so leads a program of each word size.
char const* const kGuard64[] = {"/opt/TOLXzel/lib/x86_64-linux-gnu/libgatewell.so", nullptr};
char const* const kGuard32[] = {"/opt/TOLXzel/lib/i386-linux-gnu/libgatewell.so",
                                "/opt/TOLXzel/lib32/libgatewell.so", nullptr};

enum GuardName : int {
    kLdPreload,
    kLdAoutPreload,
    kLdElfPreload,
    kPreloadType,
    kRsProvPort,
    kRsUuid,
    kAllowList,
    kDenyList,
    kGuardNames,
};

char const* const kNames[kGuardNames] = {
    "LD_PRELOAD",
    "LD_AOUT_PRELOAD",
    "LD_ELF_PRELOAD",
    "PRELOAD_TYPE",
    "RS_PROV_PORT",
    "RS_UUID",
    "PRELOAD_ALLOW_WRITEABLE_PATH",
    "PRELOAD_DENY_WRITEABLE_PATH",
};

// The guard variable an entry sets, by its exact name; -1 for any other.
int CheckEnv(char const* entry) {
    char const* equals = std::strchr(entry, '=');
    size_t const length =
        equals != nullptr ? static_cast<size_t>(equals - entry) : std::strlen(entry);
    for (int i = 0; i < kGuardNames; ++i)
        if (std::strlen(kNames[i]) == length && std::strncmp(entry, kNames[i], length) == 0)
            return i;
    return -1;
}

// The entry the guard writes for `name`; false when the program gets none.
bool FixCurrEnvVar(int name, CommandRules const& rules, std::string& out) {
    auto const set = [&](char const* value) {
        out = std::string(kNames[name]) + "=" + value;
        return true;
    };
    bool const paths = IsWritablePathRestrictionEnabled(rules.preloadType);
    switch (name) {
        case kLdPreload:
            return rules.preloadType != 0 && set(kPreloadValue);
        case kLdAoutPreload:
        case kLdElfPreload:
            return set("");
        case kPreloadType:
            return set(std::to_string(rules.preloadType).c_str());
        case kRsProvPort:
            return PortText() != nullptr && set(PortText());
        case kRsUuid:
            return RSUUIDText() != nullptr && set(RSUUIDText());
        case kAllowList:
            return paths && rules.hasAllow && set(rules.allow.c_str());
        case kDenyList:
            return paths && rules.hasDeny && set(rules.deny.c_str());
        default:
            return false;
    }
}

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

template <class Header, class Program>
bool ElfHasInterpreter(int fd, unsigned char const* ident) {
    Header header{};
    if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header.e_ident, ident, EI_NIDENT) != 0 || header.e_phentsize != sizeof(Program))
        return false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Program program{};
        off_t const at =
            static_cast<off_t>(header.e_phoff) + static_cast<off_t>(i) * sizeof program;
        if (::pread(fd, &program, sizeof program, at) != static_cast<ssize_t>(sizeof program))
            return false;
        if (program.p_type == PT_INTERP)
            return true;
    }
    return false;
}

// What the loader makes of the program at `path`: `error` 0 for an ELF
// file (of `elfClass`, with or without an interpreter) or a script whose
// interpreter is one, ENOEXEC for a file of neither kind (a shell then
// reads it as a script of its own), EACCES for one that cannot be read or
// nests scripts too deep.
struct Loader {
    int error = EACCES;
    int elfClass = ELFCLASSNONE;
    bool interpreter = false;
};

Loader Inspect(char const* path, int depth) {
    Loader loader;
    int const fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return loader;
    unsigned char start[256] = {};
    ssize_t const got = ::pread(fd, start, sizeof start - 1, 0);
    if (got >= SELFMAG && std::memcmp(start, ELFMAG, SELFMAG) == 0) {
        loader.error = 0;
        loader.elfClass = start[EI_CLASS];
        loader.interpreter = loader.elfClass == ELFCLASS64
                                 ? ElfHasInterpreter<Elf64_Ehdr, Elf64_Phdr>(fd, start)
                                 : loader.elfClass == ELFCLASS32 &&
                                       ElfHasInterpreter<Elf32_Ehdr, Elf32_Phdr>(fd, start);
    } else if (got >= 2 && start[0] == '#' && start[1] == '!') {
        std::string const line(reinterpret_cast<char*>(start) + 2, static_cast<size_t>(got - 2));
        size_t const begin = line.find_first_not_of(" \t");
        size_t const end = line.find_first_of(" \t\n", begin);
        if (begin != std::string::npos && end != std::string::npos && depth < kScriptDepth)
            loader = Inspect(line.substr(begin, end - begin).c_str(), depth + 1);
    } else {
        loader.error = ENOEXEC;
    }
    ::close(fd);
    return loader;
}

// Whether the guard's fixed path leads to a library for programs of
// `elfClass` (the folders the loader's $LIB names for that word size).
bool GuardInstalledFor(int elfClass) {
    char const* const* paths = elfClass == ELFCLASS64 ? kGuard64 : kGuard32;
    for (; *paths != nullptr; ++paths)
        if (::access(*paths, F_OK) == 0)
            return true;
    return false;
}

// One question at a time per process (the client's manager and stored
// answer are process-wide); a child forked during a question starts with
// the lock free.
pthread_mutex_t g_question = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_questionOnce = PTHREAD_ONCE_INIT;

void FreeQuestionInChild() {
    pthread_mutex_init(&g_question, nullptr);
}

void RegisterQuestionLock() {
    pthread_atfork(nullptr, nullptr, FreeQuestionInChild);
}

bool AskService(char const* command, char* const* argv, bool resolvePath,
                char const* const* extraInfo, CommandRules& rules);

}  // namespace

CommandRules OwnRules() {
    CommandRules rules;
    rules.preloadType = CommandPreloadType();
    rules.hasAllow = AllowWritablePath() != nullptr;
    rules.allow = rules.hasAllow ? AllowWritablePath() : "";
    rules.hasDeny = DenyWritablePath() != nullptr;
    rules.deny = rules.hasDeny ? DenyWritablePath() : "";
    return rules;
}

bool IsCommandAllowed(char const* command, char* const* argv, bool resolvePath,
                      char const* const* extraInfo, CommandRules& rules) {
    pthread_once(&g_questionOnce, RegisterQuestionLock);
    pthread_mutex_lock(&g_question);
    bool const allowed = AskService(command, argv, resolvePath, extraInfo, rules);
    pthread_mutex_unlock(&g_question);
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
    Log(1, "Preparing environment for exec call.\n");
    if (env == nullptr)
        env = environ;
    Log(1, "Going over current env vector.\n");
    bool seen[kGuardNames] = {};
    std::vector<std::string> guard;  // the guard's entries, each once
    std::vector<std::string> ordinary;
    std::vector<std::pair<bool, size_t>> order;  // (guard entry?, index)
    for (char* const* entry = env; entry != nullptr && *entry != nullptr; ++entry) {
        int const name = CheckEnv(*entry);
        if (name < 0) {
            Log(1, "Copying %.*s.\n", static_cast<int>(std::strcspn(*entry, "=")), *entry);
            order.emplace_back(false, ordinary.size());
            ordinary.emplace_back(*entry);
            continue;
        }
        Log(1, "Found %s.\n", kNames[name]);
        if (seen[name])
            continue;  // a second entry of the name: the program gets one
        seen[name] = true;
        std::string fixed;
        if (FixCurrEnvVar(name, rules, fixed)) {
            Log(1, "Editing %s.\n", kNames[name]);
            order.emplace_back(true, guard.size());
            guard.push_back(fixed);
        } else if (name == kRsProvPort || name == kRsUuid) {
            // A value this process does not know goes on as it is.
            Log(1, "Copying %s.\n", kNames[name]);
            order.emplace_back(false, ordinary.size());
            ordinary.emplace_back(*entry);
        } else {
            Log(1, "Removing %s.\n", kNames[name]);
        }
    }
    for (int name = 0; name < kGuardNames; ++name) {
        std::string fixed;
        bool const restricted = IsRestrictedShellRestrictionEnabled(rules.preloadType);
        if (seen[name] || ((name == kRsProvPort || name == kRsUuid) && !restricted) ||
            !FixCurrEnvVar(name, rules, fixed))
            continue;
        Log(1, "Adding %s.\n", kNames[name]);
        order.emplace_back(true, guard.size());
        guard.push_back(fixed);
    }
    size_t room = kMaxEntries > guard.size() ? kMaxEntries - guard.size() : 0;
    if (ordinary.size() > room)
        Log(1, "Number of environment variables is greater than 256. Setting it to 255.\n");
    std::vector<std::string> out;
    for (auto const& [isGuard, index] : order) {
        if (isGuard) {
            out.push_back(guard[index]);
        } else if (room > 0) {
            out.push_back(ordinary[index]);
            --room;
        }
    }
    return out;
}

int DecideStart(char const* path, char* const* argv, CommandRules& rules) {
    if (!GetPreloadType(true))
        return EACCES;
    if (IsNoExecRestrictionEnabled()) {
        Report(kMsgNoExec);
        return EACCES;
    }
    if (path == nullptr || !DoesFileExist(path))
        return ENOENT;
    rules = OwnRules();
    Loader const loader = Inspect(path, 0);
    if (IsRestrictedShellRestrictionEnabled(ShellPreloadType())) {
        Log(1, "Restricted shell enabled.\n");
        if (loader.error != 0)
            return loader.error;
        if (!loader.interpreter) {
            Log(1, "Program %s has no ELF interpreter.\n", path);
            return EACCES;
        }
        if (!IsCommandAllowed(path, argv, true, nullptr, rules))
            return EACCES;
    }
    // A program that is to run guarded, but for whose word size the loader
    // would find no guard, would run without it.
    if (rules.preloadType != 0 && loader.error == 0 && loader.interpreter &&
        !GuardInstalledFor(loader.elfClass)) {
        Log(1, "No guard installed for the word size of %s.\n", path);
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
