#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogClock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUserWriterBase.h"
#include "VQOSLib/xobjectsunix.h"

namespace {

// The date column: day/month/year hour:minute:second, with the
// microseconds after a point where the column asks for them, each field of
// at least the width given (zeros ahead), as %0Nd writes it.
struct DateField {
    int (*of)(CQZGTimeStamp const&);
    int width;
    char before;
};
constexpr DateField kDateFields[] = {
    {[](CQZGTimeStamp const& t) -> int { return t.GetDay(); }, 2, 0},
    {[](CQZGTimeStamp const& t) -> int { return t.GetMonth(); }, 2, '/'},
    {[](CQZGTimeStamp const& t) -> int { return t.GetYear(); }, 4, '/'},
    {[](CQZGTimeStamp const& t) -> int { return t.GetHour(); }, 2, ' '},
    {[](CQZGTimeStamp const& t) -> int { return t.GetMinute(); }, 2, ':'},
    {[](CQZGTimeStamp const& t) -> int { return t.GetSecond(); }, 2, ':'},
    {[](CQZGTimeStamp const& t) -> int { return t.GetMicroseconds(); }, 6, '.'},
};

// `value` as %0{width}d writes it.
void AppendPadded(std::string& out, int value, int width) {
    char digits[16];
    if (value < 0) {
        int const length = std::snprintf(digits, sizeof digits, "%0*d", width, value);
        out.append(digits, static_cast<std::size_t>(length));
        return;
    }
    auto const written = std::to_chars(digits, digits + sizeof digits, value);
    auto const count = static_cast<int>(written.ptr - digits);
    if (count < width)
        out.append(static_cast<std::size_t>(width - count), '0');
    out.append(digits, static_cast<std::size_t>(count));
}
constexpr unsigned kClassWidth = 35;
constexpr unsigned kLocationWidth = 60;

}  // namespace

CQZGLogger::CQZGLogger(SQZGLogRetentionParms const& retention, CQZGLoggerContainer* container,
                       CQZGUnixFSFileName const& folder, CQZGUnixFSFileName const& fileName,
                       CQZGUnixFSFileName const& oldLogsFolder, unsigned long columns,
                       MuscleString const& delimiter, unsigned long level)
    : CQZGLoggerBase(folder, fileName, oldLogsFolder, retention),
      m_nColumns(columns),
      m_nLevel(level),
      m_pContainer(container),
      m_pUserWriter(new CQZGUserWriterBase(this)) {
    SetColumnsDelimiter(delimiter);
}

CQZGLogger::~CQZGLogger() {
    if (m_bOwnsUserWriter)
        delete m_pUserWriter;
}

void CQZGLogger::SetColumnsDelimiter(MuscleString const& delimiter) {
    if (delimiter.Length() == 0 || delimiter == MuscleString(" ")) {
        m_strDelimiter = " ";
        return;
    }
    m_strDelimiter = " ";
    m_strDelimiter += delimiter[0];
    m_strDelimiter += ' ';
}

void CQZGLogger::SetUserWriter(CQZGUserWriterBase* writer) {
    CQZGSectionHold hold(*m_pFileLock);
    if (m_bOwnsUserWriter)
        delete m_pUserWriter;
    m_pUserWriter = writer;
    m_bOwnsUserWriter = false;
    if (m_pUserWriter != nullptr)
        m_pUserWriter->SetLogger(this);
}

int CQZGLogger::PrepareForWrite(SQZGWriterDetails const& details, MuscleString const& context,
                                MuscleString& prefix, MuscleString& text) {
    m_strLinePrefix = "";
    m_strContinuationPrefix = "";
    m_strLineText = text;
    if ((m_nColumns & COL_NONE) != 0)
        return -1;

    std::string const delimiter = m_strDelimiter.Cstr();
    std::string line;
    line.reserve(kClassWidth + kLocationWidth + 96);
    if ((m_nColumns & (COL_DATE_US | COL_DATE)) != 0) {
        bool const micro = (m_nColumns & COL_DATE_US) != 0;
        CQZGTimeStamp const now = CQZGLogClock::Now();
        line += '[';
        for (DateField const& field : kDateFields) {
            if (&field == &kDateFields[6] && !micro)
                break;
            // The delimiter also replaces the blank inside the date column.
            if (field.before == ' ')
                line += delimiter;
            else if (field.before != 0)
                line += field.before;
            AppendPadded(line, field.of(now), field.width);
        }
        line += ']';
    }
    line += delimiter;

    if ((m_nColumns & COL_PID_TID) != 0) {
        char pid[6];
        std::snprintf(pid, sizeof pid, "%5d", static_cast<int>(XGetCurrentProcessId()));
        char tid[10];
        std::snprintf(tid, sizeof tid, "%9lu", static_cast<unsigned long>(XGetCurrentThreadId()));
        line.append("{pid=").append(pid).append("}").append(delimiter);
        line.append("{tid=").append(tid).append("}").append(delimiter);
    }
    // A column text padded with blanks to its width (a longer one is not cut).
    auto const column = [&line, &delimiter](MuscleString const& text, unsigned width) {
        line.append(text.Cstr(), text.Length());
        if (text.Length() < width)
            line.append(width - text.Length(), ' ');
        line += delimiter;
    };
    if ((m_nColumns & COL_CLASS) != 0)
        column(details.m_strClass, kClassWidth);
    if ((m_nColumns & COL_LOCATION) != 0)
        column(details.m_strLocation, kLocationWidth);
    if (m_pUserWriter != nullptr) {
        MuscleString extra;
        m_pUserWriter->UserPrepareForWrite(m_nColumns, extra);
        line += extra.Cstr();
    }
    // A line that goes on from the one before it (the second and further
    // lines of one text) carries " ++ " where a line of its own has " :: ":
    // the prefix is the logger's alone, so no text it writes can make a
    // line look like the start of a record, nor like the rest of another.
    std::string continued = line;
    if (m_nColumns != 0) {
        line.append(" :: ").append(delimiter);
        continued.append(" ++ ").append(delimiter);
    } else {
        continued.append("++ ");
    }
    m_strLinePrefix = line.c_str();
    m_strContinuationPrefix = continued.c_str();

    if (context.Length() != 0) {
        m_strLineText += MuscleString(" (");
        m_strLineText += context;
        m_strLineText += ')';
    }
    prefix = m_strLinePrefix;
    text = m_strLineText;
    return 0;
}

void CQZGLogger::RefCountInc() {
    Lock();
    ++m_nRefCount;
}

void CQZGLogger::RefCountDec() {
    int const remaining = --m_nRefCount;
    Release();
    if (remaining <= 0)
        delete this;
}
