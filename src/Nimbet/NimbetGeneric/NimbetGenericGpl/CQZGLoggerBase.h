#pragma once
// One log file: its folder, name and old-logs folder, its recycling settings
// and its open file. Writes prepared lines and recycles the file by age or
// size into the old-logs folder.
//
// Ownership: owns its file descriptor and its two locks. The registering program owns
// the log (the log manager never deletes a registered log); application logs
// are shared through CQZGLogger's reference count.
// Threads: the file lock (recursive) guards the file, the prepared prefix
// and text, opening, closing and moving; the recycling lock is taken inside
// it. PrepareForWrite/Write are called with the file lock held (the log
// manager does so).
// Failure: set-up and opening failures are recorded on the calling thread's
// error stack without being logged (QZSLG001E..QZSLG005E) and returned as the
// message number; a failed set-up clears IsValid(). A failing close throws
// CQZGExceptionAssertion.
// Files are opened without following a symbolic link in the last component
// and are made readable by owner and group only; folders are created 0750.
// A recycled file is moved to "<old>/<name>.<YYYY-MM-DD__hh-mm-ss>.log"; when
// that name is taken (two recyclings in one second) a counter "_1", "_2", ...
// goes before ".log" so that no old log is overwritten.

#include <cstdarg>
#include <cstdint>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/SQZGLogRetentionParms.h"

class CQZGCriticalSection;

class CQZGLoggerBase {
public:
    // Mode of log files and of the folders this class creates.
    static constexpr unsigned kLogFileMode = 0640;
    static constexpr unsigned kLogFolderMode = 0750;

    CQZGLoggerBase(CQZGUnixFSFileName const& folder, CQZGUnixFSFileName const& fileName,
                   CQZGUnixFSFileName const& oldLogsFolder, SQZGLogRetentionParms const& retention);
    virtual ~CQZGLoggerBase();
    CQZGLoggerBase(CQZGLoggerBase const&) = delete;
    CQZGLoggerBase& operator=(CQZGLoggerBase const&) = delete;

    void SetLogPath(CQZGUnixFSFileName const& folder);
    void SetOldLogsPath(CQZGUnixFSFileName const& folder);
    void SetLogFileName(CQZGUnixFSFileName const& name);

    // Opens for appending and sets the file's mode; 0 or a message number.
    int OpenLog();
    // 0, or -1 when it was not open. Throws CQZGExceptionAssertion when the
    // close fails.
    int CloseLog();
    // 0 or the number of QZSLG004E.
    int OpenLogForAppend();
    // Closes, moves a non-empty file to the old-logs folder when `move`, and
    // reopens; 0, -1 (a path is missing) or a message number.
    int ChangeLogs(bool move);
    long GetLogFileSize();

    void Lock();
    void Release();

    void SetLogRetention(SQZGLogRetentionParms const& retention);
    SQZGLogRetentionParms GetLogRetention() const { return m_Retention; }
    // Recycles when the age or the size limit is reached; 0 when nothing was due.
    int LogRetentionIfTimeTo();
    int LogRetentionNow(bool ageReached, bool sizeReached);
    int LogRetentionImmediately() { return LogRetentionNow(false, false); }
    bool ShouldChangeLogsInInit() const { return m_Retention.m_bChangeLogsInInit; }
    // At most `count` recycled files of this log stay in the old-logs folder:
    // each recycling removes the oldest beyond them (by the time and counter
    // in their names), so that a log that fills quickly keeps a bounded size
    // however long it runs. 0 (the default) keeps every one.
    void SetOldLogsKept(unsigned count);

    void WriteToStdOut() { m_bWriteToStdOut = true; }
    void WriteAlsoToStdOut() { m_bWriteAlsoToStdOut = true; }
    // The written-to-standard-output flag; reading it clears it.
    bool IsWrittenToStdOut();

    // Writes the prepared text, one line per newline-separated segment, the
    // first behind the prepared prefix, each further one behind the
    // continuation prefix (the prepared prefix where none was prepared); 0.
    // Caller holds the file lock. The lines of one text go to the file at
    // once, by one write, before any recycling, so that no line of another
    // text comes between them; the file holds whole lines only.
    // A line the file does not take whole (a full disk, the file size
    // limit) is lost, and its part that the file took is taken back; never
    // silently: the first such line writes one error record to the system
    // log (when the log manager uses it), and the first line written again
    // after them a warning with the count of the lines lost meanwhile.
    int Write();

    // printf-style text (at most 998 characters), then flattened as below.
    static int CreateLogLine(char const* format, va_list args, MuscleString& out)
        __attribute__((format(printf, 1, 0)));
    // Newlines become blanks, every other control character "?" (ShownText),
    // runs of blanks one blank; 0.
    static int CreateLogLine(MuscleString const& in, MuscleString& out);

    bool IsValid() const { return m_bValid; }
    // The mode of the log file from its next opening on (kLogFileMode by
    // default); a program whose log names what its user does sets 0600.
    void SetLogFileMode(unsigned mode) { m_nFileMode = mode; }
    CQZGUnixFSFileName const& GetFullPath() const { return m_FullPath; }
    CQZGUnixFSFileName const& GetLogPath() const { return m_LogPath; }
    CQZGUnixFSFileName const& GetOldLogsPath() const { return m_OldLogsPath; }
    CQZGUnixFSFileName const& GetLogFileName() const { return m_FileName; }
    uint64_t GetLinesWritten() const { return m_nLinesWritten; }
    // The lines lost since writing last failed; 0 while writing works.
    uint64_t GetLinesLost() const { return m_nLinesLost; }
    uint64_t GetBytesSinceRecycle() const { return m_nBytesSinceRecycle; }
    CQZGTimeStamp GetLastWriteTime() const { return m_LastWriteTime; }
    bool IsOpen() const { return m_nFile >= 0; }

protected:
    // Moves the file to "<old>/<name>.<time>.log", or to the first of
    // "<old>/<name>.<time>_<n>.log" that is free. The target is claimed by
    // the move itself (a rename that never replaces, or a link), so another
    // process recycling the same log at the same time never replaces an old
    // log. False when the file could not be moved.
    bool MoveToOldLogs();
    // Removes the oldest recycled files of this log beyond m_nOldLogsKept.
    void RemoveOldLogsBeyondKept();
    // Sets the log file mode on the open file; 0 or the number of QZSLG005E.
    int SetOpenFileMode();
    // Writes the kept-back lines first.
    void CloseStream(bool report);
    // Writes the kept-back lines to the open file. What the file does not
    // take whole is dropped and counted lost, the part it took of a cut
    // line removed again; the system-log records of Write() when
    // `eventLog`.
    void WritePending(bool eventLog);

    MuscleString m_strLinePrefix;
    // The prefix of a line that goes on from the one before it.
    MuscleString m_strContinuationPrefix;
    MuscleString m_strLineText;
    bool m_bWriteToStdOut = false;
    bool m_bWriteAlsoToStdOut = false;
    bool m_bWrittenToStdOut = false;
    CQZGUnixFSFileName m_FullPath;
    CQZGUnixFSFileName m_LogPath;
    CQZGUnixFSFileName m_OldLogsPath;
    CQZGUnixFSFileName m_FileName;
    uint64_t m_nLinesWritten = 0;
    uint64_t m_nLinesLost = 0;
    SQZGLogRetentionParms m_Retention;
    CQZGTimeStamp m_LastRecycleTime;
    uint64_t m_nBytesSinceRecycle = 0;
    CQZGCriticalSection* m_pRecycleLock;  // owned
    CQZGCriticalSection* m_pFileLock;     // owned
    int m_nFile = -1;                     // the open log file, appended to
    // Whole lines not yet written (see Write()).
    std::string m_strPending;
    bool m_bValid = true;
    CQZGTimeStamp m_LastWriteTime;
    unsigned m_nFileMode = kLogFileMode;
    unsigned m_nOldLogsKept = 0;
    // The old-log name (without counter) and counter of the last recycling.
    std::string m_strLastRecycleName;
    unsigned m_nLastRecycleCounter = 0;
};
