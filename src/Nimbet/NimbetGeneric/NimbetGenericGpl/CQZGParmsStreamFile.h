#pragma once
// CQZGParmsStreamFile: the parameter stream of a text file. One syntax for
// every parameter file of the system, its marks given to the constructor
// (all files use "=", ",;", "#", "[" and "]", no end marks):
//
//     # a comment line          (kept and written back)
//     Name = value              (a parameter of the root section)
//     [Section]                 (a section header)
//         Port = 1858 # note    (indentation kept; the comment is dropped)
//     Hosts = "a b", c; d       (several texts; quotes keep blanks and separators)
//
// Load reads the file line by line into the section tree; Save writes the
// tree back: comment and blank lines, the order of entries and the
// indentation of parameter lines are kept. A parameter that was not changed
// since it was read is written with its right-hand side exactly as it was
// read; a changed one with its texts, each text quoted when it needs quotes.
//
// Lines are read with a fixed bound: a line of more than kMaxLineText
// characters (line end excluded), or holding a NUL byte, is refused with code
// 18 instead of being split into several lines. Save refuses (code 41),
// before anything is written, a line it cannot write so that it reads back
// the same: a text holding a double quote or a line end, an empty text, a
// name that the syntax cannot carry, a line longer than kMaxLineText.
//
// Save writes the whole text into a new file in the same folder (mode, owner
// and group of the file it replaces, 0600 for a new file), flushes it to the
// disk and renames it over the file (XReplaceFile), so a failure at any point
// leaves the previous content whole. A folder that cannot be flushed after
// the rename fails the save with code 19 (the file then holds the new
// content, which a crash may still take back, and the lock, as below, is
// on it). A save that cannot keep the owner or
// group (another user's file) is refused with code 4 and errno EPERM, and the
// file stays as it was. Callers that hold a CQZGFileLock
// on the file while they rewrite it must attach it with SetFileLock: Save
// then takes the lock on the new file before it replaces the old one and
// moves it into the lock object's descriptor, so the lock keeps covering the
// file under its path, without a moment in which the path is unlocked.
// A save whose text is what this user's file holds already writes nothing
// (the file and its times stay as they are).
// With an output string set, Save appends the text (lines ending in CR LF)
// to it and touches no file.
//
// Ownership: the output string and the file lock are the caller's and must
// outlive the calls that use them. No file stays open between calls.
// Not synchronised: one thread at a time.
//
// Failure: every failure is thrown as CQZGParmsException (codes 3-17, 19, 40,
// 41 and those of the values and sections; a section header whose name the
// enclosing section holds already is code 40 with text 37 at the line of the
// second header; a first line that begins with a UTF-8 byte order mark is
// code 55); a failed Load leaves the tree
// holding what was read up to the failing line and the stream not validated.

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

class CQZGFileLock;
class CQZGParmsSection;

class CQZGParmsStreamFile : public CQZGParmsStream {
public:
    // The longest line text read or written, without its line end.
    static constexpr unsigned kMaxLineText = 2498;

    CQZGParmsStreamFile(MuscleString const& logicalName, MuscleString const& path,
                        MuscleString const& assignmentMark, MuscleString const& separators,
                        MuscleString const& commentChars, MuscleString const& sectionStart,
                        MuscleString const& sectionEnd, MuscleString const& endMarkStart,
                        MuscleString const& endMarkEnd, bool nestedSections, bool strict);
    ~CQZGParmsStreamFile() override;

    long Load() override;
    long Close() override;
    long Save() override;

    // Sets (or with null clears) the string Save appends to instead of the file.
    void SetOutputString(MuscleString* output) { m_pOutputString = output; }
    // Sets (or with null clears) the lock that this process holds on the file.
    void SetFileLock(CQZGFileLock* lock) { m_pFileLock = lock; }
    // A parameter given more than once in one section is kept (lookups find
    // the first); the last Load's such names, one text each: the file, the
    // line given again, the parameter and its section, and the value that
    // counts with its line. The value of a parameter named in `secretNames`
    // (compared as the file's names are), or of every parameter without
    // `withValues`, is left out of its text.
    std::vector<std::string> RepeatedParameterWarnings(
        std::vector<Stringic> const& secretNames = {}, bool withValues = true) const;

private:
    enum class LineKind { kComment, kSectionStart, kSectionEnd, kParameter };
    struct ParsedLine {
        LineKind kind = LineKind::kComment;
        Stringic name;
        Stringic value;
        Stringic extra;  // section end: the header's text after the name
    };

    ParsedLine ParseLine(MuscleString const& copy) const;
    void CheckNesting(ParsedLine& line);
    [[noreturn]] void RaiseLine(int code, int sourceLine) const;
    // RaiseLine for a fault of the line's parameter, which the text names.
    [[noreturn]] void RaiseLineOf(int code, Stringic const& name, int sourceLine) const;
    [[noreturn]] void RaiseSave(int code, int codeEx, int sourceLine) const;
    void WriteSection(CQZGParmsSection const* section, MuscleString& out,
                      char const* lineEnd) const;
    void WriteLine(MuscleString& out, MuscleString const& line, char const* lineEnd) const;
    destructablestring RightHandSide(CQZGParmValue const& value) const;
    void ReplaceFile(MuscleString const& text) const;

    Stringic m_strSectionStart;
    Stringic m_strSectionEnd;
    Stringic m_strEndMarkStart;
    Stringic m_strEndMarkEnd;
    bool m_bSectionsEnabled;
    bool m_bEndMarksEnabled;
    Stringic m_strAssignment;
    Stringic m_strComment;
    MuscleString* m_pOutputString = nullptr;  // not owned
    CQZGFileLock* m_pFileLock = nullptr;      // not owned

    // Section nesting state of the running Load.
    bool m_bSectionOpen = false;
    bool m_bSectionEnded = false;
    Stringic m_strOpenSection;

    struct Repeated {
        Stringic section;
        bool inSection;  // false: the root (whose name is "", as "[]"'s is)
        Stringic name;
        unsigned long line;
    };
    std::vector<Repeated> m_repeated;  // of the last Load
};
