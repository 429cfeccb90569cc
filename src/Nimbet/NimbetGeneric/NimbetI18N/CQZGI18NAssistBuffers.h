#pragma once
// The three assist buffers of a Unicode string, one per encoding:
//   CQZGI18NAssistBufferAscii  operative code page (encoding 1), bytes, NUL-terminated
//   CQZGI18NAssistBufferUTF8   UTF-8 (encoding 2), bytes, NUL-terminated
//   CQZGI18NAssistBufferUChar  UTF-16 (encoding 3), code units, used with its length
// Only the container (CQZGI18NContainer) makes them, with its own address,
// and deletes them; storage, binding and failures are those of
// CQZGI18NAssistBufferTemplate.h.
//
// The UTF-16 buffer is where 8-bit text is converted into UTF-16
// (ConvertToUChar) and messages are formatted (FormatMessage) before the
// container's ICU string adopts its storage in place; it refuses the
// conversions out of the ICU string (QZS8N104E), whose UTF-16 form is the
// ICU string itself.

#include <cstdarg>

#include <unicode/fmtable.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NAssistBufferTemplate.h"

class CQZGI18NAssistBufferAscii : public CQZGI18NAssistBufferNullTerminated<char, 7u> {
public:
    explicit CQZGI18NAssistBufferAscii(CQZGI18NContainer* container);
    ~CQZGI18NAssistBufferAscii() override;
    enEncodingType GetEncodingType() const override;
    char* GetStaticBuffer() { return m_StaticBuffer; }
    char* GetDynamicBuffer() { return m_pDynamicBuffer; }
};

class CQZGI18NAssistBufferUTF8 : public CQZGI18NAssistBufferNullTerminated<char, 7u> {
public:
    explicit CQZGI18NAssistBufferUTF8(CQZGI18NContainer* container);
    ~CQZGI18NAssistBufferUTF8() override;
    enEncodingType GetEncodingType() const override;
    char* GetStaticBuffer() { return m_StaticBuffer; }
    char* GetDynamicBuffer() { return m_pDynamicBuffer; }
};

class CQZGI18NAssistBufferUChar : public CQZGI18NAssistBufferNOTNullTerminated<unsigned short, 7u> {
public:
    explicit CQZGI18NAssistBufferUChar(CQZGI18NContainer* container);
    ~CQZGI18NAssistBufferUChar() override;
    enEncodingType GetEncodingType() const override;
    void CopyFromSource(unsigned short const* source, bool alternate) override;

    // Refused with CQZGI18NAssistBufferAssertionException QZS8N104E
    // (ConvertFromUTF16 first sets *piLength to 0).
    unsigned short const* GetDataCopiedIntoBuffer(bool bAllowTruncate) override;
    void ConvertTheStringIntoTheBuffer(bool bAllowTruncate) override;
    void ConvertFromUTF16(int* piLength, bool bTolerateOverflow) override;

    // Makes the content the UTF-16 form of an 8-bit text of encoding 1 or 2
    // (sourceLength in bytes, -1 = NUL-terminated). Valid content is returned
    // as it is (callers invalidate before the value changes). bStopOnInvalid:
    // the first invalid, truncated or unmappable sequence fails the
    // conversion (QZS8N202E) instead of being substituted; a text that ends
    // inside a sequence is such a failure too, never an endless retry.
    // Encoding 3: QZS8N023E; any other: QZS8N003E (both
    // CQZGI18NAssistBufferAssertionException). The result is used with
    // GetLength(); it is terminated only when room was left.
    virtual unsigned short const* ConvertToUChar(enEncodingType encoding, char const* source,
                                                 int sourceLength, bool bStopOnInvalid);
    unsigned short* GetStaticBuffer() { return m_StaticBuffer; }
    unsigned short* GetDynamicBuffer() { return m_pDynamicBuffer; }
    // One pass of ConvertToUChar into the storage at hand.
    virtual void ConvertToUCharPass(enEncodingType encoding, char const* source, int sourceLength,
                                    int* piLength, bool bFirstPass, bool bStopOnInvalid);

    // Formats an ICU message pattern (patternLength code units; it may lie in
    // this buffer's own storage) with the values into the working storage,
    // growing it once when the result does not fit, and makes the result the
    // content; returns its length in code units (no terminator when it fills
    // the storage exactly); a caller's read-only text bound in place is let
    // go first, never written into. maximum < 0: no limit; a longer result is refused
    // with QZS8N030E before anything grows. Locale: the operative locale.
    // Failures (CQZGI18NIcuException): QZS8N029E the pattern does not parse,
    // QZS8N030E over the maximum, QZS8N031E the formatter raised, QZS8N033E
    // any other ICU failure; growth QZS8N111E. 029E and 031E quote the
    // pattern, except in destructible mode (the value is a secret and the
    // message is logged). In destructible mode the copy
    // of the pattern made for the second pass is zeroed before it is freed.
    //
    // Two forms of values: a C argument list read as the pattern's argument
    // types say (32-bit for integer arguments), or an array of ICU
    // Formattables, through which 64-bit integers keep their full value.
    int FormatMessage(int maximum, unsigned short const* pattern, int patternLength,
                      va_list arguments);
    int FormatMessage(int maximum, unsigned short const* pattern, int patternLength,
                      icu::Formattable const* arguments, int argumentCount);

private:
    // One formatting pass into the current working storage (see FormatMessage).
    template <class TFormat>
    int FormatMessageInternal(int maximum, unsigned short const* pattern, int patternLength,
                              TFormat const& format);
    template <class TFormat>
    int FormatMessageTwoPasses(int maximum, unsigned short const* pattern, int patternLength,
                               TFormat const& format);
};
