// The class-wide state of CQZGI18NString and the layer's start and stop:
// statics, Init/Term, code-page and locale names, the Vault encoding, the
// byte-order mark and the UTF-8 tail cut.

#include <cstring>
#include <string>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/putil.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDataProbe.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NIcuConvertersPool.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "VQOSLib/xenvunix.h"
#include "VQOSLib/xfilesunix.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString";
constexpr char kThrower[] = "CQZGI18NString";
constexpr char kSourceClass[] = "STATIC";
constexpr char kDataFileName[] = "icudt42l.dat";
// The data file's location is kept in a buffer of this size.
constexpr std::size_t kLocationSize = 260;
constexpr std::size_t kLongestDirectory = kLocationSize - 1;
// Search the current directory before the elements of PATH.
constexpr unsigned kSearchCurrentDirectoryFirst = 1;

// One catalogue line through the generic component logger.
template <class... TValues>
void LogCode(unsigned mask, int line, char const* code, TValues... values) {
    CQZGLogMessageInfo record(nullptr, mask);
    record.MessagePrintf(code, values...);
    record.SetSourceInfo(kSourceClass, kSourceFile, line);
    CQZGenGplLogger::Instance()->LogMessage(record);
}

// Part of an ICU locale: 0 full name, 1 language, 2 script, 3 country,
// 4 variant; null for any other part or no locale.
char const* GetLocalePart(icu::Locale const* locale, int part) {
    if (locale == nullptr)
        return nullptr;
    switch (part) {
        case 0:
            return locale->getName();
        case 1:
            return locale->getLanguage();
        case 2:
            return locale->getScript();
        case 3:
            return locale->getCountry();
        case 4:
            return locale->getVariant();
        default:
            return nullptr;
    }
}

// A plain text line (no message code, no prefixes) naming a locale's parts.
void LogLocale(char const* what, icu::Locale const* locale, int line) {
    CQZGLogMessageInfo record(nullptr, CQZGenGplLogger::LC_I18N_TRACE);
    record.InstantMessagePrintf(
        "%s Locale: Name[%s] Language[%s] Script[%s] Country[%s] Variant[%s].", what,
        GetLocalePart(locale, 0), GetLocalePart(locale, 1), GetLocalePart(locale, 2),
        GetLocalePart(locale, 3), GetLocalePart(locale, 4));
    record.SetUseProductPrefix(false);
    record.SetUseComponentPrefix(false);
    record.SetSourceInfo(kSourceClass, kSourceFile, line);
    CQZGenGplLogger::Instance()->LogMessage(record);
}

// Finds the ICU data file as the layer always has: the configured directory
// first, then the current directory and PATH. Logs what it finds and a search
// that fails; a search that finds nothing is the caller's to judge. True when
// the file was found (ICU is then told where it lies).
bool LocateDataFile(SQZGI18NGlobal const& settings) {
    char location[kLocationSize] = {};
    std::string const& directory = settings.m_strI18NDataDirectory;
    if (!directory.empty() && directory.size() <= kLongestDirectory) {
        std::string const path = directory + "/" + kDataFileName;
        if (XFileExists(path.c_str())) {
            // ICU is given the folder, as it expects; the log names the file
            // (cut to the buffer when directory, slash and name are longer).
            std::strncpy(location, path.c_str(), kLongestDirectory);
            u_setDataDirectory(directory.c_str());
            LogCode(CQZGenGplLogger::LC_I18N_TRACE, __LINE__, "QZS8N026I", location);
            return true;
        }
        LogCode(CQZGenGplLogger::LC_I18N_ABNORMAL, __LINE__, "QZS8N024E", -1);
    }
    // The search writes the folder that holds the file.
    int inPath = 0;
    int const result = XFindFileInMachinePath(kDataFileName, location, sizeof location,
                                              kSearchCurrentDirectoryFirst, &inPath);
    if (result != 0) {
        LogCode(CQZGenGplLogger::LC_I18N_ABNORMAL, __LINE__, "QZS8N024E", result);
        return false;
    }
    if (inPath == 0)
        return false;
    location[kLongestDirectory] = 0;
    u_setDataDirectory(location);
    LogCode(CQZGenGplLogger::LC_I18N_TRACE, __LINE__, "QZS8N026I", location);
    return true;
}

// A collator for the locale and its primary-strength clone (ignores case and
// accents); both stay null when ICU cannot make the first.
void MakeCollators(icu::Locale const& locale, icu::Collator*& plain, icu::Collator*& ignoreCase) {
    UErrorCode status = U_ZERO_ERROR;
    plain = icu::Collator::createInstance(locale, status);
    if (U_FAILURE(status)) {
        delete plain;
        plain = nullptr;
    }
    if (plain == nullptr)
        return;
    ignoreCase = plain->clone();
    if (ignoreCase != nullptr)
        ignoreCase->setStrength(icu::Collator::PRIMARY);
}

// Frees what the start made (also after a start that failed half-way).
void ReleaseStartState() {
    delete[] CQZGI18NString::s_pBOM;
    CQZGI18NString::s_pBOM = nullptr;
    CQZGI18NString::s_iBomSize = 0;
    icu::Collator** collators[] = {&CQZGI18NContainer::s_pCollatorDefault,
                                   &CQZGI18NContainer::s_pCollatorDefaultIgnoreCase,
                                   &CQZGI18NContainer::s_pCollatorOperative,
                                   &CQZGI18NContainer::s_pCollatorOperativeIgnoreCase};
    for (icu::Collator** collator : collators) {
        delete *collator;
        *collator = nullptr;
    }
    delete CQZGI18NContainer::s_pDefaultLocale;
    CQZGI18NContainer::s_pDefaultLocale = nullptr;
    delete CQZGI18NContainer::s_pOperativeLocale;
    CQZGI18NContainer::s_pOperativeLocale = nullptr;
    CQZGI18NIcuConvertersPool::DestroyInstance();
}

}  // namespace

// Built at load in this order, destroyed at exit in the reverse order.
CQZGCriticalSection CQZGI18NString::s_pSinglotonCS;
SQZGI18NGlobal CQZGI18NString::s_I18NGlobal;
bool CQZGI18NString::s_bInitialized = false;
bool CQZGI18NString::s_bDontUseI18N = false;
enEncodingType CQZGI18NString::s_VaultEncodingType = I18N_ENCODING_NOT_SET;
char* CQZGI18NString::s_pBOM = nullptr;
int CQZGI18NString::s_iBomSize = 0;
CQZGI18NString::SCodepageEntry const CQZGI18NString::s_CodepageList[] = {
    {8859, "iso-8859-8"},
    {0, ""},
};
CQZGI18NString CQZGI18NString::s_I18N_EMPTY_STRING(0);

void CQZGI18NString::Init(SQZGI18NGlobal const& settings) {
    s_pSinglotonCS.Lock();
    try {
        if (!s_bInitialized)
            InitInternal(settings);
    } catch (...) {
        s_pSinglotonCS.Release();
        throw;
    }
    s_pSinglotonCS.Release();
}

void CQZGI18NString::InitInternal(SQZGI18NGlobal const& settings) {
    // The flag is up while the start runs (its own steps use checked
    // operations); a start that fails does not count as done: it is taken
    // down again, so that a later Init starts afresh and Term refuses.
    s_bInitialized = true;
    s_I18NGlobal = settings;
    try {
        // This ICU carries its data in its library, so a host without the
        // data file (every installed one) is normal: only a start without
        // any data is abnormal.
        bool const data = LocateDataFile(settings) || GetI18NDataProbe()();
        if (!data)
            LogCode(CQZGenGplLogger::LC_I18N_ABNORMAL, __LINE__, "QZS8N025E");

        if (!settings.m_strCodepageName.empty())
            ucnv_setDefaultName(settings.m_strCodepageName.c_str());

        CQZGI18NIcuConvertersPool* pool = CQZGI18NIcuConvertersPool::GetInstance();
        CQZGI18NIcuConverter* converter = pool->GetConverter();
        UErrorCode status = U_ZERO_ERROR;
        char const* name = ucnv_getName(converter->m_pConverter, &status);
        char const* iana =
            U_SUCCESS(status) ? ucnv_getStandardName(name, "IANA", &status) : nullptr;
        std::string const ianaName = U_SUCCESS(status) && iana != nullptr ? iana : "";
        pool->ReleaseConverter(converter);
        // A configured id or name is the user's choice (the name is what the
        // converter opens when the id is 0).
        bool const userChoice =
            s_I18NGlobal.m_iCodepageId != 0 || !s_I18NGlobal.m_strCodepageName.empty();
        LogCode(CQZGenGplLogger::LC_I18N_TRACE, __LINE__, "QZS8N010I",
                userChoice ? "the user choice" : "the machine default", ianaName.c_str());

        if (data) {
            s_pDefaultLocale = new icu::Locale(icu::Locale::getDefault());
            LogLocale("Machine Default", s_pDefaultLocale, __LINE__);
            MakeCollators(*s_pDefaultLocale, s_pCollatorDefault, s_pCollatorDefaultIgnoreCase);
            s_pOperativeLocale = new icu::Locale(icu::Locale::getUS());
            LogLocale("Using generic", s_pOperativeLocale, __LINE__);
            MakeCollators(*s_pOperativeLocale, s_pCollatorOperative,
                          s_pCollatorOperativeIgnoreCase);
        }

        GetBOM();
    } catch (...) {
        ReleaseStartState();
        s_bInitialized = false;
        throw;
    }
    LogCode(CQZGenGplLogger::LC_I18N_TRACE, __LINE__, "QZS8N013I");
}

void CQZGI18NString::Term() {
    if (!s_bInitialized)
        RaiseI18NException<CQZGI18NWrongUsageException>(kThrower, kSourceFile, __LINE__,
                                                        "QZS8N015E");
    s_bInitialized = false;
    // ICU's data directory and default converter name stay as set.
    ReleaseStartState();
}

void CQZGI18NString::SetDontUseI18N() {
    s_bDontUseI18N = true;
}

bool CQZGI18NString::GetDontUseI18N() {
    return s_bDontUseI18N;
}

void CQZGI18NString::SetVaultEncodingType(enEncodingType type) {
    if (type == I18N_ENCODING_VAULT_REUSABLE || type == I18N_ENCODING_VAULT)
        RaiseI18NException<CQZGI18NAssertionException>(kThrower, kSourceFile, __LINE__, "QZS8N003E",
                                                       static_cast<int>(type));
    s_VaultEncodingType = type;
}

char const* CQZGI18NString::CodepageIdToName(int id) {
    if (id == 0)
        return nullptr;
    for (SCodepageEntry const* row = s_CodepageList; row->iId != 0; ++row)
        if (row->iId == id)
            return row->szName;
    return nullptr;
}

char const* CQZGI18NString::GetCodepageName() {
    return CodepageIdToName(s_I18NGlobal.m_iCodepageId);
}

char const* CQZGI18NString::GetOperativeLocaleName() {
    return CQZGI18NContainer::s_pOperativeLocale != nullptr
               ? CQZGI18NContainer::s_pOperativeLocale->getName()
               : nullptr;
}

char const* CQZGI18NString::GetBOM() {
    CheckStarted();
    if (s_pBOM != nullptr)
        return s_pBOM;
    UChar const mark = 0xFEFF;
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = 0;
    u_strToUTF8(nullptr, 0, &size, &mark, 1, &status);
    status = U_ZERO_ERROR;
    char* bom = new char[static_cast<std::size_t>(size) + 1];
    u_strToUTF8(bom, size, &size, &mark, 1, &status);
    bom[size] = 0;
    s_iBomSize = size;
    s_pBOM = bom;
    return s_pBOM;
}

bool CQZGI18NString::RemoveLastUTF8Char(char* buffer, int length) {
    CheckStarted();
    if (buffer == nullptr)
        return false;
    // The shortest tail that is one whole character is the last character.
    for (int i = 1; i <= 4 && i <= length; ++i) {
        char scratch[5] = {};
        std::memcpy(scratch, buffer + length - i, static_cast<std::size_t>(i));
        UChar units[5];
        int32_t count = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(units, 5, &count, scratch, i, &status);
        if (U_SUCCESS(status)) {
            buffer[length - i] = 0;
            return true;
        }
        if (status != U_INVALID_CHAR_FOUND)
            return false;
    }
    return false;
}
