#pragma once
// A log file with its line layout: which columns (date, pid/tid, class,
// location), the column delimiter, a level, an optional container that may
// refuse a line, a user-writer hook and a reference count for shared logs.
//
// Column bits:
//   0x01 "[dd/mm/yyyy hh:mm:ss.uuuuuu]" (local time), 0x02 the same without
//   microseconds (only without 0x01), 0x04 "{pid=%5d}" and "{tid=%9lu}",
//   0x08 class text padded to 35, 0x10 location text padded to 60,
//   0x20 the log writes nothing.
// Ownership and threads as CQZGLoggerBase. The container is not owned; the
// default user writer is. RefCountInc returns with the file lock held and
// RefCountDec releases it (or deletes the log as its last user).

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLoggerBase.h"

class CQZGLoggerContainer;
class CQZGUserWriterBase;

// The two column texts the log manager passes to PrepareForWrite.
struct SQZGWriterDetails {
    MuscleString m_strClass;
    MuscleString m_strLocation;
};

class CQZGLogger : public CQZGLoggerBase {
public:
    static constexpr unsigned long COL_DATE_US = 0x01;
    static constexpr unsigned long COL_DATE = 0x02;
    static constexpr unsigned long COL_PID_TID = 0x04;
    static constexpr unsigned long COL_CLASS = 0x08;
    static constexpr unsigned long COL_LOCATION = 0x10;
    static constexpr unsigned long COL_NONE = 0x20;

    CQZGLogger(SQZGLogRetentionParms const& retention, CQZGLoggerContainer* container,
               CQZGUnixFSFileName const& folder, CQZGUnixFSFileName const& fileName,
               CQZGUnixFSFileName const& oldLogsFolder, unsigned long columns,
               MuscleString const& delimiter, unsigned long level);
    ~CQZGLogger() override;

    // Builds the prefix and the final text of one line and keeps them for
    // Write(); 0, or -1 when column bit 0x20 is set. Caller holds the file lock.
    int PrepareForWrite(SQZGWriterDetails const& details, MuscleString const& context,
                        MuscleString& prefix, MuscleString& text);

    // Installs a writer (not owned) under the file lock; deletes the owned one.
    void SetUserWriter(CQZGUserWriterBase* writer);

    MuscleString GetColumnsDelimiter() const { return m_strDelimiter; }
    // "" or " " gives " "; any other text blank, its first character, blank.
    void SetColumnsDelimiter(MuscleString const& delimiter);

    unsigned long GetColumns() const { return m_nColumns; }
    unsigned long GetLevel() const { return m_nLevel; }
    CQZGLoggerContainer* GetContainer() const { return m_pContainer; }

    void RefCountInc();
    void RefCountDec();

private:
    unsigned long m_nColumns;
    unsigned long m_nLevel;
    CQZGLoggerContainer* m_pContainer;  // not owned
    CQZGUserWriterBase* m_pUserWriter;
    bool m_bOwnsUserWriter = true;
    MuscleString m_strDelimiter;
    int m_nRefCount = 1;
};
