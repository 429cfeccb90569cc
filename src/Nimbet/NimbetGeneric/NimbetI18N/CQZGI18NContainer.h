#pragma once
// The storage under every Unicode string (CQZGI18NString derives from it):
// the value as an ICU UTF-16 string, up to three assist buffers made on first
// use (operative code page, UTF-8, UTF-16; CQZGI18NAssistBuffers.h), the mark
// of the buffer written last, the string's lock, its destructible mode and
// the ICU status word that the assist buffers' conversions share.
//
// Only one place is authoritative at a time: either the ICU string is
// current (m_bIcuStringIsCurrent), or m_pLastWrittenBuffer (the code-page or
// UTF-8 buffer) holds the newest value and the string brings the ICU string
// up to date before it reads.
//
// The class-wide locales and collators of the layer are statics of this
// class; the layer's start (CQZGI18NString::Init) makes them and its stop
// (CQZGI18NString::Term) deletes them; null before the start and after the
// stop. They are read here and by the string without a lock.
//
// Ownership: owns the ICU string and the three buffers. After
// AssignFromUCharBuffer the ICU string aliases the UTF-16 buffer's storage;
// the destructor therefore deletes the ICU string before the buffers.
// Destructible mode zeroes all storage that held text before it is freed or
// reused.
//
// Concurrency: the container takes no lock itself. m_Lock is the lock of the
// whole string: the string's public operations hold it around every use of
// the container and its buffers.
// Failure: only AssignFromUCharBuffer throws (CQZGI18NIcuException
// QZS8N203E). An ICU string that cannot be allocated stays null.

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NAssistBuffers.h"

class CQZGI18NContainer {
public:
    // Destructible mode when `destructible` is exactly 1.
    explicit CQZGI18NContainer(int destructible);
    virtual ~CQZGI18NContainer();
    CQZGI18NContainer(CQZGI18NContainer const&) = delete;
    CQZGI18NContainer& operator=(CQZGI18NContainer const&) = delete;

    // The ICU string, created empty when missing (null only when it cannot
    // be allocated).
    icu::UnicodeString* GetIcuString();
    void CreateIcuString();
    void CreateAsciiBuffer();
    void CreateUTF8Buffer();
    void CreateUCharBuffer();

    // Every existing assist buffer drops its valid content (the UTF-16 one
    // keeps its storage, which the ICU string may be using). Called before
    // every change of the value.
    void InvalidateAssistBuffers();
    // Empties the value: destructible mode zeroes the ICU string's whole
    // capacity, normal mode replaces its text by the empty one; the ICU
    // string becomes current, each buffer is reset, no last-written buffer.
    void ClearAll();
    // Fills the unused room of the ICU string and of each buffer with 0xCC;
    // no last-written buffer.
    void FillUnusedCapacity();
    // The first `length` code units of the UTF-16 buffer's storage become the
    // value, shared in place (nothing is copied); the ICU string becomes
    // current. A caller's read-only text (ReadOnlyReusableExternalBuffer) is
    // shared read-only, so that ICU copies it before any write. QZS8N203E
    // when the ICU string is left bogus (e.g. length > capacity).
    void AssignFromUCharBuffer(CQZGI18NAssistBufferUChar* buffer, int length);
    // When the ICU string shares the UTF-16 buffer's own storage, gives it an
    // independent copy of its value, so that the buffer may overwrite, grow
    // or free that storage (the UTF-16 buffer calls it before it converts or
    // formats into its storage).
    void DetachIcuStringFromUCharBuffer();

    // The shared ICU status word.
    UErrorCode* GetIcuStatusPtr() { return &m_IcuStatus; }
    int GetIcuStatus() const { return m_IcuStatus; }
    bool IsIcuFailure() const { return m_IcuStatus > 0; }
    bool IsIcuFailureOtherThan(int code) const { return m_IcuStatus > 0 && m_IcuStatus != code; }
    void ResetIcuStatus() { m_IcuStatus = U_ZERO_ERROR; }

    // True when there is no ICU string or it is not bogus.
    bool IsIcuStringUsable() const;
    bool IsDestructible() const { return m_bDestructible; }

    // Deletes the buffer and nulls the pointer, unless it keeps a reusable
    // caller's buffer bound.
    template <class TBuffer>
    void ReleaseAssistBuffer(TBuffer*& buffer) {
        if (buffer != nullptr && !buffer->IsReusableExternalBuffer()) {
            delete buffer;
            buffer = nullptr;
        }
    }
    // Deletes the ICU string, releases the three buffers, invalidates what is left.
    void ReleaseAll();
    // Releases the code-page and UTF-8 buffers, invalidates what is left.
    void ReleaseNarrowBuffers();
    // The buffer's working-storage capacity in code units while it holds
    // valid content, else 0.
    static int GetUCharBufferCapacity(CQZGI18NAssistBufferUChar* buffer);

    // The string's lock.
    CQZGCriticalSection& GetLock() const { return m_Lock; }

    // Read-only views (the string's frame and tests).
    bool IsIcuStringCurrent() const { return m_bIcuStringIsCurrent; }
    icu::UnicodeString* GetIcuStringIfAny() const { return m_pIcuString; }
    CQZGI18NAssistBufferAscii* GetAsciiBuffer() const { return m_pAssistBufferAscii; }
    CQZGI18NAssistBufferUTF8* GetUTF8Buffer() const { return m_pAssistBufferUTF8; }
    CQZGI18NAssistBufferUChar* GetUCharBuffer() const { return m_pAssistBufferUChar; }
    CQZGI18NAssistBufferBase* GetLastWrittenBuffer() const { return m_pLastWrittenBuffer; }

    // Class-wide locales and collators (owned here, made by the layer's start).
    static icu::Locale* s_pDefaultLocale;
    static icu::Locale* s_pOperativeLocale;
    static icu::Collator* s_pCollatorDefault;
    static icu::Collator* s_pCollatorDefaultIgnoreCase;
    static icu::Collator* s_pCollatorOperative;
    static icu::Collator* s_pCollatorOperativeIgnoreCase;

protected:
    bool m_bIcuStringIsCurrent = true;
    UErrorCode m_IcuStatus = U_ZERO_ERROR;
    bool m_bDestructible = false;
    icu::UnicodeString* m_pIcuString = nullptr;                 // owned
    CQZGI18NAssistBufferAscii* m_pAssistBufferAscii = nullptr;  // owned
    CQZGI18NAssistBufferUTF8* m_pAssistBufferUTF8 = nullptr;    // owned
    CQZGI18NAssistBufferUChar* m_pAssistBufferUChar = nullptr;  // owned
    CQZGI18NAssistBufferBase* m_pLastWrittenBuffer = nullptr;   // one of the three
    mutable CQZGCriticalSection m_Lock;

private:
    // Zeroes the whole capacity of the ICU string's array and empties it
    // (a caller's read-only text it aliases is only let go, never written).
    void ZeroIcuString();
    // Shares a caller's read-only UTF-16 text as the value (see
    // AssignFromUCharBuffer); bogus for the lengths ICU refuses.
    void AliasReadOnlyText(UChar* text, int length, int capacity);
    // Deletes the ICU string, zeroed first in destructible mode.
    void DeleteIcuString();
    // The ICU string's units lie in the UTF-16 buffer's storage.
    bool IcuStringUsesUCharStorage() const;
    bool IcuStringIsReadOnlyCallerText() const;
    void ForgetReleasedLastWritten();
    // Calls act(buffer) for each existing assist buffer.
    template <class TAct>
    void ForEachAssistBuffer(TAct&& act) {
        if (m_pAssistBufferAscii != nullptr)
            act(*m_pAssistBufferAscii);
        if (m_pAssistBufferUTF8 != nullptr)
            act(*m_pAssistBufferUTF8);
        if (m_pAssistBufferUChar != nullptr)
            act(*m_pAssistBufferUChar);
    }
};
