/*
 * Holds the two non-template helpers of the structure templates: a comparison for secrets and the
 * checked lookup of a record field.
 */
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"

bool SQZGSecretBytesEqual(char const* a, std::size_t aLength, char const* b, std::size_t bLength) {
    if (aLength != bLength) {
        return false;
    }
    if (aLength == 0) {
        return true;
    }
    // Collects every differing bit, so the loop runs over the full length wherever the difference
    // lies; 0x41 against 0x43 leaves 0x02.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < aLength; ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

QZVOutputFieldBase& SQZGRecordField(QZVOutputRecordBase const& record, char const* name,
                                    bool unicode) {
    QZVOutputFieldBase* field = record.FindField(name);
    // With unicode set, a field that passes has a Unicode value, so callers dereference
    // GetI18NValue without a test.
    if (field == nullptr || field->GetReferencedField() != nullptr ||
        (unicode && field->GetI18NValue() == nullptr)) {
        throw CQZGExceptionAssertion(MuscleString((std::string("the record ") + record.GetName() +
                                                   " has no value field " + name + " of that kind")
                                                      .c_str()),
                                     -1, 0, "SQZGStruct", "Nimb",
                                     "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern", __LINE__);
    }
    return *field;
}
