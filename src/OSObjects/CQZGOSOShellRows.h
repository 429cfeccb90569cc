#pragma once
// The kinds of shell whose rules for the script they run are known, one row
// a kind: its names, how it reads its options, its start-up files of the
// environment's, which descriptors could hold its script and which it takes,
// and whether it is among the built-in trusted shells. The rules of
// CQZGOSOProcessScript.cpp (FindScriptArgument, ChooseScriptDescriptor,
// FindScript) read a kind's facts from its row and nowhere else: adding a
// shell is adding its value to CQZGOSOProcess::ShellKind (the row's `kind`,
// the name the rules and the tests call the kind by), a row for it here,
// and its cases against the real shell to CQZGOSOProcessScript_test.cpp
// (the command lines generated for the option readers name every kind whose
// shell is installed).
//
// Constant tables: safe on any thread.

#include <span>
#include <string>
#include <vector>

#include "OSObjects/CQZGOSOProcess.h"

// What an option the rules judge makes a shell do.
enum class CQZGOSOJudged { Prints, StartUpFiles, Interactive, Login, ReadsInput };

// An option given by name (-o name, +o name, --name) that the rules judge,
// its name as the shell compares it (CQZGOSOShellRow::Matching).
struct CQZGOSONamedOption {
    char const* name;
    CQZGOSOJudged judged;
};

// A long option a shell takes before its short ones, with one dash or two.
struct CQZGOSOLeadingOption {
    enum class Then { Nothing, TakesValue, Login };
    char const* name;
    Then then;
};

struct CQZGOSOShellRow {
    CQZGOSOProcess::ShellKind kind = CQZGOSOProcess::ShellKind::Unknown;
    // The last component of an image's path that is this shell: one of
    // `names`, or one that begins with one of `prefixes`.
    std::span<char const* const> names{};
    std::span<char const* const> prefixes{};
    // Its names among the built-in trusted shells, in /bin and /usr/bin.
    std::span<char const* const> trustedNames{};

    // How it compares the name of an option.
    struct Matching {
        bool foldsCase = false;               // without case
        bool dropsSeparators = false;         // without "_" and "-"
        bool turnsWithNo = false;             // "no" before a name turns it round
        bool takesBeginnings = false;         // any beginning of a name stands for it
        char const* notABeginning = nullptr;  // a name of its own, no beginning
    };
    // How it reads its options: words of letters after "-" (set) or "+"
    // (unset) up to the first other word; "-" or "--" alone ends them (but
    // where `dashIsScript`, a lone "-" is the script itself: csh). The
    // letters c, s, i and l (a command text, standard input, interactive,
    // login) mean no script for every kind, and so does a login name.
    struct Options {
        // Long options it takes first (bash); a word that is none of them
        // begins the short ones, but one with two dashes refuses.
        std::span<CQZGOSOLeadingOption const> leading{};
        // "--name" among its words of letters, with "=value" for ksh (a
        // value: never an unset).
        bool longAmongLetters = false;
        bool longValued = false;
        // The letters that take a value, the next word; `valueInWord`: -o's
        // value is the rest of its word where that goes on ("-orcs").
        char const* valueLetters = "o";
        bool valueInWord = false;
        // -o and +o take no next word that begins with "-" or "+", which is
        // read as options, but a lone "-" (ksh).
        bool valueNeverAnOption = false;
        // The letter that ends the options after its word (0: none), and
        // whether a word that begins with "+" ends them (csh).
        char endingLetter = 0;
        bool plusEnds = false;
        bool dashIsScript = false;
        Matching matching{};
        std::span<CQZGOSONamedOption const> named{};
        // The letters that print every command with its values.
        char const* printingLetters = "x";
        // zsh: emulates sh or ksh by the first letter of the name it was
        // started under or of the word its first option --emulate takes; it
        // then reads no start-up file of the environment's, and its ending
        // letter ends the options only as the first letter of its first
        // word of options.
        bool emulatesByName = false;
    } options{};

    // The start-up files of the environment's it runs before the script: by
    // default, or set by its option letters (`onLetter` set turns them on;
    // `offLetter` set turns them off and unset on) and named options; the
    // reason names the word that set them last ("%s": `setWord` with it, or
    // `defaultWord`).
    struct StartUp {
        bool byDefault = false;
        char onLetter = 0;
        char offLetter = 0;
        char const* reason = nullptr;
        char const* setWord = "%s";
        char const* defaultWord = "";
    } startUp{};

    // Which of its descriptors could hold its script (ChooseScriptDescriptor):
    // those from `lowest` up, only the close-on-exec ones where
    // `closeOnExecOnly`, up to the first close-on-exec one where
    // `untilFirstCloseOnExec`, never one of `ownCopies` (descriptors it keeps
    // copies of its own on, which never hold its script), where
    // `readFromOnly` never a regular file it has not read from (at offset
    // 0: one it inherited or opened and never read holds no script it runs);
    // the script is the lowest of them, or where `highestUpTo255` the
    // highest from 4 to 255 (else the lowest).
    struct Descriptors {
        int lowest = 10;
        bool closeOnExecOnly = false;
        bool untilFirstCloseOnExec = false;
        bool highestUpTo255 = false;
        std::span<int const> ownCopies{};
        bool readFromOnly = false;
    } descriptors{};

    // It can load code: a relative script argument counts only as the end
    // of the path held, with no "..".
    bool loadsCode = false;
    // It reads BASH_ENV, SHELLOPTS and exported functions at its start.
    bool readsBashEnvironment = false;
};

// Every row, in the order of the built-in trusted list.
std::span<CQZGOSOShellRow const> CQZGOSOShellRows();

// The row of `kind`; null for ShellKind::Unknown.
CQZGOSOShellRow const* CQZGOSOShellRowOf(CQZGOSOProcess::ShellKind kind);

// The built-in trusted shells: each row's trusted names in /bin, then in
// /usr/bin, rows in order.
std::vector<std::string> CQZGOSOBuiltInTrustedShells();
