// The shells' rules for the script a shell process runs: which argument
// of its command line names the script, which of its descriptors holds it,
// and whether the file found there is the one named (CQZGOSOProcess::
// FindScript and the rules it is made of).

#include "OSObjects/CQZGOSOProcess.h"

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOProcessRead.h"
#include "OSObjects/CQZGOSOTrace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

std::string Basename(std::string const& path) {
    size_t const slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

// Whether the process's descriptor is close-on-exec (the kernel shows
// O_CLOEXEC among its flags).
bool IsCloseOnExec(int pid, int fd) {
    long const flags = CQZGOSOProcess::GetDescriptorFlags(pid, fd);
    return flags >= 0 && (flags & O_CLOEXEC) != 0;
}

struct Held {
    int fd = -1;
    struct stat status {};
    bool regular = false;  // `status` is a regular file's
    bool named = false;    // the kernel names its file by a path
};

// The descriptors that the rule for the script of a shell of `kind` looks
// at (ChooseScriptDescriptor), in ascending order, each with what stat
// says of its file: for zsh every one from 10 up; for the other kinds the
// close-on-exec ones above 2. A descriptor a shell inherited (such as a
// redirection "9<S") is never close-on-exec: only those the shell opened,
// or code in it marked so, are among these.
std::vector<Held> ShellDescriptors(int pid, CQZGOSOProcess::ShellKind kind) {
    bool const zsh = kind == CQZGOSOProcess::ShellKind::Zsh;
    std::vector<Held> found;
    std::string const folder = ProcPath(pid, "fd");
    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, DirCloser> fds(::opendir(folder.c_str()));
    if (!fds) {
        CQZGOSODescriptorShortage::Note(errno);
        return found;
    }
    while (dirent* entry = ::readdir(fds.get())) {
        char const* name = entry->d_name;
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name))
            continue;
        Held held;
        held.fd = std::atoi(name);
        if (zsh ? held.fd >= 10 : held.fd > 2 && IsCloseOnExec(pid, held.fd)) {
            std::string const entryPath = folder + "/" + name;
            held.regular =
                ::stat(entryPath.c_str(), &held.status) == 0 && S_ISREG(held.status.st_mode);
            // A pipe or socket of no file shows "pipe:[...]", "socket:[...]".
            std::string link;
            held.named = ReadLink(entryPath, link) && link[0] == '/';
            found.push_back(held);
        }
    }
    std::sort(found.begin(), found.end(), [](Held const& a, Held const& b) { return a.fd < b.fd; });
    return found;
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
bool NamesFile(std::string const& named, std::string const& link, int pid, struct stat const& held,
               bool strict) {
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
    return ::stat(where.c_str(), &status) == 0 && SameFile(status, held);
}

// zsh opens descriptors of its own from 10 up before its script: one on
// /dev/null, and one on its terminal (the terminal of its standard input or
// output, else /dev/tty, its controlling terminal) where it has one. The
// first of each among `descriptors` is taken for those and not as a file
// that could be its script; any further one still counts.
void LeaveOutZshsOwn(int pid, std::vector<Held>& descriptors) {
    dev_t const null = makedev(1, 3);
    std::vector<dev_t> terminals;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat status {};
        std::string const path = ProcPath(pid, ("fd/" + std::to_string(fd)).c_str());
        if (::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev != null)
            terminals.push_back(status.st_rdev);
    }
    std::string text;
    int err = 0;
    long long controlling = 0;
    // "tty_nr": the minor's low byte, the major, then the minor's other bits.
    if (ReadProcFile(pid, "stat", kStatLimit, text, err) && ParseStatField(text, 7, controlling) &&
        controlling > 0) {
        terminals.push_back(makedev((controlling >> 8) & 0xfff,
                                    (controlling & 0xff) | ((controlling >> 12) & 0xfff00)));
        terminals.push_back(makedev(5, 0));  // /dev/tty
    }
    bool nullSeen = false, terminalSeen = false;
    for (Held& held : descriptors) {
        if (!S_ISCHR(held.status.st_mode))
            continue;
        if (!nullSeen && held.status.st_rdev == null) {
            nullSeen = true;
            held.named = false;
        } else if (!terminalSeen && std::find(terminals.begin(), terminals.end(),
                                              held.status.st_rdev) != terminals.end()) {
            terminalSeen = true;
            held.named = false;
        }
    }
}

}  // namespace

CQZGOSOProcess::ShellKind CQZGOSOProcess::ShellKindOf(char const* imagePath) {
    char const* slash = std::strrchr(imagePath, '/');
    std::string const name = slash != nullptr ? slash + 1 : imagePath;
    auto starts = [&](char const* prefix) { return name.rfind(prefix, 0) == 0; };
    if (starts("bash"))
        return ShellKind::Bash;
    if (name == "sh" || name == "dash" || name == "ash" || name == "posh")
        return ShellKind::Posix;
    if (starts("ksh") || name == "mksh" || name == "lksh" || name == "pdksh" || name == "oksh")
        return ShellKind::Ksh;
    if (name == "csh" || name == "tcsh" || name == "bsd-csh")
        return ShellKind::Csh;
    if (starts("zsh"))
        return ShellKind::Zsh;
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

using Kind = CQZGOSOProcess::ShellKind;

// What an option the daemon judges makes a shell do.
enum class Judged { Prints, StartUpFiles, Interactive, Login, ReadsInput };

// The options given by name (-o, +o, a long option) that the daemon judges,
// by kind, as the shell compares them (OptionKey). ksh reads the ENV file
// with rc set, zsh the ZDOTDIR (or HOME) folder's start-up files with RCS.
struct NamedOption {
    Kind kind;
    char const* name;
    Judged judged;
};
constexpr NamedOption kNamedOptions[] = {
    {Kind::Bash, "xtrace", Judged::Prints},
    {Kind::Posix, "xtrace", Judged::Prints},
    {Kind::Posix, "interactive", Judged::Interactive},
    {Kind::Posix, "stdin", Judged::ReadsInput},
    {Kind::Ksh, "xtrace", Judged::Prints},
    {Kind::Ksh, "rc", Judged::StartUpFiles},
    {Kind::Ksh, "interactive", Judged::Interactive},
    {Kind::Ksh, "loginshell", Judged::Login},
    {Kind::Zsh, "xtrace", Judged::Prints},
    {Kind::Zsh, "rcs", Judged::StartUpFiles},
    {Kind::Zsh, "interactive", Judged::Interactive},
    {Kind::Zsh, "login", Judged::Login},
    {Kind::Zsh, "shinstdin", Judged::ReadsInput},
};

// An option name as the shell compares it: zsh without case, underscores
// and the dashes of its long options; ksh without dashes and underscores
// (and with case); the others as given.
std::string OptionKey(Kind kind, std::string const& name) {
    std::string key;
    for (char c : name) {
        if ((kind == Kind::Zsh || kind == Kind::Ksh) && (c == '_' || c == '-'))
            continue;
        key +=
            kind == Kind::Zsh ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    }
    return key;
}

// What the options of a shell's command line have set, as far as the
// daemon judges them, read word by word.
struct ShellOptions {
    explicit ShellOptions(Kind shell) : kind(shell) {}

    Kind kind;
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
                if (on || sure) {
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
        bool const turns = kind == Kind::Zsh || kind == Kind::Ksh;
        for (NamedOption const& option : kNamedOptions) {
            if (option.kind != kind)
                continue;
            std::string const name = option.name;
            bool sets = false, unsets = false;
            for (int turned = 0; turned < (turns ? 2 : 1); ++turned) {
                if (turned == 1 && key.compare(0, 2, "no") != 0)
                    continue;
                std::string const read = turned == 1 ? key.substr(2) : key;
                bool const exact = read == name;
                // ksh's "log" is an option of its own, not the beginning of
                // login_shell.
                bool const begins = kind == Kind::Ksh && !read.empty() && read != "log" &&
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
        // csh's -x and -X echo each command once substituted.
        if (c == 'x' || (kind == Kind::Csh && c == 'X'))
            Judge(Judged::Prints, on, true, word);
        if (kind == Kind::Zsh && c == 'f')
            Judge(Judged::StartUpFiles, !on, true, word);
        if (kind == Kind::Csh && c == 'f' && on)
            Judge(Judged::StartUpFiles, false, true, word);
        if (kind == Kind::Ksh && c == 'E')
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
     "bash defines the function that %s exports, which runs in place of a command of the script"},
};

// The name of a variable ("NAME=value") as it may stand in a reason:
// control characters shown as '?', at most 100 characters.
std::string VariableName(std::string const& variable) {
    std::string name = variable.substr(0, std::min<size_t>(variable.find('='), 100));
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return name;
}

}  // namespace

CQZGOSOProcess::ScriptArgument CQZGOSOProcess::FindScriptArgument(
    ShellKind kind, std::vector<std::string> const& args) {
    ScriptArgument found;
    auto none = [&](std::string const& reason) {
        found.reason = reason;
        return found;
    };
    if (kind == ShellKind::Unknown)
        return none("the image is no shell whose rules for a script are known");
    if (args.empty() || (!args[0].empty() && args[0][0] == '-'))
        return none("a login shell (its name begins with \"-\") runs no script");
    size_t at = 1;
    ShellOptions options(kind);
    options.startUpFiles = kind == ShellKind::Csh || kind == ShellKind::Zsh;
    // bash's long options, which it takes before the short ones (also with
    // one dash).
    if (kind == ShellKind::Bash) {
        static char const* const kBashLong[] = {
            "debug",     "debugger",  "dump-po-strings", "dump-strings", "help",    "init-file",
            "login",     "noediting", "noprofile",       "norc",         "posix",   "pretty-print",
            "protected", "rcfile",    "restricted",      "verbose",      "version", "wordexp"};
        for (; at < args.size(); ++at) {
            std::string const& arg = args[at];
            if (arg.size() < 2 || arg[0] != '-' || arg == "--")
                break;
            bool const doubled = arg[1] == '-';
            std::string const name = arg.substr(doubled ? 2 : 1);
            bool known = false;
            for (char const* option : kBashLong)
                known = known || name == option;
            if (!known) {
                if (doubled)
                    return none("the shell does not know one of its options");
                break;  // a cluster of short options
            }
            if (name == "login")
                return none(kLogin);
            if (name == "rcfile" || name == "init-file")
                ++at;  // takes the next argument
        }
    }
    // zsh takes "--emulate" and the word after it, its emulation, only as
    // its first argument (elsewhere it stops at once); whatever that word
    // is, it is no option.
    if (kind == ShellKind::Zsh && args.size() > 1 && args[1] == "--emulate")
        at = 3;
    // Short options: clusters after "-" or "+", up to the first other
    // argument; "-" or "--" alone ends them (and is no script). zsh and ksh
    // take their long options among them.
    for (; at < args.size() && options.refusal == nullptr; ++at) {
        std::string const& arg = args[at];
        if (arg.empty() || (arg[0] != '-' && arg[0] != '+'))
            break;
        if (arg == "-" || arg == "--") {
            ++at;
            break;
        }
        if (kind == ShellKind::Csh && arg[0] == '+')
            break;
        bool const setting = arg[0] == '-';
        if (kind == ShellKind::Zsh && arg == "--emulate")
            return none("zsh takes --emulate only as its first argument");
        if ((kind == ShellKind::Zsh || kind == ShellKind::Ksh) && setting && arg.size() > 2 &&
            arg[1] == '-') {
            size_t const equals = arg.find('=');
            bool const valued = kind == ShellKind::Ksh && equals != std::string::npos;
            std::string const key =
                OptionKey(kind, arg.substr(2, valued ? equals - 2 : std::string::npos));
            options.Named(key, true, valued, "--" + key);
            continue;
        }
        // -o's value: the next argument; for zsh and ksh the rest of the
        // cluster where it goes on. ksh's -o and +o take no value from a
        // next argument that begins with "-" or "+": that argument is read
        // as options ("-o -E" sets rc).
        bool const attached = kind == ShellKind::Zsh || kind == ShellKind::Ksh;
        size_t values = 0;
        // zsh's -b or +b, and csh's -b, end the options after their cluster:
        // the next argument is the script, whatever it begins with.
        bool ends = false;
        for (size_t i = 1; i < arg.size(); ++i) {
            char const c = arg[i];
            if (c == 'c')
                return none(kRunsCode);
            if (c == 's')
                return none(kReadsInput);
            if (c == 'i')
                return none(kInteractive);
            if (c == 'l')
                return none(kLogin);
            options.Letter(c, setting);
            ends = ends || (c == 'b' && (kind == ShellKind::Zsh || kind == ShellKind::Csh));
            bool const takesValue = c == 'o' || (kind == ShellKind::Bash && c == 'O') ||
                                    (kind == ShellKind::Ksh && (c == 'R' || c == 'T'));
            if (!takesValue || kind == ShellKind::Csh)
                continue;
            std::string value;
            if (attached && c == 'o' && i + 1 < arg.size()) {
                value = arg.substr(i + 1);
                i = arg.size();
            } else {
                std::string const* next =
                    at + values + 1 < args.size() ? &args[at + values + 1] : nullptr;
                bool const optional = kind == ShellKind::Ksh && c == 'o' && next != nullptr &&
                                      !next->empty() && ((*next)[0] == '-' || (*next)[0] == '+');
                if (!optional) {
                    ++values;
                    if (next != nullptr)
                        value = *next;
                }
            }
            if (c == 'o' && !value.empty()) {
                std::string const key = OptionKey(kind, value);
                options.Named(key, setting, false, std::string(1, arg[0]) + "o " + key);
            }
        }
        at += values;
        if (ends) {
            ++at;
            break;
        }
    }
    if (options.refusal != nullptr)
        return none(options.refusal);
    if (at >= args.size())
        return none("the shell reads its commands from its standard input");
    if (options.prints)
        return none(kPrintsCommands);
    if (options.startUpFiles) {
        if (kind == ShellKind::Csh)
            return none(
                "csh reads start-up files from the HOME folder before the script (started "
                "without -f)");
        if (kind == ShellKind::Ksh)
            return none("ksh runs the file ENV names before the script (" + options.setBy +
                        " sets rc)");
        return none("zsh reads start-up files from the ZDOTDIR or HOME folder before the script (" +
                    (options.setBy.empty() ? std::string("started without -f")
                                           : options.setBy + " sets RCS") +
                    ")");
    }
    found.index = static_cast<int>(at);
    return found;
}

CQZGOSOProcess::ScriptDescriptorChoice CQZGOSOProcess::ChooseScriptDescriptor(
    ShellKind kind, std::vector<ShellDescriptor> const& descriptors) {
    // bash moves its script to the highest free descriptor from 4 up to its
    // cap (255, or one below a smaller descriptor limit) and keeps it where
    // it opened it (the lowest free: 3, or above the cap) only when none of
    // those was free; it saves the descriptors it redirects on the lowest
    // free from 10 up. zsh and the others move their script to the lowest
    // free from 10 up, and save descriptors above it. The rule takes the
    // descriptor whatever it holds, and a script that is no regular file (a
    // named pipe fed by another process) counts for none.
    constexpr int kBashLowest = 4, kBashCap = 255, kSaved = 10;
    ScriptDescriptorChoice choice;
    int chosen = -1;
    size_t const count = descriptors.size();
    // zsh marks its script no differently from what it inherited: only a
    // descriptor whose file has a path may be its script, not a pipe or
    // socket of its own (a command substitution's).
    auto const candidate = [&](ShellDescriptor const& held) {
        return kind != ShellKind::Zsh || held.regular || held.named;
    };
    for (size_t i = 0; i < count; ++i) {
        int const fd = descriptors[i].fd;
        if (kind == ShellKind::Bash) {
            if (fd >= kBashLowest && fd <= kBashCap)
                chosen = static_cast<int>(i);  // ascending: the highest is the last
        } else if (fd >= kSaved && chosen < 0 && candidate(descriptors[i])) {
            chosen = static_cast<int>(i);
        }
    }
    for (size_t i = 0; i < count && kind == ShellKind::Bash && chosen < 0; ++i)
        if (descriptors[i].fd == 3 || descriptors[i].fd > kBashCap)
            chosen = static_cast<int>(i);  // 3 first, else the lowest above the cap
    if (chosen < 0) {
        choice.reason = kind == ShellKind::Zsh
                            ? "the shell holds no script on a descriptor from 10 up"
                            : "the shell holds no script on a close-on-exec descriptor above 2";
        return choice;
    }
    int const script = descriptors[static_cast<size_t>(chosen)].fd;
    if (!descriptors[static_cast<size_t>(chosen)].regular) {
        choice.reason = Reason("the shell's script (on descriptor %s) is not a regular file",
                               std::to_string(script).c_str());
        return choice;
    }
    // Another regular file that bash's rule could make its script, or for
    // zsh any other descriptor whose file has a path, leaves the script
    // unknown; whatever names it.
    for (ShellDescriptor const& other : descriptors) {
        if (other.fd == script || !(other.regular || (kind == ShellKind::Zsh && other.named)))
            continue;
        bool copy = true;
        if (kind == ShellKind::Bash)
            copy = script >= kBashLowest && script <= kBashCap
                       ? other.fd >= kSaved && other.fd < script
                       : script == 3;
        else if (kind == ShellKind::Zsh)
            copy = other.fd < kSaved;
        if (copy)
            continue;
        std::string const both = std::to_string(std::min(script, other.fd)) + " and " +
                                 std::to_string(std::max(script, other.fd));
        choice.reason =
            Reason("more than one descriptor of the shell could be its script (%s)", both.c_str());
        return choice;
    }
    choice.index = chosen;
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
            Reason("Process has no arguments. (command: %s)", args.empty() ? "" : args[0].c_str());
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
    if (kind == ShellKind::Bash || Basename(image) == "sh") {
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
    std::vector<Held> descriptors = ShellDescriptors(pid, kind);
    if (kind == ShellKind::Zsh)
        LeaveOutZshsOwn(pid, descriptors);
    std::vector<ShellDescriptor> seen;
    for (Held const& each : descriptors)
        seen.push_back({each.fd, each.regular, each.named});
    ScriptDescriptorChoice const choice = ChooseScriptDescriptor(kind, seen);
    if (choice.index < 0)
        return none(choice.reason);
    Held const& held = descriptors[static_cast<size_t>(choice.index)];
    // Its script is one file on one descriptor: a second one the argument
    // names (a descriptor it inherited that code loaded into it marked as
    // its own) leaves the shell's script unknown.
    for (Held const& other : descriptors) {
        std::string otherLink;
        if (other.fd == held.fd || !other.regular ||
            !ReadLink(ProcPath(pid, ("fd/" + std::to_string(other.fd)).c_str()), otherLink) ||
            !NamesFile(named, otherLink, pid, other.status, false))
            continue;
        std::string const both = std::to_string(std::min(held.fd, other.fd)) + " and " +
                                 std::to_string(std::max(held.fd, other.fd));
        return none(
            Reason("more than one descriptor of the shell could be its script (%s)", both.c_str()));
    }
    std::string const fdPath = ProcPath(pid, ("fd/" + std::to_string(held.fd)).c_str());
    std::string link;
    if (!ReadLink(fdPath, link) || link[0] != '/')
        return none("its script has no path");
    struct stat here {};
    if (::stat(link.c_str(), &here) != 0)
        return none(Reason("the script path (%s) is not found in this file system", link.c_str()));
    if (!SameFile(here, held.status))
        return none(Reason("the file at the script path (%s) is not the script the shell runs",
                           link.c_str()));
    bool const loadsCode =
        kind == ShellKind::Bash || kind == ShellKind::Ksh || kind == ShellKind::Zsh;
    if (!NamesFile(named, link, pid, held.status, loadsCode))
        return none(
            Reason("the shell's script (%s) is not the file its command line names", link.c_str()));
    script.path = MuscleString(link.c_str());
    script.fd = held.fd;
    script.device = static_cast<uint64_t>(held.status.st_dev);
    script.inode = static_cast<uint64_t>(held.status.st_ino);
    OSO_TRACE(kClass, kSourceFile,
              "The script file full path of the application is %s (held on descriptor %d)",
              link.c_str(), held.fd);
    return script;
}
