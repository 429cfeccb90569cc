/*
 * Formats a reported code through the message registry, keeps the result at the front of a list
 * and passes it to the log manager. The SetError variants only open their argument list and leave
 * the work to Report, which looks up, formats, compares, pushes and logs in that order.
 * SetExternalError skips the registry and goes straight to the push. Readers by index go through
 * At and most readers by level through NewestOfLevel, so an absent entry is handled in one way.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

// constinit makes the compiler refuse a run-time initialiser, so the object is ready before the
// dynamic initialisers of other files run.
constinit CQZGTLSData<CQZGError> g_ThreadError;

namespace {

// The code as an entry keeps it: at most 11 bytes, always ended.
void CopyCode(char (&out)[12], char const* code) {
    // strncpy writes no terminator when the code has 11 or more characters; the zeroed twelfth
    // byte supplies it.
    std::memset(out, 0, sizeof out);
    if (code != nullptr)
        std::strncpy(out, code, 11);
}

bool SameLevel(CQZGError::_ErrorAndCode const& entry, char const* level) {
    // Comparing four characters makes "Nimbet" match a stored "Nimb", while "Nim" does not match
    // it. A null level matches nothing.
    return level != nullptr && std::strncmp(entry.level, level, 4) == 0;
}

}  // namespace

CQZGError::CQZGError() = default;
CQZGError::CQZGError(CQZGError const& other) = default;
CQZGError& CQZGError::operator=(CQZGError const& other) = default;
CQZGError::~CQZGError() = default;

long CQZGError::SetError(char const* code, ...) {
    va_list args;
    va_start(args, code);
    long number = Report(true, 0, true, code, args);
    va_end(args);
    return number;
}

long CQZGError::SetError(long category, char const* code, ...) {
    va_list args;
    va_start(args, code);
    long number = Report(true, category, true, code, args);
    va_end(args);
    return number;
}

long CQZGError::SetErrorWithoutLogging(char const* code, ...) {
    va_list args;
    va_start(args, code);
    // The first argument has no effect here, because Report reads it only when it writes to the
    // log.
    long number = Report(false, 0, false, code, args);
    va_end(args);
    return number;
}

long CQZGError::Report(bool useManagerCategory, long category, bool writeLog, char const* code,
                       va_list args) {
    // The note belongs to this report only, whatever becomes of it.
    MuscleString const note = m_strNextNote;
    // Cleared ahead of the registry calls, which can throw; otherwise a failed report would leave
    // its note to the next one.
    m_strNextNote = MuscleString();
    CQZGMessages* registry = CQZGMessages::GetInstance();
    MuscleString codeText(code);
    char* pattern = nullptr;
    char const* product = nullptr;
    // The product code of the entry (null for a code without an entry); a bad
    // prefix throws here, before anything is pushed.
    registry->GetQZError(codeText, pattern, product);

    char buffer[kMessageBufferSize];
    // This call uses up args, so the list must not be read again afterwards.
    long number = registry->LoadErrorMessage(buffer, sizeof buffer, code, args);
    MuscleString message(buffer);
    // Added before the comparison below, so two reports that differ only in their notes are both
    // kept.
    message += note;

    // Only an exact repeat of the newest entry is dropped: a report that
    // shares its number but differs in code or text is a failure of its own.
    if (!m_Errors.empty()) {
        // Older entries are not searched: reporting A, B and A again leaves three entries.
        _ErrorAndCode const& newest = m_Errors.front();
        char ownCode[12];
        // Cut in the same way as the stored code; without this, a code longer than 11 characters
        // would never equal its own entry.
        CopyCode(ownCode, code);
        if (newest.number == number && std::strcmp(newest.code, ownCode) == 0 &&
            newest.message == message)
            return number;
    }

    size_t length = codeText.Length();
    // The last character is the type letter: "QZSGS002E" gives 'E'. An empty code gives NUL, which
    // counts as not informational.
    char type = length > 0 ? codeText.Cstr()[length - 1] : '\0';
    PushErrorToStack(type, number, product, message, code, !writeLog);
    if (writeLog) {
        if (useManagerCategory)
            category |= CQZGLogsMgr::GetInstance()->GetLogCategory();
        // This also writes older entries that are still unlogged, under the category of this
        // report.
        Error2Log(category);
    }
    return number;
}

long CQZGError::SetExternalError(char const* code, long number, char const* message,
                                 char const* level, bool withoutLogging) {
    PushErrorToStack('E', number, level, MuscleString(message), code, withoutLogging);
    if (!withoutLogging)
        Error2Log(CQZGLogsMgr::GetInstance()->GetLogCategory());
    return number;
}

void CQZGError::PushErrorToStack(char type, long number, char const* level,
                                 MuscleString const& message, char const* code, bool logged) {
    _ErrorAndCode entry;
    entry.number = number;
    entry.informational = type == 'I';
    CopyCode(entry.code, code);
    entry.message = message;
    // Four bytes at most go into a zeroed array of five, so the level stays terminated; "Nimbet"
    // is kept as "Nimb".
    if (level != nullptr)
        std::strncpy(entry.level, level, 4);
    entry.logged = logged;
    m_Errors.push_front(entry);
}

void CQZGError::Error2Log(long category) {
    // The newest entry is at the front, so the reverse walk writes in order of reporting. A list
    // keeps this iterator valid when a nested report pushes an entry, and rend() is read again on
    // each pass, so the walk reaches that entry too.
    for (auto it = m_Errors.rbegin(); it != m_Errors.rend(); ++it) {
        if (it->logged)
            continue;
        // Marked before the write, so that a failure reported while writing
        // (on this same stack) does not write the entry twice.
        it->logged = true;
        CQZGLogsMgr::GetInstance()->Write(static_cast<unsigned long>(category), it->message);
    }
}

void CQZGError::ClearError() {
    m_Errors.clear();
}

// The pointer refers to the entry inside the list. Later pushes leave it valid, but ClearError or
// deleting that entry ends its life, and the same holds for the texts that the readers hand out
// from it.
CQZGError::_ErrorAndCode const* CQZGError::At(long index) const {
    // The sign is tested before the cast to unsigned. With two entries, 0 and 1 pass while -1 and
    // 2 give null.
    if (index < 0 || static_cast<unsigned long>(index) >= m_Errors.size())
        return nullptr;
    auto it = m_Errors.begin();
    std::advance(it, index);
    return &*it;
}

CQZGError::_ErrorAndCode const* CQZGError::NewestOfLevel(char const* level) const {
    for (_ErrorAndCode const& entry : m_Errors)
        if (SameLevel(entry, level))
            return &entry;
    return nullptr;
}

long CQZGError::GetLastErrorCode() const {
    return GetErrorCode(0);
}

MuscleString const& CQZGError::GetLastErrorMessage() const {
    return GetErrorMessage(0);
}

char const* CQZGError::GetLastErrorStrCode() const {
    return GetErrorStrCode(0);
}

bool CQZGError::IsLastErrorInformatory() const {
    _ErrorAndCode const* entry = At(0);
    // An empty stack answers true, so a false result means that a real, non-informational entry is
    // on top.
    return entry == nullptr || entry->informational;
}

long CQZGError::GetErrorCode(int index) const {
    _ErrorAndCode const* entry = At(index);
    // An entry may itself carry the number 0 through SetExternalError, so only GetErrorsStackSize
    // tells that case from a missing entry.
    return entry != nullptr ? entry->number : 0;
}

MuscleString const& CQZGError::GetErrorMessage(int index) const {
    _ErrorAndCode const* entry = At(index);
    return entry != nullptr ? entry->message : GetEmptyString();
}

char const* CQZGError::GetErrorStrCode(int index) const {
    _ErrorAndCode const* entry = At(index);
    return entry != nullptr ? entry->code : "";
}

char const* CQZGError::GetErrorLevel(unsigned index) const {
    _ErrorAndCode const* entry = At(static_cast<long>(index));
    return entry != nullptr ? entry->level : "";
}

unsigned CQZGError::GetErrorsStackSize() const {
    return static_cast<unsigned>(m_Errors.size());
}

MuscleString CQZGError::GetAllErrors() const {
    MuscleString all;
    for (_ErrorAndCode const& entry : m_Errors) {
        all += entry.message;
        all += '\n';
    }
    return all;
}

long CQZGError::GetErrorFromLevel(char const* level) const {
    _ErrorAndCode const* entry = NewestOfLevel(level);
    return entry != nullptr ? entry->number : 0;
}

MuscleString const& CQZGError::GetErrorMessageFromLevel(char const* level) const {
    _ErrorAndCode const* entry = NewestOfLevel(level);
    return entry != nullptr ? entry->message : GetEmptyString();
}

char const* CQZGError::GetErrorStrCodeFromLevel(char const* level) const {
    _ErrorAndCode const* entry = NewestOfLevel(level);
    return entry != nullptr ? entry->code : "";
}

int CQZGError::DeleteErrorMessageByLevel(char const* level) {
    for (auto it = m_Errors.begin(); it != m_Errors.end(); ++it) {
        if (SameLevel(*it, level)) {
            // Erasing invalidates the iterator, so the loop must not go on after this.
            m_Errors.erase(it);
            return 0;
        }
    }
    return -1;
}

int CQZGError::GetErrorsFromLevel(char const* level, unsigned int& count, long* numbers) const {
    unsigned int stored = 0;
    for (_ErrorAndCode const& entry : m_Errors) {
        if (!SameLevel(entry, level))
            continue;
        // Tested before storing: with room for two and three matches, two numbers are stored and
        // the third match returns -1. With a count of 0 and no match, the array is never touched
        // and the result is 0.
        if (stored == count)
            return -1;
        numbers[stored++] = entry.number;
    }
    count = stored;
    return 0;
}

int CQZGError::GetErrorMessagesFromLevel(char const* level,
                                         std::vector<MuscleString>& messages) const {
    for (_ErrorAndCode const& entry : m_Errors)
        if (SameLevel(entry, level))
            messages.push_back(entry.message);
    return 0;
}
