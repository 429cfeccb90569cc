#include "OSObjects/CQZGOSOShellRows.h"

namespace {

using Kind = CQZGOSOProcess::ShellKind;
using J = CQZGOSOJudged;
using Then = CQZGOSOLeadingOption::Then;

// bash: it opens its script on the lowest free descriptor, moves it to the
// highest free one from 4 up to 255 (or the descriptor limit) and marks it
// close-on-exec, but keeps it where it opened it (3, or above 255) when none
// of those was free; a redirection onto it moves it again, to the lowest
// free from 10 up, where bash also saves the descriptors it redirects
// (close-on-exec too): every close-on-exec descriptor could hold it. Its
// long options come first; -O takes a value; BASH_ENV, SHELLOPTS and
// exported functions are read at its start.
constexpr char const* kBashPrefixes[] = {"bash"};
constexpr char const* kBashTrusted[] = {"bash"};
constexpr CQZGOSOLeadingOption kBashLeading[] = {{"debug", Then::Nothing},
                                                 {"debugger", Then::Nothing},
                                                 {"dump-po-strings", Then::Nothing},
                                                 {"dump-strings", Then::Nothing},
                                                 {"help", Then::Nothing},
                                                 {"init-file", Then::TakesValue},
                                                 {"login", Then::Login},
                                                 {"noediting", Then::Nothing},
                                                 {"noprofile", Then::Nothing},
                                                 {"norc", Then::Nothing},
                                                 {"posix", Then::Nothing},
                                                 {"pretty-print", Then::Nothing},
                                                 {"protected", Then::Nothing},
                                                 {"rcfile", Then::TakesValue},
                                                 {"restricted", Then::Nothing},
                                                 {"verbose", Then::Nothing},
                                                 {"version", Then::Nothing},
                                                 {"wordexp", Then::Nothing}};
constexpr CQZGOSONamedOption kBashNamed[] = {{"xtrace", J::Prints}};

// csh and tcsh: start-up files from HOME unless -f; -b and a word that
// begins with "+" end the options, and a lone "-" is the script (they read
// options only from words of a dash and at least one letter); -X echoes
// too; no option takes a value.
// They close every descriptor they inherited above 2 at their start and keep
// their own on fixed ones, close-on-exec: the script on 16, copies of their
// standard output and error on 17 and 18 and of the standard input they were
// started with on 19 (a file, where they were started with one), and the
// terminal on 15; the files they source lie below 10.
constexpr char const* kCshNames[] = {"csh", "tcsh", "bsd-csh"};
constexpr char const* kCshTrusted[] = {"csh", "tcsh"};
constexpr int kCshOwnCopies[] = {19};

// ksh (ksh93, mksh, ...): ENV's file with rc set (-E, -o rc, --rc); option
// names without "_" and "-", cut short or turned round with "no"; -o's value
// within its word, none from a next word of options but a lone "-"; -R and
// -T take a value; its script close-on-exec on the lowest free descriptor
// from 10 up, which it moves when a redirection names it ({fd}): every
// close-on-exec one from 10 up could hold it.
constexpr char const* kKshNames[] = {"mksh", "lksh", "pdksh", "oksh"};
constexpr char const* kKshPrefixes[] = {"ksh"};
constexpr char const* kKshTrusted[] = {"ksh"};
constexpr CQZGOSONamedOption kKshNamed[] = {{"xtrace", J::Prints},
                                            {"rc", J::StartUpFiles},
                                            {"interactive", J::Interactive},
                                            {"loginshell", J::Login}};

// The POSIX shells (dash, ash, posh, sh): their script on the lowest free
// descriptor from 10 up, close-on-exec, or where they opened it, not
// close-on-exec, when that was 10 or above (the starter held 3 to 9); they
// cannot close one from 10 up. So those inherited from 10 up lie below it,
// not close-on-exec, and its saved copies and the files it sources above
// it: the candidates end with the first close-on-exec one.
constexpr char const* kPosixNames[] = {"sh", "dash", "ash", "posh"};
constexpr char const* kPosixTrusted[] = {"sh"};
constexpr CQZGOSONamedOption kPosixNamed[] = {
    {"xtrace", J::Prints}, {"interactive", J::Interactive}, {"stdin", J::ReadsInput}};

// zsh: the start-up files of ZDOTDIR (or HOME) unless -f or NO_RCS; option
// names without case, "_" and "-", turned round with "no"; -b ends the
// options; it emulates sh or ksh by its name. Its script, not
// close-on-exec, on the lowest free descriptor from 10 up, as it keeps what
// it inherited, a file it sources, its saved copies and the files a {var}
// redirection opens: every one from 10 up could hold it (its own terminal,
// read-write, /dev/null and the pipes of its command substitutions, made and
// not opened, cannot), but a regular file only once zsh has read from it: a
// file it inherited or opened and never read is not its script. What the
// programs it starts hold decides nothing (a child can take zsh's own
// descriptors with pidfd_getfd and close the others): a file it sources
// while it runs its script is a second candidate, told apart only where the
// command line names the script by its absolute path. Not trusted unless
// configured.
constexpr char const* kZshPrefixes[] = {"zsh"};
constexpr CQZGOSONamedOption kZshNamed[] = {{"xtrace", J::Prints},
                                            {"rcs", J::StartUpFiles},
                                            {"interactive", J::Interactive},
                                            {"login", J::Login},
                                            {"shinstdin", J::ReadsInput}};

constexpr CQZGOSOShellRow kRows[] = {
    {.kind = Kind::Bash,
     .prefixes = kBashPrefixes,
     .trustedNames = kBashTrusted,
     .options = {.leading = kBashLeading, .valueLetters = "oO", .named = kBashNamed},
     .descriptors = {.lowest = 3, .closeOnExecOnly = true, .highestUpTo255 = true},
     .loadsCode = true,
     .readsBashEnvironment = true},
    {.kind = Kind::Csh,
     .names = kCshNames,
     .trustedNames = kCshTrusted,
     .options = {.valueLetters = "",
                 .endingLetter = 'b',
                 .plusEnds = true,
                 .dashIsScript = true,
                 .printingLetters = "xX"},
     .startUp = {.byDefault = true,
                 .offLetter = 'f',
                 .reason = "csh reads start-up files from the HOME folder before the script (%s)",
                 .defaultWord = "started without -f"},
     .descriptors = {.closeOnExecOnly = true, .ownCopies = kCshOwnCopies}},
    {.kind = Kind::Ksh,
     .names = kKshNames,
     .prefixes = kKshPrefixes,
     .trustedNames = kKshTrusted,
     .options = {.longAmongLetters = true,
                 .longValued = true,
                 .valueLetters = "oRT",
                 .valueInWord = true,
                 .valueNeverAnOption = true,
                 .matching = {.dropsSeparators = true,
                              .turnsWithNo = true,
                              .takesBeginnings = true,
                              .notABeginning = "log"},
                 .named = kKshNamed},
     .startUp = {.onLetter = 'E',
                 .reason = "ksh runs the file ENV names before the script (%s)",
                 .setWord = "%s sets rc"},
     .descriptors = {.closeOnExecOnly = true},
     .loadsCode = true},
    {.kind = Kind::Posix,
     .names = kPosixNames,
     .trustedNames = kPosixTrusted,
     .options = {.named = kPosixNamed},
     .descriptors = {.untilFirstCloseOnExec = true}},
    {.kind = Kind::Zsh,
     .prefixes = kZshPrefixes,
     .options = {.longAmongLetters = true,
                 .valueInWord = true,
                 .endingLetter = 'b',
                 .matching = {.foldsCase = true, .dropsSeparators = true, .turnsWithNo = true},
                 .named = kZshNamed,
                 .emulatesByName = true},
     .startUp = {.byDefault = true,
                 .offLetter = 'f',
                 .reason = "zsh reads start-up files from the ZDOTDIR or HOME folder before the "
                           "script (%s)",
                 .setWord = "%s sets RCS",
                 .defaultWord = "started without -f"},
     .descriptors = {.readFromOnly = true},
     .loadsCode = true},
};

}  // namespace

std::span<CQZGOSOShellRow const> CQZGOSOShellRows() {
    return kRows;
}

CQZGOSOShellRow const* CQZGOSOShellRowOf(CQZGOSOProcess::ShellKind kind) {
    for (CQZGOSOShellRow const& row : kRows)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

std::vector<std::string> CQZGOSOBuiltInTrustedShells() {
    std::vector<std::string> shells;
    for (char const* folder : {"/bin/", "/usr/bin/"})
        for (CQZGOSOShellRow const& row : kRows)
            for (char const* name : row.trustedNames)
                shells.push_back(std::string(folder) + name);
    return shells;
}
