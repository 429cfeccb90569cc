#pragma once
// The storage machinery of the assist buffers, as templates over the element
// type T (char for the two 8-bit buffers, unsigned short for a UTF-16 code
// unit) and the inline capacity N (7). Only those two instantiations exist
// (made in CQZGI18NAssistBufferTemplate.cpp).
//
// Storage: an inline store of N + 1 elements (announced capacity N), a heap
// store made when more is needed (n x 1.1 elements from 10 on, never shrinks,
// freed at destruction), or a caller's buffer bound to it. Every capacity
// counts elements of T; sizes (m_iSize) count bytes.
//
// Kinds of caller buffer (enExternalBufferType) and their properties:
//   kind                                 input only  copied  in place  reusable
//   2 ConstLiteralInputExternalBuffer        yes       yes
//   3 OneTimeInputExternalBuffer             yes       yes
//   4 AlternateOneTimeInputExternalBuffer    yes       yes
//   5 OneTimeOutputExternalBuffer                             yes
//   6 ReadOnlyReusableExternalBuffer         yes                yes       yes
//   7 ReadWriteReusableExternalBuffer                           yes       yes
// 0 (ExternalBufferNone) is never a valid argument; 1 (InternalAssistBuffer)
// asks for the buffer's own storage and is valid only without a buffer.
// The caller keeps ownership of its buffer; a buffer used in place must stay
// valid while bound (one-time output: until the binding operation ends;
// reusable: until released, or for kind 6 until the value changes).
//
// Destructible mode (the container's): storage that held text is zeroed over
// all its bytes (explicit_bzero) before it is freed, reused or wiped, where
// normal mode only writes one 0 element at its start.
//
// No lock: calls come from the owning string under its lock. Failures:
// CQZGI18NAssistBufferWrongUsageException (wrong bindings, QZS8N022E,
// 105E-110E), CQZGI18NAssistBufferOverflowException (QZS8N102E, a caller's
// buffer too small), CQZGI18NAssertionException (QZS8N111E, out of memory;
// QZS8N102E from a conversion), CQZGI18NIcuException (QZS8N201E/202E, a
// failed conversion). Before every exception that follows a failed
// conversion or a too-small caller buffer all storage is cleared, so that no
// partial result stays readable.

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NAssistBuffersBase.h"

template <class T, unsigned N>
class CQZGI18NAssistBuffer : public CQZGI18NAssistBufferBase {
public:
    ~CQZGI18NAssistBuffer() override;

    // Releases a binding (kind 7: keeps it, wipes all storage), content
    // stale, both own stores wiped.
    void Reset() override;
    bool IsReusableExternalBuffer() const override;
    bool IsCopiedInputExternalBuffer() const override;
    bool IsInputOnlyExternalBuffer() const override;
    bool IsDirectExternalBuffer() const override;
    bool IsDataOutsideBuffer() const override;

    // Fills the unused own storage with 0xCC (first element 0); with no
    // content both stores, and the content becomes stale.
    virtual void FillSpareStorage();
    // Content stale; also ends a kind-6 binding (the caller's read-only text
    // no longer is the value).
    virtual void Invalidate();
    // Content stale, binding and storage kept.
    virtual void InvalidateKeepBinding();

    // Binds, checks or copies a caller's buffer of `kind`; returns the working
    // storage. bInput: the buffer is a source of the value. maxLength: its
    // capacity in elements (needed, >= 0, for kinds 5, 6, 7). sourceLength:
    // for a source, its size (8-bit: bytes, -1 = NUL-terminated, measured;
    // UTF-16: bytes, must be >= 0). A null buffer binds nothing and returns
    // the working storage. A copied kind (2, 3, 4) first ends a kind-6
    // binding, so that the copy never lands in a caller's read-only text.
    // Does not set the length (SetLength does).
    virtual T* SetExternalBuffer(enExternalBufferType kind, T* buffer, int maxLength, bool bInput,
                                 int sourceLength);
    // Copies m_iSize bytes of source into the working storage.
    virtual void CopyFromSource(T const* source, bool alternate);
    // Ends a kind-5 binding; nothing for other kinds.
    virtual void ReleaseOneTimeExternalBuffer();
    // Ends any binding; back to own storage; content that lay in the
    // released array becomes stale.
    virtual void ReleaseExternalBuffer();
    // When valid content lies outside the working storage, copies it in
    // (with truncation: cut, NUL in the last element; without: QZS8N102E,
    // the working storage wiped). Content stays where it was.
    virtual void CopyDataIntoBuffer(bool bAllowTruncate);
    virtual void SetContainer(CQZGI18NContainer* container);
    virtual void SetSizeFromSource(T const* source, int length) = 0;
    // Working storage of at least n elements; own storage grows without
    // carrying the content over; a caller's buffer too small: QZS8N102E.
    virtual T* EnsureCapacity(int n);
    // Wipes the inline store, the heap store, the working storage and the
    // recorded reusable caller buffer.
    virtual void ClearAllStorage();

    // Read-only views of the storage state (for the container and tests).
    T* GetWorkingStorage() const { return m_pBuffer; }
    int GetWorkingCapacity() const { return m_iBufferLength; }
    enExternalBufferType GetExternalBufferType() const { return m_eExternalBufferType; }
    int GetDynamicCapacity() const { return m_iDynamicBufferLength; }
    T* GetRecordedExternalBuffer() const { return m_pExternalBuffer; }

protected:
    CQZGI18NAssistBuffer();

    // Wipes `count` elements at `area`: all bytes in destructible mode,
    // else only the first element.
    void WipeArea(T* area, int count) const;
    // Zeroes all bytes of `count` elements at `area` (the wipe before free).
    static void ZeroArea(T* area, int count);
    void FreeDynamicBuffer();

    T* m_pDynamicBuffer = nullptr;  // owned, new[]
    T m_StaticBuffer[N + 1];
    T* m_pBuffer = nullptr;  // m_StaticBuffer, m_pDynamicBuffer or a caller's buffer
    int m_iBufferLength = static_cast<int>(N);
    enExternalBufferType m_eExternalBufferType = ExternalBufferNone;
    int m_iDynamicBufferLength = 0;
    T* m_pExternalBuffer = nullptr;  // recorded only for the reusable kinds
    int m_iExternalBufferLength = 0;
};

// Converts the container's ICU string into the buffer's encoding.
template <class T, unsigned N>
class CQZGI18NAssistInOutBuffer : public CQZGI18NAssistBuffer<T, N> {
public:
    // CopyDataIntoBuffer, then the content (null when stale).
    virtual T const* GetDataCopiedIntoBuffer(bool bAllowTruncate);
    // The content becomes the ICU string's value in this encoding, in the
    // working storage, NUL-terminated. bAllowTruncate is honoured only for a
    // kind-5 binding (the array then holds what fits and a NUL; the length
    // stays the full converted length).
    virtual void ConvertTheStringIntoTheBuffer(bool bAllowTruncate);
    // One conversion pass; the full length needed goes to *piLength.
    virtual void ConvertFromUTF16(int* piLength, bool bTolerateOverflow);
};

// Content measured with its terminator (the 8-bit buffers).
template <class T, unsigned N>
class CQZGI18NAssistBufferNullTerminated : public CQZGI18NAssistInOutBuffer<T, N> {
public:
    // m_iSize = length; -1: the NUL-terminated source's length + 1.
    void SetSizeFromSource(T const* source, int length) override;
    // Valid content only: n >= 0 is the length; negative: size - 1.
    virtual void SetLength(int n);
};

// Content measured by an explicit length (the UTF-16 buffer).
template <class T, unsigned N>
class CQZGI18NAssistBufferNOTNullTerminated : public CQZGI18NAssistInOutBuffer<T, N> {
public:
    // m_iSize = length in bytes; negative: QZS8N022E.
    void SetSizeFromSource(T const* source, int length) override;
    // Valid content only: n >= 0 is the length; negative: the size in code
    // units (m_iSize is a byte count).
    virtual void SetLength(int n);
};

extern template class CQZGI18NAssistBuffer<char, 7u>;
extern template class CQZGI18NAssistBuffer<unsigned short, 7u>;
extern template class CQZGI18NAssistInOutBuffer<char, 7u>;
extern template class CQZGI18NAssistInOutBuffer<unsigned short, 7u>;
extern template class CQZGI18NAssistBufferNullTerminated<char, 7u>;
extern template class CQZGI18NAssistBufferNOTNullTerminated<unsigned short, 7u>;
