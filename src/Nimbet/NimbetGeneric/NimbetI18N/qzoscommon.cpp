#include "Nimbet/NimbetGeneric/NimbetI18N/qzoscommon.h"

#include <string.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGErrorContext.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/qzoscommonI18N.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/qzoscommonRules.h"

namespace qzoscommon {

namespace {
char const kSourceFile[] = "Nimbet/NimbetGeneric/NimbetI18N/qzoscommon";
char const kModule[] = "qzoscommon";
long const kAbnormalCategory = 1;
}  // namespace

std::int64_t Report(int line, char const* code) {
    PrepareErrorContext(kModule, kSourceFile, line, kAbnormalCategory);
    return g_ThreadError.GetRef().SetError(code);
}

std::int64_t ReportChar(int line, char const* code, char character) {
    PrepareErrorContext(kModule, kSourceFile, line, kAbnormalCategory);
    return g_ThreadError.GetRef().SetError(code, static_cast<int>(character));
}

std::int64_t ReportText(int line, char const* code, char const* text) {
    PrepareErrorContext(kModule, kSourceFile, line, kAbnormalCategory);
    return g_ThreadError.GetRef().SetError(code, text);
}

std::int64_t ReportNumber(int line, char const* code, int number) {
    PrepareErrorContext(kModule, kSourceFile, line, kAbnormalCategory);
    return g_ThreadError.GetRef().SetError(code, number);
}

std::int64_t ReportTextNumber(int line, char const* code, char const* text, int number) {
    PrepareErrorContext(kModule, kSourceFile, line, kAbnormalCategory);
    return g_ThreadError.GetRef().SetError(code, text, number);
}

std::int64_t CheckName(char const* text, long long length, bool mandatory, NameRule const& rule,
                       char const* forbidden, char const* shown) {
    size_t const bytes = strlen(text);
    if (bytes == 0 && !mandatory) {
        return 0;
    }
    if (length > rule.limit) {
        return ReportNumber(__LINE__, rule.tooLongCode, rule.limit);
    }
    if (bytes == 0) {
        return Report(__LINE__, rule.missingCode);
    }
    size_t const at = strcspn(text, forbidden);
    if (at < bytes) {
        return ReportChar(__LINE__, rule.characterCode, text[at]);
    }
    char const last = text[bytes - 1];
    if (text[0] == ' ' || last == ' ' || (rule.lastDotInvalid && last == '.')) {
        return ReportText(__LINE__, rule.invalidCode, shown);
    }
    return 0;
}

std::int64_t CheckField(long long length, bool mandatory, char const* label, int limit) {
    if (length == 0 && !mandatory) {
        return 0;
    }
    if (length > limit) {
        return ReportTextNumber(__LINE__, "QZSVL020E", label, limit);
    }
    if (length == 0) {
        return ReportText(__LINE__, "QZSVL019E", label);
    }
    return 0;
}

}  // namespace qzoscommon

using namespace qzoscommon;

namespace {
int const kObjectFullNameLimit = 170;
}

std::int64_t ValidateFolderName(CQZGVaultFileName const& folder, bool mandatory) {
    char const* text = folder.Cstr();
    size_t const length = folder.Length();
    if (length == 0 && !mandatory) {
        return 0;
    }
    if (length > static_cast<size_t>(kObjectFullNameLimit)) {
        return ReportNumber(__LINE__, "QZSVL003E", kObjectFullNameLimit);
    }
    if (length == 0) {
        return Report(__LINE__, "QZSVL001E");
    }
    bool const doubleEnd = length >= 2 && text[length - 1] == '\\' && text[length - 2] == '\\';
    if ((length == 1 && text[0] == '\\') || doubleEnd || !folder.IsValidPath(false, false)) {
        return ReportText(__LINE__, "QZSVL004E", text);
    }
    size_t const at = strcspn(text, kSetB);
    if (at < length) {
        return ReportChar(__LINE__, "QZSVL002E", text[at]);
    }
    char const last = text[length - 1];
    if (text[0] == ' ' || text[0] == '.' || last == '\\' || last == '.' || last == ' ') {
        return ReportText(__LINE__, "QZSVL004E", text);
    }
    return 0;
}

std::int64_t ValidateLocationName(CQZGVaultFileName const& location, bool mandatory) {
    return ValidateFolderName(location, mandatory);
}

std::int64_t ValidateObjectName(CQZGVaultFileName const& name, CQZGVaultFileName const& folder,
                                bool mandatory) {
    char const* text = name.Cstr();
    size_t const length = name.Length();
    if (length == 0 && !mandatory) {
        return 0;
    }
    size_t const full = length + (folder.Length() > 0 ? folder.Length() + 1 : 0);
    if (full > static_cast<size_t>(kObjectFullNameLimit)) {
        return ReportNumber(__LINE__, "QZSVL007E", kObjectFullNameLimit);
    }
    if (length == 0) {
        return Report(__LINE__, "QZSVL005E");
    }
    if (!name.IsValidFileName()) {
        return ReportText(__LINE__, "QZSVL008E", text);
    }
    size_t const at = strcspn(text, kSetA);
    if (at < length) {
        return ReportChar(__LINE__, "QZSVL006E", text[at]);
    }
    char const last = text[length - 1];
    if (strcmp(text, ".") == 0 || strcmp(text, "..") == 0 || text[0] == ' ' || last == ' ' ||
        last == '.') {
        return ReportText(__LINE__, "QZSVL008E", text);
    }
    return 0;
}

std::int64_t ValidateUserName(MuscleString const& user, bool mandatory) {
    return CheckName(user.Cstr(), user.Length(), mandatory, kUserNameRule, kSetC, user.Cstr());
}

std::int64_t ValidateSafeName(MuscleString const& safe, bool mandatory, bool wildcardsAllowed) {
    return CheckName(safe.Cstr(), safe.Length(), mandatory, kSafeNameRule,
                     wildcardsAllowed ? kSetDNoStar : kSetD, safe.Cstr());
}

std::int64_t ValidateFieldValue(MuscleString const& reason, bool mandatory) {
    return CheckField(reason.Length(), mandatory, kReasonLabel, kReasonLimit);
}

std::int64_t ValidateUserNameStrict(MuscleString const& user, bool mandatory,
                                    bool wildcardsAllowed) {
    CQZGI18NString const text(I18N_ENCODING_ASCII, user.Cstr(), 0);
    return ValidateUserNameStrictI18N(text, mandatory, wildcardsAllowed);
}

std::int64_t ValidateUserNameFull(MuscleString const& user, bool mandatory) {
    std::int64_t const first = ValidateUserName(user, mandatory);
    return first == 0 ? 0 : ValidateUserNameStrict(user, mandatory, false);
}

std::int64_t ValidatePassword(MuscleString const& password, bool mandatory, bool lengthLimited) {
    CQZGI18NDestructibleString const text(I18N_ENCODING_ASCII, password.Cstr());
    return ValidatePasswordI18N(text, mandatory, lengthLimited);
}

std::int64_t ValidateFieldValueNarrow(MuscleString const& values, bool mandatory) {
    CQZGI18NString const text(I18N_ENCODING_ASCII, values.Cstr(), 0);
    return ValidateFieldValueI18N(text, mandatory);
}

std::int64_t ValidatePattern(MuscleString const&) {
    return 1;
}
