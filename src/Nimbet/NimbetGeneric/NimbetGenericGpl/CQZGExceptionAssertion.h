#pragma once
// The exception of a broken internal rule (a job submitted twice, an
// unregistered message prefix, a failed step whose cause sits on the thread's
// error stack). It stands outside the CQZGException hierarchy and is thrown by
// value and caught by type.
//
// It carries a reason, two codes, the raising class, source file and line.
// Three constructors write one record to the log manager (category 1) while
// the exception is built, before it is thrown:
//   "<class> EXCEPTION:: <ToString()>"
//   "<class> EXCEPTION Raised due to last error: <ToString()>" (error stack form)
// after preparing the thread's log context with the product word, class, file
// and line. The silent form (first argument a bool, not read) writes nothing;
// the registry and the log manager use it for their own failures.
//
// Owns copies of all its texts; freely copyable. Building one never fails on
// bad input. Thread-safety: an object belongs to one thread; the log context
// is per thread, so exceptions may be built on many threads at once.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGError;

class CQZGExceptionAssertion {
public:
    // Plain form: logs with an empty user, Vault and Safe context.
    CQZGExceptionAssertion(MuscleString reason, int code, int codeEx, MuscleString className,
                           MuscleString product, CQZGUnixFSFileName file, int line);
    // With the request context of the log record.
    CQZGExceptionAssertion(MuscleString reason, int code, int codeEx, MuscleString className,
                           MuscleString product, CQZGUnixFSFileName file, int line,
                           Stringic const& user, Stringic const& vault, Stringic const& safe);
    // Silent form: stores the values, writes nothing.
    CQZGExceptionAssertion(bool, MuscleString reason, int code, int codeEx, MuscleString className,
                           CQZGUnixFSFileName file, int line);
    // From an error stack: reason = its newest message, code = its newest
    // number, code-ex 0 (empty reason and code 0 for an empty stack).
    CQZGExceptionAssertion(CQZGError const* errors, MuscleString className, MuscleString product,
                           CQZGUnixFSFileName file, int line);

    CQZGExceptionAssertion(CQZGExceptionAssertion const&) = default;
    CQZGExceptionAssertion& operator=(CQZGExceptionAssertion const&) = default;
    virtual ~CQZGExceptionAssertion();

    void SetReason(MuscleString reason) { m_strReason = reason; }
    void SetCode(int code) { m_nCode = code; }
    void SetCodeEx(int codeEx) { m_nCodeEx = codeEx; }

    MuscleString GetReason() const { return m_strReason; }
    MuscleString GetClassName() const { return m_strClassName; }
    CQZGUnixFSFileName const& GetFileName() const { return m_FileName; }
    int GetCode() const { return m_nCode; }
    int GetCodeEx() const { return m_nCodeEx; }
    int GetFileLine() const { return m_nLine; }

    // The integers as decimal texts of at most 9 characters (a longer
    // rendering keeps its first 9).
    MuscleString GetStrCode() const;
    MuscleString GetStrCodeEx() const;
    MuscleString GetStrFileLine() const;

    // "Exception occurred in class: <class> Line number: <line> Reason is:
    // <reason> Code: <code>,<codeEx>"
    MuscleString ToString() const;

private:
    void Store(MuscleString const& reason, int code, int codeEx, MuscleString const& className,
               CQZGUnixFSFileName const& file, int line);
    // Writes "<class><marker><ToString()>" under category 1.
    void WriteLogRecord(char const* marker) const;

    MuscleString m_strReason;
    int m_nCode = 0;
    int m_nCodeEx = 0;
    MuscleString m_strClassName;
    CQZGUnixFSFileName m_FileName;
    int m_nLine = 0;
};
