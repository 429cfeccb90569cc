#include "Nimbet/NimbetServer/CQZSCategoryTranslation.h"

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

constexpr long kErrorCategory = 1;

CQZGI18NString Utf8(char const* text) {
    return CQZGI18NString(I18N_ENCODING_UTF8, text);
}

bool IsPlainCategory(CQZGI18NString const& name) {
    static CQZGI18NString const kDescription = Utf8("Description");
    static CQZGI18NString const kKeywords = Utf8("Keywords");
    return name.Compare(kDescription, true, -1, 0) == 0 ||
           name.Compare(kKeywords, true, -1, 0) == 0;
}

}  // namespace

long QZSTranslateCategoriesNamesToIDs(QZSCategoryTranslation const& in, CQZGI18NString& ids,
                                      CQZGI18NString& values, QZSCategoryLookup const& lookup) {
    CQZGError& errors = g_ThreadError.GetRef();
    CQZGI18NString const empty;
    CQZGI18NString const& names = in.names != nullptr ? *in.names : empty;
    CQZGI18NString const& given = in.values != nullptr ? *in.values : empty;
    if (in.bundleOpen) {
        if (!names.IsEmpty()) {
            ids = names;
            values = given;
            return 0;
        }
        return values.IsEmpty() ? 0 : errors.SetError(kErrorCategory, "QZSTM124E");
    }
    ids.Clear();
    values.Clear();
    if (names.IsEmpty())
        return 0;
    MuscleString const safe = in.safeName.Length() == 0 ? MuscleString("System") : in.safeName;
    bool const system = strcasecmp(safe.Cstr(), "System") == 0;

    CQZGI18NString const split = Utf8(in.split);
    CQZGI18NString const join = Utf8(in.join);
    std::vector<CQZGI18NString> nameList;
    std::vector<CQZGI18NString> valueList;
    names.Split(split, nameList, false);
    given.Split(split, valueList, false);
    if (nameList.size() != valueList.size())
        return errors.SetError(kErrorCategory, "QZSTM124E");

    long const missing = CQZGMessages::GetCode(MuscleString("QZSTM122E"));
    long result = 0;
    bool wrote = false;
    for (std::size_t i = 0; i < nameList.size(); ++i) {
        CQZGI18NString id;
        if (IsPlainCategory(nameList[i])) {
            id = nameList[i];
        } else {
            std::uint64_t number = 0;
            long const found = lookup(safe, nameList[i], number);
            if (found == missing && in.skipMissing)
                continue;
            if (found != 0) {
                result = found;
                break;
            }
            id = Utf8(std::to_string(number).c_str());
        }
        if (wrote) {
            ids.Append(join);
            values.Append(join);
        }
        ids.Append(id);
        values.Append(valueList[i]);
        wrote = true;
    }
    // An earlier failure keeps its own code.
    if (in.skipMissing && !wrote && result == 0) {
        std::string const text = names.GetUTF8();
        result = system ? errors.SetError(kErrorCategory, "QZSTM120E", text.c_str())
                        : errors.SetError(kErrorCategory, "QZSTM122E", text.c_str(), safe.Cstr());
    }
    return result;
}
