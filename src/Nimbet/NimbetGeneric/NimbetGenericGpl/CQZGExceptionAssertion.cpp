/*
 * Builds assertion exceptions and, in the logging forms, writes their record during construction.
 * Those forms first prepare the log context, then fill the fields through Store, and last call
 * WriteLogRecord, which builds its text from the stored fields with ToString. Changing that order
 * would log empty fields or a context left from earlier.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"

#include <cstdio>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

namespace {

// Category of the assertion's log record: the error category.
constexpr unsigned long kLogCategory = 1;

// Each integer is printed into ten bytes, terminator included.
MuscleString Decimal(int value) {
    // snprintf cuts what does not fit and still terminates, so 1234567890 becomes "123456789" and
    // -123456789 becomes "-12345678".
    char text[10];
    std::snprintf(text, sizeof text, "%d", value);
    return MuscleString(text);
}

}  // namespace

// Delegates with three empty context values, so the record is written once, by the constructor
// below.
CQZGExceptionAssertion::CQZGExceptionAssertion(MuscleString reason, int code, int codeEx,
                                               MuscleString className, MuscleString product,
                                               CQZGUnixFSFileName file, int line)
    : CQZGExceptionAssertion(reason, code, codeEx, className, product, file, line, Stringic(),
                             Stringic(), Stringic()) {}

CQZGExceptionAssertion::CQZGExceptionAssertion(MuscleString reason, int code, int codeEx,
                                               MuscleString className, MuscleString product,
                                               CQZGUnixFSFileName file, int line,
                                               Stringic const& user, Stringic const& vault,
                                               Stringic const& safe) {
    // Write receives only a category and a text; the class, file and line of the record have to be
    // set here beforehand.
    CQZGLogsMgr::GetInstance()->PrepareWriter(product, className, file, line, user, vault, safe,
                                              MuscleString());
    Store(reason, code, codeEx, className, file, line);
    WriteLogRecord(" EXCEPTION:: ");
}

// The unnamed bool only selects this overload. Nothing here calls the log manager, so a failure
// inside it can be raised without entering it again.
CQZGExceptionAssertion::CQZGExceptionAssertion(bool, MuscleString reason, int code, int codeEx,
                                               MuscleString className, CQZGUnixFSFileName file,
                                               int line) {
    Store(reason, code, codeEx, className, file, line);
}

CQZGExceptionAssertion::CQZGExceptionAssertion(CQZGError const* errors, MuscleString className,
                                               MuscleString product, CQZGUnixFSFileName file,
                                               int line) {
    CQZGLogsMgr::GetInstance()->PrepareWriter(product, className, file, line, Stringic(),
                                              Stringic(), Stringic(), MuscleString());
    MuscleString reason;
    int code = 0;
    // A null stack gives the same result as an empty one: no reason and code 0. The stack is only
    // read, so its entries remain for the catcher.
    if (errors != nullptr) {
        reason = errors->GetLastErrorMessage();
        code = static_cast<int>(errors->GetLastErrorCode());
    }
    Store(reason, code, 0, className, file, line);
    WriteLogRecord(" EXCEPTION Raised due to last error: ");
}

CQZGExceptionAssertion::~CQZGExceptionAssertion() = default;

void CQZGExceptionAssertion::Store(MuscleString const& reason, int code, int codeEx,
                                   MuscleString const& className, CQZGUnixFSFileName const& file,
                                   int line) {
    m_strReason = reason;
    m_nCode = code;
    m_nCodeEx = codeEx;
    m_strClassName = className;
    m_FileName = file;
    m_nLine = line;
}

// The class name appears twice in the record, once ahead of the marker and once inside ToString:
// for class A it starts "A EXCEPTION:: Exception occurred in class: A".
void CQZGExceptionAssertion::WriteLogRecord(char const* marker) const {
    MuscleString text(m_strClassName);
    text += MuscleString(marker);
    text += ToString();
    // The reason may hold outside text: written as it stands, never a format.
    CQZGLogsMgr::GetInstance()->Write(kLogCategory, text);
}

MuscleString CQZGExceptionAssertion::GetStrCode() const {
    return Decimal(m_nCode);
}

MuscleString CQZGExceptionAssertion::GetStrCodeEx() const {
    return Decimal(m_nCodeEx);
}

MuscleString CQZGExceptionAssertion::GetStrFileLine() const {
    return Decimal(m_nLine);
}

MuscleString CQZGExceptionAssertion::ToString() const {
    MuscleString text("Exception occurred in class: ");
    text += m_strClassName;
    text += MuscleString(" Line number: ");
    text += GetStrFileLine();
    text += MuscleString(" Reason is: ");
    text += m_strReason;
    text += MuscleString(" Code: ");
    text += GetStrCode();
    text += ',';
    text += GetStrCodeEx();
    return text;
}
