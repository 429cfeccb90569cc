#pragma once
// One ICU converter, opened for one conversion and closed when the object is
// deleted. Made by CQZGI18NIcuConvertersPool::GetConverter.
//
// Types: 1 (operative code page: the given name, else the configured code
// page id's name, else the start settings' code-page name, else ICU's default
// converter) and 2 (UTF-8); no converter is opened
// for any other type (m_pConverter stays null). The substitution bytes are
// "?". With stopToUnicode / stopFromUnicode a callback that leaves ICU's
// error in place is installed, so the conversion ends at the first invalid,
// truncated or unmappable sequence and reports it; without, ICU substitutes.
//
// Owns the ICU converter. Belongs to one conversion on one thread.
// Failure (CQZGI18NIcuException): QZS8N205E the converter cannot be opened or
// its substitution set (its text names the code page that was opened, empty
// for ICU's default); QZS8N206E / QZS8N207E a callback cannot be set. A
// converter opened before the failure is closed.

#include <unicode/ucnv.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NTypes.h"

class CQZGI18NIcuConverter {
public:
    CQZGI18NIcuConverter(enEncodingType type, char const* codepageName, int stopToUnicode,
                         int stopFromUnicode);
    virtual ~CQZGI18NIcuConverter();
    CQZGI18NIcuConverter(CQZGI18NIcuConverter const&) = delete;
    CQZGI18NIcuConverter& operator=(CQZGI18NIcuConverter const&) = delete;

    // What the users pass to ucnv_toUChars / ucnv_fromUChars.
    UConverter* m_pConverter = nullptr;

    // Callbacks that do nothing, leaving ICU's error code as it is.
    static void ConverterToUCallback(const void* context, UConverterToUnicodeArgs* args,
                                     const char* codeUnits, int32_t length,
                                     UConverterCallbackReason reason, UErrorCode* error);
    static void ConverterFromUCallback(const void* context, UConverterFromUnicodeArgs* args,
                                       const UChar* codeUnits, int32_t length, UChar32 codePoint,
                                       UConverterCallbackReason reason, UErrorCode* error);

private:
    const void* m_pPreviousToUContext = nullptr;
    const void* m_pToUContext = nullptr;
    const void* m_pPreviousFromUContext = nullptr;
    const void* m_pFromUContext = nullptr;
    UConverterToUCallback m_pPreviousToUCallback = nullptr;
    UConverterFromUCallback m_pPreviousFromUCallback = nullptr;
};

// The names the conversion messages print: 1 "Ascii", 2 "utf-8",
// 3 "utf-16", anything else "*NOT KNOWN*".
char const* EncodingTypeName(enEncodingType type);
