#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLastSysError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "VQOSLib/xdescriptorunix.h"
#include "VQOSLib/xreplacefileunix.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile";

// One line as read: its text, at most a carriage return and a line feed.
constexpr unsigned kLineBufferSize = CQZGParmsStreamFile::kMaxLineText + 2;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Reads the next line into `buffer` (line end included) without ever
// storing more than its size. 1: a line; 0: end of file; -1: a read error;
// -2: the line does not fit (or holds a NUL byte) and was skipped to its end.
int ReadLine(FILE* file, char* buffer, unsigned& length) {
    length = 0;
    bool refused = false;
    for (;;) {
        int const c = std::getc(file);
        if (c == EOF) {
            if (std::ferror(file))
                return -1;
            if (refused)
                return -2;
            return length > 0 ? 1 : 0;
        }
        if (c == '\0' || length == kLineBufferSize)
            refused = true;
        if (!refused)
            buffer[length++] = static_cast<char>(c);
        if (c == '\n')
            return refused ? -2 : 1;
    }
}

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// The blank run before a parameter name is its indentation (a tab ends it).
unsigned Indentation(MuscleString const& rawLine) {
    unsigned n = 0;
    while (n < rawLine.Length() && rawLine[n] == ' ')
        ++n;
    return n;
}

}  // namespace

CQZGParmsStreamFile::CQZGParmsStreamFile(
    MuscleString const& logicalName, MuscleString const& path, MuscleString const& assignmentMark,
    MuscleString const& separators, MuscleString const& commentChars,
    MuscleString const& sectionStart, MuscleString const& sectionEnd,
    MuscleString const& endMarkStart, MuscleString const& endMarkEnd, bool nestedSections,
    bool strict)
    : CQZGParmsStream(logicalName, separators, nestedSections, strict),
      m_strSectionStart(sectionStart),
      m_strSectionEnd(sectionEnd),
      m_strEndMarkStart(endMarkStart),
      m_strEndMarkEnd(endMarkEnd),
      m_bSectionsEnabled(sectionStart.Length() > 0),
      m_bEndMarksEnabled(sectionStart.Length() > 0 && endMarkStart.Length() > 0),
      m_strAssignment(assignmentMark),
      m_strComment(commentChars) {
    m_FileName = path;
}

CQZGParmsStreamFile::~CQZGParmsStreamFile() = default;

long CQZGParmsStreamFile::Close() {
    return 0;
}

void CQZGParmsStreamFile::RaiseLine(int code, int sourceLine) const {
    CQZGParmsException::Raise(typeid(CQZGParmsStreamFile*).name(), kSourceFile, sourceLine, code, 0,
                              {m_FileName.Cstr(), std::to_string(m_nLineCounter)});
}

void CQZGParmsStreamFile::RaiseLineOf(int code, Stringic const& name, int sourceLine) const {
    CQZGParmsException::Raise(typeid(CQZGParmsStreamFile*).name(), kSourceFile, sourceLine, code, 0,
                              {m_FileName.Cstr(), std::to_string(m_nLineCounter), name.Cstr()});
}

void CQZGParmsStreamFile::RaiseSave(int code, int codeEx, int sourceLine) const {
    CQZGParmsException::Raise(typeid(CQZGParmsStreamFile*).name(), kSourceFile, sourceLine, code,
                              codeEx, {m_FileName.Cstr()});
}

// ------------------------------------------------------------------ reading

long CQZGParmsStreamFile::Load() {
    m_nLineCounter = 0;
    if (m_bLoaded) {
        ClearSections();
        m_bLoaded = false;
    }
    // A tree being replaced is no longer the one that was checked.
    m_bValidated = false;

    FileHandle file(std::fopen(m_FileName.Cstr(), "re"));
    if (!file) {
        int const error = static_cast<int>(CQZGLastSysError::GetErrorNumber());
        CQZGParmsException::Raise(typeid(CQZGParmsStreamFile*).name(), kSourceFile, __LINE__, 3,
                                  error, {m_FileName.Cstr()});
    }
    m_bLoaded = true;
    m_repeated.clear();
    CQZGParmsSection* current = m_pRootSection;
    m_bSectionOpen = false;
    m_bSectionEnded = false;
    m_strOpenSection = "";

    char buffer[kLineBufferSize + 1];
    // Credential files pass through this buffer: wipe it however Load ends.
    struct Wipe {
        char* p;
        size_t n;
        ~Wipe() { explicit_bzero(p, n); }
    } const wipe{buffer, sizeof buffer};

    for (;;) {
        unsigned length = 0;
        int const got = ReadLine(file.get(), buffer, length);
        if (got == 0)
            break;
        if (got == -1) {
            int const error = static_cast<int>(CQZGLastSysError::GetErrorNumber());
            CQZGParmsException::Raise(typeid(CQZGParmsStreamFile*).name(), kSourceFile, __LINE__,
                                      40, error, {m_FileName.Cstr()});
        }
        ++m_nLineCounter;
        if (got == -2)
            RaiseLine(18, __LINE__);

        // The raw line: at most two line-end characters come off its end.
        if (length > 0 && IsLineEnd(buffer[length - 1]))
            --length;
        if (length > 0 && IsLineEnd(buffer[length - 1]))
            --length;
        if (length > kMaxLineText)
            RaiseLine(18, __LINE__);
        buffer[length] = '\0';
        // A byte order mark would read as the first parameter's name, also
        // after the blanks the line grammar skips (Save writes it at the start).
        if (m_nLineCounter == 1) {
            unsigned lead = 0;
            while (lead < length &&
                   (buffer[lead] == ' ' || buffer[lead] == '\t' || IsLineEnd(buffer[lead])))
                ++lead;
            if (length - lead >= 3 && std::memcmp(buffer + lead, "\xEF\xBB\xBF", 3) == 0)
                RaiseLine(55, __LINE__);
        }
        Stringic raw(buffer, length);
        destructablestring copy(raw);
        for (unsigned i = 0; i < copy.Length(); ++i)
            if (copy[i] == '\t' || IsLineEnd(copy[i]))
                copy[i] = ' ';

        // The working copies of a credential file's line go with the line,
        // also when the line is refused.
        ParsedLine line;
        struct WipeLine {
            MuscleString* texts[4];
            ~WipeLine() {
                for (MuscleString* text : texts)
                    CQZGParmValue::WipeText(*text);
            }
        } const wipeLine{{&raw, &line.name, &line.value, &line.extra}};
        line = ParseLine(copy);
        if (m_bSectionsEnabled)
            CheckNesting(line);

        switch (line.kind) {
            case LineKind::kSectionStart:
                if (!(m_bNestedSections && m_bEndMarksEnabled) && current != m_pRootSection &&
                    current->GetParent() != nullptr)
                    current = current->GetParent();
                // The second header of a name is refused at its own line.
                if (current->FindSubSection(line.name) != nullptr)
                    CQZGParmsException::RaiseWithText(
                        typeid(CQZGParmsStreamFile*).name(), kSourceFile, __LINE__, 37, 40, 0,
                        {m_FileName.Cstr(), std::to_string(m_nLineCounter), line.name.Cstr()});
                current = current->AddSubSection(line.name);
                current->SetStartLine(raw, m_nLineCounter);
                break;
            case LineKind::kSectionEnd:
                current->SetNames(line.name, line.extra);
                current->SetEndLine(raw, m_nLineCounter);
                if (current->GetParent() != nullptr)
                    current = current->GetParent();
                break;
            case LineKind::kParameter: {
                // A name given again in its section: the first value counts.
                if (current->FindValue(line.name) != nullptr)
                    m_repeated.push_back({current->GetName(), current != m_pRootSection, line.name,
                                          static_cast<unsigned long>(m_nLineCounter)});
                CQZGParmValue* value = current->AddValue(line.name);
                if (value == nullptr) {
                    int const error = static_cast<int>(CQZGLastSysError::GetErrorNumber());
                    CQZGParmsException::Raise(typeid(CQZGParmsStreamFile*).name(), kSourceFile,
                                              __LINE__, 40, error, {m_FileName.Cstr()});
                }
                value->SetLineInfo(raw, m_nLineCounter);
                value->SetRawValueText(line.value);
                value->Parse(line.value, m_strSeparators);
                break;
            }
            case LineKind::kComment:
                current->AddRawLine(Stringic())->SetLineInfo(raw, m_nLineCounter);
                break;
        }
    }
    return 0;
}

namespace {

// "Parms file [<file>] line [<line>]: Parameter <name>", with " of section
// [<section>]" for a parameter inside one (also one named ""): where a
// warning points.
std::string ParameterAt(CQZGUnixFSFileName const& file, unsigned long line, Stringic const& name,
                        Stringic const* section) {
    std::string text = "Parms file [" + std::string(file.Cstr()) + "] line [" +
                       std::to_string(line) + "]: Parameter <" + name.Cstr() + ">";
    if (section != nullptr)
        text += std::string(" of section [") + section->Cstr() + "]";
    return text;
}

}  // namespace

std::vector<std::string> CQZGParmsStreamFile::RepeatedParameterWarnings(
    std::vector<Stringic> const& secretNames, bool withValues) const {
    std::vector<std::string> warnings;
    for (Repeated const& repeated : m_repeated) {
        CQZGParmsSection* section = m_pRootSection;
        if (repeated.inSection)
            section = m_pRootSection->FindSubSection(repeated.section);
        CQZGParmValue const* first =
            section != nullptr ? section->FindValue(repeated.name) : nullptr;
        if (first == nullptr)
            continue;
        std::string text = ParameterAt(m_FileName, repeated.line, repeated.name,
                                       repeated.inSection ? &repeated.section : nullptr);
        text += " is given again; the value of line [" + std::to_string(first->GetLineNumber()) +
                "] counts";
        bool secret = !withValues;
        for (Stringic const& name : secretNames)
            secret = secret || name == repeated.name;
        if (!secret)
            text += std::string(": ") + first->GetRawValueText().Cstr();
        warnings.push_back(std::move(text));
    }
    return warnings;
}

CQZGParmsStreamFile::ParsedLine CQZGParmsStreamFile::ParseLine(MuscleString const& copy) const {
    unsigned const n = copy.Length();
    bool const blankMode = m_strAssignment.Length() == 1 && m_strAssignment[0] == ' ';
    auto matches = [&](MuscleString const& mark, unsigned at) {
        return mark.Length() > 0 && at + mark.Length() <= n && copy.StartsWith(mark, at);
    };

    bool nameStarted = false, assignSeen = false, valueStarted = false, inQuotes = false;
    bool sectionStart = false, sectionTrailer = false, endStart = false, endTrailer = false;
    bool blankAfterValue = false;
    unsigned nameBegin = 0, valueBegin = 0, sectionNameBegin = 0;
    long nameEnd = -1, sectionNameEnd = -1;  // inclusive
    long lastNonBlank = -1;

    unsigned i = 0;
    while (i < n) {
        char const c = copy[i];
        if (c == ' ') {
            if (blankMode && !inQuotes && !sectionStart && !endStart) {
                if (nameStarted && !assignSeen) {
                    assignSeen = true;
                    nameEnd = lastNonBlank;
                } else if (valueStarted) {
                    blankAfterValue = true;
                }
            }
            ++i;
            continue;
        }
        if (c == '"') {
            if (!nameStarted)
                RaiseLine(8, __LINE__);
            if (!assignSeen)
                RaiseLine(blankMode ? 10 : 9, __LINE__);
            if (!valueStarted) {
                valueStarted = true;
                valueBegin = i;
            }
            inQuotes = !inQuotes;
            lastNonBlank = i;
            ++i;
            continue;
        }
        if (inQuotes) {
            lastNonBlank = i;
            ++i;
            continue;
        }
        if (m_strComment.IndexOf(c) >= 0)
            break;
        if (blankMode && blankAfterValue)
            RaiseLine(13, __LINE__);
        if (!nameStarted && m_bSectionsEnabled) {
            if (sectionStart || endStart) {
                MuscleString const& trailer = sectionStart ? m_strSectionEnd : m_strEndMarkEnd;
                if (matches(trailer, i)) {
                    (sectionStart ? sectionTrailer : endTrailer) = true;
                    sectionNameEnd = lastNonBlank;
                    i += trailer.Length();
                    lastNonBlank = static_cast<long>(i) - 1;
                    continue;
                }
            } else {
                unsigned const startLength =
                    matches(m_strSectionStart, i) ? m_strSectionStart.Length() : 0;
                unsigned const endLength =
                    matches(m_strEndMarkStart, i) ? m_strEndMarkStart.Length() : 0;
                if (startLength > 0 || endLength > 0) {
                    unsigned const markLength = startLength >= endLength ? startLength : endLength;
                    (startLength >= endLength ? sectionStart : endStart) = true;
                    i += markLength;
                    lastNonBlank = static_cast<long>(i) - 1;
                    sectionNameBegin = i;
                    while (sectionNameBegin < n && copy[sectionNameBegin] == ' ')
                        ++sectionNameBegin;
                    continue;
                }
            }
        }
        if (!sectionStart && !endStart) {
            if (!blankMode && matches(m_strAssignment, i)) {
                if (nameStarted && !assignSeen) {
                    assignSeen = true;
                    nameEnd = lastNonBlank;
                    i += m_strAssignment.Length();
                    lastNonBlank = static_cast<long>(i) - 1;
                    continue;
                }
                RaiseLine(assignSeen ? 12 : 11, __LINE__);
            }
            if (!nameStarted) {
                nameStarted = true;
                nameBegin = i;
            } else if (assignSeen && !valueStarted) {
                valueStarted = true;
                valueBegin = i;
            }
        }
        lastNonBlank = i;
        ++i;
    }

    auto span = [&](unsigned begin, long endInclusive) {
        if (endInclusive < static_cast<long>(begin))
            return Stringic();
        return Stringic(copy, begin, static_cast<unsigned>(endInclusive) + 1);
    };

    ParsedLine line;
    if (inQuotes)
        RaiseLine(14, __LINE__);
    if (sectionStart && !sectionTrailer)
        RaiseLine(15, __LINE__);
    if (endStart && !endTrailer)
        RaiseLine(16, __LINE__);
    if (sectionStart) {
        line.kind = LineKind::kSectionStart;
        line.name = span(sectionNameBegin, sectionNameEnd);
    } else if (nameStarted && (!assignSeen || !valueStarted)) {
        RaiseLineOf(17, span(nameBegin, assignSeen ? nameEnd : lastNonBlank), __LINE__);
    } else if (endStart) {
        line.kind = LineKind::kSectionEnd;
        line.name = span(sectionNameBegin, sectionNameEnd);
    } else if (nameStarted) {
        line.kind = LineKind::kParameter;
        line.name = span(nameBegin, nameEnd);
        line.value = span(valueBegin, lastNonBlank);
    }
    return line;
}

void CQZGParmsStreamFile::CheckNesting(ParsedLine& line) {
    if (line.kind == LineKind::kSectionStart) {
        if (m_bEndMarksEnabled && m_bSectionOpen)
            RaiseLine(5, __LINE__);
        m_strOpenSection = line.name;
        m_bSectionOpen = true;
        m_bSectionEnded = false;
        return;
    }
    if (line.kind != LineKind::kSectionEnd)
        return;
    if (!m_bSectionOpen)
        RaiseLine(6, __LINE__);
    unsigned const n = line.name.Length();
    bool matched = line.name == m_strOpenSection;
    if (!matched && m_strOpenSection.Length() > n && m_strOpenSection[n] == ' ')
        matched = Stringic(m_strOpenSection, 0, n) == line.name;
    if (!matched)
        RaiseLine(7, __LINE__);
    Stringic extra;
    if (m_strOpenSection.Length() > n) {
        unsigned from = n;
        while (from < m_strOpenSection.Length() && m_strOpenSection[from] == ' ')
            ++from;
        extra = Stringic(m_strOpenSection, from);
    }
    line.name = Stringic(m_strOpenSection, 0, n);
    line.extra = extra;
    m_bSectionEnded = true;
    m_bSectionOpen = false;
}

// ------------------------------------------------------------------ writing

long CQZGParmsStreamFile::Save() {
    // The whole text is made first: nothing is written unless every line can be.
    destructablestring text;
    char const* const lineEnd = m_pOutputString != nullptr ? "\r\n" : "\n";
    WriteSection(m_pRootSection, text, lineEnd);
    if (m_pOutputString != nullptr) {
        *m_pOutputString += text;
        return 0;
    }
    ReplaceFile(text);
    return 0;
}

void CQZGParmsStreamFile::WriteLine(MuscleString& out, MuscleString const& line,
                                    char const* lineEnd) const {
    if (line.Length() > kMaxLineText)
        RaiseSave(41, 0, __LINE__);
    out += line;
    out += MuscleString(lineEnd);
}

destructablestring CQZGParmsStreamFile::RightHandSide(CQZGParmValue const& value) const {
    // Unchanged since it was read: exactly what the file said, so nothing the
    // value parser passes over (trailing words, the quoting of each text) is lost.
    if (!value.IsEdited() && value.GetRawValueText().Length() > 0)
        return destructablestring(value.GetRawValueText());

    std::vector<Stringic> const& texts = value.GetTexts();
    char const separator = m_strSeparators.Length() > 0 ? m_strSeparators[0] : '\0';
    destructablestring joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        Stringic const& item = texts[i];
        // No quoting can carry these, and an empty text reads back as an error.
        if (item.Length() == 0 || item.IndexOf('"') >= 0 || item.IndexOf('\n') >= 0 ||
            item.IndexOf('\r') >= 0)
            RaiseSave(41, 0, __LINE__);
        bool const needsQuotes =
            item.ContainsChar(m_strSeparators) || item.IndexOf(' ') >= 0 ||
            item.IndexOf('\t') >= 0 || item.ContainsChar(m_strComment) ||
            (m_strAssignment.Length() > 0 && item.IndexOf(m_strAssignment) >= 0);
        bool const keepQuotes = i + 1 == texts.size() && value.IsLastQuoted();
        if (i > 0 && separator != '\0')
            joined += separator;
        if (needsQuotes || keepQuotes) {
            joined += '"';
            joined += item;
            joined += '"';
        } else {
            joined += item;
        }
    }
    return joined;
}

void CQZGParmsStreamFile::WriteSection(CQZGParmsSection const* section, MuscleString& out,
                                       char const* lineEnd) const {
    Stringic const name = section->GetName();
    bool const isRoot = section->GetParent() == nullptr;
    if (section->GetValuesCount() > 0) {
        if (!isRoot) {
            // Every section but the root gets its header, also one with an
            // empty name: without it its entries would read back into the
            // section before it.
            // (An end mark inside the name reads back: the last one on the line ends it.)
            if (name.IndexOf('"') >= 0 || name.ContainsChar(m_strComment) ||
                name.IndexOf('\n') >= 0 || name.IndexOf('\r') >= 0)
                RaiseSave(41, 0, __LINE__);
            MuscleString header(m_strSectionStart);
            // A name that would turn the header into an end mark ("[" + "/x"
            // reads as "[/x") is kept apart from the start by a blank, which
            // the reader skips.
            MuscleString joined(m_strSectionStart);
            joined += name;
            if (m_bEndMarksEnabled && joined.StartsWith(m_strEndMarkStart))
                header += ' ';
            header += name;
            if (section->GetHeaderExtraText().Length() > 0) {
                header += ' ';
                header += section->GetHeaderExtraText();
            }
            header += m_strSectionEnd;
            WriteLine(out, header, lineEnd);
        }
        for (unsigned long i = 1; i <= section->GetValuesCount(); ++i) {
            CQZGParmValue const* value = section->GetValue(i);
            if (value->IsRawLine()) {
                WriteLine(out, value->GetRawLine(), lineEnd);
                continue;
            }
            // Values holding only their default (added by CheckValid) and
            // emptied values were never in the file.
            if (!value->IsParsed() || value->HoldsDefault() || value->GetValuesCount() == 0)
                continue;
            Stringic const valueName = value->GetName();
            if (valueName.Length() == 0 || valueName.IndexOf('"') >= 0 ||
                valueName.ContainsChar(m_strComment) || valueName.IndexOf('\n') >= 0 ||
                valueName.IndexOf('\r') >= 0 ||
                (m_strAssignment.Length() > 0 && valueName.IndexOf(m_strAssignment) >= 0) ||
                (m_strSectionStart.Length() > 0 && valueName.StartsWith(m_strSectionStart)))
                RaiseSave(41, 0, __LINE__);
            destructablestring line;
            for (unsigned n = Indentation(value->GetRawLine()); n > 0; --n)
                line += ' ';
            line += valueName;
            line += m_strAssignment;
            line += RightHandSide(*value);
            WriteLine(out, line, lineEnd);
        }
        if (m_bEndMarksEnabled && !isRoot) {
            MuscleString trailer(m_strEndMarkStart);
            trailer += name;
            trailer += m_strEndMarkEnd;
            WriteLine(out, trailer, lineEnd);
        }
    }
    for (unsigned long i = 1; i <= section->GetSubSectionsCount(); ++i)
        WriteSection(section->GetSubSection(i), out, lineEnd);
}

namespace {

// Takes the lock on the new file before it replaces the old one, when the
// lock this process holds is on the file being replaced.
struct LockHandover {
    FILE* lockStream;
    static int BeforeRename(int fd, struct stat const* before, void* context) {
        auto* self = static_cast<LockHandover*>(context);
        struct stat locked {};
        if (self->lockStream == nullptr || before == nullptr ||
            ::fstat(fileno(self->lockStream), &locked) != 0 || locked.st_dev != before->st_dev ||
            locked.st_ino != before->st_ino) {
            self->lockStream = nullptr;  // the lock is not on this file
            return 0;
        }
        return XWholeFileLock(fd, F_WRLCK);
    }
};

// Whether the regular file at `path` holds exactly `text`: a save of what is
// there already leaves this user's file as it is (its time too), so that a file
// monitor sees a change only where there is one. The bytes read are wiped.
bool HoldsAlready(char const* path, MuscleString const& text) {
    int const fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat status {};
    // Only a file of this process's user: another user's is refused as a
    // rewrite of it would be.
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                status.st_uid == ::geteuid() &&
                static_cast<unsigned long long>(status.st_size) == text.Length();
    if (same && text.Length() > 0) {
        std::unique_ptr<char[]> held(new char[text.Length() + 1]);
        // One byte more than the text: a file that grew since the stat differs.
        ssize_t const got = XReadUpTo(fd, held.get(), text.Length() + 1);
        same = got == static_cast<ssize_t>(text.Length()) &&
               std::memcmp(held.get(), text.Cstr(), text.Length()) == 0;
        ::explicit_bzero(held.get(), text.Length() + 1);
    }
    ::close(fd);
    return same;
}

}  // namespace

void CQZGParmsStreamFile::ReplaceFile(MuscleString const& text) const {
    if (HoldsAlready(m_FileName.Cstr(), text))
        return;
    LockHandover handover{m_pFileLock != nullptr ? m_pFileLock->GetStream() : nullptr};
    XReplaceFileOptions options;
    options.beforeRename = &LockHandover::BeforeRename;
    options.context = &handover;
    int fd = -1;
    XReplaceStage stage = XReplaceStage::kPrepare;
    int const rc =
        XReplaceFile(m_FileName.Cstr(), text.Cstr(), text.Length(), options, &fd, &stage);
    int const error = rc == 0 ? 0 : errno;
    // A failed flush of the folder after the rename: the new file has the
    // name, so the lock moves to it before the save is refused.
    if (rc != 0 && stage != XReplaceStage::kSync) {
        // A file whose owner or group this process cannot keep fails in the
        // preparation (EPERM): it is never handed over to this process's user.
        int const code = stage == XReplaceStage::kPrepare ? 4
                         : stage == XReplaceStage::kWrite ? 19
                                                          : 41;
        RaiseSave(code, error, __LINE__);
    }

    if (handover.lockStream != nullptr) {
        // The lock object's descriptor now refers to the new file, whose lock
        // this descriptor holds; the old file's lock goes with its last
        // descriptor. dup2 does both at once, so the path is never unlocked.
        std::fflush(handover.lockStream);
        int result;
        do
            result = ::dup2(fd, fileno(handover.lockStream));
        while (result < 0 && (errno == EINTR || errno == EBUSY));
        std::rewind(handover.lockStream);
    }
    ::close(fd);
    if (rc != 0)
        RaiseSave(19, error, __LINE__);
}
