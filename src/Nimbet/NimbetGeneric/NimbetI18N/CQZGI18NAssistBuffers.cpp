#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NAssistBuffers.h"

#include <string.h>

#include <cstring>
#include <new>
#include <typeinfo>

#include <unicode/msgfmt.h>
#include <unicode/parseerr.h>
#include <unicode/umsg.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NContainer.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NIcuConvertersPool.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NAssistBuffers";

// Room for the pattern quoted in formatting messages, NUL included.
constexpr int kPatternTextSize = 256;

// At most size - 1 bytes of the UTF-16 text in the default code page and a
// NUL in the last byte; a conversion problem gives a shorter or empty text.
char* UCharToCodepageText(unsigned short const* text, int length, char* array, int size) {
    std::memset(array, 0, static_cast<std::size_t>(size));
    if (text != nullptr && length > 0) {
        icu::UnicodeString const source(false, reinterpret_cast<UChar const*>(text), length);
        source.extract(0, source.length(), array, static_cast<uint32_t>(size - 1), nullptr);
    }
    array[size - 1] = 0;
    return array;
}

// The two ways of handing the values to ICU. Each formats the pattern into
// (result, capacity) and returns the full length the result needs.
struct SArgumentListFormat {
    va_list* arguments;  // formatted from its first value on every pass
    int32_t operator()(char const* locale, UChar const* pattern, int32_t patternLength,
                       UChar* result, int32_t capacity, UParseError* parseError,
                       UErrorCode* status) const {
        va_list pass;
        va_copy(pass, *arguments);
        int32_t const n = u_vformatMessageWithError(locale, pattern, patternLength, result,
                                                    capacity, parseError, pass, status);
        va_end(pass);
        return n;
    }
};

struct SFormattableFormat {
    icu::Formattable const* arguments;
    int count;
    bool destructible;
    int32_t operator()(char const* locale, UChar const* pattern, int32_t patternLength,
                       UChar* result, int32_t capacity, UParseError* parseError,
                       UErrorCode* status) const {
        icu::MessageFormat format(icu::UnicodeString(false, pattern, patternLength),
                                  icu::Locale(locale), *parseError, *status);
        if (U_FAILURE(*status))
            return 0;
        icu::UnicodeString text;
        icu::FieldPosition position;
        format.format(arguments, count, text, position, *status);
        if (U_FAILURE(*status))
            return 0;
        int32_t const n = text.extract(result, capacity, *status);
        if (destructible) {
            // The formatted text is the new value: do not leave it in ICU's heap.
            int32_t const room = text.getCapacity();
            UChar* units = text.getBuffer(room);
            if (units != nullptr) {
                explicit_bzero(units, static_cast<std::size_t>(room) * sizeof(UChar));
                text.releaseBuffer(0);
            }
        }
        return n;
    }
};

}  // namespace

// ---- The two 8-bit buffers -----------------------------------------------------

CQZGI18NAssistBufferAscii::CQZGI18NAssistBufferAscii(CQZGI18NContainer* container) {
    SetContainer(container);
}
CQZGI18NAssistBufferAscii::~CQZGI18NAssistBufferAscii() = default;
enEncodingType CQZGI18NAssistBufferAscii::GetEncodingType() const {
    return I18N_ENCODING_ASCII;
}

CQZGI18NAssistBufferUTF8::CQZGI18NAssistBufferUTF8(CQZGI18NContainer* container) {
    SetContainer(container);
}
CQZGI18NAssistBufferUTF8::~CQZGI18NAssistBufferUTF8() = default;
enEncodingType CQZGI18NAssistBufferUTF8::GetEncodingType() const {
    return I18N_ENCODING_UTF8;
}

// ---- The UTF-16 buffer -----------------------------------------------------------

CQZGI18NAssistBufferUChar::CQZGI18NAssistBufferUChar(CQZGI18NContainer* container) {
    SetContainer(container);
}
CQZGI18NAssistBufferUChar::~CQZGI18NAssistBufferUChar() = default;
enEncodingType CQZGI18NAssistBufferUChar::GetEncodingType() const {
    return I18N_ENCODING_UTF16;
}

void CQZGI18NAssistBufferUChar::CopyFromSource(unsigned short const* source, bool alternate) {
    CQZGI18NAssistBuffer<unsigned short, 7u>::CopyFromSource(source, alternate);
}

unsigned short const* CQZGI18NAssistBufferUChar::GetDataCopiedIntoBuffer(bool) {
    RaiseI18NException<CQZGI18NAssistBufferAssertionException>(typeid(this).name(), kSourceFile,
                                                               __LINE__, "QZS8N104E");
}

void CQZGI18NAssistBufferUChar::ConvertTheStringIntoTheBuffer(bool) {
    RaiseI18NException<CQZGI18NAssistBufferAssertionException>(typeid(this).name(), kSourceFile,
                                                               __LINE__, "QZS8N104E");
}

void CQZGI18NAssistBufferUChar::ConvertFromUTF16(int* piLength, bool) {
    if (piLength != nullptr)
        *piLength = 0;
    RaiseI18NException<CQZGI18NAssistBufferAssertionException>(typeid(this).name(), kSourceFile,
                                                               __LINE__, "QZS8N104E");
}

void CQZGI18NAssistBufferUChar::ConvertToUCharPass(enEncodingType encoding, char const* source,
                                                   int sourceLength, int* piLength, bool bFirstPass,
                                                   bool bStopOnInvalid) {
    std::string const thrower = typeid(this).name();
    if (encoding == I18N_ENCODING_UTF16)
        RaiseI18NException<CQZGI18NAssistBufferAssertionException>(thrower, kSourceFile, __LINE__,
                                                                   "QZS8N023E");
    if (encoding != I18N_ENCODING_ASCII && encoding != I18N_ENCODING_UTF8)
        RaiseI18NException<CQZGI18NAssistBufferAssertionException>(
            thrower, kSourceFile, __LINE__, "QZS8N003E", static_cast<int>(encoding));

    if (source == nullptr)
        sourceLength = 0;
    else if (sourceLength == -1)
        sourceLength = static_cast<int>(std::strlen(source));
    ResetIcuStatus();
    CQZGI18NIcuConvertersPool* pool = CQZGI18NIcuConvertersPool::GetInstance();
    CQZGI18NIcuConverter* converter = pool->GetConverter(encoding, nullptr, bStopOnInvalid, false);
    // One call with the whole text and flush: a text that ends inside a
    // multi-byte sequence is substituted or, with the stop, fails; it never
    // makes a caller come back for more.
    *piLength = ucnv_toUChars(converter->m_pConverter, reinterpret_cast<UChar*>(m_pBuffer),
                              m_iBufferLength, source, sourceLength, GetIcuStatusPtr());
    pool->ReleaseConverter(converter);
    m_iLength = *piLength;
    if (bFirstPass && GetIcuStatus() == U_BUFFER_OVERFLOW_ERROR)
        return;
    if (IsIcuFailure()) {
        ClearAllStorage();
        int const status = GetIcuStatus();
        RaiseI18NException<CQZGI18NIcuException>(thrower, kSourceFile, __LINE__, "QZS8N202E",
                                                 EncodingTypeName(encoding), status,
                                                 u_errorName(static_cast<UErrorCode>(status)));
    }
}

unsigned short const* CQZGI18NAssistBufferUChar::ConvertToUChar(enEncodingType encoding,
                                                                char const* source,
                                                                int sourceLength,
                                                                bool bStopOnInvalid) {
    if (m_pData != nullptr)
        return static_cast<unsigned short const*>(m_pData);
    // The ICU string may still use this storage; it gets its own copy before
    // the storage is overwritten or freed below.
    if (m_pContainer != nullptr)
        m_pContainer->DetachIcuStringFromUCharBuffer();
    // A caller's read-only text bound in place is not ours to write into.
    if (m_eExternalBufferType == ReadOnlyReusableExternalBuffer)
        ReleaseExternalBuffer();
    WipeArea(m_pBuffer, m_iBufferLength);
    int n = 0;
    ConvertToUCharPass(encoding, source, sourceLength, &n, true, bStopOnInvalid);
    if (m_iBufferLength < n) {
        try {
            EnsureCapacity(n + 1);
        } catch (...) {
            ClearAllStorage();
            throw;
        }
        ConvertToUCharPass(encoding, source, sourceLength, &n, false, bStopOnInvalid);
    }
    m_pData = m_pBuffer;
    return m_pBuffer;
}

template <class TFormat>
int CQZGI18NAssistBufferUChar::FormatMessageInternal(int maximum, unsigned short const* pattern,
                                                     int patternLength, TFormat const& format) {
    std::string const thrower = typeid(this).name();
    char text[kPatternTextSize];
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::memset(&parseError, 0, sizeof parseError);
    parseError.line = -1;
    parseError.offset = -1;
    int32_t n = 0;
    // The pattern quoted in the messages below, which are logged. A
    // destructible string's value is a secret: it is not quoted.
    auto patternText = [&]() -> char const* {
        if (IsDestructible())
            return "";
        return UCharToCodepageText(pattern, patternLength, text, kPatternTextSize);
    };
    try {
        char const* locale = CQZGI18NString::GetOperativeLocaleName();
        n = format(locale, reinterpret_cast<UChar const*>(pattern), patternLength,
                   reinterpret_cast<UChar*>(m_pBuffer), m_iBufferLength, &parseError, &status);
    } catch (...) {
        RaiseI18NException<CQZGI18NIcuException>(thrower, kSourceFile, __LINE__, "QZS8N031E",
                                                 patternText());
    }
    // ICU fills the position record on every pass, so a result that did not
    // fit (which only asks for the second pass) is not a pattern error.
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR && parseError.line >= 0 &&
        parseError.offset >= 0)
        RaiseI18NException<CQZGI18NIcuException>(
            thrower, kSourceFile, __LINE__, "QZS8N029E", static_cast<int>(status),
            u_errorName(status), static_cast<int>(parseError.line),
            static_cast<int>(parseError.offset), patternText());
    if (maximum >= 0 && n > maximum)
        RaiseI18NException<CQZGI18NIcuException>(thrower, kSourceFile, __LINE__, "QZS8N030E",
                                                 static_cast<int>(n), maximum);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
        RaiseI18NException<CQZGI18NIcuException>(thrower, kSourceFile, __LINE__, "QZS8N033E",
                                                 static_cast<int>(status), u_errorName(status));
    return n;
}

template <class TFormat>
int CQZGI18NAssistBufferUChar::FormatMessageTwoPasses(int maximum, unsigned short const* pattern,
                                                      int patternLength, TFormat const& format) {
    m_pData = nullptr;
    // The result is written into the working storage: a caller's read-only
    // text bound there is let go first (the pattern may lie in it; it stays
    // where it is).
    if (m_eExternalBufferType == ReadOnlyReusableExternalBuffer)
        ReleaseExternalBuffer();
    int n = FormatMessageInternal(maximum, pattern, patternLength, format);
    if (m_iBufferLength < n) {
        // Growing may free the storage the pattern lies in.
        int const units = patternLength > 0 ? patternLength : 0;
        unsigned short* copy =
            new (std::nothrow) unsigned short[static_cast<std::size_t>(units) + 1];
        if (copy == nullptr) {
            ClearAllStorage();
            RaiseI18NException<CQZGI18NAssertionException>(
                typeid(this).name(), kSourceFile, __LINE__, "QZS8N111E",
                static_cast<int>((units + 1) * sizeof(unsigned short)));
        }
        if (units > 0)
            std::memcpy(copy, pattern, static_cast<std::size_t>(units) * sizeof(unsigned short));
        copy[units] = 0;
        auto dropCopy = [&] {
            if (IsDestructible())
                explicit_bzero(copy,
                               (static_cast<std::size_t>(units) + 1) * sizeof(unsigned short));
            delete[] copy;
        };
        try {
            // The ICU string may use the storage that is about to be freed.
            if (m_pContainer != nullptr)
                m_pContainer->DetachIcuStringFromUCharBuffer();
            EnsureCapacity(n + 1);
            n = FormatMessageInternal(maximum, copy, patternLength, format);
        } catch (...) {
            ClearAllStorage();
            dropCopy();
            throw;
        }
        dropCopy();
    }
    m_pData = m_pBuffer;
    return n;
}

int CQZGI18NAssistBufferUChar::FormatMessage(int maximum, unsigned short const* pattern,
                                             int patternLength, va_list arguments) {
    va_list saved;
    va_copy(saved, arguments);
    try {
        int const n =
            FormatMessageTwoPasses(maximum, pattern, patternLength, SArgumentListFormat{&saved});
        va_end(saved);
        return n;
    } catch (...) {
        va_end(saved);
        throw;
    }
}

int CQZGI18NAssistBufferUChar::FormatMessage(int maximum, unsigned short const* pattern,
                                             int patternLength, icu::Formattable const* arguments,
                                             int argumentCount) {
    return FormatMessageTwoPasses(maximum, pattern, patternLength,
                                  SFormattableFormat{arguments, argumentCount, IsDestructible()});
}
