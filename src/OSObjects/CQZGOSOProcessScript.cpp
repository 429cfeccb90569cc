// The shells' rules for the script a shell process runs: which argument
// of its command line names the script, which of its descriptors holds it,
// and whether the file found there is the one named (CQZGOSOProcess::
// FindScript and the rules it is made of).

#include "OSObjects/CQZGOSOProcess.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOProcessRead.h"
#include "OSObjects/CQZGOSOShellRows.h"
#include "OSObjects/CQZGOSOTrace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace osoprocess_detail;

namespace {

// The unit its lines name: CQZGOSOProcess's, whose rules these are.
constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOProcess";
constexpr char const* kClass = CQZGOSOProcess::__class__;
// The command line up to the script's name (options come first) and the
// environment's variables; longer ones are not read.
constexpr size_t kCmdlineLimit = 65536;
constexpr size_t kEnvironLimit = 4 * 1024 * 1024;
// A word of the caller's (an option, a variable's name) in a reason is
// shown as a field of at most this many bytes, which leaves the reason
// room within its bound.
constexpr size_t kWordShown = 100;

std::string Basename(std::string const& path) {
    size_t const slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether zsh started under `name` (or given it to --emulate) emulates sh
// or ksh: by its first letter, after an "r" (restricted): "s" and "b" sh,
// "k" ksh; "c" is csh, anything else zsh.
bool EmulatesSh(std::string const& name) {
    size_t const first = name.size() > 1 && name[0] == 'r' ? 1 : 0;
    char const letter = first < name.size() ? name[first] : '\0';
    return letter == 's' || letter == 'b' || letter == 'k';
}

// Up to `limit` bytes of the file, read in steps; false when it cannot be
// opened or read.
bool ReadWhole(std::string const& path, std::vector<char>& out, size_t limit) {
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd == -1) {
        CQZGOSODescriptorShortage::Note(errno);
        return false;
    }
    out.clear();
    for (;;) {
        size_t const have = out.size();
        size_t const step = std::min<size_t>(limit - have, 16384);
        if (step == 0)
            return true;
        out.resize(have + step);
        ssize_t const got = ::read(file.fd, out.data() + have, step);
        if (got < 0 && errno == EINTR) {
            out.resize(have);
            continue;
        }
        out.resize(have + static_cast<size_t>(got < 0 ? 0 : got));
        if (got <= 0)
            return got == 0;
    }
}

// The NUL-terminated texts within the bytes; the last may be cut.
std::vector<std::string> Arguments(std::vector<char> const& bytes) {
    std::vector<std::string> args;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = at;
        while (end < bytes.size() && bytes[end] != '\0')
            ++end;
        args.emplace_back(bytes.data() + at, end - at);
        at = end + 1;
    }
    return args;
}

// The flags the kernel shows in /proc/<pid>/fdinfo (its own values, which
// the C library's headers need not share: O_LARGEFILE is 0 there on 64-bit
// builds).
constexpr long kKernelPath = 010000000;
#if defined(__aarch64__) || defined(__arm__)
constexpr long kKernelLargeFile = 0400000;
#elif defined(__powerpc__)
constexpr long kKernelLargeFile = 0200000;
#else
constexpr long kKernelLargeFile = 0100000;
#endif

// Where the rule of the row looks beyond a descriptor's flags
// (CQZGOSOProcess::ShellDescriptor).
bool LooksAt(CQZGOSOShellRow::Descriptors const& rule, int fd, bool closeOnExec) {
    return fd >= rule.lowest && (closeOnExec || !rule.closeOnExecOnly);
}

// Every descriptor of the process from 3 up, in ascending order, with what
// its file is where the rule of the row looks at it. False with the reason where the descriptors
// cannot be listed, or one that stays open cannot be examined (a file of a
// FUSE file system that root may not look into, or whose server refuses
// the question, the daemon refused a descriptor): a descriptor that could
// be the script is never passed over. One closed meanwhile is no longer
// there.
bool ShellDescriptors(int pid, CQZGOSOShellRow::Descriptors const& rule,
                      std::vector<CQZGOSOProcess::ShellDescriptor>& found, std::string& unread) {
    found.clear();
    std::string const folder = ProcPath(pid, "fd");
    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    auto const fail = [&](std::string const& what, int error) {
        CQZGOSODescriptorShortage::Note(error);
        unread = what + " (" + std::strerror(error) + ")";
        return false;
    };
    std::unique_ptr<DIR, DirCloser> fds(::opendir(folder.c_str()));
    if (!fds)
        return fail("the shell's descriptors cannot be listed", errno);
    for (;;) {
        errno = 0;
        dirent* const entry = ::readdir(fds.get());
        if (entry == nullptr) {
            if (errno != 0)
                return fail("the shell's descriptors cannot be listed", errno);
            break;
        }
        char const* name = entry->d_name;
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name))
            continue;
        int const fd = std::atoi(name);
        if (fd <= 2)
            continue;
        std::string const entryPath = folder + "/" + name;
        // Whether the descriptor is still open: its own entry, not followed.
        auto const closed = [&]() {
            struct stat link {};
            return ::lstat(entryPath.c_str(), &link) != 0 && errno == ENOENT;
        };
        int error = 0;
        long long position = -1;
        long const flags = CQZGOSOProcess::GetDescriptorFlags(pid, fd, &error, &position);
        if (flags < 0) {
            if (error == ENOENT || closed())
                continue;
            return fail("the shell's descriptor " + std::to_string(fd) + " cannot be read",
                        error != 0 ? error : EINVAL);
        }
        CQZGOSOProcess::ShellDescriptor held;
        held.fd = fd;
        held.closeOnExec = (flags & O_CLOEXEC) != 0;
        // A shell opens its script for reading only: a descriptor opened
        // otherwise holds none, whatever its file.
        bool const forReading = (flags & O_ACCMODE) == O_RDONLY && (flags & kKernelPath) == 0;
        struct stat status {};
        if (forReading && LooksAt(rule, fd, held.closeOnExec)) {
            if (::stat(entryPath.c_str(), &status) != 0) {
                int const statError = errno;
                if (closed())
                    continue;
                return fail("the shell's descriptor " + std::to_string(fd) + " cannot be examined",
                            statError);
            }
            held.regular = S_ISREG(status.st_mode);
            held.unread = held.regular && position == 0;
            held.device = static_cast<uint64_t>(status.st_dev);
            held.inode = static_cast<uint64_t>(status.st_ino);
            bool readsText = held.regular || S_ISBLK(status.st_mode) ||
                             (S_ISCHR(status.st_mode) && status.st_rdev != makedev(1, 3));
            if (S_ISFIFO(status.st_mode)) {
                // A pipe of no file shows "pipe:[...]": a script only when it
                // was opened by a name, not made by pipe().
                std::string link;
                readsText = (ReadLink(entryPath, link) && link[0] == '/') ||
                            (flags & kKernelLargeFile) != 0;
            }
            held.couldBeScript = readsText;
        }
        found.push_back(held);
    }
    std::sort(found.begin(), found.end(),
              [](CQZGOSOProcess::ShellDescriptor const& a,
                 CQZGOSOProcess::ShellDescriptor const& b) { return a.fd < b.fd; });
    return true;
}

// Whether `status` is of the file on the descriptor.
bool Holds(CQZGOSOProcess::ShellDescriptor const& held, struct stat const& status) {
    return static_cast<uint64_t>(status.st_dev) == held.device &&
           static_cast<uint64_t>(status.st_ino) == held.inode;
}

// The path's components without empty ones and ".".
std::vector<std::string> Components(std::string const& path) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        at = end + 1;
    }
    return parts;
}

// Whether `named` (the script argument) names the file `link` (the
// kernel's name of the shell's descriptor, whose file is `held`): an
// absolute argument the same path, a relative one the path's last
// components (after its last ".."); or, where links stand on the way,
// the argument found in the shell's own root or current folder is that
// file. `strict`: a relative argument only when it holds no ".." and is
// the last components of the kernel's path, never found from the shell's
// current folder, which the script itself may have changed since (for a
// shell that can load code or be fed a script through a named pipe).
bool NamesFile(std::string const& named, std::string const& link, int pid,
               CQZGOSOProcess::ShellDescriptor const& held, bool strict) {
    if (strict && named[0] != '/') {
        std::vector<std::string> const wanted = Components(named);
        std::vector<std::string> const have = Components(link);
        return !wanted.empty() &&
               std::find(wanted.begin(), wanted.end(), std::string("..")) == wanted.end() &&
               wanted.size() <= have.size() &&
               std::equal(wanted.rbegin(), wanted.rend(), have.rbegin());
    }
    std::vector<std::string> wanted = Components(named);
    std::vector<std::string> const have = Components(link);
    auto last = std::find(wanted.rbegin(), wanted.rend(), std::string(".."));
    bool const dotted = last != wanted.rend();
    if (dotted)
        wanted.erase(wanted.begin(), last.base());
    bool const absolute = named[0] == '/' && !dotted;
    if (!wanted.empty() && wanted.size() <= have.size() &&
        (!absolute || wanted.size() == have.size()) &&
        std::equal(wanted.rbegin(), wanted.rend(), have.rbegin()))
        return true;
    std::string const where =
        named[0] == '/' ? ProcPath(pid, "root") + named : ProcPath(pid, "cwd") + "/" + named;
    struct stat status {};
    return ::stat(where.c_str(), &status) == 0 && Holds(held, status);
}

}  // namespace

CQZGOSOProcess::ShellKind CQZGOSOProcess::ShellKindOf(char const* imagePath) {
    char const* slash = std::strrchr(imagePath, '/');
    std::string const name = slash != nullptr ? slash + 1 : imagePath;
    for (CQZGOSOShellRow const& row : CQZGOSOShellRows()) {
        for (char const* exact : row.names)
            if (name == exact)
                return row.kind;
        for (char const* prefix : row.prefixes)
            if (name.rfind(prefix, 0) == 0)
                return row.kind;
    }
    return ShellKind::Unknown;
}

namespace {

constexpr char kPrintsCommands[] =
    "the shell prints every command with its values (xtrace, -x), the script's secrets among "
    "them";
constexpr char kRunsCode[] = "the shell runs the text of -c, not a script";
constexpr char kReadsInput[] = "the shell reads its commands from its standard input (-s)";
constexpr char kInteractive[] = "an interactive shell (-i) runs its start-up files first";
constexpr char kLogin[] = "a login shell (-l, --login) runs its start-up files first";

using Judged = CQZGOSOJudged;

// An option name as the shell compares it (its row's Matching).
std::string OptionKey(CQZGOSOShellRow::Matching const& matching, std::string const& name) {
    std::string key;
    for (char c : name) {
        if (matching.dropsSeparators && (c == '_' || c == '-'))
            continue;
        key +=
            matching.foldsCase ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    }
    return key;
}

// What the options of a shell's command line have set, as far as the
// daemon judges them, read word by word.
struct ShellOptions {
    // `readsNoStartUpFiles`: zsh emulating sh or ksh, which reads none of
    // the environment's whatever its options say.
    ShellOptions(CQZGOSOShellRow const& shell, bool readsNoStartUpFiles)
        : row(shell), noStartUpFiles(readsNoStartUpFiles) {}

    CQZGOSOShellRow const& row;
    bool noStartUpFiles;
    // xtrace was set: from then on the shell may have printed (a later
    // unset does not take that back).
    bool prints = false;
    // Whether the shell reads start-up files the environment chooses before
    // the script (csh and zsh unless told not to, ksh when told to): the
    // last word decides; the word that set it last, empty for the default.
    bool startUpFiles = false;
    std::string setBy;
    // Why no script counts, once a word says so.
    char const* refusal = nullptr;

    void Judge(Judged judged, bool on, bool sure, std::string const& word) {
        switch (judged) {
            case Judged::Prints:
                prints = prints || on;
                break;
            case Judged::StartUpFiles:
                if (!noStartUpFiles && (on || sure)) {
                    startUpFiles = on;
                    setBy = on ? word : std::string();
                }
                break;
            case Judged::Interactive:
            case Judged::Login:
            case Judged::ReadsInput:
                if (on && refusal == nullptr)
                    refusal = judged == Judged::Interactive ? kInteractive
                              : judged == Judged::Login     ? kLogin
                                                            : kReadsInput;
                break;
        }
    }

    // An option given by name: set (`on`) or unset, `valued` when given
    // with "=value" (ksh's long options), `word` how a reason names it.
    // Where the shell may read the name two ways (ksh takes any beginning
    // of a name, zsh and ksh a "no" before it that turns it round), each
    // reading that sets an option counts, and only a name that can mean
    // nothing else unsets one.
    void Named(std::string const& key, bool on, bool valued, std::string const& word) {
        CQZGOSOShellRow::Matching const& matching = row.options.matching;
        bool const turns = matching.turnsWithNo;
        for (CQZGOSONamedOption const& option : row.options.named) {
            std::string const name = option.name;
            bool sets = false, unsets = false;
            for (int turned = 0; turned < (turns ? 2 : 1); ++turned) {
                if (turned == 1 && key.compare(0, 2, "no") != 0)
                    continue;
                std::string const read = turned == 1 ? key.substr(2) : key;
                bool const exact = read == name;
                // A name of its own (ksh's "log") begins no other.
                bool const begins =
                    matching.takesBeginnings && !read.empty() &&
                    (matching.notABeginning == nullptr || read != matching.notABeginning) &&
                    name.compare(0, read.size(), read) == 0;
                if (!exact && !begins)
                    continue;
                bool const setting = (turned == 1) != on;
                sets = sets || setting || valued;
                unsets = unsets || (!setting && exact && !valued);
            }
            if (sets)
                Judge(option.judged, true, false, word);
            else if (unsets)
                Judge(option.judged, false, true, word);
        }
    }

    // An option given by its letter, set ('-') or unset ('+').
    void Letter(char c, bool on) {
        std::string const word = std::string(on ? "-" : "+") + c;
        if (std::strchr(row.options.printingLetters, c) != nullptr)
            Judge(Judged::Prints, on, true, word);
        if (c == row.startUp.offLetter)
            Judge(Judged::StartUpFiles, !on, true, word);
        if (c == row.startUp.onLetter)
            Judge(Judged::StartUpFiles, on, true, word);
    }
};

// Whether a colon-separated SHELLOPTS value holds xtrace.
bool HoldsXtrace(std::string const& value) {
    for (size_t at = 0; at <= value.size();) {
        size_t end = value.find(':', at);
        if (end == std::string::npos)
            end = value.size();
        if (value.compare(at, end - at, "xtrace") == 0)
            return true;
        at = end + 1;
    }
    return false;
}

bool NotEmpty(std::string const& value) {
    return !value.empty();
}

bool Always(std::string const&) {
    return true;
}

// The variables whose presence in bash's start-up environment makes it run
// or print something the script does not say: the variable (a prefix
// ending in "=" names one variable, another a family), when its value
// refuses, and why (with the variable's name for "%s").
struct RefusedVariable {
    char const* prefix;
    bool (*refuses)(std::string const& value);
    char const* why;
};
constexpr RefusedVariable kBashRefusedVariables[] = {
    {"BASH_ENV=", &NotEmpty, "bash runs the file %s names before the script"},
    {"SHELLOPTS=", &HoldsXtrace,
     "bash prints every command with its values (xtrace in %s), the script's secrets among them"},
    {"BASH_FUNC_", &Always,
     "bash defines the function that [%s] exports, which runs in place of a command of the "
     "script"},
};

// The name of a variable ("NAME=value") as it may stand in a reason: shown
// as a field (ShownField), at most kWordShown bytes.
std::string VariableName(std::string const& variable) {
    return ShownField(std::string_view(variable).substr(0, variable.find('=')), kWordShown);
}

// One reading of a shell's arguments up to its script, each kind of option
// as the shell's row (CQZGOSOShellRow::Options) says: the long options
// before the others, --emulate, the words of short options, the long
// options among them, the letters and their values. Each step answers
// false once a word says that no script counts, with `reason` why.
struct ArgumentWalk {
    // --emulate and the word after it, its emulation, only as its first
    // argument (elsewhere it stops at once); whatever that word is, it is no
    // option. Emulating sh or ksh, by its name or that word, it reads no
    // start-up file of the environment's (not interactive), and its ending
    // letter ends the options only as the first letter of its first word.
    ArgumentWalk(CQZGOSOShellRow const& row, std::vector<std::string> const& words)
        : shell(row),
          reading(row.options),
          args(words),
          emulates(reading.emulatesByName && args.size() > 1 && args[1] == "--emulate"),
          emulatesSh(reading.emulatesByName &&
                     EmulatesSh(emulates ? (args.size() > 2 ? args[2] : "") : Basename(args[0]))),
          options(row, emulatesSh) {
        options.startUpFiles = shell.startUp.byDefault && !emulatesSh;
    }

    CQZGOSOShellRow const& shell;
    CQZGOSOShellRow::Options const& reading;
    std::vector<std::string> const& args;
    bool const emulates;
    bool const emulatesSh;
    ShellOptions options;
    size_t at = 1;  // the word read next; at the end, the script's
    size_t firstOption = 1;
    std::string reason;

    bool No(std::string const& why) {
        reason = why;
        return false;
    }

    // The long options it takes before the short ones (also with one dash).
    bool Leading() {
        for (; !reading.leading.empty() && at < args.size(); ++at) {
            std::string const& arg = args[at];
            if (arg.size() < 2 || arg[0] != '-' || arg == "--")
                break;
            bool const doubled = arg[1] == '-';
            std::string const name = arg.substr(doubled ? 2 : 1);
            CQZGOSOLeadingOption const* known = nullptr;
            for (CQZGOSOLeadingOption const& option : reading.leading)
                known = name == option.name ? &option : known;
            if (known == nullptr) {
                if (doubled)
                    return No("the shell does not know one of its options");
                break;  // a word of short options
            }
            if (known->then == CQZGOSOLeadingOption::Then::Login)
                return No(kLogin);
            if (known->then == CQZGOSOLeadingOption::Then::TakesValue)
                ++at;
        }
        if (emulates)
            at = 3;
        firstOption = at;
        return true;
    }

    // Short options: words after "-" or "+", up to the first other word;
    // "-" or "--" alone ends them (and is no script; a lone "-" is the
    // script where the row says so).
    bool ShortWords() {
        for (; at < args.size() && options.refusal == nullptr; ++at) {
            std::string const& arg = args[at];
            if (arg.empty() || (arg[0] != '-' && arg[0] != '+') ||
                (reading.dashIsScript && arg == "-"))
                break;
            if (arg == "-" || arg == "--") {
                ++at;
                break;
            }
            if (reading.plusEnds && arg[0] == '+')
                break;
            if (reading.emulatesByName && arg == "--emulate")
                return No("zsh takes --emulate only as its first argument");
            if (reading.longAmongLetters && arg[0] == '-' && arg.size() > 2 && arg[1] == '-') {
                LongAmongLetters(arg);
                continue;
            }
            bool ends = false;
            if (!Letters(arg, ends))
                return false;
            if (ends) {
                ++at;
                break;
            }
        }
        return options.refusal == nullptr || No(options.refusal);
    }

    void LongAmongLetters(std::string const& arg) {
        size_t const equals = arg.find('=');
        bool const valued = reading.longValued && equals != std::string::npos;
        std::string const key =
            OptionKey(reading.matching, arg.substr(2, valued ? equals - 2 : std::string::npos));
        options.Named(key, true, valued, "--" + key);
    }

    // The letters of the word at `at`; the values of the letters that take
    // one are the next words, in turn (-o's also the rest of its word where
    // the row says so), and `at` moves past them. The ending letter ends the
    // options after its word (`ends`): the next word is the script,
    // whatever it begins with.
    bool Letters(std::string const& arg, bool& ends) {
        bool const setting = arg[0] == '-';
        size_t values = 0;
        for (size_t i = 1; i < arg.size(); ++i) {
            char const c = arg[i];
            if (char const* refused = RefusingLetter(c))
                return No(refused);
            options.Letter(c, setting);
            ends = ends || (c != 0 && c == reading.endingLetter &&
                            (!emulatesSh || (at == firstOption && i == 1)));
            if (std::strchr(reading.valueLetters, c) == nullptr)
                continue;
            std::string value;
            if (reading.valueInWord && c == 'o' && i + 1 < arg.size()) {
                value = arg.substr(i + 1);
                i = arg.size();
            } else {
                std::string const* next =
                    at + values + 1 < args.size() ? &args[at + values + 1] : nullptr;
                // A next word of options is no value, but a lone "-", after
                // which the shell reads on.
                bool const optional = reading.valueNeverAnOption && c == 'o' && next != nullptr &&
                                      *next != "-" && !next->empty() &&
                                      ((*next)[0] == '-' || (*next)[0] == '+');
                if (!optional) {
                    ++values;
                    if (next != nullptr)
                        value = *next;
                }
            }
            if (c == 'o' && !value.empty()) {
                std::string const key = OptionKey(reading.matching, value);
                options.Named(key, setting, false, std::string(1, arg[0]) + "o " + key);
            }
        }
        at += values;
        return true;
    }

    // The letters every shell takes that leave no script of a file to count.
    static char const* RefusingLetter(char c) {
        switch (c) {
            case 'c':
                return kRunsCode;
            case 's':
                return kReadsInput;
            case 'i':
                return kInteractive;
            case 'l':
                return kLogin;
            default:
                return nullptr;
        }
    }

    // What the options read leave: a script word, printed commands, or
    // start-up files of the environment's.
    bool Verdict() {
        if (at >= args.size())
            return No("the shell reads its commands from its standard input");
        if (options.prints)
            return No(kPrintsCommands);
        if (!options.startUpFiles)
            return true;
        std::string const word =
            options.setBy.empty()
                ? std::string(shell.startUp.defaultWord)
                : Reason(shell.startUp.setWord, ShownField(options.setBy, kWordShown).c_str());
        return No(Reason(shell.startUp.reason, word.c_str()));
    }
};

}  // namespace

CQZGOSOProcess::ScriptArgument CQZGOSOProcess::FindScriptArgument(
    ShellKind kind, std::vector<std::string> const& args) {
    ScriptArgument found;
    CQZGOSOShellRow const* const shell = CQZGOSOShellRowOf(kind);
    if (shell == nullptr) {
        found.reason = "the image is no shell whose rules for a script are known";
    } else if (args.empty() || (!args[0].empty() && args[0][0] == '-')) {
        found.reason = "a login shell (its name begins with \"-\") runs no script";
    } else {
        ArgumentWalk walk(*shell, args);
        if (walk.Leading() && walk.ShortWords() && walk.Verdict())
            found.index = static_cast<int>(walk.at);
        else
            found.reason = walk.reason;
    }
    return found;
}

CQZGOSOProcess::ScriptDescriptorChoice CQZGOSOProcess::ChooseScriptDescriptor(
    ShellKind kind, std::vector<ShellDescriptor> const& descriptors, std::string const& named,
    DescriptorLink const& linkOf) {
    ScriptDescriptorChoice choice;
    CQZGOSOShellRow const* const shell = CQZGOSOShellRowOf(kind);
    if (shell == nullptr) {
        choice.reason = "the image is no shell whose rules for a script are known";
        return choice;
    }
    CQZGOSOShellRow::Descriptors const& rule = shell->descriptors;
    // bash keeps its script from 4 up to 255 where it found one free.
    constexpr int kHighestLowest = 4, kHighestCap = 255;
    // The candidates (indexes, ascending) and the one taken.
    std::vector<size_t> candidates;
    size_t taken = descriptors.size();
    for (size_t i = 0; i < descriptors.size(); ++i) {
        ShellDescriptor const& held = descriptors[i];
        if (held.fd < rule.lowest || !held.couldBeScript ||
            (rule.closeOnExecOnly && !held.closeOnExec) || (rule.readFromOnly && held.unread) ||
            std::find(rule.ownCopies.begin(), rule.ownCopies.end(), held.fd) !=
                rule.ownCopies.end())
            continue;
        candidates.push_back(i);
        if (rule.highestUpTo255 && held.fd >= kHighestLowest && held.fd <= kHighestCap)
            taken = i;  // ascending: the highest is the last
        // Those inherited from 10 up lie below its own close-on-exec
        // script, and its saved copies above it.
        if (rule.untilFirstCloseOnExec && held.closeOnExec)
            break;
    }
    if (candidates.empty()) {
        choice.reason = std::string("the shell holds no script on a ") +
                        (rule.closeOnExecOnly ? "close-on-exec descriptor" : "descriptor") +
                        (rule.lowest <= 3 ? " above 2" : " from 10 up");
        return choice;
    }
    if (taken == descriptors.size())
        taken = candidates.front();
    auto const same = [&](size_t a, size_t b) {
        return descriptors[a].device == descriptors[b].device &&
               descriptors[a].inode == descriptors[b].inode;
    };
    // A candidate on another file than the one taken.
    auto const otherThan = [&](size_t script) {
        auto const other = std::find_if(candidates.begin(), candidates.end(),
                                        [&](size_t i) { return !same(i, script); });
        return other == candidates.end() ? descriptors.size() : *other;
    };
    size_t other = otherThan(taken);
    std::vector<std::string> const wanted = Components(named);
    if (other != descriptors.size() && !named.empty() && named[0] == '/' && linkOf &&
        std::find(wanted.begin(), wanted.end(), std::string("..")) == wanted.end()) {
        // The one the kernel names by the absolute path the shell opened,
        // where only one file is named so.
        size_t found = descriptors.size();
        bool alone = true;
        for (size_t i : candidates) {
            std::string const link = linkOf(descriptors[i].fd);
            if (link.empty() || link[0] != '/' || Components(link) != wanted)
                continue;
            if (found == descriptors.size())
                found = i;
            alone = alone && same(found, i);
        }
        if (found != descriptors.size() && alone) {
            taken = found;
            other = descriptors.size();
        }
    }
    ShellDescriptor const& script = descriptors[taken];
    if (!script.regular) {
        choice.reason = Reason("the shell's script (on descriptor %s) is not a regular file",
                               std::to_string(script.fd).c_str());
        return choice;
    }
    if (other != descriptors.size()) {
        int const fd = descriptors[other].fd;
        std::string const both = std::to_string(std::min(script.fd, fd)) + " and " +
                                 std::to_string(std::max(script.fd, fd));
        choice.reason =
            Reason("more than one descriptor of the shell could be its script (%s)", both.c_str());
        return choice;
    }
    choice.index = static_cast<int>(taken);
    return choice;
}

MuscleString CQZGOSOProcess::GetScriptFilename(int pid) {
    return FindScript(pid).path;
}

CQZGOSOProcess::Script CQZGOSOProcess::FindScript(int pid) {
    std::vector<char> bytes;
    if (!ReadWhole(ProcPath(pid, "cmdline"), bytes, kCmdlineLimit)) {
        int err = errno;
        OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU095E",
                  "The cmdline file couldn't be opened", err);
    }
    bool const cut = bytes.size() >= kCmdlineLimit;
    std::vector<std::string> const args = Arguments(bytes);
    if (args.size() < 2 || args[1].empty()) {
        std::string reason =
            FieldReason("Process has no arguments. (command: %s)", args.empty() ? "" : args[0]);
        OSO_THROW(CommonUtilsProcessHasNoArgs, kClass, -1, kSourceFile, "QZSCU095E", reason.c_str(),
                  -3);
    }
    Script script;
    auto none = [&](std::string const& reason) {
        script.reason = reason;
        OSO_TRACE(kClass, kSourceFile, "Process [%d] runs no script that counts: %s", pid,
                  reason.c_str());
        return script;
    };
    std::string image;
    if (!ReadLink(ProcPath(pid, "exe"), image))
        return none("its executable cannot be read");
    ShellKind const kind = ShellKindOf(image.c_str());
    ScriptArgument const argument = FindScriptArgument(kind, args);
    if (argument.index < 0)
        return none(argument.reason);
    size_t const index = static_cast<size_t>(argument.index);
    if (cut && index + 1 >= args.size())
        return none("its command line is too long to read the script's name");
    std::string const& named = args[index];
    // The row of a shell FindScriptArgument knows.
    CQZGOSOShellRow const& shell = *CQZGOSOShellRowOf(kind);
    if (shell.readsBashEnvironment || Basename(image) == "sh") {
        // What bash takes from its environment before the script (also as
        // "sh" where sh is bash): a file to run, options, functions.
        std::vector<char> environ;
        if (!ReadWhole(ProcPath(pid, "environ"), environ, kEnvironLimit) ||
            environ.size() >= kEnvironLimit)
            return none("its environment cannot be read whole");
        for (std::string const& variable : Arguments(environ))
            for (RefusedVariable const& refused : kBashRefusedVariables) {
                size_t const length = std::strlen(refused.prefix);
                if (variable.compare(0, length, refused.prefix) != 0)
                    continue;
                size_t const equals = variable.find('=');
                std::string const value =
                    equals == std::string::npos ? std::string() : variable.substr(equals + 1);
                if (refused.refuses(value))
                    return none(Reason(refused.why, VariableName(variable).c_str()));
            }
    }
    std::vector<ShellDescriptor> descriptors;
    std::string unread;
    if (!ShellDescriptors(pid, shell.descriptors, descriptors, unread))
        return none(unread);
    auto const linkOf = [pid](int fd) {
        std::string link;
        return ReadLink(ProcPath(pid, ("fd/" + std::to_string(fd)).c_str()), link) ? link
                                                                                   : std::string();
    };
    ScriptDescriptorChoice const choice = ChooseScriptDescriptor(kind, descriptors, named, linkOf);
    if (choice.index < 0)
        return none(choice.reason);
    ShellDescriptor const& held = descriptors[static_cast<size_t>(choice.index)];
    std::string const link = linkOf(held.fd);
    if (link.empty() || link[0] != '/')
        return none("its script has no path");
    struct stat here {};
    if (::stat(link.c_str(), &here) != 0)
        return none(FieldReason("the script path (%s) is not found in this file system", link));
    if (!Holds(held, here))
        return none(
            FieldReason("the file at the script path (%s) is not the script the shell runs", link));
    if (!NamesFile(named, link, pid, held, shell.loadsCode))
        return none(
            FieldReason("the shell's script (%s) is not the file its command line names", link));
    script.path = MuscleString(link.c_str());
    for (size_t i = 0; i <= index; ++i)
        script.commandLine.append(args[i]).push_back('\0');
    script.fd = held.fd;
    script.device = held.device;
    script.inode = held.inode;
    OSO_TRACE(kClass, kSourceFile,
              "The script file full path of the application is %s (held on descriptor %d)",
              link.c_str(), held.fd);
    return script;
}
