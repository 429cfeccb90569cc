#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLoggerBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogClock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSectionHold.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTemporaryFolder.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "VQOSLib/xeventlogunix.h"
#include "VQOSLib/xfilesunix.h"

namespace {

constexpr char kSourceFile[] = "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLoggerBase";
// Source name of the system-log records of a log whose file is not open.
constexpr char kEventSource[] = "Nimbet Logger";
// Recycled-file time, year first so that old logs sort by age.
constexpr char kRecycleTimePattern[] = "%04d-%02d-%02d__%02d-%02d-%02d";
// Counter suffixes tried when two recyclings fall into the same second.
constexpr unsigned kMaxRecycledNameTries = 1000;
constexpr unsigned kTempFolderBufferSize = 260;
// Rounds of making or opening the log while other processes move it away.
constexpr int kOpenAttempts = 16;

// The text without one trailing "/".
std::string Bare(MuscleString const& folder) {
    std::string text = folder.Cstr();
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Creates one folder with the log folder mode.
bool MakeFolder(std::string const& path) {
    mode_t const mode = CQZGLoggerBase::kLogFolderMode;
    return XCreateDirectory(path.c_str(), &mode);
}

bool Exists(std::string const& path) {
    return XFileExists(path.c_str());
}

bool IsFolder(std::string const& path) {
    return XDirectoryExists(path.c_str());
}

}  // namespace

CQZGLoggerBase::CQZGLoggerBase(CQZGUnixFSFileName const& folder, CQZGUnixFSFileName const& fileName,
                               CQZGUnixFSFileName const& oldLogsFolder,
                               SQZGLogRetentionParms const& retention)
    : m_Retention(retention),
      m_pRecycleLock(new CQZGCriticalSection()),
      m_pFileLock(new CQZGCriticalSection()) {
    SetLogPath(folder.Length() == 0 ? CQZGUnixFSFileName("Logs") : folder);
    if (fileName.Length() != 0)
        SetLogFileName(fileName);
    if (oldLogsFolder.Length() != 0)
        SetOldLogsPath(oldLogsFolder);
    m_LastRecycleTime = CQZGLogClock::Now();
}

CQZGLoggerBase::~CQZGLoggerBase() {
    CloseStream(false);
    delete m_pRecycleLock;
    delete m_pFileLock;
}

void CQZGLoggerBase::SetLogPath(CQZGUnixFSFileName const& folder) {
    m_LogPath = folder;
    if (!m_LogPath.EndsWith(MuscleString("/")))
        m_LogPath += '/';
    if (m_FileName.Length() != 0)
        m_FullPath = CQZGUnixFSFileName(MuscleString(m_LogPath) += m_FileName);

    std::string const requested = Bare(m_LogPath);
    if (!Exists(requested)) {
        bool made = false;
        std::string::size_type const last = requested.rfind('/');
        if (last != std::string::npos && last >= 1 && Exists(requested.substr(0, last)))
            made = MakeFolder(requested);
        if (!made) {
            // The parent is missing too: keep the log under the process's
            // temporary folder, by its own last name.
            char temporary[kTempFolderBufferSize] = {};
            GetTemporaryFolderName(sizeof temporary, temporary);
            std::string const leaf =
                last == std::string::npos ? requested : requested.substr(last + 1);
            std::string fallback = std::string(temporary) + "/" + leaf;
            m_LogPath = (fallback + "/").c_str();
            if (m_FileName.Length() != 0)
                m_FullPath = CQZGUnixFSFileName(MuscleString(m_LogPath) += m_FileName);
            if (!Exists(fallback) && !MakeFolder(fallback)) {
                int const code = errno;
                g_ThreadError.GetRef().SetErrorWithoutLogging("QZSLG001E", requested.c_str(), code);
                m_bValid = false;
                return;
            }
        }
    }
    std::string const actual = Bare(m_LogPath);
    if (!IsFolder(actual)) {
        int const code = errno;
        g_ThreadError.GetRef().SetErrorWithoutLogging("QZSLG002E", m_LogPath.Cstr(), code);
        m_bValid = false;
    }
}

void CQZGLoggerBase::SetLogFileName(CQZGUnixFSFileName const& name) {
    m_FileName = name;
    if (m_LogPath.Length() != 0)
        m_FullPath = CQZGUnixFSFileName(MuscleString(m_LogPath) += m_FileName);
}

void CQZGLoggerBase::SetOldLogsPath(CQZGUnixFSFileName const& folder) {
    m_OldLogsPath = folder;
    bool relative = false;
    if (folder.StartsWith(MuscleString("./")) || folder.StartsWith(MuscleString(".\\"))) {
        m_OldLogsPath = CQZGUnixFSFileName(MuscleString(m_LogPath) += folder.Substring(2));
        relative = true;
    }
    if (!m_OldLogsPath.EndsWith(MuscleString("/")))
        m_OldLogsPath += '/';

    if (!Exists(Bare(m_OldLogsPath))) {
        if (!relative)
            m_OldLogsPath = CQZGUnixFSFileName(MuscleString(m_LogPath) += MuscleString("old/"));
        std::string const target = Bare(m_OldLogsPath);
        if (!Exists(target) && !MakeFolder(target)) {
            int const code = errno;
            g_ThreadError.GetRef().SetErrorWithoutLogging("QZSLG003E", m_OldLogsPath.Cstr(), code);
            m_bValid = false;
            return;
        }
    }
    if (!IsFolder(Bare(m_OldLogsPath))) {
        int const code = errno;
        g_ThreadError.GetRef().SetErrorWithoutLogging("QZSLG002E", m_OldLogsPath.Cstr(), code);
        m_bValid = false;
    }
}

int CQZGLoggerBase::OpenLogForAppend() {
    CQZGSectionHold hold(*m_pFileLock);
    // The last component is never followed as a link: a planted link must
    // not make a privileged daemon append to (or create) a file elsewhere.
    // O_NONBLOCK keeps a planted FIFO from hanging the open; only regular
    // files are accepted. A new file is made with O_EXCL, so that a file
    // that was there is always the one checked below. Another process that
    // shares the log may move it to the old logs between the two opens: the
    // name is then free again and the file is made anew.
    int const flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        fd = ::open(m_FullPath.Cstr(), flags | O_CREAT | O_EXCL, m_nFileMode);
        if (fd >= 0 || errno != EEXIST)
            break;
        fd = ::open(m_FullPath.Cstr(), flags);
        if (fd >= 0 || errno != ENOENT)
            break;
    }
    if (fd >= 0) {
        struct stat status;
        int code = 0;
        if (::fstat(fd, &status) != 0)
            code = errno;  // the status was not filled in
        else if (!S_ISREG(status.st_mode))
            code = EINVAL;
        else if (::geteuid() == 0 && (status.st_uid != 0 || status.st_nlink != 1))
            code = EPERM;  // root never appends to a file another user made or linked
        if (code != 0) {
            ::close(fd);
            fd = -1;
            errno = code;
        } else {
            int const flags = ::fcntl(fd, F_GETFL);
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
    }
    if (fd < 0) {
        int const code = errno;
        return static_cast<int>(
            g_ThreadError.GetRef().SetErrorWithoutLogging("QZSLG004E", m_FullPath.Cstr(), code));
    }
    m_nFile = fd;
    off_t const size = ::lseek(m_nFile, 0, SEEK_END);
    m_nBytesSinceRecycle = size > 0 ? static_cast<uint64_t>(size) : 0;
    return 0;
}

int CQZGLoggerBase::SetOpenFileMode() {
    // On the open descriptor, so the mode lands on the file that was opened
    // and not on whatever the path names by now.
    if (m_nFile >= 0 && ::fchmod(m_nFile, m_nFileMode) == 0)
        return 0;
    int const code = m_nFile >= 0 ? errno : EBADF;
    return static_cast<int>(
        g_ThreadError.GetRef().SetErrorWithoutLogging("QZSLG005E", m_FullPath.Cstr(), code));
}

int CQZGLoggerBase::OpenLog() {
    CQZGSectionHold hold(*m_pFileLock);
    if (m_nFile >= 0)
        CloseStream(true);
    int const result = OpenLogForAppend();
    if (result != 0)
        return result;
    return SetOpenFileMode();
}

void CQZGLoggerBase::CloseStream(bool report) {
    CQZGSectionHold hold(*m_pFileLock);
    if (m_nFile < 0)
        return;
    WritePending(CQZGLogsMgr::GetInstance()->GetEventLogUsage());
    int const result = ::close(m_nFile);
    int const code = errno;
    m_nFile = -1;
    if (result != 0 && report) {
        char reason[260];
        std::snprintf(reason, sizeof reason, "Failed close log file %s (code %ld)\n",
                      m_FullPath.Cstr(), static_cast<long>(code));
        throw CQZGExceptionAssertion(false, MuscleString(reason), 0, 0,
                                     MuscleString("CQZGLoggerBase"),
                                     CQZGUnixFSFileName(kSourceFile), __LINE__);
    }
}

int CQZGLoggerBase::CloseLog() {
    CQZGSectionHold hold(*m_pFileLock);
    if (m_nFile < 0)
        return -1;
    CloseStream(true);
    return 0;
}

namespace {

// Moves `from` to `to` unless `to` exists; 0, or -1 with errno (EEXIST when
// `to` exists). Where the file system has no rename that refuses to replace,
// a hard link claims the name and the old name is then removed.
int MoveWithoutReplacing(char const* from, char const* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

}  // namespace

bool CQZGLoggerBase::MoveToOldLogs() {
    MuscleString base(m_OldLogsPath);
    base += m_FileName;
    base += '.';
    base += CQZGLogClock::Now().Time2SortableString(MuscleString(kRecycleTimePattern));
    // A second recycling within the same second, by this process or
    // another, must not replace the first old log: a counter keeps each.
    // It goes on from this log's last one of that second, so that a name
    // freed meanwhile (RemoveOldLogsBeyondKept) never makes a newer file
    // sort before older ones.
    std::string const second = base.Cstr();
    unsigned const from = second == m_strLastRecycleName ? m_nLastRecycleCounter + 1 : 0;
    for (unsigned n = from; n < from + kMaxRecycledNameTries; ++n) {
        MuscleString candidate(base);
        if (n != 0)
            candidate += MuscleString(("_" + std::to_string(n)).c_str());
        candidate += MuscleString(".log");
        if (MoveWithoutReplacing(m_FullPath.Cstr(), candidate.Cstr()) == 0) {
            m_strLastRecycleName = second;
            m_nLastRecycleCounter = n;
            return true;
        }
        if (errno != EEXIST)
            return false;  // gone meanwhile (moved by another process), or not movable
    }
    return false;
}

void CQZGLoggerBase::SetOldLogsKept(unsigned count) {
    CQZGSectionHold hold(*m_pFileLock);
    m_nOldLogsKept = count;
}

void CQZGLoggerBase::RemoveOldLogsBeyondKept() {
    if (m_nOldLogsKept == 0)
        return;
    // "<name>.<time>.log" or "<name>.<time>_<n>.log": the time sorts as
    // text, the counter as a number.
    std::string const head = std::string(m_FileName.Cstr()) + ".";
    std::string const tail = ".log";
    constexpr std::size_t kTimeLength = 20;  // kRecycleTimePattern filled
    std::vector<std::tuple<std::string, unsigned long, std::string>> old;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(Bare(m_OldLogsPath), error)) {
        std::string const name = entry.path().filename().string();
        if (name.size() < head.size() + kTimeLength + tail.size() ||
            name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        std::string const time = name.substr(head.size(), kTimeLength);
        std::string const counter = name.substr(
            head.size() + kTimeLength, name.size() - head.size() - kTimeLength - tail.size());
        bool const numbered = counter.size() > 1 && counter.size() < 10 && counter[0] == '_' &&
                              counter.find_first_not_of("0123456789", 1) == std::string::npos;
        if (!counter.empty() && !numbered)
            continue;
        old.emplace_back(time, numbered ? std::stoul(counter.substr(1)) : 0, entry.path().string());
    }
    if (old.size() <= m_nOldLogsKept)
        return;
    std::sort(old.begin(), old.end());
    for (std::size_t i = 0; i + m_nOldLogsKept < old.size(); ++i)
        ::unlink(std::get<2>(old[i]).c_str());
}

int CQZGLoggerBase::ChangeLogs(bool move) {
    if (m_FullPath.Length() == 0 || m_LogPath.Length() == 0 || m_OldLogsPath.Length() == 0)
        return -1;
    CQZGSectionHold hold(*m_pFileLock);
    int result = 0;
    if (GetLogFileSize() > 0) {
        CloseStream(true);
        // A failed move is not reported: the file is reopened and written on.
        if (move && MoveToOldLogs())
            RemoveOldLogsBeyondKept();
        result = OpenLogForAppend();
        if (result == 0)
            result = SetOpenFileMode();
    }
    if (m_nFile < 0) {
        result = OpenLogForAppend();
        if (result == 0)
            result = SetOpenFileMode();
    }
    return result;
}

long CQZGLoggerBase::GetLogFileSize() {
    CQZGSectionHold hold(*m_pFileLock);
    if (m_nFile >= 0) {
        struct stat status;
        if (::fstat(m_nFile, &status) != 0)
            return -1;
        return static_cast<long>(status.st_size) + static_cast<long>(m_strPending.size());
    }
    return static_cast<long>(XGetFileLengthFromName(m_FullPath.Cstr()));
}

void CQZGLoggerBase::Lock() {
    m_pFileLock->Lock();
}

void CQZGLoggerBase::Release() {
    m_pFileLock->Release();
}

void CQZGLoggerBase::SetLogRetention(SQZGLogRetentionParms const& retention) {
    {
        CQZGSectionHold hold(*m_pFileLock);
        m_Retention = retention;
    }
    LogRetentionIfTimeTo();
}

int CQZGLoggerBase::LogRetentionIfTimeTo() {
    if (m_Retention.m_nRecyclePeriodMinutes == 0 && m_Retention.m_nSizeLimitMB == 0)
        return 0;
    // The file lock first: the recycling moves the file under it, and every
    // path takes the two locks in this order.
    CQZGSectionHold file(*m_pFileLock);
    CQZGSectionHold recycle(*m_pRecycleLock);
    long long const seconds = CQZGTimeStamp::SecsDiff(CQZGLogClock::Now(), m_LastRecycleTime);
    uint64_t const period = m_Retention.m_nRecyclePeriodMinutes;
    uint64_t const limit = m_Retention.m_nSizeLimitMB;
    bool const ageDue = period != 0 && seconds > 0 && static_cast<uint64_t>(seconds) >= period * 60;
    bool const sizeDue = limit != 0 && m_nBytesSinceRecycle >= (limit << 20);
    if (ageDue || sizeDue)
        return LogRetentionNow(ageDue, sizeDue);
    return 0;
}

int CQZGLoggerBase::LogRetentionNow(bool, bool) {
    CQZGSectionHold file(*m_pFileLock);
    CQZGSectionHold recycle(*m_pRecycleLock);
    int const result = ChangeLogs(true);
    if (result >= 0) {
        m_nBytesSinceRecycle = 0;
        m_LastRecycleTime = CQZGLogClock::Now();
    }
    return result;
}

bool CQZGLoggerBase::IsWrittenToStdOut() {
    bool const written = m_bWrittenToStdOut;
    m_bWrittenToStdOut = false;
    return written;
}

int CQZGLoggerBase::Write() {
    CQZGSectionHold hold(*m_pFileLock);
    CQZGLogsMgr* const manager = CQZGLogsMgr::GetInstance();
    std::string_view const text(m_strLineText.Cstr());
    std::string_view const prefix(m_strLinePrefix.Cstr());
    std::string_view const continued = m_strContinuationPrefix.Length() != 0
                                           ? std::string_view(m_strContinuationPrefix.Cstr())
                                           : prefix;
    bool const toFile = !m_bWriteToStdOut && m_nFile >= 0;
    std::string_view::size_type start = 0;
    for (;;) {
        // The search starts at the segment's second character, so a newline
        // that opens a segment stays in it.
        std::string_view::size_type const end = text.find('\n', start + 1);
        std::string_view const segment =
            end == std::string_view::npos ? text.substr(start) : text.substr(start, end - start);
        std::string_view const head = start == 0 ? prefix : continued;
        // The line as a text of its own, where more than the file takes it.
        auto const line = [&] {
            std::string whole;
            whole.reserve(head.size() + segment.size() + 1);
            return whole.append(head).append(segment).append(1, '\n');
        };
        if (m_bWriteToStdOut) {
            std::fputs(line().c_str(), stdout);
        } else if (m_nFile >= 0) {
            if (m_bWriteAlsoToStdOut) {
                // Shown at once, as the file gets it.
                std::fputs(line().c_str(), stdout);
                std::fflush(stdout);
                m_bWrittenToStdOut = true;
            }
            m_strPending.append(head).append(segment).append(1, '\n');
            m_nBytesSinceRecycle += head.size() + segment.size() + 1;
        } else if (manager->GetEventLogUsage()) {
            XEventLog(XEVENTLOG_ERROR_TYPE, 0, kEventSource, "%s", line().c_str());
        }
        ++m_nLinesWritten;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (toFile) {
        // Written at once, flushed or not: a program that ends by _exit
        // or starts another after its fflush keeps every line it logged,
        // as it did when the file was a stream of the C library.
        WritePending(manager->GetEventLogUsage());
        m_LastWriteTime = CQZGLogClock::Now();
        LogRetentionIfTimeTo();
    }
    return 0;
}

void CQZGLoggerBase::WritePending(bool eventLog) {
    if (m_nFile < 0 || m_strPending.empty())
        return;
    // One write(2) for the whole text where the file takes it; a rest is
    // tried again, since a write may take less than it was given.
    std::size_t written = 0;
    int error = 0;
    while (written < m_strPending.size()) {
        ssize_t const n =
            ::write(m_nFile, m_strPending.data() + written, m_strPending.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    if (error == 0) {
        if (m_nLinesLost != 0 && eventLog)
            XEventLog(XEVENTLOG_WARNING_TYPE, 0, kEventSource,
                      "Writing to the log file [%s] works again; %llu lines were lost",
                      m_FullPath.Cstr(), static_cast<unsigned long long>(m_nLinesLost));
        m_nLinesLost = 0;
        m_strPending.clear();
        return;
    }
    // The file took the text in part (a full disk, the file size limit): the
    // lines it took whole stay, the cut one is taken back, so that the next
    // line written after room came back does not glue to its start. The
    // file ends with what this log wrote (it appends under its lock), so
    // the cut part is the file's last bytes.
    std::size_t const whole = written == 0 ? 0 : m_strPending.rfind('\n', written - 1) + 1;
    if (written > whole) {
        struct stat status;
        if (::fstat(m_nFile, &status) == 0 &&
            static_cast<uint64_t>(status.st_size) >= written - whole)
            (void)!::ftruncate(m_nFile, status.st_size - static_cast<off_t>(written - whole));
    }
    m_nBytesSinceRecycle -= std::min<uint64_t>(m_nBytesSinceRecycle, m_strPending.size() - whole);
    auto const lost = static_cast<uint64_t>(std::count(
        m_strPending.begin() + static_cast<std::ptrdiff_t>(whole), m_strPending.end(), '\n'));
    if (m_nLinesLost == 0 && eventLog)
        XEventLog(XEVENTLOG_ERROR_TYPE, 0, kEventSource,
                  "Writing to the log file [%s] fails (%s): its lines are lost until it works "
                  "again",
                  m_FullPath.Cstr(), std::strerror(error));
    m_nLinesLost += lost;
    m_strPending.clear();
}

int CQZGLoggerBase::CreateLogLine(char const* format, va_list args, MuscleString& out) {
    char buffer[1000];
    buffer[0] = '\0';
    if (format != nullptr)
        std::vsnprintf(buffer, sizeof buffer - 1, format, args);
    buffer[sizeof buffer - 1] = '\0';
    return CreateLogLine(MuscleString(buffer), out);
}

int CQZGLoggerBase::CreateLogLine(MuscleString const& in, MuscleString& out) {
    // Printable ASCII without two blanks in a row is the line the steps
    // below would make of it.
    if (ShownAsItIs(std::string_view(in.Cstr(), in.Length()), true)) {
        out = in;
        return 0;
    }
    MuscleString flat(in);
    flat.Replace('\n', ' ');
    // What the text carries from outside (a caller's query, a file name)
    // must not drive the reader's terminal: every other control character
    // is shown as "?".
    MuscleString shown(ShownText(std::string_view(flat.Cstr(), flat.Length())).c_str());
    shown.DeleteDup(' ');
    out = shown;
    return 0;
}
