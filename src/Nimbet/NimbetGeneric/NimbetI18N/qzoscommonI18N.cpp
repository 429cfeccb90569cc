#include "Nimbet/NimbetGeneric/NimbetI18N/qzoscommonI18N.h"

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGVaultFileName.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/qzoscommon.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/qzoscommonRules.h"

using namespace qzoscommon;

namespace {
int const kPasswordLimit = 39;
}

std::int64_t ValidateFolderNameI18N(CQZGI18NString const& folder, bool mandatory) {
    return ValidateFolderName(CQZGVaultFileName(folder.GetAscii()), mandatory);
}

std::int64_t ValidateLocationNameI18N(CQZGI18NString const& location, bool mandatory) {
    return ValidateLocationName(CQZGVaultFileName(location.GetAscii()), mandatory);
}

std::int64_t ValidateObjectNameI18N(CQZGI18NString const& name, CQZGI18NString const& folder,
                                    bool mandatory) {
    CQZGVaultFileName const narrowName(name.GetAscii());
    return ValidateObjectName(narrowName, CQZGVaultFileName(folder.GetAscii()), mandatory);
}

std::int64_t ValidateUserNameI18N(CQZGI18NString const& user, bool mandatory) {
    std::string const shown = user.GetAscii();
    return CheckName(user.GetUTF8(), user.GetCodePointCount(), mandatory, kUserNameRule, kSetC,
                     shown.c_str());
}

std::int64_t ValidateUserNameStrictI18N(CQZGI18NString const& user, bool mandatory,
                                        bool wildcardsAllowed) {
    std::string const shown = user.GetAscii();
    return CheckName(user.GetUTF8(), user.GetCodePointCount(), mandatory, kUserNameRule,
                     wildcardsAllowed ? kSetANoStar : kSetA, shown.c_str());
}

std::int64_t ValidateUserNameFullI18N(CQZGI18NString const& user, bool mandatory) {
    std::int64_t const first = ValidateUserNameI18N(user, mandatory);
    return first == 0 ? 0 : ValidateUserNameStrictI18N(user, mandatory, false);
}

std::int64_t ValidateSafeNameI18N(CQZGI18NString const& safe, bool mandatory,
                                  bool wildcardsAllowed) {
    std::string const shown = safe.GetAscii();
    return CheckName(safe.GetUTF8(), safe.GetCodePointCount(), mandatory, kSafeNameRule,
                     wildcardsAllowed ? kSetDNoStar : kSetD, shown.c_str());
}

std::int64_t ValidatePasswordI18N(CQZGI18NDestructibleString const& password, bool mandatory,
                                  bool lengthLimited) {
    if (lengthLimited && password.GetCodePointCount() > kPasswordLimit) {
        return ReportNumber(__LINE__, "QZSVL018E", kPasswordLimit);
    }
    if (mandatory && password.IsEmpty()) {
        return Report(__LINE__, "QZSVL017E");
    }
    return 0;
}

std::int64_t ValidateFieldValueI18N(CQZGI18NString const& values, bool mandatory) {
    return CheckField(values.GetCodePointCount(), mandatory, kSearchLabel, kSearchLimit);
}

std::int64_t ValidateFieldValueI18NEx(CQZGI18NString const& reason, bool mandatory) {
    return CheckField(reason.GetLength(), mandatory, kReasonLabel, kReasonLimit);
}

std::int64_t ValidatePatternI18N(CQZGI18NString const&) {
    return 1;
}
