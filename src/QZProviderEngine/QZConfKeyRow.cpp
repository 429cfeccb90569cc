#include "QZProviderEngine/QZConfKeyRow.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"

MuscleString QZConfCacheLevelChoices() {
    MuscleString choices;
    for (char const* level : kQZConfCacheLevels) {
        if (choices.Length() != 0)
            choices += MuscleString(",");
        choices += MuscleString(level);
    }
    return choices;
}

CQZGParmAttribute* QZDeclareKey(CQZGParmsDescriptor* section, QZConfKeyRow const& row,
                                bool strict) {
    bool const mandatory = strict && row.mandatory;
    Stringic const name(row.name);
    CQZGParmAttribute* attribute = nullptr;
    switch (row.kind) {
        case QZConfKind::kNumber:
            attribute = row.number.has_value()
                            ? section->AddNumericParm(name, mandatory, row.minimum, row.maximum,
                                                      *row.number)
                            : section->AddNumericParm(name, mandatory, row.minimum, row.maximum);
            break;
        case QZConfKind::kSignedNumber:
            attribute =
                row.number.has_value()
                    ? section->AddNumericParmFlagged(name, mandatory, row.minimum, row.maximum,
                                                     *row.number)
                    : section->AddNumericParmFlagged(name, mandatory, row.minimum, row.maximum);
            break;
        case QZConfKind::kYesNo:
            attribute = row.number.has_value()
                            ? section->AddYesNoParm(name, mandatory, *row.number != 0)
                            : section->AddYesNoParm(name, mandatory);
            break;
        case QZConfKind::kCacheLevel: {
            Stringic const choices(QZConfCacheLevelChoices());
            attribute = row.text != nullptr
                            ? section->AddChoiceParm(name, mandatory, choices, Stringic(row.text))
                            : section->AddChoiceParm(name, mandatory, choices);
            break;
        }
        case QZConfKind::kText: {
            CQZGParmStringAttr* const text =
                row.text != nullptr ? section->AddStringParm(name, mandatory, Stringic(row.text))
                                    : section->AddStringParm(name, mandatory);
            if (row.spaces)
                text->SetAllowSpaces();
            if (row.commas)
                text->SetAllowCommas();
            attribute = text;
            break;
        }
    }
    if (attribute != nullptr && row.values != 1)
        attribute->SetMaxValues(row.values);
    return attribute;
}
