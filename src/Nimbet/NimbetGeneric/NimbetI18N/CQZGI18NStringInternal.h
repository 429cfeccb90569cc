#pragma once
// Helpers shared by the sources of CQZGI18NString (not for other users): the
// raise of the string's exceptions, the scoped locks of the method frame and a
// scratch UTF-16 string that is zero-filled before its storage is given back.

#include <string.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

namespace i18nstring {

inline constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString";
inline constexpr char kThrower[] = "CQZGI18NString";
// Run-time type names of pointers to the string, as the ICU exceptions carry them.
inline constexpr char kThrowerPointer[] = "P14CQZGI18NString";
inline constexpr char kThrowerConstPointer[] = "PK14CQZGI18NString";

// Holds a critical section for a scope; released on every way out.
class ScopedLock {
public:
    explicit ScopedLock(CQZGCriticalSection& section) : m_Section(section) { m_Section.Lock(); }
    ~ScopedLock() { m_Section.Release(); }
    ScopedLock(ScopedLock const&) = delete;
    ScopedLock& operator=(ScopedLock const&) = delete;

private:
    CQZGCriticalSection& m_Section;
};

// Holds two critical sections, always taken in address order, so that two
// threads locking the same pair from opposite ends cannot block each other.
class ScopedPairLock {
public:
    ScopedPairLock(CQZGCriticalSection& a, CQZGCriticalSection& b)
        : m_First(&a < &b ? a : b), m_Second(&a < &b ? b : a) {
        m_First.Lock();
        m_Second.Lock();
    }
    ~ScopedPairLock() {
        m_Second.Release();
        m_First.Release();
    }
    ScopedPairLock(ScopedPairLock const&) = delete;
    ScopedPairLock& operator=(ScopedPairLock const&) = delete;

private:
    CQZGCriticalSection& m_First;
    CQZGCriticalSection& m_Second;
};

// Zero-fills every unit of the string's whole capacity and empties it. A bogus
// string holds no storage.
inline void WipeUnicodeString(icu::UnicodeString& text) {
    if (text.isBogus()) {
        return;
    }
    char16_t* units = text.getBuffer(-1);
    if (units != nullptr) {
        explicit_bzero(units, static_cast<size_t>(text.getCapacity()) * sizeof(char16_t));
        text.releaseBuffer(0);
    }
}

// Refuses an operation whose scratch storage of `units` UTF-16 units cannot be
// had (QZS8N111E with the bytes): going on would give a wrong result or leave
// copies that are not wiped.
[[noreturn]] inline void RaiseOutOfStorage(long long units) {
    long long const bytes = units * static_cast<long long>(sizeof(char16_t));
    RaiseI18NException<CQZGI18NAssertionException>(
        kThrower, kSourceFile, __LINE__, "QZS8N111E",
        static_cast<int>(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes));
}

// The strict UTF-8 check of SetUTF8 and of a UTF-8 text from the wire: an
// ill-formed sequence (a stray continuation byte, an overlong form, a
// surrogate, a cut sequence, a value above U+10FFFF) raises QZS8N202E.
// `length` -1 reads up to the terminating zero byte.
void RaiseUnlessUTF8(char const* text, int32_t length);

// A working copy of a text inside one operation. Its storage is reserved up
// front (so that ICU does not reallocate, and free unwiped, while it grows) and
// zero-filled when the copy goes away: temporary copies of a secret never stay
// behind in freed memory.
class ScratchString {
public:
    explicit ScratchString(int reserve = 0) {
        if (reserve > 0 && m_Text.getBuffer(reserve) != nullptr) {
            m_Text.releaseBuffer(0);
        }
    }
    ~ScratchString() { WipeUnicodeString(m_Text); }
    ScratchString(ScratchString const&) = delete;
    ScratchString& operator=(ScratchString const&) = delete;

    // Makes room for at least `capacity` units, keeping the text (the old
    // storage is wiped before it is given back).
    void Reserve(int capacity) {
        if (capacity <= m_Text.getCapacity()) {
            return;
        }
        icu::UnicodeString bigger;
        if (bigger.getBuffer(capacity) == nullptr) {
            RaiseOutOfStorage(capacity);
        }
        bigger.releaseBuffer(0);
        bigger.append(m_Text);
        WipeUnicodeString(m_Text);
        m_Text.swap(bigger);
    }
    // Lower-cases the text (ICU's full mapping, ICU's default locale) into
    // storage reserved here: ICU's in-place mapping would copy the text into a
    // temporary block of its own and free that unwiped.
    void MakeLower() {
        int const length = m_Text.length();
        if (length == 0) {
            return;
        }
        // The full mapping lengthens a text at most threefold.
        int const capacity = 3 * length + 1;
        icu::UnicodeString lowered;
        char16_t* out = lowered.getBuffer(capacity);
        if (out == nullptr) {
            RaiseOutOfStorage(capacity);
        }
        UErrorCode status = U_ZERO_ERROR;
        int32_t const n = u_strToLower(out, capacity, m_Text.getBuffer(), length,
                                       icu::Locale::getDefault().getName(), &status);
        if (U_FAILURE(status)) {
            // Cannot happen with room for three units a unit; never an empty
            // text in place of the lowered one.
            explicit_bzero(out, static_cast<size_t>(capacity) * sizeof(char16_t));
            lowered.releaseBuffer(0);
            RaiseOutOfStorage(capacity);
        }
        lowered.releaseBuffer(n);
        WipeUnicodeString(m_Text);
        m_Text.swap(lowered);
    }
    icu::UnicodeString& Get() { return m_Text; }
    icu::UnicodeString const& Get() const { return m_Text; }

private:
    icu::UnicodeString m_Text;
};

}  // namespace i18nstring

// Holds a string's lock for a scope, taken by an operation that reads or edits
// the string's value; the value is brought up to date (and refused with
// QZS8N204E when bogus) once the lock is held. The method frame brings the
// value up to date before the lock as well, but another thread may set a new
// text in between; without the second step under the lock the operation would
// work on the older value (losing the write), and a writer would then drop the
// waiting text when it invalidates the assist buffers.
class CQZGI18NString::CurrentLock {
public:
    explicit CurrentLock(CQZGI18NString const& string) : m_Lock(string.m_Lock) {
        string.UpdateAndCheckNotBogus();
    }
    CurrentLock(CurrentLock const&) = delete;
    CurrentLock& operator=(CurrentLock const&) = delete;

private:
    i18nstring::ScopedLock m_Lock;
};

// Raises an exception of the string with its catalogue code and values.
#define I18N_STRING_RAISE(ExceptionClass, code, ...)                                            \
    RaiseI18NException<ExceptionClass>(i18nstring::kThrower, i18nstring::kSourceFile, __LINE__, \
                                       code __VA_OPT__(, ) __VA_ARGS__)
#define I18N_STRING_RAISE_ICU(code, ...)                                        \
    RaiseI18NException<CQZGI18NIcuException>(i18nstring::kThrowerConstPointer,  \
                                             i18nstring::kSourceFile, __LINE__, \
                                             code __VA_OPT__(, ) __VA_ARGS__)
