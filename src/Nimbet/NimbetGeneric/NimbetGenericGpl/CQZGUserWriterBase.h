#pragma once
// Hook through which a caller adds text of its own to every line prefix of a
// CQZGLogger. Called under the log's file lock. The base adds nothing.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGLogger;

class CQZGUserWriterBase {
public:
    explicit CQZGUserWriterBase(CQZGLogger* log = nullptr) : m_pLogger(log) {}
    virtual ~CQZGUserWriterBase() = default;
    // Sets `text` to what the prefix should get (empty: nothing); 0.
    virtual int UserPrepareForWrite(unsigned long columns, MuscleString& text);

    void SetLogger(CQZGLogger* log) { m_pLogger = log; }
    CQZGLogger* GetLogger() const { return m_pLogger; }

protected:
    CQZGLogger* m_pLogger;  // not owned
};
