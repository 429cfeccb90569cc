#pragma once
// The root of the assist buffers: the caches of a Unicode string's value in
// one encoding each (operative code page, UTF-8, UTF-16) that sit beside the
// ICU string in the string's container (CQZGI18NContainer).
//
// It holds what every assist buffer has: the content (m_pData, null = stale),
// its length and size, the link to the owning container, and forwarding of
// the container's ICU string and shared ICU status word.
//
// Not owning: the container owns the buffer and outlives it. No lock: every
// call runs under the owning string's lock. Failure: the six ICU-access
// operations raise CQZGI18NAssistBufferAssertionException QZS8N103E when the
// buffer has no container.

#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NTypes.h"

class CQZGI18NContainer;

class CQZGI18NAssistBufferBase {
public:
    // Growth factor of a heap store (computed in single precision).
    static const float BUFFER_DYNAMIC_EXTRA_ALLOCATION;

    virtual ~CQZGI18NAssistBufferBase();

    virtual enEncodingType GetEncodingType() const = 0;

    // The valid content, read as elements of the buffer's type; null when stale.
    virtual void const* GetData() const;
    virtual bool IsValid() const;
    // Bytes of the content (8-bit buffers: with the NUL) when valid, else 0.
    virtual int GetSize() const;
    // Elements of the content without terminator, valid or not.
    virtual int GetLength() const;
    // Content stale, size and length 0.
    virtual void Reset();
    // True when the container is set and in destructible mode.
    virtual bool IsDestructible() const;

    // The four properties of the current binding's kind; false here.
    virtual bool IsReusableExternalBuffer() const;
    virtual bool IsCopiedInputExternalBuffer() const;
    virtual bool IsInputOnlyExternalBuffer() const;
    virtual bool IsDirectExternalBuffer() const;
    // Valid content held elsewhere than the working storage; false here.
    virtual bool IsDataOutsideBuffer() const;

    // Forwarded to the container (QZS8N103E without one).
    virtual icu::UnicodeString* GetIcuString() const;
    virtual void ResetIcuStatus();
    virtual UErrorCode* GetIcuStatusPtr() const;
    virtual int GetIcuStatus() const;
    virtual bool IsIcuFailure() const;
    virtual bool IsIcuFailureOtherThan(int code) const;

    CQZGI18NContainer* GetContainer() const { return m_pContainer; }

protected:
    CQZGI18NAssistBufferBase() = default;
    CQZGI18NAssistBufferBase(CQZGI18NAssistBufferBase const&) = delete;
    CQZGI18NAssistBufferBase& operator=(CQZGI18NAssistBufferBase const&) = delete;

    // The container, or QZS8N103E.
    CQZGI18NContainer* RequireContainer() const;

    CQZGI18NContainer* m_pContainer = nullptr;  // not owned
    void const* m_pData = nullptr;              // null = stale
    int m_iLength = 0;
    int m_iSize = 0;
};
