/*
 * Keeps one text in a small array inside the object, in a heap block or in an array lent by the
 * caller, and converts an ICU UTF-16 string into that storage. m_pBuffer and m_iBufferLength
 * describe the working storage, while m_pData points at the current value, which may lie
 * elsewhere. Capacities count elements and m_iSize counts bytes. SetExternalBuffer selects the
 * storage by the kind of caller buffer, EnsureCapacity enlarges the object's own, and
 * ConvertTheStringIntoTheBuffer converts, grows when the result does not fit, and converts again.
 * The derived null-terminated and explicit-length classes decide how size and length are measured.
 */
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NAssistBufferTemplate.h"

#include <string.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NIcuConvertersPool.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NAssistBufferTemplate";

// The four properties of each kind of caller buffer, indexed by its value.
struct SKindProperties {
    // Such a kind is refused when SetExternalBuffer is called without bInput.
    bool inputOnly;
    // The text is copied into the working storage, so the caller's array is not needed after the
    // call.
    bool copied;
    bool direct;  // the caller's buffer is the working storage
    // The binding is remembered in m_pExternalBuffer and can be recognised when the same array is
    // passed again.
    bool reusable;
};
// The row number must equal the enumerator's value; a new kind needs its row at the matching
// place.
constexpr SKindProperties kKinds[] = {
    {false, false, false, false},  // 0 ExternalBufferNone
    {false, false, false, false},  // 1 InternalAssistBuffer
    {true, true, false, false},    // 2 ConstLiteralInputExternalBuffer
    {true, true, false, false},    // 3 OneTimeInputExternalBuffer
    {true, true, false, false},    // 4 AlternateOneTimeInputExternalBuffer
    {false, false, true, false},   // 5 OneTimeOutputExternalBuffer
    {true, false, true, true},     // 6 ReadOnlyReusableExternalBuffer
    {false, false, true, true},    // 7 ReadWriteReusableExternalBuffer
};

// Values outside the table get the all-false row 0. A negative value becomes a huge unsigned index
// and ends there too.
SKindProperties const& Kind(enExternalBufferType kind) {
    unsigned const index = static_cast<unsigned>(kind);
    return index < std::size(kKinds) ? kKinds[index] : kKinds[0];
}

}  // namespace

// ---- CQZGI18NAssistBuffer ------------------------------------------------------

template <class T, unsigned N>
CQZGI18NAssistBuffer<T, N>::CQZGI18NAssistBuffer() {
    std::memset(m_StaticBuffer, 0, sizeof m_StaticBuffer);
    m_pBuffer = m_StaticBuffer;
}

// Only the object's own storage is wiped and freed; a caller's array is left as it is.
template <class T, unsigned N>
CQZGI18NAssistBuffer<T, N>::~CQZGI18NAssistBuffer() {
    if (this->IsDestructible())
        ZeroArea(m_StaticBuffer, N + 1);
    FreeDynamicBuffer();
}

// Uses explicit_bzero because a compiler may drop a plain memset on memory that is not read again,
// such as a block about to be freed.
template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::ZeroArea(T* area, int count) {
    if (area != nullptr && count > 0)
        explicit_bzero(area, static_cast<std::size_t>(count) * sizeof(T));
}

// Destructible mode zeroes all elements. Otherwise a zero in the first element is enough to make
// the area read as an empty string, and the rest keeps its old content.
template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::WipeArea(T* area, int count) const {
    if (area == nullptr || count <= 0)
        return;
    if (this->IsDestructible())
        ZeroArea(area, count);
    else
        area[0] = 0;
}

// Zeroed in destructible mode before it goes back to the heap.
template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::FreeDynamicBuffer() {
    if (m_pDynamicBuffer != nullptr) {
        if (this->IsDestructible())
            ZeroArea(m_pDynamicBuffer, m_iDynamicBufferLength);
        delete[] m_pDynamicBuffer;
    }
    m_pDynamicBuffer = nullptr;
    m_iDynamicBufferLength = 0;
}

template <class T, unsigned N>
bool CQZGI18NAssistBuffer<T, N>::IsReusableExternalBuffer() const {
    return Kind(m_eExternalBufferType).reusable;
}
template <class T, unsigned N>
bool CQZGI18NAssistBuffer<T, N>::IsCopiedInputExternalBuffer() const {
    return Kind(m_eExternalBufferType).copied;
}
template <class T, unsigned N>
bool CQZGI18NAssistBuffer<T, N>::IsInputOnlyExternalBuffer() const {
    return Kind(m_eExternalBufferType).inputOnly;
}
template <class T, unsigned N>
bool CQZGI18NAssistBuffer<T, N>::IsDirectExternalBuffer() const {
    return Kind(m_eExternalBufferType).direct;
}
// True, for example, when a value is held in one array and a one-time output array has since
// become the working storage.
template <class T, unsigned N>
bool CQZGI18NAssistBuffer<T, N>::IsDataOutsideBuffer() const {
    return this->m_pData != nullptr && this->m_pData != m_pBuffer;
}

// Empties the value but keeps a read-write binding, whose array is wiped for the next use. Other
// bindings are dropped without writing to the caller's array, and the working storage becomes our
// own again.
template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::Reset() {
    if (m_eExternalBufferType == ReadWriteReusableExternalBuffer)
        ClearAllStorage();
    else
        ReleaseExternalBuffer();
    this->m_pData = nullptr;
    this->m_iSize = 0;
    this->m_iLength = 0;
    WipeArea(m_StaticBuffer, N + 1);
    WipeArea(m_pDynamicBuffer, m_iDynamicBufferLength);
}

template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::ClearAllStorage() {
    WipeArea(m_StaticBuffer, N + 1);
    WipeArea(m_pDynamicBuffer, m_iDynamicBufferLength);
    // A read-only caller text bound in place is the caller's and may be
    // read-only memory: it is never written.
    if (m_eExternalBufferType == ReadOnlyReusableExternalBuffer)
        return;
    // A one-time output array is known only through m_pBuffer, while a reusable array is also
    // remembered in m_pExternalBuffer, so both pointers are followed.
    WipeArea(m_pBuffer, m_iBufferLength);
    WipeArea(m_pExternalBuffer, m_iExternalBufferLength);
}

// Overwrites storage that holds no value and leaves a terminator at its start. With a value
// present, the static array is touched only if a heap block exists, since without one it may hold
// the value itself.
template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::FillSpareStorage() {
    if (this->m_iSize == 0) {
        this->m_pData = nullptr;
        this->m_iLength = 0;
        std::memset(m_StaticBuffer, 0xCC, sizeof m_StaticBuffer);
        m_StaticBuffer[0] = 0;
        if (m_pDynamicBuffer != nullptr) {
            std::memset(m_pDynamicBuffer, 0xCC,
                        static_cast<std::size_t>(m_iDynamicBufferLength) * sizeof(T));
            m_pDynamicBuffer[0] = 0;
        }
    } else if (m_pDynamicBuffer != nullptr) {
        std::memset(m_StaticBuffer, 0xCC, sizeof m_StaticBuffer);
        m_StaticBuffer[0] = 0;
    }
}

// Marks the value as stale. A read-only binding has to go as well, because its text is the old
// value and a new one cannot be written over it.
template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::Invalidate() {
    this->m_pData = nullptr;
    if (m_eExternalBufferType == ReadOnlyReusableExternalBuffer)
        ReleaseExternalBuffer();
}

template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::InvalidateKeepBinding() {
    this->m_pData = nullptr;
}

template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::SetContainer(CQZGI18NContainer* container) {
    this->m_pContainer = container;
}

template <class T, unsigned N>
T* CQZGI18NAssistBuffer<T, N>::SetExternalBuffer(enExternalBufferType kind, T* buffer,
                                                 int maxLength, bool bInput, int sourceLength) {
    std::string const thrower = typeid(this).name();
    // The line is a parameter because __LINE__ inside the lambda would report the lambda's own
    // line for each refusal.
    auto refuse = [&](int line, char const* code) {
        RaiseI18NException<CQZGI18NAssistBufferWrongUsageException>(thrower, kSourceFile, line,
                                                                    code);
    };
    if (kind == ExternalBufferNone)
        refuse(__LINE__, "QZS8N105E");
    if (kind == InternalAssistBuffer && buffer != nullptr)
        refuse(__LINE__, "QZS8N106E");
    if (bInput && kind == OneTimeOutputExternalBuffer)
        refuse(__LINE__, "QZS8N109E");
    if (!bInput && Kind(kind).inputOnly)
        refuse(__LINE__, "QZS8N110E");
    // A null buffer binds nothing: kind and value stay as they were, and the caller gets the
    // current working storage.
    if (buffer == nullptr)
        return m_pBuffer;
    // A copied text goes into the working storage, which must then be ours
    // again: a caller's read-only text bound in place (which the UTF-16
    // buffer keeps bound across a change of value) is never written into.
    if (Kind(kind).copied && m_eExternalBufferType == ReadOnlyReusableExternalBuffer)
        ReleaseExternalBuffer();

    m_eExternalBufferType = kind;
    if (buffer == m_pExternalBuffer) {
        if (maxLength != m_iExternalBufferLength)
            RaiseI18NException<CQZGI18NAssistBufferWrongUsageException>(
                thrower, kSourceFile, __LINE__, "QZS8N108E", maxLength, m_iExternalBufferLength);
        // The binding stands. A source bound again is the new value: the
        // caller may have changed the text in place, and the content was
        // made stale by the change of value that came before this call
        // (returning without taking it left the string empty or without any
        // valid form).
        if (bInput) {
            this->m_pData = m_pExternalBuffer;
            SetSizeFromSource(m_pExternalBuffer, sourceLength);
        }
        return m_pExternalBuffer;
    }
    if (!Kind(kind).copied && maxLength < 0)
        refuse(__LINE__, "QZS8N107E");
    if (m_pExternalBuffer != nullptr && Kind(kind).reusable) {
        ReleaseExternalBuffer();
        // The release has just set the kind to ExternalBufferNone, so it must be stored again.
        m_eExternalBufferType = kind;
    }

    if (Kind(kind).copied) {
        // The size comes first because the capacity depends on it. The byte count is used as the
        // element count, which is enough for any element type. "abc" as char with sourceLength -1
        // gives 4 and fits the static capacity of 7.
        SetSizeFromSource(buffer, sourceLength);
        EnsureCapacity(this->m_iSize >= 0 ? this->m_iSize : maxLength);
        CopyFromSource(buffer, kind == AlternateOneTimeInputExternalBuffer);
        this->m_pData = m_pBuffer;
    } else {
        // Nothing is copied here: the caller's array becomes the working storage and must outlive
        // its use by this object. Without bInput, m_pData still points at the earlier value, which
        // CopyDataIntoBuffer can then bring over.
        m_pBuffer = buffer;
        m_iBufferLength = maxLength;
        if (bInput) {
            this->m_pData = buffer;
            SetSizeFromSource(buffer, sourceLength);
        }
    }
    // One-time output arrays are not remembered, so passing one again counts as a new buffer.
    if (Kind(kind).reusable) {
        m_pExternalBuffer = m_pBuffer;
        m_iExternalBufferLength = m_iBufferLength;
    }
    return m_pBuffer;
}

template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::CopyFromSource(T const* source, bool) {
    if (this->m_iSize > 0)
        std::memcpy(m_pBuffer, source, static_cast<std::size_t>(this->m_iSize));
}

// Returns to the object's own storage, preferring the heap block if there is one. The caller's
// array is neither written nor freed.
template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::ReleaseExternalBuffer() {
    m_eExternalBufferType = ExternalBufferNone;
    m_pExternalBuffer = nullptr;
    m_iExternalBufferLength = 0;
    if (m_pDynamicBuffer != nullptr) {
        m_pBuffer = m_pDynamicBuffer;
        m_iBufferLength = m_iDynamicBufferLength;
    } else {
        m_pBuffer = m_StaticBuffer;
        // One less than the N + 1 elements of the array, which leaves a spare element beyond the
        // stated capacity.
        m_iBufferLength = static_cast<int>(N);
    }
    // Never keep pointing into an array that is no longer ours or bound.
    if (this->m_pData != nullptr && this->m_pData != m_StaticBuffer &&
        this->m_pData != m_pDynamicBuffer)
        this->m_pData = nullptr;
}

// Ends the use of a one-time output array and leaves every other kind of binding alone.
template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::ReleaseOneTimeExternalBuffer() {
    if (m_eExternalBufferType == OneTimeOutputExternalBuffer)
        ReleaseExternalBuffer();
}

// Brings a value held elsewhere into the working storage, and does nothing if it is already there.
// If it does not fit, it is cut when the caller allows that; otherwise an overflow exception is
// raised.
template <class T, unsigned N>
void CQZGI18NAssistBuffer<T, N>::CopyDataIntoBuffer(bool bAllowTruncate) {
    if (!IsDataOutsideBuffer())
        return;
    // The capacity is converted to bytes to be comparable with m_iSize.
    std::size_t const capacityBytes = static_cast<std::size_t>(m_iBufferLength) * sizeof(T);
    if (this->m_iSize >= 0 && capacityBytes >= static_cast<std::size_t>(this->m_iSize)) {
        std::memcpy(m_pBuffer, this->m_pData, static_cast<std::size_t>(this->m_iSize));
        return;
    }
    // Truncation needs room for at least the terminator.
    if (bAllowTruncate && m_iBufferLength > 0) {
        // Fills the whole buffer, then gives up the last element for the terminator: "abcdef" in a
        // char buffer of 4 becomes "abc".
        std::memcpy(m_pBuffer, this->m_pData, capacityBytes);
        m_pBuffer[m_iBufferLength - 1] = 0;
        return;
    }
    WipeArea(m_pBuffer, m_iBufferLength);
    RaiseI18NException<CQZGI18NAssistBufferOverflowException>(
        typeid(this).name(), kSourceFile, __LINE__, "QZS8N102E", m_iBufferLength, this->m_iSize);
}

// Returns working storage for at least n elements. A caller's array used in place cannot grow, so
// too small a one is wiped, unless it is read-only, and an exception is raised. Growing our own
// storage does not carry the old content over: the callers here write the value afterwards.
template <class T, unsigned N>
T* CQZGI18NAssistBuffer<T, N>::EnsureCapacity(int n) {
    if (IsDirectExternalBuffer()) {
        if (m_iBufferLength >= n)
            return m_pBuffer;
        ClearAllStorage();
        RaiseI18NException<CQZGI18NAssistBufferOverflowException>(
            typeid(this).name(), kSourceFile, __LINE__, "QZS8N102E", m_iBufferLength, n);
    }
    if (m_iBufferLength >= n)
        return m_pBuffer;

    // The capacity always describes the working storage, also when the
    // allocation below fails.
    m_pBuffer = m_StaticBuffer;
    m_iBufferLength = static_cast<int>(N);
    FreeDynamicBuffer();

    // Worked out in float so that a large n cannot overflow an int; results beyond the int range
    // are capped at INT_MAX. A float has 24 significant bits, so 16777217 is rounded to 16777216,
    // and the check below keeps the capacity from falling under n.
    float const grown = static_cast<float>(n) * BUFFER_DYNAMIC_EXTRA_ALLOCATION;
    int capacity = grown < static_cast<float>(INT_MAX) ? static_cast<int>(grown) : INT_MAX;
    if (capacity < n)
        capacity = n;
    std::size_t const bytes = static_cast<std::size_t>(capacity) * sizeof(T);
    // The nothrow form reports failure as null, so that it can be raised as an exception of this
    // library instead of std::bad_alloc.
    T* storage = new (std::nothrow) T[static_cast<std::size_t>(capacity)];
    if (storage == nullptr)
        RaiseI18NException<CQZGI18NAssertionException>(typeid(this).name(), kSourceFile, __LINE__,
                                                       "QZS8N111E", static_cast<int>(bytes));
    // The new elements are uninitialised; this makes the block read as an empty string.
    storage[0] = 0;
    m_pDynamicBuffer = storage;
    m_iDynamicBufferLength = capacity;
    m_pBuffer = storage;
    m_iBufferLength = capacity;
    return storage;
}

// ---- CQZGI18NAssistInOutBuffer -------------------------------------------------

template <class T, unsigned N>
T const* CQZGI18NAssistInOutBuffer<T, N>::GetDataCopiedIntoBuffer(bool bAllowTruncate) {
    this->CopyDataIntoBuffer(bAllowTruncate);
    return static_cast<T const*>(this->m_pData);
}

// Converts the ICU string into the working storage and reports the full converted length, even if
// the storage is too small. With no ICU string, the storage is wiped and *piLength keeps the value
// the caller gave it.
template <class T, unsigned N>
void CQZGI18NAssistInOutBuffer<T, N>::ConvertFromUTF16(int* piLength, bool bTolerateOverflow) {
    this->m_iLength = 0;
    icu::UnicodeString* text = this->GetIcuString();
    if (text == nullptr) {
        this->WipeArea(this->m_pBuffer, this->m_iBufferLength);
        return;
    }
    // The explicit length, not the terminated buffer: terminating an ICU
    // string that fills an adopted array exactly would make ICU copy it out
    // of the assist buffer, beyond the reach of destructible wiping.
    UChar const* units = text->getBuffer();
    int32_t const count = units != nullptr ? text->length() : 0;

    // ICU functions return at once when handed a status that already holds a failure, so an old
    // error would block this conversion.
    this->ResetIcuStatus();
    CQZGI18NIcuConvertersPool* pool = CQZGI18NIcuConvertersPool::GetInstance();
    CQZGI18NIcuConverter* converter =
        pool->GetConverter(this->GetEncodingType(), nullptr, false, false);
    *piLength = ucnv_fromUChars(converter->m_pConverter, reinterpret_cast<char*>(this->m_pBuffer),
                                this->m_iBufferLength, units, count, this->GetIcuStatusPtr());
    // Given back before the status is examined, so that raising an exception below cannot keep the
    // converter out of the pool.
    pool->ReleaseConverter(converter);
    this->m_iLength = *piLength;
    // The first pass uses an overflow to learn the length needed; the second pass treats it as an
    // error.
    if (bTolerateOverflow && this->GetIcuStatus() == U_BUFFER_OVERFLOW_ERROR)
        return;
    if (this->IsIcuFailure()) {
        // Output written before the failure must not remain as if it were a value.
        this->ClearAllStorage();
        int const status = this->GetIcuStatus();
        RaiseI18NException<CQZGI18NIcuException>(typeid(this).name(), kSourceFile, __LINE__,
                                                 "QZS8N201E",
                                                 EncodingTypeName(this->GetEncodingType()), status,
                                                 u_errorName(static_cast<UErrorCode>(status)));
    }
}

template <class T, unsigned N>
void CQZGI18NAssistInOutBuffer<T, N>::ConvertTheStringIntoTheBuffer(bool bAllowTruncate) {
    // Must start at 0: without an ICU string the conversion leaves it alone, and the result is
    // then an empty string.
    int n = 0;
    ConvertFromUTF16(&n, true);
    // Strictly greater, to leave room for the terminator. With a capacity of 7, six chars fit;
    // seven lead to EnsureCapacity(8) and a second conversion.
    if (this->m_iBufferLength > n) {
        this->m_pBuffer[n] = 0;
    } else if (bAllowTruncate && this->m_eExternalBufferType == OneTimeOutputExternalBuffer &&
               this->m_iBufferLength > 0) {
        // The caller's array holds what fits (a multi-byte character may be
        // cut); the length stays the full converted length.
        n = this->m_iBufferLength - 1;
        // With a caller's array of 4 and "abcdef", the array holds "abc", m_iSize becomes 4 and
        // m_iLength stays 6.
        this->m_pBuffer[n] = 0;
    } else {
        try {
            this->EnsureCapacity(n + 1);
        } catch (...) {
            // The first pass may have left part of the text in the storage, which must not survive
            // a failed growth.
            this->ClearAllStorage();
            throw;
        }
        // The enlarged storage does not contain the output of the first pass, so the whole string
        // is converted again.
        ConvertFromUTF16(&n, false);
        if (this->m_iBufferLength > n) {
            this->m_pBuffer[n] = 0;
        } else {
            this->ClearAllStorage();
            RaiseI18NException<CQZGI18NAssertionException>(
                typeid(this).name(), kSourceFile, __LINE__, "QZS8N102E", this->m_iBufferLength, n);
        }
    }
    // The terminator is counted in the size but not in m_iLength.
    this->m_iSize = n + 1;
    this->m_pData = this->m_pBuffer;
}

// ---- Null-terminated and explicit-length content --------------------------------

template <class T, unsigned N>
void CQZGI18NAssistBufferNullTerminated<T, N>::SetSizeFromSource(T const* source, int length) {
    // A length of -1 asks for a scan up to the terminator, so the source must have one; "abc" as
    // char gives 4 bytes. Other lengths are taken as the size in bytes.
    if (length == -1) {
        std::size_t count = 0;
        while (source[count] != 0)
            ++count;
        this->m_iSize = static_cast<int>((count + 1) * sizeof(T));
    } else {
        this->m_iSize = length;
    }
}

// Takes a given n as it is; a negative n derives the length from the size by leaving out the
// terminator, so a size of 4 gives 3. Without a value the length does not change.
template <class T, unsigned N>
void CQZGI18NAssistBufferNullTerminated<T, N>::SetLength(int n) {
    if (this->m_pData == nullptr)
        return;
    if (n >= 0)
        this->m_iLength = n;
    else if (this->m_iSize > 0)
        this->m_iLength = this->m_iSize - 1;
}

// There is no terminator to search for, so the caller has to state the size in bytes.
template <class T, unsigned N>
void CQZGI18NAssistBufferNOTNullTerminated<T, N>::SetSizeFromSource(T const*, int length) {
    if (length < 0)
        RaiseI18NException<CQZGI18NAssistBufferWrongUsageException>(
            typeid(this).name(), kSourceFile, __LINE__, "QZS8N022E");
    this->m_iSize = length;
}

// A negative n derives the length from the size in bytes, with no terminator to subtract: 6 bytes
// of unsigned short give 3.
template <class T, unsigned N>
void CQZGI18NAssistBufferNOTNullTerminated<T, N>::SetLength(int n) {
    if (this->m_pData == nullptr)
        return;
    if (n >= 0)
        this->m_iLength = n;
    else if (this->m_iSize > 0)
        this->m_iLength = this->m_iSize / static_cast<int>(sizeof(T));
}

// The member definitions above are in a source file, so other translation units can link only to
// the combinations instantiated here; a new element type or size needs its own line.
template class CQZGI18NAssistBuffer<char, 7u>;
template class CQZGI18NAssistBuffer<unsigned short, 7u>;
template class CQZGI18NAssistInOutBuffer<char, 7u>;
template class CQZGI18NAssistInOutBuffer<unsigned short, 7u>;
template class CQZGI18NAssistBufferNullTerminated<char, 7u>;
template class CQZGI18NAssistBufferNOTNullTerminated<unsigned short, 7u>;
