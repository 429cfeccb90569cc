#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NIcuConverter.h"

#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

namespace {

// The converters' failures are reported from the factory that makes them.
constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NIcuConvertersPool";
constexpr char kUTF8ConverterName[] = "UTF8";
constexpr char kSubstitution[] = "?";

}  // namespace

char const* EncodingTypeName(enEncodingType type) {
    switch (type) {
        case I18N_ENCODING_ASCII:
            return "Ascii";
        case I18N_ENCODING_UTF8:
            return "utf-8";
        case I18N_ENCODING_UTF16:
            return "utf-16";
        default:
            return "*NOT KNOWN*";
    }
}

CQZGI18NIcuConverter::CQZGI18NIcuConverter(enEncodingType type, char const* codepageName,
                                           int stopToUnicode, int stopFromUnicode) {
    char const* name = nullptr;
    if (type == I18N_ENCODING_ASCII) {
        name = codepageName != nullptr ? codepageName : CQZGI18NString::GetCodepageName();
        // The start makes its code-page name ICU's default converter name, but
        // an ICU built for UTF-8 only keeps UTF-8 as its default whatever it is
        // told; the name is therefore also asked for here.
        std::string const& configured = CQZGI18NString::s_I18NGlobal.m_strCodepageName;
        if (name == nullptr && !configured.empty())
            name = configured.c_str();
        // Still null: ICU opens its default converter.
    } else if (type == I18N_ENCODING_UTF8)
        name = kUTF8ConverterName;
    else
        return;  // no converter for any other type; nobody asks for one

    UErrorCode status = U_ZERO_ERROR;
    m_pConverter = ucnv_open(name, &status);
    if (U_SUCCESS(status))
        ucnv_setSubstChars(m_pConverter, kSubstitution, 1, &status);
    std::string const thrower = typeid(this).name();
    // The text names the code page actually opened (a configured one too, so
    // that a bad setting can be told from the text), empty for ICU's default.
    if (U_FAILURE(status)) {
        if (m_pConverter != nullptr)
            ucnv_close(m_pConverter);
        m_pConverter = nullptr;
        RaiseI18NException<CQZGI18NIcuException>(
            thrower, kSourceFile, __LINE__, "QZS8N205E", static_cast<int>(status),
            u_errorName(status), EncodingTypeName(type), name != nullptr ? name : "");
    }
    // A callback that cannot be installed closes the converter and raises `code`.
    auto checkCallback = [&](char const* code, int line) {
        if (U_SUCCESS(status))
            return;
        ucnv_close(m_pConverter);
        m_pConverter = nullptr;
        RaiseI18NException<CQZGI18NIcuException>(thrower, kSourceFile, line, code,
                                                 static_cast<int>(status), u_errorName(status));
    };
    if (stopToUnicode) {
        ucnv_setToUCallBack(m_pConverter, ConverterToUCallback, m_pToUContext,
                            &m_pPreviousToUCallback, &m_pPreviousToUContext, &status);
        checkCallback("QZS8N206E", __LINE__);
    }
    if (stopFromUnicode) {
        ucnv_setFromUCallBack(m_pConverter, ConverterFromUCallback, m_pFromUContext,
                              &m_pPreviousFromUCallback, &m_pPreviousFromUContext, &status);
        checkCallback("QZS8N207E", __LINE__);
    }
}

CQZGI18NIcuConverter::~CQZGI18NIcuConverter() {
    if (m_pConverter != nullptr)
        ucnv_close(m_pConverter);
}

// Leaving ICU's error in place makes ICU end the conversion at the sequence
// that raised the callback and report that error.
void CQZGI18NIcuConverter::ConverterToUCallback(const void*, UConverterToUnicodeArgs*, const char*,
                                                int32_t, UConverterCallbackReason, UErrorCode*) {}

void CQZGI18NIcuConverter::ConverterFromUCallback(const void*, UConverterFromUnicodeArgs*,
                                                  const UChar*, int32_t, UChar32,
                                                  UConverterCallbackReason, UErrorCode*) {}
